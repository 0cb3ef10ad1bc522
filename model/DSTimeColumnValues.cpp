// Values, calendar fields, weekdays, missing-value rules, statistics and
// group numbers of a time column.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSCalendar.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_missing_values_predicate.h"
#include "ds_parallel.h"
#include "ds_quantiles.h"
#include "ds_sort.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A column without a table, or a table reporting a negative count, yields 0, so callers can pass
// the result straight on as a limit.
int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

// The length is in bytes, not records. Record 13 is bit 5 of byte 1 (13 >> 3 = 1, 13 & 7 = 5). A
// null mask, or a record beyond the mask's last byte, reads as a clear bit.
inline bool bit_set(const uint8_t *mask, int64_t length, int64_t i)
{
    return mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
}

// A record passes the row mask: none given, or its bit is set.
inline bool passes(const uint8_t *row_mask, int64_t length, int64_t i)
{
    // With a mask given, records beyond its end fail, because bit_set reads them as clear. Without
    // a mask the length is ignored.
    return !row_mask || bit_set(row_mask, length, i);
}

// Splits seconds since the reference date into calendar fields. NaN, infinite and huge values keep
// all fields zero; month 0 then tells the month grouping that there is no usable date. The 1e15
// bound also keeps the day count well inside int64_t before the conversion.
ds_gregorian_date_s gregorian_fields(double v)
{
    ds_gregorian_date_s g{};
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return g;
    // Rounding down rather than toward zero keeps the seconds non-negative before the reference
    // date: -1 gives day -1 and second 86399, which is 23:59:59 of the day before.
    const double days = std::floor(v / 86400.0);
    const double seconds = v - days * 86400.0;
    int64_t y = 0, m = 0, d = 0;
    DSCalendar::civilFromDays(int64_t(days), &y, &m, &d);
    // A tiny negative value such as -1e-20 falls on day -1, and adding 86400 to it rounds to
    // exactly 86400. The cap keeps that at 23:59:59 instead of hour 24.
    const int64_t s = std::min<int64_t>(int64_t(seconds), 86399);
    // The year saturates at the int16_t limits, while month and day stay those of the unclamped
    // date.
    g.year = int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX));
    g.month = int8_t(m);
    g.day = int8_t(d);
    g.hour = int8_t(s / 3600);
    g.minute = int8_t(s / 60 % 60);
    g.second = int8_t(s % 60);
    return g;
}

} // namespace

// --- Values

int64_t DSTimeColumn::getTimeValues(const double **values, const double **intervals)
{
    // The two getTimeValues overloads are written in terms of each other, and forwarding_values_
    // breaks the loop. Arriving here with the flag set means the other overload is already asking,
    // so the answer is no values instead of endless recursion.
    if (forwarding_values_) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    forwarding_values_ = true;
    // The full column is the window from 0 with the table's record count as its limit.
    const int64_t n = getTimeValues(values, intervals, 0, records_of(this));
    forwarding_values_ = false;
    return n;
}

int64_t DSTimeColumn::getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit)
{
    const double *v = nullptr, *d = nullptr;
    int64_t n = 0;
    // If the flag is already set, the call came from the overload above: n stays 0 and the empty
    // branch below answers.
    if (!forwarding_values_) {
        forwarding_values_ = true;
        n = getTimeValues(&v, &d);
        forwarding_values_ = false;
    }
    // An offset at or past the end is an empty window, not an error. Both outputs are cleared so
    // that no stale pointer is left with the caller.
    if (offset < 0 || offset >= n || !v) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    if (values)
        *values = v + offset;
    // Intervals are optional. A null pointer here means that the column has no durations, and the
    // statistics then count them as 0.
    if (intervals)
        *intervals = d ? d + offset : nullptr;
    // The count is cut to what is left: 10 values with offset 7 and limit 5 give 3. A limit of
    // zero or less passes through, so callers test for n <= 0.
    return std::min(limit, n - offset);
}

