/*
 * Builds one date or clock time per record from the numbers, AM/PM marks and dates held in the
 * input slots. parts() turns the selected slots into plain year-to-second numbers, while
 * getMissingMask() separately judges which rows count. getTimeValues() calls both and yields
 * seconds with an interval; getGregorianDates() packs the parts into small records. Value arrays
 * are indexed from the start of the requested range, but mask bits by absolute record number, so
 * mask accesses add the offset. Times and records lie in buffers of the column that the next such
 * call overwrites.
 */
#include "DSTimeCompositionColumn.h"

#include <algorithm>
#include <cmath>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "ds_civil_time.h"

namespace {

// Marks an absent part. Arithmetic carries it along and ordinary comparisons with it are false,
// which several tests below count on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lowest bit first: record 10 is bit 2 of byte 1.
void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

// The length is in bytes, not bits. A null mask, or a record beyond its end, reads as 0, which for
// a missing mask means present.
bool bit(const uint8_t *bits, int64_t length, int64_t i)
{
    return bits && length > 0 && (i >> 3) < length && ((bits[i >> 3] >> (i & 7)) & 1);
}

// How many records the range really covers: with 100 records, offset 90 and limit 20 give 10. A
// column without a table has none.
int64_t clipped(const DSColumn *column, int64_t offset, int64_t limit)
{
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    // Subtracting the offset from the record count, rather than adding it to the limit, keeps a
    // limit of INT64_MAX from overflowing.
    return offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
}

// The values of a numeric input for the range, NaN where it has none.
std::vector<double> numbers(DSColumn *column, int64_t offset, int64_t count)
{
    // Starting from NaN covers a null column, a column that is not numeric, and one that returns
    // fewer values than asked for.
    std::vector<double> out(size_t(count), kNaN);
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    const double *v = nullptr;
    const int64_t n = numeric ? numeric->getValues(&v, offset, count) : 0;
    for (int64_t i = 0; v && i < std::min(n, count); ++i)
        out[size_t(i)] = v[i];
    return out;
}

// Checks the day against the real length of its month, taken as the distance between two firsts of
// the month. For February 2023 that is 28, so day 29 fails.
bool valid_date(double y, double m, double d)
{
    // Written as a negated conjunction so that a NaN part fails too, before any cast to an
    // integer.
    if (!(y >= 1 && y <= 10000 && m >= 1 && m <= 12 && d >= 1))
        return false;
    const int64_t first = ds_days_from_civil(int64_t(y), int64_t(m), 1);
    // In December this asks for month 13, which ds_days_from_civil() takes as January of the next
    // year.
    const int64_t next = ds_days_from_civil(int64_t(y), int64_t(m) + 1, 1);
    return d <= double(next - first);
}

} // namespace

// True once a slot that the current input types read is empty. Slots of unselected types are
// ignored, and a constant year needs no column.
bool DSTimeCompositionColumn::needsDeletion() const
{
    auto lacks = [&](Slot s) { return inputAt(s) == nullptr; };
    switch (year_input_type()) {
    case 4: if (lacks(four_digit_year_slot)) return true; break;
    case 2: if (lacks(two_digit_year_slot)) return true; break;
    default: break;
    }
    switch (subyear_input_type()) {
    case 4: if (lacks(quarter_slot)) return true; break;
    case 365: if (lacks(day_of_year_slot)) return true; break;
    case 12: if (lacks(month_slot)) return true; break;
    // Month and day are useless without each other here, so losing either one is enough.
    case 13: if (lacks(month_slot) || lacks(day_of_month_slot)) return true; break;
    case 52: if (lacks(week_slot)) return true; break;
    default: break;
    }
    if (hour_input_type() == 12 && (lacks(hour12_slot) || lacks(am_pm_slot)))
        return true;
    if (hour_input_type() == 24 && lacks(hour24_slot))
        return true;
    return (has_minute_input() && lacks(minute_slot)) || (has_second_input() && lacks(second_slot)) ||
           (has_date_input() && lacks(date_slot));
}

