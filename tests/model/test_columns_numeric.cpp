// Numeric columns: index, per-record index, display order, counts with
// weights and masks, the missing-values predicate, sorted and weighted
// values, bins, labels and categories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "DSCompoundPredicate.h"
#include "DSNumberFormatter.h"
#include "DSPredicate.h"
#include "columns_fixture.h"

namespace {

// NaN marks a missing value here, both as a stored input and as the last entry of an expected
// index. It compares unequal to itself, so a plain equality check against it fails even when the
// result is right. Each test builds its own ColumnsWorld with a fixed record count and adds
// columns to it, so settings and cached results made on one column can't leak into another test.
const double NaN = std::nan("");

// Copies the index out of the column's buffer, so the result stays valid when the column later
// rebuilds its index.
std::vector<double> index_of(DSNumericColumn *c)
{
    const double *index = nullptr;
    const int64_t n = c->getIndex(&index);
    return std::vector<double>(index, index + n);
}

// Compares element by element because vector equality would fail on a NaN in the same place on
// both sides. The size assertion comes first so that the loop can't read past the shorter vector;
// when it fails it leaves only this helper, and the calling test goes on.
void expect_same(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << i;
        else
            EXPECT_EQ(got[i], want[i]) << i;
    }
}

TEST(ColumnsNumeric, IndexPerRecordIndexAndCounts)
{
    // The index holds the distinct values in ascending order with NaN last, and indexed gives each
    // record's position in it. For 3, 1, NaN, 3 the index is 1, 3, NaN, so the records map to 1,
    // 0, 2, 1. Records past the stored values count as NaN: with two values in a table of four,
    // records 2 and 3 map to position 1. The last two cases sit on either side of a switch between
    // lookup methods, which must not show in the results.
    const struct {
        const char *name;
        int64_t records;
        std::vector<double> values;
        std::vector<double> index;
        std::vector<int32_t> indexed;
        int64_t unique;
    } cases[] = {
        {"with missing", 4, {3, 1, NaN, 3}, {1, 3, NaN}, {1, 0, 2, 1}, 3},
        {"no values", 0, {}, {NaN}, {}, 1},
        {"stored buffer shorter than the table", 4, {2, 2}, {2, NaN}, {0, 0, 1, 1}, 2},
        {"direct table edge", 2, {0, 8190}, {0, 8190}, {0, 1}, 2},
        {"hash edge", 2, {0, 8191}, {0, 8191}, {0, 1}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(c.records);
        DSNumericDataColumn *column = world.numeric(c.values);
        EXPECT_EQ(column->numberOfUniqueValues(), c.unique);
        expect_same(index_of(column), c.index);
        EXPECT_EQ(column->numberOfBins(), int64_t(c.index.size()));
        const int32_t *indexed = nullptr;
        int64_t bins = -1;
        const int64_t n = column->getIndexedValues(&indexed, &bins);
        EXPECT_EQ(std::vector<int32_t>(indexed, indexed + n), c.indexed);
        // With no records there are no positions to report, and the bin count handed back is left
        // unchecked.
        if (n > 0) {
            EXPECT_EQ(bins, int64_t(c.index.size()));
        }
    }
}

TEST(ColumnsNumeric, DisplayOrderFollowsOrderedValues)
{
    ColumnsWorld world(4);
    DSNumericDataColumn *column = world.numeric({3, 1, NaN, 3});
    const int32_t *order = nullptr;
    ASSERT_EQ(column->getIndexedValueOrder(&order), 3);
    // Without ordered values the display order is simply that of the index.
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{0, 1, 2}));
    // 7 is not in the index [1, 3, NaN] and is skipped.
    column->setOrdered_values(DSValue::array({DSValue::real(3), DSValue::real(7), DSValue::real(1)}));
    ASSERT_EQ(column->getIndexedValueOrder(&order), 3);
    // Listing 3 before 1 swaps the first two positions. NaN is not in the list and keeps its place
    // at the end.
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{1, 0, 2}));
}

