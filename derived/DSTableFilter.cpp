/*
 * Narrows a bit mask of records to those that match one column's selection, rebuilds the summaries
 * of that column and words the selection as text conditions. Selections are index sets: one per
 * date part for time columns, one of category or interval numbers for the others; a null set means
 * no restriction. Clearing never sets a bit, so several filters can work on one mask in turn.
 * refreshSummaries has to run before invalidateBadSelections, which checks the date selections
 * against the stored summaries. The clearing and the wording read the same sets and partition
 * cutoffs, so a change to the interval numbering has to be made in both.
 */
#include "DSTableFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSDateFormatterICU.h"
#include "DSLocale.h"
#include "DSTimeColumnCategory.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "DSTableFilterSet.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_bins.h"
#include "ds_filter_range_label.h"
#include "DSTable.h"
#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;
// 512 records are 64 whole mask bytes. Chunks that start on such a boundary never share a byte,
// which the unlocked read and write in clear_bit depends on.
constexpr uint64_t kGranule = 512;

// The lowest bit of a byte is its first record: record 10 is bit 2 of byte 1.
void clear_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] & ~(1u << (i & 7)));
}

bool is_set(const uint8_t *bits, int64_t i)
{
    return (bits[i >> 3] >> (i & 7)) & 1;
}

// Over the records [0, n) in chunks on whole 512-record granules.
template <class Body>
void for_records(int64_t n, Body &&body)
{
    if (n <= 0)
        return;
    // The body runs on several threads at once, so it may write only to the mask bit of its own
    // record and must otherwise just read.
    ds_parallel_for_aligned(kChunks, uint64_t(n), kGranule, [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i)
            body(i);
    });
}

// A contiguous run of indexes: first and last; none for an empty or
// broken set.
std::optional<std::pair<int64_t, int64_t>> contiguous_run(const std::vector<int64_t> &indexes)
{
    // The indexes must be ascending and without duplicates, as ds_index_set_indexes returns them:
    // 2, 3, 4 gives (2, 4), while 2, 4 gives none.
    if (indexes.empty())
        return std::nullopt;
    for (size_t i = 1; i < indexes.size(); ++i)
        if (indexes[i] != indexes[i - 1] + 1)
            return std::nullopt;
    return std::make_pair(indexes.front(), indexes.back());
}

// 0 for a null column or one without a table, which makes the caller leave the mask alone.
int64_t records_of(const DSColumn *column)
{
    const DSTable *t = column ? column->table() : nullptr;
    return t ? t->numberOfRecords() : 0;
}

// Empties the whole mask, including what earlier filters had kept, so that a failed filter lets no
// record through. The constant false lets a caller report and return in one statement.
bool fail(uint8_t *mask, int64_t length, DSError *error)
{
    if (mask && length > 0)
        std::memset(mask, 0, size_t(length));
    ds_set_error(error, DSFilterError::OutOfMemory, "There is not enough memory to filter the records.");
    return false;
}

// A zeroed table with one byte per possible value, so that testing a record costs one read instead
// of a search in the index set. It owns its memory, hence no copying. flags is null when the
// allocation failed, and the caller must check that before writing.
struct Lookup {
    uint8_t *flags = nullptr;
    int64_t size = 0;
    explicit Lookup(int64_t n) : flags(static_cast<uint8_t *>(std::calloc(size_t(n), 1))), size(n) {}
    ~Lookup() { std::free(flags); }
    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;
    // Values outside the table count as not chosen, so odd dates need no check of their own.
    bool has(int64_t v) const { return v >= 0 && v < size && flags[v]; }
};

} // namespace