// Lists the inputs in use from year down to date, skipping empty slots: a constant year 2024 with
// a month column called Month gives "date(2024, Month)".
std::string DSTimeCompositionColumn::suggestedName() const
{
    std::vector<std::string> parts;
    auto add = [&](Slot s) {
        if (DSColumn *c = inputAt(s))
            parts.push_back(c->name());
    };
    if (year_input_type() == 1 && hasConstantYear())
        parts.push_back(std::to_string(constant_year()));
    else if (year_input_type() == 4)
        add(four_digit_year_slot);
    else if (year_input_type() == 2)
        add(two_digit_year_slot);
    switch (subyear_input_type()) {
    case 4: add(quarter_slot); break;
    case 365: add(day_of_year_slot); break;
    case 12: add(month_slot); break;
    case 13: add(month_slot); add(day_of_month_slot); break;
    case 52: add(week_slot); break;
    default: break;
    }
    if (hour_input_type() == 12) {
        add(hour12_slot);
        add(am_pm_slot);
    } else if (hour_input_type() == 24) {
        add(hour24_slot);
    }
    if (has_minute_input())
        add(minute_slot);
    if (has_second_input())
        add(second_slot);
    if (has_date_input())
        add(date_slot);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i ? ", " : "") + parts[i];
    return std::string(hour_input_type() ? "time" : "date") + "(" + joined + ")";
}

// The finest part present decides, so the tests run from seconds up to years and the first match
// wins.
int32_t DSTimeCompositionColumn::composedTimeUnit() const
{
    if (has_second_input())
        return 0;
    if (has_minute_input())
        return 4;
    if (hour_input_type())
        return 8;
    switch (subyear_input_type()) {
    case 0: return 17;
    case 4: return 15;
    case 12: return 14;
    case 52: return 13;
    // Day of year and month with day both settle a single day, so they share one index.
    case 365:
    case 13: return 12;
    default: return 17;
    }
}

// Marks rows whose input is missing, fractional or outside the inclusive bounds. It only sets bits
// and never clears them, so calls for several slots add up in one mask.
void DSTimeCompositionColumn::markInteger(uint8_t *mask, DSColumn *column, double minimum, double maximum,
                                          int64_t offset, int64_t count)
{
    // The cast also fails for a null column, so an empty slot marks the whole range as missing.
    if (!dynamic_cast<DSNumericColumn *>(column)) {
        for (int64_t i = 0; i < count; ++i)
            set_bit(mask, offset + i);
        return;
    }
    const uint8_t *theirs = nullptr;
    const int64_t valid = column->getMissingMask(&theirs, offset, count);
    const std::vector<double> v = numbers(column, offset, count);
    for (int64_t i = 0; i < count; ++i) {
        const double x = v[size_t(i)];
        // NaN differs from its own truncation, so rows that numbers() could not fill are marked by
        // the same test that catches fractions.
        if (bit(theirs, valid, offset + i) || x != std::trunc(x) || x < minimum || x > maximum)
            set_bit(mask, offset + i);
    }
}