TEST(ColumnsNumeric, CountsWithWeightsAndMasks)
{
    ColumnsWorld world(4);
    DSNumericDataColumn *column = world.numeric({5, 5, NaN, 2});
    DSNumericDataColumn *weights = world.numeric({2, 3, 1, 0.5}, "w");
    const ds_num_counts_s *counts = nullptr;
    // A null mask means that no record is filtered out. The counts follow the index 2, 5, NaN,
    // giving 1, 2 and 1.
    ASSERT_EQ(column->getCounts(&counts, nullptr, 0), 3);
    EXPECT_EQ(counts[0].value, 2);
    EXPECT_EQ(counts[0].count, 1);
    EXPECT_EQ(counts[1].count, 2);
    EXPECT_EQ(counts[2].count, 1);
    EXPECT_EQ(counts[2].is_missing, 1);
    EXPECT_EQ(counts[1].is_missing, 0);

    // Counts were already requested without weights, so the next call must not hand back the
    // earlier result. The two records holding 5 now add 2 + 3 = 5, and the missing record adds its
    // weight of 1.
    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(weights);
    ASSERT_EQ(column->getCounts(&counts, nullptr, 0), 3);
    EXPECT_EQ(counts[0].count, 0); // weight 0.5 is no whole number
    EXPECT_EQ(counts[1].count, 5);
    EXPECT_EQ(counts[2].count, 1);

    // A non-null mask of length 0 keeps nothing; the flags stay.
    const uint8_t all = 0xff;
    ASSERT_EQ(column->getCounts(&counts, &all, 0), 3);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(counts[j].count, 0);
    EXPECT_EQ(counts[2].is_missing, 1);
    EXPECT_EQ(counts[0].is_missing, 0);

    // Weights still apply under the mask. Of the two records holding 5 only record 0 is kept,
    // giving 2; record 3 is kept as well, but its weight of 0.5 counts as 0.
    const std::vector<uint8_t> mask = columns_mask(4, {0, 3});
    ASSERT_EQ(column->getCounts(&counts, mask.data(), 1), 3);
    EXPECT_EQ(counts[1].count, 2);
    EXPECT_EQ(counts[0].count, 0);
}

// Joins the tests with OR, so a record is missing as soon as one of them matches. The predicate
// reaches the column in its stored string form, which means the tests also cover writing it out
// and reading it back.
DSValue predicate_of(std::vector<DSPredicateRef> tests)
{
    auto compound = DSCompoundPredicate::orPredicateWithSubpredicates(std::move(tests));
    return DSValue::predicate(compound->storedString());
}

// The left side is a constant string, "value" or "label", not a key path. It tells the column
// whether to test the number itself or the label given to that number.
DSPredicateRef compare(const char *left, DSComparisonPredicate::OperatorType op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

// Turns the bit mask into a list of record numbers, ascending, so that a failure shows which
// records differ. The mask stays the column's own and is not freed here.
std::vector<int> missing_records(DSColumn *column, int64_t records)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<int> out;
    for (int64_t i = 0; i < records; ++i)
        if (ds_mask_bit(mask, length, i))
            out.push_back(int(i));
    return out;
}

TEST(ColumnsNumeric, NaNRecordsOfALargeColumnAreMissing)
{
    // NaN first, last, on both sides of chunk boundaries, and the records
    // past the stored values; and a column without NaN.
    const int64_t stored = 100003, records = 100010;
    const std::vector<int> nan_at = {0, 4095, 4096, 4223, 4224, 4225, 8447, 8448, 50000, 100002};
    std::vector<double> values(size_t(stored), 1.5);
    for (int i : nan_at)
        values[size_t(i)] = NaN;
    ColumnsWorld world(records);
    DSNumericDataColumn *column = world.numeric(values);
    // Both parts are in ascending order, as missing_records returns them: first the stored NaN
    // positions, then the seven records 100003 to 100009 that have no stored value.
    std::vector<int> expected = nan_at;
    for (int64_t i = stored; i < records; ++i)
        expected.push_back(int(i));
    EXPECT_EQ(missing_records(column, records), expected);
    values.assign(size_t(records), 2.0);
    DSNumericDataColumn *full = world.numeric(values, "full");
    EXPECT_TRUE(missing_records(full, records).empty());
}