// Expands the (location, length) ranges into single indexes, ascending and each once: (3, 2) and
// (4, 2) give 3, 4, 5. The run and interval code relies on that order. A value of another kind
// gives an empty list, the same as an empty set.
std::vector<int64_t> ds_index_set_indexes(const DSValue &set)
{
    std::vector<int64_t> out;
    if (set.kind() != DSValue::Kind::IndexSet)
        return out;
    for (const auto &[location, length] : set.indexRanges())
        for (int64_t i = 0; i < length; ++i)
            out.push_back(location + i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

DSColumn *DSTableFilter::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSTableFilter::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSTableFilterSet *DSTableFilter::owner() const { return objectForKeyAs<DSTableFilterSet>("owner"); }
void DSTableFilter::setOwner(DSTableFilterSet *set) { setObjectForKey("owner", set); }

void DSTableFilter::didTurnIntoFault()
{
    // The summaries are derived from the records and can be rebuilt, so they go before the base
    // class does its part.
    resetSummaries();
    DSManagedObject::didTurnIntoFault();
}

// --- Masks

namespace {

// One date part of a filter: the flag that can exclude it, its chosen values, and the size of its
// lookup table, which is one more than the largest value it has to hold.
struct DateDimension {
    uint32_t flag;
    DSValue set;
    int64_t size;
};

} // namespace

// Tells without reading records whether clearUnmatchingBitsFromMask has a selection to apply, so
// its conditions must follow that method's. True is no promise that a bit gets cleared: each
// record may match, or the set may be one that the clearing passes over.
bool DSTableFilter::willClearBits(bool excluded, uint32_t flags) const
{
    DSColumn *c = column();
    if (!c || !is_enabled())
        return false;
    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        if (time->isTimeOfDay())
            return !hourOfDayIndexSet().isNull() && !excluded;
        const std::pair<uint32_t, DSValue> dims[] = {{ds_filter_year, yearIndexSet()},
                                                     {ds_filter_month, monthIndexSet()},
                                                     {ds_filter_day_of_month, dayOfMonthIndexSet()},
                                                     {ds_filter_day_of_week, dayOfWeekIndexSet()},
                                                     {ds_filter_hour_of_day, hourOfDayIndexSet()}};
        // One selected part that isn't excluded is enough. With only years selected, excluding the
        // year flag gives false, while excluding just the month flag gives true.
        for (const auto &[flag, set] : dims)
            if (!set.isNull() && !(excluded && (flags & flag)))
                return true;
        return false;
    }
    return !categoryIndexSet().isNull() && !excluded;
}

// length counts bytes of the mask, eight records each. With excluded set, a date column leaves out
// the parts named in flags, while other columns and times of day leave out their whole selection
// whatever the flags. False comes only from running out of memory, with the mask emptied and the
// error set; having nothing to filter is a success.
bool DSTableFilter::clearUnmatchingBitsFromMask(uint8_t *mask, int64_t length, bool excluded, uint32_t flags,
                                                DSError *error)
{
    DSColumn *c = column();
    if (!c || !is_enabled() || !mask)
        return true;
    // The mask may be shorter or longer than the table, so the loops over records stop at
    // whichever ends first.
    const int64_t records = std::min(records_of(c), length * 8);
    if (records <= 0)
        return true;

    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        const uint8_t *m = nullptr;
        const int64_t mlen = time->getMissingMask(&m);
        // The bits are copied, so later calls on the column can't change them during the loops. A
        // null mask gives an empty copy, which is_missing reads as no record missing.
        std::vector<uint8_t> missing(m, m ? m + mlen : m);
        auto is_missing = [&](int64_t i) { return !missing.empty() && (i >> 3) < mlen && is_set(missing.data(), i); };
        const ds_gregorian_date_s *dates = nullptr;

        if (time->isTimeOfDay()) {
            const DSValue hours = hourOfDayIndexSet();
            if (hours.isNull() || excluded)
                return true;
            const int64_t n = time->getGregorianDates(&dates);
            // Records that are missing, or lie past the dates the column returned, can't match an
            // hour and are cleared as well.
            for (int64_t i = 0; i < records; ++i)
                if (is_missing(i) || i >= n || !dates || !hours.containsIndex(dates[i].hour))
                    clear_bit(mask, i);
            return true;
        }

        // The sizes leave room for the largest value of each part: month 12 needs 13 entries, hour
        // 23 needs 24. Entry 0 stays unused for parts that count from 1.
        const DateDimension dims[] = {{ds_filter_year, yearIndexSet(), 10000},
                                      {ds_filter_month, monthIndexSet(), 13},
                                      {ds_filter_day_of_month, dayOfMonthIndexSet(), 32},
                                      {ds_filter_day_of_week, dayOfWeekIndexSet(), 8},
                                      {ds_filter_hour_of_day, hourOfDayIndexSet(), 24}};
        const int64_t n = time->getGregorianDates(&dates);
        std::vector<ds_gregorian_date_s> date_copy(dates, dates ? dates + n : dates);
        const uint8_t *days = nullptr;
        const int64_t nd = time->getDaysOfWeek(&days);
        std::vector<uint8_t> day_copy(days, days ? days + nd : days);
        const double *values = nullptr, *intervals = nullptr;
        const int64_t ni = time->getTimeValues(&values, &intervals);
        std::vector<double> interval_copy(intervals, intervals ? intervals + ni : intervals);
        // Each part clears the mask in turn, so a record has to match all the selected parts, but
        // just one value within each. Years {2020} with months {1, 2} keep January and February
        // 2020.
        for (const DateDimension &d : dims) {
            if (d.set.isNull() || (excluded && (flags & d.flag)))
                continue;
            Lookup lookup(d.size);
            if (!lookup.flags)
                return fail(mask, length, error);
            // Chosen values beyond the table are dropped here and so match no record; a year of
            // 10000 is one.
            for (int64_t v : ds_index_set_indexes(d.set))
                if (v >= 0 && v < d.size)
                    lookup.flags[v] = 1;
            for_records(records, [&](int64_t i) {
                if (is_missing(i) || i >= n) {
                    clear_bit(mask, i);
                    return;
                }
                const ds_gregorian_date_s &g = date_copy[size_t(i)];
                int64_t value = 0;
                switch (d.flag) {
                case ds_filter_year: value = g.year; break;
                case ds_filter_month: value = g.month; break;
                case ds_filter_day_of_month: value = g.day; break;
                // The weekday comes from its own array, as it isn't read from the date's fields; a
                // record past that array's end gets 0.
                case ds_filter_day_of_week: value = i < nd ? day_copy[size_t(i)] : 0; break;
                default: value = g.hour; break;
                }
                // A date without a time of day never matches an hour.
                const bool whole_days = d.flag == ds_filter_hour_of_day && i < ni && interval_copy[size_t(i)] >= 86400;
                if (!lookup.has(value) || whole_days)
                    clear_bit(mask, i);
            });
        }
        return true;
    }

    const DSValue set = categoryIndexSet();
    // A null set means no filter, which differs from a set without indexes: that one goes on to
    // the branches below, and each treats it in its own way.
    if (set.isNull() || excluded)
        return true;
    const std::vector<int64_t> chosen = ds_index_set_indexes(set);

    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(c)) {
        const uint8_t *v = nullptr, *m = nullptr;
        const int64_t bytes = indicator->getBytes(&v, &m);
        // An indicator has three fixed categories: 0 false, 1 true, 2 missing.
        const bool f = set.containsIndex(0), t = set.containsIndex(1), missing = set.containsIndex(2);
        // With none of the three chosen the mask stays as it is.
        if (!f && !t && !missing)
            return true;
        // Works on eight records at a time. With value bits 0110 and missing bits 0100, record 1
        // is true, record 2 missing and records 0 and 3 false. Choosing false and missing gives
        // keep 1001 | 0100 = 1101, which clears record 1 alone. The missing bit wins over the
        // value bit, so a missing record never counts as true or false.
        for (int64_t b = 0; b < std::min(bytes, length); ++b) {
            // Without a value array each record reads as false, and without a missing array none
            // is missing.
            const uint8_t vb = v ? v[b] : 0, mb = m ? m[b] : 0;
            uint8_t keep = 0;
            if (f)
                keep |= uint8_t(~(mb | vb));
            if (t)
                keep |= uint8_t(vb & ~mb);
            if (missing)
                keep |= mb;
            mask[b] &= keep;
        }
        return true;
    }

    if (c->treat_as_categories()) {
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t n = c->getIndexedValues(&indexed, &bins);
        // The extra byte covers a bin count that isn't a multiple of 8 and keeps the vector from
        // being empty when there are no bins.
        std::vector<uint8_t> chosen_bits(size_t(bins / 8 + 1), 0);
        for (int64_t k : chosen)
            if (k >= 0 && k < bins)
                chosen_bits[size_t(k >> 3)] |= uint8_t(1u << (k & 7));
        for_records(records, [&](int64_t i) {
            // Records without an index get -1 and are cleared. The test against bins must come
            // before is_set, since it keeps the read within chosen_bits. A set without indexes
            // clears all the records here.
            const int64_t k = indexed && i < n ? indexed[i] : -1;
            if (k < 0 || k >= bins || !is_set(chosen_bits.data(), k))
                clear_bit(mask, i);
        });
        return true;
    }

    // Intervals of the filter partition: numbers and texts.
    const uint8_t *m = nullptr;
    const int64_t mlen = c->getMissingMask(&m);
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    auto is_missing = [&](int64_t i) { return !missing.empty() && (i >> 3) < mlen && is_set(missing.data(), i); };
    std::vector<double> cutoffs;
    double resolution = std::nan("");
    std::vector<int32_t> bins_of;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        auto *partition = dynamic_cast<DSNumericPartition *>(numeric->filter_partition());
        const auto [lo, hi] = ds_column_min_max(numeric);
        // Without a partition there are no cutoffs, which leaves a single interval, number 0, and
        // number 1 for the missing records.
        if (partition)
            cutoffs = partition->cutoffValuesFromValue(lo, hi, &resolution).value_or(std::vector<double>());
        const double *v = nullptr;
        const int64_t n = numeric->getValues(&v);
        if (!v || n <= 0)
            return true;
        try {
            // This takes four bytes for each record, so running out of memory is reported through
            // the error instead of thrown to the caller.
            bins_of.resize(size_t(n));
        } catch (const std::bad_alloc &) {
            return fail(mask, length, error);
        }
        ds_assign_cutoff_bins(v, bins_of.data(), n, nullptr, 0, cutoffs, resolution);
    } else if (auto *text = dynamic_cast<DSTextColumn *>(c)) {
        auto *partition = dynamic_cast<DSTextPartition *>(text->filter_partition());
        if (partition)
            cutoffs = partition->indexCutoffValues(nullptr).value_or(std::vector<double>());
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t n = text->getIndexedValues(&indexed, &bins);
        if (!indexed || n <= 0)
            return true;
        try {
            bins_of.resize(size_t(n));
        } catch (const std::bad_alloc &) {
            return fail(mask, length, error);
        }
        // Texts are binned by their position in the column's index, not by their characters, so
        // these cutoffs are index positions too.
        ds_assign_int_cutoff_bins(indexed, bins_of.data(), n, nullptr, 0, cutoffs);
    } else {
        return true;
    }
    // k cutoffs make k + 1 intervals, numbered 0 to k in the selection, and number k + 1 stands
    // for the missing records. With 3 cutoffs the intervals are 0 to 3 and missing is 4.
    const int64_t k = int64_t(cutoffs.size());
    // Missing has to be handled before the runs, because the loop at the end clears missing
    // records whatever the run is. Mask bytes past the end of the missing bits become 0, so a
    // column without missing values keeps no record.
    if (chosen.size() == 1 && chosen[0] == k + 1) {
        // Only the missing records stay.
        for (int64_t b = 0; b < length; ++b)
            mask[b] &= b < mlen && !missing.empty() ? missing[size_t(b)] : uint8_t(0);
        return true;
    }
    // Only one unbroken run can be written as a lowest and a highest bin. An empty set or one with
    // gaps leaves the mask as it is.
    const auto run = contiguous_run(chosen);
    if (!run)
        return true;
    // Numbers list their intervals from the highest down; texts from the
    // lowest up.
    const bool numeric = dynamic_cast<DSNumericColumn *>(c) != nullptr;
    // The assigned bins count up from the lowest values, so for numbers the run is turned round.
    // With k = 3, choosing 0 and 1 gives lo = 3 - 1 = 2 and hi = 3 - 0 = 3, the two highest bins.
    // The ends swap places too: the last chosen index gives the low bin.
    const int64_t lo = numeric ? k - run->second : run->first;
    const int64_t hi = numeric ? k - run->first : run->second;
    const int64_t n = int64_t(bins_of.size());
    for_records(records, [&](int64_t i) {
        const int64_t b = i < n ? bins_of[size_t(i)] : -1;
        if (is_missing(i) || b < lo || b > hi)
            clear_bit(mask, i);
    });
    return true;
}