// Reads the AM/PM slot for two callers: getMissingMask() passes a mask and no pm, parts() passes
// pm and no mask. Either pointer may be null, so each write is guarded. Rows that are not
// recognised keep pm at 0.
void DSTimeCompositionColumn::markAmPm(uint8_t *mask, int64_t offset, int64_t count, std::vector<uint8_t> *pm)
{
    if (pm)
        pm->assign(size_t(count), 0);
    DSColumn *column = inputAt(am_pm_slot);
    auto all_missing = [&] {
        for (int64_t i = 0; mask && i < count; ++i)
            set_bit(mask, offset + i);
    };
    // Text is judged by its first letter alone, in either case, so "pm" and "P.M." both count as
    // afternoon. Anything not starting with A or P is missing.
    if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        const char *const *v = nullptr;
        const int64_t n = text->getTextValues(&v, offset, count);
        for (int64_t i = 0; i < count; ++i) {
            const char *s = v && i < n ? v[i] : nullptr;
            const char c = s ? s[0] : 0;
            if (c == 'P' || c == 'p') {
                if (pm)
                    (*pm)[size_t(i)] = 1;
            } else if (c != 'A' && c != 'a' && mask) {
                set_bit(mask, offset + i);
            }
        }
        return;
    }
    // A number says nothing about AM or PM by itself; only category labels can tell which value
    // stands for which.
    if (!column || !column->treat_as_categories())
        return all_missing();
    std::optional<std::string> am, pmkey;
    // Finds the category keys whose labels read AM and PM. Both are needed, since a value matching
    // neither has to be told apart from a morning.
    for (const auto &[key, label] : column->category_labels().dictionaryValue()) {
        const std::string l = label.stringValue();
        if (l == "AM" || l == "A.M." || l == "a.m." || l == "am")
            am = key;
        else if (l == "PM" || l == "P.M." || l == "p.m." || l == "pm")
            pmkey = key;
        if (am && pmkey)
            break;
    }
    if (!am || !pmkey)
        return all_missing();
    // The keys are strings while the column holds numbers. With keys "1" for AM and "2" for PM, a
    // is 1 and p is 2, so a row of 2 is afternoon and a row of 3 is missing.
    const double a = std::strtod(am->c_str(), nullptr), p = std::strtod(pmkey->c_str(), nullptr);
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        // An indicator holds single bits, so keys other than 0 and 1 could never match a row.
        if ((a != 0 && a != 1) || (p != 0 && p != 1))
            return all_missing();
        const uint8_t *bits = nullptr, *m = nullptr;
        const int64_t bytes = indicator->getBytes(&bits, &m);
        // getBytes() takes no range, so the bit is looked up by absolute record number.
        for (int64_t i = 0; pm && i < count; ++i)
            (*pm)[size_t(i)] = (bit(bits, bytes, offset + i) ? 1.0 : 0.0) == p;
        return;
    }
    if (dynamic_cast<DSNumericColumn *>(column)) {
        const std::vector<double> v = numbers(column, offset, count);
        for (int64_t i = 0; i < count; ++i) {
            const double x = v[size_t(i)];
            if (x == p) {
                if (pm)
                    (*pm)[size_t(i)] = 1;
            } else if (x != a && mask) {
                // NaN equals neither key, so a row without a value ends up here as well.
                set_bit(mask, offset + i);
            }
        }
        return;
    }
    all_missing();
}

