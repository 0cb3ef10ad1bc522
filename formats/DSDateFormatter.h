#pragma once

#include <cstdint>
#include <string>

#include "store/DSManagedObject.h"

// The stored format of the date part of a time column. It formats nothing
// itself: it answers skeleton templates (UTS #35 letters), and the locale's
// pattern for a template decides the order of the fields.
class DSDateFormatter : public DSManagedObject {
public:
    // 1 short (two-digit year), 100 numeric with the full year, 2 medium
    // (abbreviated month name), 3 long (full month name).
    int64_t date_style() const { return int64ForKey("date_style"); }
    void setDate_style(int64_t style) { setInt64ForKey("date_style", style); }
    bool zero_pad_date() const { return boolForKey("zero_pad_date"); }
    void setZero_pad_date(bool f) { setBoolForKey("zero_pad_date", f); }

    std::string yearFormatTemplate() const;
    std::string monthFormatTemplate() const;
    std::string dayFormatTemplate() const;
    std::string dayAndMonthFormatTemplate() const { return monthFormatTemplate() + dayFormatTemplate(); }
    std::string dateFormatTemplate() const
    {
        return yearFormatTemplate() + monthFormatTemplate() + dayFormatTemplate();
    }
};