// --- Summaries

void DSTableFilter::resetSummaries()
{
    summary.reset();
    year_summary.reset();
    month_summary.reset();
    day_of_month_summary.reset();
    day_of_week_summary.reset();
    hour_of_day_summary.reset();
}

// maskExcluding returns the mask, and its length in bytes, with the parts named in flags left out
// of the filtering. Leaving out a part's own selection keeps its unchosen values in its summary,
// so they can still be picked. Without the function the summaries get a null mask of length 0.
// Columns that are neither times nor categories end up with no summary.
void DSTableFilter::refreshSummaries(
    const std::function<std::pair<const uint8_t *, int64_t>(uint32_t flags)> &maskExcluding)
{
    resetSummaries();
    DSColumn *c = column();
    if (!c)
        return;
    const double nan = std::nan("");
    auto mask = [&](uint32_t flags) { return maskExcluding ? maskExcluding(flags) : std::make_pair(nullptr, 0L); };
    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        if (time->isTimeOfDay()) {
            auto [m, l] = mask(ds_filter_everything);
            hour_of_day_summary = time->hourOfDaySummaryForMask(m, l, nan, nullptr);
            return;
        }
        {
            // Years are summarised with everything left out, and each later step leaves out less.
            // The months thus still follow the chosen years, and the days of the month the chosen
            // years and months. Each mask is used before the next one is asked for.
            auto [m, l] = mask(ds_filter_everything);
            year_summary = time->yearSummaryForMask(m, l, nan, nullptr);
        }
        {
            auto [m, l] = mask(ds_filter_month_and_finer);
            month_summary = time->monthSummaryForMask(m, l, nan, nullptr);
        }
        {
            auto [m, l] = mask(ds_filter_day_and_finer);
            day_of_month_summary = time->dayOfMonthSummaryForMask(m, l, nan, nullptr);
        }
        {
            auto [m, l] = mask(ds_filter_weekday_and_hour);
            day_of_week_summary = time->dayOfWeekSummaryForMask(m, l, nan, nullptr);
        }
        {
            auto [m, l] = mask(ds_filter_hour_of_day);
            hour_of_day_summary = time->hourOfDaySummaryForMask(m, l, nan, nullptr);
        }
        return;
    }
    if (c->treat_as_categories()) {
        auto [m, l] = mask(ds_filter_everything);
        summary = DSColumnStatistics::summaryForMask(c, m, l, nan);
    }
}

