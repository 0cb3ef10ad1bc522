// The column menu's commands on a table without a window: which columns
// they make, where they go, which they change in place, and the item tags.
#include "derived_fixture.h"

#include "DSArithmeticColumns.h"
#include "DSColumnCommands.h"
#include "DSConstantColumns.h"
#include "DSQuantileColumns.h"

#include <gtest/gtest.h>

namespace cc = ds_column_commands;

namespace {

// Lists the table's columns in sortedColumns() order, so a comparison with it checks a new
// column's place and its name at once.
std::vector<std::string> names(DSTable *table)
{
    std::vector<std::string> out;
    for (DSColumn *column : table->sortedColumns())
        out.push_back(column->name());
    return out;
}

} // namespace

// The tag encodings: power tags beyond 10 are hundredths (square roots and
// their reciprocals), log tags are base * 10 + increment (so base 2 exists).
TEST(ColumnCommands, TagEncodings)
{
    struct Power {
        int64_t tag;
        double exponent;
    };
    // Tag 10 is the last one read as itself; 50 is read as 50 / 100 = 0.5, and the sign carries
    // over to -0.5. Exact comparison works because halves have exact binary values.
    for (const Power &c : {Power{2, 2}, Power{3, 3}, Power{-1, -1}, Power{50, 0.5}, Power{-50, -0.5}, Power{10, 10}})
        EXPECT_EQ(cc::exponentForTag(c.tag), c.exponent) << c.tag;
    struct Log {
        int64_t tag;
        double base;
        bool increment;
    };
    // Tag 21 splits into 21 / 10 = 2 for the base and a remainder of 1 for the increment. Tags 0
    // and 1 share base 0 and differ only in the increment.
    for (const Log &c : {Log{0, 0, false}, Log{1, 0, true}, Log{20, 2, false}, Log{21, 2, true}, Log{100, 10, false},
                         Log{101, 10, true}}) {
        // Both outputs start at values the case does not expect, so a call that left either one
        // unwritten would fail.
        double base = -1;
        bool increment = !c.increment;
        cc::logarithmForTag(c.tag, &base, &increment);
        EXPECT_EQ(base, c.base) << c.tag;
        EXPECT_EQ(increment, c.increment) << c.tag;
        // The same pair is checked in the other direction, from a column's settings back to its
        // menu item.
        EXPECT_TRUE(cc::logarithmMatchesTag(c.base, c.increment, c.tag));
    }
    // Check marks: 2.5 matches the item of 2 (its integer part) and "Other".
    EXPECT_TRUE(cc::powerMatchesTag(2.5, 2));
    EXPECT_TRUE(cc::powerMatchesTag(2.5, 0));
    // An exponent of 0.5 has an item of its own, tag 50, so "Other" stays unchecked although the
    // exponent is fractional.
    EXPECT_FALSE(cc::powerMatchesTag(0.5, 0));
    EXPECT_TRUE(cc::powerMatchesTag(0.5, 50));
    // Tag 5 is the fifth power; only tags beyond 10 are scaled down, so it must not be read as
    // 0.5.
    EXPECT_FALSE(cc::powerMatchesTag(0.5, 5));
}

TEST(ColumnCommands, NewColumnsGoRightAfterTheirOwnInputs)
{
    DerivedWorld w;
    DSDataTable *t = w.table(3);
    DSColumn *a = w.numeric(t, {4, 9, 16}, "a");
    DSColumn *text = w.text(t, {"x", "y", "z"}, "s");
    DSColumn *b = w.numeric(t, {1, -1, 2}, "b");
    // The text column sits between the two numeric ones, so skipping it must not shift where the
    // root of b goes.
    const auto made = cc::power({a, text, b}, cc::exponentForTag(50));
    ASSERT_EQ(made.size(), 2u); // the text column is skipped
    // Each root follows its own input rather than being appended at the end, which moves s from
    // position 1 to 2.
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "\u221a(a)", "s", "b", "\u221a(b)"}));
    EXPECT_EQ(values_of(made[0]), (std::vector<double>{2, 3, 4}));

    // Choosing again on a power column changes it instead of stacking.
    const auto again = cc::power({made[0]}, 2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], made[0]);
    EXPECT_EQ(t->sortedColumns().size(), 5u);
    // The exponent is replaced, not applied on top: 4, 9 and 16 squared give 16, 81 and 256, while
    // squaring the roots would give back 4, 9 and 16.
    EXPECT_EQ(values_of(made[0]), (std::vector<double>{16, 81, 256}));
}

