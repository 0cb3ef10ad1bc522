// Buckets of a time column in one unit of the ladder, their counts, the
// summaries built on them and the tests of independence.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DSCalendar.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "DSTimeColumnCategory.h"
#include "ds_category_stats.h"
#include "ds_parallel.h"
#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fixed unit far finer than the span (seconds over centuries) would ask
// for more count arrays than memory holds; such a bucketing gives no
// buckets instead.
constexpr int64_t kMaxCountCells = 20000000;

inline bool bit_set(const uint8_t *mask, int64_t length, int64_t i)
{
    return mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
}

inline bool passes(const uint8_t *row_mask, int64_t length, int64_t i)
{
    return !row_mask || bit_set(row_mask, length, i);
}

bool valid_unit(int32_t unit)
{
    return unit >= 0 && unit < ds_time_unit_count;
}

// start plus n base components of the unit, by the calendar.
double add_base_units(const DSCalendar &calendar, int32_t unit, double start, int64_t n)
{
    DSDateComponents c;
    switch (ds_time_units[unit].base) {
    case 0: return start + double(n);
    case 4: return start + double(n) * 60;
    case 8: return start + double(n) * 3600;
    case 12: return start + double(n) * 86400;
    case 14: c.month = n; break;
    default: c.year = n; break;
    }
    return calendar.dateByAddingComponents(c, start);
}

// Bucket of v among count buckets whose ends are given: the first bucket
// whose end lies after v, the last one for v at or beyond the last end.
inline int64_t bucket_of(const std::vector<double> &ends, double v)
{
    const int64_t c = int64_t(ends.size());
    if (c <= 1)
        return 0;
    const int64_t b = std::upper_bound(ends.begin(), ends.end(), v) - ends.begin();
    return std::min(b, c - 1);
}

// Month lengths of the Gregorian calendar.
int days_in_month(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Expected share of each month in a year of 365.25 days.
const double kMonthProportions[12] = {
    31 / 365.25, 28.25 / 365.25, 31 / 365.25, 30 / 365.25, 31 / 365.25, 30 / 365.25,
    31 / 365.25, 31 / 365.25,    30 / 365.25, 31 / 365.25, 30 / 365.25, 31 / 365.25,
};

} // namespace

// --- Bucket arithmetic

int64_t DSTimeColumn::bucketCountForStats(ds_time_stats_s stats, int32_t unit, const DSCalendar &calendar)
{
    if (std::isnan(stats.min_start) || std::isnan(stats.max_start) || !valid_unit(unit))
        return 0;
    const ds_time_unit_s &u = ds_time_units[unit];
    const double first = ds_time_floor(unit, &calendar, nullptr, stats.min_start);
    const double last = ds_time_floor(unit, &calendar, nullptr, stats.max_start);
    if (std::isnan(first) || std::isnan(last))
        return 0;
    const double end = add_base_units(calendar, unit, last, u.multiple);
    int64_t base_units = 0;
    switch (u.base) {
    case 0: base_units = int64_t(std::floor(end) - std::floor(first)); break;
    case 4: base_units = int64_t(std::llround((end - first) / 60)); break;
    case 8: base_units = int64_t(std::llround((end - first) / 3600)); break;
    case 12: base_units = int64_t(std::llround((end - first) / 86400)); break;
    case 14: {
        const DSDateComponents d = calendar.componentsFromDate(DSCalendarUnitMonth, first, end);
        base_units = DSDateComponents::isDefined(d.month) ? d.month : 0;
        break;
    }
    default: {
        const DSDateComponents d = calendar.componentsFromDate(DSCalendarUnitYear, first, end);
        base_units = DSDateComponents::isDefined(d.year) ? d.year : 0;
        break;
    }
    }
    return base_units / u.multiple;
}

