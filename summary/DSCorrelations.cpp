/*
 * Correlates numeric, time and indicator columns, categories and whole groupings with one another,
 * and summarizes an indicator column as two categories. Each correlation turns its inputs into a
 * pair of numbers per record, with categories and indicators as 0 or 1, adds the pairs that the
 * selection keeps to a ds_corr_sums with their weights, and lets ds_corr_from_sums derive the
 * statistics. Records without a value are skipped before they reach the sums, since a single NaN
 * would spoil them for good. The selection comes from the first column passed on, so the order of
 * the arguments matters where the two columns differ in what they keep.
 */
#include "DSCorrelations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DSArithmeticColumns.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSTable.h"
#include "DSTextColumnCategory.h"
#include "DSTimeColumn.h"
#include "ds_hue.h"
#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The result when nothing can be computed: a count of 0 and NaN elsewhere, so that comparing the
// p-value with a threshold is false.
ds_corr_s nan_corr()
{
    return ds_corr_s{kNaN, kNaN, 0, kNaN, kNaN, kNaN};
}

// Gives 0 for a null column or one without a table, so loops bounded by it do not run.
int64_t records_of(DSColumn *column)
{
    return column && column->table() ? column->table()->numberOfRecords() : 0;
}

// The value of record i of a numeric or time column as a correlation sees
// it (time columns by their start times); NaN when missing.
struct value_reader {
    const double *values = nullptr;
    int64_t count = 0;
    DSColumn *column = nullptr;
    const uint8_t *missing = nullptr;
    int64_t missing_length = 0;

    // The column must not be null. A numeric column is read straight from its value array, another
    // through doubleValueAtIndex, with the table's record count as the bound.
    explicit value_reader(DSColumn *c) : column(c)
    {
        if (auto *n = dynamic_cast<DSNumericColumn *>(c))
            count = n->getValues(&values);
        else
            count = records_of(c);
        missing_length = c->getMissingMask(&missing);
    }
    double operator()(int64_t i) const
    {
        // The missing bit is tested first, because the value array may hold an ordinary number for
        // a missing record.
        if (ds_bit(missing, missing_length, i))
            return kNaN;
        return values ? values[i] : column->doubleValueAtIndex(i, 0);
    }
};

// Membership of records in one category through its column's indexes.
struct membership {
    const int32_t *values = nullptr;
    int64_t count = 0;
    int64_t index = -1;
    explicit membership(const DSColumnCategory &category) : index(category.index)
    {
        int64_t bins = 0;
        if (category.column)
            count = category.column->getIndexedValues(&values, &bins);
    }
    // False also beyond the indexed values or when the category has no column, so such a record
    // counts as outside the category rather than as missing.
    bool operator()(int64_t i) const { return values && i < count && values[i] == index; }
};

// Indicator truth with its missing bits.
struct truth {
    const uint8_t *bits = nullptr, *missing = nullptr;
    int64_t bytes = 0;
    explicit truth(DSIndicatorColumn *c) { bytes = c->getBytes(&bits, &missing); }
    bool isMissing(int64_t i) const { return ds_bit(missing, bytes, i); }
    // Does not look at the missing bits, so callers test isMissing first; otherwise a missing
    // record could pass for a false one.
    double operator()(int64_t i) const { return ds_bit(bits, bytes, i) ? 1.0 : 0.0; }
};

// Defined by exclusion: a column of a kind not listed here counts as text.
bool text_like(DSColumn *c)
{
    return !dynamic_cast<DSNumericColumn *>(c) && !dynamic_cast<DSTimeColumn *>(c) &&
           !dynamic_cast<DSIndicatorColumn *>(c);
}

} // namespace

// Adds one pair with its weight, as if it occurred w times. Values are taken relative to the first
// pair, which leaves variances and covariance unchanged but keeps the squares small: 1000001,
// 1000002, 1000003 are summed as 0, 1, 2, so little precision is lost when the squared mean is
// subtracted later.
void ds_corr_sums::add(double x, double y, double w)
{
    if (!started) {
        kx = x;
        ky = y;
        started = true;
    }
    const double dx = x - kx, dy = y - ky;
    n += w;
    sx += w * dx;
    sy += w * dy;
    sxx += w * dx * dx;
    syy += w * dy * dy;
    sxy += w * dx * dy;
}

