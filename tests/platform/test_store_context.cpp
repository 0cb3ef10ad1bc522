// Objects, relationships, delete rules, change tracking and undo in a context.
#include <gtest/gtest.h>
#include "store/DSStoreError.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store_test_model.h"

namespace {

// Compares addresses, so it tells whether this very object is listed. A second object with equal
// values does not count.
bool contains(const DSObjectList &list, const DSManagedObject *o)
{
    return std::find(list.begin(), list.end(), o) != list.end();
}

// GoogleTest builds a new fixture for each test, so each starts with its own center, model and
// context. What is not held by the fixture, such as the policy for undeclared keys or the count in
// TestColumn::freed, outlives a test and has to be put back or compared by difference.
class ContextTest : public ::testing::Test {
protected:
    // With grouping by event off, a test itself says where an undo step begins and ends, through
    // step(). The one test about nested groups turns it on again.
    ContextTest() : model(make_test_model()), context(model.get(), &center)
    {
        undo().setGroupsByEvent(false);
    }
    // Dereferences without a check, so the fixture's context must keep its undo manager. Tests
    // that need a context without one set up a second context instead.
    DSUndoManager &undo() { return *context.undoManager(); }
    // One undo step, as a sheet or an event makes.
    template <class F> void step(F f)
    {
        undo().beginUndoGrouping();
        f();
        undo().endUndoGrouping();
    }
    // Without a root the to-one link is left alone, which gives a table that stands by itself.
    DSManagedObject *table(const std::string &name, DSManagedObject *root = nullptr)
    {
        DSManagedObject *t = context.insertNewObject("DataTable");
        t->setStringForKey("name", name);
        if (root)
            t->setObjectForKey("root", root);
        return t;
    }
    // Sets the to-one end alone and leaves it to the inverse to put the column into the table's
    // "columns". Tests that read that set after calling this depend on it.
    TestColumn *column(DSManagedObject *t, const std::string &name)
    {
        // The typed form is used because tests read the counters of TestColumn, such as inserts,
        // deletions, faults and fetches.
        auto *c = context.insertNewObject<TestColumn>("Column");
        c->setStringForKey("name", name);
        c->setObjectForKey("table", t);
        return c;
    }

    // The order of these members matters. The context takes the addresses of the center and the
    // model, so both are declared first; members are destroyed in reverse, so the context goes
    // while they still exist.
    DSNotificationCenter center;
    std::unique_ptr<DSManagedObjectModel> model;
    DSManagedObjectContext context;
};

TEST_F(ContextTest, ObjectsGetTheirEntitysClassAndDefaults)
{
    DSManagedObject *t = context.insertNewObject("DataTable");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(dynamic_cast<TestTable *>(t), nullptr); // inherited from Table
    EXPECT_EQ(t->entity()->name(), "DataTable");
    // The fallback -1 differs from the expected 0, so a null value could not pass for the default.
    EXPECT_EQ(t->int64ForKey("num_records", -1), 0);
    EXPECT_TRUE(t->primitiveValueForKey("name").isNull());
    auto *c = context.insertNewObject<TestColumn>("Column");
    ASSERT_NE(c, nullptr);
    // The object has been told of its insertion once by the time insertNewObject returns.
    EXPECT_EQ(c->inserts, 1);
    EXPECT_EQ(c->stringForKey("name"), "untitled");
    EXPECT_DOUBLE_EQ(c->doubleForKey("width"), 80);
    EXPECT_EQ(context.insertNewObject("Table"), nullptr);   // abstract
    EXPECT_EQ(context.insertNewObject("Nothing"), nullptr); // unknown
    DSManagedObject *f = context.insertNewObject("Format");
    // typeid of the dereferenced pointer gives the exact class. A dynamic_cast to DSManagedObject
    // would prove nothing here, as it holds for subclasses too.
    EXPECT_EQ(typeid(*f), typeid(DSManagedObject));
}

// The cases run in order on one column, so a refused value is checked against what an earlier case
// left. For "index", 4 is stored, then 5.0 becomes 5, and both 5.5 and "6" are refused and leave
// the 5 in place. Reordering the cases changes what they should expect.
TEST_F(ContextTest, AttributeTypesAcceptAndConvert)
{
    auto *c = context.insertNewObject<TestColumn>("Column");
    struct Case {
        const char *key;
        DSValue value;
        bool accepted;
        DSValue stored;
    } cases[] = {
        {"index", DSValue::integer(4), true, DSValue::integer(4)},
        {"index", DSValue::real(5.0), true, DSValue::integer(5)},
        {"index", DSValue::real(5.5), false, DSValue::integer(5)},
        {"index", DSValue::string("6"), false, DSValue::integer(5)},
        {"small", DSValue::integer(100000), true, DSValue::integer(100000)}, // never wraps
        {"width", DSValue::integer(3), true, DSValue::real(3)},
        {"is_edited", DSValue::integer(1), true, DSValue::boolean(true)},
        {"is_edited", DSValue::integer(2), false, DSValue::boolean(true)},
        {"created", DSValue::real(86400), true, DSValue::date(86400)},
        // Values of the attribute's own kind are kept as they are.
        {"width", DSValue::real(2.5), true, DSValue::real(2.5)},
        {"is_edited", DSValue::boolean(false), true, DSValue::boolean(false)},
        {"created", DSValue::date(-1.5), true, DSValue::date(-1.5)},
        {"name", DSValue::string("n"), true, DSValue::string("n")},
        {"name", DSValue::integer(1), false, DSValue::string("n")},
        {"values", DSValue::string("x"), false, DSValue()},
        {"labels", DSValue::dictionary({{"1", DSValue::string("one")}}), true,
         DSValue::dictionary({{"1", DSValue::string("one")}})},
        {"name", DSValue(), true, DSValue()},
        {"nosuchkey", DSValue::integer(1), false, DSValue()},
    };
    // An undeclared key would stop the test (see UndeclaredKeysAreReported).
    const DSUndeclaredKeyPolicy policy = ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy::Log);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(c->setValueForKey(k.key, k.value), k.accepted);
        EXPECT_EQ(c->primitiveValueForKey(k.key), k.stored);
    }
    // The policy does not belong to the context, so it is put back for the tests that run after
    // this one in the same process.
    ds_set_undeclared_key_policy(policy);
}

