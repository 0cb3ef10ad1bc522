/*
 * Scans text into seconds with small readers that share one Cursor and move it past each field
 * they accept. The public scanners chain these readers and return NaN as soon as one fails or text
 * is left over. Readers judge only the form and coarse range of a field; for dates,
 * ds_compose_gmt_time then checks the day against its month and counts the seconds. Durations
 * instead collect an amount for each unit and add them up. The locale-dependent parser uses none
 * of the readers and leaves the work to ICU.
 */
#include "ds_time_scanners.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

const double kNaN = std::nan("");

// Seconds between 1 January 1970 and 1 January 2001, both GMT.
constexpr double kReferenceFromUnix = 978307200.0;

// Days since 1 January 1970 of a proleptic Gregorian date (month 1 to 12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, which puts the leap day at the very end and lets one formula
    // cover the month lengths. For 1 January 2001, y becomes 2000, era 5, yoe 0 and doy 306, so
    // the result is 5 * 146097 + 306 - 719468 = 11323 days, which is kReferenceFromUnix / 86400.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted first to land in the
    // era below: -1 gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int days_in_month(int64_t y, int64_t m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// A forward-only cursor over the bytes of one text.
struct Cursor {
    const unsigned char *p;
    const unsigned char *end;

    bool at_end() const { return p >= end; }
    // The end reads as -1, which no byte equals, so readers can look ahead without testing the
    // length first. A zero byte is ordinary data and does not end the text.
    int peek() const { return p < end ? *p : -1; }
    int peek(size_t k) const { return p + k < end ? p[k] : -1; }
    bool take(char c)
    {
        if (p < end && *p == static_cast<unsigned char>(c)) {
            ++p;
            return true;
        }
        return false;
    }
    size_t skip_spaces()
    {
        size_t n = 0;
        while (p < end && *p == ' ') {
            ++p;
            ++n;
        }
        return n;
    }
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Hour of a time of day: "0", "00" and 13 to 23 are 24-hour hours, "1" to
// "12" (with or without a leading zero) may take an AM or PM marker.
bool read_hour(Cursor &c, int64_t *hour, bool *twelve_capable)
{
    if (!is_digit(c.peek()))
        return false;
    const int d1 = c.peek() - '0';
    if (is_digit(c.peek(1))) {
        const int d2 = c.peek(1) - '0';
        const int v = d1 * 10 + d2;
        // Two digits are judged together: "24" fails and is not retried as hour 2 with a 4 left
        // over.
        if (d1 > 2 || v > 23)
            return false;
        c.p += 2;
        *hour = v;
        *twelve_capable = v >= 1 && v <= 12;
    } else {
        c.p += 1;
        *hour = d1;
        *twelve_capable = d1 != 0;
    }
    return true;
}

// Two digits with the first from 0 to 5: minutes and seconds.
bool read_sexagesimal(Cursor &c, int64_t *value)
{
    // Both digits are required, so "9:5" is not a time. The cursor moves only on success.
    const int d1 = c.peek(), d2 = c.peek(1);
    if (!(d1 >= '0' && d1 <= '5') || !is_digit(d2))
        return false;
    c.p += 2;
    *value = (d1 - '0') * 10 + (d2 - '0');
    return true;
}

// The defaults describe midnight at day resolution, which is what a date without a time keeps;
// read_time narrows the resolution to 60 or 1.
struct TimeFields {
    int64_t hour = 0, minute = 0, second = 0;
    double resolution = 86400;
};

// The AM/PM spellings accepted, longest first where one is a prefix.
struct Marker {
    const char *text;
    bool pm;
};
const Marker kMarkers[] = {{"A.M.", false}, {"AM", false}, {"a.m.", false},
                           {"P.M.", true},  {"PM", true},  {"p.m.", true}};

// Reads a time of day up to (not including) its trailing spaces.
bool read_time(Cursor &c, bool allow_marker, TimeFields *t)
{
    bool twelve = false;
    if (!read_hour(c, &t->hour, &twelve) || !c.take(':'))
        return false;
    if (!read_sexagesimal(c, &t->minute))
        return false;
    t->resolution = 60;
    if (c.peek() == ':') {
        ++c.p;
        if (!read_sexagesimal(c, &t->second))
            return false;
        t->resolution = 1;
        if (c.peek() == '.') {
            ++c.p;
            // A point needs at least one digit after it. The digits are passed over and not added:
            // "1:02:03.9" gives second 3 and resolution 1.
            if (!is_digit(c.peek()))
                return false;
            while (is_digit(c.peek()))
                ++c.p;
        }
    }
    if (!allow_marker || c.peek() != ' ')
        return true;
    // Exactly one space before a marker; more spaces can only be trailing.
    const int next = c.peek(1);
    // The cursor stays in front of the spaces, and finish consumes them.
    if (next == ' ' || next == -1)
        return true;
    // Something follows the single space, so it has to be a marker, and the hour has to allow one:
    // "13:05 PM" and "0:05 AM" are both rejected.
    if (!twelve)
        return false;
    for (const Marker &m : kMarkers) {
        const size_t n = std::strlen(m.text);
        // The length is compared first so that memcmp stays inside the text. 12 AM becomes hour 0,
        // 12 PM stays 12 and 1 PM becomes 13.
        if (static_cast<size_t>(c.end - (c.p + 1)) >= n && std::memcmp(c.p + 1, m.text, n) == 0) {
            c.p += 1 + n;
            if (m.pm)
                t->hour = t->hour == 12 ? 12 : t->hour + 12;
            else if (t->hour == 12)
                t->hour = 0;
            return true;
        }
    }
    return false;
}

// Catches what the readers leave behind: "10:30 AMx" passes read_time, which stops after the
// marker, and fails here.
bool finish(Cursor &c)
{
    c.skip_spaces();
    return c.at_end();
}

// Accepts one or two digits from 1 to 31 whatever the month is, since the month may not have been
// read yet.
bool read_day(Cursor &c, int64_t *day)
{
    if (!is_digit(c.peek()))
        return false;
    const int d1 = c.peek() - '0';
    if (is_digit(c.peek(1))) {
        const int v = d1 * 10 + (c.peek(1) - '0');
        if (v < 1 || v > 31)
            return false;
        c.p += 2;
        *day = v;
    } else {
        if (d1 == 0)
            return false;
        c.p += 1;
        *day = d1;
    }
    return true;
}

// Works like read_day with a limit of 12, so "13" fails and is not read as month 1 followed by a
// 3.
bool read_month(Cursor &c, int64_t *month)
{
    if (!is_digit(c.peek()))
        return false;
    const int d1 = c.peek() - '0';
    if (is_digit(c.peek(1))) {
        const int v = d1 * 10 + (c.peek(1) - '0');
        if (v < 1 || v > 12)
            return false;
        c.p += 2;
        *month = v;
    } else {
        if (d1 == 0)
            return false;
        c.p += 1;
        *month = d1;
    }
    return true;
}

// Folds the next three ASCII letters to lower case and looks them up; besides the English
// abbreviations, "mai", "okt" and "dez" are known. What follows is not examined, so "March" fails
// only when the caller finds "c" in place of its separator.
bool read_month_name(Cursor &c, int64_t *month)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "mai", "jun",
                                        "jul", "aug", "sep", "oct", "okt", "nov", "dec",
                                        "dez"};
    // Runs parallel to names, and its size drives the search loop, so an entry added to one array
    // needs its partner in the other.
    static const int numbers[] = {1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10, 11, 12, 12};
    char lower[3];
    for (int i = 0; i < 3; ++i) {
        const int ch = c.peek(i);
        if (ch >= 'A' && ch <= 'Z')
            lower[i] = static_cast<char>(ch - 'A' + 'a');
        else if (ch >= 'a' && ch <= 'z')
            lower[i] = static_cast<char>(ch);
        else
            return false;
    }
    for (size_t k = 0; k < sizeof numbers / sizeof numbers[0]; ++k) {
        if (std::memcmp(lower, names[k], 3) == 0) {
            c.p += 3;
            *month = numbers[k];
            return true;
        }
    }
    return false;
}

