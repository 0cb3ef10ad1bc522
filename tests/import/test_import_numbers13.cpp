// The Numbers '13 importer over documents written by
// tests/fixtures/numbers13/make_fixtures.py (whose values are the reference
// here), and its container and cell decoding over bytes made in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <snappy.h>

#include "DSColumnLink.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterNumbers09.h"
#include "DSDataImporterNumbers13.h"
#include "DSLocale.h"
#include "DSFileLocation.h"
#include "DSImportError.h"
#include "DSNumberFormatter.h"
#include "DSNumbers13TSCE.pb.h"
#include "DSNumbers13TST.pb.h"
#include "DSNumbers13TSWP.pb.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "ds_numbers13_archive.h"
#include "ds_numbers13_cells.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

// NaN is unequal even to itself, so lists holding NA are compared through ds_expect_values and not
// with EXPECT_EQ. For the same reason value_or(NA) fails against whatever number a test expects.
const double NA = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_NUMBERS13_FIXTURES) + "/" + name; }

// Null when c is null, when the column is not numeric, or when its formatter is of another class,
// since a dynamic_cast of a null pointer gives null. Callers assert on the result before they use
// it.
DSNumberFormatter *formatter_of(DSColumn *c)
{
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    return n ? dynamic_cast<DSNumberFormatter *>(n->number_formatter()) : nullptr;
}

// The keys are the stored numbers as texts, not numbers: a checkbox is 1 or 0 in the column, and
// the label is found under "1" or "0".
const DSValue kBooleanLabels =
    DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}});

} // namespace

// One document with a column for each kind of cell, read as four records. A position in an
// expected list is a record; the third record is empty in the lists below except in Late, so each
// kind also shows how it leaves a value out.
TEST(Numbers13Import, EveryCellKindBecomesItsColumn)
{
    SheetImport r = ds_import_sheets(fixture("kinds.numbers"));
    ASSERT_TRUE(r.ran);
    // The message after << is evaluated only when the assertion fails, that is when an error is
    // there, so an empty r.error is not dereferenced. The same pattern is used throughout.
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    DSDataTable *t = r.tables[0];
    SCOPED_TRACE(ds_describe(t));
    // A table is named after its sheet, with its own name in parentheses.
    EXPECT_EQ(t->name(), "Data (Kinds)");
    EXPECT_EQ(t->num_records(), 4);
    // "Never" has no value in any row: no column.
    EXPECT_EQ(ds_column_names(t),
              (std::vector<std::string>{"Number", "Text", "Day", "Minute", "Clock", "Span", "Fine", "Check", "Late",
                                        "Rich", "Formula", "Choice", "Mixed", "Texty", "Share", "Old", "Plain"}));
    // Holds r by reference, so it must not outlive the import. An unknown name gives a null
    // column, which the helpers below would then be handed.
    auto col = [&r](const char *name) { return r.column("Data (Kinds)", name); };
    struct Kind {
        const char *column, *kind;
    };
    // Durations and checkboxes have no kind of their own: both are number columns, told apart by
    // the formatter and the category labels checked further down. A time without a date does have
    // its own kind.
    for (const Kind &k :
         {Kind{"Number", "number"}, Kind{"Text", "text"}, Kind{"Day", "time"}, Kind{"Minute", "time"},
          Kind{"Clock", "time of day"}, Kind{"Span", "number"}, Kind{"Check", "number"}, Kind{"Rich", "text"},
          Kind{"Formula", "number"}, Kind{"Choice", "text"}, Kind{"Mixed", "number"}, Kind{"Texty", "text"}})
        EXPECT_EQ(ds_kind(col(k.column)), k.kind) << k.column;

    // The empty third cell and the 0 in the fourth must stay apart: a zero is a value, not a
    // missing one.
    ds_expect_values(ds_numbers(col("Number")), {1234.5, -3, NA, 0}, "Number");
    EXPECT_EQ(ds_texts(col("Text")), (std::vector<std::string>{"apple", "Ölkanne", "<missing>", "pear"}));
    // Dates floor to the finest field their pattern shows, whole days without one.
    ds_expect_values(ds_times(col("Day")), {ds_gmt(2024, 3, 15), ds_gmt(1999, 12, 31), NA, ds_gmt(2010, 7, 4)},
                     "Day");
    // The interval is the precision of the date in seconds, 86400 for a whole day. A missing date
    // has an interval of 0, not NA.
    ds_expect_values(ds_intervals(col("Day")), {86400, 86400, 0, 86400}, "Day intervals");
    ds_expect_values(ds_times(col("Minute")), {ds_gmt(2024, 3, 15, 10, 30), ds_gmt(1999, 12, 31, 23, 59), NA, NA},
                     "Minute");
    // The pattern shows minutes, so the same first moment that Day floors to midnight keeps its
    // 10:30 here, with an interval of 60 seconds.
    ds_expect_values(ds_intervals(col("Minute")), {60, 60, 0, 0}, "Minute intervals");
    // A time of day is counted in seconds from midnight: 8:45 is 8 * 3600 + 45 * 60 = 31500.
    ds_expect_values(ds_times(col("Clock")), {8 * 3600 + 45 * 60, 23 * 3600 + 5 * 60, NA, NA}, "Clock");

    // Durations in seconds, with the units their format shows.
    ds_expect_values(ds_numbers(col("Span")), {90061, 3600, NA, 0}, "Span");
    // The column holds plain seconds, 90061 being 86400 + 3600 + 60 + 1. How they are split into
    // units is known only to the formatter.
    DSNumberFormatter *span = formatter_of(col("Span"));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->number_style(), DSNumberFormatter::kDurationStyle);
    EXPECT_EQ(span->duration_units_style(), 1);
    // The units are bits of one mask and are compared as a whole: here 0xF0, while Fine below
    // lacks 0x10 and gives 0xE0.
    EXPECT_EQ(span->duration_allowed_units(), 0x10 | 0x20 | 0x40 | 0x80);
    DSNumberFormatter *fine = formatter_of(col("Fine"));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->duration_allowed_units(), 0x20 | 0x40 | 0x80);
    // Without this flag the 1.25 and 0.5 seconds of this column would be stored right but shown
    // without their fractions.
    EXPECT_TRUE(fine->show_fractional_digits());
    ds_expect_values(ds_numbers(col("Fine")), {1.25, 0.5, NA, NA}, "Fine");

    DSColumn *check = col("Check");
    // The empty cell stays missing; it must not turn into an unchecked 0.
    ds_expect_values(ds_numbers(check), {1, 0, NA, 1}, "Check");
    EXPECT_TRUE(check->treat_as_categories());
    EXPECT_EQ(check->category_labels(), kBooleanLabels);

    // A column whose first values are empty gets them before its first value.
    ds_expect_values(ds_numbers(col("Late")), {NA, NA, 5, 6}, "Late");
    EXPECT_EQ(ds_texts(col("Rich")),
              (std::vector<std::string>{"Bold and plain", "Zweite Zeile", "<missing>", "Bold and plain"}));
    // Formulas give their cached values; a cached text in a numeric column is missing.
    ds_expect_values(ds_numbers(col("Formula")), {42, NA, NA, -1.5}, "Formula");
    // Pop-up cells hold the index of their choice.
    EXPECT_EQ(ds_texts(col("Choice")), (std::vector<std::string>{"high", "low", "<missing>", "high"}));
    // The column keeps one kind from top to bottom, so a cell that gives no number leaves a gap
    // and 7 still lands in the fourth record.
    ds_expect_values(ds_numbers(col("Mixed")), {3, NA, NA, 7}, "Mixed");
    // The other way round nothing is lost: in a text column the second record reads as the text
    // "8", with no decimals added.
    EXPECT_EQ(ds_texts(col("Texty")), (std::vector<std::string>{"pear", "8", "<missing>", "apple"}));
    // The fraction is stored as it is, 0.125 and not 12.5; a percent format changes only the
    // formatter, checked below.
    ds_expect_values(ds_numbers(col("Share")), {0.125, 1, NA, NA}, "Share");
    ds_expect_values(ds_numbers(col("Old")), {-7.5, 0, NA, 2}, "Old");
    ds_expect_values(ds_numbers(col("Plain")), {12345.678, NA, NA, NA}, "Plain");
    // Number formats reach the column formatters: currency and percent
    // styles, their decimals.
    struct Format {
        // A minimum of -1 stands for a column whose formatter must apply no minimum; the maximum
        // is compared in all three cases.
        const char *column;
        int64_t style, minimum, maximum;
    };
    // For Plain the minimum is -1, so apply_minimum_fractional_digits must be false, the minimum
    // itself is not compared, and up to 8 decimals may show. Number and Share must have exactly 2.
    for (const Format &f : {Format{"Number", 2, 2, 2}, Format{"Share", 3, 2, 2}, Format{"Plain", 1, -1, 8}}) {
        DSNumberFormatter *n = formatter_of(col(f.column));
        ASSERT_NE(n, nullptr) << f.column;
        EXPECT_EQ(n->number_style(), f.style) << f.column;
        EXPECT_EQ(n->apply_minimum_fractional_digits(), f.minimum > 0) << f.column;
        if (f.minimum > 0) {
            EXPECT_EQ(n->minimum_fractional_digits(), f.minimum) << f.column;
        }
        EXPECT_EQ(n->maximum_fractional_digits(), f.maximum) << f.column;
    }
}

