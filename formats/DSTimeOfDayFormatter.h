#pragma once

#include <string>

#include "store/DSManagedObject.h"

// The stored format of the times of day of a time column.
class DSTimeOfDayFormatter : public DSManagedObject {
public:
    bool show_seconds() const { return boolForKey("show_seconds"); }
    void setShow_seconds(bool f) { setBoolForKey("show_seconds", f); }

    // j: the locale's preferred hour cycle with its day period; J: the
    // same cycle without a period (ranges of times of day).
    std::string timeOfDayFormatTemplate() const { return show_seconds() ? "jmmss" : "jmm"; }
    std::string timeOfDayWithoutPeriodFormatTemplate() const { return show_seconds() ? "Jmmss" : "Jmm"; }
};