// Two digits (windowed around the current year) or four digits beginning
// with 1 or 2.
bool read_year(Cursor &c, bool allow_two_digits, int64_t *year)
{
    int n = 0;
    int64_t v = 0;
    // Looking at up to five digits lets "20245" fail with n = 5, where a limit of four would
    // accept 2024 and leave a digit behind.
    while (is_digit(c.peek(n)) && n < 5) {
        v = v * 10 + (c.peek(n) - '0');
        ++n;
    }
    if (n == 4 && (c.peek() == '1' || c.peek() == '2')) {
        *year = v;
    } else if (n == 2 && allow_two_digits) {
        *year = ds_expand_two_digit_year(v, ds_current_gmt_year());
    } else {
        return false;
    }
    c.p += n;
    return true;
}

double compose(int64_t y, int64_t m, int64_t d, const TimeFields &t, double *resolution)
{
    // The date is checked before the resolution is written, so a rejected text leaves the caller's
    // value alone. The resolution pointer may be null.
    const double r = ds_compose_gmt_time(y, m, d, t.hour, t.minute, static_cast<double>(t.second));
    if (std::isnan(r))
        return kNaN;
    if (resolution)
        *resolution = t.resolution;
    return r;
}

// What may follow the last field of a date in a given order: nothing, spaces
// and optionally a time, or a comma, spaces and a time.
bool read_date_tail(Cursor &c, TimeFields *t)
{
    if (c.at_end())
        return true;
    if (c.peek() == ' ') {
        c.skip_spaces();
        if (c.at_end())
            return true;
        return read_time(c, true, t) && finish(c);
    }
    if (c.take(',')) {
        // After a comma both a space and a time are required: "1/2/2024, 3:04" passes, while
        // "1/2/2024,3:04" and "1/2/2024," fail.
        if (c.skip_spaces() == 0 || c.at_end())
            return false;
        return read_time(c, true, t) && finish(c);
    }
    return false;
}

