// Quantile groups, word and character counts, recodes, concatenated and
// tuple texts, and partitions: values against R where R has them.
#include <gtest/gtest.h>

#include "DSColumnStatistics.h"
#include "DSDerivedServices.h"
#include "DSLocale.h"
#include "DSNumericRecodeColumn.h"
#include "DSPartition.h"
#include "DSQuantileColumns.h"
#include "DSTextCombinationColumns.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

void expect_values(const std::vector<double> &got, const std::vector<double> &expected, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_number(got[i], expected[i])) << "record " << i << ": " << got[i] << " vs " << expected[i];
}

std::vector<std::string> texts_of(DSTextColumn *column)
{
    const char *const *v = nullptr;
    const int64_t n = column->getTextValues(&v, 0, column->table()->numberOfRecords());
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<null>");
    return out;
}

struct GroupWorld : DerivedWorld {
    DSDataTable *t = table(12);
    DSNumericDataColumn *x = numeric(t, {5.5, 1, 8, 3, NA, 2, 7, 4, 6, 3, 9.5, 0.5}, "income");
    DSNumericDataColumn *w = numeric(t, {1, 3, 1, 0, 1, 2, 1, 1, 1, 2, 1, 1}, "w");

    DSComputeQuantileColumn *quantiles(int64_t k)
    {
        auto *q = derived<DSComputeQuantileColumn>(t, "DSComputeQuantileColumn", {x});
        q->setQuantile_count(k);
        q->generateCategoryLabels();
        return q;
    }
};

} // namespace

TEST(QuantileColumns, GroupsAndCutoffsMatchR)
{
    const auto reference = read_reference("quantile_reference.txt");
    ASSERT_FALSE(reference.empty());
    GroupWorld world;
    DSComputeQuantileColumn *quartiles = world.quantiles(4);
    DSComputeQuantileColumn *terciles = world.quantiles(3);
    // The whole column and a range agree.
    expect_values(values_of(quartiles), reference.at("quartile_groups"), "quartiles");
    std::vector<double> tail = reference.at("quartile_groups");
    tail.erase(tail.begin(), tail.begin() + 5);
    expect_values(values_of(quartiles, 5, 100), tail, "quartiles from record 5");
    expect_values(values_of(terciles), reference.at("tercile_groups"), "terciles");
    EXPECT_EQ(ds_column_quantiles(world.x, 4), reference.at("quartile_cutoffs"));
    EXPECT_EQ(ds_column_quantiles(world.x, 10), reference.at("decile_cutoffs_distinct"));

    // Frequency weights: weight 3 counts thrice; weight 0 takes no place but
    // still gets a group.
    world.t->setupTable();
    world.t->setApply_frequency_weights(true);
    world.t->setFrequency_weights_column(world.w);
    world.x->purgeIndex();
    expect_values(values_of(quartiles), reference.at("quartile_groups_weighted"), "weighted quartiles");
    EXPECT_EQ(ds_column_quantiles(world.x, 4), reference.at("quartile_cutoffs_weighted"));

    // A change of weights purges the columns' statistics only (as the row
    // multiplier menu does): the kept cut points must follow it both ways.
    world.t->setApply_frequency_weights(false);
    world.x->purgeStats();
    EXPECT_EQ(ds_column_quantiles(world.x, 4), reference.at("quartile_cutoffs"));
    world.t->setApply_frequency_weights(true);
    world.x->purgeStats();
    EXPECT_EQ(ds_column_quantiles(world.x, 4), reference.at("quartile_cutoffs_weighted"));

    EXPECT_EQ(quartiles->name(), "quartile(income)");
    EXPECT_EQ(world.quantiles(7)->name(), "septile(income)");
    EXPECT_EQ(world.quantiles(11)->name(), "quantile(income, 11)");
    const DSValue::Dictionary labels = world.quantiles(100)->category_labels().dictionaryValue();
    const std::vector<std::pair<std::string, std::string>> expected_labels = {
        {"1", "Bottom percentile"}, {"2", "2nd percentile"}, {"11", "11th percentile"}, {"12", "12th percentile"},
        {"13", "13th percentile"},  {"21", "21st percentile"}, {"22", "22nd percentile"}, {"23", "23rd percentile"},
        {"100", "Top percentile"}};
    for (const auto &[key, label] : expected_labels)
        EXPECT_EQ(labels.at(key).stringValue(), label);
}