// Derives the statistics from the shifted sums. For x = 1, 2, 3 and y = 2, 4, 6 the sums are sx 3,
// sy 6, sxx 5, syy 20, sxy 10; cov is 10/3 - 1 * 2 = 4/3, the variances are 2/3 and 8/3, the
// sample covariance is 3/2 * 4/3 = 2 and r is 1.
ds_corr_s ds_corr_from_sums(const ds_corr_sums &s, bool clamp)
{
    ds_corr_s r = nan_corr();
    r.count = int64_t(s.n);
    if (s.n <= 0)
        return r;
    const double mx = s.sx / s.n, my = s.sy / s.n;
    const double cov = s.sxy / s.n - mx * my;
    // Rounding can leave a tiny negative variance for nearly constant values; zero instead keeps
    // the square root below defined.
    const double vx = std::max(0.0, s.sxx / s.n - mx * mx);
    const double vy = std::max(0.0, s.syy / s.n - my * my);
    r.covariance = s.n > 1 ? s.n / (s.n - 1) * cov : kNaN;
    // A constant side has no correlation: r and its test stay NaN, while count and covariance are
    // already set.
    if (vx == 0 || vy == 0)
        return r;
    double c = cov / (std::sqrt(vx) * std::sqrt(vy));
    // Rounding can push a perfect correlation slightly past 1, which would make 1 - r * r negative
    // in a t statistic.
    if (clamp)
        c = std::clamp(c, -1.0, 1.0);
    r.r = c;
    r.t_stat = ds_correlation_t_stat(r.count, c);
    // Two degrees of freedom go to the two means, and the count is the sum of weights, not the
    // number of rows.
    r.p_value = ds_p_value_t(r.count - 2, 0, r.t_stat);
    r.r_squared = c * c;
    return r;
}

ds_corr_s DSCorrelations::calculateCorrelation(DSNumericColumn *column, DSColumn *other, const uint8_t *mask,
                                               int64_t length)
{
    // An indicator is handled by its own overload, which also does the null check for column, so
    // this comes before the test below.
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(other))
        return calculateCorrelation(indicator, column, mask, length);
    if (!column || !other || column->treat_as_categories())
        return nan_corr();
    // A standardized column correlates as its input does, unless its own
    // missing-value rule drops records the input keeps. The covariance is
    // the standardized values', the input's over its deviation.
    if (auto *standardized = dynamic_cast<DSComputeStandardizedColumn *>(column);
        standardized && !(standardized->apply_missing_values_predicate() &&
                          !standardized->missing_values_predicate().isNull())) {
        auto *input = dynamic_cast<DSNumericColumn *>(standardized->input());
        if (!input)
            return ds_corr_s{0, 0, 0, 0, 0, 0};
        standardized->setupInputStats();
        // Linear scaling leaves r and its test alone, so only the covariance needs adjusting. If
        // the input is standardized too, the recursion divides once per level.
        ds_corr_s r = calculateCorrelation(input, other, mask, length);
        r.covariance /= standardized->inputStddev();
        return r;
    }
    // No correlation with text: NaN, so that no test reads as significant.
    if (text_like(other))
        return nan_corr();
    if (other->treat_as_categories())
        return nan_corr();
    const value_reader x(column), y(other);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    ds_corr_sums sums;
    // The two columns can differ in length, so only records both have are paired.
    for (int64_t i = 0; i < std::min(x.count, y.count); ++i) {
        if (!sel.kept(i))
            continue;
        const double a = x(i), b = y(i);
        if (!std::isnan(a) && !std::isnan(b))
            sums.add(a, b, double(sel.weight(i)));
    }
    return ds_corr_from_sums(sums, true);
}