// An object of many attributes (a column) and one of few (a table, whose
// first changed value is held on its own) change their values one at a time.
TEST_F(ContextTest, EachChangedValueKeepsItsSlotAndTheOthersTheirs)
{
    const struct {
        const char *entity;
        std::vector<std::pair<const char *, DSValue>> changes;
    } cases[] = {
        {"Column",
         {
             {"width", DSValue::real(12.5)},
             {"index", DSValue::integer(7)},
             {"missing", DSValue::indexSetOf({1, 3})},
             {"small", DSValue::integer(-2)},
             {"is_edited", DSValue::boolean(true)},
             {"labels", DSValue::dictionary({{"1", DSValue::string("one")}})},
             {"created", DSValue::date(86400)},
             {"values", DSValue::data("\1\2", 2)},
         }},
        {"DataTable",
         {
             {"num_records", DSValue::integer(12)},
             {"name", DSValue::string("t")},
             {"scratch", DSValue::integer(3)},
             {"index", DSValue::integer(2)},
             {"deleted_columns", DSValue::integer(1)},
         }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.entity);
        const auto &changes = k.changes;
        DSManagedObject *c = context.insertNewObject(k.entity);
        // Drops the insertion from the history, so that the steps undone below are just the
        // changes made here.
        undo().removeAllActions();
        // Holds copies of the values of all attributes, so those that no change touches are
        // checked as well.
        std::vector<std::pair<std::string, DSValue>> before;
        for (const DSAttributeDescription *a : c->entity()->attributes())
            before.emplace_back(a->name, c->primitiveValueForKey(a->name));
        // A value read stays where it is while the object changes others.
        const DSValue *first = nullptr;
        // Checks the whole object as it should be after the first n changes. A key found among the
        // first n entries must hold its new value, and any other attribute the value it had
        // before. For the column with n = 2, "width" and "index" are new and the rest are as they
        // were.
        auto expect_first_n = [&](size_t n) {
            for (const auto &[key, old] : before) {
                SCOPED_TRACE(key);
                // The search stops after n entries, so its end iterator means "not changed yet"
                // even when the key occurs further on in the list.
                auto changed = std::find_if(changes.begin(), changes.begin() + long(n),
                                            [&](const auto &ch) { return key == ch.first; });
                EXPECT_EQ(c->primitiveValueForKey(key), changed == changes.begin() + long(n) ? old : changed->second);
            }
        };
        for (size_t i = 0; i < changes.size(); ++i) {
            // ASSERT_TRUE returns from the lambda, not from the test, so step() still closes its
            // undo group when a change is refused.
            step([&] { ASSERT_TRUE(c->setValueForKey(changes[i].first, changes[i].second)); });
            if (i == 0)
                first = &c->primitiveValueForKey(changes[0].first);
            expect_first_n(i + 1);
            // Reads through the address taken after the first change. The pointer is used in this
            // loop alone, where later changes go to other keys; the undo loop below changes this
            // very value back.
            EXPECT_EQ(*first, changes[0].second);
        }
        const auto &[last_key, last_value] = changes.back();
        const DSEncodedObject encoded = c->encodedManagedObject();
        // Must hold before the next line, since at() throws on a missing key.
        ASSERT_TRUE(encoded.count(last_key));
        EXPECT_EQ(encoded.at(last_key), last_value);
        // The condition reads n before lowering it, so the body sees size - 1 down to 0. With the
        // column's eight changes, the first undo must leave seven of them and the last undo none.
        for (size_t n = changes.size(); n-- > 0;) {
            undo().undo();
            expect_first_n(n);
        }
        // From the fully undone state one redo brings back the first change and no more, which
        // shows that the steps were kept apart.
        undo().redo();
        expect_first_n(1);
    }
}

