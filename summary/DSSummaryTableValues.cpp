/*
 * Produces the cells of a summary table, one for each pairing of a column, or a category of a
 * column, with a statistic's identifier. Statistics are computed on demand and kept in the
 * column's caches, where a count of -1 or a null summary means not computed yet; the cell
 * functions then only read them. A cached result is returned whatever mask or significance is
 * passed later, so the caches must be reset when either changes. Many columns can be filled ahead
 * in parallel, after which asking for single cells finds the work done.
 */
#include "DSSummaryTableValues.h"

#include <cmath>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSCorrelations.h"
#include "DSDataColumn.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericColumnCategory.h"
#include "DSNumericStatistics.h"
#include "DSTextColumn.h"
#include "DSTextColumnCategory.h"
#include "DSTimeColumn.h"
#include "ds_parallel.h"
#include "probdist.h"

namespace {

bool is_one_of(const std::string &s, std::initializer_list<const char *> list)
{
    for (const char *each : list)
        if (s == each)
            return true;
    return false;
}

// Options of the time statistics: every field.
constexpr int64_t kAllTimeStats = 255;

// Compares positions, not pointers, so it holds for separate objects describing the same category,
// but only within one column. A null on either side, or on both, is no match.
bool same_category(const std::shared_ptr<DSColumnCategory> &a, const std::shared_ptr<DSColumnCategory> &b)
{
    return a && b && a->index == b->index;
}

} // namespace

const std::vector<DSSummaryTableColumnInfo> &ds_summary_table_columns()
{
    // Built once, on first use. The bits are distinct powers of two that add up to a set of shown
    // columns: count and median together are 8 + 1024 = 1032. A new entry needs a bit of its own,
    // and its identifier must be handled by the value functions below.
    static const std::vector<DSSummaryTableColumnInfo> columns = {
        {"name", "Column Name", 1},
        {"title", "Description", 2},
        {"preview", "Picture", 4},
        {"count", "Count", 8},
        {"mean", "Mean", 16},
        {"stddev", "Standard Deviation", 32},
        {"stderr", "Standard Error of the Mean", 64},
        {"confidence-interval", "Confidence Interval", 128},
        {"min", "Minimum", 256},
        {"lower-quartile", "Lower Quartile", 512},
        {"median", "Median", 1024},
        {"upper-quartile", "Upper Quartile", 2048},
        {"max", "Maximum", 4096},
        {"range", "Range", 8192},
        {"iqr", "Interquartile Range", 16384},
        {"mad", "Median Absolute Deviation", 32768},
    };
    return columns;
}

int64_t ds_summary_table_column_bit(const std::string &identifier)
{
    for (const DSSummaryTableColumnInfo &info : ds_summary_table_columns())
        if (identifier == info.identifier)
            return info.bit;
    // Zero for an unknown identifier matches nothing when tested against a set of shown columns.
    return 0;
}

// NaN is accepted and is the normal way to say that a statistic has no value, because isEmpty()
// recognizes it.
DSSummaryCellValue DSSummaryCellValue::ofNumber(double v)
{
    DSSummaryCellValue c;
    c.kind = Number;
    c.number = v;
    return c;
}

// A count is never empty, so a column without values shows 0 and not a blank.
DSSummaryCellValue DSSummaryCellValue::ofCount(int64_t v)
{
    DSSummaryCellValue c;
    c.kind = Count;
    c.count = v;
    return c;
}

DSSummaryCellValue DSSummaryCellValue::ofRange(double a, double b)
{
    DSSummaryCellValue c;
    c.kind = NumberRange;
    c.number = a;
    c.last = b;
    return c;
}

DSSummaryCellValue DSSummaryCellValue::ofTexts(const std::string &a, const std::string &b)
{
    DSSummaryCellValue c;
    c.kind = TextRange;
    c.text = a;
    c.last_text = b;
    return c;
}

// The second field carries a duration here, not the end of a range, and isEmpty() ignores it.
DSSummaryCellValue DSSummaryCellValue::ofDate(double seconds, double duration)
{
    DSSummaryCellValue c;
    c.kind = Date;
    c.number = seconds;
    c.last = duration;
    return c;
}

DSSummaryCellValue DSSummaryCellValue::ofText(const std::string &t)
{
    DSSummaryCellValue c;
    c.kind = Text;
    c.text = t;
    return c;
}

