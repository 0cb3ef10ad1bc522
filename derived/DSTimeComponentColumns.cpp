/*
 * Computes the values of columns derived from time data: calendar and clock components, times of
 * day, differences between two times, and timestamps built from elapsed seconds. Times are seconds
 * counted from the start of 2001, and an interval beside a time tells how long a span it covers.
 * Component and time-of-day columns mark a record as missing when that span is too long for the
 * part asked for. The value readers pull a range from the input, work into a buffer held by the
 * column and hand out a pointer to it, so a result should be used or copied before the same column
 * is read again.
 */
#include "DSTimeComponentColumns.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <syslog.h>

#include "DSDateFormatterICU.h"
#include "DSTable.h"
#include "DSTimeZone.h"
#include "ds_civil_time.h"
#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using C = DSComputeTimeComponentColumn::Component;

// Masks hold one bit per record, lowest bit first: record 10 is bit 2 of byte 1.
void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

// Cuts a request to the records that exist: offset 8 and limit 100 in a table of 10 records give
// 2. Without a table, or with an offset outside it, the result is 0.
int64_t clipped(const DSColumn *column, int64_t offset, int64_t limit)
{
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    return offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
}

// Splits the components by source: these are read from the input's broken-down dates, the rest are
// calculated from its seconds. getValues has one switch for each group and both end in a default,
// so a new component must be added here and in the matching switch.
bool reads_dates(C c)
{
    switch (c) {
    case C::GregorianYear:
    case C::QuarterOfYear:
    case C::MonthOfYear:
    case C::DayOfMonth:
    case C::HourOfDay:
    case C::MinuteOfHour:
    case C::MinuteOfDay:
    case C::SecondOfMinute:
    case C::SecondOfDay: return true;
    default: return false;
    }
}

} // namespace

// --- Components

void DSComputeTimeComponentColumn::setDefaultValues()
{
    DSComputedColumn::setDefaultValues();
    // Only the named components are categories; the others are numbers.
    const C c = component();
    setTreat_as_categories(c == C::QuarterOfYear || c == C::MonthOfYear || c == C::DayOfWeek);
    // ICU patterns for the full stand-alone name of a quarter, month or weekday. Components
    // without a pattern stop here with no labels set.
    const char *pattern = c == C::QuarterOfYear ? "QQQQ" : c == C::MonthOfYear ? "LLLL" : c == C::DayOfWeek ? "cccc" : nullptr;
    if (!pattern)
        return;
    DSDateFormatterICU formatter;
    formatter.setDateFormat(pattern);
    DSValue::Dictionary labels;
    const int count = c == C::QuarterOfYear ? 4 : c == C::MonthOfYear ? 12 : 7;
    for (int k = 1; k <= count; ++k) {
        // Sample dates to take the names from. Second 0 is Monday 1 January 2001, so label 1 is
        // Monday and label k lies k - 1 days later. Quarter 3 uses month 1 + 3 * 2 = 7.
        const double t = c == C::DayOfWeek ? (k - 1) * 86400.0
                                           : ds_time_from_civil(2001, c == C::QuarterOfYear ? 1 + 3 * (k - 1) : k, 1);
        labels[labelKey(double(k))] = DSValue::string(formatter.stringFromDate(t));
    }
    setCategory_labels(DSValue::dictionary(std::move(labels)));
}

void DSComputeTimeComponentColumn::makeDependencies()
{
    // The base call comes first so that the number formatter can exist by the time it is changed.
    // Years are then shown as 2001 rather than 2,001.
    DSComputedColumn::makeDependencies();
    if (component() == C::GregorianYear || component() == C::ISOWeekNumberingYear)
        if (DSManagedObject *format = number_formatter())
            format->setBoolForKey("show_grouping_separator", false);
}

std::string DSComputeTimeComponentColumn::suggestedName() const
{
    // Indexed by the numeric value of the component, so the list has to keep the order and length
    // of the Component enum.
    static const char *words[] = {"year", "isoyear", "quarter", "month", "week", "doy", "day",
                                  "dow", "hour", "weekhour", "minute", "dayminute", "second", "daysecond"};
    return std::string(words[int(component())]) + "(" + (input() ? input()->name() : std::string()) + ")";
}