TEST_F(ContextTest, InverseIsKeptFromEitherEnd)
{
    DSManagedObject *t1 = table("a"), *t2 = table("b");
    DSManagedObject *c = context.insertNewObject("Column");
    // From the to-one end.
    c->setObjectForKey("table", t1);
    EXPECT_TRUE(t1->objectsForKey("columns").contains(c));
    // Moving it: the old owner loses it.
    c->setObjectForKey("table", t2);
    EXPECT_FALSE(t1->objectsForKey("columns").contains(c));
    EXPECT_TRUE(t2->objectsForKey("columns").contains(c));
    // From the to-many end.
    t1->addObjectForKey("columns", c);
    // The column was in t2 at this point, so adding it to t1 is a move made from the to-many end.
    // Its own link and the set of t2 both have to follow.
    EXPECT_EQ(c->objectForKey("table"), t1);
    EXPECT_FALSE(t2->objectsForKey("columns").contains(c));
    t1->removeObjectForKey("columns", c);
    EXPECT_EQ(c->objectForKey("table"), nullptr);
    // One-to-one: a format taken by another column leaves the first.
    DSManagedObject *c2 = context.insertNewObject("Column");
    DSManagedObject *f = context.insertNewObject("Format");
    c->setObjectForKey("format", f);
    c2->setObjectForKey("format", f);
    EXPECT_EQ(c->objectForKey("format"), nullptr);
    EXPECT_EQ(f->objectForKey("column"), c2);
    // Many-to-many.
    DSManagedObject *tag = context.insertNewObject("Tag");
    c->addObjectForKey("tags", tag);
    c2->addObjectForKey("tags", tag);
    EXPECT_EQ(tag->objectsForKey("columns").size(), 2u);
    // Replacing the whole set is a removal and an addition in one. The tag had c and c2 and now
    // has c2, so c must lose the tag while c2 keeps it.
    tag->setObjectsForKey("columns", {c2});
    EXPECT_TRUE(c->objectsForKey("tags").empty());
    EXPECT_TRUE(c2->objectsForKey("tags").contains(tag));
    // Wrong destination entity is refused.
    EXPECT_FALSE(c->setObjectForKey("table", tag));
    EXPECT_FALSE(t1->addObjectForKey("columns", tag));
}

TEST_F(ContextTest, FetchIncludesSubentities)
{
    table("a");
    context.insertNewObject("StackedTable");
    context.insertNewObject("Column");
    EXPECT_EQ(context.fetchObjects("Table").size(), 2u);
    // With the flag off, objects of subentities are left out. Table is abstract and can have no
    // objects of its own, so nothing remains.
    EXPECT_EQ(context.fetchObjects("Table", false).size(), 0u);
    EXPECT_EQ(context.fetchObjects("DataTable").size(), 1u);
    DSError error;
    // An unknown entity gives an empty list, just as a fetch that finds nothing does. The error is
    // what tells the two apart.
    EXPECT_TRUE(context.fetchObjects("Nothing", true, &error).empty());
    EXPECT_TRUE(ds_error_is(error, DSStoreError::NoSuchEntity));
}

