// What derived columns answer through the base class a caller holds: text
// lengths, time units, categories and input order, the same whichever
// pointer asks.
#include <gtest/gtest.h>

#include "DSConstantColumns.h"
#include "DSJoinedColumns.h"
#include "DSStackedTable.h"
#include "DSTableInput.h"
#include "DSTimeComponentColumns.h"
#include "DSTimeCompositionColumn.h"
#include "derived_fixture.h"

namespace {

TEST(ColumnKinds, TextLengthsThroughTheTextColumnBase)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *constant = world.derived<DSTextConstantColumn>(t, "DSTextConstantColumn");
    // Longer than the text handed out per record, so the reported length and the delivered text
    // can be told apart.
    constant->setValue(std::string(1500, 'q'));
    DSTextColumn *base = constant;
    EXPECT_EQ(base->maximumTextValueLength(), 1500);
    const char *const *texts = nullptr;
    // The count is asserted first because texts[2] is read next. That text is cut to 1023
    // characters, although the maximum length above still reports 1500.
    ASSERT_EQ(base->getTextValues(&texts, 0, 3), 3);
    EXPECT_EQ(std::string(texts[2]).size(), 1023u);

    // A joined text column answers the foreign input's longest text, also
    // when no local record matches it.
    DSDataTable *foreign = world.table(2, "Foreign");
    auto *key = world.numeric(foreign, {1, 2}, "key");
    auto *words = world.text(foreign, {"short", "a much longer text"}, "words");
    // Key 1 matches "short" twice and key 3 matches nothing. The 18-character text belongs to key
    // 2, which no local record has, yet it still sets the maximum.
    auto *local_key = world.numeric(t, {1, 1, 3}, "key");
    auto *joined = world.derived<DSTextJoinedColumn>(t, "DSTextJoinedColumn", {words});
    // The condition is inserted by entity name and filled through keys: it belongs to the joined
    // column and pairs the local key with the foreign one.
    DSManagedObject *condition = world.context.insertNewObject("DSJoinColumnCondition");
    condition->setInt64ForKey("index", 0);
    condition->setObjectForKey("owner", joined);
    condition->setObjectForKey("local_column", local_key);
    condition->setObjectForKey("foreign_column", key);
    base = joined;
    EXPECT_EQ(base->maximumTextValueLength(), int64_t(std::string("a much longer text").size()));
}

TEST(ColumnKinds, TimeUnitsOfConstantsAndComposedColumns)
{
    DerivedWorld world;
    DSDataTable *t = world.table(2);
    struct Case {
        double interval;
        int32_t unit;
    };
    // The unit table: 8 one hour, 12 one day.
    for (const Case &c : {Case{86400, 12}, Case{3600, 8}}) {
        auto *constant = world.derived<DSTimeConstantColumn>(t, "DSTimeConstantColumn");
        // The value stays 0 in both cases, so only the interval can account for the unit.
        constant->setValue(0);
        constant->setInterval(c.interval);
        DSTimeColumn *base = constant;
        // A constant has a single interval, so its smallest and largest units must agree.
        EXPECT_EQ(base->minimumTimeUnit(), c.unit) << c.interval;
        EXPECT_EQ(base->maximumTimeUnit(), c.unit) << c.interval;
    }
    // A composed column has the resolution of its parts, whatever its values.
    struct Composed {
        int64_t subyear, hour;
        bool minute, second;
        int32_t unit;
    };
    // The finest part present decides, and the numbers fall as the resolution gets finer. With
    // subyear type 13 the unit is 12; adding the hour gives 8, the minute 4 and the second 0.
    for (const Composed &c : {Composed{0, 0, false, false, 17}, Composed{4, 0, false, false, 15},
                              Composed{12, 0, false, false, 14}, Composed{52, 0, false, false, 13},
                              Composed{13, 0, false, false, 12}, Composed{365, 0, false, false, 12},
                              Composed{13, 24, false, false, 8}, Composed{13, 24, true, false, 4},
                              Composed{13, 24, true, true, 0}}) {
        auto *composed = world.derived<DSTimeCompositionColumn>(t, "DSTimeCompositionColumn");
        // A constant year needs no input column, so the unit is answered from the settings alone,
        // with no slot filled.
        composed->setYear_input_type(1);
        composed->setConstant_year(2020);
        composed->setSubyear_input_type(c.subyear);
        composed->setHour_input_type(c.hour);
        composed->setHas_minute_input(c.minute);
        composed->setHas_second_input(c.second);
        DSTimeColumn *base = composed;
        EXPECT_EQ(base->minimumTimeUnit(), c.unit) << c.subyear << " " << c.hour;
        EXPECT_EQ(base->maximumTimeUnit(), c.unit) << c.subyear << " " << c.hour;
    }
}

