/*
 * Finds the boundaries that split a column's values into intervals and counts the records in each
 * interval. The partition type selects how cut-offs are made; populateCounts then has every record
 * assigned to a bin and tallies the bins. Numeric cut-offs are values, text cut-offs are positions
 * in the sorted distinct values, and the time boundaries include both outer ends. Partitions read
 * their settings from the stored object and keep no results, while the quantiles of a numeric
 * column are kept on the column. Masks hold one bit for each record, lowest bit first, and their
 * lengths are in bytes.
 */
#include "DSPartition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DSCalendar.h"
#include "DSColumn.h"
#include "DSColumnStatistics.h"
#include "DSConstantColumns.h"
#include "DSNumericColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_bins.h"
#include "ds_column_index.h"
#include "ds_quantiles.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_set(const uint8_t *mask, int64_t i)
{
    // Record 10 is bit 2 of byte 1. The caller must have checked that the byte exists.
    return (mask[i >> 3] >> (i & 7)) & 1;
}

// Whether the row mask keeps record i: no mask keeps all, length 0 none.
bool kept(const uint8_t *mask, int64_t length, int64_t i)
{
    if (!mask)
        return true;
    // Records beyond the end of a short mask are left out.
    return (i >> 3) < length && is_set(mask, i);
}

bool missing_at(const uint8_t *missing, int64_t length, int64_t i)
{
    // The default is the opposite of kept(): a record the mask does not reach counts as present.
    return missing && length > 0 && (i >> 3) < length && is_set(missing, i);
}

// A UTF-8 text cut to at most n characters.
std::string first_characters(const std::string &text, size_t n)
{
    size_t bytes = 0, characters = 0;
    while (bytes < text.size() && characters < n) {
        const unsigned char c = static_cast<unsigned char>(text[bytes]);
        // The lead byte tells how long the character is, so the cut falls between characters of
        // valid UTF-8.
        bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++characters;
    }
    return text.substr(0, std::min(bytes, text.size()));
}

