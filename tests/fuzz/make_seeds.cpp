// Writes the seed corpus of the store target and the damaged documents that
// once failed: small documents saved by the store itself, then rewritten
// with a 512-byte page so that the fuzzer's mutations reach every part.
//   make_fuzz_seeds <corpus folder> <failed folder>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_compress.h"
#include "DSDataModel.h"
#include "fuzz_support.h"
#include "store/DSManagedObjectContext.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

void run(sqlite3 *db, const std::string &sql, const std::vector<uint8_t> &blob = {})
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    if (!blob.empty())
        sqlite3_bind_blob(s, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(sql + ": " + sqlite3_errmsg(db));
    sqlite3_finalize(s);
}

template <class T> T *add_column(DSManagedObjectContext &context, const char *entity, DSDataTable *table,
                                 const std::string &name)
{
    T *column = context.insertNewObject<T>(entity);
    column->setDefaultValues();
    column->setName(name);
    column->setTable(table);
    column->setIndex(int64_t(table->columns().size()) - 1);
    column->makeDependencies();
    return column;
}

DSDataTable *add_table(DSManagedObjectContext &context, DSDataRoot *root, const std::string &name, int64_t records)
{
    auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName(name);
    table->setNum_records(records);
    table->setObjectForKey("data_root", root);
    table->makeDependencies();
    return table;
}

// Saves the document that build makes, with a small page, to path.
void write_document(const std::string &path, const std::function<void(DSManagedObjectContext &, DSDataRoot *)> &build)
{
    FuzzFolder folder;
    const std::string store = folder.path() + "/Storage-009.sqlite";
    {
        DSManagedObjectContext context(&ds_shared_data_model());
        context.setUndoManager(nullptr);
        auto *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
        build(context, root);
        DSError error;
        if (!context.saveToPath(store, &error))
            fail(error.message);
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK)
        fail("cannot reopen " + store);
    run(db, "PRAGMA page_size=512");
    run(db, "VACUUM");
    sqlite3_close(db);
    fs::copy_file(store, path, fs::copy_options::overwrite_existing);
}

void three_kinds(DSManagedObjectContext &context, DSDataRoot *root)
{
    DSDataTable *table = add_table(context, root, "Table", 5);
    auto *x = add_column<DSNumericDataColumn>(context, "DSNumericDataColumn", table, "x");
    for (double v : std::vector<double>{1.5, NAN, -2.0, 1e100, 0.0})
        if (!(x->appendValue(v))) std::abort();
    x->save();
    auto *t = add_column<DSTextDataColumn>(context, "DSTextDataColumn", table, "t");
    for (const char *v : std::vector<const char *>{"ab", nullptr, "", "cd", "\xc3\xa9"})
        t->appendTextValue(v);
    t->save();
    auto *d = add_column<DSTimeDataColumn>(context, "DSTimeDataColumn", table, "d");
    for (double v : std::vector<double>{0.0, 86400.0, NAN, -1e9, 7e8})
        if (!(d->appendTimeValue(v, std::isnan(v) ? 0 : 86400))) std::abort();
    d->save();
    root->setActive_table(table);
}

// Rewrites a copy of the document at from with sql, into to.
void damaged_copy(const std::string &from, const std::string &to, const std::string &sql,
                  const std::vector<uint8_t> &blob = {})
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    sqlite3 *db = nullptr;
    if (sqlite3_open(to.c_str(), &db) != SQLITE_OK)
        fail("cannot open " + to);
    run(db, sql, blob);
    sqlite3_close(db);
}

std::vector<uint8_t> deflated(const std::vector<uint8_t> &raw)
{
    const DSData stream = *zlibDeflate(raw);
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: make_fuzz_seeds <corpus folder> <failed folder>");
    const std::string corpus = argv[1], failed = argv[2];
    fs::create_directories(corpus);
    fs::create_directories(failed);

    write_document(corpus + "/empty-root.kvstore", [](DSManagedObjectContext &, DSDataRoot *) {});
    write_document(corpus + "/three-kinds.kvstore", three_kinds);
    write_document(corpus + "/two-tables.kvstore", [](DSManagedObjectContext &context, DSDataRoot *root) {
        three_kinds(context, root);
        DSDataTable *other = add_table(context, root, "Rows only", 3);
        add_column<DSTextDataColumn>(context, "DSTextDataColumn", other, "empty");
    });

    // The damaged documents the store once opened.
    const std::string sound = corpus + "/three-kinds.kvstore";
    damaged_copy(sound, failed + "/text-without-nul.kvstore",
                 "UPDATE attributes SET value = ?1 WHERE key = 'text_values'", deflated({'a', 'b', 'c'}));
    damaged_copy(sound, failed + "/records-2e10.kvstore",
                 "UPDATE attributes SET value = 20000000000 WHERE key = 'num_records'");
    damaged_copy(sound, failed + "/records-int64-max.kvstore",
                 "UPDATE attributes SET value = 9223372036854775807 WHERE key = 'num_records'");
    damaged_copy(sound, failed + "/object-id-int64-max.kvstore",
                 "INSERT INTO objects (id, entity) VALUES (9223372036854775807, 'DSNumericDataColumn')");
    damaged_copy(sound, failed + "/wal-mode.kvstore", "PRAGMA journal_mode=WAL");
    // The 5-record column x holding 1 GiB of zeros (a stream of about 1 MB).
    damaged_copy(sound, failed + "/values-1gib-of-zeros.kvstore",
                 "UPDATE attributes SET value = ?1 WHERE key = 'values'", deflated(std::vector<uint8_t>(size_t(1) << 30)));
    return 0;
}