// Pending changes are not processed here, so the checks see the state right after deleteObject.
// Fetches already leave the deleted objects out, while the objects themselves can still be read.
TEST_F(ContextTest, DeleteCascadesAndNullifies)
{
    DSManagedObject *root = context.insertNewObject("Root");
    DSManagedObject *t = table("t", root);
    TestColumn *c1 = column(t, "x");
    TestColumn *c2 = column(t, "y");
    DSManagedObject *f = context.insertNewObject("Format");
    c1->setObjectForKey("format", f);
    DSManagedObject *tag = context.insertNewObject("Tag");
    c1->addObjectForKey("tags", tag);
    DSManagedObject *note = context.insertNewObject("Note");
    note->setObjectForKey("about", t);

    ASSERT_TRUE(context.deleteObject(t));
    EXPECT_TRUE(context.fetchObjects("Table").empty());
    EXPECT_TRUE(context.fetchObjects("Column").empty());
    EXPECT_TRUE(context.fetchObjects("Format").empty()); // cascade through the column
    EXPECT_EQ(context.fetchObjects("Tag").size(), 1u);   // nullify: the tag stays
    EXPECT_TRUE(tag->objectsForKey("columns").empty());
    EXPECT_TRUE(root->objectsForKey("tables").empty());
    EXPECT_EQ(note->objectForKey("about"), t); // no inverse: the reference stays
    EXPECT_EQ(c1->deletions, 1);
    EXPECT_EQ(c2->deletions, 1);
    // The columns saw their table while being deleted.
    EXPECT_EQ(t->int64ForKey("deleted_columns"), 2);
    // A deleted object still shows where it belonged until it is gone.
    EXPECT_EQ(c1->objectForKey("table"), t);
}

// The lock is two levels down: deleting the root would cascade to the table, and the table is held
// by the lock. The refusal must therefore cover the whole cascade, with neither the table nor its
// column marked as deleted on the way to it.
TEST_F(ContextTest, DenyRefusesAndChangesNothing)
{
    DSManagedObject *root = context.insertNewObject("Root");
    DSManagedObject *t = table("t", root);
    column(t, "x");
    DSManagedObject *lock = context.insertNewObject("Lock");
    lock->setObjectForKey("table", t);
    DSError error;
    EXPECT_FALSE(context.deleteObject(root, &error));
    EXPECT_TRUE(ds_error_is(error, DSStoreError::DeleteDenied));
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(context.fetchObjects("Column").size(), 1u);
    EXPECT_FALSE(t->isDeleted());
    // Once the lock is gone, the deletion goes through.
    ASSERT_TRUE(context.deleteObject(lock));
    // The deletion of the lock is neither processed nor saved yet, but it already no longer holds
    // the table.
    EXPECT_TRUE(context.deleteObject(root));
    EXPECT_TRUE(context.fetchObjects("Column").empty());
}

TEST_F(ContextTest, DidChangeNotificationReportsTheBatch)
{
    // Each notification adds one entry to all three vectors, so an index is the number of a batch
    // and the size is the number of notifications so far.
    std::vector<DSObjectList> inserted, updated, deleted;
    center.addObserver(DSManagedObjectContextObjectsDidChangeNotification, &context, [&](const DSNotification &n) {
        // The pointers from info are followed without a check, so each notification has to carry
        // all three lists, the empty ones too.
        inserted.push_back(*n.info<DSObjectList>(DSInsertedObjectsKey));
        updated.push_back(*n.info<DSObjectList>(DSUpdatedObjectsKey));
        deleted.push_back(*n.info<DSObjectList>(DSDeletedObjectsKey));
    });
    DSManagedObject *t = table("t");
    TestColumn *c = column(t, "x");
    DSManagedObject *gone = context.insertNewObject("Tag");
    context.deleteObject(gone); // inserted and deleted in one batch: not announced
    context.processPendingChanges();
    ASSERT_EQ(inserted.size(), 1u);
    // The two are the table and the column. The tag is left out because it came and went within
    // the batch.
    EXPECT_EQ(inserted[0].size(), 2u);
    EXPECT_TRUE(updated[0].empty());
    EXPECT_TRUE(deleted[0].empty());

    context.processPendingChanges(); // nothing pending: no notification
    EXPECT_EQ(inserted.size(), 1u);

    c->setStringForKey("name", "renamed");
    context.processPendingChanges();
    ASSERT_EQ(updated.size(), 2u);
    // Renaming the column makes the column an updated object, but not the table it belongs to.
    EXPECT_EQ(updated[1], DSObjectList{c});

    context.deleteObject(c);
    context.processPendingChanges();
    // This is the third batch, so its lists are at index 2. The assertion stops the test before an
    // index out of range.
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_TRUE(contains(deleted[2], c));
    EXPECT_TRUE(contains(updated[2], t)); // lost a column
    // A never-saved deleted object is a fault after its batch.
    EXPECT_TRUE(c->isFault());
    EXPECT_EQ(c->faults, 1);
}