// True when each index of the set is the value of some category in the summary that isn't the
// missing one. A set without indexes passes, and a null set doesn't. Without a summary there are
// no values to find, so a set with any index fails.
bool DSTableFilter::isValidIndexSet(const DSValue &set, const DSColumnSummary *summary)
{
    if (set.isNull())
        return false;
    std::vector<int64_t> values;
    if (summary)
        for (const auto &category : summary->categories)
            if (auto *t = dynamic_cast<const DSTimeColumnCategory *>(category.get()); t && !category->is_missing)
                values.push_back(t->integerValue);
    for (int64_t i : ds_index_set_indexes(set))
        if (std::find(values.begin(), values.end(), i) == values.end())
            return false;
    return true;
}

// Drops the date selections that the column's present data no longer offers, and returns the
// column's minimum time unit, or -1 for a column that isn't a time. Stale or absent summaries
// would make it drop good selections, so they have to be refreshed first.
int64_t DSTableFilter::invalidateBadSelections()
{
    auto *time = dynamic_cast<DSTimeColumn *>(column());
    if (!time)
        return -1;
    const int64_t u = time->minimumTimeUnit();
    // A null value is the state without a selection, so storing one removes the restriction for
    // that part. Parts that are already null aren't written again.
    auto drop_unless_valid = [&](const char *key, const std::shared_ptr<DSColumnSummary> &s) {
        const DSValue set = valueForKey(key);
        if (!set.isNull() && !isValidIndexSet(set, s.get()))
            setValueForKey(key, DSValue());
    };
    auto drop = [&](const char *key) {
        if (!valueForKey(key).isNull())
            setValueForKey(key, DSValue());
    };
    drop_unless_valid("yearIndexSet", year_summary);
    // The larger the unit, the fewer parts mean anything. At 13 the day and weekday selections go,
    // while the month is still checked against its summary; above 14 the month goes as well.
    if (u > 14)
        drop("monthIndexSet");
    else
        drop_unless_valid("monthIndexSet", month_summary);
    if (u < 13) {
        drop_unless_valid("dayOfMonthIndexSet", day_of_month_summary);
        drop_unless_valid("dayOfWeekIndexSet", day_of_week_summary);
    } else {
        drop("dayOfMonthIndexSet");
        drop("dayOfWeekIndexSet");
    }
    // Units 9 to 11 fall between the two tests and leave the hour selection as it is, unchecked.
    if (u <= 8)
        drop_unless_valid("hourOfDayIndexSet", hour_of_day_summary);
    else if (u > 11)
        drop("hourOfDayIndexSet");
    return u;
}