// The same expectations hold for both ways a document can be stored, a single file and a package
// folder, so one loop body serves both.
TEST(Numbers13Import, EveryTableOfEverySheetKeepsItsOwnName)
{
    for (const char *file : {"sheets.numbers", "package.numbers"}) {
        SCOPED_TRACE(file);
        SheetImport r = ds_import_sheets(fixture(file));
        ASSERT_FALSE(r.error) << r.error->message;
        // Two tables named alike both arrive, the later named apart; a table
        // without tiles gives none.
        std::vector<std::string> names;
        // The names are gathered in the order the importer returns them, so the comparison below
        // also fixes the order of the tables.
        for (DSDataTable *t : r.tables)
            names.push_back(t->name());
        // The links of sheets.numbers, listed in LinksNameTablesAndHeaderColumns, include a fifth
        // table, "Notes (Empty)". It has no counterpart here because it has no tiles.
        EXPECT_EQ(names, (std::vector<std::string>{"Budget (Costs)", "Budget (Costs) 2", "Budget (Counts)",
                                                   "Notes (Table 1)"}));
        ds_expect_values(ds_numbers(r.column("Budget (Costs)", "Amount")), {800, 120.5}, "Costs");
        EXPECT_EQ(ds_texts(r.column("Budget (Costs)", "Item")), (std::vector<std::string>{"rent", "food"}));
        // The values show that the renamed table is really the second one and not the first read
        // twice: 900 against 800 and 120.5.
        ds_expect_values(ds_numbers(r.column("Budget (Costs) 2", "Amount")), {900}, "Costs 2");
        // Three tiles of ten rows.
        ASSERT_NE(r.table("Budget (Counts)"), nullptr);
        // With its header row the table has 26 rows, so the third tile is only partly filled: 10 +
        // 10 + 6.
        EXPECT_EQ(r.table("Budget (Counts)")->num_records(), 25);
        std::vector<double> counts;
        for (int i = 1; i <= 25; ++i)
            counts.push_back(i);
        // The numbers run on from 1 to 25, so a tile that is lost, repeated or read out of order
        // shows up at once.
        ds_expect_values(ds_numbers(r.column("Budget (Counts)", "N")), counts, "Counts");
        // Only a header row: no record.
        ASSERT_NE(r.table("Notes (Table 1)"), nullptr);
        // A table with a header but no data still arrives, empty, unlike a table without tiles,
        // which does not arrive at all.
        EXPECT_EQ(r.table("Notes (Table 1)")->num_records(), 0);
    }
}