void DSTimeColumn::setupGregorianDatesForTimeValues(const double *values, int64_t count)
{
    if (count <= 0 || !values) {
        temp_gregorian_dates.used = 0;
        return;
    }
    // The used count doubles as the success flag: it stays 0 when memory can't be reserved, and
    // getGregorianDates compares it with the count it asked for.
    if (!temp_gregorian_dates.reserve(count)) {
        temp_gregorian_dates.used = 0;
        return;
    }
    temp_gregorian_dates.used = count;
    ds_gregorian_date_s *out = temp_gregorian_dates.entries;
    // Entry i depends on values[i] alone, so the chunks write separate entries and need no lock.
    ds_parallel_for(24, uint64_t(count), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i)
            out[i] = gregorian_fields(values[i]);
    });
}

// Recomputes the half-open range [from, to) in place, clipped to the entries already set up: from
// -2 to 5 with 3 entries used touches 0 to 2. The same index serves values and entries, so values
// must start at the record that entry 0 stands for.
void DSTimeColumn::refreshGregorianDatesForTimeValues(const double *values, int64_t from, int64_t to)
{
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, temp_gregorian_dates.used); ++i)
        temp_gregorian_dates.entries[i] = gregorian_fields(values[i]);
}

// Entry 0 of the result is the record at offset, not record 0. The fields live in one buffer of
// the column, so the next call overwrites what an earlier pointer shows.
int64_t DSTimeColumn::getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit)
{
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr, offset, limit);
    if (n <= 0) {
        if (dates)
            *dates = nullptr;
        return 0;
    }
    setupGregorianDatesForTimeValues(v, n);
    // A mismatch means the buffer couldn't be reserved. Pointer and count then both report
    // nothing, so a caller never gets a count without data.
    if (dates)
        *dates = temp_gregorian_dates.used == n ? temp_gregorian_dates.entries : nullptr;
    return temp_gregorian_dates.used == n ? n : 0;
}

int64_t DSTimeColumn::getGregorianDates(const ds_gregorian_date_s **dates)
{
    return getGregorianDates(dates, 0, records_of(this));
}

// Days run from 1 for Monday to 7 for Sunday, and 0 marks a value that is NaN or infinite.
int64_t DSTimeColumn::getDaysOfWeek(const uint8_t **days)
{
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    if (n <= 0 || !v || !temp_days_of_week.reserve(n)) {
        if (days)
            *days = nullptr;
        return 0;
    }
    temp_days_of_week.used = n;
    uint8_t *out = temp_days_of_week.entries;
    // The reference date was a Monday: weeks counted from it begin on Monday.
    ds_parallel_for_aligned(24, uint64_t(n), 64, [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            const double t = v[i];
            // Taking off whole weeks with floor leaves the seconds since Monday, also for negative
            // times. 200000 / 86400 is 2.3, so day 3, Wednesday; -1 becomes 604799 and so day 7,
            // Sunday.
            out[i] = std::isfinite(t) ? uint8_t(int64_t((t - std::floor(t / 604800.0) * 604800.0) / 86400.0) + 1) : 0;
        }
    });
    if (days)
        *days = out;
    return n;
}

// --- Missing records

bool DSTimeColumn::hasMissingValuesPredicate() const
{
    // Both conditions are needed: the rule can be switched off while it is still stored, and the
    // stored value may be of another kind than a predicate.
    return apply_missing_values_predicate() && missing_values_predicate().kind() == DSValue::Kind::Predicate;
}

