// Text columns (index in the user's collation, per-record index, counts,
// missing-values predicate, labels) and indicator columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "DSCompoundPredicate.h"
#include "columns_fixture.h"

namespace {

class ColumnsText : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

std::vector<std::string> index_of(DSTextColumn *c)
{
    const char *const *index = nullptr;
    const int64_t n = c->getIndex(&index);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(index[i] ? index[i] : "<null>");
    return out;
}

TEST_F(ColumnsText, IndexAndPerRecordIndex)
{
    const struct {
        const char *name;
        std::vector<const char *> values;
        int64_t records;
        std::vector<std::string> index;
        std::vector<int32_t> indexed;
    } cases[] = {
        {"missing and empty", {"b", nullptr, "a", "b", ""}, 5, {"a", "b", "<null>"}, {1, 2, 0, 1, 2}},
        {"a longer text", {"b", nullptr, "a", "ab"}, 4, {"a", "ab", "b", "<null>"}, {2, 3, 0, 1}},
        {"records past the offsets", {"b", "a"}, 3, {"a", "b", "<null>"}, {1, 0, 2}},
        {"case and accents", {"\xc3\xa9t\xc3\xa9", "Ete", "ete"}, 3, {"ete", "Ete", "\xc3\xa9t\xc3\xa9"}, {2, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(c.records);
        DSTextDataColumn *column = world.text(c.values);
        EXPECT_EQ(column->numberOfUniqueValues(), int64_t(c.index.size()));
        EXPECT_EQ(index_of(column), c.index);
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t n = column->getIndexedValues(&indexed, &bins);
        EXPECT_EQ(std::vector<int32_t>(indexed, indexed + n), c.indexed);
        EXPECT_EQ(bins, int64_t(c.index.size()));
        EXPECT_EQ(column->numberOfUniqueValues(), int64_t(c.index.size()));
    }
}

TEST_F(ColumnsText, DisplayOrderCountsAndCategories)
{
    ColumnsWorld world(5);
    DSTextDataColumn *column = world.text({"b", nullptr, "a", "b", ""});
    column->setOrdered_values(DSValue::array({DSValue::string(""), DSValue::string("b"), DSValue::string("zz")}));
    const int32_t *order = nullptr;
    ASSERT_EQ(column->getIndexedValueOrder(&order), 3);
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{2, 1, 0}));

    DSNumericDataColumn *weights = world.numeric({1, 2, 3, 4, 5}, "w");
    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(weights);
    const ds_txt_counts_s *counts = nullptr;
    ASSERT_EQ(column->getCounts(&counts, nullptr, 0), 3);
    EXPECT_STREQ(counts[0].text, "a");
    EXPECT_EQ(counts[0].count, 3);
    EXPECT_EQ(counts[1].count, 5);
    EXPECT_EQ(counts[2].count, 7);
    EXPECT_EQ(counts[2].is_missing, 1);
    EXPECT_EQ(counts[0].is_missing, 0);

    column->setCategoryLabel("Bee", std::string("b"));
    const auto categories = column->categoriesForMask(nullptr, 0);
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[2]->textValue, "");
    EXPECT_EQ(*categories[2]->longValue(), "Missing");
    EXPECT_EQ(*categories[1]->longValue(), "Bee");
    // Labels show only while the column is treated as categories.
    EXPECT_EQ(column->stringValueAtOffset(0, true), std::optional<std::string>("b"));
    column->setTreat_as_categories(true);
    EXPECT_EQ(column->stringValueAtOffset(0, true), std::optional<std::string>("Bee"));
    EXPECT_EQ(column->stringValueAtOffset(0, false), std::optional<std::string>("b"));
    EXPECT_EQ(column->stringValueAtOffset(1, true), std::nullopt);
    EXPECT_EQ(column->maximumTextValueLength(), 1);
    EXPECT_EQ(*column->SPSSFormatString(), "A");
    EXPECT_EQ(*column->StataFormatString(), "%9s");
}