// Spearman's correlation: the ordinary formula applied to ranks. Both rankings must cover the same
// records: with x = 10, 20, 30 and y missing for the second, x has to rank as 1, 2 and not 1, 3.
ds_corr_s DSCorrelations::calculateRankCorrelation(DSColumn *column, DSColumn *other, const uint8_t *mask,
                                                   int64_t length)
{
    if (!column || !other)
        return nan_corr();
    const uint8_t *mx = nullptr, *my = nullptr;
    const int64_t lx = column->getMissingMask(&mx);
    const int64_t ly = other->getMissingMask(&my);
    // Each column ranked over the records present in the other.
    const double *rx = nullptr, *ry = nullptr;
    DSColumnStatistics::getRankedValues(column, &rx, mask, length, my, ly);
    // Copied before the second ranking, so that xr holds whatever that call does to the memory
    // behind rx, for instance when both arguments are the same column.
    std::vector<double> xr(rx, rx + (rx ? records_of(column) : 0));
    DSColumnStatistics::getRankedValues(other, &ry, mask, length, mx, lx);
    if (!rx || !ry)
        return nan_corr();
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const int64_t n = std::min<int64_t>(int64_t(xr.size()), records_of(other));
    ds_corr_sums sums;
    for (int64_t i = 0; i < n; ++i) {
        if (!sel.kept(i) || ds_bit(mx, lx, i) || ds_bit(my, ly, i))
            continue;
        sums.add(xr[size_t(i)], ry[i], double(sel.weight(i)));
    }
    ds_corr_s r = ds_corr_from_sums(sums, true);
    // These would describe the ranks and not the columns' values, so they are withheld.
    r.covariance = kNaN;
    r.r_squared = kNaN;
    return r;
}

// Point-biserial correlation: the values against 1 for records in the category and 0 for the
// others. A category without a column makes the second side constant, so r is NaN.
ds_corr_s DSCorrelations::calculateCategoryCorrelation(DSNumericColumn *column, const DSColumnCategory &category,
                                                       const uint8_t *mask, int64_t length)
{
    if (!column || column->treat_as_categories())
        return nan_corr();
    const value_reader x(column);
    const membership member(category);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    ds_corr_sums sums;
    for (int64_t i = 0; i < x.count; ++i) {
        if (!sel.kept(i))
            continue;
        const double a = x(i);
        if (!std::isnan(a))
            sums.add(a, member(i) ? 1 : 0, double(sel.weight(i)));
    }
    return ds_corr_from_sums(sums, false);
}

// As the category correlation, but on ranks, which makes it insensitive to outliers and to the
// scale of the values.
ds_corr_s DSCorrelations::calculateCategoryRankCorrelation(DSNumericColumn *column,
                                                           const DSColumnCategory &category, const uint8_t *mask,
                                                           int64_t length)
{
    if (!column || column->treat_as_categories())
        return nan_corr();
    const double *ranks = nullptr;
    DSColumnStatistics::getRankedValues(column, &ranks, mask, length);
    if (!ranks)
        return nan_corr();
    const membership member(category);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const double *v = nullptr;
    const int64_t n = std::min(column->getValues(&v), records_of(column));
    ds_corr_sums sums;
    // Records without a value are left out here, so whatever the rank array holds for them does
    // not enter the sums.
    for (int64_t i = 0; i < n; ++i)
        if (sel.kept(i) && !sel.isMissing(i) && !std::isnan(v[i]))
            sums.add(ranks[i], member(i) ? 1 : 0, double(sel.weight(i)));
    ds_corr_s r = ds_corr_from_sums(sums, false);
    r.covariance = kNaN;
    r.r_squared = kNaN;
    return r;
}

// Correlates the ranks of the column, not its values, with membership in each of count groups, in
// one pass. byIndexes gives each record's group and must reach as far as the column's values.
// Returns false only when there is no room for results; other unusable input gives true with each
// result NaN.
bool DSCorrelations::calculateMultipleCorrelations(DSNumericColumn *column, ds_corr_s *out, int64_t count,
                                                   const int32_t *byIndexes, const uint8_t *mask, int64_t length)
{
    if (!out || count < 1)
        return false;
    for (int64_t g = 0; g < count; ++g)
        out[g] = nan_corr();
    if (!column || !byIndexes)
        return true;
    const double *ranks = nullptr;
    DSColumnStatistics::getRankedValues(column, &ranks, mask, length);
    if (!ranks)
        return true;
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const double *v = nullptr;
    const int64_t n = std::min(column->getValues(&v), records_of(column));
    std::vector<ds_corr_sums> sums(static_cast<size_t>(count));
    for (int64_t i = 0; i < n; ++i) {
        const int32_t g = byIndexes[i];
        // A record with a group number outside 0 to count - 1 is dropped for all groups, not
        // counted as a non-member.
        if (g < 0 || g >= count || !sel.kept(i) || sel.isMissing(i) || std::isnan(v[i]))
            continue;
        // Each record feeds each group's sums, because non-members matter as much as members: with
        // three groups, a record of group 1 adds 0, 1, 0.
        for (int64_t k = 0; k < count; ++k)
            sums[size_t(k)].add(ranks[i], k == g ? 1 : 0, double(sel.weight(i)));
    }
    for (int64_t g = 0; g < count; ++g)
        out[g] = ds_corr_from_sums(sums[size_t(g)], false);
    return true;
}

