// Joined columns against R's merge, and stacked tables against rbind.
#include <gtest/gtest.h>

#include "DSCompoundPredicate.h"
#include "DSJoinedColumns.h"
#include "DSStackedTable.h"
#include "DSTableInput.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

void add_condition(DSManagedObjectContext &context, DSColumn *owner, DSColumn *local, DSColumn *foreign, int64_t index)
{
    DSManagedObject *c = context.insertNewObject("DSJoinColumnCondition");
    c->setInt64ForKey("index", index);
    c->setObjectForKey("owner", owner);
    c->setObjectForKey("local_column", local);
    c->setObjectForKey("foreign_column", foreign);
}

struct JoinWorld : DerivedWorld {
    DSDataTable *foreign = table(7, "Foreign");
    DSTextDataColumn *fname = text(foreign, {"alpha", "Beta", "beta", "gamma", nullptr, "delta", "Alpha"}, "name");
    DSNumericDataColumn *fnum = numeric(foreign, {1, 2, 2, 0, 5, -0.0, 1}, "num");
    DSNumericDataColumn *value = numeric(foreign, {10, 20, 30, 40, 50, NA, 70}, "value");
    DSDataTable *local = table(9, "Local");
    DSTextDataColumn *lname =
        text(local, {"ALPHA", "beta", "gamma", "gamma", "", "delta", "delta", "zeta", nullptr}, "name");
    DSNumericDataColumn *lnum = numeric(local, {1, 2, 0, -0.0, 5, -0.0, 0, 1, 5}, "num");

    DSNumericJoinedColumn *joined(bool withName)
    {
        auto *j = derived<DSNumericJoinedColumn>(local, "DSNumericJoinedColumn", {value});
        int64_t index = 0;
        if (withName)
            add_condition(context, j, lname, fname, index++);
        add_condition(context, j, lnum, fnum, index);
        return j;
    }
};

std::vector<double> one_at_a_time(DSNumericColumn *column, int64_t records)
{
    std::vector<double> out;
    for (int64_t i = 0; i < records; ++i) {
        const double *v = nullptr;
        out.push_back(column->getValues(&v, i, 1) == 1 ? v[0] : -1);
    }
    return out;
}

} // namespace

TEST(Joins, EveryPathFollowsTheFirstMatchAsRMergeDoes)
{
    const auto reference = read_reference("join_stack_reference.txt");
    ASSERT_FALSE(reference.empty());
    for (const char *which : {"joined_value", "joined_by_number"}) {
        SCOPED_TRACE(which);
        JoinWorld world;
        const bool by_name = std::string(which) == "joined_value";
        DSNumericJoinedColumn *j = world.joined(by_name);
        const std::vector<double> &expected = reference.at(which);
        // One record at a time before any whole read, then the whole column,
        // then one at a time again: the same values, and the mask agrees.
        const std::vector<double> first = one_at_a_time(j, 9);
        const std::vector<double> whole = values_of(j);
        const std::vector<double> again = one_at_a_time(j, 9);
        const std::vector<int64_t> missing = missing_of(j);
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(same_number(whole[i], expected[i]));
            EXPECT_TRUE(same_number(first[i], expected[i]));
            EXPECT_TRUE(same_number(again[i], expected[i]));
            EXPECT_EQ(std::find(missing.begin(), missing.end(), int64_t(i)) != missing.end(), std::isnan(expected[i]));
        }
        EXPECT_EQ(j->name(), "value (Foreign)");
    }
}

TEST(Joins, OtherKindsAndDeletion)
{
    JoinWorld world;
    auto *text = world.derived<DSTextJoinedColumn>(world.local, "DSTextJoinedColumn", {world.fname});
    add_condition(world.context, text, world.lnum, world.fnum, 0);
    const char *const *v = nullptr;
    ASSERT_EQ(text->getTextValues(&v, 0, 9), 9);
    EXPECT_STREQ(v[0], "alpha"); // 1 → the first record with 1
    EXPECT_STREQ(v[2], "gamma"); // 0
    EXPECT_STREQ(v[3], "delta"); // -0 matches -0, not 0
    EXPECT_EQ(v[7], v[0]);
    // Deleting a key column deletes the joined column.
    world.context.deleteObject(world.lnum);
    world.context.processPendingChanges();
    EXPECT_TRUE(text->isDeleted() || text->isFault());
}