enum class Field { Day, Month, MonthName, Year };

struct DateOrder {
    const char *code;
    Field fields[3];
    char separator;
};

// Fields are read in the order listed, with the separator between them. The code, not the text,
// settles ambiguous dates: "3/4/2024" is 4 March under the first entry and 3 April under the
// second.
const DateOrder kDateOrders[] = {
    {DS_DATE_ORDER_MDY, {Field::Month, Field::Day, Field::Year}, '/'},
    {DS_DATE_ORDER_DMY, {Field::Day, Field::Month, Field::Year}, '/'},
    {DS_DATE_ORDER_DMY_DOT, {Field::Day, Field::Month, Field::Year}, '.'},
    {DS_DATE_ORDER_YMD, {Field::Year, Field::Month, Field::Day}, '-'},
    {DS_DATE_ORDER_YMD_SLASH, {Field::Year, Field::Month, Field::Day}, '/'},
    {DS_DATE_ORDER_DMONY, {Field::Day, Field::MonthName, Field::Year}, '-'},
};

// A number of a duration: one or more digits, held in 32 bits.
bool read_count(Cursor &c, int64_t *value)
{
    if (!is_digit(c.peek()))
        return false;
    int64_t v = 0;
    while (is_digit(c.peek())) {
        v = v * 10 + (*c.p - '0');
        // Testing after each digit stops a long number well before 64 bits could overflow;
        // 2147483647 is the largest count accepted.
        if (v > INT32_MAX)
            return false;
        ++c.p;
    }
    *value = v;
    return true;
}

// The first five values index the amounts in ds_parse_duration, so their order matters there and
// kNoUnit must be ruled out before indexing.
enum Unit { kWeeks, kDays, kHours, kMinutes, kSeconds, kNoUnit };

