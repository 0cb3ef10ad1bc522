// Object-graph encoding, duplication between contexts, and the archive
// that carries a graph between documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include "store/DSStoreError.h"

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store/DSObjectGraphArchive.h"
#include "store/DSValueArchive.h"
#include "store_test_model.h"

namespace {

// Two contexts share one model and one center. The document has an undo manager and holds a root;
// the import has no undo manager, which moveObjectGraph requires of the context it takes a graph
// from.
class EncodingTest : public ::testing::Test {
protected:
    EncodingTest() : model(make_test_model()), document(model.get(), &center), import(model.get(), &center)
    {
        import.setUndoManager(nullptr);
        document.undoManager()->setGroupsByEvent(false);
        root = document.insertNewObject("Root");
        // The insertion of the root is processed and then dropped from the history, so canUndo()
        // is false when a test begins. Tests that expect a refused or reverted move to leave no
        // undo step depend on it.
        document.processPendingChanges();
        document.undoManager()->removeAllActions();
    }

    // A table as an import builds it: in a context of its own.
    DSManagedObject *importedTable(DSManagedObjectContext &c, int columns, bool tagged = true)
    {
        DSManagedObject *t = c.insertNewObject("DataTable");
        t->setStringForKey("name", "imported");
        t->setInt64ForKey("index", 2);
        t->setInt64ForKey("num_records", 3);
        DSManagedObject *tag = c.insertNewObject("Tag"); // not in the table's graph
        // Each column brings a format of its own, so the table's graph has 1 + 2 * columns
        // objects: five for two columns, seven for three. Tests count on these numbers.
        for (int i = 0; i < columns; ++i) {
            DSManagedObject *col = c.insertNewObject("Column");
            col->setInt64ForKey("index", i);
            std::string name = "c";
            name += std::to_string(i);
            col->setStringForKey("name", name);
            // The fill letter follows the index, "a" for column 0 and "b" for column 1, so values
            // that ended up in the wrong column would show.
            col->setValueForKey("values", DSValue::data(std::string(24, char('a' + i)).data(), 24));
            col->setValueForKey("rows", DSValue::indexSetOf({0, 2}));
            col->setValueForKey("labels", DSValue::dictionary({{"0", DSValue::string("none")}}));
            col->setValueForKey("missing", DSValue::predicate("value == -1"));
            col->setObjectForKey("table", t);
            DSManagedObject *f = c.insertNewObject("Format");
            f->setStringForKey("pattern", "0.00");
            f->setObjectForKey("column", col);
            if (tagged)
                col->addObjectForKey("tags", tag);
        }
        // An unused tag would stay behind in the context as an object outside the graph. With it
        // deleted, the context can be empty once the graph has moved out.
        if (!tagged)
            c.deleteObject(tag);
        return t;
    }