void DSTimeColumn::assignBinLimits(double *limits, int64_t count, int32_t unit, double start,
                                   const DSCalendar &calendar)
{
    if (!limits || !valid_unit(unit))
        return;
    const int64_t m = ds_time_units[unit].multiple;
    double from = start;
    for (int64_t i = 0; i < count; ++i) {
        const double to = add_base_units(calendar, unit, start, (i + 1) * m);
        limits[2 * i] = from;
        limits[2 * i + 1] = to;
        from = to;
    }
}

std::vector<double> DSTimeColumn::bucketBoundaries(ds_time_stats_s stats, int32_t unit, const DSCalendar &calendar)
{
    const int64_t c = bucketCountForStats(stats, unit, calendar);
    if (c < 1 || c > kMaxCountCells)
        return {};
    std::vector<double> pairs(size_t(2 * c));
    assignBinLimits(pairs.data(), c, unit, ds_time_floor(unit, &calendar, nullptr, stats.min_start), calendar);
    std::vector<double> boundaries(size_t(c + 1));
    for (int64_t i = 0; i < c; ++i)
        boundaries[size_t(i)] = pairs[size_t(2 * i)];
    boundaries[size_t(c)] = pairs[size_t(2 * c - 1)];
    return boundaries;
}

// --- Bin counts

std::vector<DSBinInfo> DSTimeColumn::binsForMask(const uint8_t *mask, int64_t length, ds_time_stats_s stats,
                                                 int32_t unit)
{
    const DSCalendar &calendar = gregorianCalendar();
    const int64_t c = bucketCountForStats(stats, unit, calendar);
    if (c < 1 || c > kMaxCountCells)
        return {};
    std::vector<double> limits(size_t(2 * c));
    assignBinLimits(limits.data(), c, unit, ds_time_floor(unit, &calendar, nullptr, stats.min_start), calendar);
    std::vector<double> ends(static_cast<size_t>(c));
    for (int64_t i = 0; i < c; ++i)
        ends[size_t(i)] = limits[size_t(2 * i + 1)];

    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts(size_t(24 * c), 0);
    if (n > 0 && v) {
        ds_parallel_for(24, uint64_t(n), [&](unsigned chunk, int64_t s, int64_t e) {
            int64_t *own = counts.data() + size_t(chunk) * size_t(c);
            for (int64_t i = s; i < e; ++i) {
                if (!passes(mask, length, i) || bit_set(missing, missing_len, i) || std::isnan(v[i]))
                    continue;
                own[bucket_of(ends, v[i])] += weights && i < weight_count ? weights[i] : 1;
            }
        });
    }
    std::vector<DSBinInfo> bins;
    bins.reserve(size_t(c));
    for (int64_t b = 0; b < c; ++b) {
        int64_t total = 0;
        for (int chunk = 0; chunk < 24; ++chunk)
            total += counts[size_t(chunk) * size_t(c) + size_t(b)];
        bins.push_back(DSBinInfo::binInfoWithCount(total, limits[size_t(2 * b)], limits[size_t(2 * b + 1)], b));
    }
    return bins;
}

