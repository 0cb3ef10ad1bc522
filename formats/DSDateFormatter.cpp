#include "DSDateFormatter.h"

#include <map>

#include "DSAbsoluteTimeFormatter.h"
#include "tfs.h"

std::string DSDateFormatter::yearFormatTemplate() const
{
    return date_style() == 1 ? "yy" : "y";
}

std::string DSDateFormatter::monthFormatTemplate() const
{
    switch (date_style()) {
    case 3:
        return "MMMM";
    case 2:
        return "MMM";
    default:
        return zero_pad_date() ? "MM" : "M";
    }
}

std::string DSDateFormatter::dayFormatTemplate() const
{
    const int64_t style = date_style();
    if (style == 2 || style == 3)
        return "d";
    return zero_pad_date() ? "dd" : "d";
}

std::optional<std::string> DSDateFormatter::SPSSFormatString() const
{
    // Numeric dates in an order SPSS has a format for; any other pattern
    // is written with a month name.
    static const std::map<std::string, std::string> numeric = {
        {"MM/dd/yy", "ADATE8"},    {"M/d/yy", "ADATE8"},    {"MM/dd/yyyy", "ADATE10"}, {"M/d/yyyy", "ADATE10"},
        {"dd.MM.yy", "EDATE8"},    {"d.M.yy", "EDATE8"},    {"dd.MM.yyyy", "EDATE10"}, {"d.M.yyyy", "EDATE10"},
        {"yy/MM/dd", "SDATE8"},    {"yy/M/d", "SDATE8"},    {"yyyy/MM/dd", "SDATE10"}, {"yyyy/M/d", "SDATE10"},
    };
    DSAbsoluteTimeFormatter formatter;
    auto found = numeric.find(formatter.formatForTemplate(dateFormatTemplate()));
    if (found != numeric.end())
        return found->second;
    return std::string(date_style() == 1 ? "DATE9" : "DATE11");
}

void DSDateFormatter::setSPSSFormatString(const std::string &s)
{
    if (s == "ADATE8" || s == "EDATE8" || s == "SDATE8") {
        setDate_style(1);
        setZero_pad_date(true);
    } else if (s == "ADATE10" || s == "EDATE10" || s == "SDATE10") {
        setDate_style(100);
        setZero_pad_date(true);
    } else {
        setDate_style(2);
    }
}

void DSDateFormatter::setFormatString(const std::string &s, int TFSFormat)
{
    int32_t month = 0;
    if (tfs_field_style(s.c_str(), TFSFormat, TFS_FIELD_MONTH, &month) != 0)
        return;
    // Month field styles of the library: 6 and 7 full names, 5 abbreviated
    // names, 1 and 2 numbers (2 padded).
    if (month == 6 || month == 7) {
        setDate_style(3);
    } else if (month == 5) {
        setDate_style(2);
    } else if (month == 1 || month == 2) {
        int32_t year = 0, day = 0;
        if (tfs_field_style(s.c_str(), TFSFormat, TFS_FIELD_YEAR, &year) != 0)
            return;
        setDate_style(year == 2 ? 1 : 100);
        if (tfs_field_style(s.c_str(), TFSFormat, TFS_FIELD_DAY, &day) != 0)
            return;
        if (month == 2 && day == 2)
            setZero_pad_date(true);
    }
}

void DSDateFormatter::setExcelFormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_EXCEL); }
void DSDateFormatter::setStataFormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_STATA); }
void DSDateFormatter::setUTS35FormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_UTS35); }
