#pragma once

#include <cstdint>

// Reads a number typed or imported as text, without the process locale (a
// full stop is the decimal point). Bytes found in `remove` (or NULL) are
// deleted first ("$," drops currency signs and thousands separators); a
// comma in `remove` is deleted only where commas group the digits before
// the decimal point by thousands (1,234 or 12,345,678.5), and any other
// comma refuses the text. The
// number may be followed by a percent sign (the value is then scaled by
// 0.01), then spaces and UTF-8 byte-order marks, and nothing else. Texts of
// 200 bytes or more are refused. Every failure answers NaN.
//
// *decimals (when given) receives the number of digits after the number's
// decimal point, 0 without one.
double ds_parse_number(const char *text, const char *remove, int32_t *decimals);