// Each record in a tile of its own, the tiles spread over 3 to 8 tile files
// and visited out of file order: every file is searched for each tile.
TEST(Numbers13Import, TilesAreFoundInEveryTileFile)
{
    // The file count is varied because a search that stops early could still succeed with few
    // files.
    for (int files = 3; files <= 8; ++files) {
        const std::string file = "tiles-" + std::to_string(files) + ".numbers";
        SCOPED_TRACE(file);
        SheetImport r = ds_import_sheets(fixture(file));
        ASSERT_FALSE(r.error) << r.error->message;
        std::vector<double> expected;
        // The document for n files has 2n - 1 records: 5 for three files, 15 for eight. As each
        // has its own tile, there are more tiles than files.
        for (int i = 1; i < 2 * files; ++i)
            expected.push_back(i);
        ds_expect_values(ds_numbers(r.column("S (T)", "N")), expected, file.c_str());
    }
}

// The first value makes this a number column. The text after it costs only its own value: the
// record stays, so 3 keeps its place, and the import reports no error.
TEST(Numbers13Import, ATextInAColumnOfNumbersIsEmpty)
{
    SheetImport r = ds_import_sheets(fixture("text-number.numbers"));
    ASSERT_FALSE(r.error) << r.error->message;
    ds_expect_values(ds_numbers(r.column("S (T)", "A")), {1, NA, 3}, "A");
}

// A table whose string list is missing fails alone; a table that is read
// takes its sheet's position as its index.
TEST(Numbers13Import, ADamagedTableFailsAloneAndTablesKeepTheirSheet)
{
    // The tables are read link by link here and not by a whole import, so that the outcome of each
    // can be seen apart.
    const DSManagedObjectModel *model = &ds_import_test_model();
    {
        DSDataImporterNumbers13 importer(fixture("one-absent-list.numbers"));
        DSError error;
        auto links = importer.tableLinksForURL(fixture("one-absent-list.numbers"), model, &error);
        ASSERT_TRUE(links) << error.message;
        // The damaged table is still listed: its lists are needed only when the table itself is
        // read.
        ASSERT_EQ(links->size(), 2u);
        // Each read gets a DSError of its own, so a message left by the failing table cannot be
        // taken for one of the sound table.
        DSError bad;
        EXPECT_EQ(importer.tableForLink((*links)[0], "", model, &bad), nullptr);
        EXPECT_NE(bad.message.find("refers to text 1, which its table does not hold"), std::string::npos)
            << bad.message;
        DSError good;
        // The same importer goes on after its failure, so nothing left from the first table may
        // spoil the second.
        DSDataTable *table = importer.tableForLink((*links)[1], "", model, &good);
        ASSERT_NE(table, nullptr) << good.message;
        EXPECT_EQ(table->name(), "S (Good)");
        EXPECT_EQ(table->num_records(), 1);
    }
    DSDataImporterNumbers13 importer(fixture("sheets.numbers"));
    DSError error;
    auto links = importer.tableLinksForURL(fixture("sheets.numbers"), model, &error);
    ASSERT_TRUE(links) << error.message;
    std::vector<int64_t> indexes;
    // Stops at four of the five links: the last is the table without tiles, which would give no
    // table to ask for an index.
    for (size_t i = 0; i < 4; ++i) {
        DSDataTable *table = importer.tableForLink((*links)[i], "", model, &error);
        ASSERT_NE(table, nullptr) << error.message;
        indexes.push_back(table->index());
    }
    // The index counts sheets, not tables: the three Budget tables share 0 and the one from Notes
    // has 1.
    EXPECT_EQ(indexes, (std::vector<int64_t>{0, 0, 0, 1}));
}

// The enumeration's own words for a part it cannot read.
TEST(Numbers13Import, AnUnreadablePartIsNamedByTheEnumeration)
{
    const DSManagedObjectModel *model = &ds_import_test_model();
    DSDataImporterNumbers13 importer(fixture("sheets.numbers"));
    DSError error;
    // These links come from a sound document and are kept for the last case, where the first of
    // them is pointed at another file.
    auto links = importer.tableLinksForURL(fixture("sheets.numbers"), model, &error);
    ASSERT_TRUE(links) << error.message;
    // The link of a table whose data list does not decompress.
    DSDataImporterNumbers13 damaged(fixture("bad-data-list.numbers"));
    auto bad_links = damaged.tableLinksForURL(fixture("bad-data-list.numbers"), model, &error);
    // The null check has to come first in the condition, as size() is reached through the same
    // pointer.
    ASSERT_TRUE(bad_links && bad_links->size() == 1u) << error.message;
    DSError failed;
    EXPECT_EQ(damaged.tableForLink((*bad_links)[0], "", model, &failed), nullptr);
    // The whole message is compared here, not a part of it, so a change of wording in the importer
    // needs one here too.
    EXPECT_EQ(failed.message, "No string tables found in Numbers file.");
    // A table whose rich text's storage does not parse.
    DSDataImporterNumbers13 rich(fixture("bad-rich-text.numbers"));
    auto rich_links = rich.tableLinksForURL(fixture("bad-rich-text.numbers"), model, &error);
    ASSERT_TRUE(rich_links && rich_links->size() == 1u) << error.message;
    DSError unreadable;
    EXPECT_EQ(rich.tableForLink((*rich_links)[0], "", model, &unreadable), nullptr);
    EXPECT_EQ(unreadable.message, "No rich-text tables found in Numbers file.");
    // A link whose document has lost its calculation engine.
    ds_link_set_file((*links)[0], fixture("no-engine.numbers"), "");
    DSError missing;
    EXPECT_EQ(importer.tableForLink((*links)[0], "", model, &missing), nullptr);
    EXPECT_EQ(missing.message, "Calculation engine not found in Numbers file.");
}