// The longest interval in seconds that a value may cover and still have this component;
// getMissingMask marks anything longer.
int64_t DSComputeTimeComponentColumn::maximumInputInterval() const
{
    switch (component()) {
    // A year-only date of a leap year spans 366 days and keeps its year.
    case C::GregorianYear: return 31622400;
    case C::ISOWeekNumberingYear:
    case C::WeekOfYear: return 604800;
    // 180 days let a quarter of up to 92 days through and stop a half-year. In the same way the 60
    // days for months admit a 31-day month and stop a quarter.
    case C::QuarterOfYear: return 15552000;
    case C::MonthOfYear: return 5184000;
    case C::DayOfYear:
    case C::DayOfMonth:
    case C::DayOfWeek: return 86400;
    case C::HourOfDay:
    case C::HourOfWeek: return 3600;
    case C::MinuteOfDay: return 60;
    case C::SecondOfDay: return 1;
    // Minute of hour and second of minute end up here, but getMissingMask tests them against
    // limits of its own and does not use this 0.
    default: return 0;
    }
}

int64_t DSComputeTimeComponentColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    auto *in = dynamic_cast<DSTimeColumn *>(input());
    if (bits && in) {
        const double *v = nullptr, *d = nullptr;
        const int64_t n = in->getTimeValues(&v, &d, offset, clipped(this, offset, limit));
        const C c = component();
        for (int64_t i = 0; d && i < n; ++i) {
            // The first two limits are inclusive, the last is not: an interval of exactly 3600
            // hides the minute of the hour, while the hour of day still accepts it. A NaN interval
            // fails the comparisons and stays unmarked.
            const bool coarse = c == C::MinuteOfHour     ? d[i] >= 3600
                                : c == C::SecondOfMinute ? d[i] >= 60
                                                         : d[i] > double(maximumInputInterval());
            // The mask is addressed by record number, not by position within the request, hence
            // the added offset.
            if (coarse)
                set_bit(bits, offset + i);
        }
    }
    if (mask)
        *mask = bits;
    return length;
}

int64_t DSComputeTimeComponentColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSTimeColumn *>(input());
    const int64_t c = clippedCount(offset, limit);
    if (!in || c == 0)
        return fail(values);
    const C kind = component();
    const bool fraction = include_fraction();
    if (reads_dates(kind)) {
        const ds_gregorian_date_s *g = nullptr;
        const int64_t n = in->getGregorianDates(&g, offset, c);
        double *out = g && n > 0 ? valueBuffer(n) : nullptr;
        if (!out)
            return fail(values);
        for (int64_t i = 0; i < n; ++i) {
            const ds_gregorian_date_s &r = g[i];
            double v = 0;
            // A year, month or day of 0 means that the date lacks that part and becomes NaN. An
            // hour, minute or second of 0 is a real value and is kept.
            switch (kind) {
            case C::GregorianYear: v = r.year ? r.year : kNaN; break;
            // Integer division groups the months: May gives (5 - 1) / 3 + 1 = 2.
            case C::QuarterOfYear: v = r.month ? (r.month - 1) / 3 + 1 : kNaN; break;
            case C::MonthOfYear: v = r.month ? r.month : kNaN; break;
            case C::DayOfMonth: v = r.day ? r.day : kNaN; break;
            // 14:30:00 becomes 14.5 with the fraction and 14 without it.
            case C::HourOfDay: v = r.hour + (fraction ? (r.minute * 60.0 + r.second) / 3600.0 : 0.0); break;
            case C::MinuteOfHour: v = r.minute + (fraction ? r.second / 60.0 : 0.0); break;
            case C::MinuteOfDay: v = r.hour * 60.0 + r.minute + (fraction ? r.second / 60.0 : 0.0); break;
            case C::SecondOfMinute: v = r.second; break;
            default: v = r.hour * 3600.0 + r.minute * 60.0 + r.second; break;
            }
            out[i] = v;
        }
        return handOut(values, n);
    }
    const double *t = nullptr;
    const int64_t n = in->getTimeValues(&t, nullptr, offset, c);
    double *out = t && n > 0 ? valueBuffer(n) : nullptr;
    if (!out)
        return fail(values);
    // Chunks write to separate entries of out and only read the shared input, so they need no
    // locking.
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i) {
            const double v = t[i];
            // NaN has to be caught before the conversions to integer below, which are undefined
            // for it.
            if (std::isnan(v)) {
                out[i] = kNaN;
                continue;
            }
            switch (kind) {
            // Rounding down keeps times before 2001 on their own day: second -1 belongs to day -1,
            // where a plain cast would give day 0.
            case C::DayOfWeek: out[i] = ds_weekday_of_days(int64_t(std::floor(v / 86400))); break;
            case C::HourOfWeek: {
                // Hours count from Monday 0:00, where second 0 falls. The remainder keeps its
                // sign, so the hour before that gives -1, which becomes 167.
                int64_t h = int64_t(std::floor(v / 3600)) % 168;
                out[i] = double(h < 0 ? h + 168 : h);
                break;
            }
            case C::WeekOfYear: out[i] = ds_iso_week(v, nullptr); break;
            case C::DayOfYear: out[i] = ds_day_of_year(v); break;
            // The ISO year is the only component left here. It comes from the second result of
            // ds_iso_week and can differ from the calendar year in the days around New Year.
            default: {
                int64_t iso_year = 0;
                ds_iso_week(v, &iso_year);
                out[i] = double(iso_year);
                break;
            }
            }
        }
    });
    return handOut(values, n);
}