TEST(TextCounts, WordsAndCharactersMatchR)
{
    const auto reference = read_reference("quantile_reference.txt");
    DerivedWorld world;
    DSDataTable *t = world.table(8);
    auto *s = world.text(t, {"two words", "", "  ", "a  b", "tab\tseparated", "héllo wörld", nullptr, "€"}, "s");
    auto *words = world.derived<DSComputeWordCountColumn>(t, "DSComputeWordCountColumn", {s});
    auto *characters = world.derived<DSComputeCharacterCountColumn>(t, "DSComputeCharacterCountColumn", {s});
    // A stored empty text reads as missing; the counts of "" itself are 0.
    std::vector<double> expected_words = reference.at("word_count"), expected_characters = reference.at("character_count");
    expected_words[1] = expected_characters[1] = NA;
    expect_values(values_of(words), expected_words, "words");
    expect_values(values_of(characters), expected_characters, "characters");
    EXPECT_EQ(ds_word_count(""), 0);
    EXPECT_EQ(ds_character_count(""), 0);
    EXPECT_EQ(words->name(), "wordcount(s)");
    EXPECT_EQ(characters->name(), "charcount(s)");
    // A text ending inside a multi-byte sequence is counted up to its NUL.
    EXPECT_EQ(ds_character_count("ab\xE2\x82"), 3);
    EXPECT_EQ(ds_word_count("ab \xF0"), 2);
}

TEST(Recodes, CodesByValueAndCollisionsAreMissing)
{
    const auto reference = read_reference("quantile_reference.txt");
    DerivedWorld world;
    DSDataTable *t = world.table(7);
    auto *region = world.text(t, {"North", "South", nullptr, "East", "North", "", "West"}, "Region");
    auto *recode = world.derived<DSNumericRecodeColumn>(t, "DSNumericRecodeColumn", {region});
    recode->setValueMapping(1.0, "North");
    recode->setValueMapping(2.7, "South"); // the integer part
    recode->setValueMapping(2.0, "East");
    recode->setValueMapping(9.0, "");      // empty and missing texts
    recode->setValueMapping(5.0, "West");
    recode->setValueMapping(std::nullopt, "West");
    expect_values(values_of(recode), reference.at("recode_text"), "text recode");
    EXPECT_EQ(recode->name(), "recode3(Region)");
    EXPECT_TRUE(recode->treat_as_categories());

    DSDataTable *n = world.table(6);
    auto *v = world.numeric(n, {1, 2, NA, 3, 2, 1}, "v");
    auto *numeric = world.derived<DSNumericRecodeColumn>(n, "DSNumericRecodeColumn", {v});
    numeric->setValueMapping(10.0, "1");
    numeric->setValueMapping(20.0, "2");
    numeric->setValueMapping(99.0, ""); // the missing value
    expect_values(values_of(numeric), reference.at("recode_numeric"), "numeric recode");

    // Two keys naming one value with different codes: the value is missing,
    // not the first code met.
    numeric->setValueMapping(30.0, "2.0");
    EXPECT_TRUE(std::isnan(values_of(numeric)[1]));
    numeric->setValueMapping(20.0, "2.0");
    EXPECT_EQ(values_of(numeric)[1], 20);

    // Deleting the input deletes the recode.
    world.context.deleteObject(v);
    world.context.processPendingChanges();
    EXPECT_TRUE(numeric->isDeleted() || numeric->isFault());
}

TEST(TextCombinations, ConcatenationsAndTuples)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *first = world.text(t, {"a", nullptr, "x"}, "First");
    auto *last = world.text(t, {"c", "d", nullptr}, "Last");
    auto *middle = world.text(t, {nullptr, nullptr, "m"}, "Middle");
    auto *hyphen = world.derived<DSTextConcatenationColumn>(t, "DSTextConcatenationColumn", {first, middle, last});
    hyphen->setSeparator("-");
    EXPECT_EQ(texts_of(hyphen), (std::vector<std::string>{"a--c", "--d", "x-m-"}));
    EXPECT_EQ(hyphen->name(), "First-Middle-Last");
    auto *plain = world.derived<DSTextConcatenationColumn>(t, "DSTextConcatenationColumn", {first, last});
    EXPECT_EQ(texts_of(plain), (std::vector<std::string>{"ac", "d", "x"}));
    EXPECT_EQ(plain->name(), "First + Last");

    auto *number = world.numeric(t, {2.5, NA, 1}, "n");
    number->setCategoryLabel("Yes", std::string("1"));
    auto *tuple = world.derived<DSTextTupleColumn>(t, "DSTextTupleColumn", {first, number});
    EXPECT_EQ(texts_of(tuple), (std::vector<std::string>{"(a, 2.5)", "(Missing, Missing)", "(x, Yes)"}));
    EXPECT_EQ(tuple->name(), "(First, n)");
    EXPECT_EQ(missing_of(tuple), (std::vector<int64_t>{1}));
}