// Listing must give names, sizes and columns without the tables being imported first.
TEST(Numbers13Import, LinksNameTablesAndHeaderColumns)
{
    DSDataImporterNumbers13 importer(fixture("sheets.numbers"));
    const DSManagedObjectModel *model = &ds_import_test_model();
    DSError error;
    auto links = importer.tableLinksForURL(fixture("sheets.numbers"), model, &error);
    ASSERT_TRUE(links) << error.message;
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    for (DSExternalTableLink *l : *links) {
        names.push_back(l->path_within_source());
        sizes.push_back(l->relative_size());
    }
    // A link carries the name its table will get, the number for the repeated name included, so a
    // link and its imported table can be matched by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Budget (Costs)", "Budget (Costs) 2", "Budget (Counts)",
                                               "Notes (Table 1)", "Notes (Empty)"}));
    // The sizes count rows with the header: 2 records of Costs make 3, 25 of Counts make 26, the
    // header alone makes 1, and a table without tiles has 0.
    EXPECT_EQ(sizes, (std::vector<int64_t>{3, 2, 26, 1, 0}));
    auto columns = importer.columnLinksForTableLink((*links)[1], fixture("sheets.numbers"), model, &error);
    ASSERT_TRUE(columns) << error.message;
    ASSERT_EQ(columns->size(), 2u);
    // The column names are the texts of the header row, taken from the second link to show that
    // the right table is opened.
    EXPECT_EQ((*columns)[0]->source_column_name(), "Item");
    EXPECT_EQ((*columns)[1]->source_column_name(), "Amount");
    // Column indexes start at 0, so the second column has 1.
    EXPECT_EQ((*columns)[1]->source_column_index(), 1);
}

// The limit counts records, not rows. Ten records and the header are eleven rows, one more than a
// tile holds, so the reader has to go into the second tile and stop there.
TEST(Numbers13Import, RowLimitStopsAcrossTiles)
{
    SheetImport r = ds_import_sheets(fixture("sheets.numbers"), false, 10);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_NE(r.table("Budget (Counts)"), nullptr);
    EXPECT_EQ(r.table("Budget (Counts)")->num_records(), 10);
    ds_expect_values(ds_numbers(r.column("Budget (Counts)", "N")), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "limited");
}

// The three files share one extension, so it can only narrow the choice to two importers; what is
// stored inside decides between them.
TEST(Numbers13Import, ChosenByExtensionAndContents)
{
    EXPECT_TRUE(dynamic_cast<DSDataImporterNumbers13 *>(
        DSDataImporterMultiple::importerForURL(fixture("kinds.numbers")).get()));
    // A package folder is always of the later format.
    EXPECT_TRUE(dynamic_cast<DSDataImporterNumbers13 *>(
        DSDataImporterMultiple::importerForURL(fixture("package.numbers")).get()));
    EXPECT_TRUE(dynamic_cast<DSDataImporterNumbers09 *>(
        DSDataImporterMultiple::importerForURL(ds_sheet_fixture("budget.numbers")).get()));
}

// An abort is asked for from within the parse, by the progress observer, and must end as neither a
// result nor a failure.
TEST(Numbers13Import, AnAbortReturnsNothingAndNoError)
{
    std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForURL(fixture("sheets.numbers"));
    ASSERT_NE(importer, nullptr);
    // The observer takes a plain pointer: a shared_ptr captured in a function that the importer
    // itself keeps would hold the importer alive for good.
    DSDataImporter *raw = importer.get();
    importer->setProgressObserver([raw](double p) {
        // Waits for progress above 0, so the abort falls into work that has begun and not before
        // it.
        if (p > 0)
            raw->setAsyncAbort(true);
    });
    importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    EXPECT_TRUE(importer->asyncAbort());
    EXPECT_TRUE(importer->asyncResult().empty());
    // A caller tells an abort from a failure by this: the abort flag is set and there is no error.
    EXPECT_FALSE(importer->asyncError()) << importer->asyncError()->message;
}

// A row with fewer offsets than it counts cells is skipped, and a cell
// whose record would run past its row is empty; the rest of the table reads
// (make_fixtures.py writes both from the table A / 1).
TEST(Numbers13Import, ShortRowsAreSkippedAndCutCellsLeftEmpty)
{
    struct Case {
        const char *file;
        int64_t records;
    };
    // A skipped row leaves no record, hence 0. A cut cell loses only its value and its row still
    // counts, hence 1.
    for (const Case &c : {Case{"cells-past-offsets.numbers", 0}, Case{"cell-past-row.numbers", 1}}) {
        SCOPED_TRACE(c.file);
        SheetImport r = ds_import_sheets(fixture(c.file));
        ASSERT_FALSE(r.error) << r.error->message;
        DSDataTable *t = r.table("S (T)");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->num_records(), c.records);
        // A column that never met a value is not made.
        EXPECT_EQ(r.column("S (T)", "A"), nullptr);
    }
}

// In a column of texts a date reads through the long date and time styles
// and a checkbox as its number (make_fixtures.py: display_texts).
TEST(Numbers13Import, DatesAndCheckboxesInATextColumnReadAsTheirDisplayTexts)
{
    // Set before the import, because the dates are turned into texts while the table is read and
    // not when the test asks for them.
    DSLocale::setCurrentLocaleIdentifier("en_US");
    SheetImport r = ds_import_sheets(fixture("display-texts.numbers"));
    ASSERT_FALSE(r.error) << r.error->message;
    const std::vector<std::string> texts = ds_texts(r.column("S (T)", "A"));
    // The size is asserted first, since the lines below index all four texts.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "pear");
    // 2020-03-14 15:09:26 GMT in en_US's long styles.
    EXPECT_NE(texts[1].find("March 14, 2020"), std::string::npos) << texts[1];
    // The date and the time are looked for separately, as the words and spaces between them belong
    // to the locale's data. Hour 15 reads as 3 on the twelve-hour clock.
    EXPECT_NE(texts[1].find("3:09:26"), std::string::npos) << texts[1];
    // The number is used, not the TRUE or FALSE label that a column of checkboxes would carry.
    EXPECT_EQ(texts[2], "1");
    EXPECT_EQ(texts[3], "0");
}