TEST_F(ContextTest, ObjectInsertedAndDeletedInOneBatchBecomesAFault)
{
    TestColumn *c = column(table("t"), "x");
    context.deleteObject(c);
    EXPECT_TRUE(c->isDeleted());
    EXPECT_FALSE(c->isFault());
    // deleteObject alone leaves the object whole and marked as deleted. Processing the batch turns
    // it into a fault, and from then on it no longer counts as deleted.
    context.processPendingChanges();
    EXPECT_TRUE(c->isFault());
    EXPECT_FALSE(c->isDeleted());
    EXPECT_EQ(c->faults, 1);
}

TEST_F(ContextTest, FaultsAreFreedOnceNothingCanBringThemBack)
{
    DSManagedObject *t = table("t");
    TestColumn *c = column(t, "x");
    c->setValueForKey("values", DSValue::data("abc", 3));
    // A weak pointer does not keep the bytes alive, so expired() below can show that the last
    // owner let go of them.
    std::weak_ptr<const DSData> buffer = c->primitiveValueForKey("values").sharedData();
    // Puts the insertion and the deletion into separate batches, unlike in the test before this
    // one.
    context.processPendingChanges();
    step([&] { context.deleteObject(c); });
    context.processPendingChanges();
    ASSERT_TRUE(c->isFault());
    EXPECT_EQ(c->stringForKey("name"), "x"); // still readable: undo may revive it
    // The count is static and goes on through all tests of the process, so it is compared by
    // difference.
    const int freed = TestColumn::freed;
    // The undo step was the last thing that could revive the column, so dropping it frees the
    // object. From here on c must not be followed, and the checks read the counter, the buffer and
    // other objects instead.
    undo().removeAllActions();
    EXPECT_EQ(TestColumn::freed, freed + 1);
    EXPECT_TRUE(buffer.expired());
    EXPECT_TRUE(t->objectsForKey("columns").empty());
    EXPECT_TRUE(context.fetchObjects("Column").empty());
}

TEST_F(ContextTest, SavingFreesTheFaultsThatNoUndoReaches)
{
    TempDir dir;
    DSManagedObject *t = table("t");
    TestColumn *kept = column(t, "kept");
    TestColumn *c = column(t, "x");
    DSManagedObject *note = context.insertNewObject("Note");
    note->setObjectForKey("about", t); // one-sided: the deletion leaves it
    ASSERT_TRUE(context.saveToPath(dir.file("Storage.sqlite")));
    // Clears the history of the setup, so the undo below reaches the deletion and nothing before
    // it.
    undo().removeAllActions();

    // While an undo can bring it back, a saved deletion keeps the object.
    const int freed = TestColumn::freed;
    step([&] { context.deleteObject(c); });
    ASSERT_TRUE(context.save());
    EXPECT_EQ(TestColumn::freed, freed);
    undo().undo();
    // The deletion had already been saved, and still the undo brings back the same object together
    // with its link to the table.
    EXPECT_FALSE(c->isFault());
    EXPECT_EQ(c->objectForKey("table"), t);

    // With no undo left, the save frees it, and with the table everything
    // the table cascaded to; what pointed at them without an inverse lets go.
    step([&] { context.deleteObject(t); });
    // The history goes before the save, so that at the save no undo step refers to the deleted
    // objects any more.
    undo().removeAllActions();
    ASSERT_TRUE(context.save());
    // The two are "kept" and "x", the columns that went with the table. Neither of their pointers
    // may be followed after this.
    EXPECT_EQ(TestColumn::freed, freed + 2);
    EXPECT_EQ(note->objectForKey("about"), nullptr);
    EXPECT_TRUE(context.fetchObjects("Column").empty());
    EXPECT_EQ(context.fetchObjects("Note"), (std::vector<DSManagedObject *>{note}));
    // Saves once more after the freeing, which must succeed now that those objects are gone from
    // the context.
    ASSERT_TRUE(context.save());
    (void)kept;

    // A context without undo frees on every save.
    DSManagedObjectContext plain(model.get(), &center);
    plain.setUndoManager(nullptr);
    TestColumn *lone = plain.insertNewObject<TestColumn>("Column");
    ASSERT_TRUE(plain.saveToPath(dir.file("Plain.sqlite")));
    plain.deleteObject(lone);
    ASSERT_TRUE(plain.save());
    // The two columns from above and this one make three. The pointer lone is dead after the save
    // as well.
    EXPECT_EQ(TestColumn::freed, freed + 3);
    EXPECT_TRUE(plain.fetchObjects("Column").empty());
}