bool DSSummaryCellValue::isEmpty() const
{
    switch (kind) {
    case None:
        return true;
    case Number:
    case Date:
        return std::isnan(number);
    // One unknown end is enough to blank the whole range.
    case NumberRange:
        return std::isnan(number) || std::isnan(last);
    default:
        // Counts and texts are never empty, not even a text of length zero.
        return false;
    }
}

std::shared_ptr<DSColumnSummary> DSSummaryTableValues::summaryOfColumn(DSColumn *column,
                                                                       const DSSummaryTableContext &context)
{
    // A null column is allowed and gives a null summary, as does a column without caches; callers
    // check the result.
    DSColumnCaches *caches = column ? DSColumnStatistics::caches(column) : nullptr;
    if (!caches)
        return nullptr;
    // The first call fixes the mask and significance behind the cached summary; later calls get
    // the same object even with another context.
    if (!caches->temp_summary)
        caches->temp_summary =
            DSColumnStatistics::summaryForMask(column, context.mask, context.length, context.significance);
    return caches->temp_summary;
}

bool DSSummaryTableValues::isExpandable(DSColumn *column)
{
    if (dynamic_cast<DSIndicatorColumn *>(column))
        return true;
    // Has to come before the general test, so that a time column is not expandable even when it is
    // treated as categories. A null column passes through both casts and ends up false in the last
    // line.
    if (dynamic_cast<DSTimeColumn *>(column))
        return false;
    return column && column->treat_as_categories();
}

// Computes just the group of statistics that the identifier needs. The identifiers listed here
// must match the fields read by the value functions, or a cell would be built from a group that
// was never filled.
void DSSummaryTableValues::refreshSummaryForColumn(DSColumn *column, const std::string &identifier,
                                                   const DSSummaryTableContext &context)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (!caches)
        return;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        // Range is listed although it is not stored: it is later taken as max minus min from this
        // same group.
        if (is_one_of(identifier, {"count", "min", "max", "range"}) && caches->temp_stats_minmax.count == -1)
            caches->temp_stats_minmax =
                DSNumericStatistics::calculateStatsWithMask(numeric, context.mask, context.length, kDSStatsMinMax);
        // Moments are skipped for a numeric column treated as categories, since its cells for
        // these identifiers stay blank.
        if (is_one_of(identifier, {"mean", "stddev", "stderr", "confidence-interval"}) &&
            !column->treat_as_categories() && caches->temp_stats_moments.count == -1)
            caches->temp_stats_moments =
                DSNumericStatistics::calculateStatsWithMask(numeric, context.mask, context.length, kDSStatsMoments);
        if (is_one_of(identifier, {"median", "lower-quartile", "upper-quartile", "iqr", "mad"}) &&
            caches->temp_stats_quantiles.count == -1)
            caches->temp_stats_quantiles = DSNumericStatistics::calculateStatsWithMask(
                numeric, context.mask, context.length, kDSStatsQuartiles);
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        // One pass gives every statistic of 0/1 values.
        if (caches->temp_stats_minmax.count == -1)
            caches->temp_stats_minmax =
                DSNumericStatistics::calculateStatsWithMask(indicator, context.mask, context.length);
        // Copied so that the cell function can read the same three groups for an indicator as for
        // a numeric column.
        if (caches->temp_stats_moments.count == -1)
            caches->temp_stats_moments = caches->temp_stats_minmax;
        if (caches->temp_stats_quantiles.count == -1)
            caches->temp_stats_quantiles = caches->temp_stats_minmax;
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        if (is_one_of(identifier, {"count", "min", "max", "lower-quartile", "median", "upper-quartile"}) &&
            time->temp_time_stats().count == -1)
            time->setTemp_time_stats(time->calculateStatsForMask(context.mask, context.length, kAllTimeStats));
    }
    // Done for any identifier, even one that needs no summary. Indicators are included because
    // their confidence interval is taken from the category counts.
    if (!caches->temp_summary && (dynamic_cast<DSIndicatorColumn *>(column) || column->treat_as_categories()))
        summaryOfColumn(column, context);
}