// --- Texts

namespace {

// The runs of consecutive indexes of a set, each as (first, last).
std::vector<std::pair<int64_t, int64_t>> runs_of(const std::vector<int64_t> &indexes)
{
    // Needs ascending indexes without duplicates: 3, 4, 5, 9 give (3, 5) and (9, 9). A lone index
    // is a run with equal ends.
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t i : indexes) {
        if (!out.empty() && out.back().second + 1 == i)
            out.back().second = i;
        else
            out.emplace_back(i, i);
    }
    return out;
}

// Joins the runs with slashes, so the years 2019, 2020, 2021 and 2023 read "2019-2021/2023". No
// value means there is no selection, whereas a set without indexes gives an empty string.
std::optional<std::string> part_text(const DSValue &set, const std::function<std::string(int64_t)> &one,
                                     const std::function<std::string(int64_t, int64_t)> &range)
{
    if (set.isNull())
        return std::nullopt;
    std::string out;
    for (const auto &[a, b] : runs_of(ds_index_set_indexes(set))) {
        if (!out.empty())
            out += "/";
        out += a == b ? one(a) : range(a, b);
    }
    return out;
}

} // namespace

std::optional<std::string> DSTableFilter::stringForYearIndexSet() const
{
    return part_text(
        yearIndexSet(), [](int64_t a) { return std::to_string(a); },
        [](int64_t a, int64_t b) { return std::to_string(a) + "-" + std::to_string(b); });
}

