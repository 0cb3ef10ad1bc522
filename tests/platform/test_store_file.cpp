// The store file: saving, reopening, versions, damaged and foreign files,
// interrupted saves, read-only documents.
#include <gtest/gtest.h>
#include "store/DSStoreError.h"
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <random>

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store/DSPersistentStore.h"
#include "store/DSValueArchive.h"
#include "ds_compress.h"
#include "store_test_model.h"

namespace {

// Each test gets a fresh fixture, so it has its own temporary folder, notification center and
// model. The usual path is to build the graph in one context, save it, open the file in a second
// context and compare the two by the text of describe(), or to compare the raw bytes of the file
// before and after a refused operation.
class StoreFileTest : public ::testing::Test {
protected:
    // Version 3 is the current model here. Tests make version 4 for a file that is too new and
    // version 2 for one that is too old.
    StoreFileTest() : model(make_test_model(3)) {}

    // A root with two tables of three columns each, every attribute type
    // used, shared tags and formats.
    void buildGraph(DSManagedObjectContext &c)
    {
        // One call makes 14 objects: a Root, a Tag, two tables, six columns and four formats.
        // Other tests rely on these numbers, such as six objects deleted with one table, so a
        // change here must be carried into them.
        DSManagedObject *root = c.insertNewObject("Root");
        DSManagedObject *tag = c.insertNewObject("Tag");
        tag->setStringForKey("label", "shared");
        for (int t = 0; t < 2; ++t) {
            DSManagedObject *table = c.insertNewObject(t == 0 ? "DataTable" : "StackedTable");
            table->setStringForKey("name", "table " + std::to_string(t));
            table->setInt64ForKey("index", t);
            table->setInt64ForKey("scratch", 9); // transient: not stored
            // Set on the DataTable alone. The number does not fit in 32 bits, so a narrowing
            // anywhere on the way to the file and back would show.
            if (t == 0)
                table->setInt64ForKey("num_records", 1234567890123LL);
            table->setObjectForKey("root", root);
            for (int i = 0; i < 3; ++i) {
                DSManagedObject *col = c.insertNewObject("Column");
                col->setObjectForKey("table", table);
                col->setInt64ForKey("index", i);
                // Names run from "col é 0.0" to "col é 1.2". They must stay unique and in this
                // order: describe() tells columns apart by them, and unpackValues() sorts by them
                // to pick its columns. The accented letter puts text beyond ASCII into the file.
                col->setStringForKey("name", "col \u00e9 " + std::to_string(t) + "." + std::to_string(i));
                // Column 0 gets negative zero, column 1 NaN and column 2 the plain value 3.0. The
                // first two are the doubles that an ordinary == cannot check.
                col->setDoubleForKey("width", i == 1 ? std::numeric_limits<double>::quiet_NaN() : i == 0 ? -0.0 : i * 1.5);
                col->setBoolForKey("is_edited", i == 2);
                // Starts at the lowest signed 16-bit value: -32768, -32767, -32766.
                col->setInt64ForKey("small", -32768 + i);
                col->setValueForKey("created", DSValue::date(-1.5e9 + i));
                // Lengths are 100, 137 and 174 bytes. The pattern wraps at 256 and is shifted by
                // i, so at k = 37 column 0 holds 259 - 256 = 3, and no two columns of a table
                // share the same bytes.
                std::vector<uint8_t> bytes(100 + i * 37);
                for (size_t k = 0; k < bytes.size(); ++k)
                    bytes[k] = static_cast<uint8_t>(k * 7 + i);
                col->setValueForKey("values", DSValue::data(bytes.data(), bytes.size()));
                col->setValueForKey("labels", DSValue::dictionary({{"1", DSValue::string("one")},
                                                                   {"2", DSValue::real(0.25)}}));
                // The array mixes kinds and nests a second array, so the archive has to recurse to
                // keep it.
                col->setValueForKey("order", DSValue::array({DSValue::string("b"), DSValue::integer(-3),
                                                             DSValue::array({DSValue::boolean(true)})}));
                // The last range starts at 2 to the power 40, beyond what a 32-bit index could
                // hold.
                col->setValueForKey("rows", DSValue::indexSet({{0, 5}, {10, 1}, {1LL << 40, 3}}));
                col->setValueForKey("missing", DSValue::predicate("value == 99 OR label == \"n/a\""));
                // The middle column has no Format, so the graph also covers an empty relationship.
                // Each table therefore brings two formats, not three.
                if (i != 1) {
                    DSManagedObject *f = c.insertNewObject("Format");
                    f->setObjectForKey("column", col);
                }
                // The first column of both tables carries the same tag, which links the two halves
                // of the graph and gives the tag two ends to keep.
                if (i == 0)
                    col->addObjectForKey("tags", tag);
            }
        }
    }