// Fills the caches for the shown statistics of many columns. It is an optimization only: a column
// skipped here is computed when its first cell is asked for.
void DSSummaryTableValues::refreshSummaryForColumns(const std::vector<DSColumn *> &columns, int64_t shown_bits,
                                                    const DSSummaryTableContext &context)
{
    std::vector<std::string> identifiers;
    for (const DSSummaryTableColumnInfo &info : ds_summary_table_columns())
        if (info.bit & shown_bits)
            identifiers.push_back(info.identifier);
    std::vector<DSColumn *> ahead;
    for (DSColumn *column : columns) {
        DSColumnCaches *caches = DSColumnStatistics::caches(column);
        // Columns of other kinds, and those without caches, are left to the one-by-one path.
        if (!dynamic_cast<DSDataColumn *>(column) || !caches)
            continue;
        const bool categories = column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column);
        auto *numeric = dynamic_cast<DSNumericColumn *>(column);
        auto *time = dynamic_cast<DSTimeColumn *>(column);
        // Looks for any group still missing, whether or not a shown statistic needs it, so a
        // column can be due and then get little work from the identifiers.
        const bool due = (categories && !caches->temp_summary) ||
                         (numeric && (caches->temp_stats_minmax.count == -1 ||
                                      caches->temp_stats_quantiles.count == -1 ||
                                      (!categories && caches->temp_stats_moments.count == -1))) ||
                         (time && time->temp_time_stats().count == -1);
        if (!due)
            continue;
        // What the statistics read, made now on this thread.
        const uint8_t *missing = nullptr;
        const int32_t *weights = nullptr;
        // The pointers fetched here are not used afterwards; the calls matter because the columns
        // prepare their data in them, leaving the workers to read it. If a statistic starts
        // reading another array of the column, its getter belongs here too.
        column->getMissingMask(&missing);
        column->getFrequencyWeights(&weights);
        if (numeric) {
            const double *values = nullptr;
            numeric->getValues(&values);
        } else if (time) {
            const double *values = nullptr, *intervals = nullptr;
            time->getTimeValues(&values, &intervals);
        }
        if (categories) {
            const int32_t *indexed = nullptr, *order = nullptr;
            int64_t bins = 0;
            column->getIndexedValues(&indexed, &bins);
            column->getIndexedValueOrder(&order);
            if (numeric) {
                const double *index = nullptr;
                numeric->getIndex(&index);
            }
        }
        // A column listed twice would be added twice, as nothing is computed until the loop ends,
        // and two workers could then write the same caches. Pass each column once.
        ahead.push_back(column);
    }
    // The work is split by column, not by statistic: all identifiers of one column run in turn on
    // one thread, so its caches have a single writer.
    ds_parallel_for(unsigned(ahead.size()), uint64_t(ahead.size()), [&](unsigned, int64_t first, int64_t last) {
        for (int64_t k = first; k < last; ++k)
            for (const std::string &identifier : identifiers)
                refreshSummaryForColumn(ahead[size_t(k)], identifier, context);
    });
}