// Takes the whole run of lower-case letters and then wants an exact match, so "mins" is unknown
// and not read as "min" with an "s" left over. An empty run gives kNoUnit as well.
Unit read_unit_word(Cursor &c)
{
    const unsigned char *start = c.p;
    while (c.peek() >= 'a' && c.peek() <= 'z')
        ++c.p;
    const size_t n = static_cast<size_t>(c.p - start);
    static const struct {
        const char *word;
        Unit unit;
    } words[] = {{"w", kWeeks},     {"wk", kWeeks},          {"week", kWeeks},     {"weeks", kWeeks},
                 {"d", kDays},      {"dy", kDays},           {"day", kDays},       {"days", kDays},
                 {"h", kHours},     {"hr", kHours},          {"hour", kHours},     {"hours", kHours},
                 {"m", kMinutes},   {"min", kMinutes},       {"minute", kMinutes}, {"minutes", kMinutes},
                 {"s", kSeconds},   {"sec", kSeconds},       {"second", kSeconds}, {"seconds", kSeconds}};
    for (const auto &w : words)
        if (std::strlen(w.word) == n && std::memcmp(w.word, start, n) == 0)
            return w.unit;
    return kNoUnit;
}

} // namespace

int64_t ds_current_gmt_year(void)
{
    const time_t now = time(nullptr);
    struct tm tm_gmt;
    if (!gmtime_r(&now, &tm_gmt))
        return 2000;
    return static_cast<int64_t>(tm_gmt.tm_year) + 1900;
}

int64_t ds_expand_two_digit_year(int64_t two_digits, int64_t reference_year)
{
    // For reference year 2024, first is 1944 and century 1900. Then 44 gives 1944, while 43 gives
    // 1943, which lies before the window and moves on to 2043.
    const int64_t first = reference_year - 80;
    // Adding 100 before the second remainder keeps the offset between 0 and 99 even when first is
    // negative.
    const int64_t century = first - ((first % 100) + 100) % 100;
    int64_t year = century + two_digits;
    if (year < first)
        year += 100;
    return year;
}

double ds_compose_gmt_time(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                           double second)
{
    // The month must be tested before days_in_month runs, because that function indexes its table
    // with it.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return kNaN;
    // The negated range also rejects a NaN second, for which both comparisons are false. Second 60
    // is out of range, so leap seconds are not accepted.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || !(second >= 0 && second < 60))
        return kNaN;
    static const int64_t reference_days = days_from_civil(2001, 1, 1);
    // Days before 2001 are negative while the time of day still counts forward: 31 December 2000
    // at 23:00 gives -86400 + 82800 = -3600.
    const int64_t days = days_from_civil(year, month, day) - reference_days;
    return static_cast<double>(days) * 86400.0 + static_cast<double>(hour * 3600 + minute * 60) + second;
}

double ds_parse_time_of_day_n(const char *bytes, size_t length, double *resolution)
{
    if (!bytes)
        return kNaN;
    // The length alone bounds the text, so the bytes need no terminator.
    Cursor c{reinterpret_cast<const unsigned char *>(bytes),
             reinterpret_cast<const unsigned char *>(bytes) + length};
    c.skip_spaces();
    TimeFields t;
    if (!read_time(c, true, &t) || !finish(c))
        return kNaN;
    if (resolution)
        *resolution = t.resolution;
    // "1:30 PM" arrives here as hour 13 and minute 30 and gives 46800 + 1800 = 48600.
    return static_cast<double>(t.hour * 3600 + t.minute * 60 + t.second);
}

double ds_parse_time_of_day(const char *string, double *resolution)
{
    return string ? ds_parse_time_of_day_n(string, std::strlen(string), resolution) : kNaN;
}