    // The graph as comparable text: entities, attributes and relationships
    // (by the names of the ends), independent of identities.
    static std::string describe(DSManagedObjectContext &c)
    {
        // Builds the name under which an object appears in the text, for example "Tag(shared)",
        // "Column(col é 0.2)" or "Format(of col é 0.2)". A Format is told apart by the name of its
        // column, and an object with none of these keys is just its entity name.
        auto label = [](DSManagedObject *o) {
            std::string s = o->entity()->name();
            if (o->declaresKey("name") && o->hasValueForKey("name"))
                s += "(" + o->stringForKey("name") + ")";
            if (o->declaresKey("label") && o->hasValueForKey("label"))
                s += "(" + o->stringForKey("label") + ")";
            if (DSManagedObject *col = o->objectForOptionalKey("column"))
                s += "(of " + col->stringForKey("name") + ")";
            return s;
        };
        std::vector<std::string> lines;
        for (DSManagedObject *o : c.registeredObjects()) {
            std::string line = label(o) + ":";
            for (const DSAttributeDescription *a : o->entity()->attributes()) {
                // A transient value is not in the file, so a reopened table has scratch 0 where
                // the built one has 9. Including it would make equal graphs look different.
                if (a->transient)
                    continue;
                const DSValue &v = o->primitiveValueForKey(a->name);
                // The archived bytes are hashed instead of comparing values, which lets a NaN
                // match itself. std::hash promises equal results only within one run of the
                // program, so this text must never be stored as an expected value. A mismatch
                // shows which attribute differs, not how.
                std::vector<uint8_t> packed = ds_archive_value(v);
                line += " " + a->name + "=" + std::to_string(std::hash<std::string>()(
                                                  std::string(packed.begin(), packed.end())));
            }
            for (const DSRelationshipDescription *r : o->entity()->relationships()) {
                std::vector<std::string> ends;
                if (r->toMany)
                    for (DSManagedObject *m : o->objectsForKey(r->name))
                        ends.push_back(label(m));
                else if (DSManagedObject *m = o->objectForKey(r->name))
                    ends.push_back(label(m));
                // The order of the ends of a to-many relationship is deliberately not compared;
                // only which objects are there, and how often, counts.
                std::sort(ends.begin(), ends.end());
                line += " " + r->name + "->[";
                for (auto &e : ends)
                    line += e + ";";
                line += "]";
            }
            lines.push_back(line);
        }
        // Sorting the lines makes the text independent of the order in which a context lists its
        // objects. Equal lines are kept, so a lost or doubled object still changes the result.
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (auto &l : lines)
            out += l + "\n";
        return out;
    }

    // Saves the standard graph and returns the path. The context is gone on return, so callers
    // start from the file alone. The check is EXPECT_TRUE because the ASSERT macros of gtest can
    // only be used in functions that return void.
    std::string savedStore()
    {
        DSManagedObjectContext c(model.get(), &center);
        buildGraph(c);
        std::string path = dir.file("Storage.sqlite");
        DSError error;
        EXPECT_TRUE(c.saveToPath(path, &error)) << error.message;
        return path;
    }