    DSNotificationCenter center;
    std::unique_ptr<DSManagedObjectModel> model;
    // Both take the addresses of the center and the model, so they are declared after them and
    // destroyed before them.
    DSManagedObjectContext document, import;
    DSManagedObject *root = nullptr;
};

TEST_F(EncodingTest, EncodedObjectHoldsAttributesAndURIs)
{
    DSManagedObject *t = importedTable(import, 2);
    DSEncodedObject e = t->encodedManagedObject();
    EXPECT_EQ(e.at("id").stringValue(), t->objectURI());
    EXPECT_EQ(e.at("class").stringValue(), "DataTable");
    EXPECT_EQ(e.at("name").stringValue(), "imported");
    EXPECT_EQ(e.count("root"), 0u); // empty to-one: no key
    // An empty to-many link is written as an empty array, unlike an empty to-one link, whose key
    // is left out.
    EXPECT_EQ(e.at("locks").arrayValue().size(), 0u);
    EXPECT_EQ(e.at("columns").arrayValue().size(), 2u);
    // Binary values are shared, not copied.
    DSManagedObject *col = t->objectsForKey("columns")[0];
    DSEncodedObject ce = col->encodedManagedObject();
    // Compares the shared pointers and not the bytes, so equal copies would fail here.
    EXPECT_EQ(ce.at("values").sharedData(), col->primitiveValueForKey("values").sharedData());
    EXPECT_EQ(ce.count("created"), 0u); // null attribute: no key
    EXPECT_EQ(ce.at("table").stringValue(), t->objectURI());

    std::vector<DSEncodedObject> graph = t->encodedManagedObjectDependencies();
    EXPECT_EQ(graph.size(), 1u + 2u * 2u); // table, columns and their formats; not the tag
    // The object that was asked comes first. The archive tests rely on this when they take the
    // first entry for the table.
    EXPECT_EQ(graph[0].at("id").stringValue(), t->objectURI());
}

TEST_F(EncodingTest, ImportedGraphCopiedIntoTheDocumentKeepsEverything)
{
    DSManagedObject *source = importedTable(import, 3);
    DSManagedObject *copy = root->duplicateManagedObject(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->managedObjectContext(), &document);
    EXPECT_EQ(dynamic_cast<TestTable *>(copy)->transferredFrom, source);
    EXPECT_EQ(copy->stringForKey("name"), "imported");
    EXPECT_EQ(copy->int64ForKey("num_records"), 3);
    EXPECT_EQ(copy->int64ForKey("index"), 2);
    const DSObjectSet &columns = copy->objectsForKey("columns");
    ASSERT_EQ(columns.size(), 3u);
    for (DSManagedObject *col : columns) {
        EXPECT_EQ(col->managedObjectContext(), &document);
        EXPECT_EQ(col->objectForKey("table"), copy);
        // The test does not rely on the order of the set, so each copy is matched with its
        // original through the "index" attribute, which differs from column to column.
        int64_t i = col->int64ForKey("index");
        DSManagedObject *orig = nullptr;
        for (DSManagedObject *o : source->objectsForKey("columns"))
            if (o->int64ForKey("index") == i)
                orig = o;
        ASSERT_NE(orig, nullptr);
        // The list of attributes comes from the entity, so attributes that are null in the source
        // are compared as well.
        for (const DSAttributeDescription *a : col->entity()->attributes())
            EXPECT_EQ(col->primitiveValueForKey(a->name), orig->primitiveValueForKey(a->name)) << a->name;
        DSManagedObject *f = col->objectForKey("format");
        ASSERT_NE(f, nullptr);
        // The format belongs to the column's graph, so the copy must have a new one and not share
        // that of the source.
        EXPECT_NE(f, orig->objectForKey("format"));
        EXPECT_EQ(f->managedObjectContext(), &document);
        EXPECT_EQ(f->stringForKey("pattern"), "0.00");
        // The tag was outside both graphs: the copy does not reach it.
        EXPECT_TRUE(col->objectsForKey("tags").empty());
    }
    EXPECT_EQ(document.fetchObjects("Column").size(), 3u);
    EXPECT_EQ(document.fetchObjects("Format").size(), 3u);
    EXPECT_TRUE(document.fetchObjects("Tag").empty());
    // The source graph is untouched.
    EXPECT_EQ(source->objectsForKey("columns").size(), 3u);
    EXPECT_EQ(source->managedObjectContext(), &import);
}

TEST_F(EncodingTest, CopyIsOneUndoableInsertion)
{
    DSManagedObject *source = importedTable(import, 2);
    document.undoManager()->beginUndoGrouping();
    DSManagedObject *copy = root->duplicateManagedObject(source);
    // The source had no root to carry over, so the copy is linked by hand. It happens in the same
    // group, so that one undo takes back both the copy and the link.
    copy->setObjectForKey("root", root);
    document.undoManager()->endUndoGrouping();
    EXPECT_TRUE(root->objectsForKey("tables").contains(copy));
    document.undoManager()->undo();
    EXPECT_TRUE(document.fetchObjects("Table").empty());
    EXPECT_TRUE(document.fetchObjects("Column").empty());
    EXPECT_TRUE(root->objectsForKey("tables").empty());
    document.undoManager()->redo();
    EXPECT_EQ(document.fetchObjects("Column").size(), 2u);
    // The redo restores the same object, so the pointer from before the undo is still the one in
    // the root's set.
    EXPECT_TRUE(root->objectsForKey("tables").contains(copy));
}

// Every object of a graph with its attributes and where its links point,
// as positions in the graph.
std::vector<std::string> graph_text(DSManagedObject *top)
{
    std::vector<DSManagedObject *> graph = top->managedObjectDependencies();
    // Positions are used because the URI of an object changes with its context, while its place in
    // the graph does not. A link that leaves the graph reads "outside".
    auto at = [&](const DSManagedObject *o) {
        auto found = std::find(graph.begin(), graph.end(), o);
        return found == graph.end() ? std::string("outside") : std::to_string(found - graph.begin());
    };
    std::vector<std::string> out;
    for (DSManagedObject *o : graph) {
        std::string line = o->entity()->name();
        // An attribute is noted as null or set, without its value. Two texts can therefore be
        // equal although a number differs; the name is the one value written out.
        for (const DSAttributeDescription *a : o->entity()->attributes())
            line += " " + a->name + (o->primitiveValueForKey(a->name).isNull() ? "=null" : "=set");
        // Asked first because reading an undeclared key is reported, and under the Abort policy
        // that stops the program.
        if (o->declaresKey("name"))
            line += " name=" + o->stringForKey("name");
        for (const DSRelationshipDescription *r : o->entity()->relationships()) {
            // The members are written in the order in which the set gives them, so comparing two
            // texts compares that order too.
            if (r->toMany) {
                for (DSManagedObject *m : o->objectsForKey(r->name))
                    line += " " + r->name + ":" + at(m);
            } else if (DSManagedObject *m = o->objectForKey(r->name)) {
                line += " " + r->name + ":" + at(m);
            }
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(EncodingTest, AGraphMovesInAsItIsAndOneUndoTakesItOut)
{
    DSManagedObject *source = importedTable(import, 3, false);
    const std::vector<std::string> before = graph_text(source);
    const std::vector<DSManagedObject *> objects = source->managedObjectDependencies();
    // One table, three columns and three formats.
    ASSERT_EQ(objects.size(), 7u);
    const std::string old_uri = source->objectURI();
    // Keeps the shared pointer from before the move, so that it can be compared with the one the
    // column holds afterwards.
    const auto values = objects[1]->primitiveValueForKey("values").sharedData();
    document.undoManager()->beginUndoGrouping();
    // A move returns the object it was given, at the same address, where duplicateManagedObject
    // makes a new one. A refused move returns null.
    ASSERT_EQ(document.moveObjectGraph(source), source);
    // Compared before the root is linked, because that link would add to the text.
    EXPECT_EQ(graph_text(source), before);
    source->setObjectForKey("root", root);
    document.undoManager()->endUndoGrouping();

    for (DSManagedObject *o : objects) {
        EXPECT_EQ(o->managedObjectContext(), &document);
        // The objects are new to the document, so they count as inserted there.
        EXPECT_TRUE(o->isInserted());
    }
    EXPECT_TRUE(import.registeredObjects().empty());
    // The old URI no longer finds anything in the import, and the object has a URI under which the
    // document finds it.
    EXPECT_EQ(import.objectWithURI(old_uri), nullptr);
    EXPECT_EQ(document.objectWithURI(source->objectURI()), source);
    EXPECT_EQ(document.fetchObjects("Column").size(), 3u);
    EXPECT_EQ(document.fetchObjects("Format").size(), 3u);
    // Nothing copied, nothing woken again.
    EXPECT_EQ(objects[1]->primitiveValueForKey("values").sharedData(), values);
    for (DSManagedObject *o : document.fetchObjects("Column"))
        EXPECT_EQ(dynamic_cast<TestColumn *>(o)->inserts, 1);

    // The move and the link to the root were made in one group, so one undo takes out the whole
    // graph and the root's link to it.
    document.undoManager()->undo();
    document.processPendingChanges();
    EXPECT_TRUE(document.fetchObjects("Table").empty());
    EXPECT_TRUE(document.fetchObjects("Column").empty());
    EXPECT_TRUE(root->objectsForKey("tables").empty());
    document.undoManager()->redo();
    EXPECT_EQ(document.fetchObjects("Column").size(), 3u);
    EXPECT_EQ(document.fetchObjects("Format").size(), 3u);
    EXPECT_TRUE(root->objectsForKey("tables").contains(source));
}

// A graph moves out of a context that keeps other objects as it does out
// of one it empties: what stays there is still listed and found, and can
// move in its turn.
TEST_F(EncodingTest, AGraphMovesOutOfAContextThatKeepsOtherObjects)
{
    DSManagedObject *first = importedTable(import, 2, false);
    DSManagedObject *second = importedTable(import, 3, false);
    const std::vector<DSManagedObject *> staying = second->managedObjectDependencies();
    const std::string second_uri = second->objectURI();
    ASSERT_EQ(document.moveObjectGraph(first), first);
    EXPECT_EQ(first->managedObjectContext(), &document);
    std::vector<DSManagedObject *> left = import.registeredObjects();
    // Both lists are sorted by address, so the comparison is about which objects are left and not
    // about their order.
    std::sort(left.begin(), left.end());
    std::vector<DSManagedObject *> want = staying;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    EXPECT_EQ(import.objectWithURI(second_uri), second);
    // None of the staying objects was ever saved, so each must still be listed as inserted after
    // the others have left.
    EXPECT_EQ(import.insertedObjects().size(), staying.size());

    ASSERT_EQ(document.moveObjectGraph(second), second);
    EXPECT_TRUE(import.registeredObjects().empty());
    EXPECT_EQ(import.objectWithURI(second_uri), nullptr);
    EXPECT_EQ(document.fetchObjects("Table").size(), 2u);
    // Two columns came with the first table and three with the second.
    EXPECT_EQ(document.fetchObjects("Column").size(), 5u);
}

TEST_F(EncodingTest, AGraphLinkedOutsideItselfOrFromAContextWithUndoDoesNotMove)
{
    // This context keeps the undo manager it was created with. The graph built in it is otherwise
    // one that can move, so the undo manager is what makes the move fail.
    auto with_undo = std::make_unique<DSManagedObjectContext>(model.get(), &center);
    // The graphs are made by functions that run inside the loop, so a case is not built before the
    // ones ahead of it have been checked.
    const std::vector<std::pair<const char *, std::function<DSManagedObject *()>>> cases = {
        // Its columns share a tag that is not part of it.
        {"tag", [&] { return importedTable(import, 2, true); }},
        // A note left behind points at it.
        {"note",
         [&] {
             DSManagedObject *t = importedTable(import, 2, false);
             import.insertNewObject("Note")->setObjectForKey("about", t);
             return t;
         }},
        // Its context has an undo history that names it.
        {"undo", [&] { return importedTable(*with_undo, 2, false); }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        DSManagedObject *source = make();
        DSManagedObjectContext *from = source->managedObjectContext();
        // Counted anew for each case, since the import still holds what earlier cases built in it.
        const size_t count = from->registeredObjects().size();
        const std::vector<std::string> before = graph_text(source);
        // A refusal returns null and must leave no trace: the context, the number of objects, all
        // links and the document's undo history are compared below.
        EXPECT_EQ(document.moveObjectGraph(source), nullptr);
        EXPECT_EQ(source->managedObjectContext(), from);
        EXPECT_EQ(from->registeredObjects().size(), count);
        EXPECT_EQ(graph_text(source), before);
        EXPECT_TRUE(document.fetchObjects("Table").empty());
        EXPECT_FALSE(document.undoManager()->canUndo());
    }
}

TEST_F(EncodingTest, RevertedTentativeChangesGiveAMovedGraphBackAsItWas)
{
    DSManagedObject *source = importedTable(import, 2, false);
    const std::vector<std::string> before = graph_text(source);
    const std::string old_uri = source->objectURI();
    const size_t count = import.registeredObjects().size();
    DSManagedObject *column = source->objectsForKey("columns")[0];
    // The same graph is moved twice, first reverted and then kept. The second pass thus also shows
    // that a graph given back by a revert can move again.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "reverted");
        ASSERT_TRUE(document.beginTentativeChanges());
        ASSERT_EQ(document.moveObjectGraph(source), source);
        source->setObjectForKey("root", root);
        source->setStringForKey("name", "landed");
        // Breaks a link inside the graph after the landing, so the revert has to take back edits
        // to the moved objects and not just the move.
        column->setObjectForKey("format", nullptr);
        if (keep) {
            // This is the last pass, so leaving the loop merely skips the checks meant for a
            // revert.
            document.keepTentativeChanges();
            break;
        }
        document.revertTentativeChanges();
        EXPECT_EQ(source->managedObjectContext(), &import);
        EXPECT_EQ(column->managedObjectContext(), &import);
        // The text holds the name and every link, so it covers both the renaming and the format
        // taken from the column.
        EXPECT_EQ(graph_text(source), before);
        EXPECT_EQ(source->objectForKey("root"), nullptr);
        EXPECT_TRUE(root->objectsForKey("tables").empty());
        EXPECT_EQ(import.registeredObjects().size(), count);
        EXPECT_EQ(import.objectWithURI(old_uri), source);
        EXPECT_TRUE(document.fetchObjects("Table").empty());
        // Reverted changes must leave no step in the history, not even an empty one.
        EXPECT_FALSE(document.undoManager()->canUndo());
    }
    EXPECT_EQ(source->managedObjectContext(), &document);
    EXPECT_EQ(source->stringForKey("name"), "landed");
    EXPECT_EQ(import.objectWithURI(old_uri), nullptr);
    EXPECT_TRUE(import.registeredObjects().empty());
    // The test opened no undo group, yet the kept changes are undone as one step: the graph and
    // its link to the root go together.
    document.undoManager()->undo();
    document.processPendingChanges();
    EXPECT_TRUE(document.fetchObjects("Table").empty());
    EXPECT_TRUE(root->objectsForKey("tables").empty());
}

// Graphs that are all of their context once moved (one table; or two, the
// second moved after the first), given back by a revert: every object is
// found again under its old URI, and a landing that is kept afterwards
// takes them all.
TEST_F(EncodingTest, RevertedMovesOfAWholeContextGiveEveryObjectItsOldNumber)
{
    for (int tables : {1, 2}) {
        SCOPED_TRACE(tables);
        // A new context for each pass, so that the graphs built here are all it holds and it is
        // empty once they have moved.
        DSManagedObjectContext plain(model.get(), &center);
        plain.setUndoManager(nullptr);
        std::vector<DSManagedObject *> sources;
        for (int t = 0; t < tables; ++t) {
            DSManagedObject *table = plain.insertNewObject("DataTable");
            for (int i = 0; i < 2 + t; ++i) {
                DSManagedObject *column = plain.insertNewObject("Column");
                column->setObjectForKey("table", table);
                plain.insertNewObject("Format")->setObjectForKey("column", column);
            }
            sources.push_back(table);
        }
        std::vector<std::pair<DSManagedObject *, std::string>> uris;
        for (DSManagedObject *o : plain.registeredObjects())
            uris.emplace_back(o, o->objectURI());
        // Table t has 2 + t columns with a format each. The first graph has 1 + 2 * 2 = 5 objects
        // and the second 1 + 2 * 3 = 7, so two tables make 12.
        ASSERT_EQ(uris.size(), size_t(tables == 1 ? 5 : 12));
        ASSERT_TRUE(document.beginTentativeChanges());
        for (DSManagedObject *source : sources)
            ASSERT_EQ(document.moveObjectGraph(source), source);
        EXPECT_TRUE(plain.registeredObjects().empty());
        // Collected while the objects are in the document. After the revert these URIs must find
        // nothing there, while the old ones work again in the source context.
        std::vector<std::string> landed_uris;
        for (const auto &entry : uris)
            landed_uris.push_back(entry.first->objectURI());
        document.revertTentativeChanges();
        for (const auto &[o, uri] : uris) {
            EXPECT_EQ(o->managedObjectContext(), &plain);
            EXPECT_EQ(o->objectURI(), uri);
            EXPECT_EQ(plain.objectWithURI(uri), o);
        }
        for (const std::string &uri : landed_uris)
            EXPECT_EQ(document.objectWithURI(uri), nullptr) << uri;
        EXPECT_EQ(plain.registeredObjects().size(), uris.size());
        EXPECT_TRUE(document.fetchObjects("Table").empty());

        // Lands the same graphs once more after the revert. Had the revert left something behind
        // in either context, this second move or its lookups would show it.
        ASSERT_TRUE(document.beginTentativeChanges());
        for (DSManagedObject *source : sources)
            ASSERT_EQ(document.moveObjectGraph(source), source);
        document.keepTentativeChanges();
        for (const auto &[o, uri] : uris) {
            EXPECT_EQ(o->managedObjectContext(), &document);
            EXPECT_EQ(document.objectWithURI(o->objectURI()), o);
            EXPECT_EQ(plain.objectWithURI(uri), nullptr);
        }
        EXPECT_EQ(document.fetchObjects("Table").size(), size_t(tables));
        // One undo must take out all the tables, also when two were moved one after the other. It
        // also leaves the document without tables, as the next pass expects.
        document.undoManager()->undo();
        document.processPendingChanges();
        EXPECT_TRUE(document.fetchObjects("Table").empty());
    }
}

TEST_F(EncodingTest, DuplicateInTheSameDocumentLinksToTheReceiversGraph)
{
    DSManagedObject *t = document.insertNewObject("DataTable");
    t->setObjectForKey("root", root);
    DSManagedObject *col = document.insertNewObject("Column");
    col->setObjectForKey("table", t);
    col->setStringForKey("name", "x");
    DSManagedObject *tag = document.insertNewObject("Tag");
    col->addObjectForKey("tags", tag);

    DSManagedObject *copy = root->duplicateManagedObject(t);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, t);
    // The copy's root is the same root, which gains it through the inverse.
    EXPECT_EQ(copy->objectForKey("root"), root);
    // The original and its copy. Setting the link in the copy was enough to bring it into the
    // root's set.
    EXPECT_EQ(root->objectsForKey("tables").size(), 2u);
    ASSERT_EQ(copy->objectsForKey("columns").size(), 1u);
    DSManagedObject *col2 = copy->objectsForKey("columns")[0];
    EXPECT_NE(col2, col);
    EXPECT_EQ(col2->stringForKey("name"), "x");
    // The original keeps its column.
    EXPECT_EQ(col->objectForKey("table"), t);
    // The tag is outside the receiver's graph (root, tables, columns, formats).
    EXPECT_TRUE(col2->objectsForKey("tags").empty());
    // Seen from the tag, the original column is still the only one, so the copy did not link
    // itself in through the inverse.
    EXPECT_EQ(tag->objectsForKey("columns").size(), 1u);
}

TEST_F(EncodingTest, DecodeAttributesCopiesSharedAttributesOnly)
{
    DSManagedObject *col = document.insertNewObject("Column");
    col->setStringForKey("name", "kept");
    DSEncodedObject e;
    e["width"] = DSValue::real(33);
    e["pattern"] = DSValue::string("not a column attribute"); // ignored
    e["name"] = DSValue();                                     // null: leaves the value
    // The map has neither "id" nor "class", so the call must manage with attribute values alone.
    col->decodeAttributes(e);
    EXPECT_DOUBLE_EQ(col->doubleForKey("width"), 33);
    EXPECT_EQ(col->stringForKey("name"), "kept");
}

TEST_F(EncodingTest, ArchiveCarriesAGraphIntoAnotherDocument)
{
    DSManagedObject *t = importedTable(import, 2);
    std::vector<uint8_t> bytes = ds_archive_object_graph(t->encodedManagedObjectDependencies());
    std::vector<DSManagedObject *> made;
    DSError error;
    ASSERT_TRUE(ds_insert_archived_object_graph(bytes.data(), bytes.size(), &document, &made, &error))
        << error.message;
    // One table, two columns and two formats. The columns also name a tag that is not in the
    // archive, and such a link must not make the insertion fail.
    ASSERT_EQ(made.size(), 5u);
    // The objects come back in the order of the archived graph, so the table is first.
    DSManagedObject *table = made[0];
    EXPECT_TRUE(table->isKindOfEntity("Table"));
    EXPECT_EQ(table->objectsForKey("columns").size(), 2u);
    for (DSManagedObject *col : table->objectsForKey("columns")) {
        EXPECT_NE(col->objectForKey("format"), nullptr);
        EXPECT_EQ(col->primitiveValueForKey("rows"), DSValue::indexSetOf({0, 2}));
        EXPECT_EQ(col->primitiveValueForKey("missing"), DSValue::predicate("value == -1"));
        EXPECT_EQ(col->primitiveValueForKey("values").dataValue().size(), 24u);
    }
    // The table had no root when it was archived and gets none from the insertion, although the
    // document has one.
    EXPECT_EQ(table->objectForKey("root"), nullptr);
}

// A graph that names a class or key not of our model, or holds values of the
// wrong kind, is refused as a whole: nothing of it is created.
TEST_F(EncodingTest, UnknownClassesAndKeysAreRefused)
{
    DSManagedObject *t = importedTable(import, 1);
    // Encoded once and kept as it is. Each case spoils a copy of its own, so the changes do not
    // add up.
    const std::vector<DSEncodedObject> good = t->encodedManagedObjectDependencies();
    struct Case {
        const char *name;
        // Changes one entry in place. The table is g[0], and g[1] is an object that has a to-one
        // link to it.
        std::function<void(std::vector<DSEncodedObject> &)> spoil;
    } cases[] = {
        {"unknown class", [](auto &g) { g[1]["class"] = DSValue::string("NSTask"); }},
        {"abstract class", [](auto &g) { g[0]["class"] = DSValue::string("Table"); }},
        {"no class", [](auto &g) { g[1].erase("class"); }},
        {"no id", [](auto &g) { g[1].erase("id"); }},
        {"id twice", [](auto &g) { g[1]["id"] = g[0]["id"]; }},
        {"unknown key", [](auto &g) { g[1]["launch_path"] = DSValue::string("/bin/sh"); }},
        {"wrong attribute kind", [](auto &g) { g[0]["name"] = DSValue::integer(3); }},
        {"to-one given an array", [](auto &g) { g[1]["table"] = DSValue::array({}); }},
        {"to-many given a number", [](auto &g) { g[0]["columns"] = DSValue::integer(1); }},
        {"to-many member not a URI", [](auto &g) { g[0]["columns"] = DSValue::array({DSValue::integer(1)}); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<DSEncodedObject> graph = good;
        k.spoil(graph);
        std::vector<uint8_t> bytes = ds_archive_object_graph(graph);
        // Counts all objects of the document, so even one made before the fault in the graph was
        // found would show.
        size_t before = document.registeredObjects().size();
        std::vector<DSManagedObject *> made;
        DSError error;
        EXPECT_FALSE(ds_insert_archived_object_graph(bytes.data(), bytes.size(), &document, &made, &error));
        EXPECT_TRUE(ds_error_is(error, DSStoreError::ObjectGraphUnreadable));
        EXPECT_FALSE(error.message.empty());
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(document.registeredObjects().size(), before);
    }
}

TEST_F(EncodingTest, BytesThatAreNoArchiveAreRefused)
{
    DSManagedObject *t = importedTable(import, 1);
    std::vector<uint8_t> good = ds_archive_object_graph(t->encodedManagedObjectDependencies());
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
        std::vector<uint8_t>(good.begin(), good.begin() + 9), // header only
    };
    // A whole archive with one more byte behind it: what follows the value is not ignored but
    // makes the input unreadable.
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    bad.push_back(extra);
    // Keeps the nine bytes of the header and puts a well-formed string behind them. The header and
    // the value can both be read, so the kind of the value is the reason for the refusal.
    std::vector<uint8_t> not_array(good.begin(), good.begin() + 9);
    ds_archive_value_append(DSValue::string("x"), not_array);
    bad.push_back(not_array);
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<DSManagedObject *> made;
        DSError error;
        // For the first case the vector is empty, so data() may be null with a size of 0. The call
        // has to refuse that like the other inputs, with a message and no objects made.
        EXPECT_FALSE(ds_insert_archived_object_graph(bad[i].data(), bad[i].size(), &document, &made, &error));
        EXPECT_FALSE(error.message.empty());
        EXPECT_TRUE(made.empty());
    }
}

} // namespace