std::vector<DSTimeBinGroup> DSTimeColumn::multipleBinsForMask(const uint8_t *mask, int64_t length,
                                                              const int32_t *byIndex, int64_t count,
                                                              ds_time_stats_s stats, int32_t unit)
{
    std::vector<DSTimeBinGroup> groups(size_t(std::max<int64_t>(count, 0)));
    const DSCalendar &calendar = gregorianCalendar();
    const int64_t c = bucketCountForStats(stats, unit, calendar);
    if (count <= 0 || !byIndex)
        return groups;
    for (DSTimeBinGroup &g : groups)
        g.time_unit = unit;
    if (c < 1 || c > kMaxCountCells / count)
        return groups;
    std::vector<double> limits(size_t(2 * c));
    assignBinLimits(limits.data(), c, unit, ds_time_floor(unit, &calendar, nullptr, stats.min_start), calendar);
    std::vector<double> ends(static_cast<size_t>(c));
    for (int64_t i = 0; i < c; ++i)
        ends[size_t(i)] = limits[size_t(2 * i + 1)];

    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    const size_t block = size_t(c) * size_t(count);
    std::vector<int64_t> counts(24 * block, 0);
    if (n > 0 && v) {
        ds_parallel_for(24, uint64_t(n), [&](unsigned chunk, int64_t s, int64_t e) {
            int64_t *own = counts.data() + size_t(chunk) * block;
            for (int64_t i = s; i < e; ++i) {
                const int32_t g = byIndex[i];
                // Missing and unselected records carry group numbers
                // outside the groups: they are not counted.
                if (g < 0 || g >= count)
                    continue;
                if (!passes(mask, length, i) || bit_set(missing, missing_len, i) || std::isnan(v[i]))
                    continue;
                own[size_t(g) * size_t(c) + size_t(bucket_of(ends, v[i]))] +=
                    weights && i < weight_count ? weights[i] : 1;
            }
        });
    }
    for (int64_t g = 0; g < count; ++g) {
        DSTimeBinGroup &group = groups[size_t(g)];
        for (int64_t b = 0; b < c; ++b) {
            int64_t total = 0;
            for (int chunk = 0; chunk < 24; ++chunk)
                total += counts[size_t(chunk) * block + size_t(g) * size_t(c) + size_t(b)];
            group.bins.push_back(
                DSBinInfo::binInfoWithCount(total, limits[size_t(2 * b)], limits[size_t(2 * b + 1)], b));
            group.count += total;
        }
    }
    return groups;
}

// --- The main summary

std::shared_ptr<DSColumnSummary> DSTimeColumn::summaryForMask(const uint8_t *mask, int64_t length,
                                                              double significance)
{
    auto summary = std::make_shared<DSColumnSummary>();
    const DSTable *t = table();
    const bool zoom = t && t->zoom_to_filtered_values();
    const ds_time_stats_s stats = zoom ? calculateStatsForMask(mask, length, 1) : calculateStatsForMask(nullptr, 0, 1);
    const int32_t unit = do_fix_time_unit() ? int32_t(fixed_time_unit()) : ds_time_unit_for_stats_max20(stats);
    summary->time_stats = stats;
    const std::vector<DSBinInfo> bins = binsForMask(mask, length, stats, unit);
    int64_t total = 0;
    for (const DSBinInfo &bin : bins)
        total += bin.count;
    const double span = stats.max_end - stats.min_start;
    double chi_square = 0;
    for (const DSBinInfo &bin : bins) {
        auto category = std::make_shared<DSTimeColumnCategory>();
        category->count = bin.count;
        category->index = bin.index();
        const double expected = (bin.upper() - bin.lower()) / span * double(total);
        if (expected > 0)
            chi_square += (double(bin.count) - expected) * (double(bin.count) - expected) / expected;
        if (!std::isnan(significance)) {
            double ci[2];
            ds_poisson_confidence_interval(ci, double(bin.count), 1 - significance);
            category->count_lower_ci = ci[0];
            category->count_upper_ci = ci[1];
        }
        category->dateValue = dateForTimeValue(bin.lower(), bin.upper() - bin.lower());
        category->column = this;
        // Only buckets that hold records are listed as non-empty.
        if (bin.count > 0) {
            category->nonempty_index = int64_t(summary->nonempty_categories.size());
            summary->nonempty_categories.push_back(category);
        } else {
            category->nonempty_index = -1;
        }
        summary->categories.push_back(category);
    }
    summary->proportional_counts_chi_square = bins.empty() ? kNaN : chi_square;
    summary->column = this;
    summary->time_unit = unit;
    summary->total_count = total;
    return summary;
}

// --- Calendar summaries

namespace {

// Adds each record that passes the row mask to its group, or to the
// missing count when its number lies outside the real groups.
void count_groups(const int32_t *groups, int64_t n, int64_t real, const uint8_t *mask, int64_t length,
                  const int32_t *weights, int64_t weight_count, std::vector<int64_t> &counts, int64_t &missing)
{
    counts.assign(size_t(real), 0);
    missing = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (!passes(mask, length, i))
            continue;
        const int64_t w = weights && i < weight_count ? weights[i] : 1;
        const int32_t g = groups[i];
        if (g < 0 || g >= real)
            missing += w;
        else
            counts[size_t(g)] += w;
    }
}