    // Contexts are given plain pointers to the center and the model. They are local to the test
    // bodies or to savedStore(), so they are destroyed before these members.
    DSNotificationCenter center;
    std::unique_ptr<DSManagedObjectModel> model;
    TempDir dir;
};

TEST_F(StoreFileTest, SaveAndReopenKeepsTheGraph)
{
    DSManagedObjectContext c(model.get(), &center);
    buildGraph(c);
    // Taken before the save, so the comparison below is against the graph as built and not against
    // something the save may have altered.
    std::string before = describe(c);
    std::string path = dir.file("Storage.sqlite");
    DSError error;
    ASSERT_TRUE(c.saveToPath(path, &error)) << error.message;
    EXPECT_FALSE(c.hasChanges());
    EXPECT_EQ(dir.entries().size(), 1u); // no temporary file left beside it

    DSManagedObjectContext reopened(model.get(), &center);
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    EXPECT_EQ(describe(reopened), before);
    EXPECT_FALSE(reopened.hasChanges());
    // Loading must not count as an edit: there is nothing to save and nothing to undo right after
    // opening.
    EXPECT_FALSE(reopened.undoManager()->canUndo());
    // Doubles come back bit for bit, NaN and -0 included.
    for (DSManagedObject *col : reopened.fetchObjects("Column")) {
        double w = col->doubleForKey("width");
        if (col->int64ForKey("index") == 1) {
            EXPECT_TRUE(std::isnan(w));
        }
        if (col->int64ForKey("index") == 0) {
            // Negative zero compares equal to 0.0, so this line alone would accept a lost sign;
            // the signbit check is the one that catches it.
            EXPECT_EQ(w, 0.0);
            EXPECT_TRUE(std::signbit(w));
        }
        // The loaded object must be of the C++ class for its entity, not a plain DSManagedObject.
        // Its counters then show that loading ran the fetch hook once and the insert hook not at
        // all.
        auto *tc = dynamic_cast<TestColumn *>(col);
        ASSERT_NE(tc, nullptr);
        EXPECT_EQ(tc->fetches, 1);
        EXPECT_EQ(tc->inserts, 0);
    }
    // Transient attributes start from their defaults.
    for (DSManagedObject *t : reopened.fetchObjects("Table"))
        EXPECT_EQ(t->int64ForKey("scratch"), 0);
}

TEST_F(StoreFileTest, IdentityBecomesPermanentAtTheFirstSave)
{
    DSManagedObjectContext c(model.get(), &center);
    DSManagedObject *t = c.insertNewObject("DataTable");
    EXPECT_TRUE(t->objectID().temporary);
    // Kept as a string because the save replaces the identity. The old URI then finds nothing, so
    // code that remembers a URI from before the first save has to ask for it again.
    std::string temp_uri = t->objectURI();
    ASSERT_TRUE(c.saveToPath(dir.file("s.sqlite")));
    EXPECT_FALSE(t->objectID().temporary);
    std::string uri = t->objectURI();
    EXPECT_NE(uri, temp_uri);
    EXPECT_EQ(c.objectWithURI(uri), t);
    EXPECT_EQ(c.objectWithURI(temp_uri), nullptr);
    // The same URI names the object when the file is opened again.
    DSManagedObjectContext reopened(model.get(), &center);
    ASSERT_TRUE(reopened.openStore(dir.file("s.sqlite")));
    // Finding the object by a URI taken from the first context shows that the identity is in the
    // file and not made up anew on each opening.
    DSManagedObject *again = reopened.objectWithURI(uri);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->entity()->name(), "DataTable");
}

TEST_F(StoreFileTest, EditsDeletionsAndUndoAfterASave)
{
    std::string path = savedStore();
    DSManagedObjectContext c(model.get(), &center);
    ASSERT_TRUE(c.openStore(path));
    DSManagedObject *table = c.fetchObjects("StackedTable").at(0);
    // Grouping is done by hand, so the deletion and what it cascades to form exactly one undo
    // step, and the single undo() below reverts the lot.
    c.undoManager()->setGroupsByEvent(false);
    c.undoManager()->beginUndoGrouping();
    ASSERT_TRUE(c.deleteObject(table));
    c.undoManager()->endUndoGrouping();
    // The sum is 6: the cascade goes from the table to its columns and on to their formats. The
    // tag shared with the other table is not among them.
    EXPECT_EQ(c.deletedObjects().size(), 1u + 3u + 2u); // table, columns, formats
    c.processPendingChanges();
    EXPECT_TRUE(table->isDeleted()); // a stored object stays deleted until the save
    EXPECT_FALSE(table->isFault());
    ASSERT_TRUE(c.save());
    // The save ends the deleted state: the object becomes a fault and no longer reports itself as
    // deleted. The pointer is still used after this, since undo fills the same object again.
    EXPECT_TRUE(table->isFault());
    EXPECT_FALSE(table->isDeleted());

    DSManagedObjectContext reopened(model.get(), &center);
    ASSERT_TRUE(reopened.openStore(path));
    EXPECT_EQ(reopened.fetchObjects("Table").size(), 1u);
    EXPECT_EQ(reopened.fetchObjects("Column").size(), 3u);

    // Undoing the saved deletion brings the table back, and a save keeps it.
    c.undoManager()->undo();
    // The rows have already left the file, so undo has to restore the objects from memory. The
    // next save must then write them as if they were new, which the third context confirms.
    EXPECT_FALSE(table->isFault());
    EXPECT_EQ(c.fetchObjects("Column").size(), 6u);
    ASSERT_TRUE(c.save());
    DSManagedObjectContext third(model.get(), &center);
    ASSERT_TRUE(third.openStore(path));
    EXPECT_EQ(describe(third), describe(c));
}

TEST_F(StoreFileTest, WillSaveRunsForChangedObjects)
{
    DSManagedObjectContext c(model.get(), &center);
    auto *col = c.insertNewObject<TestColumn>("Column");
    auto *other = c.insertNewObject<TestColumn>("Column");
    ASSERT_TRUE(c.saveToPath(dir.file("s.sqlite")));
    // The first save counts for both columns, since both are new. The second raises only the count
    // of the edited one, so the hook does not run for objects without changes.
    EXPECT_EQ(col->saves, 1);
    col->setStringForKey("name", "changed");
    ASSERT_TRUE(c.save());
    EXPECT_EQ(col->saves, 2);
    EXPECT_EQ(other->saves, 1);
}