// An optional key reads a relationship where the entity declares one, and
// null or empty, unreported, for an attribute or an undeclared key.
TEST_F(ContextTest, OptionalKeysReadOnlyRelationships)
{
    DSManagedObject *t = table("t");
    TestColumn *c = column(t, "x");
    DSManagedObject *tag = context.insertNewObject("Tag");
    ASSERT_TRUE(c->addObjectForKey("tags", tag));
    // Under the Abort policy a reported key stops the program, so getting through the loop shows
    // that the misspelled key was not reported.
    const DSUndeclaredKeyPolicy initial = ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy::Abort);
    struct Case {
        const char *key;
        DSManagedObject *one;
        size_t many;
    };
    const Case cases[] = {
        {"table", t, 0},       // to-one
        {"tags", nullptr, 1},  // to-many
        {"name", nullptr, 0},  // an attribute
        {"tabel", nullptr, 0}, // undeclared: not reported
        {"", nullptr, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        // Both readers are tried on each key. A to-one key read as to-many gives an empty set, and
        // a to-many key read as to-one gives null.
        EXPECT_EQ(c->objectForOptionalKey(k.key), k.one);
        EXPECT_EQ(c->objectsForOptionalKey(k.key).size(), k.many);
    }
    EXPECT_TRUE(c->objectsForOptionalKey("tags").contains(tag));
    ds_set_undeclared_key_policy(initial);
}

TEST_F(ContextTest, UndeclaredKeysAreReported)
{
    TestColumn *c = column(table("t"), "x");
    EXPECT_TRUE(c->declaresKey("name"));
    EXPECT_TRUE(c->declaresKey("table"));
    EXPECT_FALSE(c->declaresKey("nmae"));
    // ctest runs the cases with the policy that stops the program; run
    // whole, the program may have the release default, so the case sets it.
    const char *strict = std::getenv("KORVID_STRICT_KEYS");
    // A string_view must not be built from a null pointer, so an unset variable is ruled out
    // first.
    if (strict && std::string_view(strict) == "1") {
        EXPECT_EQ(ds_undeclared_key_policy(), DSUndeclaredKeyPolicy::Abort);
    }
    const DSUndeclaredKeyPolicy initial = ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy::Abort);
    // EXPECT_DEATH runs the statement in a child process and matches the text against what that
    // process writes to stderr. The test itself goes on with its column unchanged.
    EXPECT_DEATH(c->valueForKey("nmae"), "the entity Column has no property \"nmae\"");
    EXPECT_DEATH(c->setStringForKey("nmae", "y"), "has no property");
    EXPECT_DEATH(c->objectForKey("tabel"), "has no property");
    EXPECT_DEATH(c->objectsForKey("tgas"), "has no property");

    // A release build logs and goes on with the default.
    ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy::Log);
    EXPECT_TRUE(c->valueForKey("nmae").isNull());
    // The 7 is the caller's fallback, so an undeclared key reads like a null value.
    EXPECT_EQ(c->int64ForKey("nmae", 7), 7);
    EXPECT_FALSE(c->setStringForKey("nmae", "y"));
    EXPECT_EQ(c->objectForKey("tabel"), nullptr);
    EXPECT_TRUE(c->objectsForKey("tgas").empty());
    EXPECT_FALSE(c->setObjectForKey("tabel", nullptr));
    // A declared key of the other kind is no undeclared key: it reads as null.
    EXPECT_TRUE(c->valueForKey("table").isNull());
    EXPECT_EQ(c->objectForKey("name"), nullptr);
    // Put back because the policy would otherwise stay at Log for later tests.
    ds_set_undeclared_key_policy(initial);
}

// Nothing is processed or saved before the checks, so a new object must count at once. It has also
// been given a name, yet it is listed as inserted and not as updated.
TEST_F(ContextTest, ChangeSetsSinceSave)
{
    DSManagedObject *t = table("t");
    EXPECT_TRUE(context.hasChanges());
    EXPECT_TRUE(contains(context.insertedObjects(), t));
    EXPECT_TRUE(t->isInserted());
    EXPECT_TRUE(context.updatedObjects().empty());
}