int64_t DSTimeColumn::setupMissingMaskAtOffset(int64_t offset, int64_t limit)
{
    using Op = DSComparisonPredicate::OperatorType;
    // The base class fills the mask first. The code below only sets further bits and never clears
    // one, so records already missing stay missing. The returned length counts bytes.
    const int64_t length = DSColumn::setupMissingMaskAtOffset(offset, limit);
    if (!hasMissingValuesPredicate())
        return length;
    offset = std::max<int64_t>(offset, 0);
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr, offset, limit);
    uint8_t *mask = missingMaskBytes();
    if (n <= 0 || !v || !mask)
        return length;
    // The end is held to the records the mask has room for: offset 100 with 50 values and a mask
    // of 16 bytes stops at 128, not 150.
    const int64_t end = std::min(offset + n, length * 8);
    const bool time_of_day = isTimeOfDay();
    // A rule's date is read in GMT, the frame of the stored values: a date
    // column's rule stands for that day's midnight, a time-of-day column's
    // for the time of day to the minute.
    auto rule_value = [&](double t) {
        // For 207045, which is 09:30:45 on day 2, the minute starts at 207000; less that day's
        // midnight, 172800, this leaves 34200, or 09:30.
        if (time_of_day)
            return std::floor(t / 60.0) * 60.0 - ds_time_floor_day(nullptr, t);
        return ds_time_floor_day(nullptr, t);
    };
    // Takes the test as a template parameter, so the operator is chosen once per rule and not once
    // per record.
    auto mark = [&](auto &&test) {
        // Chunk borders fall on multiples of 512 records, which is 64 mask bytes. Two threads
        // therefore never update the same byte, where one could lose the other's bits.
        ds_parallel_for_aligned(24, uint64_t(end), 512, [&](unsigned, int64_t s, int64_t e) {
            // Chunks count from record 0, but v starts at offset: earlier records are skipped, and
            // the index into v is shifted back.
            for (int64_t i = std::max(s, offset); i < e; ++i)
                if (test(v[i - offset]))
                    mask[i >> 3] = uint8_t(mask[i >> 3] | (1u << (i & 7)));
        });
    };
    // Equality rules are collected and tested together in one pass over the column, however many
    // there are.
    std::vector<double> equal;
    for (const DSMissingValueTest &test : ds_missing_value_tests(missing_values_predicate())) {
        // Rules on labels and rules whose right side isn't a date can't be compared with stored
        // times, so this loop passes over them.
        if (test.on_label || test.right.type() != DSPredicateValue::Type::Date)
            continue;
        const double c = rule_value(test.right.doubleValue());
        switch (test.op) {
        case Op::LessThan: mark([c](double x) { return x < c; }); break;
        case Op::LessThanOrEqualTo: mark([c](double x) { return x <= c; }); break;
        case Op::GreaterThan: mark([c](double x) { return x > c; }); break;
        case Op::GreaterThanOrEqualTo: mark([c](double x) { return x >= c; }); break;
        // NaN equals nothing, so this rule marks NaN values too. The ordering tests are false for
        // NaN and leave them unmarked.
        case Op::NotEqualTo: mark([c](double x) { return !(x == c); }); break;
        case Op::EqualTo: equal.push_back(c); break;
        default: break;
        }
    }
    if (!equal.empty()) {
        std::sort(equal.begin(), equal.end());
        // For up to three dates a plain scan does; from four on, the binary search relies on the
        // sort above.
        if (equal.size() < 4)
            mark([&](double x) { return std::find(equal.begin(), equal.end(), x) != equal.end(); });
        else
            mark([&](double x) { return std::binary_search(equal.begin(), equal.end(), x); });
    }
    return length;
}

// Rebuilds the mask on each call and hands out the column's own bytes, so the pointer is not the
// caller's to free. The result is a length in bytes, as bit_set expects.
int64_t DSTimeColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

// --- Statistics