// Collects the parts of each row without consulting the mask, so a row may look plausible here and
// still be missing. The order matters: the year comes first because day of year and week start
// from it, and the date slot comes last because it replaces year, month and day.
std::vector<DSTimeCompositionColumn::Parts> DSTimeCompositionColumn::parts(int64_t offset, int64_t count)
{
    // Unselected parts keep these defaults, so a year alone means 1 January at midnight.
    std::vector<Parts> out(size_t(count), Parts{0, 1, 1, 0, 0, 0, false});
    auto whole = [](double x) { return std::isnan(x) ? kNaN : std::trunc(x); };
    switch (year_input_type()) {
    case 1:
        for (Parts &p : out)
            p.year = hasConstantYear() ? double(constant_year()) : kNaN;
        break;
    case 4: {
        const std::vector<double> y = numbers(inputAt(four_digit_year_slot), offset, count);
        for (int64_t i = 0; i < count; ++i)
            out[size_t(i)].year = whole(y[size_t(i)]);
        break;
    }
    case 2: {
        const std::vector<double> y = numbers(inputAt(two_digit_year_slot), offset, count);
        const int64_t start = two_digit_year_start();
        for (int64_t i = 0; i < count; ++i) {
            const double yy = whole(y[size_t(i)]);
            if (std::isnan(yy)) {
                out[size_t(i)].year = kNaN;
                continue;
            }
            int64_t r = int64_t(yy) % 100;
            if (r < 0)
                r += 100;
            // Places the two digits in the hundred years beginning at the start year. With a start
            // of 1950, 50 becomes 1950, while 49 is below 50 and gains a century, giving 2049.
            out[size_t(i)].year = double(r + (start / 100) * 100 + (r < start % 100 ? 100 : 0));
        }
        break;
    }
    default: break;
    }
    switch (subyear_input_type()) {
    case 4: {
        const std::vector<double> q = numbers(inputAt(quarter_slot), offset, count);
        // First month of the quarter: quarter 3 gives (3 - 1) * 3 + 1 = 7, July. NaN passes
        // through.
        for (int64_t i = 0; i < count; ++i)
            out[size_t(i)].month = (whole(q[size_t(i)]) - 1) * 3 + 1;
        break;
    }
    case 12:
    case 13: {
        const std::vector<double> m = numbers(inputAt(month_slot), offset, count);
        // A month without a day column stands for its first day.
        const std::vector<double> d = subyear_input_type() == 13 ? numbers(inputAt(day_of_month_slot), offset, count)
                                                                 : std::vector<double>(size_t(count), 1.0);
        for (int64_t i = 0; i < count; ++i) {
            out[size_t(i)].month = whole(m[size_t(i)]);
            out[size_t(i)].day = whole(d[size_t(i)]);
        }
        break;
    }
    case 365: {
        const std::vector<double> d = numbers(inputAt(day_of_year_slot), offset, count);
        for (int64_t i = 0; i < count; ++i) {
            Parts &p = out[size_t(i)];
            // Such a row keeps its default month and day; markInteger() marks a missing day number
            // in the mask.
            if (std::isnan(d[size_t(i)]) || std::isnan(p.year))
                continue;
            int64_t y = 0;
            int m = 0, day = 0;
            // Counting on from 1 January lets the calendar settle month lengths: day 60 of 2023 is
            // 1 March. Numbers past the year's end run on, so day 366 of 2023 is 1 January 2024
            // and the year must be rewritten too.
            ds_civil_from_days(ds_days_from_civil(int64_t(p.year), 1, 1) + int64_t(std::floor(d[size_t(i)] - 1)), &y,
                               &m, &day);
            p.year = double(y);
            p.month = m;
            p.day = day;
        }
        break;
    }
    case 52: {
        const std::vector<double> w = numbers(inputAt(week_slot), offset, count);
        for (int64_t i = 0; i < count; ++i) {
            Parts &p = out[size_t(i)];
            const double week = w[size_t(i)];
            // Tests the week before its cast below; NaN fails the comparison with its truncation.
            if (std::isnan(p.year) || week != std::trunc(week) || week < 1 || week > 53)
                continue;
            // The Monday of ISO week 1: the week holding the year's first Thursday.
            const int64_t jan1 = ds_days_from_civil(int64_t(p.year), 1, 1);
            const int weekday = ds_weekday_of_days(jan1);
            // If 1 January falls on Monday to Thursday, its own week is week 1; otherwise week 1
            // starts on the next Monday. In 2020 it was a Wednesday (3), giving 30 December 2019;
            // in 2021 a Friday (5), giving 4 January.
            const int64_t monday = weekday <= 4 ? jan1 - (weekday - 1) : jan1 + (8 - weekday);
            int64_t y = 0;
            int m = 0, day = 0;
            ds_civil_from_days(monday + 7 * (int64_t(week) - 1), &y, &m, &day);
            // The Monday of week 1 can lie in the previous December, so the year is taken from the
            // result.
            p.year = double(y);
            p.month = m;
            p.day = day;
        }
        break;
    }
    default: break;
    }
    std::vector<uint8_t> pm;
    if (hour_input_type() == 12) {
        // The null mask asks for the afternoon flags only.
        markAmPm(nullptr, offset, count, &pm);
        const std::vector<double> h = numbers(inputAt(hour12_slot), offset, count);
        for (int64_t i = 0; i < count; ++i) {
            const double x = whole(h[size_t(i)]);
            // The remainder turns 12 into 0 before the afternoon adds 12: 12 AM is 0, 12 PM is 12
            // and 1 PM is 13.
            out[size_t(i)].hour = std::isnan(x) ? kNaN : std::fmod(x, 12) + (pm[size_t(i)] ? 12 : 0);
            out[size_t(i)].pm = pm[size_t(i)];
        }
    } else if (hour_input_type() == 24) {
        const std::vector<double> h = numbers(inputAt(hour24_slot), offset, count);
        for (int64_t i = 0; i < count; ++i)
            out[size_t(i)].hour = std::fmod(whole(h[size_t(i)]), 24);
    }
    if (has_minute_input()) {
        const std::vector<double> m = numbers(inputAt(minute_slot), offset, count);
        for (int64_t i = 0; i < count; ++i)
            out[size_t(i)].minute = std::fmod(whole(m[size_t(i)]), 60);
    }
    if (has_second_input()) {
        const std::vector<double> s = numbers(inputAt(second_slot), offset, count);
        for (int64_t i = 0; i < count; ++i)
            out[size_t(i)].second = std::fmod(whole(s[size_t(i)]), 60);
    }
    // Only the calendar day of the date is used; its clock time is dropped in favour of the hour,
    // minute and second slots.
    if (has_date_input())
        if (auto *date = dynamic_cast<DSTimeColumn *>(inputAt(date_slot))) {
            const double *v = nullptr;
            const int64_t n = date->getTimeValues(&v, nullptr, offset, count);
            for (int64_t i = 0; i < count; ++i) {
                const double t = v && i < n ? v[i] : kNaN;
                if (std::isnan(t)) {
                    // Only the year is set to NaN for a missing date, so later code tests the year
                    // before using month or day.
                    out[size_t(i)].year = kNaN;
                    continue;
                }
                const ds_civil_s c = ds_civil_from_time(t);
                out[size_t(i)].year = double(c.year);
                out[size_t(i)].month = c.month;
                out[size_t(i)].day = c.day;
            }
        }
    return out;
}

