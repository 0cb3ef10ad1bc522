#include "DSDateFormatter.h"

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