// Gives phi when both columns are indicators, and the point-biserial correlation with a numeric or
// time column. Here the indicator determines the selection, also when the numeric overload passed
// the call on.
ds_corr_s DSCorrelations::calculateCorrelation(DSIndicatorColumn *column, DSColumn *other, const uint8_t *mask,
                                               int64_t length)
{
    if (!column || !other)
        return nan_corr();
    const truth t(column);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    ds_corr_sums sums;
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(other)) {
        const truth u(indicator);
        const int64_t n = std::min(records_of(column), records_of(other));
        for (int64_t i = 0; i < n; ++i)
            if (sel.kept(i) && !t.isMissing(i) && !u.isMissing(i))
                sums.add(u(i), t(i), double(sel.weight(i)));
        return ds_corr_from_sums(sums, true);
    }
    if (!dynamic_cast<DSNumericColumn *>(other) && !dynamic_cast<DSTimeColumn *>(other))
        return ds_corr_s{kNaN, 0, 0, kNaN, kNaN, kNaN};
    const value_reader x(other);
    const int64_t n = std::min(records_of(column), x.count);
    for (int64_t i = 0; i < n; ++i) {
        if (!sel.kept(i) || t.isMissing(i))
            continue;
        const double a = x(i);
        if (!std::isnan(a))
            sums.add(a, t(i), double(sel.weight(i)));
    }
    return ds_corr_from_sums(sums, true);
}

// Phi between the indicator and membership in the category. Without a category column the record
// count is 0, so nothing is added and the result is NaN.
ds_corr_s DSCorrelations::calculateCategoryCorrelation(DSIndicatorColumn *column, const DSColumnCategory &category,
                                                       const uint8_t *mask, int64_t length)
{
    if (!column)
        return nan_corr();
    const truth t(column);
    const membership member(category);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const int64_t n = std::min(records_of(column), records_of(category.column));
    ds_corr_sums sums;
    for (int64_t i = 0; i < n; ++i)
        if (sel.kept(i) && !t.isMissing(i))
            sums.add(t(i), member(i) ? 1 : 0, double(sel.weight(i)));
    return ds_corr_from_sums(sums, false);
}

// Phi between two memberships. No record is dropped for missing values; one in neither category
// adds the pair 0, 0. For the two categories of a fully present column with 5 records each, one
// membership is the complement of the other and r is -1.
ds_corr_s DSCorrelations::calculateCategoryCorrelation(const DSColumnCategory &category,
                                                       const DSColumnCategory &other, const uint8_t *mask,
                                                       int64_t length)
{
    if (!category.column || !other.column)
        return ds_corr_s{0, 0, 0, 0, 0, 0};
    const membership a(category), b(other);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(category.column, mask, length);
    const int64_t n = std::min(records_of(category.column), records_of(other.column));
    ds_corr_sums sums;
    for (int64_t i = 0; i < n; ++i)
        if (sel.kept(i))
            sums.add(a(i) ? 1 : 0, b(i) ? 1 : 0, double(sel.weight(i)));
    return ds_corr_from_sums(sums, false);
}

// Picks the overload by the column's actual type. Text, time and null columns, and numeric ones
// treated as categories, get zeros and not NaN, so a caller cannot recognize them by testing for
// NaN.
ds_corr_s DSCorrelations::calculateCategoryCorrelation(DSColumn *column, const DSColumnCategory &category,
                                                       const uint8_t *mask, int64_t length)
{
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column))
        return calculateCategoryCorrelation(indicator, category, mask, length);
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column); numeric && !numeric->treat_as_categories())
        return calculateCategoryCorrelation(numeric, category, mask, length);
    return ds_corr_s{0, 0, 0, 0, 0, 0};
}