TEST(ColumnsNumeric, MissingValuesPredicate)
{
    using Op = DSComparisonPredicate::OperatorType;
    // Record 2 is NaN and appears in every expected list below, whether or not the predicate is
    // applied.
    const std::vector<double> values = {90, 99, NaN, -1, 5, 7, 8, 9};
    // Keys are the numbers written as text. Only 5, 7, 8 and 9 have labels, which are records 4 to
    // 7; the other records match none of the label tests.
    const DSValue labels = DSValue::dictionary({{"5", DSValue::string("Refused")},
                                                {"7", DSValue::string("Not ASKED")},
                                                {"8", DSValue::string("sk")},
                                                {"9", DSValue::string("Don't know")}});
    // Bounds matter in several cases: 90 is not greater than 90, while Between takes in both ends,
    // so 7 to 9 covers records 5, 6 and 7. Label tests ignore case, so "SK" matches "sk" in record
    // 6. "xsk" is longer than that label and must not match it.
    const struct {
        const char *name;
        std::vector<DSPredicateRef> tests;
        bool apply;
        std::vector<int> missing;
    } cases[] = {
        {"greater than 90", {compare("value", Op::GreaterThan, 90.0)}, true, {1, 2}},
        {"not applied", {compare("value", Op::GreaterThan, 90.0)}, false, {2}},
        {"less than or equal", {compare("value", Op::LessThanOrEqualTo, 5.0)}, true, {2, 3, 4}},
        {"not equal marks NaN too", {compare("value", Op::NotEqualTo, 90.0)}, true, {1, 2, 3, 4, 5, 6, 7}},
        {"between", {compare("value", Op::Between, DSPredicateValue::Array{7.0, 9.0})}, true, {2, 5, 6, 7}},
        {"equal values", {compare("value", Op::EqualTo, 99.0), compare("value", Op::EqualTo, -1.0)}, true, {1, 2, 3}},
        {"four equal values by binary search",
         {compare("value", Op::EqualTo, 99.0), compare("value", Op::EqualTo, -1.0),
          compare("value", Op::EqualTo, 5.0), compare("value", Op::EqualTo, 8.0)},
         true,
         {1, 2, 3, 4, 6}},
        {"label ends with, any case", {compare("label", Op::EndsWith, "ASKED")}, true, {2, 5}},
        {"label shorter than the text", {compare("label", Op::EndsWith, "xsk")}, true, {2}},
        {"label as long as the text", {compare("label", Op::EndsWith, "SK")}, true, {2, 6}},
        {"label begins with", {compare("label", Op::BeginsWith, "refu")}, true, {2, 4}},
        {"label contains", {compare("label", Op::Contains, "KNOW")}, true, {2, 7}},
        {"label equal", {compare("label", Op::EqualTo, "sk")}, true, {2, 6}},
        {"empty right side skipped", {compare("label", Op::EqualTo, "")}, true, {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the predicate and any cached mask of one case out of the
        // next.
        ColumnsWorld world(8);
        DSNumericDataColumn *column = world.numeric(values);
        column->setCategory_labels(labels);
        column->setMissing_values_predicate(predicate_of(c.tests));
        column->setApply_missing_values_predicate(c.apply);
        EXPECT_EQ(missing_records(column, 8), c.missing);
    }
}

TEST(ColumnsNumeric, SortedAndWeightedValues)
{
    ColumnsWorld world(4);
    DSNumericDataColumn *column = world.numeric({2, 1, 2, NaN});
    DSNumericDataColumn *weights = world.numeric({1, 4, 2, 9}, "w");
    const double *sorted = nullptr;
    const int64_t *records = nullptr;
    // This overload keeps one entry per record and drops the NaN record, so 2 appears twice. Its
    // arrays are const and belong to the column, so they are not freed.
    ASSERT_EQ(column->getSortedValues(&sorted, &records), 3);
    EXPECT_EQ(std::vector<double>(sorted, sorted + 3), (std::vector<double>{1, 2, 2}));
    EXPECT_EQ(records[0], 1);

    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(weights);
    double *values = nullptr;
    int64_t *w = nullptr;
    int64_t total = 0;
    // This overload merges equal values and adds up their weights: 1 has weight 4, and 2 has 1 + 2
    // = 3, for a total of 7. The NaN record's weight of 9 is left out. Both arrays belong to the
    // caller, who must release them with std::free.
    ASSERT_EQ(column->getSortedValues(&values, &w, &total, nullptr, 0), 2);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[1], 3);
    EXPECT_EQ(total, 7);
    std::free(values);
    std::free(w);

    // Under a row mask keeping records 0 and 1 only.
    const std::vector<uint8_t> mask = columns_mask(4, {0, 1});
    ASSERT_EQ(column->getSortedValues(&values, &w, &total, mask.data(), 1), 2);
    // Record 2 is masked out, so the value 2 keeps only the weight 1 of record 0, and the total is
    // 4 + 1 = 5.
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(total, 5);
    std::free(values);
    std::free(w);

    // Differences to another column, with their weights.
    DSNumericDataColumn *other = world.numeric({1, 1, 1, 1}, "o");
    double *d = nullptr;
    int32_t *dw = nullptr;
    // Each difference is this column minus the other: 1, 0 and 1 for records 0 to 2, with the NaN
    // record skipped. Unlike the weighted values above, equal differences are not merged. The
    // smallest, 0, comes from record 1 and carries its weight of 4. These arrays are the caller's
    // to free too.
    ASSERT_EQ(column->getSortedDifferences(&d, &dw, other, nullptr, 0), 3);
    EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(dw[0], 4);
    std::free(d);
    std::free(dw);
}

TEST(ColumnsNumeric, Bins)
{
    ColumnsWorld world(3);
    DSNumericDataColumn *column = world.numeric({8, 2, NaN});
    // Asks for four bins of width 2 from 0 to 8. A value on an inner edge goes to the bin above
    // it, so 2 falls in the bin from 2 to 4. The upper limit itself belongs to the last bin, so 8
    // doesn't need a fifth one.
    const std::vector<DSBinInfo> bins = column->binsForMask(nullptr, 0, 4, 2, 0, 8, true);
    ASSERT_EQ(bins.size(), 4u);
    EXPECT_EQ(bins[1].count, 1);
    EXPECT_EQ(bins[1].lower(), 2);
    EXPECT_EQ(bins[1].upper(), 4);
    EXPECT_EQ(bins[3].count, 1);
    EXPECT_EQ(bins[3].lower(), 6);
    EXPECT_EQ(bins[3].upper(), 8);
    EXPECT_EQ(bins[3].index(), 3);
    // Empty bins are left out unless asked for.
    EXPECT_EQ(column->binsForMask(nullptr, 0, 4, 2, 0, 8, false).size(), 2u);
    // A NaN limit gives no bins at all, even when empty ones are asked for.
    EXPECT_TRUE(column->binsForMask(nullptr, 0, 4, 2, NaN, 8, true).empty());
}

TEST(ColumnsNumeric, LabelsCategoriesAndGroupName)
{
    ColumnsWorld world(3);
    DSNumericDataColumn *column = world.numeric({0, 1, NaN});
    column->replaceAllLabelsWithExternalLabels(DSValue::dictionary(
        {{"1", DSValue::string("one")}, {"", DSValue::string("gone")}, {"word", DSValue::string("w")}}));
    const DSValue::Dictionary &labels = column->category_labels().dictionaryValue();
    // The key "word" is not a number and is dropped, while the empty key is kept.
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels.at("1").stringValue(), "one");
    EXPECT_EQ(labels.at("").stringValue(), "gone");

    // Categories follow the index 0, 1, NaN, so the missing category comes last.
    const auto categories = column->categoriesForMask(nullptr, 0);
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_FALSE(categories[0]->label.has_value());
    EXPECT_DOUBLE_EQ(categories[0]->hue(), 0.3); // zero without a label
    EXPECT_EQ(*categories[1]->longValue(), "one");
    EXPECT_TRUE(categories[2]->is_missing);
    EXPECT_EQ(categories[2]->count, 1);

    const std::vector<double> hues = column->hueIndex();
    EXPECT_DOUBLE_EQ(hues[0], 0.3);
    EXPECT_TRUE(std::isnan(hues[2]));
    // The hue is set on the table by label text, and the column finds it through the label of the
    // value 1. hueIndex returned a vector by value, so it must be called again to see the change.
    world.table->replaceHueForLabel("one", 0.125);
    EXPECT_EQ(column->hueIndex()[1], 0.125);

    EXPECT_EQ(column->groupName(), "values");
    EXPECT_TRUE(column->canBeSummed());
    EXPECT_TRUE(column->wantsTextFormatting() == column->treat_as_categories());
}

