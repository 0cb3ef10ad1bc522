// What a table link tells of its source without reading it: the kind of
// file by its type (the downloaded copy first, then the temporary bookmark,
// then the document's), what the link sheet shows, the removal of a
// download, the date format of a column link and the copy of a column
// link's source type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DSColumnLink.h"
#include "DSFileLocation.h"
#include "DSTableLink.h"
#include "DSTemporaryFiles.h"
#include "import_test_model.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSObjectGraphArchive.h"

namespace {

TEST(TableLinkFiles, KindsFollowTheFileType)
{
    struct Case {
        const char *temporary_bookmark; // made without a document
        const char *source_bookmark;    // made with one
        const char *web_copy;           // a downloaded copy of a web address
        const char *type;               // "" for none
        bool csv, plain, json, rdata, database, spreadsheet, dates;
        const char *name;
    };
    const Case cases[] = {
        {nullptr, "/data/a.csv", nullptr, "public.comma-separated-values-text", true, false, false, false, false, false,
         true, "a.csv"},
        // Comma-separated text is text, but not plain text.
        {nullptr, "/data/notes.TXT", nullptr, "public.plain-text", false, true, false, false, false, false, true,
         "notes.TXT"},
        {nullptr, "/data/book.XLSX", nullptr, "org.openxmlformats.spreadsheetml.sheet", false, false, false, false,
         false, true, true, "book.XLSX"},
        {nullptr, "/data/s.numbers", nullptr, "public.data", false, false, false, false, false, true, true,
         "s.numbers"},
        {nullptr, "/data/f.rdata", nullptr, "org.quillfen.korvid.rdata", false, false, false, true, false, false, false,
         "f.rdata"},
        {nullptr, "/data/t.accdb", nullptr, "org.quillfen.korvid.accdb", false, false, false, false, true, false, true,
         "t.accdb"},
        // The temporary bookmark answers before the document's.
        {"/tmp/j.json", "/data/b.csv", nullptr, "public.json", false, true, true, false, false, false, true, "j.json"},
        // A web address: by its downloaded copy, and nothing without one.
        {nullptr, nullptr, "/tmp/korvid-x/download.csv", "public.comma-separated-values-text", true, false, false,
         false, false, false, true, "Web resource"},
        {nullptr, nullptr, nullptr, "", false, false, false, false, false, false, false, "Web resource"},
    };
    for (const Case &c : cases) {
        DSManagedObjectContext context(&ds_import_test_model());
        auto *link = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
        const std::string what = c.source_bookmark ? c.source_bookmark : c.web_copy ? c.web_copy : "web";
        if (c.source_bookmark)
            ds_link_set_file(link, c.source_bookmark, "/data/Doc.korvid");
        if (c.temporary_bookmark)
            ds_link_set_file(link, c.temporary_bookmark, "");
        if (!c.source_bookmark && !c.temporary_bookmark)
            link->setWebURL("https://example.org/data");
        if (c.web_copy)
            link->setTemporary_file_path(c.web_copy);
        EXPECT_EQ(link->fileType().value_or(""), c.type) << what;
        EXPECT_EQ(link->isCSVFileURL(), c.csv) << what;
        EXPECT_EQ(link->isPlainTextFileURL(), c.plain) << what;
        EXPECT_EQ(link->isJSONFileURL(), c.json) << what;
        EXPECT_EQ(link->isRDataFileURL(), c.rdata) << what;
        EXPECT_EQ(link->isDatabaseFileURL(), c.database) << what;
        EXPECT_EQ(link->isSpreadsheetFileURL(), c.spreadsheet) << what;
        EXPECT_EQ(link->canDetectDates(), c.dates) << what;
        EXPECT_EQ(link->name().value_or(""), c.name) << what;
        EXPECT_FALSE(link->isFixedWidthFileURL()) << what;
    }
}

TEST(TableLinkFiles, WhatTheSheetShowsAndWhereTheFileIs)
{
    DSManagedObjectContext context(&ds_import_test_model());
    auto *link = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    EXPECT_EQ(link->visibleURL(), "");
    EXPECT_EQ(link->documentURL(), ""); // a context without a store file
    link->setDatabaseURL("pgsql://ann:secret@db.example.org:5432/sales");
    EXPECT_EQ(link->visibleURL(), "pgsql://ann@db.example.org:5432/sales");
    // Made without a document, the file is the temporary one.
    ds_link_set_file(link, "/data/in/a.csv", "");
    EXPECT_EQ(link->temporary_file_url(), "/data/in/a.csv");
    EXPECT_EQ(link->visibleURL(), "/data/in/a.csv");
    link->setIs_fixed_width(true);
    EXPECT_TRUE(link->isFixedWidthFileURL());
    // Bookmarked again for a document: the document's reference replaces
    // the temporary one.
    ds_link_set_file(link, "/data/in/a.csv", "/data/Doc.korvid");
    EXPECT_TRUE(link->temporary_bookmark_data().isNull());
    EXPECT_EQ(link->temporary_file_url(), "");
    EXPECT_EQ(link->visibleURL(), "/data/in/a.csv");
    EXPECT_EQ(ds_link_file(link, "/data/Doc.korvid"), "/data/in/a.csv");
}

TEST(TableLinkFiles, OnlyTheApplicationsOwnDownloadIsDeleted)
{
    DSManagedObjectContext context(&ds_import_test_model());
    auto *link = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    EXPECT_TRUE(link->removeTemporaryFile()); // no copy
    const std::string own = ds_make_temporary_file(".csv");
    ASSERT_FALSE(own.empty());
    link->setTemporary_file_path(own);
    EXPECT_TRUE(link->removeTemporaryFile());
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_EQ(link->temporary_file_path(), "");
    // A path a document names is forgotten, its file left alone.
    const std::string other = (std::filesystem::temp_directory_path() / "korvid-link-test-keep.csv").string();
    std::ofstream(other) << "a\n1\n";
    link->setTemporary_file_path(other);
    EXPECT_FALSE(link->removeTemporaryFile());
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(link->temporary_file_path(), "");
    std::remove(other.c_str());
}

TEST(ColumnLinks, DateFormatAndSourceTypeCarryOver)
{
    DSManagedObjectContext context(&ds_import_test_model());
    auto *link = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    auto *column = context.insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
    EXPECT_EQ(column->effectiveDateFormat(), "y-M-d"); // no table link
    column->setTable_link(link);
    column->setSource_column_name("when");
    link->setDetect_dates_format(DSValue::string("d/M/y"));
    EXPECT_EQ(column->effectiveDateFormat(), "d/M/y");
    column->setSource_column_date_format(DSValue::string("M/d/y"));
    EXPECT_EQ(column->effectiveDateFormat(), "M/d/y");
    // The transient source type survives a copy into another context.
    column->setSource_column_type(6);
    DSManagedObjectContext other(&ds_import_test_model());
    auto *copy = dynamic_cast<DSExternalTableLink *>(
        other.insertNewObject<DSExternalTableLink>("DSExternalTableLink")->duplicateManagedObject(link));
    ASSERT_NE(copy, nullptr);
    const auto links = copy->sortedColumnLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->source_column_type(), 6);
    EXPECT_EQ(links[0]->effectiveDateFormat(), "M/d/y");
    // So does a copy through the pasteboard's archive, which takes only declared keys.
    const std::vector<uint8_t> bytes = ds_archive_object_graph(link->encodedManagedObjectDependencies());
    std::vector<DSManagedObject *> made;
    DSError error;
    ASSERT_TRUE(ds_insert_archived_object_graph(bytes.data(), bytes.size(), &other, &made, &error))
        << error.message;
    const auto pasted = std::find_if(made.begin(), made.end(),
                                     [](DSManagedObject *o) { return dynamic_cast<DSExternalColumnLink *>(o); });
    ASSERT_NE(pasted, made.end());
    EXPECT_EQ(dynamic_cast<DSExternalColumnLink *>(*pasted)->source_column_type(), 6);
}

} // namespace