TEST_F(ContextTest, UndoAndRedoInsertEditDelete)
{
    // Declared outside the steps because the lambdas fill them in. The same pointers are used
    // after undo and redo, so an object has to come back at its old address and not as a new one.
    DSManagedObject *root = nullptr;
    DSManagedObject *t = nullptr;
    TestColumn *c = nullptr;
    step([&] {
        root = context.insertNewObject("Root");
        t = table("t", root);
        c = column(t, "x");
    });
    step([&] {
        c->setStringForKey("name", "y");
        c->setDoubleForKey("width", 120);
        // The format is inserted within the edit step, so undoing the edit must also take the
        // format away, as checked further down.
        c->setObjectForKey("format", context.insertNewObject("Format"));
    });
    step([&] { context.deleteObject(t); });
    EXPECT_TRUE(context.fetchObjects("Table").empty());

    undo().undo(); // the deletion
    ASSERT_EQ(context.fetchObjects("Table").size(), 1u);
    EXPECT_TRUE(root->objectsForKey("tables").contains(t));
    EXPECT_TRUE(t->objectsForKey("columns").contains(c));
    EXPECT_NE(c->objectForKey("format"), nullptr);
    EXPECT_EQ(context.fetchObjects("Format").size(), 1u);
    EXPECT_EQ(t->int64ForKey("deleted_columns"), 0); // prepareForDeletion's change reverted too
    EXPECT_FALSE(c->isFault());
    EXPECT_GE(c->fetches, 1); // came back from its fault

    undo().undo(); // the edit
    EXPECT_EQ(c->stringForKey("name"), "x");
    EXPECT_DOUBLE_EQ(c->doubleForKey("width"), 80);
    EXPECT_EQ(c->objectForKey("format"), nullptr);
    EXPECT_TRUE(context.fetchObjects("Format").empty());

    undo().undo(); // the insertion
    EXPECT_TRUE(context.registeredObjects().empty());
    // The context lists no objects any more, but the redo history can still bring them back. They
    // therefore live on as faults, and asking them is allowed.
    EXPECT_TRUE(root->isFault());
    EXPECT_TRUE(c->isFault());
    EXPECT_FALSE(context.hasChanges());

    // Two redos bring back the insertion and the edit, which is the state just before the
    // deletion.
    undo().redo();
    undo().redo();
    EXPECT_EQ(c->stringForKey("name"), "y");
    EXPECT_EQ(c->objectForKey("table"), t);
    EXPECT_EQ(t->objectForKey("root"), root);
    EXPECT_NE(c->objectForKey("format"), nullptr);
    // The third redo is the deletion, the last step there is, so nothing can be redone after it.
    undo().redo();
    EXPECT_TRUE(context.fetchObjects("Column").empty());
    EXPECT_TRUE(root->objectsForKey("tables").empty());
    EXPECT_FALSE(undo().canRedo());
}

TEST_F(ContextTest, UndoOfInverseChanges)
{
    DSManagedObject *t1 = table("a"), *t2 = table("b");
    TestColumn *c = column(t1, "x");
    context.processPendingChanges();
    // Leaves the move as the one step in the history, so the undo cannot reach into the setup.
    undo().removeAllActions();
    step([&] { t2->addObjectForKey("columns", c); });
    undo().undo();
    // One call on t2 changed three places: the column's link, the set of t1 and the set of t2. The
    // undo has to restore them all.
    EXPECT_EQ(c->objectForKey("table"), t1);
    EXPECT_TRUE(t1->objectsForKey("columns").contains(c));
    EXPECT_FALSE(t2->objectsForKey("columns").contains(c));
    undo().redo();
    EXPECT_EQ(c->objectForKey("table"), t2);
    EXPECT_FALSE(t1->objectsForKey("columns").contains(c));
}

TEST_F(ContextTest, CancelledNestedGroupRevertsEverythingInside)
{
    DSManagedObject *t = table("t");
    TestColumn *c = column(t, "x");
    context.processPendingChanges();
    undo().removeAllActions();
    undo().setGroupsByEvent(true);
    t->setStringForKey("name", "before the sheet"); // opens the event group
    undo().beginUndoGrouping();                     // the sheet
    c->setStringForKey("name", "edited");
    TestColumn *added = column(t, "added");
    context.deleteObject(c);
    undo().endUndoGrouping();
    // Undoes the group that was just closed and leaves the event group around it alone, so the
    // name set before the sheet stays.
    undo().undoNestedGroup();
    EXPECT_EQ(t->stringForKey("name"), "before the sheet");
    std::vector<DSManagedObject *> columns = context.fetchObjects("Column");
    // One column is right: the deleted one is back and the added one is gone.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0], c);
    EXPECT_EQ(c->stringForKey("name"), "x");
    EXPECT_TRUE(t->objectsForKey("columns").contains(c));
    EXPECT_FALSE(t->objectsForKey("columns").contains(added));
    EXPECT_TRUE(added->isFault());
}