// --- Time of day

void DSTimeOfDayColumn::setDefaultValues()
{
    DSTimeColumn::setDefaultValues();
    // Makes the column a time of day instead of a full date; composeTime sets the same value when
    // no date column is given.
    setRelative_time_unit(1);
}

std::string DSTimeOfDayColumn::suggestedName() const
{
    return "time(" + (input() ? input()->name() : std::string()) + ")";
}

int64_t DSTimeOfDayColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                         int64_t limit)
{
    auto *in = dynamic_cast<DSTimeColumn *>(input());
    const double *v = nullptr, *d = nullptr;
    const int64_t n = in ? in->getTimeValues(&v, &d, offset, clipped(this, offset, limit)) : 0;
    // Both buffers are reserved before either is filled, so a failure hands out null pointers and
    // a count of 0 rather than half a result.
    if (!v || n <= 0 || !temp_time_values.reserve(n) || !temp_time_intervals.reserve(n)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    for (int64_t i = 0; i < n; ++i) {
        // Takes off the whole days and leaves 0 up to, but not including, 86400: 90000 becomes
        // 3600, and -3600 becomes 82800 because floor goes down to day -1.
        temp_time_values.entries[i] = v[i] - std::floor(v[i] / 86400) * 86400;
        temp_time_intervals.entries[i] = d ? d[i] : kNaN;
    }
    temp_time_values.used = temp_time_intervals.used = n;
    if (values)
        *values = temp_time_values.entries;
    if (intervals)
        *intervals = temp_time_intervals.entries;
    return n;
}

int64_t DSTimeOfDayColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    auto *in = dynamic_cast<DSTimeColumn *>(input());
    // The offset becomes a byte index below, so a negative one must not get that far.
    if (bits && in && offset >= 0) {
        const int64_t c = clipped(this, offset, limit);
        const uint8_t *theirs = nullptr;
        const int64_t valid = in->getMissingMask(&theirs, offset, c);
        // Merges the input's marks a byte at a time, which works because both masks count from
        // record 0. Offset 10 with 20 records covers bytes 1 to 3, cut short where either mask
        // ends.
        for (int64_t b = offset / 8; theirs && b <= std::min({(offset + c) / 8, length - 1, valid - 1}); ++b)
            bits[b] |= theirs[b];
        const double *v = nullptr, *d = nullptr;
        const int64_t n = in->getTimeValues(&v, &d, offset, c);
        // A value that covers a whole day or more, such as a bare date, has no time of day to
        // show.
        for (int64_t i = 0; d && i < n; ++i)
            if (d[i] >= 86400)
                set_bit(bits, offset + i);
    }
    if (mask)
        *mask = bits;
    return length;
}

// --- Time difference

namespace {
// NaN means that the real clock is used. Any other value replaces it for all difference columns,
// since they share this variable.
double now_for_testing = kNaN;
}

void DSComputeTimeDifferenceColumn::setNowForTesting(double now)
{
    now_for_testing = now;
}

std::string DSComputeTimeDifferenceColumn::suggestedName() const
{
    std::string word;
    const int64_t unit = gregorian_unit(), count = gregorian_unit_count();
    // Weeks and quarters are recognised by their counts of 7 days and 3 months; other counts keep
    // the plain unit word, so 2 of unit 2 still reads as days.
    switch (unit) {
    case 0: word = "years"; break;
    case 1: word = count == 3 ? "quarters" : "months"; break;
    case 2: word = count == 7 ? "weeks" : "days"; break;
    case 3: word = "hours"; break;
    case 4: word = "minutes"; break;
    default: word = isDuration() ? "duration" : "seconds"; break;
    }
    return word + "(" + (start_time() ? start_time()->name() : std::string("TODAY")) + ", " +
           (end_time() ? end_time()->name() : std::string("TODAY")) + ")";
}

int64_t DSComputeTimeDifferenceColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t n = clippedCount(offset, limit);
    double *out = n > 0 ? valueBuffer(n) : nullptr;
    if (!out)
        return fail(values);
    double now = now_for_testing;
    if (std::isnan(now)) {
        const double unix_now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Moves the Unix clock from its 1970 start to 2001; the zone offset added next turns it
        // into local clock time.
        const double absolute = unix_now - 978307200.0;
        now = absolute + DSTimeZone::systemTimeZone().secondsFromGMT(absolute);
    }
    auto *start_column = dynamic_cast<DSTimeColumn *>(start_time());
    auto *end_column = dynamic_cast<DSTimeColumn *>(end_time());
    // With both ends absent each row would compare now with itself, so the answer is 0 without
    // reading anything. A column that is not a time column counts as absent too.
    if (!start_column && !end_column) {
        std::fill(out, out + n, 0.0);
        return handOut(values, n);
    }
    // Values and masks of each end, copied before the other end is read.
    auto read = [&](DSTimeColumn *column, std::vector<double> &v, std::vector<uint8_t> &m, int64_t &mlen) {
        if (!column)
            return;
        const uint8_t *mask = nullptr;
        mlen = column->getMissingMask(&mask, offset, n);
        // A null mask leaves m empty, which the missing test below takes as nothing missing.
        m.assign(mask, mask ? mask + mlen : mask);
        const double *t = nullptr;
        const int64_t k = column->getTimeValues(&t, nullptr, offset, n);
        // Sized to n and filled with NaN first, so rows beyond a short read fall back to now
        // instead of being read past the end.
        v.assign(size_t(n), kNaN);
        for (int64_t i = 0; t && i < std::min(k, n); ++i)
            v[size_t(i)] = t[i];
    };
    std::vector<double> sv, ev;
    std::vector<uint8_t> sm, em;
    int64_t slen = 0, elen = 0;
    read(start_column, sv, sm, slen);
    read(end_column, ev, em, elen);
    // The pointer is taken again after both ends have been read, so the writes below go to where
    // temp_values holds its entries now.
    out = temp_values.entries;
    // Rows past the end of the mask count as present.
    auto missing = [](const std::vector<uint8_t> &m, int64_t len, int64_t r) {
        return !m.empty() && (r >> 3) < len && ((m[size_t(r >> 3)] >> (r & 7)) & 1);
    };
    const int64_t unit = gregorian_unit(), count = gregorian_unit_count();
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned, int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            const int64_t r = offset + i;
            // A row whose own end is missing or NaN takes now, just as an absent column does; the
            // start below follows the same rule.
            const double end = end_column && !missing(em, elen, r) && !std::isnan(ev[size_t(i)]) ? ev[size_t(i)] : now;
            const double start =
                start_column && !missing(sm, slen, r) && !std::isnan(sv[size_t(i)]) ? sv[size_t(i)] : now;
            int64_t steps = 0;
            // Cut toward zero, as are the integer divisions below, so completed steps count alike
            // in both directions: 10 days give 1 week and -10 days give -1. The count is a divisor
            // and must not be 0.
            const int64_t seconds = int64_t(std::trunc(end - start));
            switch (unit) {
            // Years and months vary in length, so they are counted in completed months rather than
            // seconds: 30 months give 30 / 12 = 2 years.
            case 0: steps = ds_completed_months(start, end) / 12 / count; break;
            case 1: steps = ds_completed_months(start, end) / count; break;
            case 2: steps = seconds / (86400 * count); break;
            case 3: steps = seconds / (3600 * count); break;
            case 4: steps = seconds / (60 * count); break;
            case 5: steps = seconds / count; break;
            default: steps = 0; break;
            }
            out[i] = double(steps);
        }
    });
    return handOut(values, n);
}

// --- Elapsed time

std::string DSTimeElapsedColumn::suggestedName() const
{
    return "timestamp(" + (input() ? input()->name() : std::string()) + ")";
}

int64_t DSTimeElapsedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    DSColumn *in = input();
    if (!in) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    // Hands out the input's own mask rather than a copy, so a row is missing here exactly when the
    // input marks it.
    return in->getMissingMask(mask, offset, limit);
}

int64_t DSTimeElapsedColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                           int64_t limit)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *x = nullptr;
    const int64_t n = in ? in->getValues(&x, offset, clipped(this, offset, limit)) : 0;
    if (!x || n <= 0 || !temp_time_values.reserve(n) || !temp_time_intervals.reserve(n)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    const double epoch = epoch_date();
    for (int64_t i = 0; i < n; ++i) {
        // Rounded down to the whole second, with an interval of 1 to match: 10.7 with an epoch of
        // 100 gives 110, and a sum of -0.5 gives -1.
        temp_time_values.entries[i] = std::floor(x[i] + epoch);
        temp_time_intervals.entries[i] = 1;
    }
    temp_time_values.used = temp_time_intervals.used = n;
    if (values)
        *values = temp_time_values.entries;
    if (intervals)
        *intervals = temp_time_intervals.entries;
    return n;
}