TEST_F(ColumnsText, UniqueValuesBound)
{
    ColumnsWorld world(151);
    std::vector<std::string> texts;
    for (int i = 0; i < 151; ++i)
        texts.push_back("t" + std::to_string(i));
    std::vector<const char *> values;
    for (const auto &t : texts)
        values.push_back(t.c_str());
    DSTextDataColumn *column = world.text(values);
    EXPECT_FALSE(column->numberOfUniqueValuesIsLessThanOrEqualTo(150));
    EXPECT_TRUE(column->numberOfUniqueValuesIsLessThanOrEqualTo(151));
}

DSPredicateRef compare(const char *left, DSComparisonPredicate::OperatorType op, const char *right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(DSPredicateValue(right)), DSComparisonPredicate::Modifier::Direct,
        op);
}

TEST_F(ColumnsText, MissingValuesPredicate)
{
    using Op = DSComparisonPredicate::OperatorType;
    const std::vector<const char *> values = {"N/A", "n/a yet", "apple", nullptr, "Banana", "x"};
    const struct {
        const char *name;
        DSPredicateRef test;
        std::vector<int> missing;
    } cases[] = {
        {"begins with, any case", compare("value", Op::BeginsWith, "N/A"), {0, 1, 3}},
        {"equal ignoring case", compare("value", Op::EqualTo, "BANANA"), {3, 4}},
        {"ends with", compare("value", Op::EndsWith, "LE"), {2, 3}},
        {"ends with longer text", compare("value", Op::EndsWith, "xx"), {3}},
        {"contains", compare("value", Op::Contains, "AN"), {3, 4}},
        {"not equal", compare("value", Op::NotEqualTo, "x"), {0, 1, 2, 3, 4}},
        {"label", compare("label", Op::Contains, "fruit"), {2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(6);
        DSTextDataColumn *column = world.text(values);
        column->setCategory_labels(DSValue::dictionary({{"apple", DSValue::string("A Fruit")}}));
        column->setMissing_values_predicate(
            DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates({c.test})->storedString()));
        column->setApply_missing_values_predicate(true);
        const uint8_t *mask = nullptr;
        const int64_t length = column->getMissingMask(&mask);
        std::vector<int> missing;
        for (int i = 0; i < 6; ++i)
            if (ds_mask_bit(mask, length, i))
                missing.push_back(i);
        EXPECT_EQ(missing, c.missing);
    }
}

std::vector<std::pair<std::string, int64_t>> counts_of(DSTextColumn *column)
{
    const ds_txt_counts_s *counts = nullptr;
    const int64_t n = column->getCounts(&counts, nullptr, 0);
    std::vector<std::pair<std::string, int64_t>> out;
    for (int64_t j = 0; j < n; ++j)
        out.emplace_back(counts[j].text ? counts[j].text : "<null>", counts[j].count);
    return out;
}

TEST_F(ColumnsText, KeptCountsFollowEditsWeightsAndRows)
{
    using Counts = std::vector<std::pair<std::string, int64_t>>;
    using Op = DSComparisonPredicate::OperatorType;
    ColumnsWorld world(4);
    DSTextDataColumn *column = world.text({"a", "b", "a"});
    EXPECT_EQ(counts_of(column), (Counts{{"a", 2}, {"b", 1}, {"<null>", 1}}));
    EXPECT_EQ(counts_of(column), (Counts{{"a", 2}, {"b", 1}, {"<null>", 1}}));
    ASSERT_TRUE(column->replaceTextValueAtIndex(1, "a"));
    EXPECT_EQ(counts_of(column), (Counts{{"a", 3}, {"<null>", 1}}));
    DSNumericDataColumn *weights = world.numeric({1, 2, 3, 4}, "w");
    world.table->setFrequency_weights_column(weights);
    world.table->setApply_frequency_weights(true);
    EXPECT_EQ(counts_of(column), (Counts{{"a", 6}, {"<null>", 4}}));
    world.table->setApply_frequency_weights(false);
    EXPECT_EQ(counts_of(column), (Counts{{"a", 3}, {"<null>", 1}}));
    column->setMissing_values_predicate(DSValue::predicate(
        DSCompoundPredicate::orPredicateWithSubpredicates({compare("value", Op::EqualTo, "a")})->storedString()));
    column->setApply_missing_values_predicate(true);
    const ds_txt_counts_s *counts = nullptr;
    ASSERT_EQ(column->getCounts(&counts, nullptr, 0), 2);
    EXPECT_EQ(counts[0].is_missing, 1);
    column->setApply_missing_values_predicate(false);
    ASSERT_TRUE(world.table->addRows(1));
    EXPECT_EQ(counts_of(column), (Counts{{"a", 3}, {"<null>", 2}}));
}

TEST_F(ColumnsText, ImportedLabels)
{
    ColumnsWorld world(1);
    DSTextDataColumn *column = world.text({"a"});
    column->replaceAllLabelsWithExternalLabels(
        DSValue::dictionary({{"a", DSValue::string("Alpha")}, {"", DSValue::string("None")}}));
    EXPECT_EQ(column->category_labels().dictionaryValue().at("a").stringValue(), "Alpha");
    EXPECT_EQ(column->category_labels().dictionaryValue().at("").stringValue(), "None");
}

TEST(ColumnsIndicator, ValuesIndexAndLabels)
{
    const struct {
        const char *name;
        std::vector<int> values; // 1 true, 0 false, -1 missing
        int64_t index_count;
        std::vector<int32_t> indexed;
        std::vector<double> doubles;
    } cases[] = {
        {"true, false, missing", {1, 0, -1}, 3, {1, 0, 2}, {1, 0, NAN}},
        {"no missing", {0, 1, 1, 0}, 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(int64_t(c.values.size()));
        ColumnsTestIndicator *column = world.indicator(c.values);
        EXPECT_EQ(column->numberOfBins(), c.index_count);
        EXPECT_EQ(column->numberOfUniqueValues(), c.index_count);
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t n = column->getIndexedValues(&indexed, &bins);
        EXPECT_EQ(std::vector<int32_t>(indexed, indexed + n), c.indexed);
        EXPECT_EQ(bins, c.index_count);
        for (size_t i = 0; i < c.doubles.size(); ++i) {
            const double v = column->doubleValueAtIndex(int64_t(i), 0);
            if (std::isnan(c.doubles[i]))
                EXPECT_TRUE(std::isnan(v));
            else
                EXPECT_EQ(v, c.doubles[i]);
        }
    }

    // One missing record among a million.
    ColumnsWorld big(1000000);
    std::vector<int> values(1000000, 1);
    values[999999] = -1;
    EXPECT_EQ(big.indicator(values)->numberOfBins(), 3);

    ColumnsWorld world(1);
    ColumnsTestIndicator *column = world.indicator({1});
    EXPECT_TRUE(column->treat_as_categories());
    EXPECT_FALSE(column->canBeTreatedAsCategories());
    const DSValue::Dictionary &labels = column->category_labels().dictionaryValue();
    EXPECT_EQ(labels.at("0").stringValue(), "FALSE");
    EXPECT_EQ(labels.at("1").stringValue(), "TRUE");
    EXPECT_EQ(*column->SPSSFormatString(), "F1");
    EXPECT_EQ(*column->StataFormatString(), "%1.0g");
    EXPECT_EQ(*column->SASFormatString(), "1.0");

    column->replaceAllLabelsWithExternalLabels(
        DSValue::dictionary({{"0.0", DSValue::string("No")}, {"1", DSValue::string("Yes")}}));
    EXPECT_EQ(column->category_labels().dictionaryValue().at("0").stringValue(), "No");
    EXPECT_EQ(column->category_labels().dictionaryValue().at("1").stringValue(), "Yes");
    column->replaceAllLabelsWithExternalLabels(DSValue::dictionary({{"2", DSValue::string("Two")}}));
    EXPECT_TRUE(column->category_labels().dictionaryValue().empty());
}

} // namespace
