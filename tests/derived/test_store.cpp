// A table with one column of every derived kind: saved, reopened, undone and
// redone through the store, every column reads the same afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "DSArithmeticColumns.h"
#include "DSColumnCondition.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSConstantColumns.h"
#include "DSDerivedServices.h"
#include "DSIndicatorLocalColumn.h"
#include "DSJoinedColumns.h"
#include "DSNumericRecodeColumn.h"
#include "DSQuantileColumns.h"
#include "DSStackedTable.h"
#include "DSTableInput.h"
#include "DSTextCombinationColumns.h"
#include "DSTimeComponentColumns.h"
#include "DSTimeCompositionColumn.h"
#include "DSUndoManager.h"
#include "derived_fixture.h"
#include "reference_file.h"
#include "store/DSStoreError.h"

namespace {

// What a column reads: its name, then per record its value as text ("-"
// for missing).
std::vector<std::string> reading(DSColumn *column)
{
    // The name takes element 0, so record i is found at element i + 1 of the result; the spot
    // checks below index with that shift.
    std::vector<std::string> out{column->name()};
    const int64_t n = column->table()->numberOfRecords();
    const uint8_t *m = nullptr;
    const int64_t mlen = column->getMissingMask(&m);
    // The mask is copied before the values are fetched, so later calls on the column cannot change
    // what is_missing sees. A null mask gives an empty vector, which means no record is missing.
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    // One bit per record, lowest bit first: record 10 is bit 2 of byte 1. Records past the end of
    // the mask count as present.
    auto is_missing = [&](int64_t i) { return !missing.empty() && (i >> 3) < mlen && ((missing[size_t(i >> 3)] >> (i & 7)) & 1); };
    // A "?" stays where no value was read, either because the column is none of the four kinds
    // below or because it returned fewer values than the table has records.
    std::vector<std::string> values(size_t(n), "?");
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const double *v = nullptr;
        // As text the values can be compared with plain string equality, to six decimals: 0.5
        // becomes "0.500000".
        for (int64_t i = 0, k = numeric->getValues(&v); v && i < k; ++i)
            values[size_t(i)] = std::to_string(v[i]);
    } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        const char *const *v = nullptr;
        // A null text is written differently from an empty one, so a swap between the two shows up
        // as a difference.
        for (int64_t i = 0, k = text->getTextValues(&v); v && i < k; ++i)
            values[size_t(i)] = v[i] ? v[i] : "<null>";
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const double *v = nullptr;
        for (int64_t i = 0, k = time->getTimeValues(&v, nullptr); v && i < k; ++i)
            values[size_t(i)] = std::to_string(v[i]);
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        const uint8_t *b = nullptr, *mm = nullptr;
        // getBytes counts bytes, so the bit count is rounded up to a multiple of eight. Four
        // records fill one byte and give k = 8; the limit to n keeps the padding bits from being
        // written past the end of values.
        for (int64_t i = 0, k = indicator->getBytes(&b, &mm) * 8; b && i < std::min(k, n); ++i)
            values[size_t(i)] = ((b[i >> 3] >> (i & 7)) & 1) ? "1" : "0";
    }
    // The mask wins over the value: whatever number or text lies under a missing record is left
    // out of the comparison.
    for (int64_t i = 0; i < n; ++i)
        out.push_back(is_missing(i) ? "-" : values[size_t(i)]);
    return out;
}

// The keys are built from table name, column index and entity name, as in "Data/6
// DSComputeDivisionColumn", and hold no pointers, so maps read from two different contexts can be
// compared. Two columns that agree in all three parts would overwrite each other, so tables need
// distinct names.
std::map<std::string, std::vector<std::string>> read_all(DSDataRoot *root)
{
    std::map<std::string, std::vector<std::string>> out;
    for (DSTable *t : root->sortedTables())
        for (DSColumn *c : t->sortedColumns())
            out[t->name() + "/" + std::to_string(c->index()) + " " + c->entity()->name()] = reading(c);
    return out;
}

