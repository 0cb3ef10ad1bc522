// A stacked table's columns answer their index, counts and bins from their
// inputs' own results; the origin columns answer theirs from the tables.
// Each answer must be the one read over the stacked values.
#include <gtest/gtest.h>

#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSStackedTable.h"
#include "DSTableInput.h"
#include "derived_fixture.h"

namespace {

// first (4 records, weights 1 2 1 1), second (3), third (2, without x or
// name), stacked in that order whatever order they were added in.
struct PoolWorld : DerivedWorld {
    DSDataTable *t1 = table(4, "first table of the document");
    DSDataTable *t2 = table(3, "second table of the document");
    DSDataTable *t3 = table(2, "third");
    DSNumericDataColumn *x1 = numeric(t1, {1, 2, NA, 2}, "x");
    DSNumericDataColumn *w1 = numeric(t1, {1, 2, 1, 1}, "w");
    DSNumericDataColumn *x2 = numeric(t2, {2, -0.0, 5}, "x");
    DSTextDataColumn *n1 = text(t1, {"b", "a", nullptr, "b"}, "name");
    DSTextDataColumn *n2 = text(t2, {"c", "", "a"}, "name");
    DSNumericDataColumn *y3 = numeric(t3, {7, 8}, "y");
    DSStackedTable *stacked = nullptr;
    DSNumericStackedColumn *x = nullptr;
    DSTextStackedColumn *name = nullptr;

    PoolWorld()
    {
        t1->setIndex(0);
        t2->setIndex(1);
        t3->setIndex(2);
        t1->setFrequency_weights_column(w1);
        t1->setApply_frequency_weights(true);
        stacked = context.insertNewObject<DSStackedTable>("DSStackedTable");
        stacked->setDefaultValues();
        stacked->setName("stack");
        for (DSTable *t : {static_cast<DSTable *>(t3), static_cast<DSTable *>(t2), static_cast<DSTable *>(t1)}) {
            auto *input = context.insertNewObject<DSTableInput>("DSTableInput");
            input->setObjectForKey("table", t);
            input->setObjectForKey("owner", stacked);
        }
        x = stack<DSNumericStackedColumn>("DSNumericStackedColumn", {x2, x1});
        name = stack<DSTextStackedColumn>("DSTextStackedColumn", {n1, n2});
    }

    template <class T>
    T *stack(const std::string &entity, const std::vector<DSColumn *> &inputs)
    {
        auto *c = context.insertNewObject<T>(entity);
        c->setDefaultValues();
        for (DSColumn *in : inputs)
            c->addInputColumn(in);
        stacked->insertNewColumns({c}, int64_t(stacked->columns().size()));
        return c;
    }
};

// A row mask that keeps all 9 records: the counts and bins then come from
// the stacked values.
const uint8_t kEveryRecord[2] = {0xFF, 0x01};

struct NumCount {
    double value;
    int64_t count, missing;
};

void expect_num_counts(DSNumericColumn *column, const uint8_t *mask, const std::vector<NumCount> &expected)
{
    const ds_num_counts_s *counts = nullptr;
    const int64_t n = column->getCounts(&counts, mask, mask ? 2 : 0);
    ASSERT_EQ(n, int64_t(expected.size()));
    for (int64_t j = 0; j < n; ++j) {
        SCOPED_TRACE("entry " + std::to_string(j));
        EXPECT_TRUE(same_number(counts[j].value, expected[size_t(j)].value)) << counts[j].value;
        EXPECT_EQ(counts[j].count, expected[size_t(j)].count);
        EXPECT_EQ(counts[j].is_missing, expected[size_t(j)].missing);
    }
}

struct TextCount {
    const char *text;
    int64_t count, missing;
};

void expect_text_counts(DSTextColumn *column, const uint8_t *mask, const std::vector<TextCount> &expected)
{
    const ds_txt_counts_s *counts = nullptr;
    const int64_t n = column->getCounts(&counts, mask, mask ? 2 : 0);
    ASSERT_EQ(n, int64_t(expected.size()));
    for (int64_t j = 0; j < n; ++j) {
        SCOPED_TRACE("entry " + std::to_string(j));
        if (expected[size_t(j)].text)
            EXPECT_STREQ(counts[j].text, expected[size_t(j)].text);
        else
            EXPECT_EQ(counts[j].text, nullptr);
        EXPECT_EQ(counts[j].count, expected[size_t(j)].count);
        EXPECT_EQ(counts[j].is_missing, expected[size_t(j)].missing);
    }
}

} // namespace