std::optional<std::string> DSTableFilter::stringForDayOfMonthIndexSet() const
{
    return part_text(
        dayOfMonthIndexSet(), [](int64_t a) { return std::to_string(a); },
        [](int64_t a, int64_t b) { return std::to_string(a) + "-" + std::to_string(b); });
}

std::optional<std::string> DSTableFilter::stringForMonthIndexSet() const
{
    const DSValue set = monthIndexSet();
    DSDateFormatterICU formatter;
    // A single month is written in full; several use the short names to keep the ranges brief.
    formatter.setDateFormat(set.indexCount() == 1 ? "MMMM" : "MMM");
    // Month m as 1 m 2001 in GMT: the days before each month of 2001.
    static const int days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto name = [&](int64_t m) {
        // The formatter counts seconds from the start of 2001, so March is 59 days, the lengths of
        // January and February together. Numbers outside 1 to 12 give an empty name and never
        // index the table.
        return m >= 1 && m <= 12 ? formatter.stringFromDate(days_before[m - 1] * 86400.0) : std::string();
    };
    return part_text(set, name, [&](int64_t a, int64_t b) { return name(a) + "-" + name(b); });
}

std::optional<std::string> DSTableFilter::stringForDayOfWeekIndexSet() const
{
    const DSValue set = dayOfWeekIndexSet();
    DSDateFormatterICU formatter;
    formatter.setDateFormat(set.indexCount() == 1 ? "EEEE" : "EEE");
    // 1 January 2001 was a Monday.
    auto name = [&](int64_t d) { return formatter.stringFromDate(double(d - 1) * 86400.0); };
    return part_text(set, name, [&](int64_t a, int64_t b) { return name(a) + "-" + name(b); });
}

