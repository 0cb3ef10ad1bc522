// Recoded and tuple columns as categories: their indexes, each record's
// category, counts, whole-column and range reads, missing records and undo.
#include <gtest/gtest.h>

#include <map>

#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSIndicatorLocalColumn.h"
#include "DSNumericRecodeColumn.h"
#include "DSTextCombinationColumns.h"
#include "DSUndoManager.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

std::vector<std::string> rt_texts(DSTextColumn *column, bool whole, int64_t offset = 0, int64_t limit = INT64_MAX)
{
    const char *const *v = nullptr;
    const int64_t n = whole ? column->getTextValues(&v) : column->getTextValues(&v, offset, limit);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<null>");
    return out;
}

std::vector<double> rt_values(DSNumericColumn *column)
{
    const double *v = nullptr;
    const int64_t n = column->getValues(&v);
    return std::vector<double>(v, v + n);
}

void rt_expect_numbers(const std::vector<double> &got, const std::vector<double> &expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_number(got[i], expected[i])) << "entry " << i << ": " << got[i] << " vs " << expected[i];
}

DSPredicateRef rt_greater(const std::string &column, double value)
{
    return DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(column)),
        DSExpression::expressionForConstantValue(DSPredicateValue(value)), DSComparisonPredicate::Modifier::Direct,
        DSComparisonPredicate::OperatorType::GreaterThan)});
}

// The whole-column read, a range read, each record's category and the
// counts of a recode agree with the expected values and index.
void rt_expect_recode(DSNumericRecodeColumn *recode, const std::vector<double> &values,
                      const std::vector<double> &index)
{
    rt_expect_numbers(rt_values(recode), values);
    rt_expect_numbers(values_of(recode, 1, 3), std::vector<double>(values.begin() + 1, values.begin() + 4));
    const std::vector<double> got_index = numeric_index_of(recode);
    rt_expect_numbers(got_index, index);
    EXPECT_EQ(recode->numberOfBins(), int64_t(index.size()));
    int64_t bins = 0;
    const std::vector<int32_t> indexed = indexed_of(recode, &bins);
    ASSERT_EQ(indexed.size(), values.size());
    EXPECT_EQ(bins, int64_t(index.size()));
    std::map<size_t, int64_t> expected_counts;
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_LT(size_t(indexed[i]), got_index.size());
        EXPECT_TRUE(same_number(got_index[size_t(indexed[i])], values[i])) << "record " << i;
        ++expected_counts[size_t(indexed[i])];
    }
    const ds_num_counts_s *counts = nullptr;
    const int64_t n = recode->getCounts(&counts, nullptr, 0);
    ASSERT_EQ(n, int64_t(index.size()));
    for (int64_t j = 0; j < n; ++j)
        EXPECT_EQ(counts[j].count, expected_counts[size_t(j)]) << "category " << j;
}

} // namespace