TEST_F(StoreFileTest, NewerVersionIsRefusedAndLeftAsItWas)
{
    auto newer = make_test_model(4);
    DSManagedObjectContext c(newer.get(), &center);
    buildGraph(c);
    std::string path = dir.file("newer.sqlite");
    ASSERT_TRUE(c.saveToPath(path));
    // The bytes are compared after the refusal. Together with the count of one directory entry
    // this shows that the attempt neither touched the file nor left another beside it.
    std::string bytes = read_file_bytes(path);

    DSManagedObjectContext old(model.get(), &center);
    DSError error;
    EXPECT_FALSE(old.openStore(path, {}, &error));
    EXPECT_TRUE(ds_error_is(error, DSStoreError::NewerModelVersion));
    EXPECT_NE(error.message.find("newer version"), std::string::npos) << error.message;
    EXPECT_TRUE(old.registeredObjects().empty());
    EXPECT_EQ(read_file_bytes(path), bytes);
    EXPECT_EQ(dir.entries().size(), 1u);

    // Metadata can be read even though the model is too new to open the store, which lets a caller
    // report the version of a file it cannot load.
    DSStoreMetadata meta;
    ASSERT_TRUE(DSManagedObjectContext::readStoreMetadata(path, &meta));
    EXPECT_EQ(meta.modelVersion, 4);
    EXPECT_EQ(meta.objectCount, static_cast<int64_t>(c.registeredObjects().size()));
}

TEST_F(StoreFileTest, NewerStoreFormatIsRefusedAsNewer)
{
    std::string path = savedStore();
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Two changes at once: a higher format number and a column that the present schema lacks. The
    // format has to be judged before the schema, or the extra column would make the file look
    // damaged instead of newer.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE metadata SET value='korvid-store 2' WHERE key='format'; "
                           "ALTER TABLE objects ADD COLUMN extra",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string bytes = read_file_bytes(path);
    DSManagedObjectContext c(model.get(), &center);
    DSError error;
    EXPECT_FALSE(c.openStore(path, {}, &error));
    EXPECT_NE(error.message.find("newer version"), std::string::npos) << error.message;
    EXPECT_EQ(read_file_bytes(path), bytes);
}

TEST_F(StoreFileTest, OlderVersionAsksForMigration)
{
    auto older = make_test_model(2);
    DSManagedObjectContext c(older.get(), &center);
    // One object is enough, as the version decides the outcome. The message must speak of
    // migration, and opening the same file with the version 2 model shows that the file itself is
    // in order.
    c.insertNewObject("Root");
    std::string path = dir.file("older.sqlite");
    ASSERT_TRUE(c.saveToPath(path));
    DSManagedObjectContext current(model.get(), &center);
    DSError error;
    EXPECT_FALSE(current.openStore(path, {}, &error));
    EXPECT_NE(error.message.find("migrated"), std::string::npos) << error.message;
    // The older model reads it.
    DSManagedObjectContext again(older.get(), &center);
    EXPECT_TRUE(again.openStore(path));
}

