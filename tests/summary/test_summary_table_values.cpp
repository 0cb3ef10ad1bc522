// The statistics table's cells of the reference data, no window: numeric
// columns over every record, a mask, frequency weights and two levels; an
// indicator with a missing value; a numeric column as categories, its rows
// with their shares, intervals and quartile marks; a time column's dates. Reference values:
//   Rscript tests/summary/reference/summary_cells_reference.R
// (t.test for the mean's interval, prop.test without continuity correction
// for Wilson's; the quartiles follow the table's rank rule, written out in R).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSSummaryTableValues.h"
#include "DSTimeDataColumn.h"
#include "summary_fixture.h"
#include "time_fixture.h"

namespace {

// Compares the cells that DSSummaryTableValues gives for a column or a category with numbers
// looked up by key in a reference file. A key is a case's prefix and a statistic, as in
// "x90.mean", or a prefix, a category's name and a statistic, as in "g.2.share". The prefix has to
// match the mask, weighting and significance that the cells are asked with, or the wrong reference
// is compared. cell_number reduces a cell to a double for the shared numeric check and for the
// tests. Each test builds its own data, so they can run in any order.
double cells_ref(const std::string &key)
{
    return reference_value_in("summary_cells_reference.txt", key);
}

// Gives NaN for a cell that is neither a count nor a number. NaN fails both EXPECT_EQ and
// EXPECT_NEAR, so an empty or text cell can't pass as a value.
double cell_number(DSColumn *column, const char *identifier, const DSSummaryTableContext &context)
{
    const DSSummaryCellValue v = DSSummaryTableValues::valueForColumn(column, identifier, context);
    if (v.kind == DSSummaryCellValue::Count)
        return double(v.count);
    return v.kind == DSSummaryCellValue::Number ? v.number : std::nan("");
}

// Checks every numeric cell of the column against the reference values of
// the prefix. An indicator's interval is Wilson's, its range and IQR are
// those of its categories, and it shows no MAD.
void expect_numeric_cells(DSColumn *column, const std::string &p, const DSSummaryTableContext &context,
                          bool indicator = false)
{
    // A tolerance of 0 makes EXPECT_NEAR demand the exact value, as for the count, the extremes
    // and the outer quartiles. The computed statistics get 1e-12 for rounding.
    const struct {
        const char *identifier, *key;
        double tolerance;
    } rows[] = {{"count", ".count", 0},       {"mean", ".mean", 1e-12},    {"stddev", ".sd", 1e-12},
                {"stderr", ".stderr", 1e-12}, {"min", ".min", 0},          {"max", ".max", 0},
                {"lower-quartile", ".q1", 0}, {"median", ".median", 1e-12}, {"upper-quartile", ".q3", 0},
                {"mad", ".mad", 1e-12}};
    for (const auto &row : rows) {
        if (indicator && std::string(row.identifier) == "mad")
            EXPECT_TRUE(DSSummaryTableValues::valueForColumn(column, "mad", context).isEmpty());
        else
            EXPECT_NEAR(cell_number(column, row.identifier, context), cells_ref(p + row.key), row.tolerance)
                << row.identifier;
    }
    // An indicator's range and IQR name categories, so they arrive as two texts in text and
    // last_text, and no difference can be taken.
    if (indicator) {
        const DSSummaryCellValue range = DSSummaryTableValues::valueForColumn(column, "range", context);
        const DSSummaryCellValue iqr = DSSummaryTableValues::valueForColumn(column, "iqr", context);
        // ASSERT in a helper returns from the helper only: the interval check below is skipped,
        // but the calling test goes on.
        ASSERT_EQ(range.kind, DSSummaryCellValue::TextRange);
        ASSERT_EQ(iqr.kind, DSSummaryCellValue::TextRange);
        // The categories of 0 and 1.
        auto label = [&](const char *key) { return cells_ref(p + key) == 1 ? "TRUE" : "FALSE"; };
        EXPECT_EQ(range.text, label(".min"));
        EXPECT_EQ(range.last_text, label(".max"));
        EXPECT_EQ(iqr.text, label(".q1"));
        EXPECT_EQ(iqr.last_text, label(".q3"));
    } else {
        // A numeric column's range and IQR are single widths, so the reference is the difference
        // of two keys, for instance ".max" less ".min", and needs no key of its own.
        EXPECT_NEAR(cell_number(column, "range", context), cells_ref(p + ".max") - cells_ref(p + ".min"), 1e-12);
        EXPECT_NEAR(cell_number(column, "iqr", context), cells_ref(p + ".q3") - cells_ref(p + ".q1"), 1e-12);
    }
    // The interval is one cell with two ends, the lower in number and the upper in last. Its kind
    // is checked first, because these fields are read directly and not through cell_number.
    const DSSummaryCellValue ci = DSSummaryTableValues::valueForColumn(column, "confidence-interval", context);
    ASSERT_EQ(ci.kind, DSSummaryCellValue::NumberRange);
    const std::string interval = indicator ? ".wilson" : ".ci";
    EXPECT_NEAR(ci.number, cells_ref(p + interval + ".lo"), 1e-9);
    EXPECT_NEAR(ci.last, cells_ref(p + interval + ".hi"), 1e-9);
}

TEST(SummaryTableValues, NumericCellsOverRecordsMaskWeightsAndLevels)
{
    // Records 0, 2, 4, 6, 8 and 10.
    const uint8_t even[] = {0x55, 0x05};
    // The context lists the mask, its length in bytes and the significance. A null mask of length
    // 0 takes every record, and a significance of 0.10 asks for the 90% interval, hence the prefix
    // "x90". The mask's lowest bit is the first record: 0x55 sets bits 0, 2, 4 and 6, and 0x05 in
    // the second byte sets records 8 and 10.
    const struct Case {
        const char *prefix;
        bool weighted;
        DSSummaryTableContext context;
    } cases[] = {
        {"x", false, {nullptr, 0, 0.05}},
        {"x90", false, {nullptr, 0, 0.10}},
        {"x.even", false, {even, 2, 0.05}},
        {"w.x", true, {nullptr, 0, 0.05}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        // Weighting is fixed when the table is built, so each case needs a table of its own.
        SummaryTable t(c.weighted);
        EXPECT_FALSE(DSSummaryTableValues::isExpandable(t.x));
        expect_numeric_cells(t.x, c.prefix, c.context);
        EXPECT_EQ(DSSummaryTableValues::valueForColumn(t.x, "name", c.context).text, "x");
        EXPECT_TRUE(DSSummaryTableValues::valueForColumn(t.x, "preview", c.context).isEmpty());
        // An unknown identifier has to give an empty cell, not an error or a stale value.
        EXPECT_TRUE(DSSummaryTableValues::valueForColumn(t.x, "no-such-statistic", c.context).isEmpty());
    }
}

TEST(SummaryTableValues, IndicatorCellsAndWilsonInterval)
{
    SummaryTable t(false);
    // The -1 in the sixth place is the missing value, which leaves six 1s and five 0s among twelve
    // records.
    StatsIndicator *ind = t.world.indicator(t.table, {1, 0, 1, 1, 0, -1, 1, 0, 0, 1, 1, 0}, "ind");
    ASSERT_TRUE(DSSummaryTableValues::isExpandable(ind));
    expect_numeric_cells(ind, "ind", {nullptr, 0, 0.05}, true);
}

TEST(SummaryTableValues, CategoryRowsShowCountShareIntervalAndQuartileMarks)
{
    const struct Case {
        const char *prefix;
        bool weighted;
        double significance;
    } cases[] = {{"g", false, 0.05}, {"g90", false, 0.10}, {"w.g", true, 0.05}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        SummaryTable t(c.weighted);
        const std::string p = c.prefix;
        const DSSummaryTableContext context{nullptr, 0, c.significance};
        ASSERT_TRUE(DSSummaryTableValues::isExpandable(t.g));
        // The column row: a count and the categories at the quartile ranks;
        // no moments.
        EXPECT_EQ(cell_number(t.g, "count", context),
                  cells_ref(p + ".1.count") + cells_ref(p + ".2.count") + cells_ref(p + ".3.count"));
        for (const char *none : {"mean", "stddev", "stderr", "confidence-interval", "mad"})
            EXPECT_TRUE(DSSummaryTableValues::valueForColumn(t.g, none, context).isEmpty()) << none;
        EXPECT_EQ(cell_number(t.g, "median", context), cells_ref(p + ".median"));
        const DSSummaryCellValue range = DSSummaryTableValues::valueForColumn(t.g, "range", context);
        ASSERT_EQ(range.kind, DSSummaryCellValue::TextRange);
        const DSSummaryCellValue iqr = DSSummaryTableValues::valueForColumn(t.g, "iqr", context);
        ASSERT_EQ(iqr.kind, DSSummaryCellValue::TextRange);
        // Category names are compared as numbers, so their formatting doesn't matter here.
        // from_chars leaves v as it was when nothing can be parsed, so such a text stays NaN and
        // fails the comparison.
        auto number_of = [](const std::string &text) {
            double v = NAN;
            std::from_chars(text.data(), text.data() + text.size(), v);
            return v;
        };
        EXPECT_EQ(number_of(range.text), cells_ref(p + ".min"));
        EXPECT_EQ(number_of(range.last_text), cells_ref(p + ".max"));
        EXPECT_EQ(number_of(iqr.text), cells_ref(p + ".q1"));
        EXPECT_EQ(number_of(iqr.last_text), cells_ref(p + ".q3"));

        // The same context goes to the summary and to its cells, so that the category rows are
        // drawn from the records the column row describes.
        std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(t.g, context);
        ASSERT_TRUE(summary);
        int seen = 0;
        for (const auto &category : summary->categories) {
            // The missing category has no number for a name and no reference key, so it would fail
            // every check below.
            if (category->is_missing)
                continue;
            const std::string name = DSSummaryTableValues::valueForCategory(category, "name", context).text;
            const double value = number_of(name);
            SCOPED_TRACE(name);
            ++seen;
            // The category's name becomes part of the key, so here its text does matter: the name
            // "2" in the case "w.g" reads "w.g.2.count".
            const std::string k = p + "." + name;
            EXPECT_EQ(DSSummaryTableValues::valueForCategory(category, "count", context).count,
                      int64_t(cells_ref(k + ".count")));
            // In a category row the mean column holds the category's share, a fraction and not a
            // percentage.
            EXPECT_NEAR(DSSummaryTableValues::valueForCategory(category, "mean", context).number,
                        cells_ref(k + ".share"), 1e-12);
            const DSSummaryCellValue ci =
                DSSummaryTableValues::valueForCategory(category, "confidence-interval", context);
            ASSERT_EQ(ci.kind, DSSummaryCellValue::NumberRange);
            EXPECT_NEAR(ci.number, cells_ref(k + ".wilson.lo"), 1e-9);
            EXPECT_NEAR(ci.last, cells_ref(k + ".wilson.hi"), 1e-9);
            // The row holding each quartile rank is ticked in its column.
            for (const auto &[identifier, key] : {std::pair{"min", ".min"}, {"lower-quartile", ".q1"},
                                                  {"median", ".median"}, {"upper-quartile", ".q3"},
                                                  {"max", ".max"}}) {
                const std::string mark = DSSummaryTableValues::valueForCategory(category, identifier, context).text;
                // Every other row must have an empty text here. One row can carry several ticks,
                // when two of the ranks fall in the same category.
                EXPECT_EQ(mark, value == cells_ref(p + key) ? "\u2713" : "") << identifier;
            }
        }
        // Without this count, a summary with no categories would skip the loop and pass.
        EXPECT_EQ(seen, 3);
    }
}

TEST(SummaryTableValues, TimeCellsAreDatesWithTheColumnsInterval)
{
    TimeWorld world(8);
    // Seven dates remain beside the missing one, in no order. Sorted, the fourth is 15 January
    // 2003, which is the median.
    DSTimeDataColumn *t = world.time({gmt(2003, 5, 1), gmt(2001, 2, 11), NAN, gmt(2004, 12, 31), gmt(2002, 7, 4),
                                      gmt(2003, 1, 15), gmt(2001, 11, 30), gmt(2005, 6, 6)});
    const DSSummaryTableContext context{nullptr, 0, 0.05};
    EXPECT_FALSE(DSSummaryTableValues::isExpandable(t));
    EXPECT_EQ(cell_number(t, "count", context), cells_ref("time.count"));
    for (const auto &[identifier, key] : {std::pair{"min", "time.min"}, {"lower-quartile", "time.q1"},
                                          {"median", "time.median"}, {"upper-quartile", "time.q3"},
                                          {"max", "time.max"}}) {
        const DSSummaryCellValue v = DSSummaryTableValues::valueForColumn(t, identifier, context);
        ASSERT_EQ(v.kind, DSSummaryCellValue::Date) << identifier;
        EXPECT_EQ(v.number, cells_ref(key)) << identifier;
        // For a date cell, last holds the column's interval in seconds and not a second end: 86400
        // is one day, as these dates are whole days.
        EXPECT_EQ(v.last, 86400) << identifier;
    }
    // Range and IQR are empty too, although the minimum, maximum and quartiles they would be taken
    // from are shown.
    for (const char *none : {"mean", "stddev", "stderr", "confidence-interval", "range", "iqr", "mad"})
        EXPECT_TRUE(DSSummaryTableValues::valueForColumn(t, none, context).isEmpty()) << none;
}

} // namespace