// Builds one comparison for a predicate. The left side is the column's name as a constant string,
// and the right side is the value to compare with.
DSPredicateRef compare(const std::string &left, DSComparisonPredicate::OperatorType op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

} // namespace

TEST(DerivedStore, EveryKindSavesReopensUndoesAndRedoes)
{
    ds_install_derived_services();
    DerivedWorld world(true);
    DSUndoManager &undo = *world.context.undoManager();
    // The source tables are built with registration off, so the undo step tested later holds the
    // derived columns and the stacked table but not their inputs.
    undo.disableUndoRegistration();
    DSDataTable *t = world.table(4, "Data");
    auto *a = world.numeric(t, {1, -2.5, 0, 4}, "a");
    // Paired with a, this covers a plain quotient (1 / 2), a zero divisor (-2.5 / 0) and a missing
    // operand (4 with NA).
    auto *b = world.numeric(t, {2, 0, 3, NA}, "b");
    auto *s = world.text(t, {"North", "south", nullptr, "east west"}, "s");
    auto *when = world.time(t, {ds_test_time(2020, 3, 1, 13, 30), ds_test_time(2021, 7, 4), NA,
                                ds_test_time(1999, 12, 31, 23, 59)},
                            60, "when");
    DSDataTable *other = world.table(2, "Other");
    // The keys 1 and 0 occur in a at records 0 and 2, while a's -2.5 and 4 have no partner here.
    // The joins therefore meet both matched and unmatched records.
    auto *key = world.numeric(other, {1, 0}, "a");
    auto *label = world.text(other, {"one", "zero"}, "label");
    auto *month = world.numeric(t, {3, 12, NA, 7}, "month");
    auto *mday = world.numeric(t, {1, 31, 5, 4}, "mday");
    auto *other_when = world.time(other, {ds_test_time(2010, 5, 6, 7, 8), NA}, 60, "when");
    auto *other_flag = world.derived<DSIndicatorLocalColumn>(other, "DSIndicatorLocalColumn");
    // True for "one" and false for "zero", so the joined and stacked indicators have both outcomes
    // to carry over.
    other_flag->setPredicate(DSCompoundPredicate::orPredicateWithSubpredicates(
        {compare("label", DSComparisonPredicate::OperatorType::BeginsWith, "o")}));
    // Pending changes have to be processed while registration is still off. Otherwise the setup
    // could land in the undo step, and the undo below would take away more than the derived
    // columns.
    world.context.processPendingChanges();
    undo.enableUndoRegistration();
    const size_t stored_columns = t->columns().size();

    // One column of every kind, as one step.
    auto arith = [&](const char *entity, std::vector<DSColumn *> in) { return world.derived<DSColumn>(t, entity, in); };
    for (const char *entity : {"DSComputeDivisionColumn", "DSComputeDifferenceColumn", "DSComputeSumColumn",
                               "DSComputeProductColumn"})
        arith(entity, {a, b});
    world.derived<DSComputeScaledColumn>(t, "DSComputeScaledColumn", {a})->setScalar(2.5);
    // The input a holds -2.5 and 0, so this exponent meets a number without a real square root,
    // and the logarithm below meets two numbers without a finite result.
    world.derived<DSComputePowerColumn>(t, "DSComputePowerColumn", {a})->setExponent(0.5);
    world.derived<DSComputeLogarithmColumn>(t, "DSComputeLogarithmColumn", {a})->setBase(10);
    world.derived<DSComputeRoundedColumn>(t, "DSComputeRoundedColumn", {a})->setMethod(-1);
    arith("DSComputeStandardizedColumn", {a});
    arith("DSComputeLeadingDigitsColumn", {a});
    world.derived<DSComputeQuantileColumn>(t, "DSComputeQuantileColumn", {a})->setQuantile_count(2);
    arith("DSComputeWordCountColumn", {s});
    arith("DSComputeCharacterCountColumn", {s});
    world.derived<DSNumericConstantColumn>(t, "DSNumericConstantColumn")->setValue(7);
    world.derived<DSTextConstantColumn>(t, "DSTextConstantColumn")->setValue("k");
    auto *tc = world.derived<DSTimeConstantColumn>(t, "DSTimeConstantColumn");
    tc->setValue(3600);
    tc->setInterval(3600);
    auto *indicator = world.derived<DSIndicatorLocalColumn>(t, "DSIndicatorLocalColumn");
    // Either comparison is enough. Record 0 qualifies through a = 1 and record 3 through both a =
    // 4 and "east west"; record 1, with -2.5 and "south", meets neither.
    indicator->setPredicate(DSCompoundPredicate::orPredicateWithSubpredicates(
        {compare("a", DSComparisonPredicate::OperatorType::GreaterThan, 0.0),
         compare("s", DSComparisonPredicate::OperatorType::BeginsWith, "e")}));
    for (const char *entity : {"DSComputeGregorianYearColumn", "DSComputeISOWeekNumberingYearColumn",
                               "DSComputeQuarterOfYearColumn", "DSComputeMonthOfYearColumn", "DSComputeWeekOfYearColumn",
                               "DSComputeDayOfYearColumn", "DSComputeDayOfMonthColumn", "DSComputeDayOfWeekColumn",
                               "DSComputeHourOfDayColumn", "DSComputeHourOfWeekColumn", "DSComputeMinuteOfHourColumn",
                               "DSComputeMinuteOfDayColumn", "DSComputeSecondOfMinuteColumn",
                               "DSComputeSecondOfDayColumn", "DSTimeOfDayColumn"})
        arith(entity, {when});
    auto *difference = world.derived<DSComputeTimeDifferenceColumn>(t, "DSComputeTimeDifferenceColumn");
    difference->setStart_time(when);
    // The end time is itself a derived column, so this one depends on another computed result, as
    // the tuple column further down does through indicator.
    difference->setEnd_time(tc);
    world.derived<DSTimeElapsedColumn>(t, "DSTimeElapsedColumn", {a})->setEpoch_date(ds_test_time(1970, 1, 1));
    auto *recode = world.derived<DSNumericRecodeColumn>(t, "DSNumericRecodeColumn", {s});
    // Just two texts are mapped; "east west" and the null text have no entry, so the recode also
    // meets inputs outside its mapping.
    recode->setValueMapping(1.0, "North");
    recode->setValueMapping(2.0, "south");
    // The same column is given twice on purpose of the input list: reading the same after
    // reopening needs both entries back.
    world.derived<DSTextConcatenationColumn>(t, "DSTextConcatenationColumn", {s, s})->setSeparator("/");
    arith("DSTextTupleColumn", {s, a, indicator});
    auto *composed = world.derived<DSTimeCompositionColumn>(t, "DSTimeCompositionColumn");
    composed->setYear_input_type(1);
    composed->setConstant_year(2020);
    composed->setSubyear_input_type(13);
    // The year comes from the constant and the rest from these two slots: month 3 and day 1 in
    // record 0 make 1 March 2020. Record 2 has no month, so its date is missing.
    composed->setInputAt(DSTimeCompositionColumn::month_slot, month);
    composed->setInputAt(DSTimeCompositionColumn::day_of_month_slot, mday);
    // Joined columns of every kind, keyed by a.
    auto join = [&](DSColumn *joined) {
        // The condition is an object of its own that ties the joined column to a pair of key
        // columns. With a = 1 the partner is Other's record 0 ("one"), with a = 0 it is record 1
        // ("zero").
        DSManagedObject *condition = world.context.insertNewObject("DSJoinColumnCondition");
        condition->setObjectForKey("owner", joined);
        condition->setObjectForKey("local_column", a);
        condition->setObjectForKey("foreign_column", key);
    };
    join(world.derived<DSTextJoinedColumn>(t, "DSTextJoinedColumn", {label}));
    join(world.derived<DSNumericJoinedColumn>(t, "DSNumericJoinedColumn", {key}));
    join(world.derived<DSTimeJoinedColumn>(t, "DSTimeJoinedColumn", {other_when}));
    join(world.derived<DSIndicatorJoinedColumn>(t, "DSIndicatorJoinedColumn", {other_flag}));
    auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    stacked->setDefaultValues();
    stacked->setName("Stack");
    stacked->setIndex(2);
    stacked->setData_root(world.root);
    for (DSTable *in : {static_cast<DSTable *>(t), static_cast<DSTable *>(other)}) {
        auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
        input->setObjectForKey("table", in);
        input->setObjectForKey("owner", stacked);
    }
    auto *pile = world.context.insertNewObject<DSNumericStackedColumn>("DSNumericStackedColumn");
    pile->setDefaultValues();
    pile->addInputColumn(a);
    pile->addInputColumn(key);
    // This column and the record number column get no input columns; their values come from the
    // stacked table's input tables.
    auto *origin = world.context.insertNewObject<DSTextSourceNameColumn>("DSTextSourceNameColumn");
    origin->setDefaultValues();
    auto *record = world.context.insertNewObject<DSNumericSourceIndexColumn>("DSNumericSourceIndexColumn");
    record->setDefaultValues();
    auto stack = [&](const char *entity, DSColumn *first, DSColumn *second) {
        auto *c = world.context.insertNewObject<DSColumn>(entity);
        c->setDefaultValues();
        c->addInputColumn(first);
        c->addInputColumn(second);
        return c;
    };
    // Inserting at position 0 in this order gives the columns the indexes 0 to 5, which the
    // "Stack/..." keys below rely on.
    stacked->insertNewColumns({pile, origin, record, stack("DSTextStackedColumn", s, label),
                               stack("DSTimeStackedColumn", when, other_when),
                               stack("DSIndicatorStackedColumn", indicator, other_flag)},
                              0);
    // The pending changes must be processed before the group is closed, so that they belong to it
    // and a single undo takes back the whole build.
    world.context.processPendingChanges();
    undo.endEventGroup();

    const auto built = read_all(world.root);
    // The 42 are 13 computed from numbers or text, 3 constants, 1 indicator, 15 time components,
    // time difference, elapsed time, recode, concatenation, tuple, composition and 4 joins. A new
    // kind added above changes this number.
    ASSERT_EQ(t->columns().size(), stored_columns + 42);
    // Spot checks that the readings are real values.
    EXPECT_EQ(built.at("Data/6 DSComputeDivisionColumn")[1], std::to_string(0.5));
    // The stack holds Data's four records and then Other's two. With the name at element 0,
    // element 6 is stacked record 5, Other's second record, and element 5 is Other's first.
    EXPECT_EQ(built.at("Stack/1 DSTextSourceNameColumn")[6], "Other");
    EXPECT_EQ(built.at("Stack/2 DSNumericSourceIndexColumn")[6], std::to_string(2.0));
    EXPECT_EQ(built.at("Stack/3 DSTextStackedColumn")[5], "one");
    EXPECT_EQ(built.at("Stack/5 DSIndicatorStackedColumn")[5], "1");
    // 1 December 2020 ... 31 December 2020: the composed dates are real.
    const auto composed_dates = built.at("Data/" + std::to_string(composed->index()) + " DSTimeCompositionColumn");
    EXPECT_EQ(composed_dates[1], std::to_string(ds_test_time(2020, 3, 1)));
    EXPECT_EQ(composed_dates[3], "-");

    undo.undo();
    world.context.processPendingChanges();
    // After the undo just the column count of Data is compared; the full readings are compared
    // once the redo has brought the columns back.
    EXPECT_EQ(t->columns().size(), stored_columns);
    undo.redo();
    world.context.processPendingChanges();
    EXPECT_EQ(read_all(world.root), built);

    std::string pattern = std::filesystem::temp_directory_path().string() + "/korvid-derived-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the directory, so the path may be put
    // together only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/Storage-009.sqlite";
    DSError error;
    ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;

    // A second context shares no objects with the first, so what it reads has to come from the
    // saved file.
    DSManagedObjectContext reopened(&derived_test_model());
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(&reopened, &error);
    ASSERT_NE(root, nullptr) << error.message;
    EXPECT_EQ(read_all(root), built);
    std::filesystem::remove_all(pattern);
}