// Foreign and damaged files, each made by a small change to a good store or
// from scratch; every one is refused with an error and stays as it was.
TEST_F(StoreFileTest, DamagedAndForeignFilesAreRefused)
{
    std::string good = read_file_bytes(savedStore());
    // Returns a function that writes the good store to a path and runs one SQL change on it. The
    // inner lambda captures by value because it outlives this call, and a reference to the sql
    // parameter would dangle.
    auto sql_edit = [&](const char *sql) {
        return [this, good, sql](const std::string &path) {
            write_file_bytes(path, good);
            sqlite3 *db = nullptr;
            sqlite3_open(path.c_str(), &db);
            char *msg = nullptr;
            // Proves only that the statement ran. An UPDATE or DELETE that matches no row also
            // returns SQLITE_OK and would leave a good store, so the WHERE clauses must keep
            // matching what buildGraph() writes.
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
            sqlite3_free(msg);
            sqlite3_close(db);
        };
    };
    // A name for the failure trace and a function that creates the file at the given path.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"empty file", [](const std::string &p) { write_file_bytes(p, ""); }},
        {"text file", [](const std::string &p) { write_file_bytes(p, "name,value\n1,2\n"); }},
        {"truncated", [&](const std::string &p) { write_file_bytes(p, good.substr(0, good.size() / 2)); }},
        {"garbage pages", [&](const std::string &p) {
             std::string b = good;
             // The first 4096 bytes, which include the SQLite header, stay intact, so the file
             // still passes for a database and the damage shows only further in. XOR with a value
             // other than zero changes each byte it touches.
             for (size_t i = 4096; i < b.size(); i += 7)
                 b[i] = static_cast<char>(b[i] ^ 0x5A);
             write_file_bytes(p, b);
         }},
        {"foreign database", [](const std::string &p) {
             // A valid SQLite database that simply has other tables, so a check of the file type
             // alone would accept it.
             sqlite3 *db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"trigger added", sql_edit("CREATE TRIGGER t AFTER INSERT ON objects BEGIN DELETE FROM objects; END;")},
        {"view added", sql_edit("CREATE VIEW v AS SELECT * FROM objects")},
        {"extra table", sql_edit("CREATE TABLE extra(x)")},
        {"unknown entity", sql_edit("UPDATE objects SET entity='Evil' WHERE id=1")},
        {"abstract entity", sql_edit("UPDATE objects SET entity='Table' WHERE id=2")},
        {"unknown attribute", sql_edit("UPDATE attributes SET key='evil' WHERE key='width'")},
        {"transient attribute", sql_edit("INSERT INTO attributes VALUES(2, 'scratch', 1, 5)")},
        {"wrong kind", sql_edit("UPDATE attributes SET kind=4 WHERE key='width'")},
        {"bad transformable", sql_edit("UPDATE attributes SET value=x'0801' WHERE key='labels'")},
        {"text not UTF-8", sql_edit("UPDATE attributes SET value=x'C328' WHERE key='name'")},
        {"double of 4 bytes", sql_edit("UPDATE attributes SET value=x'00000000' WHERE key='width'")},
        {"dangling relationship", sql_edit("UPDATE relationships SET target=999999 WHERE key='table'")},
        {"one-sided relationship", sql_edit("DELETE FROM relationships WHERE key='columns'")},
        {"metadata version mismatch", sql_edit("UPDATE metadata SET value='7' WHERE key='model_version'")},
        {"format unknown", sql_edit("UPDATE metadata SET value='other 1' WHERE key='format'")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir.file(std::string("case.sqlite"));
        k.make(path);
        // Read after the damage is done, so the later comparison is with the damaged file and
        // shows that opening made no attempt to repair it.
        std::string bytes = read_file_bytes(path);
        DSManagedObjectContext c(model.get(), &center);
        DSError error;
        EXPECT_FALSE(c.openStore(path, {}, &error));
        EXPECT_TRUE(ds_error_is(error, DSStoreError::StoreDamaged));
        EXPECT_FALSE(error.message.empty());
        // Much of the damage sits in single rows that a loader may reach after it has made
        // objects. The context must still end up empty, not partly filled.
        EXPECT_TRUE(c.registeredObjects().empty());
        EXPECT_EQ(read_file_bytes(path), bytes);
        // The cases share one path, so each starts without the file of the one before.
        unlink(path.c_str());
    }
    DSManagedObjectContext c(model.get(), &center);
    DSError error;
    // A path with no file is an error too; opening does not create an empty store.
    EXPECT_FALSE(c.openStore(dir.file("missing.sqlite"), {}, &error));
    EXPECT_FALSE(error.message.empty());
}

TEST_F(StoreFileTest, InterruptedSaveLeavesThePreviousFile)
{
    std::string path = savedStore();
    std::string bytes = read_file_bytes(path);
    // Each stage is a point at which the save is cut off, in order: after the temporary file is
    // written, after it is synced, and just before the rename that puts it in place. In none of
    // them may the file at path change.
    for (DSSaveStage stage :
         {DSSaveStage::WroteTemporaryFile, DSSaveStage::SyncedTemporaryFile, DSSaveStage::WillRename}) {
        DSManagedObjectContext c(model.get(), &center);
        ASSERT_TRUE(c.openStore(path));
        std::string before = describe(c);
        for (DSManagedObject *col : c.fetchObjects("Column"))
            col->setStringForKey("name", "changed");
        c.deleteObject(c.fetchObjects("StackedTable").at(0));
        // Returning true makes the save fail at that stage. The stage is captured by value, as the
        // context keeps the function beyond this line.
        c.setSaveFailureHook([stage](DSSaveStage s) { return s == stage; });
        DSError error;
        EXPECT_FALSE(c.save(&error));
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(read_file_bytes(path), bytes);
        // One entry means that the failed save also removed its temporary file.
        EXPECT_EQ(dir.entries().size(), 1u);
        DSManagedObjectContext reopened(model.get(), &center);
        ASSERT_TRUE(reopened.openStore(path));
        EXPECT_EQ(describe(reopened), before);
        // The failed save lost nothing in memory: a later save goes through.
        EXPECT_TRUE(c.hasChanges());
        // Clearing the hook lets the same context retry. The file then has one table, so the
        // deletion made before the failure was still pending and was not dropped.
        c.setSaveFailureHook(nullptr);
        ASSERT_TRUE(c.save(&error)) << error.message;
        DSManagedObjectContext after(model.get(), &center);
        ASSERT_TRUE(after.openStore(path));
        EXPECT_EQ(after.fetchObjects("Table").size(), 1u);
        // The retry replaced the store, so the first version is put back for the next stage.
        write_file_bytes(path, bytes);
    }
}

TEST_F(StoreFileTest, ReadOnlyStoreRefusesToSave)
{
    std::string path = savedStore();
    std::string bytes = read_file_bytes(path);
    DSManagedObjectContext c(model.get(), &center);
    DSStoreOptions options;
    options.readOnly = true;
    ASSERT_TRUE(c.openStore(path, options));
    EXPECT_TRUE(c.isReadOnly());
    // Editing in memory is allowed; the refusal comes at the save.
    c.fetchObjects("Column").at(0)->setStringForKey("name", "edited");
    DSError error;
    EXPECT_FALSE(c.save(&error));
    EXPECT_NE(error.message.find("read-only"), std::string::npos);
    EXPECT_EQ(read_file_bytes(path), bytes);
    // Save As elsewhere makes it an editable store there.
    ASSERT_TRUE(c.saveToPath(dir.file("copy.sqlite")));
    EXPECT_FALSE(c.isReadOnly());
    EXPECT_EQ(read_file_bytes(path), bytes);
}

TEST_F(StoreFileTest, SaveKeepsTheModeOfTheReplacedFile)
{
    std::string path = savedStore();
    // The save renames a new file over the old one, and a new file would get default permissions.
    // The mode 0640 is set explicitly so that a save which fails to carry it over is noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    DSManagedObjectContext c(model.get(), &center);
    ASSERT_TRUE(c.openStore(path));
    c.fetchObjects("Column").at(0)->setStringForKey("name", "edited");
    ASSERT_TRUE(c.save());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(StoreFileTest, SaveIntoAMissingFolderFails)
{
    DSManagedObjectContext c(model.get(), &center);
    c.insertNewObject("Root");
    DSError error;
    EXPECT_FALSE(c.saveToPath(dir.file("no/such/folder/s.sqlite"), &error));
    EXPECT_FALSE(error.message.empty());
    // A failed first save must not leave its path behind in the context. With no path recorded,
    // the plain save() that follows has nowhere to write and fails as well.
    EXPECT_TRUE(c.storePath().empty());
    EXPECT_FALSE(c.save(&error));
}

// The rows of a store file, table by table, sorted: what a reader of the
// file sees. Data values that are zlib streams are given as the bytes they
// expand to, so that two files hold the same rows whatever stream each chose.
std::vector<std::string> store_rows(const std::string &path)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    // Adds one string per row, starting with the table name and then the SQLite type code and
    // bytes of each column. A row of objects with id 1 and entity Root becomes
    // "objects|1:1|3:Root". The type code keeps the integer 1 apart from the text "1".
    auto dump = [&](const char *table, const char *sql) {
        sqlite3_stmt *s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row = table;
            for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
                // The type is read before the blob, because asking for a number as a blob converts
                // it and SQLite leaves the reported type undefined after that. The size is asked
                // for last, so it fits the converted bytes.
                const int type = sqlite3_column_type(s, i);
                const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(s, i));
                const size_t size = size_t(sqlite3_column_bytes(s, i));
                // SQLite gives a null pointer for NULL and for an empty blob; the size is then
                // taken as 0 so that no null is read.
                std::string value(reinterpret_cast<const char *>(bytes), bytes ? size : 0);
                if (std::string(table) == "attributes" && i == 3 &&
                    sqlite3_column_int(s, 2) == int(DSValue::Kind::Data) && size > 0) {
                    // Only values of kind Data are expanded. Bytes that do not inflate stay as
                    // they are, so a value stored raw is compared raw.
                    if (std::optional<DSData> raw = zlibInflate({bytes, size}))
                        value = std::string(reinterpret_cast<const char *>(raw->data()), raw->size());
                }
                row += "|" + std::to_string(type) + ":" + value;
            }
            rows.push_back(row);
        }
        sqlite3_finalize(s);
    };
    dump("schema", "SELECT type, name, tbl_name, sql FROM sqlite_master");
    dump("pragmas", "SELECT * FROM pragma_application_id, pragma_user_version");
    // The store_uuid is left out so that two files with different ones can still compare equal.
    dump("metadata", "SELECT key, value FROM metadata WHERE key <> 'store_uuid'");
    dump("objects", "SELECT id, entity FROM objects");
    dump("attributes", "SELECT object, key, kind, value FROM attributes");
    dump("relationships", "SELECT object, key, target FROM relationships");
    sqlite3_close(db);
    // The queries set no order, so the rows are sorted to make the lists comparable.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Columns whose values an import or edit left unpacked: 3 MiB (compressed