ds_time_stats_s DSTimeColumn::calculateStatsForMask(const uint8_t *row_mask, int64_t length, int64_t options)
{
    // Options choose the work: bit 1 gives counts, ranges and times of day, any bit of 0xF0 adds
    // the quartiles, and 0x20 among them the median deviation. With no values the fresh statistics
    // go back unchanged.
    ds_time_stats_s result = ds_fresh_time_stats();
    const double *v = nullptr, *d = nullptr;
    const int64_t n = getTimeValues(&v, &d);
    if (n <= 0 || !v)
        return result;
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    // Records without a weight, because there are no weights or the list is shorter than the
    // column, count once.
    auto weight = [&](int64_t i) -> int64_t { return weights && i < weight_count ? weights[i] : 1; };
    auto used = [&](int64_t i) { return passes(row_mask, length, i); };

    if (options & 1) {
        // One accumulator per chunk lets the threads work without locks. The array size must match
        // the 24 given to ds_parallel_for, since the chunk number indexes it.
        ds_time_stats_s chunks[24];
        for (ds_time_stats_s &c : chunks)
            c = ds_fresh_time_stats();
        ds_parallel_for(24, uint64_t(n), [&](unsigned chunk, int64_t s, int64_t e) {
            ds_time_stats_s &c = chunks[chunk];
            for (int64_t i = s; i < e; ++i) {
                if (!used(i))
                    continue;
                const int64_t w = weight(i);
                // The row mask was tested first, so missing_count covers just the selected
                // records. NaN counts as missing even where no rule marks it.
                if (bit_set(missing, missing_len, i) || std::isnan(v[i])) {
                    c.missing_count += w;
                    continue;
                }
                const double x = v[i];
                const double di = d ? d[i] : 0;
                // NaN in min_start means that this chunk has seen no value yet. The first one sets
                // all the ranges, because comparing with NaN would never replace it.
                if (std::isnan(c.min_start)) {
                    c.min_start = c.max_start = x;
                    // The latest end is tracked apart from the latest start, as they can come from
                    // different records: start 100 lasting 50 ends at 150, after start 120 lasting
                    // 10.
                    c.max_end = x + di;
                    c.min_interval = c.max_interval = di;
                } else {
                    c.min_start = std::min(c.min_start, x);
                    c.max_start = std::max(c.max_start, x);
                    c.max_end = std::max(c.max_end, x + di);
                    c.min_interval = std::min(c.min_interval, di);
                    c.max_interval = std::max(c.max_interval, di);
                }
                c.count += w;
                if (di < 86400) {
                    // Drops fractions of a second, then folds into one day. fmod keeps the sign,
                    // hence the correction below: -3600.5 becomes -3600 and then 82800, which is
                    // 23:00.
                    double tod = std::fmod(std::trunc(x), 86400.0);
                    if (tod < 0)
                        tod += 86400.0;
                    if (std::isnan(c.min_start_time_of_day)) {
                        c.min_start_time_of_day = c.max_start_time_of_day = tod;
                    } else {
                        c.min_start_time_of_day = std::min(c.min_start_time_of_day, tod);
                        c.max_start_time_of_day = std::max(c.max_start_time_of_day, tod);
                    }
                }
            }
        });
        // Chunks that saw no value still hold NaN and are skipped for the ranges, but their
        // missing counts are added all the same.
        for (const ds_time_stats_s &c : chunks) {
            if (!std::isnan(c.min_start)) {
                if (std::isnan(result.min_start)) {
                    result.min_start = c.min_start;
                    result.max_start = c.max_start;
                    result.max_end = c.max_end;
                    result.min_interval = c.min_interval;
                    result.max_interval = c.max_interval;
                } else {
                    result.min_start = std::min(result.min_start, c.min_start);
                    result.max_start = std::max(result.max_start, c.max_start);
                    result.max_end = std::max(result.max_end, c.max_end);
                    result.min_interval = std::min(result.min_interval, c.min_interval);
                    result.max_interval = std::max(result.max_interval, c.max_interval);
                }
            }
            // Merged on its own, because a chunk may hold values that all last a day or longer and
            // so have starts but no time of day.
            if (!std::isnan(c.min_start_time_of_day)) {
                if (std::isnan(result.min_start_time_of_day)) {
                    result.min_start_time_of_day = c.min_start_time_of_day;
                    result.max_start_time_of_day = c.max_start_time_of_day;
                } else {
                    result.min_start_time_of_day = std::min(result.min_start_time_of_day, c.min_start_time_of_day);
                    result.max_start_time_of_day = std::max(result.max_start_time_of_day, c.max_start_time_of_day);
                }
            }
            result.count += c.count;
            result.missing_count += c.missing_count;
        }
        const DSCalendar &calendar = gregorianCalendar();
        if (!std::isnan(result.min_start) && !std::isnan(result.max_end)) {
            result.total_interval = result.max_end - result.min_start;
            // These years set the group range of getYearIndexedValues, and the hours below do the
            // same for getHourOfDayIndexedValues.
            result.min_start_year = int32_t(calendar.components(DSCalendarUnitYear, result.min_start).year);
            result.max_start_year = int32_t(calendar.components(DSCalendarUnitYear, result.max_start).year);
        }
        if (!std::isnan(result.min_start_time_of_day)) {
            result.min_start_time_of_day_hour =
                int32_t(calendar.components(DSCalendarUnitHour, result.min_start_time_of_day).hour);
            result.max_start_time_of_day_hour =
                int32_t(calendar.components(DSCalendarUnitHour, result.max_start_time_of_day).hour);
        }
    }

    // result.count is added to only in the pass above, under option bit 1, so quartiles depend on
    // that bit being set as well.
    if ((options & 0xF0) && result.count != 0) {
        // Works on a copy, since the cut-offs reorder their input and v must stay in record order.
        std::vector<double> gathered;
        std::vector<int32_t> gathered_weights;
        gathered.reserve(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            if (!used(i) || bit_set(missing, missing_len, i) || std::isnan(v[i]))
                continue;
            gathered.push_back(v[i]);
            if (weights)
                gathered_weights.push_back(int32_t(weight(i)));
        }
        if (!gathered.empty()) {
            int32_t *w = weights ? gathered_weights.data() : nullptr;
            double cut[5];
            // Four parts have five cut-offs, 0 to 4, so entries 1 to 3 are the lower quartile, the
            // median and the upper quartile.
            ds_quantile_cutoffs(gathered.data(), w, int64_t(gathered.size()), cut, 4, true);
            result.q1_start = cut[1];
            result.med_start = cut[2];
            result.q3_start = cut[3];
            if (options & 0x20) {
                // The cut-offs reordered the values and their weights
                // together, so the pairs still match.
                for (double &x : gathered)
                    x = std::fabs(x - result.med_start);
                double half[3];
                // Two parts give three cut-offs, the middle one being the median of the distances.
                // For 1, 2, 3, 4, 10 the median is 3, the distances are 2, 1, 0, 1, 7, and the
                // result is 1.
                ds_quantile_cutoffs(gathered.data(), w, int64_t(gathered.size()), half, 2, true);
                result.mad = half[1];
            }
        }
    }
    return result;
}

