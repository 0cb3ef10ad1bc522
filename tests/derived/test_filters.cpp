// Conditions, indicator columns from conditions, filters and filter sets:
// record masks against R's subset, condition texts and names, stale
// selections and the faults they must not have.
#include <gtest/gtest.h>

#include "DSColumnCondition.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDerivedServices.h"
#include "DSIndicatorLocalColumn.h"
#include "DSLocale.h"
#include "DSPartition.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

DSPredicateRef compare(const std::string &left, DSComparisonPredicate::OperatorType op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

using Op = DSComparisonPredicate::OperatorType;

std::vector<int64_t> kept_records(const std::vector<uint8_t> &mask, int64_t records)
{
    std::vector<int64_t> out;
    for (int64_t i = 0; i < records; ++i)
        if ((mask[size_t(i >> 3)] >> (i & 7)) & 1)
            out.push_back(i);
    return out;
}

std::vector<int64_t> as_records(const std::vector<double> &values)
{
    return std::vector<int64_t>(values.begin(), values.end());
}

std::vector<uint8_t> all_records(int64_t records)
{
    std::vector<uint8_t> mask(size_t((records + 7) / 8), 0);
    for (int64_t i = 0; i < records; ++i)
        mask[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
    return mask;
}

// The data of filter_reference.R.
struct FilterWorld : DerivedWorld {
    DSDataTable *t = table(12, "Survey");
    DSNumericDataColumn *x = numeric(t, {1, 2.5, 3, 4, NA, 6, 2, 3.5, 4.9, 4.5, 0, 3}, "x");
    DSTextDataColumn *name = text(t, {"alpha", "Beta", "apple", "avocado", "banana", nullptr, "Apricot", "ant",
                                      "cherry", "Aster", "able", "axe"},
                                  "name");
    DSTimeDataColumn *day = time(t,
                                 {ds_test_time(2019, 1, 5, 10), ds_test_time(2019, 3, 10, 9, 15),
                                  ds_test_time(2020, 3, 15, 9), ds_test_time(2019, 3, 20, 14, 30),
                                  ds_test_time(2019, 7, 1, 9), ds_test_time(2019, 3, 2, 9, 5),
                                  ds_test_time(2021, 3, 3, 9), ds_test_time(2019, 3, 28, 9, 59),
                                  ds_test_time(2019, 3, 31, 8, 59), NA, ds_test_time(2019, 3, 1, 9),
                                  ds_test_time(2019, 11, 11, 9)},
                                 60, "day");
    DSTimeDataColumn *clock = time(t, {9.25 * 3600, 10 * 3600, 9 * 3600, 14.5 * 3600, 9 * 3600, 23 * 3600,
                                       9.75 * 3600, 9.1 * 3600, 8.9 * 3600, 9 * 3600, 9.5 * 3600, 12 * 3600},
                                   60, "clock", true);
    DSIndicatorLocalColumn *indicator = nullptr;
    DSTableFilterSet *set = nullptr;

    FilterWorld()
    {
        ds_install_derived_services();
        indicator = derived<DSIndicatorLocalColumn>(t, "DSIndicatorLocalColumn");
        indicator->setPredicate(DSCompoundPredicate::andPredicateWithSubpredicates(
            {compare("x", Op::GreaterThanOrEqualTo, 3.0), compare("name", Op::BeginsWith, "A")}));
        set = dynamic_cast<DSTableFilterSet *>(t->filterSetAtIndex(0));
        auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
        partition->setPartition_type(2);
        partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
        name->setTreat_as_categories(false);
        auto *texts = dynamic_cast<DSTextPartition *>(name->filter_partition());
        texts->setPartition_type(2);
        texts->setCustom_text_cutoffs(DSValue::array({DSValue::string("ab"), DSValue::string("ap")}));
    }

    std::vector<int64_t> keep(int64_t excludedSlot = -1, uint32_t flags = ds_filter_everything)
    {
        std::vector<uint8_t> mask = all_records(12);
        EXPECT_TRUE(set->clearUnmatchingBitsFromMask(mask.data(), int64_t(mask.size()), excludedSlot, flags));
        return kept_records(mask, 12);
    }
};

} // namespace

TEST(Filters, EachKindOfFilterKeepsTheRecordsRSubsetKeeps)
{
    DSLocale::setCurrentLocaleIdentifier("en_US");
    const auto reference = read_reference("filter_reference.txt");
    ASSERT_FALSE(reference.empty());
    FilterWorld world;
    ASSERT_NE(world.set, nullptr);
    ASSERT_NE(world.indicator, nullptr);
    EXPECT_EQ(world.indicator->conditions().size(), 2u);

    struct Case {
        const char *name;
        DSColumn *column;
        std::function<void(DSTableFilter *)> select;
    };
    const std::vector<Case> cases = {
        {"indicator_true", world.indicator, [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({1})); }},
        {"indicator_false_or_missing", world.indicator,
         [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({0, 2})); }},
        // Two cut-offs, three intervals listed from the highest: index 1 is
        // [2, 5), 0 is from 5 up, 3 the missing values.
        {"x_between_2_and_5", world.x, [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({1})); }},
        {"x_missing", world.x, [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({3})); }},
        {"x_at_least_5", world.x, [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({0})); }},
        {"march_2019_9h", world.day,
         [](DSTableFilter *f) {
             f->setYearIndexSet(DSValue::indexSetOf({2019}));
             f->setMonthIndexSet(DSValue::indexSetOf({3}));
             f->setHourOfDayIndexSet(DSValue::indexSetOf({9}));
         }},
        {"clock_9h", world.clock, [](DSTableFilter *f) { f->setHourOfDayIndexSet(DSValue::indexSetOf({9})); }},
        // Custom texts "ab" and "ap": range 1 runs from able to ant.
        {"names_a_to_b", world.name, [](DSTableFilter *f) { f->setCategoryIndexSet(DSValue::indexSetOf({1})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DSTableFilter *filter = world.set->replaceTableFilterAtIndex(0, c.column);
        EXPECT_FALSE(filter->willClearBits(false, ds_filter_everything));
        c.select(filter);
        EXPECT_TRUE(filter->willClearBits(false, ds_filter_everything));
        EXPECT_EQ(world.keep(), as_records(reference.at(c.name)));
        // Excluded, or disabled, it keeps everything.
        EXPECT_EQ(world.keep(0).size(), 12u);
        filter->setIs_enabled(false);
        EXPECT_FALSE(filter->willClearBits(false, ds_filter_everything));
        EXPECT_EQ(world.keep().size(), 12u);
    }

    // All four together.
    DSTableFilterSet *set = world.set;
    set->replaceTableFilterAtIndex(0, world.indicator)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    set->replaceTableFilterAtIndex(1, world.x)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    DSTableFilter *day = set->replaceTableFilterAtIndex(2, world.day);
    day->setYearIndexSet(DSValue::indexSetOf({2019}));
    day->setMonthIndexSet(DSValue::indexSetOf({3}));
    day->setHourOfDayIndexSet(DSValue::indexSetOf({9}));
    set->replaceTableFilterAtIndex(3, world.clock)->setHourOfDayIndexSet(DSValue::indexSetOf({9}));
    set->setFilter_count(4);
    EXPECT_EQ(world.keep(), as_records(reference.at("all_filters")));
    // Excluding the date slot for its month, day and hour applies its
    // year only.
    // Excluding the date slot entirely keeps what the other three keep;
    // leaving out its year alone applies its month and hour.
    EXPECT_EQ(world.keep(2, ds_filter_everything), (std::vector<int64_t>{2, 7, 9}));
    EXPECT_EQ(world.keep(2, ds_filter_year), (std::vector<int64_t>{2, 7}));
    EXPECT_TRUE(set->willClearBits(2, ds_filter_month_and_finer));
    EXPECT_TRUE(day->willClearBits(true, ds_filter_month_and_finer));
    EXPECT_FALSE(day->willClearBits(true, ds_filter_everything));

    EXPECT_EQ(set->name(), "[x ≥ 3, name BEGINSWITH \"A\"], x, day, clock");
}