namespace {

// Phi of a 0/1 value per record with each group, over the records the
// selection keeps and value gives (NaN for none).
template <class Value>
bool multiple_phi(ds_corr_s *out, int64_t count, const int32_t *byIndexes, int64_t n,
                  const ds_record_selection &sel, Value value)
{
    // Only missing room for results is a failure; the results are set to NaN next, so they are
    // defined on each later return.
    if (!out || count < 1)
        return false;
    for (int64_t g = 0; g < count; ++g)
        out[g] = nan_corr();
    if (!byIndexes)
        return true;
    std::vector<ds_corr_sums> sums(static_cast<size_t>(count));
    for (int64_t i = 0; i < n; ++i) {
        const int32_t g = byIndexes[i];
        if (g < 0 || g >= count || !sel.kept(i))
            continue;
        // Asked for only after the group and selection tests, so value sees no record that is
        // dropped anyway.
        const double x = value(i);
        if (std::isnan(x))
            continue;
        for (int64_t k = 0; k < count; ++k)
            sums[size_t(k)].add(x, k == g ? 1 : 0, double(sel.weight(i)));
    }
    for (int64_t g = 0; g < count; ++g)
        out[g] = ds_corr_from_sums(sums[size_t(g)], false);
    return true;
}

} // namespace

bool DSCorrelations::calculateMultipleCorrelations(DSIndicatorColumn *column, ds_corr_s *out, int64_t count,
                                                   const int32_t *byIndexes, const uint8_t *mask, int64_t length)
{
    // The null byIndexes makes multiple_phi fill the results with NaN and return before it uses
    // the selection or the function.
    if (!column)
        return multiple_phi(out, count, nullptr, 0, ds_record_selection{}, [](int64_t) { return kNaN; });
    const truth t(column);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    // A missing indicator becomes NaN, which multiple_phi skips; passing the plain truth value
    // would count it as 0.
    return multiple_phi(out, count, byIndexes, records_of(column), sel,
                        [&](int64_t i) { return t.isMissing(i) ? kNaN : t(i); });
}

bool DSCorrelations::calculateMultipleCorrelations(const DSColumnCategory &category, ds_corr_s *out, int64_t count,
                                                   const int32_t *byIndexes, const uint8_t *mask, int64_t length)
{
    const membership member(category);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(category.column, mask, length);
    // Never NaN: a record outside the category is a valid 0, so only the group number and the
    // selection can drop it.
    return multiple_phi(out, count, byIndexes, records_of(category.column), sel,
                        [&](int64_t i) { return member(i) ? 1.0 : 0.0; });
}

// One hue per entry of the column's index, in the same order; a NaN entry keeps its place as a NaN
// hue so that positions still match.
std::vector<double> DSCorrelations::hueIndex(DSIndicatorColumn *column)
{
    std::vector<double> hues;
    if (!column)
        return hues;
    const float *index = nullptr;
    const int64_t n = column->getIndex(&index);
    const DSValue labels = column->category_labels();
    for (int64_t j = 0; j < n; ++j) {
        if (std::isnan(index[j])) {
            hues.push_back(kNaN);
            continue;
        }
        const std::string key = index[j] > 0.5f ? "1" : "0";
        std::optional<std::string> label;
        if (labels.kind() == DSValue::Kind::Dictionary) {
            auto found = labels.dictionaryValue().find(key);
            if (found != labels.dictionaryValue().end() && found->second.kind() == DSValue::Kind::String)
                label = found->second.stringValue();
        }
        if (label) {
            // A hue stored in the table for the label wins; otherwise it is derived from the
            // label's text, so equal labels get equal hues.
            const double stored = DSColumnCategory::tableHueForLabel(column, *label);
            hues.push_back(std::isnan(stored) ? ds_hue_for_string(label->c_str()) : stored);
        } else {
            hues.push_back(ds_hue_for_string(key.c_str()));
        }
    }
    return hues;
}