// Unlike the damaged cells above, which cost one value or one row, these faults end the import: it
// must leave an error and no table.
TEST(Numbers13Import, MalformedArchivesFailWithAClearErrorAndAddNothing)
{
    struct Case {
        const char *file;
        DSImportError code;
        // Only a part of the message, searched for with find, so the importer may put names or
        // numbers around it.
        const char *message;
    };
    // The rows go from the outside in: Snappy chunks, the archive's headers, keys that point at
    // nothing, and last the cell records. A dangling key gives IndexOutOfRange, unreadable bytes
    // give ParserFailed.
    const Case cases[] = {
        {"bad-chunk-length.numbers", DSImportError::ParserFailed, "Bad chunk length in snappy stream"},
        {"bad-chunk-kind.numbers", DSImportError::ParserFailed, "Unknown chunk kind in snappy stream"},
        {"oversized-snappy.numbers", DSImportError::EntryTooLarge, "expands past the size allowed"},
        {"truncated-header.numbers", DSImportError::ParserFailed, "Failed to read archive info"},
        {"absent-tile.numbers", DSImportError::IndexOutOfRange, "refers to a tile the Numbers '13 archive does not hold"},
        // A list the archive does not hold is empty: the header's text is not in it.
        {"absent-list.numbers", DSImportError::IndexOutOfRange, "refers to text 1, which its table does not hold"},
        {"text-index.numbers", DSImportError::IndexOutOfRange, "refers to text 99, which its table does not hold"},
        {"format-index.numbers", DSImportError::IndexOutOfRange, "refers to format 55, which its table does not hold"},
        {"popup-index.numbers", DSImportError::IndexOutOfRange, "chooses past its menu"},
        {"bad-version.numbers", DSImportError::ParserFailed, "Unrecognized version of Numbers"},
        {"bad-v3-cell.numbers", DSImportError::ParserFailed, "Mal-formed cell in Numbers '13 archive"},
    };
    for (const Case &c : cases) {
        SheetImport r = ds_import_sheets(fixture(c.file));
        ASSERT_TRUE(r.ran) << c.file;
        EXPECT_TRUE(r.tables.empty()) << c.file;
        // Has to be an ASSERT, because the lines after it dereference the error.
        ASSERT_TRUE(r.error) << c.file;
        EXPECT_TRUE(ds_error_is(*r.error, c.code)) << c.file << ": " << r.error->domain << " " << r.error->code
                                                   << " " << r.error->message;
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.file << ": " << r.error->message;
    }
}

// --- The container, over bytes made here.

namespace {

// Makes one chunk as the container stores it: a byte for the kind, three for the length of the
// compressed block, low byte first, then the block. "abc" compresses to 5 bytes, so its header is
// 00 05 00 00.
std::string chunk(const std::string &plain, uint8_t kind = 0)
{
    std::string block;
    snappy::Compress(plain.data(), plain.size(), &block);
    // The kind takes the low 8 bits and the length the 24 above. Copied out on a little-endian
    // machine, the kind comes first.
    const uint32_t word = static_cast<uint32_t>(block.size()) << 8 | kind;
    std::string out(4, '\0');
    std::memcpy(out.data(), &word, 4);
    return out + block;
}

// Protobuf's variable-length integer, seven bits to a byte with the lowest group first: 300
// becomes AC 02. The loop tests at its end so that 0 still gives one byte.
std::string varint(uint64_t n)
{
    std::string out;
    do {
        uint8_t b = n & 0x7f;
        n >>= 7;
        // n has already been shifted here, so it tells whether another byte follows, which is what
        // the high bit must say.
        out.push_back(static_cast<char>(n ? b | 0x80 : b));
    } while (n);
    return out;
}

// An object: its identifier and payloads of the given types (hand-encoded
// ArchiveInfo: field 1 varint, field 2 MessageInfo {1: type, 3: length}).
std::string object(uint64_t id, const std::vector<std::pair<uint32_t, std::string>> &payloads)
{
    // A tag byte is the field number times 8 plus the wire type: 08 is field 1 as a varint, 18
    // field 3 as a varint, 12 field 2 with a length. object(5, {{7, "a"}}) gives the info 08 05 12
    // 04 08 07 18 01.
    std::string info = "\x08" + varint(id);
    std::string body;
    for (const auto &[type, bytes] : payloads) {
        const std::string m = "\x08" + varint(type) + "\x18" + varint(bytes.size());
        info += "\x12" + varint(m.size()) + m;
        body += bytes;
    }
    // The info is preceded by its length, but the payloads follow it bare and back to back. A
    // reader can find where each one ends only from the lengths in the info.
    return varint(info.size()) + info + body;
}

// Notes each payload it is given as "object:type:bytes" and asks for type 7 only, so a payload of
// another type in seen means that wants was not obeyed.
struct Recorder : DSNumbers13Visitor {
    std::vector<std::string> seen;
    bool wants(uint32_t type) const override { return type == 7; }
    bool payload(uint64_t object, uint32_t type, std::string_view bytes) override
    {
        // The bytes are copied into a string, so the notes do not depend on the stream that the
        // view points into.
        seen.push_back(std::to_string(object) + ":" + std::to_string(type) + ":" + std::string(bytes));
        return true;
    }
};

} // namespace

TEST(Numbers13Container, ChunksDecodeOrFailWithTheirReason)
{
    struct Case {
        const char *what;
        std::string stored;
        bool ok;
        std::string plain;
        const char *message;
    };
    const std::string two = chunk("hello ") + chunk("world");
    std::string past = chunk("abc");
    // Byte 1 is the low byte of the length. It goes from 5 to 6 while the block keeps its 5 bytes.
    past[1] = static_cast<char>(past[1] + 1); // one byte past the end
    // A Snappy block opens with the length it claims to expand to, here 2 to the power of 28, so
    // the claim can be refused before anything is unpacked.
    std::string oversized = varint(uint64_t(1) << 28) + "\x00\x61";
    // The header is put together by hand, with only the low byte of the length filled in, which is
    // enough for a block this small. The count given to std::string is needed because the literal
    // is a zero byte.
    oversized = std::string("\0", 1) + char(oversized.size()) + std::string(2, '\0') + oversized;
    const Case cases[] = {
        {"four bytes or fewer", std::string("\1\2\3\4", 4), true, "", nullptr},
        {"two chunks concatenate", two, true, "hello world", nullptr},
        {"a short tail is ignored", two + std::string("\x09\x09\x09\x09", 4), true, "hello world", nullptr},
        {"kind other than 0", chunk("abc", 1), false, "", "Unknown chunk kind"},
        {"length past the end", past, false, "", "Bad chunk length"},
        {"not Snappy", std::string("\0\3\0\0\xff\xff\xff", 7), false, "", "Error while decompressing"},
        {"claims more than Snappy can give", oversized, false, "", "expands past the size allowed"},
    };
    for (const Case &c : cases) {
        std::string out;
        DSError error;
        EXPECT_EQ(ds_numbers13_decompress(c.stored, out, "Index/X.iwa", &error), c.ok) << c.what;
        // The text is compared only on success and the message only on failure; the cases that
        // succeed have a null message, which must not reach find.
        if (c.ok)
            EXPECT_EQ(out, c.plain) << c.what;
        else
            EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
    }
    // A cap on the whole file, below what its blocks add up to.
    std::string out;
    DSError error;
    // The two blocks give 6 and 5 bytes. Each is under the cap of 8 and only their sum of 11 is
    // over it, so the cap must apply to the running total.
    EXPECT_FALSE(ds_numbers13_decompress(two, out, "Index/X.iwa", &error, 8));
    EXPECT_TRUE(ds_error_is(error, DSImportError::EntryTooLarge));
}