// Adds the rows that cannot be composed to the mask set up for the range. It tests the raw inputs
// rather than the results of parts(), whose remainders would hide an hour of 25 or a minute of 60.
// Month with day is the exception.
int64_t DSTimeCompositionColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    const int64_t c = clipped(this, offset, limit);
    if (bits && c > 0) {
        switch (year_input_type()) {
        case 1:
            // A constant year that was never set leaves no row with a date.
            if (!hasConstantYear())
                for (int64_t i = 0; i < c; ++i)
                    set_bit(bits, offset + i);
            break;
        case 4: markInteger(bits, inputAt(four_digit_year_slot), 0, 9999, offset, c); break;
        case 2: markInteger(bits, inputAt(two_digit_year_slot), 0, 99, offset, c); break;
        default: break;
        }
        switch (subyear_input_type()) {
        case 4: markInteger(bits, inputAt(quarter_slot), 1, 4, offset, c); break;
        case 365: markInteger(bits, inputAt(day_of_year_slot), 1, 3650000, offset, c); break;
        case 12: markInteger(bits, inputAt(month_slot), 1, 12, offset, c); break;
        case 52: markInteger(bits, inputAt(week_slot), 1, 53, offset, c); break;
        // The last valid day depends on month and year, so the three are checked together:
        // separate ranges would let 30 February through.
        case 13: {
            const std::vector<Parts> p = parts(offset, c);
            for (int64_t i = 0; i < c; ++i)
                if (!valid_date(p[size_t(i)].year, p[size_t(i)].month, p[size_t(i)].day))
                    set_bit(bits, offset + i);
            break;
        }
        default: break;
        }
        if (hour_input_type() == 12) {
            markInteger(bits, inputAt(hour12_slot), 1, 12, offset, c);
            // With no pm vector this call only marks rows that are neither AM nor PM.
            markAmPm(bits, offset, c, nullptr);
        } else if (hour_input_type() == 24) {
            markInteger(bits, inputAt(hour24_slot), 0, 23, offset, c);
        }
        if (has_minute_input())
            markInteger(bits, inputAt(minute_slot), 0, 59, offset, c);
        if (has_second_input())
            markInteger(bits, inputAt(second_slot), 0, 59, offset, c);
        if (has_date_input()) {
            DSColumn *date = inputAt(date_slot);
            const uint8_t *theirs = nullptr;
            const int64_t valid = date ? date->getMissingMask(&theirs, offset, c) : 0;
            // An empty date slot marks the whole range, as does an empty slot of the other parts.
            for (int64_t i = 0; i < c; ++i)
                if (!date || bit(theirs, valid, offset + i))
                    set_bit(bits, offset + i);
        }
    }
    if (mask)
        *mask = bits;
    return length;
}

