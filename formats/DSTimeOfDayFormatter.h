#pragma once

#include <optional>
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

    // SPSS: "TIME8" with seconds, "TIME5" without; "TIME8" and any
    // "TIMEw.d" show seconds. The other notations (TFS_FORMAT_*) show
    // seconds when their pattern has a seconds field; unchanged when the
    // conversion library cannot read the pattern.
    std::optional<std::string> SPSSFormatString() const { return std::string(show_seconds() ? "TIME8" : "TIME5"); }
    void setSPSSFormatString(const std::string &format);
    void setFormatString(const std::string &format, int TFSFormat);
    void setExcelFormatString(const std::string &format);
    void setStataFormatString(const std::string &format);
    void setUTS35FormatString(const std::string &format);
};
