// Landing imported tables when memory runs out. This program replaces the
// global operator new so that, while a test arms it, the Nth allocation
// throws std::bad_alloc as an exhausted heap would; every N along a landing
// must either land the whole import or leave the document, and its undo and
// redo history, exactly as they were.

#include "DSDataModel.h"
#include "DSDocumentSession.h"
#include "DSDocumentStore.h"

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedServices.h"
#include "DSModelError.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSEntityDescription.h"
#include "store/DSManagedObjectContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {
// Allocations counted while armed; the one numbered fail_at throws.
bool g_armed = false;
int64_t g_count = 0;
int64_t g_fail_at = 0;
} // namespace

void *operator new(size_t size)
{
    if (g_armed && ++g_count == g_fail_at)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement new takes its memory from malloc, so free is its match;
// GCC sees only a pointer that delete was given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// The nothrow forms are replaced too: a sanitizer's runtime supplies its
// own, whose blocks the free above would not match.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

// Every live object of a context: its attributes, and where its
// relationships point, as positions among the live objects.
struct ObjectState {
    std::string entity;
    std::vector<DSValue> attributes;
    std::vector<std::vector<int64_t>> links;
    bool operator==(const ObjectState &) const = default;
};
struct GraphState {
    std::vector<ObjectState> objects;
    int64_t active_table = -1;
    bool operator==(const GraphState &) const = default;
};

GraphState graph_state(DSManagedObjectContext &context, DSDataRoot *root)
{
    const std::vector<DSManagedObject *> live = context.registeredObjects();
    std::map<const DSManagedObject *, int64_t> position;
    for (size_t i = 0; i < live.size(); ++i)
        position[live[i]] = int64_t(i);
    auto at = [&](const DSManagedObject *o) {
        auto found = position.find(o);
        return found == position.end() ? int64_t(-2) : found->second;
    };
    GraphState state;
    for (DSManagedObject *o : live) {
        ObjectState s;
        s.entity = o->entity()->name();
        for (const DSAttributeDescription *a : o->entity()->attributes())
            s.attributes.push_back(o->valueForKey(a->name));
        for (const DSRelationshipDescription *r : o->entity()->relationships()) {
            std::vector<int64_t> targets;
            if (r->toMany) {
                for (DSManagedObject *m : o->objectsForKey(r->name))
                    targets.push_back(at(m));
                std::sort(targets.begin(), targets.end());
            } else if (DSManagedObject *m = o->objectForKey(r->name)) {
                targets.push_back(at(m));
            }
            s.links.push_back(std::move(targets));
        }
        state.objects.push_back(std::move(s));
    }
    state.active_table = root->active_table() ? at(root->active_table()) : -1;
    return state;
}

// Where two states part, for the failure message.
std::string difference(const GraphState &a, const GraphState &b)
{
    if (a.objects.size() != b.objects.size())
        return std::to_string(a.objects.size()) + " objects against " + std::to_string(b.objects.size());
    if (a.active_table != b.active_table)
        return "active table " + std::to_string(a.active_table) + " against " + std::to_string(b.active_table);
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const ObjectState &x = a.objects[i], &y = b.objects[i];
        if (x.entity != y.entity)
            return "object " + std::to_string(i) + ": " + x.entity + " against " + y.entity;
        for (size_t k = 0; k < x.attributes.size(); ++k)
            if (!(x.attributes[k] == y.attributes[k]))
                return "object " + std::to_string(i) + " (" + x.entity + "), attribute " + std::to_string(k);
        for (size_t k = 0; k < x.links.size(); ++k)
            if (x.links[k] != y.links[k])
                return "object " + std::to_string(i) + " (" + x.entity + "), relationship " + std::to_string(k);
    }
    return "none";
}

template <class T> T *column(DSManagedObjectContext &context, DSDataTable *table, const char *entity, const char *name)
{
    T *c = context.insertNewObject<T>(entity);
    c->setDefaultValues();
    c->setName(name);
    table->insertNewColumns({c}, int64_t(table->columns().size()));
    return c;
}

DSDataTable *table(DSManagedObjectContext &context, const std::string &name, int64_t records)
{
    auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
    t->setDefaultValues();
    t->setName(name);
    t->setNum_records(records);
    t->makeDependencies();
    return t;
}

