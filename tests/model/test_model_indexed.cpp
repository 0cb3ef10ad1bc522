// The numbering of ordered to-many relationships, the data root's table
// operations and the records of a data table.
#include "../ds_case_names.h"
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSIndexedObjects.h"
#include "model_test_entities.h"

namespace {

struct Root {
    DSManagedObjectContext context{&ds_test_model()};
    DSDataRoot *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    std::vector<DSDataTable *> tables;

    explicit Root(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
            t->setIndex(i);
            t->setData_root(root);
            tables.push_back(t);
        }
    }
    std::vector<int64_t> indexes() const
    {
        std::vector<int64_t> out;
        for (DSDataTable *t : tables)
            out.push_back(t->index());
        return out;
    }
};

enum class Op { Insert, Move, Remove };

struct NumberingCase {
    const char *what;
    Op op;
    int64_t a, b;              // insert: position; move: from, to; remove: position
    std::vector<int64_t> after; // indexes of the five members afterwards
    int removed;               // remove: which member comes back, -1 for none
};

void PrintTo(const NumberingCase &c, std::ostream *os) { *os << c.what; }

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(Numbering, RenumbersTheMembers)
{
    const NumberingCase &c = GetParam();
    Root r(5);
    const DSObjectSet &set = r.root->tables();
    switch (c.op) {
    case Op::Insert: {
        auto *extra = r.context.insertNewObject<DSDataTable>("DSDataTable");
        extra->setIndex(99);
        insertIndexedObject(extra, set, c.a);
        EXPECT_EQ(extra->index(), c.a);
        EXPECT_FALSE(set.contains(extra)) << "numbering adds nothing to the relationship";
        break;
    }
    case Op::Move:
        moveIndexedObjectInSet(set, c.a, c.b);
        break;
    case Op::Remove: {
        DSManagedObject *out = removeIndexedObjectInSet(set, c.a);
        if (c.removed < 0) {
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_EQ(out, r.tables[c.removed]);
            EXPECT_TRUE(set.contains(out)) << "the caller removes the member";
        }
        break;
    }
    }
    EXPECT_EQ(r.indexes(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    OrderedToMany, Numbering,
    ::testing::Values(
        NumberingCase{"insert at an existing member", Op::Insert, 2, 0, {0, 1, 3, 4, 5}, -1},
        NumberingCase{"insert at the end", Op::Insert, 5, 0, {0, 1, 2, 3, 4}, -1},
        NumberingCase{"insert at the front", Op::Insert, 0, 0, {1, 2, 3, 4, 5}, -1},
        NumberingCase{"move up", Op::Move, 1, 3, {0, 3, 1, 2, 4}, -1},
        NumberingCase{"move down", Op::Move, 3, 1, {0, 2, 3, 1, 4}, -1},
        NumberingCase{"move to itself", Op::Move, 2, 2, {0, 1, 2, 3, 4}, -1},
        NumberingCase{"remove inside", Op::Remove, 2, 0, {0, 1, -1, 2, 3}, 2},
        NumberingCase{"remove the last", Op::Remove, 4, 0, {0, 1, 2, 3, -1}, 4},
        NumberingCase{"remove a position no member has", Op::Remove, 7, 0, {0, 1, 2, 3, 4}, -1}), DSCaseName<&NumberingCase::what>());

TEST(Numbering, InsertIntoAnEmptySetGivesIndexZero)
{
    Root r(0);
    auto *t = r.context.insertNewObject<DSDataTable>("DSDataTable");
    t->setIndex(5);
    r.root->insertTable(t, 0);
    EXPECT_EQ(t->index(), 0);
}

TEST(Numbering, AnInsertedMemberIsNotPushedWithTheOthers)
{
    Root r(5);
    // Member 3 is reinserted at 1: the others at 1 and above move up, it does not.
    insertIndexedObject(r.tables[3], r.root->tables(), 1);
    EXPECT_EQ(r.indexes(), (std::vector<int64_t>{0, 2, 3, 1, 5}));
}

TEST(Numbering, MembersWithoutIndexAreSkipped)
{
    Root r(2);
    // A table's inputs carry no index: the operations leave them alone.
    DSObjectSet mixed;
    auto *input = r.context.insertNewObject("DSTableInput");
    mixed.insert(r.tables[0]);
    mixed.insert(input);
    mixed.insert(r.tables[1]);
    insertIndexedObject(input, mixed, 0);
    moveIndexedObjectInSet(mixed, 1, 2);
    EXPECT_EQ(r.indexes(), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(removeIndexedObjectInSet(mixed, 2), r.tables[0]);
    EXPECT_FALSE(input->declaresKey("index"));
}

TEST(Numbering, RemoveFaultedObjectsFromSetDropsOnlyFaults)
{
    Root r(3);
    std::set<DSManagedObject *> transient(r.tables.begin(), r.tables.end());
    r.context.processPendingChanges();
    r.context.deleteObject(r.tables[1]);
    r.context.processPendingChanges(); // an unsaved deleted object turns into a fault
    ASSERT_TRUE(r.tables[1]->isFault());
    removeFaultedObjectsFromSet(transient);
    EXPECT_EQ(transient, (std::set<DSManagedObject *>{r.tables[0], r.tables[2]}));
}

TEST(DataRoot, TableOperationsFollowTheNumbering)
{
    Root r(3);
    EXPECT_EQ(r.root->tableAtIndex(1), r.tables[1]);
    EXPECT_EQ(r.root->tableAtIndex(3), nullptr);
    r.root->moveTableAtIndex(0, 2);
    EXPECT_EQ(r.root->sortedTables(), (std::vector<DSTable *>{r.tables[1], r.tables[2], r.tables[0]}));
    EXPECT_EQ(r.root->removeTableFromIndex(0), r.tables[1]);
    EXPECT_EQ(r.tables[1]->index(), -1);
    EXPECT_EQ(r.root->tableAtIndex(0), r.tables[2]);
}

TEST(DataRoot, FetchFindsTheRootOrNothing)
{
    DSManagedObjectContext empty(&ds_test_model());
    DSError error;
    EXPECT_EQ(DSDataRoot::fetchDataRootFromContext(&empty, &error), nullptr);
    EXPECT_EQ(error.code, 0) << "a store without a root is no error";

    Root r(1);
    EXPECT_EQ(DSDataRoot::fetchDataRootFromContext(&r.context, &error), r.root);
}

TEST(DataTable, AddAndDropRowsCountRecords)
{
    Root r(1);
    DSDataTable *t = r.tables[0];
    t->setNum_records(10);
    ASSERT_TRUE(t->dropRows({1, 4, 7}));
    EXPECT_EQ(t->numberOfRecords(), 7);
    ASSERT_TRUE(t->addRows(5));
    EXPECT_EQ(t->numberOfRecords(), 12);
    // A record number given twice is one record.
    ASSERT_TRUE(t->dropRows({0, 0}));
    EXPECT_EQ(t->numberOfRecords(), 11);
}

} // namespace
