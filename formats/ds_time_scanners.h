// Scanners of dates, times of day and durations written as text.
//
// Each scanner reads its bytes in one forward pass without allocating and
// either accepts the whole text or rejects it; a rejection is NaN and leaves
// the resolution untouched. Dates are composed in the proleptic Gregorian
// calendar in GMT and counted in seconds since 1 January 2001 00:00:00.
// Bytes of 128 and above reject the text; the only space is ASCII 32.
#pragma once

#include <cstddef>
#include <cstdint>

// Date-order codes of the importers' date-order choice.
#define DS_DATE_ORDER_YMD "y-M-d"
#define DS_DATE_ORDER_DMONY "d-MMM-y"
#define DS_DATE_ORDER_YMD_SLASH "y/M/d"
#define DS_DATE_ORDER_MDY "M/d/y"
#define DS_DATE_ORDER_DMY "d/M/y"
#define DS_DATE_ORDER_DMY_DOT "d.M.y"

// Resolutions written on acceptance: 86400 for a date alone, 60 for a time
// given to the minute, 1 for a time given to the second.

double ds_parse_time_of_day_n(const char *bytes, size_t length, double *resolution);
double ds_parse_time_of_day(const char *string, double *resolution);

double ds_parse_iso_date_time_n(const char *bytes, size_t length, double *resolution);
double ds_parse_iso_date_time(const char *string, double *resolution);

double ds_parse_date_with_format_n(const char *bytes, size_t length, double *resolution,
                                   const char *date_order);
double ds_parse_date_with_format(const char *string, double *resolution, const char *date_order);

// Seconds of a duration such as "1 h 30 min", "1 w 2 d 3:04" or "90:00".
double ds_parse_duration(const char *string);

// Locale-dependent fallback for single values typed by the user: tries the
// short, medium, long and full date styles (1 to 4) of the current locale
// and writes the style that read the text.
double ds_parse_date_with_styles(const char *string, double *resolution, int64_t *style);

// Seconds since 1 January 2001 GMT of a proleptic Gregorian date and time;
// NaN when the date does not exist (31 February) or a field is out of range.
double ds_compose_gmt_time(int64_t year, int64_t month, int64_t day, int64_t hour,
                           int64_t minute, double second);

// The four-digit year that a two-digit year stands for: the one within the
// window from 80 years before to 19 years after the reference year.
int64_t ds_expand_two_digit_year(int64_t two_digits, int64_t reference_year);

// The current year in GMT, the reference of two-digit years.
int64_t ds_current_gmt_year(void);