// Tables or computed columns that a damaged file makes their own inputs:
// counting or reading them would recurse without end, so the file opens
// with the damaged-store error instead, and nothing of it is shown.
TEST(DerivedStore, InputsThatLeadBackToThemselvesMakeADamagedDocument)
{
    ds_install_derived_services();
    // One way to build a loop. The damage function gets a world with table Data and its column a,
    // and changes the objects in memory before they are saved.
    struct Case {
        const char *what;
        std::function<void(DerivedWorld &, DSDataTable *, DSNumericDataColumn *)> damage;
    };
    auto stack = [](DerivedWorld &world, const char *name) {
        auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
        stacked->setDefaultValues();
        stacked->setName(name);
        stacked->setData_root(world.root);
        return stacked;
    };
    const std::vector<Case> cases = {
        {"a stacked table among its own inputs",
         [&](DerivedWorld &world, DSDataTable *t, DSNumericDataColumn *) {
             // The ordinary table goes in first, so the stack has one valid input beside the loop.
             DSStackedTable *s = stack(world, "Stack");
             s->addInputTable(t);
             s->addInputTable(s);
         }},
        {"two stacked tables each other's input",
         [&](DerivedWorld &world, DSDataTable *t, DSNumericDataColumn *) {
             DSStackedTable *s = stack(world, "One");
             DSStackedTable *u = stack(world, "Two");
             s->addInputTable(t);
             // The loop has length two: One leads to Two and Two back to One. Neither table lists
             // itself, so looking at direct inputs alone would not find it.
             s->addInputTable(u);
             u->addInputTable(s);
         }},
        {"a computed column its own input",
         [](DerivedWorld &world, DSDataTable *t, DSNumericDataColumn *a) {
             auto *sum = world.derived<DSColumn>(t, "DSComputeSumColumn", {a});
             // The column must exist before it can be its own input, so the loop is closed in a
             // second step, after creation with the valid input a.
             sum->addInputColumn(sum);
         }},
        {"two computed columns each other's input",
         [](DerivedWorld &world, DSDataTable *t, DSNumericDataColumn *a) {
             auto *one = world.derived<DSColumn>(t, "DSComputeSumColumn", {a});
             auto *two = world.derived<DSColumn>(t, "DSComputeScaledColumn", {one});
             // Here two already reads one, and this line closes the circle across two different
             // kinds of column.
             one->addInputColumn(two);
         }},
        {"an indicator whose condition compares itself",
         [](DerivedWorld &world, DSDataTable *t, DSNumericDataColumn *) {
             auto *indicator = world.derived<DSIndicatorLocalColumn>(t, "DSIndicatorLocalColumn");
             // The condition is put together by hand rather than through setPredicate. The loop
             // runs from the indicator to its condition and back through the compared column,
             // without touching the indicator's input list.
             auto *condition = world.context.insertNewObject<DSColumnCondition>("DSColumnConditionBit");
             condition->setLhs_column(indicator);
             condition->setObjectForKey("owner_indicator", indicator);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh world, so the loop of one case cannot cause the error expected in
        // the next.
        DerivedWorld world;
        DSDataTable *t = world.table(3, "Data");
        auto *a = world.numeric(t, {1, 2, 3}, "a");
        c.damage(world, t, a);
        world.context.processPendingChanges();

        std::string pattern = std::filesystem::temp_directory_path().string() + "/korvid-derived-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        const std::string path = pattern + "/Storage-009.sqlite";
        DSError error;
        // Saving has to succeed with the loop in place; it is the opening below that must refuse
        // the file.
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
        DSManagedObjectContext reopened(&derived_test_model());
        EXPECT_FALSE(reopened.openStore(path, {}, &error));
        EXPECT_TRUE(ds_error_is(error, DSStoreError::StoreDamaged)) << error.message;
        // The wording is checked as well as the error code, which tells a loop apart from other
        // damage reported under the same code.
        EXPECT_NE(error.message.find("itself"), std::string::npos) << error.message;
        std::filesystem::remove_all(pattern);
    }
}