namespace {

DSSummaryCellValue numeric_or_indicator_value(DSColumn *column, const std::string &identifier,
                                              const DSSummaryTableContext &context)
{
    // Expects caches that exist and have been refreshed for this identifier; nothing is computed
    // here apart from the summary an indicator's interval may need.
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    const ds_stats_s &minmax = caches->temp_stats_minmax;
    const ds_stats_s &moments = caches->temp_stats_moments;
    const ds_stats_s &quantiles = caches->temp_stats_quantiles;
    const bool indicator = dynamic_cast<DSIndicatorColumn *>(column) != nullptr;
    if (identifier == "min")
        return DSSummaryCellValue::ofNumber(minmax.min);
    if (identifier == "max")
        return DSSummaryCellValue::ofNumber(minmax.max);
    if (identifier == "count")
        return DSSummaryCellValue::ofCount(minmax.count);
    if (identifier == "lower-quartile")
        return DSSummaryCellValue::ofNumber(quantiles.q1);
    if (identifier == "median")
        return DSSummaryCellValue::ofNumber(quantiles.med);
    if (identifier == "upper-quartile")
        return DSSummaryCellValue::ofNumber(quantiles.q3);
    // The order of the tests matters. Numeric columns treated as categories still show the
    // extremes, count and quartiles above, but nothing below this point; indicators go on.
    if (!indicator && column->treat_as_categories())
        return DSSummaryCellValue::none();
    if (identifier == "mean")
        return DSSummaryCellValue::ofNumber(moments.avg);
    if (identifier == "range")
        return DSSummaryCellValue::ofNumber(minmax.max - minmax.min);
    if (identifier == "iqr")
        return DSSummaryCellValue::ofNumber(quantiles.q3 - quantiles.q1);
    if (identifier == "mad")
        return DSSummaryCellValue::ofNumber(quantiles.mad);
    if (identifier == "stddev")
        return DSSummaryCellValue::ofNumber(std::sqrt(moments.var_unbiased));
    // Whatever the helper's name says, its result serves here as the standard error, both for its
    // own cell and for the interval below.
    const double stderr_value = ds_standard_deviation(moments.count, moments.var_unbiased);
    if (identifier == "stderr")
        return DSSummaryCellValue::ofNumber(stderr_value);
    if (identifier == "confidence-interval") {
        // Bounds that stay NaN make the cell empty instead of showing numbers that were never set.
        double out[2] = {NAN, NAN};
        if (indicator) {
            std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(column, context);
            // The interval is for the share of the second category, so with fewer than two there
            // is no entry 1 to read and the cell stays blank.
            if (!summary || summary->categories.size() < 2)
                return DSSummaryCellValue::none();
            ds_multinomial_confidence_interval(summary->categories[1]->count, summary->nonmissing_count, out,
                                               context.significance);
        } else {
            // The t interval uses count - 1 degrees of freedom, which must be at least 1.
            if (moments.count < 2)
                return DSSummaryCellValue::none();
            // This helper is given the confidence level, while the multinomial one above takes the
            // significance itself: a significance of 0.05 is passed here as 0.95 and there as
            // 0.05.
            ds_confidence_interval_t(int32_t(moments.count - 1), out, moments.avg, stderr_value,
                                     1 - context.significance);
        }
        return DSSummaryCellValue::ofRange(out[0], out[1]);
    }
    return DSSummaryCellValue::none();
}

// Reads the statistics kept by the time column itself, not the shared caches, so they must have
// been refreshed before. Identifiers without a meaning for dates, such as the mean, give no value.
DSSummaryCellValue time_value(DSTimeColumn *column, const std::string &identifier)
{
    const ds_time_stats_s stats = column->temp_time_stats();
    if (identifier == "count")
        return DSSummaryCellValue::ofCount(stats.count);
    double seconds = NAN;
    if (identifier == "min")
        seconds = stats.min_start;
    else if (identifier == "max")
        seconds = stats.max_start;
    else if (identifier == "lower-quartile")
        seconds = stats.q1_start;
    else if (identifier == "median")
        seconds = stats.med_start;
    else if (identifier == "upper-quartile")
        seconds = stats.q3_start;
    else
        return DSSummaryCellValue::none();
    if (std::isnan(seconds))
        return DSSummaryCellValue::none();
    // Every date carries the smallest interval of the column as its duration, whichever statistic
    // it shows.
    return DSSummaryCellValue::ofDate(seconds, stats.min_interval);
}

std::string category_text(const std::shared_ptr<DSColumnCategory> &category)
{
    return category ? category->formattedValue() : std::string();
}

DSSummaryCellValue category_column_value(const std::shared_ptr<DSColumnSummary> &summary,
                                         const std::string &identifier)
{
    if (!summary)
        return DSSummaryCellValue::none();
    if (identifier == "count")
        return DSSummaryCellValue::ofCount(summary->nonmissing_count);
    // Stays null for an identifier that has no category, such as the mean, and then the cell has
    // no value, just as when the summary lacks that category.
    std::shared_ptr<DSColumnCategory> category;
    if (identifier == "min")
        category = summary->first_category;
    else if (identifier == "lower-quartile")
        category = summary->q1_category;
    else if (identifier == "median")
        category = summary->median_category;
    else if (identifier == "upper-quartile")
        category = summary->q3_category;
    else if (identifier == "max")
        category = summary->last_category;
    return category ? DSSummaryCellValue::ofText(category_text(category)) : DSSummaryCellValue::none();
}

} // namespace