TEST(Numbers13Container, WalkSkipsUnwantedPayloadsAndChecksLengths)
{
    // An unwanted payload need not parse; wanted ones arrive in order.
    const std::string stream = object(5, {{7, "a"}, {9, "\xff\xff"}, {7, "bc"}}) + object(6, {{7, ""}});
    Recorder r;
    DSError error;
    EXPECT_EQ(ds_numbers13_walk(stream, r, &error), DSNumbers13Walk::Done);
    // An empty payload is still reported, as "6:7:", and the second object shows that the walk
    // finds its place again after the skipped payload.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"5:7:a", "5:7:bc", "6:7:"}));

    struct Case {
        const char *what;
        std::string stream;
        const char *message;
    };
    const std::string good = object(5, {{7, "abcd"}});
    // The cuts fall in three places: a length byte that announces another but is the last, a
    // header said to have 200 bytes with only 2 there, and a payload that lacks the last of its 4
    // bytes.
    const Case cases[] = {
        {"header length cut", std::string("\x80", 1), "Failed to read archive info length"},
        {"header past the end", varint(200) + "\x08\x01", "Failed to read archive info"},
        {"payload past the end", good.substr(0, good.size() - 1), "runs past the end"},
    };
    for (const Case &c : cases) {
        Recorder rec;
        DSError e;
        EXPECT_EQ(ds_numbers13_walk(c.stream, rec, &e), DSNumbers13Walk::Failed) << c.what;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.message;
        // The payload that was cut short is of a wanted type, yet it must not be handed over in
        // part.
        EXPECT_TRUE(rec.seen.empty()) << c.what;
    }
}

// --- Cell records and formats.

namespace {

// Builds a cell record: a 12-byte header, then rest. Flags are stored at bytes 4 and 5 and the
// extra flags at 8 to 10, low byte first, so bits of extra above 23 are dropped. record(4, 2, 1 <<
// 5, 1, ...) starts 04 02 00 00 20 00 00 00 01 00 00 00.
std::string record(int version, int type, uint16_t flags, uint32_t extra, const std::string &rest)
{
    std::string r(12, '\0');
    r[0] = static_cast<char>(version);
    // The type sits in byte 1 in version 4 and in byte 2 in version 3, which also needs 0xFF in
    // byte 3 to be accepted.
    r[version == 4 ? 1 : 2] = static_cast<char>(type);
    if (version == 3)
        r[3] = '\xff';
    r[4] = static_cast<char>(flags & 0xff);
    r[5] = static_cast<char>(flags >> 8);
    r[8] = static_cast<char>(extra & 0xff);
    r[9] = static_cast<char>((extra >> 8) & 0xff);
    r[10] = static_cast<char>((extra >> 16) & 0xff);
    return r + rest;
}

std::string f64(double v)
{
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Passes the exact length, on which the decoder depends: it finds the fields by counting back from
// the end of the record.
bool decode(const std::string &bytes, DSNumbers13Record &r, DSError *error = nullptr)
{
    return ds_numbers13_decode_record(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), r, error);
}

} // namespace

TEST(Numbers13Cells, RecordsOfBothVersions)
{
    // One record is reused for all the calls, so decoding must clear what the call before left.
    // The last check relies on it: the number was 7 just before and must be gone.
    DSNumbers13Record r;
    // Version 4, no extra flags: no tail, the float is the last 8 bytes.
    ASSERT_TRUE(decode(record(4, 2, 1 << 5, 0, f64(2.5)), r));
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.formatKey, 0u);
    EXPECT_EQ(r.number.value_or(NA), 2.5);
    // A 4-byte format key in the tail after the float.
    ASSERT_TRUE(decode(record(4, 2, 1 << 5, 1, f64(-1) + u32(9)), r));
    // The record has 24 bytes: the key is the last 4 and the float the 8 before them. Were the
    // tail not counted, the float would be read 4 bytes too late.
    EXPECT_EQ(r.formatKey, 9u);
    EXPECT_EQ(r.number.value_or(NA), -1);
    // Version 3 with byte 3 0xFF; its type is byte 2.
    ASSERT_TRUE(decode(record(3, 3, 1 << 1, 0, u32(17)), r));
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.textKey.value_or(0), 17u);
    std::string bad = record(3, 2, 1 << 2, 0, f64(1));
    bad[3] = '\x01';
    DSError error;
    EXPECT_FALSE(decode(bad, r, &error));
    EXPECT_EQ(error.message, "Mal-formed cell in Numbers '13 archive");
    // Byte 3 is still wrong, yet the message is now that of the version.
    bad[0] = 5;
    EXPECT_FALSE(decode(bad, r, &error));
    EXPECT_EQ(error.message, "Unrecognized version of Numbers");
    // Flags announcing more than is there: read back from the shorter end.
    ASSERT_TRUE(decode(record(4, 2, (1 << 5) | (1 << 6) | (1 << 1), 0, f64(7)), r));
    EXPECT_EQ(r.number.value_or(NA), 7);
    // Too short to hold a float: none.
    ASSERT_TRUE(decode(record(4, 2, 1 << 5, 0, "ab"), r));
    // The call itself succeeds: a record too short for its number is an empty cell, not an error.
    EXPECT_FALSE(r.number);
}