// a piece at a time), 20 KiB (past a cell's room) and 40 bytes, the first
// two shared by two columns.
void unpackValues(DSManagedObjectContext &c)
{
    std::vector<uint8_t> large(size_t(3) << 20), middle(20000), small(40);
    // Repetitive enough to compress well, yet shifted by one for each 64 KiB, so the blocks are
    // not copies of each other. At k = 65536 the sum is 2373 + 1.
    for (size_t k = 0; k < large.size(); ++k)
        large[k] = uint8_t((k % 1000) * 31 / 7 + k / 65536);
    for (size_t k = 0; k < middle.size(); ++k)
        middle[k] = uint8_t(k % 251);
    for (size_t k = 0; k < small.size(); ++k)
        small[k] = uint8_t(200 - k);
    std::vector<DSManagedObject *> columns = c.fetchObjects("Column");
    // After sorting, columns 0 to 2 belong to the first table and 3 to 5 to the second, so the
    // buffers shared by 0 and 3 and by 1 and 4 cross from one table to the other.
    std::sort(columns.begin(), columns.end(), [](DSManagedObject *x, DSManagedObject *y) {
        return x->stringForKey("name") < y->stringForKey("name");
    });
    // One DSValue is set on two columns so that both refer to the same buffer. Making a value for
    // each would lose the sharing that the test checks after the save.
    const DSValue shared_large = DSValue::data(ds_unpacked_buffer(large));
    const DSValue shared_middle = DSValue::data(ds_unpacked_buffer(middle));
    columns.at(0)->setValueForKey("values", shared_large);
    columns.at(1)->setValueForKey("values", shared_middle);
    columns.at(2)->setValueForKey("values", DSValue::data(ds_unpacked_buffer(small)));
    columns.at(3)->setValueForKey("values", shared_large);
    columns.at(4)->setValueForKey("values", shared_middle);
    columns.at(5)->setValueForKey("values", DSValue::data(std::vector<uint8_t>(30000, 7).data(), 30000));
}

