// The SQLite importer over databases written by Python's sqlite3
// (tests/fixtures/sqlite/make_fixtures.py); the values are those Python's
// sqlite3 reads (expected.py, output in expected.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DSColumnLink.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterSQLite.h"
#include "DSImportError.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/sqlite/" + name; }

std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(SQLiteImport, ChosenByExtension)
{
    for (const char *name : {"a.sqlite", "a.SQLITE3", "a.sl3", "a.db"})
        EXPECT_NE(dynamic_cast<DSDataImporterSQLite *>(DSDataImporterMultiple::importerForURL(name).get()), nullptr)
            << name;
}

TEST(SQLiteImport, EveryTableAndViewIsALinkInNameOrder)
{
    DSDataImporterSQLite importer(fixture("tables.sqlite"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("tables.sqlite"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links) << error.message;
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    for (DSExternalTableLink *l : *links) {
        names.push_back(l->path_within_source());
        sizes.push_back(l->relative_size());
    }
    // No link for the analysis table sqlite_stat1.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "empty", "hundred", "v", "we\"ird"}));
    EXPECT_EQ(sizes, (std::vector<int64_t>{2, 4, 0, 100, 3, 1}));

    auto columns = importer.columnLinksForTableLink((*links)[1], fixture("tables.sqlite"), &ds_import_test_model(),
                                                    &error);
    ASSERT_TRUE(columns) << error.message;
    std::vector<std::string> column_names;
    for (DSExternalColumnLink *c : *columns) {
        EXPECT_EQ(c->source_column_index(), static_cast<int64_t>(column_names.size()));
        column_names.push_back(c->source_column_name());
    }
    EXPECT_EQ(column_names, (std::vector<std::string>{"id", "label", "score", "day", "late", "only_null", "pic"}));
}

TEST(SQLiteImport, TablesKindsAndValues)
{
    for (bool detect : {false, true}) {
        SCOPED_TRACE(detect ? "dates detected" : "no date detection");
        const std::string path = fixture("tables.sqlite");
        const std::string before = bytes_of(path);
        SheetImport r = ds_import_sheets(path, detect);
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.tables.size(), 6u);
        DSDataTable *b = r.table("b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->num_records(), 4);
        // Columns of NULLs and BLOBs only are never made.
        EXPECT_EQ(ds_column_names(b), (std::vector<std::string>{"id", "label", "score", "day", "late"}))
            << ds_describe(b);
        ds_expect_values(ds_numbers(r.column("b", "id")), {1, 2, 3, 4}, "id");
        EXPECT_EQ(ds_texts(r.column("b", "label")), (std::vector<std::string>{"one", "two", "<missing>", "four é"}));
        // Numeric columns keep every finite value, 1e300 too.
        ds_expect_values(ds_numbers(r.column("b", "score")), {1.5, NA, -0.25, 1e300}, "score");
        ds_expect_values(ds_numbers(r.column("b", "late")), {NA, NA, 3, 40}, "late");
        if (detect) {
            EXPECT_EQ(ds_kind(r.column("b", "day")), "time");
            ds_expect_values(ds_times(r.column("b", "day")), {ds_gmt(2014, 3, 5), ds_gmt(2015, 12, 31), NA, NA}, "day");
        } else {
            EXPECT_EQ(ds_texts(r.column("b", "day")),
                      (std::vector<std::string>{"2014-03-05", "2015-12-31", "not a date", "<missing>"}));
        }
        ds_expect_values(ds_numbers(r.column("v", "twice")), {3, -0.5, 2e300}, "v.twice");
        ds_expect_values(ds_numbers(r.column("a", "x")), {10, 20}, "a.x");
        EXPECT_EQ(ds_texts(r.column("we\"ird", "col \"q\"")), (std::vector<std::string>{"quoted"}));
        DSDataTable *empty = r.table("empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->num_records(), 0);
        EXPECT_TRUE(ds_column_names(empty).empty());
        EXPECT_EQ(r.table("hundred")->num_records(), 100);
        // Read-only: the file is as it was.
        EXPECT_EQ(bytes_of(path), before);
    }
}

TEST(SQLiteImport, RowLimit)
{
    SheetImport r = ds_import_sheets(fixture("tables.sqlite"), false, 10);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_NE(r.table("hundred"), nullptr);
    EXPECT_EQ(r.table("hundred")->num_records(), 10);
    ds_expect_values(ds_numbers(r.column("hundred", "n")), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "n");
}

TEST(SQLiteImport, FailuresCarryTheResultCodeAndAddNothing)
{
    // Not a database: listing fails; the column links fail the same way
    // instead of an empty list.
    SheetImport r = ds_import_sheets(fixture("not-a-database.sqlite"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, DSDataImporterSQLite::kErrorDomain);
    EXPECT_EQ(r.error->code, 26); // SQLITE_NOTADB
    EXPECT_EQ(r.error->message, "Error reading table list from SQLite file: file is not a database");
    EXPECT_TRUE(r.tables.empty());

    DSDataImporterSQLite importer(fixture("not-a-database.sqlite"));
    auto *link = importer.makeTableLink(fixture("not-a-database.sqlite"), &ds_import_test_model());
    link->setPath_within_source("t");
    DSError error;
    EXPECT_FALSE(importer.columnLinksForTableLink(link, fixture("not-a-database.sqlite"), &ds_import_test_model(),
                                                  &error));
    EXPECT_EQ(error.code, 26);

    SheetImport missing = ds_import_sheets("/nonexistent/korvid/none.sqlite");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->message.rfind("Error opening the SQLite file: ", 0), 0u) << missing.error->message;

    // A link to a table the file no longer holds.
    DSDataImporterSQLite reader(fixture("tables.sqlite"));
    auto *gone = reader.makeTableLink(fixture("tables.sqlite"), &ds_import_test_model());
    gone->setPath_within_source("gone");
    DSError gone_error;
    EXPECT_EQ(reader.tableForLink(gone, "", &ds_import_test_model(), &gone_error), nullptr);
    EXPECT_EQ(gone_error.message.rfind("Error counting rows in the SQLite table: ", 0), 0u) << gone_error.message;
}

// A view that never ends stops when the import is aborted, without error;
// while its count runs past two seconds the progress is indeterminate.
TEST(SQLiteImport, AbortStopsAnEndlessView)
{
    DSDataImporterSQLite importer(fixture("forever.sqlite"));
    bool showed_indeterminate = false;
    std::thread aborter([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!importer.asyncProgressIsIndeterminate() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        showed_indeterminate = importer.asyncProgressIsIndeterminate();
        importer.setAsyncAbort(true);
    });
    DSError error;
    auto links = importer.tableLinksForURL(fixture("forever.sqlite"), &ds_import_test_model(), &error);
    aborter.join();
    EXPECT_TRUE(showed_indeterminate);
    EXPECT_FALSE(importer.asyncProgressIsIndeterminate()) << "the count's indeterminate progress ends with it";
    EXPECT_FALSE(links);
    EXPECT_EQ(error.code, 0) << error.message;
}

// A text longer than a value may hold is refused naming its table, column
// and record: one the library makes (20,000,000 bytes, past our 16 MiB) and
// one past what the library is let make at all (10^9 bytes). The table
// beside them imports.
TEST(SQLiteImport, ATextPastTheLimitIsRefusedByTableAndColumn)
{
    DSDataImporterSQLite importer(fixture("long-texts.sqlite"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("long-texts.sqlite"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links && links->size() == 3) << error.message;
    struct Case {
        const char *table;
        const char *message;
    } cases[] = {
        {"fine", nullptr},
        {"huge", "The value of the column “body” in record 1 of the table “huge” is longer than 256 MiB, the most "
                 "a value may hold."},
        {"long", "The value of the column “body” in record 1 of the table “long” is longer than 16 MiB, the most "
                 "a value may hold."},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].table);
        ASSERT_EQ((*links)[i]->path_within_source(), cases[i].table);
        DSError table_error;
        DSDataTable *table = importer.tableForLink((*links)[i], "", &ds_import_test_model(), &table_error);
        if (!cases[i].message) {
            ASSERT_NE(table, nullptr) << table_error.message;
            EXPECT_EQ(table->num_records(), 2);
            continue;
        }
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(ds_error_is(table_error, DSImportError::EntryTooLarge)) << table_error.message;
        EXPECT_EQ(table_error.message, cases[i].message);
    }
}

// A WAL-mode database (make_fixtures.py) imports from a copy in a folder of
// its own, which holds nothing else afterwards: no -wal, no -shm.
TEST(SQLiteImport, NothingIsWrittenBesideTheFile)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "sqlite-wal";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "wal.sqlite";
    std::filesystem::copy_file(fixture("wal.sqlite"), copy);
    SheetImport r = ds_import_sheets(copy.string());
    ASSERT_FALSE(r.error) << r.error->message;
    ds_expect_values(ds_numbers(r.column("w", "n")), {1, 2}, "n");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"wal.sqlite"}));
    std::filesystem::remove_all(folder);
}