TEST(ColumnsNumeric, PurgesReachComputedColumns)
{
    ColumnsWorld world(3);
    DSNumericDataColumn *source = world.numeric({1, 2, 3});
    auto *plus = world.add<ColumnsTestPlusOne>("ColumnsTestPlusOne", "p");
    plus->addInputColumn(source);
    auto *plus2 = world.add<ColumnsTestPlusOne>("ColumnsTestPlusOne", "q");
    plus2->addInputColumn(plus);
    // Each computed column adds one to its input, so two in a row turn 1, 2, 3 into 3, 4, 5.
    // Reading the index here also gives the chain computed results that the later edit has to
    // discard.
    expect_same(index_of(plus2), {3, 4, 5});
    // A limit as large as it gets covers the records to the end.
    const uint8_t *mask = nullptr;
    // Offset 1 plus this limit exceeds the range of int64_t, so the end of the range can't be
    // found by simply adding the two.
    ASSERT_EQ(plus2->getMissingMask(&mask, 1, INT64_MAX), 1);
    EXPECT_EQ(mask[0], 0);
    // Plants a made-up cached statistic, so that its return to -1 below proves the purge reached
    // the second computed column.
    plus2->caches().temp_stats_minmax.count = 3;

    const int before = plus2->index_purges;
    // The edit is made two steps away from plus2, so the purge has to pass through plus. The first
    // value becomes 10 + 2 = 12 and moves to the end of the sorted index.
    ASSERT_TRUE(source->replaceNumericValueAtIndex(0, 10));
    EXPECT_GT(plus2->index_purges, before);
    EXPECT_EQ(plus2->caches().temp_stats_minmax.count, -1);
    expect_same(index_of(plus2), {4, 5, 12});
}

