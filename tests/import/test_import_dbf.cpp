// The dBASE importer over files written by shapelib's dbfcreate, dbfadd and
// writer (tests/fixtures/dbf/make_fixtures.sh); the values are those
// foreign::read.dbf reads (expected.R, output in expected.txt), except that
// records marked deleted are skipped here.
#include <gtest/gtest.h>

#include <cmath>

#include "DSColumnLink.h"
#include "DSDataImporterDBF.h"
#include "DSDataImporterMultiple.h"
#include "DSImportError.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/dbf/" + name; }

} // namespace

TEST(DBFImport, FieldsBecomeColumns)
{
    ASSERT_NE(dynamic_cast<DSDataImporterDBF *>(DSDataImporterMultiple::importerForURL("x/T.DBF").get()), nullptr);
    for (bool detect : {false, true}) {
        SCOPED_TRACE(detect ? "dates detected" : "no date detection");
        SheetImport r = ds_import_sheets(fixture("people.dbf"), detect);
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.tables.size(), 1u);
        DSDataTable *t = r.table("people");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->num_records(), 3);
        EXPECT_EQ(ds_column_names(t), (std::vector<std::string>{"NAME", "AGE", "SCORE", "BIRTH"}));
        // Latin-1 text read as such.
        EXPECT_EQ(ds_texts(r.column("people", "NAME")), (std::vector<std::string>{"Ann", "Béla", "Carl"}));
        // A blank numeric field is missing.
        ds_expect_values(ds_numbers(r.column("people", "AGE")), {34, 7, NA}, "AGE");
        ds_expect_values(ds_numbers(r.column("people", "SCORE")), {1.5, -2.25, 100}, "SCORE");
        if (detect)
            ds_expect_values(ds_times(r.column("people", "BIRTH")), {ds_gmt(1990, 4, 1), ds_gmt(2016, 12, 31), NA},
                          "BIRTH");
        else
            EXPECT_EQ(ds_texts(r.column("people", "BIRTH")),
                      (std::vector<std::string>{"1990-04-01", "2016-12-31", "unknown"}));
    }

    DSDataImporterDBF importer(fixture("people.dbf"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("people.dbf"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links && links->size() == 1u);
    auto columns = importer.columnLinksForTableLink((*links)[0], fixture("people.dbf"), &ds_import_test_model(), &error);
    ASSERT_TRUE(columns);
    std::vector<int64_t> types;
    for (DSExternalColumnLink *c : *columns)
        types.push_back(c->source_column_type());
    EXPECT_EQ(types, (std::vector<int64_t>{4, 1, 1, 4}));
}

// Logical letters become 1 and 0 ("?" missing); a deleted record is skipped.
TEST(DBFImport, LogicalFieldsAndDeletedRecords)
{
    SheetImport r = ds_import_sheets(fixture("logical.dbf"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0]->num_records(), 4);
    ds_expect_values(ds_numbers(r.column("logical", "ID")), {1, 2, 4, 5}, "ID");
    DSColumn *ok = r.column("logical", "OK");
    ds_expect_values(ds_numbers(ok), {1, 0, 0, NA}, "OK");
    EXPECT_TRUE(dynamic_cast<DSNumericColumn *>(ok)->treat_as_categories());
}

// R's write.dbf (tests/fixtures/dbf/make_dates.R) makes a Date a D field: a
// time column whether or not dates are detected; its NA, 00000000, missing.
// Logical values are labelled as every other importer labels them.
TEST(DBFImport, DateFieldsAreTimesAndLogicalsAreLabelled)
{
    for (bool detect : {false, true}) {
        SCOPED_TRACE(detect ? "dates detected" : "no date detection");
        SheetImport r = ds_import_sheets(fixture("dates.dbf"), detect);
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(ds_kind(r.column("dates", "BIRTH")), "time");
        ds_expect_values(ds_times(r.column("dates", "BIRTH")), {ds_gmt(2020, 1, 31), ds_gmt(1999, 12, 31), NA},
                         "BIRTH");
        auto *ok = dynamic_cast<DSNumericColumn *>(r.column("dates", "OK"));
        ASSERT_NE(ok, nullptr);
        ds_expect_values(ds_numbers(ok), {1, 0, NA}, "OK");
        const DSValue labels = ok->category_labels();
        ASSERT_EQ(labels.kind(), DSValue::Kind::Dictionary);
        EXPECT_EQ(labels.dictionaryValue().at("0").stringValue(), "FALSE");
        EXPECT_EQ(labels.dictionaryValue().at("1").stringValue(), "TRUE");
    }
}

TEST(DBFImport, RowLimit)
{
    SheetImport r = ds_import_sheets(fixture("long.dbf"), false, 10);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    ds_expect_values(ds_numbers(r.column("long", "N")), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "N");
}

TEST(DBFImport, FailuresAddNothing)
{
    const struct {
        std::string path;
        const char *says;
    } cases[] = {
        {"/nonexistent/korvid/none.dbf", "couldn’t be opened"},
        {fixture("../sqlite/not-a-database.sqlite"), "Failed to open DBF file"},
        // The header announces 500 records; the file holds fewer.
        {fixture("short.dbf"), "is shorter than the 500 records its header announces"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        DSDataImporterDBF importer(c.path);
        importer.asyncParseWithManagedObjectModel(&ds_import_test_model());
        ASSERT_TRUE(importer.asyncError());
        EXPECT_NE(importer.asyncError()->message.find(c.says), std::string::npos) << importer.asyncError()->message;
        EXPECT_TRUE(importer.asyncResult().empty());
    }
}

// A file that names no code page: text that is valid UTF-8 reads as UTF-8
// (foreign::write.dbf in a UTF-8 session, make_utf8.R), other bytes as
// Latin-1 (people.dbf above).
TEST(DBFImport, UTF8TextInAFileWithoutACodePageReadsAsUTF8)
{
    SheetImport r = ds_import_sheets(fixture("utf8.dbf"), false);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_NE(r.table("utf8"), nullptr);
    // The values R reads back (make_utf8.R's output).
    EXPECT_EQ(ds_texts(r.column("utf8", "NAME")), (std::vector<std::string>{"Zoë", "Ånund", "plain", "Łukasz"}));
    ds_expect_values(ds_numbers(r.column("utf8", "N")), {1, 2, 3, 4}, "N");
}