// A new document's untouched active table beside one of the user's,
// "Survey", renamed twice and once undone: one step to undo ("Survey A"
// back to "Survey") and one to redo ("Survey B"). The import, built apart as
// an importer builds it, has two tables of numbers, dates and texts; the
// first is named "Survey A" too.
struct Document {
    Document()
    {
        DSError error;
        EXPECT_TRUE(store.initWithType(DSDocumentStore::DocumentType, true, &error)) << error.message;
        root = store.dataRoot(nullptr);
        DSManagedObjectContext &context = *store.context();
        DSUndoManager *undo = context.undoManager();
        untouched = root->active_table();
        survey = table(context, "Survey", 3);
        survey->setIndex(int64_t(root->tables().size()));
        survey->setData_root(root);
        auto *x = column<DSNumericDataColumn>(context, survey, "DSNumericDataColumn", "x");
        for (double v : {4.0, 5.0, 6.0})
            EXPECT_TRUE(x->appendValue(v));
        x->save();
        store.processPendingChanges();
        undo->removeAllActions();
        for (const char *name : {"Survey A", "Survey B"}) {
            survey->setName(name);
            undo->endEventGroup();
        }
        undo->undo();

        scratch = DSManagedObjectContext::detached(DSDocumentStore::currentModel());
        for (const char *name : {"Survey A", "Visits"}) {
            DSDataTable *t = table(*scratch, name, 4);
            auto *n = column<DSNumericDataColumn>(*scratch, t, "DSNumericDataColumn", "weight");
            auto *d = column<DSTimeDataColumn>(*scratch, t, "DSTimeDataColumn", "day");
            auto *s = column<DSTextDataColumn>(*scratch, t, "DSTextDataColumn", "site");
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(n->appendValue(1.5 * i));
                EXPECT_TRUE(d->appendTimeValue(86400.0 * i, 86400));
                s->appendTextValue(i % 2 ? "north" : "south");
            }
            n->save();
            d->save();
            s->save();
            imported.push_back(t);
        }
        DSDocumentSession::prepareImportedTables(imported, 2);
    }

    // Lands the import with the Nth allocation failing (0: none); the
    // number of allocations the landing made.
    int64_t land(int64_t fail_at, std::vector<DSTable *> *copies, DSError *error)
    {
        g_count = 0;
        g_fail_at = fail_at;
        g_armed = true;
        *copies = session.landImportedTables(imported, DSDocumentStore::currentModel(), error);
        g_armed = false;
        return g_count;
    }
    GraphState state() { return graph_state(*store.context(), root); }

    DSDocumentStore store;
    DSDocumentSession session{store};
    DSDataRoot *root = nullptr;
    DSTable *untouched = nullptr;
    DSDataTable *survey = nullptr;
    std::unique_ptr<DSManagedObjectContext> scratch;
    std::vector<DSDataTable *> imported;
};

class LandingOutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DSStoreServices::shared().currentModel = ds_make_data_model;
        ds_install_derived_services();
    }
};

TEST_F(LandingOutOfMemory, EveryAllocationThatFailsLeavesTheDocumentAsItWasOrLandsItAll)
{
    GraphState whole;
    int64_t allocations = 0;
    {
        Document clean;
        ASSERT_TRUE(clean.untouched);
        ASSERT_EQ(clean.survey->name(), "Survey A");
        std::vector<DSTable *> copies;
        DSError error;
        allocations = clean.land(0, &copies, &error);
        ASSERT_EQ(copies.size(), 2u) << error.message;
        whole = clean.state();
    }
    ASSERT_GT(allocations, 100);
    // Every allocation of the landing in turn, up to the last.
    int64_t refused = 0;
    for (int64_t n = 1; n <= allocations && !HasFailure(); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        Document doc;
        DSUndoManager *undo = doc.store.context()->undoManager();
        const GraphState before = doc.state();

        std::vector<DSTable *> copies;
        DSError error;
        doc.land(n, &copies, &error);
        if (!copies.empty()) {
            // A failure the landing took in its stride must not show.
            EXPECT_EQ(difference(doc.state(), whole), "none");
            continue;
        }
        ++refused;
        EXPECT_TRUE(ds_error_is(error, DSModelError::OutOfMemory)) << error.message;
        EXPECT_EQ(error.message.rfind("Not enough memory to import “", 0), 0u) << error.message;
        EXPECT_EQ(difference(doc.state(), before), "none");
        EXPECT_EQ(doc.root->active_table(), doc.untouched);
        // The history is the one before the landing: redo, then undo twice.
        ASSERT_TRUE(undo->canRedo());
        undo->redo();
        EXPECT_EQ(doc.survey->name(), "Survey B");
        undo->undo();
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        EXPECT_EQ(doc.survey->name(), "Survey");
        EXPECT_FALSE(undo->canUndo());
        undo->redo();

        // The import itself is intact: landed again, all of it comes.
        DSError again;
        doc.land(0, &copies, &again);
        EXPECT_EQ(copies.size(), 2u) << again.message;
    }
    EXPECT_GT(refused, 0);
}

// Without a fault the landing is one step, undone as a whole; the redo step
// the document had goes, as after any change.
TEST_F(LandingOutOfMemory, AWholeLandingIsOneStepToUndo)
{
    Document doc;
    DSUndoManager *undo = doc.store.context()->undoManager();
    const GraphState before = doc.state();
    std::vector<DSTable *> copies;
    DSError error;
    doc.land(0, &copies, &error);
    ASSERT_EQ(copies.size(), 2u) << error.message;
    EXPECT_EQ(copies[0]->name(), "Survey A 2");
    EXPECT_EQ(copies[1]->name(), "Visits");
    EXPECT_EQ(doc.root->active_table(), copies[0]);
    EXPECT_TRUE(doc.untouched->isDeleted() || doc.untouched->isFault());
    undo->endEventGroup();
    EXPECT_FALSE(undo->canRedo());
    undo->undo();
    doc.root->setActive_table(doc.untouched); // as the window's undo hook brings the first table back
    doc.store.processPendingChanges();
    EXPECT_EQ(difference(doc.state(), before), "none");
    EXPECT_EQ(doc.survey->name(), "Survey A");
}

} // namespace