// Answers the descriptive identifiers first, which need no statistics, then refreshes the caches
// and chooses a reader by the kind of column.
DSSummaryCellValue DSSummaryTableValues::valueForColumn(DSColumn *column, const std::string &identifier,
                                                        const DSSummaryTableContext &context)
{
    if (!column)
        return DSSummaryCellValue::none();
    if (identifier == "name")
        return DSSummaryCellValue::ofText(column->name());
    if (identifier == "title")
        return DSSummaryCellValue::ofText(column->title());
    if (identifier == "preview")
        return DSSummaryCellValue::none();
    // Must come before the readers below, which trust the caches to be filled.
    refreshSummaryForColumn(column, identifier, context);
    // Has to precede the choice by kind: categories have no difference to compute, so range and
    // interquartile range are shown as a pair of names, from the first to the last category or
    // from the lower to the upper quartile. The numeric reader would leave both blank.
    if (column->treat_as_categories() && (identifier == "range" || identifier == "iqr")) {
        std::shared_ptr<DSColumnSummary> summary = summaryOfColumn(column, context);
        if (!summary)
            return DSSummaryCellValue::none();
        const auto &a = identifier == "range" ? summary->first_category : summary->q1_category;
        const auto &b = identifier == "range" ? summary->last_category : summary->q3_category;
        if (!a || !b)
            return DSSummaryCellValue::none();
        return DSSummaryCellValue::ofTexts(category_text(a), category_text(b));
    }
    // Tested before the general category case, so a time column treated as categories still shows
    // dates for its extremes and quartiles.
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time_value(time, identifier);
    if (dynamic_cast<DSNumericColumn *>(column) || dynamic_cast<DSIndicatorColumn *>(column))
        return numeric_or_indicator_value(column, identifier, context);
    // Reached by the remaining kinds, such as text columns; a column that is not treated as
    // categories falls through to no value.
    if (column->treat_as_categories())
        return category_column_value(summaryOfColumn(column, context), identifier);
    return DSSummaryCellValue::none();
}

// The cells of an expanded row reuse the column identifiers with other meanings: the mean cell
// holds a share, and the extremes and quartiles become check marks.
DSSummaryCellValue DSSummaryTableValues::valueForCategory(const std::shared_ptr<DSColumnCategory> &category,
                                                          const std::string &identifier,
                                                          const DSSummaryTableContext &context)
{
    if (!category)
        return DSSummaryCellValue::none();
    std::shared_ptr<DSColumnSummary> summary = summaryOfColumn(category->column, context);
    if (identifier == "name") {
        if (auto *numeric = dynamic_cast<DSNumericColumnCategory *>(category.get())) {
            // NaN is the value of the category that gathers the missing entries, so it gets a word
            // instead of a formatted number.
            if (std::isnan(numeric->numberValue))
                return DSSummaryCellValue::ofText("Missing");
            return DSSummaryCellValue::ofText(numeric->formattedValue());
        }
        // Line breaks are removed before formatting, so that the name stays on one line of the
        // table.
        if (auto *text = dynamic_cast<DSTextColumnCategory *>(category.get()))
            return DSSummaryCellValue::ofText(DSColumnCategory::formatText(category->column, text->valueWithoutNewlines()));
        return DSSummaryCellValue::ofText(category->formattedValue());
    }
    if (identifier == "title")
        return DSSummaryCellValue::ofText(category->label.value_or(std::string()));
    // A missing category has no share among the nonmissing values, so its share is taken of
    // everything. With 20 missing out of 100, it would show 0.2, while a category holding 40 of
    // the other 80 would show 0.5.
    if (identifier == "mean")
        return DSSummaryCellValue::ofNumber(category->is_missing ? category->proportion
                                                                 : category->proportion_of_nonmissing);
    if (identifier == "count")
        return DSSummaryCellValue::ofCount(category->count);
    std::shared_ptr<DSColumnCategory> marked;
    // Separates two cases in which the category can be null: a position this row might mark, and
    // an identifier that is not a position at all and must go on to the tests below.
    bool mark = false;
    // The comma makes both assignments one statement under the if. Splitting them without braces
    // would set the flag for every identifier and break the else chain.
    if (identifier == "min")
        marked = summary ? summary->first_category : nullptr, mark = true;
    else if (identifier == "lower-quartile")
        marked = summary ? summary->q1_category : nullptr, mark = true;
    else if (identifier == "median")
        marked = summary ? summary->median_category : nullptr, mark = true;
    else if (identifier == "upper-quartile")
        marked = summary ? summary->q3_category : nullptr, mark = true;
    else if (identifier == "max")
        marked = summary ? summary->last_category : nullptr, mark = true;
    // A row that is not at the position gets an empty text, which isEmpty() does not report as
    // empty. Several marks can fall on one row, for instance when one category holds both the
    // median and a quartile.
    if (mark)
        return DSSummaryCellValue::ofText(same_category(marked, category) ? "\u2713" : "");
    if (identifier == "confidence-interval") {
        // The interval is for a share of the nonmissing values, which a missing category is not
        // part of, and without a summary that total is unknown.
        if (category->is_missing || !summary)
            return DSSummaryCellValue::none();
        double out[2] = {NAN, NAN};
        ds_multinomial_confidence_interval(category->count, summary->nonmissing_count, out, context.significance);
        return DSSummaryCellValue::ofRange(out[0], out[1]);
    }
    return DSSummaryCellValue::none();
}