TEST(Partitions, NumericCutoffsCountsAndLastCustomCutoff)
{
    DerivedWorld world;
    DSDataTable *t = world.table(8);
    auto *x = world.numeric(t, {0, 1.5, 2, 10, NA, 4, 9.9999999999999, 6}, "x");
    auto *p = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    ASSERT_NE(p, nullptr);
    double resolution = 0;
    // Equal ends: no cut-offs, NaN resolution.
    EXPECT_TRUE(p->cutoffValuesFromValue(3, 3, &resolution)->empty());
    EXPECT_TRUE(std::isnan(resolution));

    // Fixed width over 0 ... 10: step 2 at level 1, 10 kept; step 1 at 2.
    p->setPartition_type(1);
    p->setFixed_width_resolution_level(1);
    EXPECT_EQ(*p->cutoffValuesFromValue(0, 10, &resolution), (std::vector<double>{2, 4, 6, 8, 10}));
    EXPECT_EQ(resolution, 2);
    p->setFixed_width_resolution_level(2);
    EXPECT_EQ(p->cutoffValuesFromValue(0, 10, &resolution)->size(), 10u);
    EXPECT_EQ(resolution, 1);

    // Counts: a value a hair below a boundary counts above it with a width.
    p->setFixed_width_resolution_level(1);
    const std::vector<double> cutoffs = *p->cutoffValuesFromValue(0, 10, &resolution);
    std::vector<int64_t> counts;
    int64_t missing = 0;
    bool any = false;
    p->populateCounts(counts, cutoffs, resolution, nullptr, 0, &missing, &any);
    EXPECT_EQ(counts, (std::vector<int64_t>{2, 1, 1, 1, 0, 2}));
    EXPECT_EQ(missing, 1);
    EXPECT_TRUE(any);
    // A mask that leaves the missing record out: the flag stays, the count
    // does not.
    const uint8_t mask = 0x0F;
    p->populateCounts(counts, cutoffs, resolution, &mask, 1, &missing, &any);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(any);

    // Custom cut-offs come back whole, the last one too, even outside the
    // range.
    p->setPartition_type(2);
    p->setCustom_interval_cutoffs(DSValue::array({DSValue::real(1), DSValue::real(5), DSValue::real(50)}));
    EXPECT_EQ(*p->cutoffValuesFromValue(0, 10, &resolution), (std::vector<double>{1, 5, 50}));
    p->setPartition_type(7);
    EXPECT_FALSE(p->cutoffValuesFromValue(0, 10, &resolution).has_value());

    // Quantiles drop cut-offs equal to an end of the range.
    auto *lumpy = world.numeric(t, {1, 1, 1, 1, 2, 3, 4, 5}, "lumpy");
    auto *q = dynamic_cast<DSNumericPartition *>(lumpy->covariate_partition());
    q->setPartition_type(0);
    q->setQuantile_count(4);
    EXPECT_EQ(*q->cutoffValuesFromValue(1, 5, nullptr), (std::vector<double>{2, 4}));
}

TEST(Partitions, TextRangesAndTheLastCustomText)
{
    DSLocale::setCurrentLocaleIdentifier("en_US");
    DerivedWorld world;
    DSDataTable *t = world.table(7);
    auto *s = world.text(t, {"apple", "apricot", "banana", "blueberry", nullptr, "cherry", "abcdefghijklmnopqrstuvwxyz"},
                         "fruit");
    auto *p = dynamic_cast<DSTextPartition *>(s->filter_partition());
    ASSERT_NE(p, nullptr);
    // Sorted: abcd…, apple, apricot, banana, blueberry, cherry.
    p->setPartition_type(3);
    p->setCommon_prefix_length(1);
    bool any = false;
    EXPECT_EQ(*p->indexCutoffValues(&any), (std::vector<double>{3, 5}));
    EXPECT_TRUE(any);
    const std::vector<DSRange> prefixes = p->displayableTextRangesForIndexCutoffValues({3, 5});
    ASSERT_EQ(prefixes.size(), 3u);
    EXPECT_EQ(prefixes[1].firstValue().stringValue(), "b");

    // Every custom text makes a cut-off, the last one too, even when it
    // sorts after every value.
    p->setPartition_type(2);
    p->setCustom_text_cutoffs(DSValue::array({DSValue::string("b"), DSValue::string("zzz")}));
    const std::vector<double> custom = *p->indexCutoffValues(nullptr);
    EXPECT_EQ(custom, (std::vector<double>{3, 5}));
    const std::vector<DSRange> ranges = p->displayableTextRangesForIndexCutoffValues(custom);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].firstValue().stringValue(), "abcdefghijklmnopqrstuvwx…");
    EXPECT_EQ(ranges[0].lastValue().stringValue(), "apricot");
    EXPECT_EQ(ranges[1].firstValue().stringValue(), "b");
    EXPECT_EQ(ranges[2].firstValue().stringValue(), "zzz");
    std::vector<int64_t> counts;
    int64_t missing = 0;
    p->populateCounts(counts, custom, nullptr, 0, &missing);
    EXPECT_EQ(counts, (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(missing, 1);

    // Text covariate groups follow the covariate partition's cut-offs.
    auto *cov = dynamic_cast<DSTextPartition *>(s->covariate_partition());
    cov->setPartition_type(3);
    cov->setCommon_prefix_length(1);
    s->setTreat_as_categories(false);
    ds_install_derived_services();
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    ASSERT_EQ(DSColumnStatistics::getCovariateIndexedValues(s, &groups, &bins, {}, nullptr, 0), 7);
    EXPECT_EQ(bins, 3);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 7), (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 0}));
}
