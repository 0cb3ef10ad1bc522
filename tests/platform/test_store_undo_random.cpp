// Random edits, deletions and relationship changes in many undo steps:
// undoing every step gives back the graph as it was before each step, and
// redoing them gives back the graph after it.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "DSUndoManager.h"
#include "store/DSValueArchive.h"
#include "store_test_model.h"

namespace {

// The live graph as text, objects named by their order of creation.
std::string snapshot(DSManagedObjectContext &c, const std::vector<DSManagedObject *> &all)
{
    std::map<const DSManagedObject *, size_t> number;
    for (size_t i = 0; i < all.size(); ++i)
        number[all[i]] = i;
    std::string out;
    for (DSManagedObject *o : c.registeredObjects()) {
        out += std::to_string(number[o]) + " " + o->entity()->name() + ":";
        for (const DSAttributeDescription *a : o->entity()->attributes()) {
            std::vector<uint8_t> b = ds_archive_value(o->primitiveValueForKey(a->name));
            out += " " + a->name + "=" + std::string(b.begin(), b.end());
        }
        for (const DSRelationshipDescription *r : o->entity()->relationships()) {
            std::vector<size_t> ends;
            if (r->toMany)
                for (DSManagedObject *m : o->objectsForKey(r->name))
                    ends.push_back(number[m]);
            else if (DSManagedObject *m = o->objectForKey(r->name))
                ends.push_back(number[m]);
            std::sort(ends.begin(), ends.end());
            out += " " + r->name + "->";
            for (size_t e : ends)
                out += std::to_string(e) + ",";
        }
        out += "\n";
    }
    return out;
}

void run_random_steps(unsigned seed)
{
    auto model = make_test_model();
    DSNotificationCenter center;
    DSManagedObjectContext c(model.get(), &center);
    DSUndoManager &undo = *c.undoManager();
    undo.setGroupsByEvent(false);
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<DSManagedObject *> &v) -> DSManagedObject * {
        if (v.empty())
            return nullptr;
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    TempDir dir;
    std::vector<DSManagedObject *> all;
    auto insert = [&](const char *entity) {
        DSManagedObject *o = c.insertNewObject(entity);
        all.push_back(o);
        return o;
    };
    insert("Root");
    undo.removeAllActions();
    std::vector<std::string> states{snapshot(c, all)};
    std::vector<std::string> logs{""};
    std::function<void()> marker = [&] { undo.registerUndo(&states, marker); };
    for (int step = 0; step < 120; ++step) {
        undo.beginUndoGrouping();
        // Every step is an undo step, also one that happens to change nothing.
        marker();
        int ops = std::uniform_int_distribution<int>(1, 4)(rng);
        std::string log;
        for (int k = 0; k < ops; ++k) {
            int op = std::uniform_int_distribution<int>(0, 7)(rng);
            log += std::to_string(op) + " ";
            switch (op) {
            case 0: {
                DSManagedObject *t = insert(rng() % 2 ? "DataTable" : "StackedTable");
                t->setObjectForKey("root", pick(c.fetchObjects("Root")));
                break;
            }
            case 1: {
                DSManagedObject *col = insert("Column");
                col->setObjectForKey("table", pick(c.fetchObjects("Table")));
                if (rng() % 2)
                    col->setObjectForKey("format", insert("Format"));
                break;
            }
            case 2:
                if (DSManagedObject *col = pick(c.fetchObjects("Column"))) {
                    col->setInt64ForKey("index", static_cast<int64_t>(rng() % 100));
                    col->setValueForKey("labels", DSValue::dictionary({{"k", DSValue::integer(rng() % 9)}}));
                }
                break;
            case 3:
                if (DSManagedObject *col = pick(c.fetchObjects("Column")))
                    pick(c.fetchObjects("Table")) ? (void)pick(c.fetchObjects("Table"))->addObjectForKey("columns", col)
                                                 : (void)0;
                break;
            case 4: {
                DSManagedObject *tag = pick(c.fetchObjects("Tag"));
                if (!tag || rng() % 3 == 0)
                    tag = insert("Tag");
                if (DSManagedObject *col = pick(c.fetchObjects("Column")))
                    col->addObjectForKey("tags", tag);
                break;
            }
            case 5: {
                // A format moves between columns (one-to-one).
                DSManagedObject *a = pick(c.fetchObjects("Column")), *b = pick(c.fetchObjects("Column"));
                if (a && b && a->objectForKey("format"))
                    b->setObjectForKey("format", a->objectForKey("format"));
                break;
            }
            case 6:
                if (DSManagedObject *victim = pick(c.fetchObjects(rng() % 3 ? "Column" : "Table")))
                    c.deleteObject(victim);
                break;
            case 7:
                if (DSManagedObject *tag = pick(c.fetchObjects("Tag")))
                    c.deleteObject(tag);
                break;
            }
        }
        undo.endUndoGrouping();
        // Saves between the steps: undo then crosses saved deletions and insertions.
        if (step % 10 == 9) {
            ASSERT_TRUE(c.saveToPath(dir.file("s.sqlite")));
        }
        states.push_back(snapshot(c, all));
        logs.push_back(log);
    }
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(undo.canUndo());
        undo.undo();
        if (i % 15 == 0) {
            ASSERT_TRUE(c.save());
        }
        ASSERT_EQ(snapshot(c, all), states[i - 1]) << "undoing step " << i << ": " << logs[i];
    }
    EXPECT_FALSE(undo.canUndo());
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        ASSERT_EQ(snapshot(c, all), states[i]) << "redoing step " << i << ": " << logs[i];
    }
    // And the graph survives a save.
    ASSERT_TRUE(c.saveToPath(dir.file("s.sqlite")));
    DSManagedObjectContext reopened(model.get(), &center);
    ASSERT_TRUE(reopened.openStore(dir.file("s.sqlite")));
    for (const char *entity : {"Root", "Table", "Column", "Format", "Tag"})
        EXPECT_EQ(reopened.fetchObjects(entity).size(), c.fetchObjects(entity).size()) << entity;
}

TEST(StoreUndoRandom, EveryStepUndoesAndRedoesExactly)
{
    for (unsigned seed : {1u, 7u, 2024u, 12345u, 99991u}) {
        SCOPED_TRACE(seed);
        run_random_steps(seed);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