TEST(Stacks, RecordsOfTheInputTablesOneAfterTheOther)
{
    const auto reference = read_reference("join_stack_reference.txt");
    DerivedWorld world;
    // The second table comes first in the document: the order is the
    // tables' own, not the order they were added in.
    DSDataTable *t2 = world.table(2, "second");
    DSDataTable *t1 = world.table(3, "first");
    t1->setIndex(0);
    t2->setIndex(1);
    auto *x1 = world.numeric(t1, {1, 2, NA}, "x");
    auto *n1 = world.text(t1, {"a", "b", "c"}, "name");
    auto *x2 = world.numeric(t2, {4, 5}, "x");
    auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    stacked->setDefaultValues();
    stacked->setName("stack");
    for (DSTable *t : {static_cast<DSTable *>(t2), static_cast<DSTable *>(t1)}) {
        auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
        input->setObjectForKey("table", t);
        input->setObjectForKey("owner", stacked);
    }
    EXPECT_EQ(stacked->numberOfRecords(), 5);
    EXPECT_EQ(stacked->inputTableAtIndex(0), t1);
    auto add = [&](const std::string &entity, std::vector<DSColumn *> inputs) {
        auto *c = world.context.insertNewObject<DSColumn>(entity);
        c->setDefaultValues();
        for (DSColumn *in : inputs)
            c->addInputColumn(in);
        stacked->insertNewColumns({c}, int64_t(stacked->columns().size()));
        return c;
    };
    auto *x = static_cast<DSNumericStackedColumn *>(add("DSNumericStackedColumn", {x2, x1}));
    auto *name = static_cast<DSTextStackedColumn *>(add("DSTextStackedColumn", {n1}));
    auto *index = add("DSNumericSourceIndexColumn", {});
    auto *source = static_cast<DSTextSourceNameColumn *>(add("DSTextSourceNameColumn", {}));

    const std::vector<double> xs = values_of(x);
    const std::vector<double> &expected = reference.at("stacked_x");
    ASSERT_EQ(xs.size(), expected.size());
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_TRUE(same_number(xs[i], expected[i])) << i;
    EXPECT_EQ(missing_of(x), (std::vector<int64_t>{2}));
    std::vector<int64_t> name_missing;
    for (size_t i = 0; i < 5; ++i)
        if (reference.at("stacked_name_missing")[i] == 1)
            name_missing.push_back(int64_t(i));
    EXPECT_EQ(missing_of(name), name_missing);
    EXPECT_EQ(values_of(index), reference.at("source_index"));
    const char *const *names = nullptr;
    ASSERT_EQ(source->getTextValues(&names, 2, 2), 2);
    EXPECT_STREQ(names[0], "first");
    EXPECT_STREQ(names[1], "second");
    // A range across the two tables.
    EXPECT_EQ(values_of(x, 1, 3).size(), 3u);
    EXPECT_EQ(values_of(x, 1, 3)[2], 4);

    // Statistics over the stacked column keep its own missing-value rule.
    auto rule = DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue("value")),
        DSExpression::expressionForConstantValue(DSPredicateValue(4.0)), DSComparisonPredicate::Modifier::Direct,
        DSComparisonPredicate::OperatorType::EqualTo);
    x->setMissing_values_predicate(
        DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates({rule})->storedString()));
    x->setApply_missing_values_predicate(true);
    const std::vector<int64_t> now_missing = missing_of(x);
    EXPECT_EQ(now_missing, (std::vector<int64_t>{2, 3}));
    double sum = 0;
    int n = 0;
    for (int64_t i = 0; i < 5; ++i)
        if (std::find(now_missing.begin(), now_missing.end(), i) == now_missing.end()) {
            sum += xs[size_t(i)];
            ++n;
        }
    EXPECT_TRUE(same_number(sum / n, reference.at("stacked_mean_x_without_4")[0]));

    // Removing an input table drops its records and its columns' inputs.
    stacked->removeInputTable(t2);
    EXPECT_EQ(stacked->numberOfRecords(), 3);
    EXPECT_EQ(x->sortedInputColumns(), (std::vector<DSColumn *>{x1}));
}