double ds_parse_iso_date_time_n(const char *bytes, size_t length, double *resolution)
{
    if (!bytes)
        return kNaN;
    Cursor c{reinterpret_cast<const unsigned char *>(bytes),
             reinterpret_cast<const unsigned char *>(bytes) + length};
    c.skip_spaces();
    int64_t y = 0, m = 0, d = 0;
    if (!read_year(c, false, &y) || !c.take('-') || !read_month(c, &m) || !c.take('-') ||
        !read_day(c, &d))
        return kNaN;
    TimeFields t;
    // A space opens a time only when a digit follows at once; otherwise it stays for finish, which
    // lets a plain date end in spaces. AM and PM markers are not accepted in this form.
    if (c.take('T') || (c.peek() == ' ' && is_digit(c.peek(1)) && c.take(' '))) {
        if (!read_time(c, false, &t))
            return kNaN;
        if (c.take('Z')) {
        } else if (c.peek() == '+' || c.peek() == '-') {
            // The zone is checked for form only; fields compose as written.
            ++c.p;
            const int h1 = c.peek(), h2 = c.peek(1);
            // Zone hours run from 00 to 19 and the colon is required, so "+05:30" passes and
            // "+0530" does not.
            if (!(h1 == '0' || h1 == '1') || !is_digit(h2))
                return kNaN;
            c.p += 2;
            int64_t zone_minutes;
            if (!c.take(':') || !read_sexagesimal(c, &zone_minutes))
                return kNaN;
        }
    }
    if (!finish(c))
        return kNaN;
    return compose(y, m, d, t, resolution);
}

double ds_parse_iso_date_time(const char *string, double *resolution)
{
    return string ? ds_parse_iso_date_time_n(string, std::strlen(string), resolution) : kNaN;
}

double ds_parse_date_with_format_n(const char *bytes, size_t length, double *resolution,
                                   const char *date_order)
{
    if (!bytes || !date_order)
        return kNaN;
    const DateOrder *order = nullptr;
    for (const DateOrder &o : kDateOrders)
        if (std::strcmp(o.code, date_order) == 0)
            order = &o;
    if (!order)
        return kNaN;
    Cursor c{reinterpret_cast<const unsigned char *>(bytes),
             reinterpret_cast<const unsigned char *>(bytes) + length};
    c.skip_spaces();
    int64_t y = 0, m = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
        // No spaces are skipped around separators, so "1 / 2 / 2024" is rejected.
        if (k > 0 && !c.take(order->separator))
            return kNaN;
        bool ok = false;
        switch (order->fields[k]) {
        case Field::Day: ok = read_day(c, &d); break;
        case Field::Month: ok = read_month(c, &m); break;
        case Field::MonthName: ok = read_month_name(c, &m); break;
        case Field::Year: ok = read_year(c, true, &y); break;
        }
        if (!ok)
            return kNaN;
    }
    TimeFields t;
    if (!read_date_tail(c, &t))
        return kNaN;
    // "30.2.2024" gets this far, since each field is in range by itself, and turns into NaN here.
    return compose(y, m, d, t, resolution);
}

double ds_parse_date_with_format(const char *string, double *resolution, const char *date_order)
{
    return string ? ds_parse_date_with_format_n(string, std::strlen(string), resolution, date_order)
                  : kNaN;
}

