// The grouping editors' data side: intervals and counts over a row mask,
// adding and deleting custom cut-offs, the time-unit words and pop-up rules.
#include "derived_fixture.h"

#include "DSPartition.h"
#include "DSPartitionEditing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pe = ds_partition_editing;

TEST(PartitionEditing, NumericRowsHighestFirstWithCountsOverTheMask)
{
    DerivedWorld world;
    DSDataTable *t = world.table(6);
    auto *x = world.numeric(t, {1, 2, 3, 4, 5, NA}, "x");
    auto *p = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    ASSERT_NE(p, nullptr);
    p->setPartition_type(2);
    p->setCustom_interval_cutoffs(DSValue::array({DSValue::real(3)}));
    pe::NumericIntervals all = pe::numericIntervals(p, nullptr, 0);
    EXPECT_EQ(all.minimum, 1);
    EXPECT_EQ(all.maximum, 5);
    const std::vector<pe::IntervalRow> rows = pe::numericRows(all);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].lower, 3);
    EXPECT_EQ(rows[0].upper, 5);
    EXPECT_EQ(rows[0].count, 3);  // 3, 4, 5: a boundary belongs above
    EXPECT_EQ(rows[1].lower, 1);
    EXPECT_EQ(rows[1].count, 2);

    // Records 0, 1 and 3 only.
    const uint8_t mask[] = {0x0b};
    pe::NumericIntervals some = pe::numericIntervals(p, mask, 1);
    EXPECT_EQ(some.minimum, 1);
    EXPECT_EQ(some.maximum, 4);
    EXPECT_EQ(some.counts, (std::vector<int64_t>{2, 1}));
}

TEST(PartitionEditing, AddingAndDeletingNumericCutoffs)
{
    DerivedWorld world;
    DSDataTable *t = world.table(5);
    auto *x = world.numeric(t, {0, 2, 4, 6, 10}, "x");
    auto *p = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    p->setPartition_type(2);
    p->setCustom_interval_cutoffs(DSValue::array({}));
    pe::NumericIntervals in = pe::numericIntervals(p, nullptr, 0);
    // The extremes and NaN are refused, nothing changes.
    EXPECT_FALSE(pe::addNumericCutoff(p, in, 0));
    EXPECT_FALSE(pe::addNumericCutoff(p, in, 10));
    EXPECT_FALSE(pe::addNumericCutoff(p, in, NA));
    EXPECT_TRUE(p->customCutoffs().empty());
    EXPECT_TRUE(pe::addNumericCutoff(p, in, 5));
    in = pe::numericIntervals(p, nullptr, 0);
    EXPECT_TRUE(pe::addNumericCutoff(p, in, 3));
    in = pe::numericIntervals(p, nullptr, 0);
    // An equal cut-off is kept once.
    EXPECT_TRUE(pe::addNumericCutoff(p, in, 5));
    in = pe::numericIntervals(p, nullptr, 0);
    EXPECT_EQ(p->customCutoffs(), (std::vector<double>{3, 5}));
    // The next suggestion continues the step, inside the range only.
    EXPECT_EQ(pe::nextNumericCutoff(in, 5, 3).value_or(NA), 7);
    EXPECT_FALSE(pe::nextNumericCutoff(in, 8, 3).has_value());
    EXPECT_FALSE(pe::nextNumericCutoff(in, 5, NA).has_value());
    // Rows: 0 = [5, 10], 1 = [3, 5], 2 = [0, 3]; the bottom row alone can't go.
    EXPECT_FALSE(pe::canDeleteNumericRows(in, {2}));
    EXPECT_TRUE(pe::canDeleteNumericRows(in, {0}));
    pe::deleteNumericCutoffs(p, in, {0});
    EXPECT_EQ(p->customCutoffs(), (std::vector<double>{3}));
}

TEST(PartitionEditing, TextCutoffsTakeTheCapitalizedFormBetweenLowerCaseEnds)
{
    DerivedWorld world;
    DSDataTable *t = world.table(4);
    auto *s = world.text(t, {"Apple", "Banana", "Cherry", "Date"}, "fruit");
    auto *p = dynamic_cast<DSTextPartition *>(s->filter_partition());
    p->setPartition_type(2);
    p->setCustom_text_cutoffs(DSValue::array({}));
    pe::TextIntervals in = pe::textIntervals(p, nullptr, 0);
    ASSERT_EQ(in.ranges.size(), 1u);
    EXPECT_TRUE(pe::addTextCutoff(p, in, "C"));
    in = pe::textIntervals(p, nullptr, 0);
    // "banana" sorts after "Date" but between "apple" and "date".
    EXPECT_TRUE(pe::addTextCutoff(p, in, "banana"));
    EXPECT_EQ(p->customTexts(), (std::vector<std::string>{"Banana", "C"}));
    in = pe::textIntervals(p, nullptr, 0);
    EXPECT_FALSE(pe::addTextCutoff(p, in, "zebra"));
    ASSERT_EQ(in.ranges.size(), 3u);
    EXPECT_EQ(pe::textLowerBound(p, in, 2), "C");
    EXPECT_EQ(in.counts, (std::vector<int64_t>{1, 1, 2}));
    EXPECT_FALSE(pe::canDeleteTextRows({0}));
    pe::deleteTextCutoffs(p, {1});
    EXPECT_EQ(p->customTexts(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(pe::capitalized("new york"), "New York");
}

TEST(PartitionEditing, TimeUnitWordsAndPopupRules)
{
    EXPECT_EQ(pe::timeUnitLabel(8), "1 hour");
    EXPECT_EQ(pe::timeUnitLabel(5), "5 minutes");
    EXPECT_EQ(pe::timeUnitLabel(13), "7 days");
    EXPECT_EQ(pe::timeUnitLabel(15), "3 months");
    // A column of whole days: units below a day are hidden, the day shown.
    EXPECT_TRUE(pe::timeUnitItemState(4, 12, false).hidden);
    EXPECT_TRUE(pe::timeUnitItemState(-8, 12, false).hidden);
    EXPECT_FALSE(pe::timeUnitItemState(12, 12, false).hidden);
    EXPECT_TRUE(pe::timeUnitItemState(12, 12, false).enabled);
    EXPECT_FALSE(pe::timeUnitItemState(11, 12, false).enabled);
    // Times of day show nothing past twelve hours.
    EXPECT_TRUE(pe::timeUnitItemState(12, 0, true).hidden);
    EXPECT_FALSE(pe::timeUnitItemState(11, 0, true).hidden);
}

TEST(PartitionEditing, AnEditorLetsGoWhenTheColumnIsGone)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *x = world.numeric(t, {1, 2, 3}, "x");
    auto *p = dynamic_cast<DSPartition *>(x->filter_partition());
    EXPECT_FALSE(pe::isOrphaned(p));
    world.context.deleteObject(x);
    EXPECT_TRUE(pe::isOrphaned(p));
    EXPECT_TRUE(pe::isOrphaned(nullptr));
}