// tests/fixtures/store/written-before.sqlite is the document of buildGraph
// and unpackValues as the writer stored it before it wrote large values
// last and compressed them while it wrote the other rows; it was made by
// running this test with KORVID_WRITE_STORE_FIXTURE set to its path. A save
// now gives the same rows, so either writer's files read the same in either
// reader.
TEST_F(StoreFileTest, RowsAreThoseTheEarlierWriterStored)
{
    const std::string fixture = std::string(KORVID_TEST_FIXTURES) + "/store/written-before.sqlite";
    DSManagedObjectContext c(model.get(), &center);
    buildGraph(c);
    unpackValues(c);
    DSError error;
    // With the variable set, the run only writes the file and then skips, so nothing is compared.
    // Writing over the fixture makes the present writer the reference.
    if (const char *out = std::getenv("KORVID_WRITE_STORE_FIXTURE")) {
        ASSERT_TRUE(c.saveToPath(out, &error)) << error.message;
        GTEST_SKIP() << "wrote " << out;
    }
    const std::string path = dir.file("Storage.sqlite");
    ASSERT_TRUE(c.saveToPath(path, &error)) << error.message;
    // Rows are compared rather than file bytes, as the zlib streams and the store_uuid may differ
    // between the files.
    EXPECT_EQ(store_rows(path), store_rows(fixture));

    // The fixture opens; the new file reopens as the document was saved,
    // and the save left the shared buffers shared and packed.
    DSManagedObjectContext old(model.get(), &center);
    ASSERT_TRUE(old.openStore(fixture, {}, &error)) << error.message;
    DSManagedObjectContext now(model.get(), &center);
    ASSERT_TRUE(now.openStore(path, {}, &error)) << error.message;
    EXPECT_EQ(describe(c), describe(now));
    std::vector<DSManagedObject *> columns = c.fetchObjects("Column");
    std::sort(columns.begin(), columns.end(), [](DSManagedObject *x, DSManagedObject *y) {
        return x->stringForKey("name") < y->stringForKey("name");
    });
    // Compares the pointers, not the contents: columns 0 and 3 were given the same large buffer
    // and must still share one after the save has replaced it by its packed form.
    EXPECT_EQ(columns[0]->primitiveValueForKey("values").sharedData(),
              columns[3]->primitiveValueForKey("values").sharedData());
    EXPECT_FALSE(ds_unpacked_bytes(columns[0]->primitiveValueForKey("values").dataValue().span()));
}