TEST(ColumnCommands, EachKindComputesFromItsInputs)
{
    DerivedWorld w;
    DSDataTable *t = w.table(3);
    DSColumn *a = w.numeric(t, {100, 1000, 10}, "a");
    DSColumn *b = w.numeric(t, {4, 0, 5}, "b");
    struct Case {
        const char *what;
        // Held as a callable so that each column is made when its case runs, not while the array
        // is built. The lambdas capture a and b by reference, and all cases add to the same table.
        std::function<std::vector<DSColumn *>()> run;
        std::vector<double> expected;
    };
    // Zero in b separates two cases: 1000 / 0 is missing, but 1000 * 0 is a real 0. With true as
    // its third argument scale divides, 100 / 1000 = 0.1; with false it multiplies, 4 * 100 = 400.
    // The last case rounds 100 / 3 = 33.33 to 33.
    const Case cases[] = {
        {"log10", [&] { return cc::logarithm({a}, 10, false); }, {2, 3, 1}},
        {"divide", [&] { return cc::divideBy({a}, b); }, {25, NA, 2}},
        {"multiply", [&] { return cc::multiplyBy({a}, b); }, {400, 0, 50}},
        {"subtract", [&] { return cc::subtract({a}, b); }, {96, 1000, 5}},
        {"scale down", [&] { return cc::scale({a}, 1000, true, false); }, {0.1, 1, 0.01}},
        {"scale up", [&] { return cc::scale({b}, 100, false, false); }, {400, 0, 500}},
        {"sum", [&] { return cc::sum({a, b}); }, {104, 1000, 15}},
        {"round", [&] { return cc::rounded({cc::scale({a}, 3, true, false)[0]}, -1); }, {33, 333, 3}},
    };
    for (const Case &c : cases) {
        const auto made = c.run();
        // Asserted rather than expected, because made[0] is read next; a failure ends the whole
        // test, not just this case.
        ASSERT_EQ(made.size(), 1u) << c.what;
        const auto got = values_of(made[0]);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            // NaN compares unequal to everything, so a missing result needs its own branch. It
            // passes as a NaN value or through a non-empty missing list.
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(got[i]) || !missing_of(made[0]).empty()) << c.what << " " << i;
            else
                EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.what << " " << i;
        }
    }
}

TEST(ColumnCommands, QuantilesAreCategoriesAndChangeInPlace)
{
    DerivedWorld w;
    DSDataTable *t = w.table(8);
    DSColumn *a = w.numeric(t, {1, 2, 3, 4, 5, 6, 7, 8}, "a");
    const auto made = cc::quantiles({a}, 4);
    ASSERT_EQ(made.size(), 1u);
    auto *q = dynamic_cast<DSComputeQuantileColumn *>(made[0]);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->treat_as_categories());
    EXPECT_EQ(q->quantile_count(), 4);
    // Given a quantile column, the command returns that column with its count changed from 4 to
    // 10, so the table still holds only a and q.
    EXPECT_EQ(cc::quantiles({q}, 10).front(), q);
    EXPECT_EQ(q->quantile_count(), 10);
    EXPECT_EQ(t->sortedColumns().size(), 2u);
}

TEST(ColumnCommands, ScaledColumnsTakeTheInputsLook)
{
    DerivedWorld w;
    DSDataTable *t = w.table(2);
    DSColumn *a = w.numeric(t, {1, 2}, "a");
    // Set before scaling, because the new column is expected to show the same setting.
    a->setTreat_as_survival_times(true);
    auto *scaled = dynamic_cast<DSComputeScaledColumn *>(cc::scale({a}, 10, false, true).front());
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled->treat_as_survival_times());
    // A sheet's number changes a scaled column of the same direction only.
    EXPECT_EQ(cc::scale({scaled}, 5, false, true).front(), scaled);
    EXPECT_EQ(scaled->scalar(), 5);
    // Dividing is the opposite direction, so this call must return a different column and leave
    // the multiplying one as it is.
    DSColumn *other = cc::scale({scaled}, 5, true, true).front();
    EXPECT_NE(other, scaled);
}

TEST(ColumnCommands, DuplicateAndRemove)
{
    DerivedWorld w;
    DSDataTable *t = w.table(2);
    DSColumn *a = w.numeric(t, {1, 2}, "a");
    DSColumn *b = w.numeric(t, {3, 4}, "b");
    const auto copies = cc::duplicate({a});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(values_of(copies[0]), (std::vector<double>{1, 2}));
    // The copy has the same name as its source, so the name list cannot tell them apart. The
    // indexes show the copy at 1 and b pushed from 1 to 2.
    EXPECT_EQ(copies[0]->index(), 1);
    EXPECT_EQ(b->index(), 2);

    DSColumn *power = cc::power({b}, 2).front();
    EXPECT_EQ(cc::remove({b}), 2);
    // Pending changes are processed before the checks below, which expect the power column to have
    // gone along with its input b.
    w.context.processPendingChanges();
    // Either state counts as gone: marked deleted, or no longer attached to a table.
    EXPECT_TRUE(power->isDeleted() || power->table() == nullptr);
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "a"}));
}

TEST(ColumnCommands, Constants)
{
    DerivedWorld w;
    DSDataTable *t = w.table(3);
    w.numeric(t, {1, 2, 3}, "a");
    w.numeric(t, {1, 2, 3}, "b");
    DSColumn *n = cc::numericConstant(t, 2.5);
    EXPECT_EQ(n->index(), 2); // no active column: last
    EXPECT_EQ(values_of(n), (std::vector<double>{2.5, 2.5, 2.5}));
    auto *date = dynamic_cast<DSTimeConstantColumn *>(cc::dateConstant(t, 86400 * 59 + 3600 * 23.5));
    ASSERT_TRUE(date);
    // The 23.5 hours are cut off, leaving the start of day 59, and the interval of 86400 seconds
    // spans that whole day.
    EXPECT_EQ(date->value(), 86400 * 59);
    EXPECT_EQ(date->interval(), 86400);
    // 14:35 is stored as 14:00.
    auto *clock = dynamic_cast<DSTimeConstantColumn *>(cc::timeOfDayConstant(t, 14 * 3600 + 35 * 60));
    ASSERT_TRUE(clock);
    // 14 * 3600 = 50400; the 35 minutes are dropped, and the interval is one hour to match.
    EXPECT_EQ(clock->value(), 50400);
    EXPECT_EQ(clock->interval(), 3600);
    EXPECT_TRUE(clock->isTimeOfDay());
    auto *text = dynamic_cast<DSTextConstantColumn *>(cc::textConstant(t, "hi"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value(), "hi");
}