// The real groups, plus the missing one when there are missing records.
void append_missing_slot(std::vector<int64_t> &counts, int64_t missing)
{
    if (missing > 0)
        counts.push_back(missing);
}

} // namespace

std::shared_ptr<DSColumnSummary> DSTimeColumn::yearSummaryForMask(const uint8_t *mask, int64_t length,
                                                                  double significance, DSColumn *owner)
{
    const ds_time_stats_s stats = calculateStatsForMask(nullptr, 0, 1);
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    const int64_t n = getYearIndexedValues(&groups, &bins, stats);
    if (n <= 0 || !groups)
        return nullptr;
    const int64_t real = int64_t(stats.max_start_year) - stats.min_start_year + 1;
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts;
    int64_t missing = 0;
    count_groups(groups, n, real, mask, length, weights, weight_count, counts, missing);
    std::vector<double> dates;
    std::vector<int64_t> integers;
    const DSCalendar &calendar = gregorianCalendar();
    for (int64_t i = 0; i < real; ++i) {
        DSDateComponents c;
        c.year = stats.min_start_year + i;
        c.month = 1;
        c.day = 1;
        dates.push_back(calendar.dateFromComponents(c));
        integers.push_back(stats.min_start_year + i);
    }
    append_missing_slot(counts, missing);
    return internalSummaryForDates(dates, counts, integers, nullptr, int64_t(counts.size()), missing,
                                   yearFormatTemplate(), significance, owner);
}

std::shared_ptr<DSColumnSummary> DSTimeColumn::monthSummaryForMask(const uint8_t *mask, int64_t length,
                                                                   double significance, DSColumn *owner)
{
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    const int64_t n = getMonthIndexedValues(&groups, &bins);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts;
    int64_t missing = 0;
    count_groups(groups, groups ? n : 0, 12, mask, length, weights, weight_count, counts, missing);
    std::vector<double> dates;
    std::vector<int64_t> integers;
    const DSCalendar &calendar = gregorianCalendar();
    for (int64_t i = 0; i < 12; ++i) {
        DSDateComponents c;
        c.year = 2001;
        c.month = i + 1;
        c.day = 1;
        dates.push_back(calendar.dateFromComponents(c));
        integers.push_back(i + 1);
    }
    append_missing_slot(counts, missing);
    return internalSummaryForDates(dates, counts, integers, kMonthProportions, int64_t(counts.size()), missing,
                                   monthFormatTemplate(), significance, owner);
}

std::shared_ptr<DSColumnSummary> DSTimeColumn::dayOfMonthSummaryForMask(const uint8_t *mask, int64_t length,
                                                                        double significance, DSColumn *owner)
{
    const ds_gregorian_date_s *dates_of = nullptr;
    const int64_t n = getGregorianDates(&dates_of);
    const double *v = nullptr;
    getTimeValues(&v, nullptr);
    const uint8_t *missing_mask = nullptr;
    const int64_t missing_len = getMissingMask(&missing_mask);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts(31, 0);
    int64_t missing = 0;
    int longest = 28;
    for (int64_t i = 0; i < n && dates_of && v; ++i) {
        if (!passes(mask, length, i))
            continue;
        const int64_t w = weights && i < weight_count ? weights[i] : 1;
        const ds_gregorian_date_s &g = dates_of[i];
        if (bit_set(missing_mask, missing_len, i) || std::isnan(v[i]) || g.day < 1 || g.day > 31) {
            missing += w;
            continue;
        }
        counts[size_t(g.day - 1)] += w;
        longest = std::max(longest, days_in_month(g.year, g.month));
    }
    counts.resize(size_t(longest));
    std::vector<double> dates;
    std::vector<int64_t> integers;
    for (int i = 0; i < longest; ++i) {
        dates.push_back(double(i) * 86400);
        integers.push_back(i + 1);
    }
    append_missing_slot(counts, missing);
    return internalSummaryForDates(dates, counts, integers, nullptr, int64_t(counts.size()), missing,
                                   dayOfMonthFormatTemplate(), significance, owner);
}