// --- Group numbers

void DSTimeColumn::addIndexedMissing(int32_t *values, int64_t n, int32_t missingGroup, bool *anyMissing)
{
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    bool any = false;
    for (int64_t i = 0; i < n; ++i) {
        // Joins two sources: records the caller already put in the missing group and records the
        // mask marks. Callers add a bin for that group only when one of them occurred.
        if (values[i] == missingGroup || bit_set(missing, missing_len, i)) {
            values[i] = missingGroup;
            any = true;
        }
    }
    *anyMissing = any;
}

int64_t DSTimeColumn::getYearIndexedValues(const int32_t **values, int64_t *bins, ds_time_stats_s stats)
{
    const ds_gregorian_date_s *dates = nullptr;
    const int64_t n = getGregorianDates(&dates);
    // The year range comes from the statistics, so without a first start there are no groups to
    // number.
    if (n <= 0 || !dates || std::isnan(stats.min_start) || !caches_->temp_indexed_values.reserve(n)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    const double *v = nullptr;
    // The values are needed besides the dates: NaN has year 0 there, which alone can't be told
    // from a real year 0.
    getTimeValues(&v, nullptr);
    // Years 2019 to 2022 give 4 groups, 0 to 3. Number 4 is the missing group, and bins becomes 5
    // only if it is used.
    const int32_t groups = stats.max_start_year - stats.min_start_year + 1;
    int32_t *out = caches_->temp_indexed_values.entries;
    caches_->temp_indexed_values.used = n;
    ds_parallel_for(24, uint64_t(n), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            const int32_t g = int32_t(dates[i].year) - stats.min_start_year;
            // Years beyond the statistics (or NaN) share the missing group.
            out[i] = std::isnan(v[i]) || g < 0 || g >= groups ? groups : g;
        }
    });
    bool any = false;
    addIndexedMissing(out, n, groups, &any);
    caches_->temp_indexed_values_bins = groups + (any ? 1 : 0);
    if (values)
        *values = out;
    if (bins)
        *bins = caches_->temp_indexed_values_bins;
    return n;
}