// The tail is what follows the fields at the end of a record. A wrong length shifts the place from
// which the fields are counted back, and with it each value read.
TEST(Numbers13Cells, TailLengthsFromTheExtraFlags)
{
    struct Case {
        uint32_t extra;
        int version;
        size_t tail;
    };
    // The lengths do not simply add up by bit. Bit 18 alone gives 8 in version 4, but with bit 0
    // only 4, while the same pair gives 8 in version 3. Bit 2 gives nothing alone and 4 together
    // with bit 4.
    for (const Case &c : {Case{0, 4, 0}, Case{1, 4, 4}, Case{1 | (1u << 21), 4, 8}, Case{1 | (1u << 18), 4, 4},
                          Case{1 | (1u << 18), 3, 8}, Case{(1u << 2) | (1u << 4), 4, 4}, Case{1u << 2, 4, 0},
                          Case{1u << 16, 4, 4}, Case{1u << 18, 4, 8}})
        EXPECT_EQ(ds_numbers13_tail_length(c.extra, c.version), c.tail) << std::hex << c.extra << " v" << c.version;
    // Bit 5 announces the 8-byte float, which leaves 4 bytes for bit 2. Both versions agree on
    // this.
    EXPECT_EQ(ds_numbers13_fields_length((1 << 2) | (1 << 5), 3), 12u);
    EXPECT_EQ(ds_numbers13_fields_length((1 << 2) | (1 << 5), 4), 12u);
    EXPECT_EQ(ds_numbers13_fields_length((1 << 10) | (1 << 11), 4), 8u);
    // Bit 10 adds nothing by itself, although with bit 11 the length is 8.
    EXPECT_EQ(ds_numbers13_fields_length(1 << 10, 4), 0u);
}

TEST(Numbers13Cells, FormatsBecomePatternsDurationsAndMenus)
{
    using K = DSNumbers13Format::Kind;
    // The lists know one menu, key 40. A format that names key 41 must come out as no format, not
    // as an empty menu.
    DSNumbers13Lists lists;
    lists.choices[40] = {DSNumbers13Choice{DSNumbers13Choice::Kind::Text, 0, "x"}};
    struct Case {
        const char *what;
        DSNumbers13FormatFields f;
        K kind;
        std::string pattern;
    };
    // Sets the type alone. The other fields stay unset, which is not the same as false or 0, as
    // the expected patterns show.
    auto fields = [](uint32_t type) {
        DSNumbers13FormatFields f;
        f.type = type;
        return f;
    };
    DSNumbers13FormatFields many = fields(256), percent = fields(258), currency = fields(257),
                            coded = fields(257), sci = fields(259), date = fields(261), bare = fields(256),
                            menu = fields(266), nomenu = fields(266), zero = fields(256), off = fields(256);
    // 253 is not taken as a count of decimals: the pattern gets eight optional places, the same 8
    // that the import test expects for Plain.
    many.decimalPlaces = 253, many.thousands = true;
    // The thousands flag is left unset here and the pattern has no digit before the point, ".00%".
    // Set to false, as for currency below, it gives "0.00".
    percent.decimalPlaces = 2;
    currency.decimalPlaces = 2, currency.thousands = false;
    // Copies currency, so it has to come after the line that fills it in.
    coded = currency, coded.currency = true;
    sci.decimalPlaces = 3, sci.thousands = false;
    date.dateTimeFormat = "d MMM y";
    menu.choiceListKey = 40;
    nomenu.choiceListKey = 41;
    // Zero places are still places given, so the pattern keeps its point, "#,##0."; when the
    // places are unset, as for off, there is none.
    zero.decimalPlaces = 0, zero.thousands = true;
    off.thousands = false;
    const Case cases[] = {
        {"many places", many, K::NumberPattern, "#,##0.########"},
        {"percent without thousands flag", percent, K::NumberPattern, ".00%"},
        {"currency without code", currency, K::NumberPattern, "0.00"},
        {"currency with code", coded, K::NumberPattern, "$0.00"},
        {"scientific", sci, K::NumberPattern, "0.000E+0"},
        {"a decimal point without digits", zero, K::NumberPattern, "#,##0."},
        {"thousands flag off", off, K::NumberPattern, "0"},
        {"nothing to show", bare, K::None, ""},
        {"date", date, K::DatePattern, "d MMM y"},
        {"menu", menu, K::Choices, ""},
        {"menu not there", nomenu, K::None, ""},
    };
    for (const Case &c : cases) {
        const DSNumbers13Format f = ds_numbers13_format(c.f, lists);
        EXPECT_EQ(f.kind, c.kind) << c.what;
        EXPECT_EQ(f.pattern, c.pattern) << c.what;
    }
    DSNumbers13FormatFields span = fields(268);
    // The smallest unit has the larger number: units are numbered from the longest to the
    // shortest.
    span.durationStyle = 2, span.smallestUnit = 16, span.largestUnit = 2;
    DSNumbers13Format d = ds_numbers13_format(span, lists);
    EXPECT_EQ(d.kind, K::Duration);
    EXPECT_EQ(d.durationStyle, 2);
    EXPECT_EQ(d.smallestUnit, 16);
    EXPECT_EQ(d.largestUnit, 2);
    // Automatic units win over the given ones, 16 and 2, which are both reported as 0.
    span.automaticUnits = true;
    d = ds_numbers13_format(span, lists);
    EXPECT_EQ(d.smallestUnit, 0);
    EXPECT_EQ(d.largestUnit, 0);
    // The style is what makes a duration format; without it the type and the units count for
    // nothing.
    span.durationStyle.reset();
    EXPECT_EQ(ds_numbers13_format(span, lists).kind, K::None);
}

// --- The schema's required fields and the lists, over messages made here.