TEST_F(ContextTest, ChangesMadeDuringUndoAreAnnouncedBeforeDidUndo)
{
    TestColumn *c = column(table("t"), "x");
    context.processPendingChanges();
    step([&] { c->setStringForKey("name", "y"); });
    // Announces the rename before the observers are added, so what they see comes from the undo.
    context.processPendingChanges();
    bool announced = false, before = false;
    center.addObserver(DSManagedObjectContextObjectsDidChangeNotification, &context,
                       [&](const DSNotification &) { announced = true; });
    // Copies the value of announced at the moment this notification arrives. It stays false if the
    // context's own notification comes later or not at all.
    center.addObserver(DSUndoManagerDidUndoChangeNotification, &undo(),
                       [&](const DSNotification &) { before = announced; });
    undo().undo();
    EXPECT_TRUE(before);
}

TEST_F(ContextTest, DisabledRegistrationMakesNothingUndoable)
{
    undo().disableUndoRegistration();
    DSManagedObject *root = context.insertNewObject("Root");
    table("New Table", root);
    // Processed while registration is still off, so the whole batch falls within the disabled
    // stretch.
    context.processPendingChanges();
    undo().enableUndoRegistration();
    EXPECT_FALSE(undo().canUndo());
    // Undoing with an empty history must do nothing, so the table is still there afterwards.
    undo().undo();
    EXPECT_EQ(context.fetchObjects("Table").size(), 1u);
}

TEST_F(ContextTest, ContextWithoutUndoManager)
{
    DSManagedObjectContext import(model.get(), &center);
    import.setUndoManager(nullptr);
    DSManagedObject *t = import.insertNewObject("DataTable");
    DSManagedObject *c = import.insertNewObject("Column");
    c->setObjectForKey("table", t);
    EXPECT_TRUE(t->objectsForKey("columns").contains(c));
    EXPECT_TRUE(import.deleteObject(t));
    EXPECT_TRUE(import.fetchObjects("Column").empty());
    // Objects of two contexts are never related.
    DSManagedObject *other = context.insertNewObject("DataTable");
    DSManagedObject *c2 = import.insertNewObject("Column");
    // Both contexts use the same model and the entity is the right one, so the difference of
    // contexts is what causes the refusal.
    EXPECT_FALSE(c2->setObjectForKey("table", other));
}

TEST_F(ContextTest, DetachedContextKeepsItsNotificationsToItself)
{
    int seen = 0;
    auto token = DSNotificationCenter::defaultCenter().addObserver(
        DSManagedObjectContextObjectsDidChangeNotification, nullptr, [&](const DSNotification &) { ++seen; });
    auto scratch = DSManagedObjectContext::detached(model.get());
    EXPECT_EQ(scratch->undoManager(), nullptr);
    DSManagedObject *t = scratch->insertNewObject("DataTable");
    scratch->insertNewObject("Column")->setObjectForKey("table", t);
    scratch->processPendingChanges();
    EXPECT_EQ(seen, 0);
    // The default center lives longer than this test, and the observer refers to the local
    // variable seen. It has to be removed before the function returns.
    DSNotificationCenter::defaultCenter().removeObserver(token);
    // Its objects copy into a document like any others.
    DSManagedObject *copy = context.insertNewObject("Root")->duplicateManagedObject(t);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->objectsForKey("columns").size(), 1u);
}

TEST_F(ContextTest, TemporaryURIsFindTheirObjects)
{
    DSManagedObject *t = table("t");
    std::string uri = t->objectURI();
    // With a start position of 0, rfind can match at the very beginning and nowhere else, so this
    // is a test for a prefix.
    EXPECT_EQ(uri.rfind("x-korvid://", 0), 0u);
    EXPECT_NE(uri.find("/DataTable/t"), std::string::npos);
    EXPECT_EQ(context.objectWithURI(uri), t);
    // One more digit still makes a well-formed URI but one of another object: a number 1 would
    // become 10, which this context does not have.
    EXPECT_EQ(context.objectWithURI(uri + "0"), nullptr);
    EXPECT_EQ(context.objectWithURI("x-korvid://elsewhere/DataTable/t1"), nullptr);
    DSManagedObjectContext other(model.get(), &center);
    // URIs of two contexts differ even for objects of the same entity, so one cannot be taken for
    // an object of the other context.
    EXPECT_NE(other.insertNewObject("DataTable")->objectURI(), uri);
}

} // namespace