std::shared_ptr<DSColumnSummary> DSTimeColumn::dayOfWeekSummaryForMask(const uint8_t *mask, int64_t length,
                                                                       double significance, DSColumn *owner)
{
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    const int64_t n = getDayOfWeekIndexedValues(&groups, &bins);
    if (n <= 0 || !groups)
        return nullptr;
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts;
    int64_t missing = 0;
    count_groups(groups, n, 7, mask, length, weights, weight_count, counts, missing);
    std::vector<double> dates;
    std::vector<int64_t> integers;
    for (int i = 0; i < 7; ++i) {
        dates.push_back(double(i) * 86400);
        integers.push_back(i + 1);
    }
    append_missing_slot(counts, missing);
    return internalSummaryForDates(dates, counts, integers, nullptr, int64_t(counts.size()), missing,
                                   dayOfWeekFormatTemplate(), significance, owner);
}

std::shared_ptr<DSColumnSummary> DSTimeColumn::hourOfDaySummaryForMask(const uint8_t *mask, int64_t length,
                                                                       double significance, DSColumn *owner)
{
    const ds_time_stats_s stats = calculateStatsForMask(nullptr, 0, 1);
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    const int64_t n = getHourOfDayIndexedValues(&groups, &bins, stats);
    if (n <= 0 || !groups)
        return nullptr;
    const int64_t low = stats.min_start_time_of_day_hour;
    const int64_t real = int64_t(stats.max_start_time_of_day_hour) - low + 1;
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts;
    int64_t missing = 0;
    count_groups(groups, n, real, mask, length, weights, weight_count, counts, missing);
    std::vector<double> dates;
    std::vector<int64_t> integers;
    for (int64_t i = 0; i < real; ++i) {
        dates.push_back(double(low + i) * 3600);
        integers.push_back(low + i);
    }
    append_missing_slot(counts, missing);
    return internalSummaryForDates(dates, counts, integers, nullptr, int64_t(counts.size()), missing,
                                   hourOfDayFormatTemplate(), significance, owner);
}

