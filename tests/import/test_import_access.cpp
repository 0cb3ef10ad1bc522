// The Access importer over databases written by Access 97 to 2016 and an
// accdc package made of one of them (tests/fixtures/access/README.md); the
// expected values are those mdbtools' own programs read (expected.sh,
// output in expected.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <mspack.h>
#include <sys/stat.h>

#include "DSColumnLink.h"
#include "DSDataImporterAccess.h"
#include "DSDataImporterMultiple.h"
#include "DSImportError.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "ds_access_checks.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/access/" + name; }

std::map<std::string, std::string> labels(DSColumn *c)
{
    std::map<std::string, std::string> out;
    if (c && c->category_labels().kind() == DSValue::Kind::Dictionary)
        for (const auto &[k, v] : c->category_labels().dictionaryValue())
            out[k] = v.stringValue();
    return out;
}

// Packages are unpacked under $TMPDIR: a fresh one per test shows what is
// left behind.
class AccessImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korvid-access-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        tmp = pattern;
        const char *old = std::getenv("TMPDIR");
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override
    {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(tmp);
    }
    bool tmp_is_empty() const { return fs::is_empty(tmp); }

    std::string tmp;
    std::optional<std::string> saved;
};

} // namespace

// Table1 of the same database as Access 97 and 2010 wrote it, and as a
// package: every column kind; four user tables in catalogue order.
TEST_F(AccessImport, TablesOfEveryVersion)
{
    for (const char *file : {"V1997-test.mdb", "V2010-test.accdb", "package.accdc"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(dynamic_cast<DSDataImporterAccess *>(DSDataImporterMultiple::importerForURL(fixture(file)).get()),
                  nullptr);
        DSDataImporterAccess importer(fixture(file));
        DSError error;
        auto links = importer.tableLinksForURL(fixture(file), &ds_import_test_model(), &error);
        ASSERT_TRUE(links) << error.message;
        std::vector<std::string> names;
        std::vector<int64_t> sizes;
        for (DSExternalTableLink *l : *links) {
            names.push_back(l->path_within_source());
            sizes.push_back(l->relative_size());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
        EXPECT_EQ(sizes, (std::vector<int64_t>{2, 0, 0, 0}));

        auto columns = importer.columnLinksForTableLink((*links)[0], fixture(file), &ds_import_test_model(), &error);
        ASSERT_TRUE(columns) << error.message;
        std::vector<int64_t> types, indexes;
        for (DSExternalColumnLink *c : *columns) {
            types.push_back(c->source_column_type());
            indexes.push_back(c->source_column_index());
        }
        EXPECT_EQ(types, (std::vector<int64_t>{4, 4, 1, 1, 1, 1, 6, 1, 2}));
        EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

        SheetImport r = ds_import_sheets(fixture(file));
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.tables.size(), 4u);
        DSDataTable *t = r.table("Table1");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->num_records(), 2);
        EXPECT_EQ(ds_column_names(t), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
        EXPECT_EQ(ds_texts(r.column("Table1", "A")), (std::vector<std::string>{"a", "abcdefg"}));
        EXPECT_EQ(ds_texts(r.column("Table1", "B")), (std::vector<std::string>{"b", "hijklmnop"}));
        ds_expect_values(ds_numbers(r.column("Table1", "C")), {0, 2}, "C byte");
        ds_expect_values(ds_numbers(r.column("Table1", "D")), {0, 222}, "D integer");
        ds_expect_values(ds_numbers(r.column("Table1", "E")), {0, 333333333}, "E long integer");
        ds_expect_values(ds_numbers(r.column("Table1", "F")), {0, 444.555}, "F double");
        ds_expect_values(ds_times(r.column("Table1", "G")), {ds_gmt(1981, 12, 12), ds_gmt(1974, 9, 21)}, "G");
        ds_expect_values(ds_numbers(r.column("Table1", "H")), {0, 3.5}, "H currency");
        ds_expect_values(ds_numbers(r.column("Table1", "I")), {0, 1}, "I yes/no");
        EXPECT_TRUE(r.column("Table1", "I")->treat_as_categories());
        EXPECT_EQ(labels(r.column("Table1", "I")), (std::map<std::string, std::string>{{"0", "FALSE"}, {"1", "TRUE"}}));
        EXPECT_FALSE(r.column("Table1", "F")->treat_as_categories());
        // Empty tables keep their columns; a replication-ID column is not read.
        ASSERT_NE(r.table("Table2"), nullptr);
        EXPECT_EQ(r.table("Table2")->num_records(), 0);
        EXPECT_EQ(ds_column_names(r.table("Table2")).size(), 89u);
        EXPECT_EQ(ds_column_names(r.table("Table3")), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(ds_column_names(r.table("Table4")), (std::vector<std::string>{"name"}));
        EXPECT_TRUE(tmp_is_empty());
    }
}

TEST_F(AccessImport, NumericAndMemoColumns)
{
    SheetImport r = ds_import_sheets(fixture("V2000-numeric.mdb"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(ds_texts(r.column("test", "col1")), (std::vector<std::string>{"some data"}));
    const double want[] = {1, 0, 0, 4, -1, 1};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "col" + std::to_string(i + 2);
        ds_expect_values(ds_numbers(r.column("test", name)), {want[i]}, name);
    }

    // A memo of 5000 characters, all of them.
    SheetImport l = ds_import_sheets(fixture("V2016-longtext.accdb"));
    ASSERT_FALSE(l.error) << l.error->message;
    std::vector<std::string> texts = ds_texts(l.column("Table1", "LongText"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size(), 5000u);
    EXPECT_EQ(texts[0].rfind("Lorem ipsum dolor sit amet, consetetur", 0), 0u);
}

TEST_F(AccessImport, RowLimit)
{
    SheetImport r = ds_import_sheets(fixture("V2010-test.accdb"), false, 1);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_NE(r.table("Table1"), nullptr);
    EXPECT_EQ(r.table("Table1")->num_records(), 1);
    EXPECT_EQ(ds_texts(r.column("Table1", "A")), (std::vector<std::string>{"a"}));
}

// The package's database is unpacked into a directory of our own that only
// we may enter, and both go when the database is closed.
TEST_F(AccessImport, PackageIsUnpackedPrivatelyAndRemoved)
{
    ds_access_db_s *db = ds_access_open(fixture("package.accdc"));
    ASSERT_NE(db, nullptr);
    ASSERT_NE(db->mdb, nullptr) << db->error_code;
    const fs::path file = db->temporary_path, dir = db->temporary_directory;
    EXPECT_EQ(file.parent_path(), dir);
    EXPECT_EQ(dir.parent_path(), fs::path(tmp));
    EXPECT_EQ(file.filename().string().rfind("Korvid-", 0), 0u);
    EXPECT_EQ(file.extension(), ".accdb");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::file_size(file), fs::file_size(fixture("V2010-test.accdb")));
    ds_access_close(db);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(AccessImport, ACancelledImportGivesNoTablesAndNoError)
{
    DSDataImporterAccess importer(fixture("package.accdc"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("package.accdc"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links && !links->empty());
    importer.setAsyncAbort(true);
    EXPECT_EQ(importer.tableForLink((*links)[0], "", &ds_import_test_model(), &error), nullptr);
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(AccessImport, FailuresAddNothing)
{
    const struct {
        const char *file;
        int64_t code;
    } cases[] = {
        {"not-a-database.mdb", 2},
        // libmspack's own code: no cabinet signature.
        {"not-a-package.accdc", MSPACK_ERR_SIGNATURE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        SheetImport r = ds_import_sheets(fixture(c.file));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->message, "Error opening the Access file");
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_TRUE(r.tables.empty());
        EXPECT_TRUE(tmp_is_empty());
    }

    // A table whose definition claims 400 columns.
    SheetImport wide = ds_import_sheets(fixture("wide.mdb"));
    ASSERT_TRUE(wide.error);
    EXPECT_TRUE(ds_error_is(*wide.error, DSImportError::LayoutInvalid)) << wide.error->message;
    EXPECT_TRUE(wide.tables.empty());

    DSDataImporterAccess importer(fixture("package.accdc"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("package.accdc"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links && !links->empty());
    (*links)[0]->setPath_within_source("Missing");
    EXPECT_FALSE(importer.columnLinksForTableLink((*links)[0], fixture("package.accdc"), &ds_import_test_model(), &error));
    EXPECT_EQ(error.message, "No table named 'Missing' found in file");
    EXPECT_TRUE(ds_error_is(error, DSImportError::PartMissing));
    EXPECT_FALSE(importer.tableForLink((*links)[0], "", &ds_import_test_model(), &error));
    EXPECT_EQ(error.message, "Error reading from table");
    EXPECT_TRUE(tmp_is_empty());
}

// A package whose database claims 2 GiB (make_claiming_package.py) is
// refused before anything is unpacked, and leaves nothing behind.
TEST_F(AccessImport, APackageClaimingMoreThanItCanHoldIsRefused)
{
    SheetImport r = ds_import_sheets(fixture("claims-2gib.accdc"));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(ds_error_is(*r.error, DSImportError::ReadFailed)) << r.error->message;
    EXPECT_NE(r.error->message.find("claims 2147483647 bytes"), std::string::npos) << r.error->message;
    EXPECT_TRUE(r.tables.empty());
    EXPECT_TRUE(tmp_is_empty());
}

// Copies of V1997-test.mdb cut short or with a nameless table in the
// catalogue (make_fixtures.sh) say what they could not read, instead of
// importing fewer tables, none, or one without a name.
TEST_F(AccessImport, CutAndNamelessDatabasesSayWhatTheyCouldNotRead)
{
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"cut-in-page.mdb",
         "The Access file is damaged: it ends inside its last page (100000 bytes, in pages of 2048)."},
        {"nameless-table.mdb", "The Access file is damaged: its catalogue holds a table without a name."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        SheetImport r = ds_import_sheets(fixture(c.file));
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(ds_error_is(*r.error, DSImportError::ReadFailed)) << r.error->message;
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_TRUE(r.tables.empty());
    }
    // Cut at a page's start: whole pages, but pages the catalogue or a table
    // needs are gone.
    SheetImport cut = ds_import_sheets(fixture("cut-at-page.mdb"));
    ASSERT_TRUE(cut.error);
    EXPECT_TRUE(cut.tables.empty());
    EXPECT_FALSE(cut.error->message.empty());
}

// A table's property record of no length in the catalogue would keep
// mdbtools parsing (and allocating) for ever: the file is refused before
// the library reads its catalogue, by every step of an import.
TEST_F(AccessImport, DamagedCatalogueIsRefused)
{
    SheetImport r = ds_import_sheets(fixture("damaged-properties.mdb"));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(ds_error_is(*r.error, DSImportError::ReadFailed)) << r.error->message;
    EXPECT_EQ(r.error->message, "The Access file is damaged: a property record of 0 bytes.");
    EXPECT_TRUE(r.tables.empty());

    ds_access_db_s *db = ds_access_open(fixture("damaged-properties.mdb"));
    EXPECT_EQ(db->mdb, nullptr);
    ds_access_close(db);
    // The sound file it was made from.
    db = ds_access_open(fixture("V1997-test.mdb"));
    EXPECT_NE(db->mdb, nullptr) << db->damage;
    ds_access_close(db);
}

// A table definition whose usage map points at a row its page does not
// hold (make_fixtures.sh) crashed mdbtools as it walked the map: the
// catalogue's when the file is opened, a table's when that table is read.
// Each is a damaged file, and the sound tables beside a damaged one still
// list.
TEST_F(AccessImport, DamagedUsageMapsAreRefused)
{
    const std::string message = "The Access file is damaged: a table's usage map outside its page.";
    for (const char *file : {"catalogue-usage-map.mdb", "table-usage-map.mdb"}) {
        SCOPED_TRACE(file);
        SheetImport r = ds_import_sheets(fixture(file));
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(ds_error_is(*r.error, DSImportError::ReadFailed)) << r.error->message;
        EXPECT_EQ(r.error->message, message);
        EXPECT_TRUE(r.tables.empty());
    }
    DSDataImporterAccess importer(fixture("table-usage-map.mdb"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("table-usage-map.mdb"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links) << error.message;
    EXPECT_EQ(links->size(), 4u);
}

namespace {

// A property blob: the signature, then chunks of a 32-bit length (with its
// 6-byte head), a 16-bit type and a body.
struct Blob {
    std::vector<unsigned char> bytes{'K', 'K', 'D', 0};
    Blob &u16(unsigned v)
    {
        bytes.push_back(v & 0xff);
        bytes.push_back(v >> 8 & 0xff);
        return *this;
    }
    Blob &chunk(unsigned type, const std::vector<unsigned char> &body, long length = -1)
    {
        const unsigned n = length < 0 ? static_cast<unsigned>(body.size() + 6) : static_cast<unsigned>(length);
        u16(n & 0xffff).u16(n >> 16).u16(type);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
};

std::vector<unsigned char> names_body(std::initializer_list<std::string> names)
{
    std::vector<unsigned char> b;
    for (const std::string &n : names) {
        b.push_back(static_cast<unsigned char>(n.size()));
        b.push_back(0);
        b.insert(b.end(), n.begin(), n.end());
    }
    return b;
}

// A block of values: its head (no name), then records of a 16-bit length,
// a byte, the type, the name's index, the value's length and the value.
struct Record {
    unsigned length, type, name, size;
};
// The type codes of mdbtools' columns (and properties).
enum : unsigned { kLongInt = 4, kDouble = 7, kText = 10 };
std::vector<unsigned char> values_body(std::initializer_list<Record> records)
{
    std::vector<unsigned char> b{0, 0, 0, 0, 0, 0};
    for (const Record &r : records) {
        const unsigned char head[] = {static_cast<unsigned char>(r.length), static_cast<unsigned char>(r.length >> 8),
                                      0, static_cast<unsigned char>(r.type), static_cast<unsigned char>(r.name), 0,
                                      static_cast<unsigned char>(r.size), 0};
        b.insert(b.end(), std::begin(head), std::end(head));
        b.insert(b.end(), r.size, '1');
    }
    return b;
}

} // namespace

TEST(AccessProperties, BlobsTheLibraryWouldMisread)
{
    const auto names = names_body({"Format", "Caption"});
    const struct {
        const char *what;
        Blob blob;
        const char *problem; // null: sound
    } cases[] = {
        {"sound", Blob().chunk(0x80, names).chunk(0, values_body({{9, kText, 0, 1}, {12, kLongInt, 1, 4}})),
         nullptr},
        {"unknown chunk", Blob().chunk(0x80, names).chunk(0x33, {1, 2, 3}), nullptr},
        {"chunk of no length", Blob().chunk(0x80, names).chunk(0x33, {}, 0), "a property chunk of no length"},
        {"chunk past the blob", Blob().chunk(0x80, names, 200), "a property chunk runs past the blob"},
        {"chunk shorter than its head", Blob().chunk(0, {}, 3), "a property chunk runs past the blob"},
        {"name past its block", Blob().chunk(0x80, {9, 0, 'F'}), "a property name runs past its block"},
        {"record of no length", Blob().chunk(0x80, names).chunk(0, values_body({{0, kText, 0, 1}})),
         "a property record of 0 bytes"},
        {"record cut short", Blob().chunk(0x80, names).chunk(0, {0, 0, 0, 0, 0, 0, 9, 0, 0}),
         "a property record runs past its block"},
        {"value shorter than its type", Blob().chunk(0x80, names).chunk(0, values_body({{10, kDouble, 0, 2}})),
         "a property value shorter than its type"},
        {"property named twice",
         Blob().chunk(0x80, names).chunk(0, values_body({{9, kText, 1, 1}, {9, kText, 1, 1}})),
         "a property block names “Caption” twice"},
        // mdbtools stops at a record naming no name; what follows is not read.
        {"record naming no name", Blob().chunk(0x80, names).chunk(0, values_body({{0, kText, 7, 1}})), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_EQ(ds_access_properties_are_sound(c.blob.bytes.data(), c.blob.bytes.size(), &problem), !c.problem);
        EXPECT_EQ(problem, c.problem ? c.problem : "");
    }
    const unsigned char short_blob[] = {'K', 'K'};
    EXPECT_FALSE(ds_access_properties_are_sound(short_blob, sizeof short_blob, nullptr));
}
