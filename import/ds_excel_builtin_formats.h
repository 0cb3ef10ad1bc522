#pragma once

#include <cstdint>

// Excel's built-in number formats by identifier, 0 to 47; the empty string
// for General and for identifiers without a built-in format.
constexpr int ds_excel_builtin_format_count = 48;
extern const char *const ds_excel_builtin_formats[ds_excel_builtin_format_count];

// The absolute time of an Excel serial date: days since 30 December 1899,
// or since 1 January 1904 in a 1904 workbook, rounded to the millisecond
// (the precision Excel keeps). The 1900 system counts a 29 February 1900
// that never was: serials below 60 are a day later than plain counting
// gives, and serial 60 itself is no date (NaN).
double ds_excel_serial_to_time(double serial, bool is1904);