// Groups 0 to 11 are January to December and 12 is missing. The year, month, weekday and hour
// groupings share one buffer, so a result must be used or copied before the next of them is
// called.
int64_t DSTimeColumn::getMonthIndexedValues(const int32_t **values, int64_t *bins)
{
    const ds_gregorian_date_s *dates = nullptr;
    const int64_t n = getGregorianDates(&dates);
    if (n <= 0 || !dates || !caches_->temp_indexed_values.reserve(n)) {
        if (values)
            *values = nullptr;
        // With no values this still reports the 12 months, where the other groupings report 0
        // bins.
        if (bins)
            *bins = 12;
        return 0;
    }
    int32_t *out = caches_->temp_indexed_values.entries;
    caches_->temp_indexed_values.used = n;
    ds_parallel_for(24, uint64_t(n), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i)
            out[i] = dates[i].month >= 1 && dates[i].month <= 12 ? dates[i].month - 1 : 12;
    });
    bool any = false;
    addIndexedMissing(out, n, 12, &any);
    caches_->temp_indexed_values_bins = 12 + (any ? 1 : 0);
    if (values)
        *values = out;
    if (bins)
        *bins = caches_->temp_indexed_values_bins;
    return n;
}

int64_t DSTimeColumn::getDayOfWeekIndexedValues(const int32_t **values, int64_t *bins)
{
    const uint8_t *days = nullptr;
    const int64_t n = getDaysOfWeek(&days);
    if (n <= 0 || !days || !caches_->temp_indexed_values.reserve(n)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    int32_t *out = caches_->temp_indexed_values.entries;
    caches_->temp_indexed_values.used = n;
    // Shifts Monday to Sunday from 1 to 7 down to groups 0 to 6. Day 0, a value without a weekday,
    // goes to group 7.
    for (int64_t i = 0; i < n; ++i)
        out[i] = days[i] >= 1 && days[i] <= 7 ? days[i] - 1 : 7;
    bool any = false;
    addIndexedMissing(out, n, 7, &any);
    caches_->temp_indexed_values_bins = 7 + (any ? 1 : 0);
    if (values)
        *values = out;
    if (bins)
        *bins = caches_->temp_indexed_values_bins;
    return n;
}

int64_t DSTimeColumn::getHourOfDayIndexedValues(const int32_t **values, int64_t *bins, ds_time_stats_s stats)
{
    const double *v = nullptr, *d = nullptr;
    const int64_t n = getTimeValues(&v, &d);
    if (n <= 0 || !v || std::isnan(stats.min_start_time_of_day) || !caches_->temp_indexed_values.reserve(n)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    const int32_t low = stats.min_start_time_of_day_hour;
    // Groups cover just the hours between the earliest and latest in the statistics: 8 to 17 gives
    // 10 groups, and 09:30 falls in group 1.
    const int32_t groups = stats.max_start_time_of_day_hour - low + 1;
    int32_t *out = caches_->temp_indexed_values.entries;
    caches_->temp_indexed_values.used = n;
    ds_parallel_for(24, uint64_t(n), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            // Values of a day or longer have no time of day: like the
            // statistics, the hour groups leave them out.
            if (std::isnan(v[i]) || (d && d[i] >= 86400)) {
                out[i] = groups;
                continue;
            }
            // This must fold times exactly as calculateStatsForMask does, or values could land
            // outside the hour range taken from there.
            double tod = std::fmod(std::trunc(v[i]), 86400.0);
            if (tod < 0)
                tod += 86400.0;
            const int32_t g = int32_t(tod / 3600) - low;
            out[i] = g < 0 || g >= groups ? groups : g;
        }
    });
    bool any = false;
    addIndexedMissing(out, n, groups, &any);
    caches_->temp_indexed_values_bins = groups + (any ? 1 : 0);
    if (values)
        *values = out;
    if (bins)
        *bins = caches_->temp_indexed_values_bins;
    return n;
}