// The index is the mapping's distinct codes ascending (codes no record
// has included), with a missing entry when some category of the input
// has no code, so every record finds its own value's category.
TEST(RecodeIndex, CodesOfTheMappingWithAMissingEntryWhenACategoryHasNoCode)
{
    DerivedWorld world;
    DSDataTable *t = world.table(6);
    auto *region = world.text(t, {"b", "a", nullptr, "a", "", "c"}, "Region");
    auto *v = world.numeric(t, {1, 2, NA, 3, 2, 1}, "v");
    auto *a = world.numeric(t, {1, -1, NA, 2, -3, 4}, "a");
    auto *positive = world.derived<DSIndicatorLocalColumn>(t, "DSIndicatorLocalColumn");
    positive->setPredicate(rt_greater("a", 0));
    (void)a;

    struct Case {
        const char *what;
        DSColumn *input;
        std::vector<std::pair<std::string, double>> mapping;
        std::vector<double> values;
        std::vector<double> index;
    };
    const std::vector<Case> cases = {
        {"every text, the missing one by the empty text", region,
         {{"a", 1}, {"b", 2}, {"c", 3}, {"", 9}}, {2, 1, 9, 1, 9, 3}, {1, 2, 3, 9}},
        {"texts c and missing without a code", region, {{"a", 1}, {"b", 2}}, {2, 1, NA, 1, NA, NA}, {1, 2, NA}},
        {"a code no record has, two values on one code", region,
         {{"a", 1}, {"b", 1}, {"zz", 7}, {"c", -2.7}, {"", -2}},
         {1, 1, -2, 1, -2, -2}, {-2, 1, 7}},
        {"no mapping", region, {}, {NA, NA, NA, NA, NA, NA}, {NA}},
        {"every number and the missing one", v, {{"1", 10}, {"2", 20}, {"3", 30}, {"", 99}},
         {10, 20, 99, 30, 20, 10}, {10, 20, 30, 99}},
        {"numbers without the missing one", v, {{"1", 10}, {"2", 20}, {"3", 30}}, {10, 20, NA, 30, 20, 10},
         {10, 20, 30, NA}},
        // An indicator's missing records have no code: always a missing entry.
        {"indicator 0 and 1", positive, {{"0", 0}, {"1", 5}}, {5, 0, NA, 5, 0, 5}, {0, 5, NA}},
        {"indicator 1 only", positive, {{"1", 5}}, {5, NA, NA, 5, NA, 5}, {5, NA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *recode = world.derived<DSNumericRecodeColumn>(t, "DSNumericRecodeColumn", {c.input});
        for (const auto &[key, code] : c.mapping)
            recode->setValueMapping(code, key);
        rt_expect_recode(recode, c.values, c.index);
    }
}

// A recode keeps no index of its own: undoing and redoing a code changes
// its values, index and categories at once.
TEST(RecodeIndex, UndoAndRedoOfACodeReachTheIndex)
{
    DerivedWorld world(true);
    DSUndoManager &undo = *world.context.undoManager();
    undo.disableUndoRegistration();
    DSDataTable *t = world.table(4);
    auto *region = world.text(t, {"North", "South", "North", nullptr}, "Region");
    auto *recode = world.derived<DSNumericRecodeColumn>(t, "DSNumericRecodeColumn", {region});
    recode->setValueMapping(1.0, "North");
    recode->setValueMapping(2.0, "South");
    world.context.processPendingChanges();
    undo.enableUndoRegistration();
    rt_expect_recode(recode, {1, 2, 1, NA}, {1, 2, NA});

    recode->setValueMapping(3.0, "");
    recode->setValueMapping(5.0, "South");
    world.context.processPendingChanges();
    undo.endEventGroup();
    rt_expect_recode(recode, {1, 5, 1, 3}, {1, 3, 5});
    EXPECT_EQ(recode->name(), "recode3(Region)");

    undo.undo();
    world.context.processPendingChanges();
    rt_expect_recode(recode, {1, 2, 1, NA}, {1, 2, NA});
    undo.redo();
    world.context.processPendingChanges();
    rt_expect_recode(recode, {1, 5, 1, 3}, {1, 3, 5});
}

// Categories of a tuple are every combination of its inputs' categories,
// the last input varying fastest; a record's category is the sum of each
// input's category times the input's width.
TEST(TupleIndex, EveryCombinationAndEachRecordsBin)
{
    DerivedWorld world;
    DSDataTable *t = world.table(5);
    auto *first = world.text(t, {"a2", "a1", "a2", "a1", "a2"}, "A");
    auto *second = world.numeric(t, {3, 1, 2, 3, 1}, "B");
    second->setCategoryLabel("one", std::string("1"));
    auto *tuple = world.derived<DSTextTupleColumn>(t, "DSTextTupleColumn", {first, second});

    const std::vector<std::string> combinations = {"(a1, one)", "(a1, 2)", "(a1, 3)",
                                                   "(a2, one)", "(a2, 2)", "(a2, 3)"};
    EXPECT_EQ(text_index_of(tuple), combinations);
    EXPECT_EQ(tuple->numberOfBins(), 6);
    EXPECT_EQ(tuple->widthForInput(first), 3);
    EXPECT_EQ(tuple->widthForInput(second), 1);
    EXPECT_EQ(tuple->widthForInput(tuple), 6);
    int64_t bins = 0;
    // Record 0 is a2 (category 1) and 3 (category 2): bin 1 * 3 + 2 = 5.
    EXPECT_EQ(indexed_of(tuple, &bins), (std::vector<int32_t>{5, 0, 4, 2, 3}));
    EXPECT_EQ(bins, 6);
    // A model's matrix takes a column per bin, (a1, 2) without records too.
    EXPECT_EQ(tuple->numberOfUniqueValues(), 6);
    const std::vector<std::string> texts = {"(a2, 3)", "(a1, one)", "(a2, 2)", "(a1, 3)", "(a2, one)"};
    EXPECT_EQ(rt_texts(tuple, true), texts);
    EXPECT_EQ(rt_texts(tuple, false), texts);
    EXPECT_EQ(rt_texts(tuple, false, 3, 9), (std::vector<std::string>{"(a1, 3)", "(a2, one)"}));

    const ds_txt_counts_s *counts = nullptr;
    ASSERT_EQ(tuple->getCounts(&counts, nullptr, 0), 6);
    const std::vector<int64_t> expected_counts = {1, 0, 1, 1, 1, 1};
    for (int64_t j = 0; j < 6; ++j) {
        EXPECT_STREQ(counts[j].text, combinations[size_t(j)].c_str());
        EXPECT_EQ(counts[j].count, expected_counts[size_t(j)]) << j;
    }
    // A label given later is read at once.
    second->setCategoryLabel("two", std::string("2"));
    EXPECT_EQ(text_index_of(tuple)[1], "(a1, two)");
    EXPECT_EQ(rt_texts(tuple, true)[2], "(a2, two)");
}

// Missing components in both reads and in the index: a missing or empty
// text and a missing number read "Missing", a missing indicator "?", and
// the record is missing when any input is.
TEST(TupleIndex, MissingComponentsReadAlikeInTheIndexAndTheRecords)
{
    DerivedWorld world;
    DSDataTable *t = world.table(4);
    auto *name = world.text(t, {"a", nullptr, "", "a"}, "name");
    auto *x = world.numeric(t, {2.5, NA, 1e6, -0.0}, "x");
    auto *flag = world.derived<DSIndicatorLocalColumn>(t, "DSIndicatorLocalColumn");
    flag->setPredicate(rt_greater("x", 0));
    auto *tuple = world.derived<DSTextTupleColumn>(t, "DSTextTupleColumn", {name, x, flag});

    const std::vector<std::string> texts = {"(a, 2.5, 1)", "(Missing, Missing, ?)", "(Missing, 1e+06, 1)",
                                            "(a, 0, 0)"};
    EXPECT_EQ(rt_texts(tuple, false), texts);
    EXPECT_EQ(rt_texts(tuple, true), texts);
    EXPECT_EQ(missing_of(tuple), (std::vector<int64_t>{1, 2}));
    // 2 texts (a, missing) x 4 numbers (0, 2.5, 1e6, missing) x 3 bits.
    EXPECT_EQ(tuple->numberOfBins(), 24);
    int64_t bins = 0;
    const std::vector<int32_t> indexed = indexed_of(tuple, &bins);
    const std::vector<std::string> index = text_index_of(tuple);
    ASSERT_EQ(indexed.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(index[size_t(indexed[i])], texts[i]) << "record " << i;
}

// A tuple with a time input has no combinations to list: its categories
// are the distinct texts of its records, kept apart from the buffer that
// a later range read overwrites.
TEST(TupleIndex, WithoutCombinationsTheDistinctTextsOutliveARangeRead)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *name = world.text(t, {"bb", "a", "bb"}, "name");
    auto *when = world.time(t, {ds_test_time(2020, 1, 1), ds_test_time(2021, 1, 1), NA}, 86400, "when");
    auto *tuple = world.derived<DSTextTupleColumn>(t, "DSTextTupleColumn", {name, when});
    EXPECT_EQ(rt_texts(tuple, true), (std::vector<std::string>{"(bb, )", "(a, )", "(bb, )"}));
    const char *const *index = nullptr;
    ASSERT_EQ(tuple->getIndex(&index), 2);
    EXPECT_EQ(rt_texts(tuple, false, 1, 1), (std::vector<std::string>{"(a, )"}));
    EXPECT_STREQ(index[0], "(a, )");
    EXPECT_STREQ(index[1], "(bb, )");
    int64_t bins = 0;
    EXPECT_EQ(indexed_of(tuple, &bins), (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(bins, 2);
}

// Undoing an added input of a tuple gives back its former texts and
// categories.
TEST(TupleIndex, UndoOfAnAddedInput)
{
    DerivedWorld world(true);
    DSUndoManager &undo = *world.context.undoManager();
    undo.disableUndoRegistration();
    DSDataTable *t = world.table(2);
    auto *first = world.text(t, {"x", "y"}, "A");
    auto *second = world.numeric(t, {1, 2}, "B");
    auto *tuple = world.derived<DSTextTupleColumn>(t, "DSTextTupleColumn", {first});
    world.context.processPendingChanges();
    undo.enableUndoRegistration();
    EXPECT_EQ(text_index_of(tuple), (std::vector<std::string>{"(x)", "(y)"}));

    tuple->addInputColumn(second);
    world.context.processPendingChanges();
    undo.endEventGroup();
    EXPECT_EQ(rt_texts(tuple, true), (std::vector<std::string>{"(x, 1)", "(y, 2)"}));
    EXPECT_EQ(tuple->numberOfBins(), 4);

    undo.undo();
    world.context.processPendingChanges();
    EXPECT_EQ(rt_texts(tuple, true), (std::vector<std::string>{"(x)", "(y)"}));
    EXPECT_EQ(text_index_of(tuple), (std::vector<std::string>{"(x)", "(y)"}));
    int64_t bins = 0;
    EXPECT_EQ(indexed_of(tuple, &bins), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(tuple->name(), "(A)");
}

// A concatenation writes each request's texts into one buffer: its
// categories keep their own copies, so a range read after them (the table
// view's) leaves their names and counts as they were.
TEST(TupleIndex, ConcatenatedCategoriesOutliveARangeRead)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *first = world.text(t, {"a", "c", "e"}, "First");
    auto *last = world.text(t, {"b", "d", "f"}, "Last");
    auto *joined = world.derived<DSTextConcatenationColumn>(t, "DSTextConcatenationColumn", {first, last});
    joined->setSeparator("-");
    const std::vector<std::string> categories = {"a-b", "c-d", "e-f"};
    EXPECT_EQ(text_index_of(joined), categories);
    const char *const *v = nullptr;
    ASSERT_EQ(joined->getTextValues(&v, 2, 1), 1);
    EXPECT_STREQ(v[0], "e-f");
    EXPECT_EQ(text_index_of(joined), categories);
    const ds_txt_counts_s *counts = nullptr;
    ASSERT_EQ(joined->getCounts(&counts, nullptr, 0), 3);
    for (int64_t j = 0; j < 3; ++j) {
        EXPECT_STREQ(counts[j].text, categories[size_t(j)].c_str());
        EXPECT_EQ(counts[j].count, 1);
    }
}

// Three inputs of 200 categories each would make 8,000,000 combinations:
// past the limit, the categories are the 200 distinct texts of the records.
TEST(TupleIndex, TooManyCombinationsGiveTheDistinctTexts)
{
    DerivedWorld world;
    DSDataTable *t = world.table(200);
    std::vector<double> a(200), b(200), c(200);
    for (int i = 0; i < 200; ++i) {
        a[size_t(i)] = i;
        b[size_t(i)] = 199 - i;
        c[size_t(i)] = (i * 7) % 200;
    }
    auto *tuple = world.derived<DSTextTupleColumn>(
        t, "DSTextTupleColumn", {world.numeric(t, a, "a"), world.numeric(t, b, "b"), world.numeric(t, c, "c")});
    ASSERT_GT(int64_t(200) * 200 * 200, DSTextTupleColumn::kMaximumCombinations);
    EXPECT_EQ(tuple->numberOfBins(), 200);
    const std::vector<std::string> index = text_index_of(tuple);
    int64_t bins = 0;
    const std::vector<int32_t> indexed = indexed_of(tuple, &bins);
    EXPECT_EQ(bins, 200);
    const std::vector<std::string> texts = rt_texts(tuple, true);
    ASSERT_EQ(indexed.size(), 200u);
    ASSERT_EQ(texts.size(), 200u);
    EXPECT_EQ(texts[3], "(3, 196, 21)");
    for (size_t i = 0; i < 200; ++i)
        EXPECT_EQ(index[size_t(indexed[i])], texts[i]) << "record " << i;
}