std::shared_ptr<DSColumnSummary> DSTimeColumn::internalSummaryForDates(
    const std::vector<double> &dates, const std::vector<int64_t> &counts, const std::vector<int64_t> &integerValues,
    const double *testProportions, int64_t count, int64_t missingCount, const std::string &templ,
    double significance, DSColumn *owner)
{
    auto summary = std::make_shared<DSColumnSummary>();
    summary->column = this;
    const int64_t n = std::min<int64_t>(count - (missingCount > 0 ? 1 : 0), int64_t(dates.size()));
    int64_t total = 0, k = 0;
    for (int64_t i = 0; i < n; ++i) {
        total += counts[size_t(i)];
        if (counts[size_t(i)] > 0)
            ++k;
    }
    const int64_t grand = total + missingCount;
    summary->proportion_lower_ci_total = std::isnan(significance) ? kNaN : 0;
    double chi_square = 0;
    std::vector<std::shared_ptr<DSColumnCategory>> present;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t c = counts[size_t(i)];
        if (c > 0) {
            const double e = testProportions ? testProportions[i] * double(total) : double(total) / double(k);
            chi_square += (double(c) - e) * (double(c) - e) / e;
        }
        auto category = std::make_shared<DSTimeColumnCategory>();
        category->count = c;
        category->is_missing = false;
        category->proportion = grand > 0 ? double(c) / double(grand) : kNaN;
        category->proportion_of_nonmissing = total > 0 ? double(c) / double(total) : kNaN;
        if (!std::isnan(significance) && total > 0) {
            double ci[2];
            ds_multinomial_confidence_interval(c, total, ci, significance);
            category->proportion_lower_ci = ci[0];
            category->proportion_upper_ci = ci[1];
            summary->proportion_lower_ci_total += ci[0];
        }
        category->dateValue = DSDate::dateWithTimeIntervalSinceReferenceDate(dates[size_t(i)], 0);
        category->label = formattedStringForTime(dates[size_t(i)], templ);
        category->column = owner;
        category->index = i;
        category->integerValue = integerValues[size_t(i)];
        summary->categories.push_back(category);
        present.push_back(category);
    }
    if (missingCount > 0) {
        auto category = std::make_shared<DSTimeColumnCategory>();
        category->count = missingCount;
        category->is_missing = true;
        category->proportion = double(missingCount) / double(grand);
        category->proportion_of_nonmissing = kNaN;
        category->column = owner;
        category->index = n;
        category->integerValue = -1;
        summary->categories.push_back(category);
    }
    if (!present.empty()) {
        summary->first_category = present.front();
        summary->last_category = present.back();
    }
    double before = 0;
    for (const auto &category : present) {
        if (total <= 0)
            break;
        const double after = before + double(category->count) / double(total);
        if (before < 0.25 && 0.25 <= after)
            summary->q1_category = category;
        if (before < 0.5 && 0.5 <= after)
            summary->median_category = category;
        if (before < 0.75 && 0.75 <= after)
            summary->q3_category = category;
        before = after;
    }
    summary->equal_counts_chi_square_val = chi_square;
    summary->equal_counts_chi_square_dof = k - 1;
    summary->total_count = grand;
    summary->nonmissing_count = total;
    return summary;
}

// --- Independence

double DSTimeColumn::calculateIndependence(DSColumn *other, const std::vector<int64_t> &chosen, int64_t *df,
                                           const uint8_t *mask, int64_t length)
{
    if (df)
        *df = 0;
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    if (n <= 0 || !v)
        return kNaN;
    const std::vector<double> limits = covariateCutoffs(calculateStatsForMask(nullptr, 0, 1));
    if (limits.size() < 2)
        return kNaN;
    std::vector<int32_t> groups(static_cast<size_t>(n));
    ds_assign_time_buckets(v, groups.data(), n, mask, length, limits.data(), int64_t(limits.size()));
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    return ds_category_independence(groups.data(), n, int64_t(limits.size()) - 1, missing, missing_len, weights,
                                    weight_count, other, chosen, mask, length, df);
}

double DSTimeColumn::calculateTimeIndependence(DSColumn *other, const std::vector<int64_t> &chosen, int64_t *df,
                                               int32_t unit, const uint8_t *mask, int64_t length)
{
    if (df)
        *df = 0;
    const ds_time_stats_s stats = calculateStatsForMask(mask, length, 1);
    const DSCalendar &calendar = gregorianCalendar();
    const int64_t c = bucketCountForStats(stats, unit, calendar);
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    if (n <= 0 || !v || c < 1 || c > kMaxCountCells || !caches_->temp_indexed_values.reserve(n))
        return kNaN;
    std::vector<double> limits(size_t(2 * c));
    assignBinLimits(limits.data(), c, unit, ds_time_floor(unit, &calendar, nullptr, stats.min_start), calendar);
    std::vector<double> ends(static_cast<size_t>(c));
    for (int64_t i = 0; i < c; ++i)
        ends[size_t(i)] = limits[size_t(2 * i + 1)];
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    int32_t *out = caches_->temp_indexed_values.entries;
    ds_parallel_for(24, uint64_t(n), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i)
            out[i] = bit_set(missing, missing_len, i) || std::isnan(v[i]) ? int32_t(c) : int32_t(bucket_of(ends, v[i]));
    });
    caches_->temp_indexed_values.used = n;
    caches_->temp_indexed_values_bins = c;
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    return ds_category_independence(out, n, c, missing, missing_len, weights, weight_count, other, chosen, mask,
                                    length, df);
}