std::vector<double> DSTimeColumn::covariateCutoffs(const ds_time_stats_s &stats)
{
    return partitionCutoffs(covariate_partition(), stats);
}

int64_t DSTimeColumn::getCovariateIndexedValues(const int32_t **values, int64_t *bins, const void *,
                                                const uint8_t *mask, int64_t length)
{
    const double *v = nullptr;
    // The limits come from statistics over all records, without the row mask, so the groups don't
    // shift with the selection. The mask takes part only when records are assigned.
    const int64_t n = getTimeValues(&v, nullptr);
    const std::vector<double> limits = n > 0 ? covariateCutoffs(calculateStatsForMask(nullptr, 0, 1))
                                             : std::vector<double>();
    // One group needs a lower and an upper limit, so fewer than two limits leave nothing to
    // assign.
    if (n <= 0 || !v || limits.size() < 2 || !caches_->temp_covariate_indexed_values.reserve(n)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    int32_t *out = caches_->temp_covariate_indexed_values.entries;
    ds_assign_time_buckets(v, out, n, mask, length, limits.data(), int64_t(limits.size()));
    // Records the rules make missing leave the groups as NaN values do.
    const int32_t unused = int32_t(limits.size() - 1);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    if (missing)
        for (int64_t i = 0; i < n; ++i)
            if (bit_set(missing, missing_len, i))
                out[i] = unused;
    caches_->temp_covariate_indexed_values.used = n;
    // Five limits make 4 groups, 0 to 3, and 4 marks unused records. Unlike in the groupings
    // above, bins never counts that extra number, so callers must expect values equal to bins.
    caches_->temp_covariate_indexed_values_bins = unused;
    if (values)
        *values = out;
    if (bins)
        *bins = unused;
    return n;
}

int64_t DSTimeColumn::getSortedValues(const double **values, const int64_t **index)
{
    // A filled cache is returned without looking at the values again, so it has to be emptied
    // whenever values or missing rules change.
    if (!caches_->temp_sorted.empty() && !caches_->temp_sorted_index.empty()) {
        if (values)
            *values = caches_->temp_sorted.entries;
        if (index)
            *index = caches_->temp_sorted_index.entries;
        return caches_->temp_sorted.used;
    }
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    int64_t count = 0;
    // Counts first so that the buffers can be reserved in one step. The filling loop below must
    // skip by the same condition, or k would not end at count.
    for (int64_t i = 0; i < n; ++i)
        if (!bit_set(missing, missing_len, i) && !std::isnan(v[i]))
            ++count;
    if (count == 0 || !caches_->temp_sorted.reserve(count) || !caches_->temp_sorted_index.reserve(count)) {
        if (values)
            *values = nullptr;
        if (index)
            *index = nullptr;
        return 0;
    }
    std::vector<int32_t> records(static_cast<size_t>(count));
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (bit_set(missing, missing_len, i) || std::isnan(v[i]))
            continue;
        caches_->temp_sorted.entries[k] = v[i];
        records[size_t(k)] = int32_t(i);
        ++k;
    }
    // The record numbers move along with the values: 5, 2, 9 becomes 2, 5, 9 with records 1, 0, 2.
    // They are then widened to the 64-bit index that callers receive.
    ds_parallel_sort(caches_->temp_sorted.entries, records.data(), count);
    for (int64_t j = 0; j < count; ++j)
        caches_->temp_sorted_index.entries[j] = records[size_t(j)];
    // The sizes are set last, once both buffers hold matching, sorted data that later calls may
    // reuse.
    caches_->temp_sorted.used = count;
    caches_->temp_sorted_index.used = count;
    if (values)
        *values = caches_->temp_sorted.entries;
    if (index)
        *index = caches_->temp_sorted_index.entries;
    return count;
}
