#pragma once

#include <cstdint>
#include <optional>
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

    // The format in the notations of other programs. SPSS: the numeric
    // format whose order the user's locale gives the date template (ADATE,
    // EDATE or SDATE), else "DATE9" for the short style and "DATE11"
    // otherwise; ADATE8/EDATE8/SDATE8 read as the short padded style, their
    // 10-wide forms as the padded numeric style, anything else as the medium
    // style.
    std::optional<std::string> SPSSFormatString() const;
    void setSPSSFormatString(const std::string &format);
    // The style and padding that a pattern in a notation of the date-format
    // conversion library (TFS_FORMAT_*) asks for; unchanged when the library
    // cannot read it.
    void setFormatString(const std::string &format, int TFSFormat);
    void setExcelFormatString(const std::string &format);
    void setStataFormatString(const std::string &format);
    void setUTS35FormatString(const std::string &format);
};