// Files a writer left as it was killed (make_fixtures.py): committed rows in
// a -wal never checkpointed, uncommitted rows spilled into the file beside a
// hot -journal. The import reads the committed state, as sqlite3 does
// (expected.py: 500 rows summing to 125250; 400 rows summing to 80200), and
// leaves the file and its log as they were.
TEST(SQLiteImport, ReadsTheCommittedStateBesideALog)
{
    const struct {
        const char *file, *log, *table;
        size_t rows;
        double sum;
    } cases[] = {
        {"wal-pending.sqlite", "-wal", "w", 500, 125250},
        {"hot-journal.sqlite", "-journal", "h", 400, 80200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "sqlite-log";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string copy = (folder / c.file).string();
        std::filesystem::copy_file(fixture(c.file), copy);
        std::filesystem::copy_file(fixture(c.file) + c.log, copy + c.log);
        SheetImport r = ds_import_sheets(copy);
        ASSERT_FALSE(r.error) << r.error->message;
        const std::vector<double> n = ds_numbers(r.column(c.table, "n"));
        EXPECT_EQ(n.size(), c.rows);
        double sum = 0;
        for (double v : n)
            sum += v;
        EXPECT_EQ(sum, c.sum);
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{c.file, std::string(c.file) + c.log}));
        EXPECT_EQ(bytes_of(copy), bytes_of(fixture(c.file)));
        EXPECT_EQ(bytes_of(copy + c.log), bytes_of(fixture(c.file) + c.log));
        std::filesystem::remove_all(folder);
    }
}

// A file cut 100 bytes short of its last page (make_fixtures.py) is
// damaged: the library would read the cut rows with zeros for their values
// (sqlite3's integrity_check calls it malformed, expected.txt).
TEST(SQLiteImport, AFileCutShortIsDamaged)
{
    SheetImport r = ds_import_sheets(fixture("cut-in-page.sqlite"));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(ds_error_is(*r.error, DSImportError::ReadFailed)) << r.error->message;
    EXPECT_EQ(r.error->message,
              "The SQLite file is damaged: it ends inside its last page (7580 bytes, in pages of 512).");
    EXPECT_TRUE(r.tables.empty());
}

// A file that yields no table says so.
TEST(SQLiteImport, AFileWithoutTablesIsAnError)
{
    SheetImport r = ds_import_sheets(fixture("one-byte.sqlite"));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.tables.empty());
    EXPECT_NE(r.error->message.find("one-byte.sqlite"), std::string::npos) << r.error->message;
}