// Fills records from parts() alone, without reading the mask. An empty range or a failed
// reservation returns 0 and a null pointer.
int64_t DSTimeCompositionColumn::getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit)
{
    const int64_t c = clipped(this, offset, limit);
    if (c <= 0 || !temp_gregorian_dates.reserve(c)) {
        if (dates)
            *dates = nullptr;
        return 0;
    }
    const std::vector<Parts> p = parts(offset, c);
    // Only parts that fit go into the 8-bit fields; any other row reads as
    // the all-zero record of a missing value, never a cast NaN.
    auto fits = [](double x, double lo, double hi) { return !std::isnan(x) && x >= lo && x <= hi; };
    for (int64_t i = 0; i < c; ++i) {
        const Parts &r = p[size_t(i)];
        ds_gregorian_date_s g{};
        if (fits(r.year, -32768, 32767) && fits(r.month, 0, 127) && fits(r.day, 0, 127) && fits(r.hour, 0, 127) &&
            fits(r.minute, 0, 127) && fits(r.second, 0, 127)) {
            g.year = int16_t(r.year);
            g.month = int8_t(r.month);
            g.day = int8_t(r.day);
            g.hour = int8_t(r.hour);
            g.minute = int8_t(r.minute);
            g.second = int8_t(r.second);
        }
        temp_gregorian_dates.entries[i] = g;
    }
    temp_gregorian_dates.used = c;
    if (dates)
        *dates = temp_gregorian_dates.entries;
    return c;
}

int64_t DSTimeCompositionColumn::getTimeValues(const double **values, const double **intervals)
{
    return getTimeValues(values, intervals, 0, clipped(this, 0, INT64_MAX));
}

// With a year type the result is the start of the composed period in seconds since 2001 GMT.
// Without one it is seconds since midnight, moved to the day of the date slot if there is one.
int64_t DSTimeCompositionColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                               int64_t limit)
{
    const int64_t c = clipped(this, offset, limit);
    if (c <= 0 || !temp_time_values.reserve(c) || !temp_time_intervals.reserve(c)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    const uint8_t *m = nullptr;
    const int64_t mlen = getMissingMask(&m, offset, c);
    // A private copy keeps the bits steady while parts() calls into the input columns.
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const std::vector<Parts> p = parts(offset, c);
    double *v = temp_time_values.entries, *d = temp_time_intervals.entries;
    if (year_input_type() != 0) {
        for (int64_t i = 0; i < c; ++i) {
            const Parts &r = p[size_t(i)];
            // The NaN tests are needed beside the mask, because casting NaN to an integer is
            // undefined.
            if (bit(missing.data(), mlen, offset + i) || std::isnan(r.year) || std::isnan(r.month) || std::isnan(r.day)) {
                v[i] = d[i] = kNaN;
                continue;
            }
            const int64_t y = int64_t(r.year), mo = int64_t(r.month), day = int64_t(r.day);
            v[i] = ds_time_from_civil(y, mo, day);
            // The interval is the composed period itself, by calendar: a
            // year-only date of a leap year spans 366 days.
            switch (subyear_input_type()) {
            case 0: d[i] = ds_time_from_civil(y + 1, 1, 1) - v[i]; break;
            // Month numbers past 12 are fine here: the fourth quarter asks for month 13, the next
            // January, and spans 92 days.
            case 4: d[i] = ds_time_from_civil(y, mo + 3, 1) - v[i]; break;
            case 12: d[i] = ds_time_from_civil(y, mo + 1, 1) - v[i]; break;
            case 13:
            case 365: d[i] = 86400; break;
            case 52: d[i] = 604800; break;
            default: d[i] = ds_time_from_civil(y, mo, 1) - v[i]; break;
            }
        }
    } else {
        const bool dated = has_date_input() && inputAt(date_slot);
        // The finest part sets the interval, so each later test overrides the earlier ones.
        double interval = dated ? 86400 : 0;
        if (hour_input_type())
            interval = 3600;
        if (has_minute_input())
            interval = 60;
        if (has_second_input())
            interval = 1;
        for (int64_t i = 0; i < c; ++i) {
            const Parts &r = p[size_t(i)];
            // Hours, minutes and seconds are added to the day's midnight, or to 0 without a date:
            // 2:30 PM gives 14 * 3600 + 30 * 60 = 52200. A NaN part makes the sum NaN.
            double t = dated && !std::isnan(r.year) ? ds_time_from_civil(int64_t(r.year), int64_t(r.month), int64_t(r.day)) : 0;
            if (hour_input_type())
                t += r.hour * 3600;
            if (has_minute_input())
                t += r.minute * 60;
            if (has_second_input())
                t += r.second;
            v[i] = t;
            d[i] = interval;
        }
    }
    temp_time_values.used = temp_time_intervals.used = c;
    if (values)
        *values = v;
    if (intervals)
        *intervals = d;
    return c;
}