// Stacked values 1 2 NaN 2 | 2 -0 5 | NaN NaN, weights 1 2 1 1 | 1 1 1 | 1 1.
TEST(StackedPooling, NumericIndexCountsAndBinsFromTheInputs)
{
    PoolWorld world;
    const std::vector<double> index = numeric_index_of(world.x);
    ASSERT_EQ(index.size(), 5u);
    for (size_t j = 0; j < 4; ++j)
        EXPECT_EQ(index[j], (std::vector<double>{0, 1, 2, 5})[j]);
    EXPECT_TRUE(std::isnan(index[4]));

    // The third table's records have no input: missing, weight 1 each.
    const std::vector<NumCount> counts = {{0, 1, 0}, {1, 1, 0}, {2, 4, 0}, {5, 1, 0}, {NA, 3, 1}};
    for (const uint8_t *mask : {static_cast<const uint8_t *>(nullptr), kEveryRecord}) {
        SCOPED_TRACE(mask ? "over the values" : "pooled");
        expect_num_counts(world.x, mask, counts);
        // Five bins of width 1 from 0: 5 counts in the last.
        const std::vector<DSBinInfo> bins = world.x->binsForMask(mask, mask ? 2 : 0, 5, 1, 0, 5, true);
        ASSERT_EQ(bins.size(), 5u);
        const std::vector<int64_t> bin_counts = {1, 1, 4, 0, 1};
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(bins[k].count, bin_counts[k]) << k;
            EXPECT_EQ(bins[k].index(), int64_t(k));
            EXPECT_DOUBLE_EQ(bins[k].lower(), double(k));
        }
    }
    // Each record's category follows the pooled index.
    int64_t bins = 0;
    EXPECT_EQ(indexed_of(world.x, &bins), (std::vector<int32_t>{1, 2, 4, 2, 2, 0, 3, 4, 4}));
    EXPECT_EQ(bins, 5);

    // The stacked column's own missing-value rule is not the inputs': the
    // records holding 2 are missing in its counts.
    auto rule = DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue("value")),
        DSExpression::expressionForConstantValue(DSPredicateValue(2.0)), DSComparisonPredicate::Modifier::Direct,
        DSComparisonPredicate::OperatorType::EqualTo);
    world.x->setMissing_values_predicate(
        DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates({rule})->storedString()));
    world.x->setApply_missing_values_predicate(true);
    world.x->purgeIndex();
    expect_num_counts(world.x, nullptr, {{0, 1, 0}, {1, 1, 0}, {2, 4, 1}, {5, 1, 0}, {NA, 3, 1}});
}

// Names b a - b | c "" a | (none), weights as above.
TEST(StackedPooling, TextIndexAndCountsFromTheInputs)
{
    PoolWorld world;
    EXPECT_EQ(text_index_of(world.name), (std::vector<std::string>{"a", "b", "c", "<null>"}));
    const std::vector<TextCount> counts = {{"a", 3, 0}, {"b", 2, 0}, {"c", 1, 0}, {nullptr, 4, 1}};
    for (const uint8_t *mask : {static_cast<const uint8_t *>(nullptr), kEveryRecord}) {
        SCOPED_TRACE(mask ? "over the values" : "pooled");
        expect_text_counts(world.name, mask, counts);
    }
    int64_t bins = 0;
    EXPECT_EQ(indexed_of(world.name, &bins), (std::vector<int32_t>{1, 0, 3, 1, 2, 3, 0, 3, 3}));
    EXPECT_EQ(bins, 4);

    // A stack of a table without records reports no counts.
    DSDataTable *empty = world.table(0, "empty");
    auto *none = world.text(empty, {}, "name");
    auto *other = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    other->setDefaultValues();
    auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
    input->setObjectForKey("table", empty);
    input->setObjectForKey("owner", other);
    auto *stacked_none = world.context.insertNewObject<DSTextStackedColumn>("DSTextStackedColumn");
    stacked_none->setDefaultValues();
    stacked_none->addInputColumn(none);
    other->insertNewColumns({stacked_none}, 0);
    const ds_txt_counts_s *c = nullptr;
    EXPECT_EQ(stacked_none->getCounts(&c, nullptr, 0), 0);
}

// The origin columns' categories: record numbers 1 to the largest table's
// count, and one entry per input table (a shared name stands twice).
TEST(StackedPooling, OriginColumnsCategories)
{
    PoolWorld world;
    auto *record = world.stack<DSNumericSourceIndexColumn>("DSNumericSourceIndexColumn", {});
    auto *source = world.stack<DSTextSourceNameColumn>("DSTextSourceNameColumn", {});
    EXPECT_EQ(numeric_index_of(record), (std::vector<double>{1, 2, 3, 4}));
    int64_t bins = 0;
    EXPECT_EQ(indexed_of(record, &bins), (std::vector<int32_t>{0, 1, 2, 3, 0, 1, 2, 0, 1}));
    EXPECT_EQ(bins, 4);
    // Weighted counts of the record numbers.
    expect_num_counts(record, nullptr, {{1, 3, 0}, {2, 4, 0}, {3, 2, 0}, {4, 1, 0}});

    const char *const *index = nullptr;
    ASSERT_EQ(source->getIndex(&index), 3);
    // A range read in between leaves the index's names readable.
    const char *const *names = nullptr;
    ASSERT_EQ(source->getTextValues(&names, 3, 2), 2);
    EXPECT_STREQ(names[1], "second table of the document");
    EXPECT_STREQ(index[0], "first table of the document");
    EXPECT_STREQ(index[1], "second table of the document");
    EXPECT_STREQ(index[2], "third");
    EXPECT_EQ(indexed_of(source, &bins), (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(bins, 3);
    expect_text_counts(source, nullptr,
                       {{"first table of the document", 5, 0}, {"second table of the document", 3, 0}, {"third", 2, 0}});

    world.t3->setName("first table of the document");
    EXPECT_EQ(text_index_of(source), (std::vector<std::string>{"first table of the document",
                                                            "second table of the document",
                                                            "first table of the document"}));
}
