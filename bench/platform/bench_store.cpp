// Saving and reopening a store of 100 tables of 50 columns, each column
// holding an 8 KB value buffer (about 40 MB of attribute data), and copying
// one table from an import context into a document.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// These sizes also set the byte rates reported below: 100 * 50 * 8192 is 40,960,000 bytes of value
// buffers per pass.
constexpr int kTables = 100;
constexpr int kColumns = 50;
constexpr size_t kValueBytes = 8192;

class BenchTable : public DSManagedObject {
public:
    // The base class's dependencies go in first, then each column through appendDependencies, so
    // the columns extend the inherited list and don't replace it.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override
    {
        DSManagedObject::appendManagedObjectDependencies(list);
        for (DSManagedObject *c : objectsForKey("columns"))
            appendDependencies(list, c);
    }
};

// The model is built on the first call and kept until the program ends, so it outlives the
// contexts that are given its address. Later calls return the same one.
const DSManagedObjectModel &bench_model()
{
    static std::unique_ptr<DSManagedObjectModel> model = [] {
        ds_register_managed_object_class<BenchTable>("Table");
        auto m = std::make_unique<DSManagedObjectModel>(9);
        DSEntityDescription *root = m->addEntity("Root");
        // Each relationship names its inverse, and the two declarations must agree: "tables" here
        // pairs with "root" on Table, and "columns" with "table" on Column. The cascade rule sits
        // on the owning, to-many side.
        root->addRelationship("tables", "Table", true, "root", DSDeleteRule::Cascade);
        DSEntityDescription *table = m->addEntity("Table");
        table->addAttribute("index", DSAttributeType::Integer64);
        table->addAttribute("name", DSAttributeType::String);
        table->addAttribute("num_records", DSAttributeType::Integer64);
        table->addRelationship("root", "Root", false, "tables");
        table->addRelationship("columns", "Column", true, "table", DSDeleteRule::Cascade);
        DSEntityDescription *column = m->addEntity("Column");
        column->addAttribute("index", DSAttributeType::Integer32);
        column->addAttribute("name", DSAttributeType::String);
        column->addAttribute("display_width", DSAttributeType::Double);
        column->addAttribute("category_labels", DSAttributeType::Transformable);
        column->addAttribute("values", DSAttributeType::Binary);
        column->addRelationship("table", "Table", false, "columns");
        // Comes after the last entity, since relationships refer to entities by name and some are
        // added later than the relationship that names them. No benchmark can run without a model,
        // hence the abort.
        if (!(m->finalize())) std::abort();
        return m;
    }();
    return *model;
}

// Makes the table's columns in context c, which must be the table's own. Linking the table to a
// root is left to the caller; the import benchmark doesn't do it.
void fill_table(DSManagedObjectContext &c, DSManagedObject *table, int t)
{
    table->setInt64ForKey("index", t);
    table->setStringForKey("name", "Table " + std::to_string(t));
    table->setInt64ForKey("num_records", 1024);
    std::vector<uint8_t> bytes(kValueBytes);
    for (int i = 0; i < kColumns; ++i) {
        // The byte is the low eight bits of the shifted sum: in table 0, column 0 starts 0, 16,
        // 32, 49. The pattern repeats every 2048 bytes, and column and table shift it, so the
        // buffers are regular but not all alike.
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<uint8_t>((k * 131 + i * 7 + t) >> 3);
        DSManagedObject *col = c.insertNewObject("Column");
        col->setInt64ForKey("index", i);
        col->setStringForKey("name", "column " + std::to_string(i));
        col->setDoubleForKey("display_width", 80);
        col->setValueForKey("category_labels", DSValue::dictionary({{"1", DSValue::string("yes")},
                                                                    {"0", DSValue::string("no")}}));
        col->setValueForKey("values", DSValue::data(bytes.data(), bytes.size()));
        col->setObjectForKey("table", table);
    }
}

// Creates 5,101 objects: one root, 100 tables and 5,000 columns. Pending changes are processed
// once, after everything is linked.
void build_document(DSManagedObjectContext &c)
{
    DSManagedObject *root = c.insertNewObject("Root");
    for (int t = 0; t < kTables; ++t) {
        DSManagedObject *table = c.insertNewObject("Table");
        fill_table(c, table, t);
        table->setObjectForKey("root", root);
    }
    c.processPendingChanges();
}

struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvid-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder()
    {
        // rmdir removes only an empty directory, so the store file has to go first.
        unlink((path + "/Storage.sqlite").c_str());
        rmdir(path.c_str());
    }
};

void BM_SaveStore(benchmark::State &state)
{
    // Declared before the context, so it is destroyed after it and the store's folder outlasts the
    // context.
    Folder folder;
    DSManagedObjectContext c(&bench_model());
    c.setUndoManager(nullptr);
    build_document(c);
    std::string path = folder.path + "/Storage.sqlite";
    // The same context is saved to the same path each time, so from the second iteration on a file
    // is already there.
    for (auto _ : state) {
        DSError error;
        if (!c.saveToPath(path, &error))
            state.SkipWithError(error.message.c_str());
    }
    // Counts the value buffers alone; names, labels and the other attributes are left out of the
    // rate.
    state.SetBytesProcessed(state.iterations() * int64_t(kTables) * kColumns * int64_t(kValueBytes));
    state.counters["objects"] = double(c.registeredObjects().size());
}
BENCHMARK(BM_SaveStore)->Unit(benchmark::kMillisecond);

void BM_OpenStore(benchmark::State &state)
{
    Folder folder;
    std::string path = folder.path + "/Storage.sqlite";
    {
        // The inner block ends this context before the loop, so each open starts from the file
        // with a new context.
        DSManagedObjectContext c(&bench_model());
        c.setUndoManager(nullptr);
        build_document(c);
        if (!(c.saveToPath(path))) std::abort();
    }
    for (auto _ : state) {
        // Created and destroyed inside the loop body, so the time covers tearing the objects down
        // as well as reading them.
        DSManagedObjectContext c(&bench_model());
        DSError error;
        if (!c.openStore(path, {}, &error))
            state.SkipWithError(error.message.c_str());
        benchmark::DoNotOptimize(c.registeredObjects().size());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kTables) * kColumns * int64_t(kValueBytes));
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

// One imported table of 50 columns copied into a document context (undoable).
void BM_CopyImportedTable(benchmark::State &state)
{
    DSManagedObjectContext import(&bench_model());
    import.setUndoManager(nullptr);
    DSManagedObject *table = import.insertNewObject("Table");
    fill_table(import, table, 0);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration copies into a new document, so copies don't pile up. Its undo manager is
        // not switched off, unlike that of the other contexts here.
        auto document = std::make_unique<DSManagedObjectContext>(&bench_model());
        DSManagedObject *root = document->insertNewObject("Root");
        state.ResumeTiming();
        DSManagedObject *copy = root->duplicateManagedObject(table);
        copy->setObjectForKey("root", root);
        document->processPendingChanges();
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        // Reset by hand while the clock is paused; left to the end of the body, the destruction
        // would be timed.
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyImportedTable)->Unit(benchmark::kMicrosecond);

} // namespace