// Counts the kept records by weight as false, true and missing, and builds the summary from these
// three numbers. A null column gives a summary without categories.
std::shared_ptr<DSColumnSummary> DSCorrelations::summaryForMask(DSIndicatorColumn *column, const uint8_t *mask,
                                                                int64_t length, double significance)
{
    auto summary = std::make_shared<DSColumnSummary>();
    summary->column = column;
    if (!column)
        return summary;
    const uint8_t *bits = nullptr, *missing = nullptr;
    const int64_t bytes = column->getBytes(&bits, &missing);
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    int64_t f = 0, t = 0, m = 0;
    for (int64_t i = 0; i < records_of(column); ++i) {
        if (!sel.kept(i))
            continue;
        const int64_t w = sel.weight(i);
        if (ds_bit(missing, bytes, i))
            m += w;
        else if (ds_bit(bits, bytes, i))
            t += w;
        else
            f += w;
    }
    // Two denominators: 30 false, 10 true and 10 missing give false a proportion of 30/50 = 0.6,
    // but 30/40 = 0.75 of the nonmissing.
    const double all = double(f + t + m), present = double(f + t);
    const DSValue labels = column->category_labels();
    auto make = [&](const char *text, int64_t count, int64_t index) {
        auto c = std::make_shared<DSTextColumnCategory>();
        c->textValue = text;
        c->count = count;
        c->index = index;
        c->nonempty_index = index;
        c->column = column;
        c->proportion = double(count) / all;
        c->proportion_of_nonmissing = double(count) / present;
        if (labels.kind() == DSValue::Kind::Dictionary) {
            const auto &d = labels.dictionaryValue();
            auto found = d.find(text);
            if (found != d.end())
                c->label = found->second.stringValue();
        }
        return c;
    };
    auto no = make("0", f, 0), yes = make("1", t, 1);
    // A NaN significance means that no intervals are wanted.
    if (std::isnan(significance)) {
        summary->proportion_lower_ci_total = kNaN;
    } else {
        double limits[2] = {kNaN, kNaN};
        ds_multinomial_confidence_interval(f, f + t, limits, significance);
        no->proportion_lower_ci = limits[0];
        no->proportion_upper_ci = limits[1];
        // With two categories one proportion is 1 minus the other, so the limits mirror and swap:
        // 0.2 to 0.5 for false gives 0.5 to 0.8 for true.
        yes->proportion_lower_ci = 1 - limits[1];
        yes->proportion_upper_ci = 1 - limits[0];
        summary->proportion_lower_ci_total = limits[0] + (1 - limits[1]);
    }
    if (f + t >= 1) {
        // The chi-square against equal counts, shortened for two categories: with 30 and 10 it is
        // 20 * 20 / 40 = 10, the same as 100/20 + 100/20 around the expected 20.
        summary->equal_counts_chi_square_val = (double(f) - double(t)) * (double(f) - double(t)) / present;
        summary->equal_counts_chi_square_dof = 1;
    } else {
        summary->equal_counts_chi_square_val = 0;
        summary->equal_counts_chi_square_dof = 0;
    }
    summary->total_count = f + t + m;
    summary->nonmissing_count = f + t;
    summary->categories = {no, yes};
    // The missing category exists only when its weight is positive, so code reading categories
    // cannot count on a third entry.
    if (m > 0) {
        auto miss = make("Missing", m, 2);
        miss->proportion_of_nonmissing = kNaN;
        miss->is_missing = true;
        summary->categories.push_back(miss);
    }
    summary->nonempty_categories = summary->categories;
    // The missing category is not the last one even when present: first and last span the real
    // values.
    summary->first_category = no;
    summary->last_category = yes;
    // The quartiles follow from the order false before true. With 20 of each, the median tie goes
    // to false, q3 is true as 40 < 80, and q1 is false. With 30 false and 10 true, 40 < 40 fails
    // and q3 is false too. Without nonmissing records the three stay unset.
    if (f + t > 0) {
        summary->median_category = f < t ? yes : no;
        summary->q3_category = f + t < 4 * t ? yes : no;
        summary->q1_category = f + t < 4 * f ? no : yes;
    }
    return summary;
}
