// The JSON importer over files written by Python's json module
// (tests/fixtures/json/make_fixtures.py). Values are those jsonlite reads
// (expected.R, output in expected.txt); for a key given twice, those
// Python's json reads (expected_python.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataImporterJSON.h"
#include "DSDataImporterMultiple.h"
#include "DSImportError.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/json/" + name; }

// A document written here: the cases no JSON writer produces.
std::string write_temp(const std::string &name, const std::string &text)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvid-json-test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> link_paths(DSDataImporter &importer, const std::string &path, DSError *error)
{
    std::vector<std::string> out;
    auto links = importer.tableLinksForURL(path, &ds_import_test_model(), error);
    if (!links)
        return {"<failed>"};
    for (DSExternalTableLink *l : *links)
        out.push_back(l->path_within_source());
    return out;
}

} // namespace

TEST(JSONImport, ChosenByExtension)
{
    EXPECT_NE(dynamic_cast<DSDataImporterJSON *>(DSDataImporterMultiple::importerForURL("/x/Data.JSON").get()),
              nullptr);
}

TEST(JSONImport, TopLevelArrayIsOneTableNamedAfterTheFile)
{
    SheetImport r = ds_import_sheets(fixture("data.json"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    DSDataTable *t = r.table("data");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->num_records(), 2);
    EXPECT_EQ(ds_column_names(t), (std::vector<std::string>{"a", "b"}));
    ds_expect_values(ds_numbers(r.column("data", "a")), {1, 2}, "a");
    EXPECT_EQ(ds_texts(r.column("data", "b")), (std::vector<std::string>{"x", "<missing>"}));
}

TEST(JSONImport, TablesUnderKeysWithBooleansAndFlattenedObjects)
{
    SheetImport n = ds_import_sheets(fixture("nested.json"));
    ASSERT_FALSE(n.error) << n.error->message;
    ASSERT_EQ(n.tables.size(), 1u);
    DSColumn *v = n.column("rows", "v");
    ASSERT_NE(v, nullptr) << ds_describe(n.tables[0]);
    ds_expect_values(ds_numbers(v), {1, 0, NA}, "v");
    auto *numeric = dynamic_cast<DSNumericColumn *>(v);
    EXPECT_TRUE(numeric->treat_as_categories());
    EXPECT_EQ(numeric->category_labels(),
              DSValue::dictionary({{"0", DSValue::string("false")}, {"1", DSValue::string("true")}}));
    ds_expect_values(ds_numbers(n.column("rows", "w")), {NA, 1.5, -2}, "w");

    SheetImport two = ds_import_sheets(fixture("two.json"));
    ASSERT_FALSE(two.error) << two.error->message;
    ASSERT_EQ(two.tables.size(), 2u);
    DSDataTable *x = two.table("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->num_records(), 0);
    EXPECT_TRUE(ds_column_names(x).empty());
    DSDataTable *y = two.table("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(ds_column_names(y), (std::vector<std::string>{"p.q", "id"}));
    ds_expect_values(ds_numbers(two.column("y", "p.q")), {5, -2.25}, "p.q");
    EXPECT_EQ(ds_texts(two.column("y", "id")), (std::vector<std::string>{"a", "b"}));
}

TEST(JSONImport, ColumnsShowTheDecimalsOfTheirValues)
{
    SheetImport r = ds_import_sheets(fixture("decimals.json"));
    ASSERT_FALSE(r.error) << r.error->message;
    ds_expect_values(ds_numbers(r.column("doses", "dose")), {0.001, 2.5, 1e-07}, "dose");
    // dose needs 7 decimals, a third more than the 8 shown at most; counts
    // keep the default of 2.
    const struct {
        const char *column;
        int64_t decimals;
    } cases[] = {{"dose", 7}, {"ratio", 8}, {"n", 2}};
    for (const auto &c : cases) {
        auto *numeric = dynamic_cast<DSNumericColumn *>(r.column("doses", c.column));
        ASSERT_NE(numeric, nullptr) << c.column;
        ASSERT_NE(numeric->number_formatter(), nullptr) << c.column;
        EXPECT_EQ(numeric->number_formatter()->int64ForKey("maximum_fractional_digits"), c.decimals) << c.column;
    }
}

TEST(JSONImport, KindsFollowTheFirstValueOfEachKeyPath)
{
    for (bool detect : {false, true}) {
        SCOPED_TRACE(detect ? "dates detected" : "no date detection");
        SheetImport r = ds_import_sheets(fixture("kinds.json"), detect);
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.tables.size(), 1u);
        DSDataTable *t = r.tables[0];
        // The array member "arr" is skipped; "n" starts with null.
        EXPECT_EQ(ds_column_names(t), (std::vector<std::string>{"t", "d", "s", "b", "big", "u", "n"}))
            << ds_describe(t);
        EXPECT_EQ(t->num_records(), 3);
        EXPECT_EQ(ds_kind(r.column("kinds", "t")), "time of day");
        ds_expect_values(ds_times(r.column("kinds", "t")), {8.5 * 3600, NA, 86399}, "t");
        if (detect) {
            EXPECT_EQ(ds_kind(r.column("kinds", "d")), "time");
            ds_expect_values(ds_times(r.column("kinds", "d")), {ds_gmt(2014, 3, 5), ds_gmt(2015, 12, 31), NA}, "d");
        } else {
            EXPECT_EQ(ds_texts(r.column("kinds", "d")),
                      (std::vector<std::string>{"2014-03-05", "2015-12-31", "not a date"}));
        }
        // A number met by a text column is dropped.
        EXPECT_EQ(ds_texts(r.column("kinds", "s")), (std::vector<std::string>{"text", "<missing>", "more"}));
        ds_expect_values(ds_numbers(r.column("kinds", "b")), {3, 4.5, NA}, "b");
        // An integer past 64 bits reads as the double it writes.
        ds_expect_values(ds_numbers(r.column("kinds", "big")), {1e20, -1.5e-300, 0}, "big");
        EXPECT_EQ(ds_texts(r.column("kinds", "u")),
                  (std::vector<std::string>{"café \"quoted\"", "plain", "日本"}));
        ds_expect_values(ds_numbers(r.column("kinds", "n")), {NA, 1, NA}, "n");
    }
}

TEST(JSONImport, ColumnLinksListEveryKeyPathOnceIncludingArrays)
{
    DSDataImporterJSON importer(fixture("kinds.json"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("kinds.json"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links && links->size() == 1u);
    auto columns = importer.columnLinksForTableLink((*links)[0], fixture("kinds.json"), &ds_import_test_model(), &error);
    ASSERT_TRUE(columns);
    std::vector<std::string> names;
    for (DSExternalColumnLink *c : *columns)
        names.push_back(c->source_column_name());
    EXPECT_EQ(names, (std::vector<std::string>{"t", "d", "s", "arr", "b", "big", "u", "n"}));
}

TEST(JSONImport, RowLimitAndComments)
{
    SheetImport five = ds_import_sheets(fixture("five.json"), false, 2);
    ASSERT_FALSE(five.error) << five.error->message;
    ASSERT_EQ(five.tables.size(), 1u);
    EXPECT_EQ(five.tables[0]->num_records(), 2);
    ds_expect_values(ds_numbers(five.column("r", "sq")), {1, 4}, "sq");

    SheetImport c = ds_import_sheets(fixture("comments.json"));
    ASSERT_FALSE(c.error) << c.error->message;
    ASSERT_EQ(c.tables.size(), 1u);
    ds_expect_values(ds_numbers(c.column("comments", "k")), {1.25, 2}, "k");
}

// A key given twice keeps its last value, and later records stay in place.
TEST(JSONImport, DuplicateKeyLastValueWins)
{
    SheetImport r = ds_import_sheets(fixture("duplicate.json"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0]->num_records(), 3);
    ds_expect_values(ds_numbers(r.column("duplicate", "a")), {10, 2, NA}, "a");
    EXPECT_EQ(ds_texts(r.column("duplicate", "b")), (std::vector<std::string>{"first", "second", "third again"}));
}

TEST(JSONImport, MalformedDocumentsFailAndAddNothing)
{
    std::string many_keys = "[{";
    for (size_t i = 0; i <= DSDataImporterJSON::kMaximumKeyPaths; ++i)
        many_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    many_keys += "}]";
    std::string many_arrays = "{";
    for (size_t i = 0; i <= DSDataImporterJSON::kMaximumKeyPaths; ++i)
        many_arrays += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[]";
    many_arrays += "}";
    const struct {
        std::string path;
        DSImportError code;
        const char *says;
    } cases[] = {
        // Where the parse stopped, as Python's json module reports it
        // (python3 -c 'import json; json.loads(open(F).read())': "line 2
        // column 10", "line 1 column 4", and for the file cut short after 60
        // bytes "line 1 column 61").
        {fixture("truncated.json"), DSImportError::ParserFailed, "Error parsing JSON at line 1, column 61: "},
        {write_temp("syntax.json", "[{\"a\": 1},\n {\"a\": 2,, }]"), DSImportError::ParserFailed,
         "Error parsing JSON at line 2, column 10: "},
        {write_temp("bad-utf8.json", "[{\"a\": \"\xff\"}]"), DSImportError::ParserFailed, "Error parsing JSON at "},
        {write_temp("two-values.json", "[] []"), DSImportError::ParserFailed, "Error parsing JSON at line 1, column 4: "},
        {write_temp("many-keys.json", many_keys), DSImportError::ParserFailed, "more than 10000 distinct key paths"},
        {write_temp("many-arrays.json", many_arrays), DSImportError::ParserFailed,
         "more than 10000 distinct key paths"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        SheetImport r = ds_import_sheets(c.path);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, static_cast<int64_t>(c.code)) << r.error->message;
        EXPECT_NE(r.error->message.find(c.says), std::string::npos) << r.error->message;
        EXPECT_TRUE(r.tables.empty());
    }

    SheetImport missing = ds_import_sheets("/nonexistent/korvid/none.json");
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->message.find("Failed to open file for reading"), std::string::npos);
}

// Such a document is an error, not an import of no table.
TEST(JSONImport, DocumentWithoutArraysHasNoTables)
{
    DSDataImporterJSON importer(fixture("data.json"));
    DSError error;
    EXPECT_EQ(link_paths(importer, write_temp("scalar.json", "{\"a\": {\"b\": 1}}"), &error),
              (std::vector<std::string>{"<failed>"}));
    EXPECT_TRUE(ds_error_is(error, DSImportError::NoTables)) << error.message;
}

TEST(JSONImport, AbortStopsWithoutError)
{
    DSDataImporterJSON importer(fixture("data.json"));
    importer.setAsyncAbort(true);
    DSError error;
    EXPECT_FALSE(importer.tableLinksForURL(fixture("data.json"), &ds_import_test_model(), &error));
    EXPECT_EQ(error.code, 0);
}

// A document with no array of values holds no table: an error, not an
// empty import.
TEST(JSONImport, ADocumentWithoutAnArrayIsAnError)
{
    const std::string path = ::testing::TempDir() + "/no-array-" + std::to_string(getpid()) + ".json";
    {
        std::ofstream out(path);
        out << "{\"a\": 1, \"b\": {\"c\": \"x\"}}\n";
    }
    SheetImport r = ds_import_sheets(path);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.tables.empty());
    EXPECT_NE(r.error->message.find(std::filesystem::path(path).filename().string()), std::string::npos) << r.error->message;
    std::remove(path.c_str());
}