// Reads terms of a number and a unit word, optionally ending in one colon form, into one slot for
// each unit. "1 w 2 d 3:04" fills weeks 1, days 2, minutes 3 and seconds 4, which makes 9 * 86400
// + 184 = 777784. Leading and trailing spaces are both rejected, unlike in the date scanners.
double ds_parse_duration(const char *string)
{
    if (!string)
        return kNaN;
    Cursor c{reinterpret_cast<const unsigned char *>(string),
             reinterpret_cast<const unsigned char *>(string) + std::strlen(string)};
    if (!is_digit(c.peek()))
        return kNaN;
    int64_t amount[5] = {0, 0, 0, 0, 0};
    // Units of the terms read so far, in order; a positional part may follow
    // only weeks, days, or weeks and then days.
    Unit seen[8];
    size_t seen_count = 0;
    bool any = false;
    for (;;) {
        int64_t number;
        if (!read_count(c, &number))
            return kNaN;
        if (c.peek() == ':') {
            // The colon form brings its own hours, minutes and seconds, so "1 h 2:03" is rejected.
            // The order counts as well: "1 d 1 w 2:03" fails.
            bool positional_allowed =
                seen_count == 0 || (seen_count == 1 && (seen[0] == kWeeks || seen[0] == kDays)) ||
                (seen_count == 2 && seen[0] == kWeeks && seen[1] == kDays);
            if (!positional_allowed)
                return kNaN;
            ++c.p;
            // Unlike read_sexagesimal, this accepts 00 to 99, so "1:75" is 60 + 75 = 135 seconds.
            auto two_digits = [&](int64_t *v) {
                if (!is_digit(c.peek()) || !is_digit(c.peek(1)))
                    return false;
                *v = (c.peek() - '0') * 10 + (c.peek(1) - '0');
                c.p += 2;
                return true;
            };
            int64_t second_field, third_field;
            if (!two_digits(&second_field))
                return kNaN;
            // The number of fields decides what the first one means: "1:30:00" starts with hours
            // and "90:00" with minutes, and both give 5400 seconds.
            if (c.take(':')) {
                if (!two_digits(&third_field))
                    return kNaN;
                amount[kHours] = number;
                amount[kMinutes] = second_field;
                amount[kSeconds] = third_field;
            } else {
                amount[kMinutes] = number;
                amount[kSeconds] = second_field;
            }
            if (!c.at_end())
                return kNaN;
            any = true;
            break;
        }
        c.skip_spaces();
        const Unit unit = read_unit_word(c);
        if (unit == kNoUnit)
            return kNaN;
        amount[unit] = number;
        // The positional test reads at most the first two entries, so storing may stop at eight
        // while the count goes on.
        if (seen_count < sizeof seen / sizeof seen[0])
            seen[seen_count] = unit;
        ++seen_count;
        any = true;
        if (c.at_end())
            break;
        // Terms must be set apart by a space, and a space must lead to another term: "1h 30min"
        // passes, "1h30min" and "1 h " do not.
        if (c.skip_spaces() == 0 || c.at_end())
            return kNaN;
    }
    if (!any)
        return kNaN;
    // Weeks are multiplied into days in 32 bits; beyond that is no duration.
    if (amount[kWeeks] * 7 > INT32_MAX)
        return kNaN;
    // 306783378 is the largest number of weeks to get here. Every amount fits in 32 bits, so the
    // sum in 64 bits cannot overflow.
    const int64_t days = amount[kWeeks] * 7;
    const int64_t total =
        (days + amount[kDays]) * 86400 + amount[kHours] * 3600 + amount[kMinutes] * 60 + amount[kSeconds];
    return static_cast<double>(total);
}

// Builds a new strict formatter for each style and moves on when one cannot be set up or does not
// read the whole text. The first match wins, so a text that several styles can read reports the
// shortest of them.
double ds_parse_date_with_styles(const char *string, double *resolution, int64_t *style)
{
    if (!string || !*string)
        return kNaN;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(string);
    static const icu::DateFormat::EStyle styles[4] = {icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                                      icu::DateFormat::kLong, icu::DateFormat::kFull};
    for (int k = 0; k < 4; ++k) {
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createDateInstance(styles[k], icu::Locale::getDefault()));
        if (!format)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        // A calendar in GMT keeps the machine's time zone from shifting the date.
        auto calendar = std::make_unique<icu::GregorianCalendar>(
            icu::TimeZone::getGMT()->clone(), icu::Locale::getDefault(), status);
        if (U_FAILURE(status))
            continue;
        // Proleptic: the Julian cutover moves to the beginning of time.
        calendar->setGregorianChange(-1.0e300, status);
        // The formatter takes ownership, hence the release. Leniency is set only afterwards,
        // because it is held by the calendar and would go with the one replaced here.
        format->adoptCalendar(calendar.release());
        format->setLenient(false);
        icu::ParsePosition position(0);
        const UDate date = format->parse(text, position);
        // ICU signals failure through the position, so the returned date means nothing until this
        // test has passed.
        if (position.getErrorIndex() >= 0 || position.getIndex() == 0)
            continue;
        int32_t rest = position.getIndex();
        while (rest < text.length() && text.charAt(rest) == ' ')
            ++rest;
        if (rest != text.length())
            continue;
        if (resolution)
            *resolution = 86400;
        if (style)
            *style = k + 1;
        // ICU counts milliseconds from 1970, so 1 January 2001 arrives as 978307200000 and becomes
        // 0.
        return date / 1000.0 - kReferenceFromUnix;
    }
    return kNaN;
}