TEST_F(StoreFileTest, LargeUnpackedValuesBecomeTheirStreams)
{
    // Over 64 MiB of unpacked buffers, of which nothing but the document
    // holds all but one: after the save each value is the stream stored,
    // and the bytes a reader still holds are kept for the stream's next read.
    DSManagedObjectContext c(model.get(), &center);
    buildGraph(c);
    std::vector<DSManagedObject *> columns = c.fetchObjects("Column");
    std::vector<std::vector<uint8_t>> raws;
    for (size_t i = 0; i < 3; ++i) {
        // Three buffers of 24 MiB make 72 MiB, which passes the 64 MiB mark. The added i makes
        // each length and content different, so no value can be mistaken for another.
        std::vector<uint8_t> raw((size_t(24) << 20) + i);
        for (size_t k = 0; k < raw.size(); ++k)
            raw[k] = uint8_t((k % 1000) * 31 / 7 + k / 65536 + i);
        columns.at(i)->setValueForKey("values", DSValue::data(ds_unpacked_buffer(raw)));
        raws.push_back(std::move(raw));
    }
    // A second owner of the buffer of column 1, taken before the save swaps it for a stream. It is
    // the one that a reader still holds.
    std::shared_ptr<const DSData> held = columns.at(1)->primitiveValueForKey("values").sharedData();
    const std::string path = dir.file("Storage.sqlite");
    DSError error;
    ASSERT_TRUE(c.saveToPath(path, &error)) << error.message;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<const DSData> stream = columns.at(i)->primitiveValueForKey("values").sharedData();
        ASSERT_FALSE(ds_unpacked_bytes(stream->span()));
        std::optional<DSData> back = zlibInflate(stream->span());
        ASSERT_TRUE(back);
        EXPECT_TRUE(std::equal(back->span().begin(), back->span().end(), raws[i].begin(), raws[i].end()));
        // True for column 1 alone: its stream leads back to the very buffer held here. For the
        // other two no such link to the held buffer may exist.
        EXPECT_EQ(ds_kept_expansion(stream) == held, i == 1);
    }
    DSManagedObjectContext reopened(model.get(), &center);
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    EXPECT_EQ(describe(reopened), describe(c));
    // Takes the kept bytes out again. The count of kept bytes is not tied to a context, and the
    // next test expects an exact total.
    ds_take_kept_expansion(columns.at(1)->primitiveValueForKey("values").sharedData());
}

// Values of a MiB and more are read apart from the rows: side by side from a
// file opened as it stands, one after another from the private copy of a
// file with a journal beside it. Both come back whole, and a zlib stream
// among them is expanded for its first reader while expansions are kept.
TEST_F(StoreFileTest, LargeValuesReadApartComeBackWhole)
{
    DSManagedObjectContext c(model.get(), &center);
    buildGraph(c);
    // The fixed seed makes each run use the same bytes. Random bytes hardly compress, so the
    // stream stays above the 1 MiB that the ASSERT_GE below demands; otherwise the value would not
    // be read apart from the rows.
    std::mt19937 random(7);
    std::vector<uint8_t> raw(3 << 19);
    for (uint8_t &b : raw)
        b = uint8_t(random());
    const std::shared_ptr<const DSData> stream = std::make_shared<const DSData>(*zlibDeflate(raw));
    ASSERT_GE(stream->size(), size_t(1) << 20);
    std::vector<DSManagedObject *> columns = c.fetchObjects("Column");
    columns.at(0)->setValueForKey("values", DSValue::data(raw.data(), raw.size()));
    columns.at(1)->setValueForKey("values", DSValue::data(stream));
    // Flips one bit after the first value and the stream were made, so column 2 differs from
    // column 0 by a single bit and a mix-up between two large values of equal length would show.
    raw[0] ^= 1;
    columns.at(2)->setValueForKey("values", DSValue::data(raw.data(), raw.size()));
    const std::string expected = describe(c);
    const std::string path = dir.file("Storage.sqlite");
    DSError error;
    ASSERT_TRUE(c.saveToPath(path, &error)) << error.message;
    // The same file is read both ways. The journal is empty; its presence beside the store is what
    // selects the private copy.
    for (bool with_journal : {false, true}) {
        SCOPED_TRACE(with_journal ? "with a journal beside it" : "as it stands");
        if (with_journal)
            write_file_bytes(path + "-journal", "");
        DSManagedObjectContext reopened(model.get(), &center);
        {
            // Expansions are kept while this object lives, here up to 1 GiB. The block ends before
            // the checks, which shows that what was kept outlasts it.
            DSKeptExpansions keep(uint64_t(1) << 30);
            ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
        }
        EXPECT_EQ(describe(reopened), expected);
        // Raw is 3 << 19 = 1572864 bytes, so the total is 1572872. Only the one stream was
        // expanded; the two raw values add nothing.
        EXPECT_EQ(ds_kept_expansion_bytes(), raw.size() + 8);
        // Empties the store of kept bytes, so the second pass counts from zero again instead of
        // adding to the first.
        for (DSManagedObject *col : reopened.fetchObjects("Column"))
            ds_take_kept_expansion(col->primitiveValueForKey("values").sharedData());
        EXPECT_EQ(ds_kept_expansion_bytes(), 0u);
    }
}

} // namespace