TEST(ColumnsNumeric, StackedMissingMask)
{
    // Tables of 3, 4 and 2 records stacked; the second has no column that
    // can be stacked, so all its records are missing.
    ColumnsWorld world(3);
    DSNumericDataColumn *a = world.numeric({1, NaN, 3});
    ColumnsTestTable *first = world.table;
    auto table_of = [&](int64_t records) {
        auto *t = world.context.insertNewObject<ColumnsTestTable>("ColumnsTestTable");
        t->setNum_records(records);
        return t;
    };
    ColumnsTestTable *second = table_of(4);
    ColumnsTestTable *third = table_of(2);
    // Switching world.table directs the column helpers to the table being filled, so it has to be
    // set before each column is made.
    world.table = second;
    world.text({"a", "b", "c", "d"});
    world.table = third;
    DSNumericDataColumn *c = world.numeric({NaN, 5});
    // The record count is 3 + 4 + 2. Input tables are added in stacking order, which puts the
    // first at records 0 to 2, the second at 3 to 6 and the third at 7 and 8.
    ColumnsTestTable *stacked = table_of(9);
    for (DSTable *part : {(DSTable *)first, (DSTable *)second, (DSTable *)third})
        stacked->addInputTable(part);
    world.table = stacked;
    auto *column = world.add<ColumnsTestStacked>("ColumnsTestStacked", "s");
    column->addInputColumn(a);
    column->addInputColumn(c);
    // Record 1 and record 7 are the NaN values of the first and third tables, and 3 to 6 come from
    // the table without an input column. Offset 2 with limit 4 covers records 2 to 5, hence 3, 4,
    // 5. A limit past the end stops at record 8.
    const struct {
        int64_t offset, limit;
        std::vector<int> missing;
    } cases[] = {
        {0, 9, {1, 3, 4, 5, 6, 7}},
        {2, 4, {3, 4, 5}},
        {6, 100, {6, 7}},
    };
    for (const auto &t : cases) {
        const uint8_t *mask = nullptr;
        const int64_t length = column->getMissingMask(&mask, t.offset, t.limit);
        std::vector<int> missing;
        // Bits are read at the record's absolute number, not relative to the offset.
        for (int64_t i = t.offset; i < std::min<int64_t>(9, t.offset + t.limit); ++i)
            if (ds_mask_bit(mask, length, i))
                missing.push_back(int(i));
        EXPECT_EQ(missing, t.missing) << t.offset << " " << t.limit;
    }
}