TEST(ColumnKinds, OnlyNamedTimeComponentsAreCategories)
{
    DerivedWorld world;
    DSDataTable *t = world.table(1);
    // Each entity name is paired with whether its values are categories. Only quarter, month and
    // day of week are; the years and the remaining counts stay plain numbers.
    const std::vector<std::pair<const char *, bool>> kinds = {
        {"DSComputeGregorianYearColumn", false}, {"DSComputeISOWeekNumberingYearColumn", false},
        {"DSComputeQuarterOfYearColumn", true},  {"DSComputeMonthOfYearColumn", true},
        {"DSComputeWeekOfYearColumn", false},    {"DSComputeDayOfYearColumn", false},
        {"DSComputeDayOfMonthColumn", false},    {"DSComputeDayOfWeekColumn", true},
        {"DSComputeHourOfDayColumn", false},     {"DSComputeHourOfWeekColumn", false},
        {"DSComputeMinuteOfHourColumn", false},  {"DSComputeMinuteOfDayColumn", false},
        {"DSComputeSecondOfMinuteColumn", false}, {"DSComputeSecondOfDayColumn", false},
    };
    for (const auto &[entity, categories] : kinds) {
        // No input is set, so the answer has to come from the kind of column and not from its
        // data.
        auto *c = world.derived<DSComputeTimeComponentColumn>(t, entity);
        EXPECT_EQ(c->treat_as_categories(), categories) << entity;
        // Labels must exist exactly when the column is categorical, so both answers are held to
        // the same flag.
        EXPECT_EQ(!c->category_labels().isNull(), categories) << entity;
    }
}

TEST(ColumnKinds, StackedColumnsListTheirInputsInTableOrder)
{
    DerivedWorld world;
    DSDataTable *t2 = world.table(2, "second");
    DSDataTable *t1 = world.table(3, "first");
    // The indexes reverse the order of creation: t1 was made second but comes first.
    t1->setIndex(0);
    t2->setIndex(1);
    auto *n1 = world.text(t1, {"a", "bb", "c"}, "name");
    auto *n2 = world.text(t2, {"a longer name", "d"}, "name");
    auto *w1 = world.numeric(t1, {1, 2, 3}, "w");
    auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    stacked->setDefaultValues();
    // The tables are attached with t2 first, and the input columns below are added in that order
    // too. Only sorting by table index can then give n1 before n2.
    for (DSTable *t : {static_cast<DSTable *>(t2), static_cast<DSTable *>(t1)}) {
        auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
        input->setObjectForKey("table", t);
        input->setObjectForKey("owner", stacked);
    }
    auto *name = world.context.insertNewObject<DSTextStackedColumn>("DSTextStackedColumn");
    name->setDefaultValues();
    name->addInputColumn(n2);
    name->addInputColumn(n1);
    // The column joins the stacked table after its inputs are set, at position 0.
    stacked->insertNewColumns({name}, 0);
    EXPECT_EQ(name->sortedInputColumns(), (std::vector<DSColumn *>{n1, n2}));
    DSTextColumn *base = name;
    // "a longer name" has 13 characters and comes from the second table, so the maximum has to
    // cover all inputs and not just the first.
    EXPECT_EQ(base->maximumTextValueLength(), 13);

    // Weighted when any input table is.
    EXPECT_FALSE(static_cast<DSTable *>(stacked)->isFrequencyWeighted());
    // Only t1 gets weights, and both the column and the apply flag are set. t2 stays unweighted,
    // so one weighted input is enough to turn the stacked table's answer from false to true.
    t1->setFrequency_weights_column(w1);
    t1->setApply_frequency_weights(true);
    EXPECT_TRUE(static_cast<DSTable *>(stacked)->isFrequencyWeighted());
}

} // namespace