std::optional<std::string> DSTableFilter::stringForHourOfDayIndexSet() const
{
    DSDateFormatterICU formatter;
    formatter.setLocalizedDateFormatFromTemplate("jmm");
    auto range = [&](int64_t a, int64_t b) {
        // The end is the last second of hour b, not the start of the next hour. Hours 9 to 11 end
        // at 12 * 3600 - 1 = 43199, which is 11:59:59, so the text runs from 9:00 to 11:59 in the
        // locale's style.
        return formatter.stringFromDate(double(a) * 3600) + "-" + formatter.stringFromDate(double(b + 1) * 3600 - 1);
    };
    // A single hour is also written as a range, from its first to its last minute.
    return part_text(hourOfDayIndexSet(), [&](int64_t a) { return range(a, a); }, range);
}

// Returns the conditions ready to show, each starting from or containing the column's name. The
// list is empty without a column or a selection. A time column can give two conditions, the others
// at most one.
std::vector<std::string> DSTableFilter::stringConditionsArray()
{
    std::vector<std::string> out;
    DSColumn *c = column();
    if (!c)
        return out;
    const std::string name = c->name();
    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        (void)time;
        const auto Y = stringForYearIndexSet(), M = stringForMonthIndexSet(), D = stringForDayOfMonthIndexSet(),
                   W = stringForDayOfWeekIndexSet(), H = stringForHourOfDayIndexSet();
        // The template names just the selected parts. The day joins only along with a month, since
        // on its own it becomes a separate condition at the end.
        std::string templ;
        if (Y)
            templ += "y";
        if (M) {
            templ += "MMM";
            if (D)
                templ += "d";
        }
        if (H)
            templ += "H";
        std::string composed;
        if (!templ.empty()) {
            // The locale decides the order and the punctuation of the parts. Where "yMMM" becomes
            // "MMM y", the year 2020 with January and February reads "Jan-Feb 2020".
            const std::string pattern = DSDateFormatterICU::dateFormatFromTemplate(templ, DSLocale::currentLocaleIdentifier());
            // A longer pattern is passed over, which leaves only the weekday, if one is selected,
            // for the composed condition.
            if (pattern.size() <= 63) {
                for (size_t i = 0; i < pattern.size();) {
                    const char ch = pattern[i];
                    // Skips the whole run of letters and writes the part's text once, so "MMM"
                    // doesn't repeat the month. It's called only with i on one of its letters, so
                    // the loop always moves on.
                    auto run = [&](const char *letters, const std::optional<std::string> &part) {
                        while (i < pattern.size() && std::strchr(letters, pattern[i]))
                            ++i;
                        composed += part.value_or(std::string());
                    };
                    if (ch == 'H' || ch == 'k')
                        run("Hk", H);
                    else if (ch == 'L' || ch == 'M')
                        run("LM", M);
                    else if (ch == 'd')
                        run("d", D);
                    else if (ch == 'y')
                        run("y", Y);
                    else
                        composed += pattern[i++];
                }
            }
        }
        // Weekdays stay out of the template and follow in parentheses, as in "Jan 2020 (Mon-Fri)",
        // or stand alone when no other part is selected.
        if (W)
            composed = composed.empty() ? *W : composed + " (" + *W + ")";
        if (!composed.empty())
            out.push_back(name + " = " + composed);
        if (!M && D)
            out.push_back(name + ".day = " + *D);
        return out;
    }

    const DSValue set = categoryIndexSet();
    if (set.isNull())
        return out;
    const std::vector<int64_t> chosen = ds_index_set_indexes(set);
    if (dynamic_cast<DSIndicatorColumn *>(c) || c->treat_as_categories()) {
        // The summary is taken without a mask, so a chosen category is found even if other filters
        // now hide its records. A chosen index without a category is left out of the text.
        std::shared_ptr<DSColumnSummary> all = DSColumnStatistics::summaryForMask(c, nullptr, 0, std::nan(""));
        std::vector<std::string> values;
        for (int64_t k : chosen)
            if (all)
                for (const auto &category : all->categories)
                    if (category->index == k) {
                        values.push_back(category->formattedValue());
                        break;
                    }
        // One value reads as an equation, several as membership in a list. If none was found, no
        // condition is added.
        if (values.size() == 1) {
            out.push_back(name + " = " + values[0]);
        } else if (values.size() > 1) {
            std::string joined;
            for (const std::string &v : values)
                joined += (joined.empty() ? "" : ", ") + v;
            out.push_back(name + " ∈ {" + joined + "}");
        }
        return out;
    }
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        auto *partition = dynamic_cast<DSNumericPartition *>(numeric->filter_partition());
        const auto [lo, hi] = ds_column_min_max(numeric);
        const std::vector<double> cutoffs =
            partition ? partition->cutoffValuesFromValue(lo, hi, nullptr).value_or(std::vector<double>())
                      : std::vector<double>();
        const int64_t k = int64_t(cutoffs.size());
        // The missing test has to come before the count test. Without cutoffs k is 0, and both {0}
        // and {1} hold k + 1 = 1 index; only this order tells missing, {1}, from all values, {0}.
        if (chosen.size() == 1 && chosen[0] == k + 1) {
            out.push_back(name + " = Missing");
        } else if (int64_t(chosen.size()) == k + 1) {
            out.push_back(name + " ≠ Missing");
        } else if (!chosen.empty()) {
            // Turns the numbering round as the clearing does, the last chosen index giving the low
            // bin: with k = 3, {0, 1} becomes bins 2 to 3.
            if (auto label = ds_filter_range_label(int32_t(k - chosen.back()), int32_t(k - chosen.front()), cutoffs,
                                                   name, numeric->NSNumberFormatter()))
                out.push_back(*label);
        }
        return out;
    }
    if (auto *text = dynamic_cast<DSTextColumn *>(c)) {
        auto *partition = dynamic_cast<DSTextPartition *>(text->filter_partition());
        if (!partition)
            return out;
        // Texts keep their numbering from the lowest up, so the chosen indexes are used directly
        // as positions in the displayed ranges.
        const std::vector<double> cutoffs = partition->indexCutoffValues(nullptr).value_or(std::vector<double>());
        const int64_t k = int64_t(cutoffs.size());
        if (chosen.size() == 1 && chosen[0] == k + 1) {
            out.push_back(name + " = Missing");
        } else if (int64_t(chosen.size()) == k + 1) {
            out.push_back(name + " ≠ Missing");
        } else if (!chosen.empty()) {
            const std::vector<DSRange> ranges = partition->displayableTextRangesForIndexCutoffValues(cutoffs);
            const auto first = size_t(chosen.front()), last = size_t(chosen.back());
            // An index outside the displayed ranges, such as one kept from a partition with more
            // intervals, gives no condition. A negative index turns into a huge unsigned number
            // and fails this test too.
            if (first < ranges.size() && last < ranges.size()) {
                // For a common prefix the first chosen range alone supplies the text. Other
                // partitions show the first text of the first range and the last text of the last
                // one.
                if (partition->partition_type() == ds_partition_common_prefix)
                    out.push_back(name + " = “" + ranges[first].firstValue().stringValue() + "…”");
                else
                    out.push_back("“" + ranges[first].firstValue().stringValue() + "” ≤ " + name + " ≤ “" +
                                  ranges[last].lastValue().stringValue() + "”");
            }
        }
    }
    return out;
}