namespace {

// The partial form is needed because the tests write messages that lack required fields on
// purpose, which the ordinary call does not allow.
std::string serialized(const google::protobuf::MessageLite &m) { return m.SerializePartialAsString(); }

// A table model that parses, from which the test below takes one field at a time. Calling a
// mutable_ function is enough to make a sub-message present, even an empty one, so tiles and
// rowtiletree need no contents.
TST::TableModelArchive table_model()
{
    TST::TableModelArchive m;
    TST::DataStore *store = m.mutable_data_store();
    store->mutable_tiles();
    store->mutable_stringtable()->set_identifier(1);
    store->mutable_styletable()->set_identifier(2);
    store->mutable_rowtiletree();
    store->mutable_formattable()->set_identifier(3);
    m.set_size_hint(1);
    m.set_field_7(1);
    m.set_table_name("T");
    return m;
}

} // namespace

TEST(Numbers13Schema, MessagesLackingARequiredFieldFailToParse)
{
    TST::TableModelArchive parsed;
    // The untouched message has to parse first, or the failures below would prove nothing about
    // the field taken away.
    ASSERT_TRUE(ds_numbers13_parse(parsed, serialized(table_model())));
    struct Case {
        const char *what;
        void (*change)(TST::TableModelArchive &);
    };
    const Case cases[] = {
        {"no table_name", [](TST::TableModelArchive &m) { m.clear_table_name(); }},
        {"no size_hint", [](TST::TableModelArchive &m) { m.clear_size_hint(); }},
        {"no field 7", [](TST::TableModelArchive &m) { m.clear_field_7(); }},
        {"data store without styletable",
         [](TST::TableModelArchive &m) { m.mutable_data_store()->clear_styletable(); }},
    };
    for (const Case &c : cases) {
        // A fresh message for each case, so exactly one field is missing each time.
        TST::TableModelArchive m = table_model();
        c.change(m);
        EXPECT_FALSE(ds_numbers13_parse(parsed, serialized(m))) << c.what;
    }
    // An enum value outside its declared set counts as absent: a required
    // one fails, an optional one is just not there.
    TSCE::CellValueArchive value;
    value.set_cell_type(TSCE::NUMBER_VALUE);
    std::string bytes = serialized(value);
    // Byte 0 is the field's tag and byte 1 its value, which is overwritten in the bytes because
    // the generated setter takes only declared values.
    bytes[1] = 6;
    EXPECT_FALSE(ds_numbers13_parse(value, bytes));
    TST::TableDataList list;
    list.set_listtype(TST::TableDataList::STRING);
    list.add_entries()->set_key(1);
    list.mutable_entries(0)->set_field_2(1);
    bytes = serialized(list);
    bytes[1] = 11;
    // The parse succeeds and only the type is gone; the entry after it is kept.
    ASSERT_TRUE(ds_numbers13_parse(list, bytes));
    EXPECT_FALSE(list.has_listtype());
    EXPECT_EQ(list.entries_size(), 1);
}

TEST(Numbers13Lists, RichTextsAndMenusCountOnlyAfterWhatTheyBelongTo)
{
    // Writes a list with one entry that refers to another object. The kind of list decides which
    // field holds the reference, so target ends up where the reader looks for that kind.
    auto list_of = [](TST::TableDataList::ListType type, uint32_t key, uint64_t target) {
        TST::TableDataList l;
        l.set_listtype(type);
        TST::TableDataList::ListEntry *e = l.add_entries();
        e->set_key(key);
        e->set_field_2(1);
        if (type == TST::TableDataList::RICH_TEXT_PAYLOAD)
            e->mutable_richtextpayload()->set_identifier(target);
        else
            e->mutable_reference()->set_identifier(target);
        return serialized(l);
    };
    TST::RichTextPayloadArchive payload;
    payload.mutable_storage()->set_identifier(30);
    TSWP::StorageArchive storage;
    // A storage may hold its text in several pieces, which are joined with nothing between them.
    storage.add_text("in ");
    storage.add_text("order");
    // List 10 → payload 20 → storage 30, in stream order: the text counts.
    const std::string rich = object(10, {{6005, list_of(TST::TableDataList::RICH_TEXT_PAYLOAD, 4, 20)}});
    DSNumbers13Lists lists;
    DSError error;
    ASSERT_TRUE(ds_numbers13_read_lists(rich + object(20, {{6218, serialized(payload)}}) +
                                            object(30, {{2001, serialized(storage)}}),
                                        0, lists, &error))
        << error.message;
    // Rich texts are found first by the identifier of their list, 10, and then by the entry's key,
    // 4.
    EXPECT_EQ(lists.richTexts[10][4].value_or("<none>"), "in order");
    // The storage before its payload: the key is there, its text is not.
    DSNumbers13Lists early;
    ASSERT_TRUE(ds_numbers13_read_lists(rich + object(30, {{2001, serialized(storage)}}) +
                                            object(20, {{6218, serialized(payload)}}),
                                        0, early, &error));
    // The count comes first because the [] below would itself add a missing key and hide the
    // difference.
    EXPECT_EQ(early.richTexts[10].count(4), 1u);
    EXPECT_FALSE(early.richTexts[10][4]);

    // A pop-up menu that no list entry named before it fails.
    TST::PopUpMenuModel menu;
    TSCE::CellValueArchive *choice = menu.add_choices();
    choice->set_cell_type(TSCE::STRING_VALUE);
    choice->mutable_string_value()->set_value("yes");
    choice->mutable_string_value()->mutable_format()->set_format_type(256);
    const std::string named = object(11, {{6005, list_of(TST::TableDataList::MULTIPLE_CHOICE_LIST_FORMAT, 7, 40)}});
    const std::string model = object(40, {{6206, serialized(menu)}});
    DSNumbers13Lists menus;
    ASSERT_TRUE(ds_numbers13_read_lists(named + model, 0, menus, &error)) << error.message;
    // Menus are found by the entry's key alone, 7, without the identifier of the list, 11. The
    // size is asserted before the first choice is read.
    ASSERT_EQ(menus.choices[7].size(), 1u);
    EXPECT_EQ(menus.choices[7][0].text, "yes");
    DSNumbers13Lists orphan;
    // The same two objects in the opposite order. A rich text out of order is quietly left without
    // its text, but a menu out of order fails the whole read.
    EXPECT_FALSE(ds_numbers13_read_lists(model + named, 0, orphan, &error));
    EXPECT_NE(error.message.find("belongs to no list"), std::string::npos) << error.message;
}