TEST(ColumnsNumeric, StatisticsCachesAndPictures)
{
    ColumnsWorld world(1);
    DSNumericDataColumn *column = world.numeric({1});
    DSColumnCaches &caches = column->caches();
    // A count of -1 marks a statistic as not computed, which keeps it distinct from one computed
    // over zero records.
    EXPECT_EQ(caches.temp_stats_minmax.count, -1);
    EXPECT_EQ(caches.temp_stats_moments.count, -1);
    EXPECT_EQ(caches.temp_stats_quantiles.count, -1);
    caches.temp_stats_moments.count = 1;
    // Only the pointer's identity matters here, so an int stands in for the picture. It must never
    // be used as an image, and the deleter casts it back to delete it as the type it was created
    // with.
    auto picture = std::shared_ptr<DSCachedImage>(reinterpret_cast<DSCachedImage *>(new int(1)),
                                                  [](DSCachedImage *p) { delete reinterpret_cast<int *>(p); });
    caches.temp_image = picture;
    // Purging statistics moves the current picture to last_image instead of dropping it; only
    // purgeImages lets go of that one.
    column->purgeStats();
    EXPECT_EQ(caches.temp_stats_moments.count, -1);
    EXPECT_EQ(caches.temp_image, nullptr);
    EXPECT_EQ(caches.last_image, picture);
    column->purgeImages();
    EXPECT_EQ(caches.last_image, nullptr);
}

} // namespace

TEST(ColumnsNumeric, ResolutionSchemeFollowsTheNumberFormat)
{
    ColumnsWorld world(2);
    DSNumericDataColumn *column = world.numeric({1, 2});
    auto *format = dynamic_cast<DSNumberFormatter *>(column->number_formatter());
    ASSERT_NE(format, nullptr);
    // The style alone does not decide the scheme: a duration gives 2 or 3 depending on its allowed
    // units, and a byte count gives 1 or 0 depending on its byte style.
    const struct {
        int64_t style, duration_units, byte_style, scheme;
    } cases[] = {
        {1, 0, 0, 0},                                      // decimal
        {DSNumberFormatter::kDurationStyle, 0, 0, 2},      // duration
        {DSNumberFormatter::kDurationStyle, 4096, 0, 3},   // duration with fractions of seconds
        {DSNumberFormatter::kByteCountStyle, 0, 3, 1},
        {DSNumberFormatter::kByteCountStyle, 0, 1, 0},
    };
    for (const auto &c : cases) {
        // All three settings are written for every case because the same format object is reused,
        // and a value left from the previous case could change the result. The column must also
        // pick up the new settings without being recreated.
        format->setNumber_style(c.style);
        format->setDuration_allowed_units(c.duration_units);
        format->setByte_count_style(c.byte_style);
        EXPECT_EQ(column->resolutionScheme(), c.scheme) << "style " << c.style;
    }
}
