#pragma once

#include "store/DSManagedObject.h"

// The stored format of the times of day of a time column.
class DSTimeOfDayFormatter : public DSManagedObject {
public:
    bool show_seconds() const { return boolForKey("show_seconds"); }
    void setShow_seconds(bool f) { setBoolForKey("show_seconds", f); }
};