size_t character_count(const std::string &text)
{
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

DSColumn *DSPartition::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSPartition::setColumn(DSColumn *column) { setObjectForKey("column", column); }

// --- Column helpers

std::pair<double, double> ds_column_min_max(DSNumericColumn *column)
{
    // NaN also means that nothing has been found yet; the first present value replaces both ends.
    double lo = kNaN, hi = kNaN;
    if (!column)
        return {lo, hi};
    const uint8_t *missing = nullptr;
    const int64_t length = column->getMissingMask(&missing);
    const double *v = nullptr;
    const int64_t n = column->getValues(&v);
    for (int64_t i = 0; v && i < n; ++i) {
        if (missing_at(missing, length, i) || std::isnan(v[i]))
            continue;
        if (std::isnan(lo) || v[i] < lo)
            lo = v[i];
        if (std::isnan(hi) || v[i] > hi)
            hi = v[i];
    }
    return {lo, hi};
}

std::vector<double> ds_column_quantiles(DSNumericColumn *column, int64_t n)
{
    if (!column || n < 1)
        return {};
    // A result kept for this n is returned without reading the values again.
    if (const std::vector<double> *kept = column->keptQuantiles(n))
        return *kept;
    const uint8_t *missing = nullptr;
    const int64_t length = column->getMissingMask(&missing);
    // The mask is copied before the column is asked for weights and values, so those calls cannot
    // change it under the loop. A null mask gives an empty copy, which marks nothing missing.
    std::vector<uint8_t> missing_copy(missing, missing ? missing + length : missing);
    const int32_t *weights = nullptr;
    const int64_t nw = column->getFrequencyWeights(&weights);
    const double *v = nullptr;
    const int64_t count = column->getValues(&v);
    std::vector<double> present;
    std::vector<int32_t> present_weights;
    for (int64_t i = 0; v && i < count; ++i) {
        if (missing_at(missing_copy.data(), length, i) || std::isnan(v[i]))
            continue;
        present.push_back(v[i]);
        // present_weights must stay parallel to present. Records beyond the end of the weights
        // weigh 1.
        if (weights)
            present_weights.push_back(i < nw ? weights[i] : 1);
    }
    std::vector<double> result;
    if (!present.empty()) {
        // n groups have n + 1 cut points; the first and last are the outer ends and are skipped
        // below.
        std::vector<double> cut(size_t(n + 1));
        ds_quantile_cutoffs(present.data(), weights ? present_weights.data() : nullptr, int64_t(present.size()),
                            cut.data(), n, false);
        // Heavily repeated values can make neighbouring cuts equal. For n = 4, inner cuts of 1, 1
        // and 3 become 1 and 3, which leaves three groups instead of four.
        for (int64_t i = 1; i < n; ++i)
            if (result.empty() || cut[size_t(i)] != result.back())
                result.push_back(cut[size_t(i)]);
    }
    // An empty result is kept as well.
    column->keepQuantiles(n, result);
    return result;
}

// --- Numeric

DSNumericColumn *DSNumericPartition::numericColumn() const
{
    // Null when there is no column or it is of another kind; callers have to handle that.
    return dynamic_cast<DSNumericColumn *>(column());
}

std::vector<double> DSNumericPartition::customCutoffs() const
{
    std::vector<double> out;
    // An entry that is no number becomes NaN and keeps its place in the list.
    for (const DSValue &v : custom_interval_cutoffs().arrayValue())
        out.push_back(v.toDouble(std::nan("")));
    return out;
}

ds_exact_s DSNumericPartition::fixedWidthResolutionFromValue(double from, double to) const
{
    DSNumericColumn *c = numericColumn();
    const int32_t scheme = c ? int32_t(c->resolutionScheme()) : 0;
    // A zero step in the scheme's base is the answer when no step can be chosen.
    ds_exact_s step{0, 0, scheme == ds_step_scheme_binary ? 2 : 10, 0};
    // ds_column_min_max gives NaN for a column without values, which ends here.
    if (!std::isfinite(from) || !std::isfinite(to))
        return step;
    double lo = from, hi = to;
    // lo and hi are working copies because the call takes them by pointer. A level below 1 is
    // raised to 1, and a return of 0 means no step was found.
    if (ds_choose_bin_step(std::max<int64_t>(fixed_width_resolution_level(), 1), 4, scheme, &lo, &hi, &step) == 0)
        return ds_exact_s{0, 0, scheme == ds_step_scheme_binary ? 2 : 10, 0};
    return step;
}

ds_exact_s DSNumericPartition::fixedWidthResolution() const
{
    const auto [lo, hi] = ds_column_min_max(numericColumn());
    return fixedWidthResolutionFromValue(lo, hi);
}

std::optional<std::vector<double>> DSNumericPartition::cutoffValuesFromValue(double from, double to,
                                                                             double *resolution) const
{
    // Set first, so that each return without a fixed width leaves NaN.
    if (resolution)
        *resolution = kNaN;
    // A single value or an empty column has nothing to divide. The empty list stands for one
    // interval, whereas nullopt stands for an unknown type.
    if (from == to || std::isnan(from) || std::isnan(to))
        return std::vector<double>();
    switch (partition_type()) {
    case ds_partition_quantiles: {
        std::vector<double> out;
        // The quantiles are those of the whole column, whatever from and to are. A cut equal to
        // either end is dropped.
        for (double q : ds_column_quantiles(numericColumn(), quantile_count()))
            if (q != from && q != to)
                out.push_back(q);
        return out;
    }
    case ds_partition_fixed_width: {
        DSNumericColumn *c = numericColumn();
        const int32_t scheme = c ? int32_t(c->resolutionScheme()) : 0;
        double lo = from, hi = to;
        ds_exact_s step{};
        std::vector<double> out;
        if (ds_choose_bin_step(std::max<int64_t>(fixed_width_resolution_level(), 1), 4, scheme, &lo, &hi, &step) ==
            0)
            return out;
        const double w = ds_step_value(step);
        // Written as a negation so that a NaN width is refused along with zero and negative ones;
        // the loop below would not advance with a width of 0.
        if (!(w > 0))
            return out;
        // Repeated addition, as the bins of the histogram are laid out.
        for (double t = lo + w; hi > t; t += w) {
            // The loop runs over lo to hi, which may differ from the requested range. With lo 0,
            // hi 10 and width 2 it visits 2, 4, 6 and 8; if from is 3 and to is 9, the 2 is
            // dropped.
            if (from <= t && t <= to)
                out.push_back(t);
            if (!(t + w < hi))
                break;
        }
        if (resolution)
            *resolution = w;
        return out;
    }
    // Custom cut-offs are returned as they were set, without clipping to from and to.
    case ds_partition_custom_cutoffs: return customCutoffs();
    default: return std::nullopt;
    }
}

void DSNumericPartition::populateCounts(std::vector<int64_t> &counts, const std::vector<double> &cutoffs,
                                        double resolution, const uint8_t *mask, int64_t length,
                                        int64_t *numberMissing, bool *anyMissing) const
{
    // Sized before any early return, so callers find k + 1 zeros even without a column or values.
    counts.assign(cutoffs.size() + 1, 0);
    if (numberMissing)
        *numberMissing = 0;
    if (anyMissing)
        *anyMissing = false;
    DSNumericColumn *c = numericColumn();
    if (!c)
        return;
    const uint8_t *m = nullptr;
    const int64_t mlen = c->getMissingMask(&m);
    // Copied because getValues is called on the same column before the mask is used.
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const double *v = nullptr;
    const int64_t n = c->getValues(&v);
    if (!v || n <= 0)
        return;
    std::vector<int32_t> bins(static_cast<size_t>(n));
    // All records are binned here and the row mask is applied in the loop, since anyMissing also
    // looks at records the mask leaves out. With cut-offs 10 and 20, the values 5, 10 and 25
    // belong to bins 0, 1 and 2.
    ds_assign_cutoff_bins(v, bins.data(), n, nullptr, 0, cutoffs, resolution);
    for (int64_t i = 0; i < n; ++i) {
        const bool is_missing = missing_at(missing.data(), mlen, i) || std::isnan(v[i]);
        // Must stay ahead of the mask test, or a missing record outside the mask would go
        // unnoticed.
        if (is_missing && anyMissing)
            *anyMissing = true;
        if (!kept(mask, length, i))
            continue;
        if (is_missing) {
            if (numberMissing)
                ++*numberMissing;
        } else if (size_t(bins[size_t(i)]) < counts.size()) {
            // A negative bin turns into a huge size_t and fails the bounds test above, so it is
            // not counted.
            ++counts[size_t(bins[size_t(i)])];
        }
    }
}

// --- Text

void DSTextPartition::setDefaultValues()
{
    DSPartition::setDefaultValues();
    setCustom_text_cutoffs(DSValue::array({}));
}

DSTextColumn *DSTextPartition::textColumn() const
{
    return dynamic_cast<DSTextColumn *>(column());
}

std::vector<std::string> DSTextPartition::customTexts() const
{
    std::vector<std::string> out;
    // Entries that are not strings are skipped, so positions here can differ from those in the
    // stored array.
    for (const DSValue &v : custom_text_cutoffs().arrayValue())
        if (v.kind() == DSValue::Kind::String)
            out.push_back(v.stringValue());
    return out;
}

// The result holds the index's own pointers and not copies of the texts, so it must not outlive
// the column's index. anyMissing is only ever set to true; the caller has to start it at false.
std::vector<const char *> DSTextPartition::distinctValues(bool *anyMissing) const
{
    DSTextColumn *c = textColumn();
    const char *const *index = nullptr;
    const int64_t n = c ? c->getIndex(&index) : 0;
    std::vector<const char *> out;
    for (int64_t i = 0; index && i < n; ++i) {
        if (index[i])
            out.push_back(index[i]);
        else if (anyMissing)
            *anyMissing = true;
    }
    return out;
}

std::vector<double> DSTextPartition::commonPrefixIndexCutoffValues(bool *anyMissing) const
{
    const std::vector<const char *> values = distinctValues(anyMissing);
    // A length of 0 or less makes all texts compare equal, which gives no cut-offs and thus one
    // group.
    const size_t prefix = size_t(std::max<int64_t>(common_prefix_length(), 0));
    std::vector<double> out;
    // Only neighbours are compared. "apple", "apricot", "banana" give a cut at 2 for prefix length
    // 2, and cuts at 1 and 2 for length 3. Equal prefixes that are not adjacent in the index form
    // separate groups.
    for (size_t i = 1; i < values.size(); ++i)
        if (std::strncmp(values[i - 1], values[i], prefix) != 0)
            out.push_back(double(i));
    return out;
}

std::vector<double> DSTextPartition::customIndexCutoffValues(bool *anyMissing) const
{
    const std::vector<std::string> texts = customTexts();
    if (texts.empty())
        return {};
    const std::vector<const char *> values = distinctValues(anyMissing);
    std::vector<double> out;
    if (values.empty())
        return out;
    // Every custom text gives a cut-off, the last one too.
    for (const std::string &text : texts) {
        // The search must compare by the same collation that orders the distinct values. For
        // values a, c, e the texts b and d give positions 1 and 2; z lies beyond the end and takes
        // the last position, 2 as well.
        auto it = std::lower_bound(values.begin(), values.end(), text.c_str(), [](const char *value, const char *t) {
            return ds_collate_strings(value, t) < 0;
        });
        out.push_back(it == values.end() ? double(values.size() - 1) : double(it - values.begin()));
    }
    return out;
}

std::optional<std::vector<double>> DSTextPartition::indexCutoffValues(bool *anyMissing) const
{
    switch (partition_type()) {
    case ds_partition_quantiles: {
        DSTextColumn *c = textColumn();
        if (!c)
            return std::vector<double>();
        const std::optional<std::vector<double>> q =
            DSColumnStatistics::calculateIndexedQuantiles(c, quantile_count(), anyMissing);
        std::vector<double> out;
        // Quantile positions can fall between two values; 2.5 becomes 2. Repeated positions are
        // kept here, and the range functions turn them into empty ranges.
        if (q)
            for (double p : *q)
                out.push_back(std::trunc(p));
        return out;
    }
    case ds_partition_custom_cutoffs: return customIndexCutoffValues(anyMissing);
    case ds_partition_common_prefix: return commonPrefixIndexCutoffValues(anyMissing);
    default: return std::nullopt;
    }
}

std::vector<DSRange> DSTextPartition::textRangesForIndexCutoffValues(const std::vector<double> &cutoffs) const
{
    const std::vector<const char *> values = distinctValues(nullptr);
    std::vector<DSRange> out;
    const int64_t n = int64_t(values.size());
    if (n == 0)
        return out;
    // A position outside the values reads as the empty text instead of failing.
    auto text = [&](int64_t p) { return DSValue::string(p >= 0 && p < n ? values[size_t(p)] : ""); };
    // Without cut-offs the first range runs to the last value.
    const int64_t c0 = cutoffs.empty() ? n : int64_t(cutoffs[0]);
    // A first cut-off of 0 leaves nothing before it, so that range ends in the empty text.
    out.push_back(DSRange(text(0), c0 < 1 ? DSValue::string("") : text(c0 - 1)));
    // Cut-off i opens range i + 1. Values a, b, c, d with cut-offs 1 and 3 give a to a, b to c and
    // d to d; two equal cut-offs leave an empty range between them, so the ranges still line up
    // with the counts.
    for (size_t i = 0; i < cutoffs.size(); ++i) {
        const int64_t ci = int64_t(cutoffs[i]);
        if (i + 1 == cutoffs.size())
            out.push_back(DSRange(text(ci), text(n - 1)));
        else if (int64_t(cutoffs[i + 1]) != ci)
            out.push_back(DSRange(text(ci), text(int64_t(cutoffs[i + 1]) - 1)));
        else
            out.push_back(DSRange(DSValue::string(""), DSValue::string("")));
    }
    return out;
}

std::vector<DSRange> DSTextPartition::textRangesForIndexCutoffValues(const std::vector<double> &cutoffs,
                                                                     int64_t prefixLength) const
{
    const std::vector<const char *> values = distinctValues(nullptr);
    std::vector<DSRange> out;
    if (values.empty())
        return out;
    auto cut = [&](int64_t p) {
        std::string v = p >= 0 && p < int64_t(values.size()) ? values[size_t(p)] : "";
        // Whole characters only.
        v = v.substr(0, ds_utf8_prefix_length(v, size_t(std::max<int64_t>(prefixLength, 0))));
        return DSValue::string(v);
    };
    // The first group starts at position 0 and has no cut-off of its own. Both ends of a range are
    // the shared prefix: "ap" and "ba" for the three fruit texts above with length 2.
    out.push_back(DSRange(cut(0), cut(0)));
    for (double c : cutoffs)
        out.push_back(DSRange(cut(int64_t(c)), cut(int64_t(c))));
    return out;
}

std::vector<DSRange> DSTextPartition::textRangesForIndexCutoffValues(const std::vector<double> &cutoffs,
                                                                     const std::vector<std::string> &customTexts) const
{
    std::vector<DSRange> plain = textRangesForIndexCutoffValues(cutoffs);
    // The text the user set replaces the first value found, even if no record has it. Values a, c,
    // e with texts b and d show a to a, b to c and d to e.
    for (size_t i = 0; i + 1 < plain.size() && i < customTexts.size(); ++i)
        plain[i + 1] = DSRange(DSValue::string(customTexts[i]), plain[i + 1].lastValue());
    return plain;
}

std::vector<DSRange> DSTextPartition::displayableTextRangesForIndexCutoffValues(const std::vector<double> &cutoffs) const
{
    std::vector<DSRange> ranges;
    switch (partition_type()) {
    case ds_partition_quantiles: ranges = textRangesForIndexCutoffValues(cutoffs); break;
    case ds_partition_custom_cutoffs: ranges = textRangesForIndexCutoffValues(cutoffs, customTexts()); break;
    case ds_partition_common_prefix: ranges = textRangesForIndexCutoffValues(cutoffs, common_prefix_length()); break;
    // An unknown type has no ranges to display.
    default: return ranges;
    }
    auto shorten = [](const DSValue &v) {
        const std::string s = v.stringValue();
        // A text of 25 characters stays whole; one of 26 becomes 24 plus the ellipsis, 25 in all.
        return character_count(s) > 25 ? DSValue::string(first_characters(s, 24) + "…") : v;
    };
    for (DSRange &r : ranges)
        r = DSRange(shorten(r.firstValue()), shorten(r.lastValue()));
    return ranges;
}

void DSTextPartition::populateCounts(std::vector<int64_t> &counts, const std::vector<double> &cutoffs,
                                     const uint8_t *mask, int64_t length, int64_t *numberMissing) const
{
    counts.assign(cutoffs.size() + 1, 0);
    if (numberMissing)
        *numberMissing = 0;
    DSTextColumn *c = textColumn();
    if (!c)
        return;
    const uint8_t *m = nullptr;
    const int64_t mlen = c->getMissingMask(&m);
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const int32_t *indexed = nullptr;
    int64_t bins_count = 0;
    // Each record is represented by its position in the index, the same scale the cut-offs use, so
    // no texts are compared while counting.
    const int64_t n = c->getIndexedValues(&indexed, &bins_count);
    if (!indexed || n <= 0)
        return;
    std::vector<int32_t> bins(static_cast<size_t>(n));
    ds_assign_int_cutoff_bins(indexed, bins.data(), n, nullptr, 0, cutoffs);
    for (int64_t i = 0; i < n; ++i) {
        // Records the mask leaves out are not added to the missing count either.
        if (!kept(mask, length, i))
            continue;
        if (missing_at(missing.data(), mlen, i)) {
            if (numberMissing)
                ++*numberMissing;
        } else if (size_t(bins[size_t(i)]) < counts.size()) {
            ++counts[size_t(bins[size_t(i)])];
        }
    }
}

// --- Time

void DSTimePartition::setDefaultValues()
{
    DSPartition::setDefaultValues();
    setPartition_type(ds_partition_automatic_time_unit);
}

int32_t DSTimePartition::timeUnitForStats(const ds_time_stats_s &stats) const
{
    const DSCalendar calendar;
    // Used when even unit 25 needs more than two buckets.
    int32_t unit = 26;
    // Takes the first unit that covers the data in at most two buckets, then steps down by the
    // resolution level. Unit 10 with level 3 gives 7, and a level above the unit stops at 0.
    for (int32_t i = 0; i <= 25; ++i)
        if (DSTimeColumn::bucketCountForStats(stats, i, calendar) <= 2) {
            unit = i;
            break;
        }
    const int64_t finer = unit - time_resolution_level();
    return finer < 0 ? 0 : int32_t(finer);
}

std::vector<double> DSTimePartition::calculateIntervalsForStats(const ds_time_stats_s &stats, int32_t unit)
{
    const DSCalendar calendar;
    const int64_t n = DSTimeColumn::bucketCountForStats(stats, unit, calendar);
    if (n <= 0)
        return {};
    std::vector<double> pairs(size_t(2 * n));
    // Starting from the floor of the earliest time puts the first boundary on a whole unit.
    DSTimeColumn::assignBinLimits(pairs.data(), n, unit, ds_time_floor(unit, &calendar, nullptr, stats.min_start),
                                  calendar);
    std::vector<double> out(size_t(n + 1));
    // The pairs hold start and end of each bucket. Three buckets fill six entries, of which 0, 2
    // and 4 are the starts and entry 5 closes the last bucket.
    for (int64_t i = 0; i < n; ++i)
        out[size_t(i)] = pairs[size_t(2 * i)];
    out[size_t(n)] = pairs[size_t(2 * n - 1)];
    return out;
}

std::vector<double> DSTimePartition::cutoffsForStats(const ds_time_stats_s &stats) const
{
    // A NaN start means there are no times, so this is tested before a unit is chosen.
    if (std::isnan(stats.min_start))
        return {};
    int32_t unit = -1;
    // A fixed unit is taken as stored; the automatic one is worked out anew from the statistics on
    // each call.
    if (partition_type() == ds_partition_fixed_time_unit)
        unit = int32_t(fixed_time_unit());
    else if (partition_type() == ds_partition_automatic_time_unit)
        unit = timeUnitForStats(stats);
    return calculateIntervalsForStats(stats, unit);
}
