// The workbook importers (Excel 97-2003, XLSX, Numbers '09) over files
// written by openpyxl, xlwt and LibreOffice (tests/fixtures/sheets/
// make_fixtures.py, whose values are the reference here), by hand for the
// cases no program writes (make_edge_cases.py), and Numbers '09 packages
// made by make_numbers09.py.
#include <gtest/gtest.h>

#include <cmath>

#include "DSColumnLink.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterNumbers09.h"
#include "DSDataImporterNumbers13.h"
#include "DSDataImporterXLS.h"
#include "DSDataImporterXLSX.h"
#include "DSImportError.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "ds_excel_builtin_formats.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

void expect_values(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " record " << i << ": " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << what << " record " << i;
    }
}

int64_t style_of(DSColumn *c)
{
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    auto *f = n ? dynamic_cast<DSNumberFormatter *>(n->number_formatter()) : nullptr;
    return f ? f->number_style() : -1;
}

const DSValue kBooleanLabels =
    DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}});

// The "Mixed" sheet of make_fixtures.py, as each writer stored it.
struct MixedFile {
    const char *file;
    bool listsEmptyRow;     // XLSX keeps the styled empty row as a record
    bool stampMilliseconds; // xlwt drops a date's microseconds
    bool hasWeek;           // the xlwt files have no "Week" column
    bool is1904;
};

const MixedFile kMixedFiles[] = {
    {"types.xlsx", true, true, true, false},       {"types-lo.xlsx", true, true, true, false},
    {"epoch1904.xlsx", true, true, true, true},    {"types.xls", false, false, false, false},
    {"types-lo.xls", false, true, true, false},    {"epoch1904.xls", false, false, false, true},
    {"epoch1904-lo.xls", false, true, true, true},
};

// Inserts a missing value where the XLSX files list the empty row.
std::vector<double> rows(const MixedFile &f, std::vector<double> v, double missing = NA)
{
    if (f.listsEmptyRow)
        v.insert(v.begin() + 2, missing);
    return v;
}

std::vector<std::string> text_rows(const MixedFile &f, std::vector<std::string> v)
{
    if (f.listsEmptyRow)
        v.insert(v.begin() + 2, "<missing>");
    return v;
}

} // namespace

TEST(SheetImport, MixedSheetOfEveryWriterKeepsKindsValuesAndFormats)
{
    for (const MixedFile &f : kMixedFiles) {
        SCOPED_TRACE(f.file);
        SheetImport r = ds_import_sheets(ds_sheet_fixture(f.file));
        ASSERT_TRUE(r.ran);
        ASSERT_FALSE(r.error) << r.error->message;
        // The empty sheet gives no table.
        ASSERT_EQ(r.tables.size(), 2u);
        EXPECT_EQ(r.tables[0]->name(), "Mixed");
        EXPECT_EQ(r.tables[1]->name(), "Second Sheet");
        DSDataTable *mixed = r.tables[0];
        SCOPED_TRACE(ds_describe(mixed));
        EXPECT_EQ(mixed->num_records(), f.listsEmptyRow ? 4 : 3);
        std::vector<std::string> names = {"Name",  "Count", "Price", "Share", "Born", "Start", "Stamp",
                                          "Elapsed", "Flag", "Error", "Code"};
        if (f.hasWeek)
            names.push_back("Week");
        names.push_back("Merged");
        EXPECT_EQ(ds_column_names(mixed), names);

        struct Kind {
            const char *column, *kind;
        };
        for (const Kind &k : {Kind{"Name", "text"}, Kind{"Count", "number"}, Kind{"Price", "number"},
                              Kind{"Share", "number"}, Kind{"Born", "time"}, Kind{"Start", "time of day"},
                              Kind{"Stamp", "time"}, Kind{"Elapsed", "number"}, Kind{"Flag", "number"},
                              Kind{"Error", "number"}, Kind{"Code", "text"}, Kind{"Merged", "text"}})
            EXPECT_EQ(ds_kind(r.column("Mixed", k.column)), k.kind) << k.column;

        EXPECT_EQ(ds_texts(r.column("Mixed", "Name")), text_rows(f, {"Ada", "Bo", "Cy"}));
        expect_values(ds_numbers(r.column("Mixed", "Count")), rows(f, {3, 4, NA}), "Count");
        expect_values(ds_numbers(r.column("Mixed", "Price")), rows(f, {12.5, 7, 1234.56}), "Price");
        expect_values(ds_numbers(r.column("Mixed", "Share")), rows(f, {0.25, 0.5, 1}), "Share");
        EXPECT_EQ(style_of(r.column("Mixed", "Price")), 2);
        EXPECT_EQ(style_of(r.column("Mixed", "Share")), 3);
        EXPECT_EQ(style_of(r.column("Mixed", "Elapsed")), DSNumberFormatter::kDurationStyle);
        // Elapsed times are durations in seconds.
        expect_values(ds_numbers(r.column("Mixed", "Elapsed")), rows(f, {43200, 131400, 0}), "Elapsed");
        // 15 January 1900 lies before the 1900 system's false leap day.
        expect_values(ds_times(r.column("Mixed", "Born")),
                      rows(f, {ds_gmt(2020, 1, 1), ds_gmt(1900, 1, 15), ds_gmt(1900, 3, 1)}), "Born");
        expect_values(ds_intervals(r.column("Mixed", "Born")), rows(f, {86400, 86400, 86400}, 0), "Born intervals");
        expect_values(ds_times(r.column("Mixed", "Start")), rows(f, {18 * 3600, 6 * 3600 + 45 * 60, 0}), "Start");
        expect_values(ds_intervals(r.column("Mixed", "Start")), rows(f, {60, 60, 60}, 0), "Start intervals");
        const double ms = f.stampMilliseconds ? 1 : 0;
        expect_values(ds_times(r.column("Mixed", "Stamp")),
                      rows(f, {ds_gmt(2020, 1, 1, 8, 30, 15 + 0.25 * ms), ds_gmt(1999, 12, 31, 23, 59, 59 + 0.5 * ms),
                               ds_gmt(2024, 2, 29, 12, 0, 0)}),
                      "Stamp");
        expect_values(ds_intervals(r.column("Mixed", "Stamp")), rows(f, {0.001, 0.001, 0.001}, 0), "Stamp intervals");

        DSColumn *flag = r.column("Mixed", "Flag");
        expect_values(ds_numbers(flag), rows(f, {1, 0, 1}), "Flag");
        EXPECT_TRUE(flag->treat_as_categories());
        EXPECT_EQ(flag->category_labels(), kBooleanLabels);
        // Error values are missing; the column takes its kind from the 5.
        expect_values(ds_numbers(r.column("Mixed", "Error")), rows(f, {NA, NA, 5}), "Error");
        // Texts holding "#" stay texts.
        EXPECT_EQ(ds_texts(r.column("Mixed", "Code")), text_rows(f, {"No. #1", "#2", "3"}));
        // A merged range keeps its value in its first cell only.
        EXPECT_EQ(ds_texts(r.column("Mixed", "Merged")), text_rows(f, {"both", "<missing>", "<missing>"}));
        if (f.hasWeek) {
            // d/m/yyyy" (#)": a date format, its "#" being quoted text.
            EXPECT_EQ(ds_kind(r.column("Mixed", "Week")), "time");
            expect_values(ds_times(r.column("Mixed", "Week")),
                          rows(f, {ds_gmt(2021, 5, 3), ds_gmt(2021, 5, 10), ds_gmt(2021, 5, 17)}), "Week");
        }

        EXPECT_EQ(r.tables[1]->num_records(), 5);
        expect_values(ds_numbers(r.column("Second Sheet", "Value")), {1.5, 3, 4.5, 6, 7.5}, "Value");
    }
}

TEST(SheetImport, DateSystemFollowsTheWorkbookFlag)
{
    struct Case {
        const char *file;
        std::vector<double> dates; // serials 0 and 366
    };
    const Case cases[] = {
        {"epoch1904-true.xlsx", {ds_gmt(1904, 1, 1), ds_gmt(1905, 1, 1)}},
        {"epoch1904-one.xlsx", {ds_gmt(1904, 1, 1), ds_gmt(1905, 1, 1)}},
        // Serial 0 is the day before 1 January 1900 (shown as 0 January);
        // 366 is 31 December 1900, after the false leap day.
        {"epoch1900-false.xlsx", {ds_gmt(1899, 12, 31), ds_gmt(1900, 12, 31)}},
    };
    for (const Case &c : cases) {
        SheetImport r = ds_import_sheets(ds_sheet_fixture(c.file));
        ASSERT_EQ(r.tables.size(), 1u) << c.file;
        expect_values(ds_times(r.column("S", "D")), c.dates, c.file);
    }
}

TEST(SheetImport, XLSXEdgeCasesOfTheFormat)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("edge.xlsx"), /*detectDates=*/true);
    ASSERT_FALSE(r.error) << r.error->message;
    // Sheets come through the relationships: "First" is worksheet 2, the
    // chart sheet holds no table.
    ASSERT_EQ(r.tables.size(), 2u);
    EXPECT_EQ(r.tables[0]->name(), "First");
    EXPECT_EQ(r.tables[1]->name(), "Second");
    EXPECT_EQ(ds_texts(r.column("Second", "K")), (std::vector<std::string>{"second"}));

    DSDataTable *t = r.tables[0];
    SCOPED_TRACE(ds_describe(t));
    // A1 and C1 without B1: B is named with the empty string; the value in
    // Z2, right of the header, is dropped. A listed row without cells is a
    // record of missing values.
    EXPECT_EQ(t->num_records(), 4);
    EXPECT_EQ(ds_column_names(t), (std::vector<std::string>{"Name", "", "When", "Shared", "Clock", "Flag", "Err",
                                                             "Num", "Iso", "Span"}));
    // Cells without a reference take the next column; inline strings join
    // their runs and leave their phonetic runs out.
    EXPECT_EQ(ds_texts(r.column("First", "Name")),
              (std::vector<std::string>{"no ref", "two runs", "<missing>", "last"}));
    expect_values(ds_numbers(r.column("First", "")), {7, NA, NA, NA}, "B");
    // Serials 61, 59 and 1: 1 March, 28 February and 1 January 1900.
    expect_values(ds_times(r.column("First", "When")),
                  {ds_gmt(1900, 3, 1), ds_gmt(1900, 2, 28), NA, ds_gmt(1900, 1, 1)}, "When");
    EXPECT_EQ(ds_texts(r.column("First", "Shared")),
              (std::vector<std::string>{"Rich text", "Shared", "<missing>", "<missing>"}));
    EXPECT_EQ(ds_kind(r.column("First", "Clock")), "time of day");
    expect_values(ds_times(r.column("First", "Clock")), {18 * 3600, 6 * 3600, NA, NA}, "Clock");
    expect_values(ds_numbers(r.column("First", "Flag")), {1, 0, NA, NA}, "Flag");
    // Known error codes are missing; any other error text is a text.
    EXPECT_EQ(ds_kind(r.column("First", "Err")), "text");
    EXPECT_EQ(ds_texts(r.column("First", "Err")),
              (std::vector<std::string>{"<missing>", "#BOGUS", "<missing>", "<missing>"}));
    // " 12 " in a numeric column is 12; spaces only are missing.
    expect_values(ds_numbers(r.column("First", "Num")), {3.5, 12, NA, NA}, "Num");
    // t="d" cells are ISO dates.
    EXPECT_EQ(ds_kind(r.column("First", "Iso")), "time");
    expect_values(ds_times(r.column("First", "Iso")), {ds_gmt(2021, 6, 1, 10, 30), ds_gmt(2021, 6, 2), NA, NA},
                  "Iso");
    EXPECT_EQ(style_of(r.column("First", "Span")), DSNumberFormatter::kDurationStyle);
    expect_values(ds_numbers(r.column("First", "Span")), {43200, NA, NA, NA}, "Span");

    SheetImport prefixed = ds_import_sheets(ds_sheet_fixture("prefixed.xlsx"));
    ASSERT_EQ(prefixed.tables.size(), 1u);
    expect_values(ds_numbers(prefixed.column("S", "P")), {5}, "x: prefix");
    SheetImport widest = ds_import_sheets(ds_sheet_fixture("widest.xlsx"));
    ASSERT_EQ(widest.tables.size(), 1u);
    expect_values(ds_numbers(widest.column("S", "last")), {2}, "column XFD");
    SheetImport unordered = ds_import_sheets(ds_sheet_fixture("out-of-order.xlsx"));
    ASSERT_EQ(unordered.tables.size(), 1u);
    EXPECT_EQ(ds_column_names(unordered.tables[0]), (std::vector<std::string>{"", "c"}));
    expect_values(ds_numbers(unordered.column("S", "c")), {3}, "out of order");
    SheetImport no_strings = ds_import_sheets(ds_sheet_fixture("no-shared-strings.xlsx"));
    ASSERT_EQ(no_strings.tables.size(), 1u);
    expect_values(ds_numbers(no_strings.column("S", "A")), {2}, "no shared strings");
}

TEST(SheetImport, MalformedFilesFailWithAClearErrorAndAddNothing)
{
    struct Case {
        const char *file;
        DSImportError code;
        const char *message;
    };
    const Case cases[] = {
        {"truncated.xlsx", DSImportError::ReadFailed, "is not a zip archive, or the archive is damaged"},
        {"lying-size.xlsx", DSImportError::ReadFailed, "the archive is damaged"},
        {"bomb.xlsx", DSImportError::EntryTooLarge, "is too large to be read"},
        {"not-xml.xlsx", DSImportError::ParserFailed, "no element found in xl/worksheets/sheet1.xml"},
        {"no-styles.xlsx", DSImportError::PartMissing, "Unable to locate styles.xml in zip file"},
        {"wide.xlsx", DSImportError::IndexOutOfRange, "Invalid cell reference “XFE1”"},
        {"bad-shared-string.xlsx", DSImportError::IndexOutOfRange, "Shared string number “5” is out of range"},
        {"bad-style.xlsx", DSImportError::IndexOutOfRange, "Style number 9 is out of range"},
        {"truncated.xls", DSImportError::ReadFailed,
         "Error reading XLS file truncated.xls: not an Excel 97-2003 workbook"},
        {"cut-records.xls", DSImportError::ReadFailed,
         "Error reading XLS file cut-records.xls: the workbook stream is cut short"},
        {"bad-sst-index.xls", DSImportError::IndexOutOfRange, "shared string 70000 is out of range"},
        {"bad-xf-index.xls", DSImportError::IndexOutOfRange, "cell format 4000 is out of range"},
        // A compound file of one "Book" stream (tests/fuzz/make_excel5_seed.c).
        {"excel5.xls", DSImportError::ReadFailed, "workbooks of Excel 5 and 95 are not read"},
        {"not-xml.numbers", DSImportError::ParserFailed, "not well-formed (invalid token) in index.xml"},
    };
    for (const Case &c : cases) {
        SheetImport r = ds_import_sheets(ds_sheet_fixture(c.file));
        ASSERT_TRUE(r.ran) << c.file;
        EXPECT_TRUE(r.tables.empty()) << c.file;
        ASSERT_TRUE(r.error) << c.file;
        EXPECT_TRUE(ds_error_is(*r.error, c.code)) << c.file << ": " << r.error->domain << " " << r.error->code;
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.file << ": " << r.error->message;
    }
}

TEST(SheetImport, SharedStringsAcrossContinueRecords)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("strings.xls"));
    ASSERT_EQ(r.tables.size(), 1u);
    const std::vector<std::string> texts = ds_texts(r.column("Strings", "Text"));
    const std::vector<double> lengths = ds_numbers(r.column("Strings", "Length"));
    ASSERT_EQ(texts.size(), 1200u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        std::string want = "text " + std::to_string(n) + " ";
        for (int k = 0; k < n % 97; ++k)
            want += n % 3 == 0 ? "é" : "x";
        ASSERT_EQ(texts[i], want) << "record " << i;
        EXPECT_EQ(lengths[i], 6 + std::to_string(n).size() + n % 97) << "record " << i;
    }
}

// The text result of a formula follows it in a STRING record, after the
// SHRFMLA record when the formula is the first of a shared one.
TEST(SheetImport, FormulaTextsAfterTheirSharedFormula)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("shared-formula.xls"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(ds_texts(r.column("S", "Tag")), (std::vector<std::string>{"ax", "bx", "cx", "dx"}));
}

TEST(SheetImport, RowLimitStopsEachImporter)
{
    struct Case {
        const char *file;
        const char *table;
        int64_t limit;
    };
    for (const Case &c : {Case{"row-limit.xlsx", "S", 10}, Case{"types.xls", "Second Sheet", 2},
                          Case{"budget.numbers", "Notes (Table)", 3}}) {
        SheetImport r = ds_import_sheets(ds_sheet_fixture(c.file), false, c.limit);
        ASSERT_FALSE(r.error) << c.file << ": " << r.error->message;
        DSDataTable *t = r.table(c.table);
        ASSERT_NE(t, nullptr) << c.file;
        EXPECT_EQ(t->num_records(), c.limit) << c.file;
    }
    SheetImport r = ds_import_sheets(ds_sheet_fixture("row-limit.xlsx"), false, 10);
    expect_values(ds_numbers(r.column("S", "N")), {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "limited");
}

TEST(SheetImport, Numbers09TablesOfEverySheet)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("budget.numbers"), /*detectDates=*/true);
    ASSERT_FALSE(r.error) << r.error->message;
    std::vector<std::string> names;
    for (DSDataTable *t : r.tables)
        names.push_back(t->name());
    // A table without a name is "Table", a sheet without one "Sheet".
    EXPECT_EQ(names, (std::vector<std::string>{"Budget (Costs)", "Budget (Counts)", "Notes (Table)",
                                               "Notes (Header)", "Sheet (Costs)"}));
    DSDataTable *costs = r.table("Budget (Costs)");
    SCOPED_TRACE(ds_describe(costs));
    EXPECT_EQ(costs->num_records(), 4);
    EXPECT_EQ(ds_column_names(costs),
              (std::vector<std::string>{"Item", "Amount", "Day", "Clock", "Took", "Colour"}));
    // Rich text of two paragraphs is one value; the short row leaves its
    // last four columns missing.
    EXPECT_EQ(ds_texts(r.column("Budget (Costs)", "Item")),
              (std::vector<std::string>{"Rent", "First line\nsecond", "Short", "2020-03-04"}));
    expect_values(ds_numbers(r.column("Budget (Costs)", "Amount")), {1200.5, -3, 0, NA}, "Amount");
    EXPECT_EQ(ds_kind(r.column("Budget (Costs)", "Day")), "time");
    // A date whose style has no pattern is floored to the day.
    expect_values(ds_times(r.column("Budget (Costs)", "Day")),
                  {ds_gmt(2020, 1, 1), ds_gmt(2020, 1, 2), NA, ds_gmt(2020, 1, 3)}, "Day");
    EXPECT_EQ(ds_kind(r.column("Budget (Costs)", "Clock")), "time of day");
    expect_values(ds_times(r.column("Budget (Costs)", "Clock")), {18 * 3600 + 1800, 6 * 3600, NA, 0}, "Clock");
    EXPECT_EQ(style_of(r.column("Budget (Costs)", "Took")), DSNumberFormatter::kDurationStyle);
    expect_values(ds_numbers(r.column("Budget (Costs)", "Took")), {5400, 60, NA, 0}, "Took");
    // A pop-up menu gives its chosen entry only.
    EXPECT_EQ(ds_texts(r.column("Budget (Costs)", "Colour")),
              (std::vector<std::string>{"Blue", "Green", "<missing>", "Blue"}));

    // A date in the header names its column; the second column's cells end
    // after its third row.
    EXPECT_EQ(ds_column_names(r.table("Budget (Counts)")), (std::vector<std::string>{"2020-01-01", "Count"}));
    expect_values(ds_numbers(r.column("Budget (Counts)", "Count")), {1, 2, NA, NA}, "Count");
    EXPECT_EQ(r.table("Notes (Table)")->num_records(), 7);
    EXPECT_EQ(r.table("Notes (Header)")->num_records(), 0);
    expect_values(ds_numbers(r.column("Sheet (Costs)", "X")), {9}, "X");
}

// A grid's numrows is taken only as far as its listed rows or its cells
// reach: past them the file claims rows that nothing backs (a damaged
// file), which would hang the walk over the grid or fill columns without
// end. Rows the grid lists stay records, empty or not.
TEST(SheetImport, Numbers09GridSizeOnlyAsFarAsItsRowsAndCells)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("oversized.numbers"));
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.tables.size(), 4u);
    EXPECT_EQ(r.table("S (Endless)")->num_records(), 0);
    EXPECT_EQ(r.table("S (Stops)")->num_records(), 0);
    EXPECT_EQ(r.table("S (Claimed)")->num_records(), 1);
    expect_values(ds_numbers(r.column("S (Claimed)", "a")), {1}, "claimed");
    EXPECT_EQ(r.table("S (Trailing)")->num_records(), 3);
    expect_values(ds_numbers(r.column("S (Trailing)", "a")), {1, NA, NA}, "trailing");
}

TEST(SheetImport, LinksListSheetsAndHeaderColumns)
{
    const DSManagedObjectModel *model = &ds_import_test_model();
    struct Case {
        const char *file;
        const char *sheet;
        std::vector<std::string> sheets;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"types.xlsx", "Second Sheet", {"Mixed", "Second Sheet", "Empty"}, {"Key", "Value"}},
        {"types-lo.xls", "Second Sheet", {"Mixed", "Second Sheet", "Empty"}, {"Key", "Value"}},
        {"budget.numbers",
         "Budget (Counts)",
         {"Budget (Costs)", "Budget (Counts)", "Notes (Table)", "Notes (Header)", "Sheet (Costs)"},
         {"2020-01-01", "Count"}},
    };
    for (const Case &c : cases) {
        const std::string path = ds_sheet_fixture(c.file);
        std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForURL(path);
        ASSERT_NE(importer, nullptr) << c.file;
        DSError error;
        auto links = importer->tableLinksForURL(path, model, &error);
        ASSERT_TRUE(links) << c.file << ": " << error.message;
        std::vector<std::string> sheets;
        DSExternalTableLink *wanted = nullptr;
        for (DSExternalTableLink *link : *links) {
            sheets.push_back(link->path_within_source());
            if (link->path_within_source() == c.sheet)
                wanted = link;
        }
        EXPECT_EQ(sheets, c.sheets) << c.file;
        ASSERT_NE(wanted, nullptr) << c.file;
        auto columns = importer->columnLinksForTableLink(wanted, path, model, &error);
        ASSERT_TRUE(columns) << c.file << ": " << error.message;
        std::vector<std::string> names;
        for (DSExternalColumnLink *column : *columns)
            names.push_back(column->source_column_name());
        EXPECT_EQ(names, c.columns) << c.file;
    }
}

TEST(SheetImport, ImporterChosenByExtension)
{
    EXPECT_TRUE(dynamic_cast<DSDataImporterXLS *>(DSDataImporterMultiple::importerForURL("/x/Book.XLS").get()));
    EXPECT_TRUE(dynamic_cast<DSDataImporterXLSX *>(DSDataImporterMultiple::importerForURL("/x/b.xlsx").get()));
    EXPECT_TRUE(dynamic_cast<DSDataImporterXLSX *>(DSDataImporterMultiple::importerForURL("/x/b.XLSM").get()));
    EXPECT_TRUE(dynamic_cast<DSDataImporterNumbers09 *>(
        DSDataImporterMultiple::importerForURL(ds_sheet_fixture("budget.numbers")).get()));
    // An archive without "index.xml" is a later Numbers document.
    EXPECT_TRUE(dynamic_cast<DSDataImporterNumbers13 *>(
        DSDataImporterMultiple::importerForURL(ds_sheet_fixture("no-index.numbers")).get()));
    // A file that is not there says so, not that its version is unknown.
    SheetImport missing = ds_import_sheets(ds_sheet_fixture("not-there.numbers"));
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->message.find("couldn’t be opened"), std::string::npos) << missing.error->message;
}

TEST(SheetImport, ColumnLettersUpToXFD)
{
    struct Case {
        const char *reference;
        int64_t column;
    };
    for (const Case &c : {Case{"A1", 0}, Case{"Z9", 25}, Case{"AA1", 26}, Case{"BA3", 52}, Case{"XFD1", 16383},
                          Case{"XFE1", -1}, Case{"ZZZZZZZZZZZZZZZZZZZZ1", -1}, Case{"a1", -1}, Case{"1", -1},
                          Case{"", -1}})
        EXPECT_EQ(ds_xlsx_column_of_reference(c.reference), c.column) << c.reference;
}

TEST(SheetImport, SerialDatesOfBothSystems)
{
    struct Case {
        double serial;
        bool is1904;
        double time;
    };
    const Case cases[] = {
        {1, false, ds_gmt(1900, 1, 1)},
        {59, false, ds_gmt(1900, 2, 28)},
        {60, false, NA}, // 29 February 1900, a day that never was
        {61, false, ds_gmt(1900, 3, 1)},
        {43831.75, false, ds_gmt(2020, 1, 1, 18)},
        // Sums of binary fractions land on the millisecond.
        {43831 + 1.0 / 3, false, ds_gmt(2020, 1, 1, 8)},
        {0, true, ds_gmt(1904, 1, 1)},
        {59, true, ds_gmt(1904, 2, 29)},
        {42369, true, ds_gmt(2020, 1, 1)},
    };
    for (const Case &c : cases)
        expect_values({ds_excel_serial_to_time(c.serial, c.is1904)}, {c.time}, std::to_string(c.serial));
}

TEST(SheetImport, AnAbortWhileReadingReturnsNothingAndNoError)
{
    for (const char *file : {"strings.xls", "row-limit.xlsx", "budget.numbers"}) {
        const std::string path = ds_sheet_fixture(file);
        std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForURL(path);
        ASSERT_NE(importer, nullptr);
        DSDataImporter *raw = importer.get();
        // The user cancels as soon as the first progress arrives.
        importer->setProgressObserver([raw](double p) {
            if (p > 0)
                raw->setAsyncAbort(true);
        });
        importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
        EXPECT_TRUE(importer->asyncAbort()) << file;
        EXPECT_TRUE(importer->asyncResult().empty()) << file;
        EXPECT_FALSE(importer->asyncError()) << file << ": " << importer->asyncError()->message;
    }
}

TEST(SheetImport, TextsReadAsDatesOnlyWhenDetectionIsOn)
{
    const std::string path = ds_sheet_fixture("text-dates.xlsx");
    SheetImport on = ds_import_sheets(path, /*detectDates=*/true);
    ASSERT_EQ(on.tables.size(), 1u);
    SCOPED_TRACE(ds_describe(on.tables[0]));
    EXPECT_EQ(ds_kind(on.column("S", "Iso")), "time");
    expect_values(ds_times(on.column("S", "Iso")), {ds_gmt(2020, 1, 5), ds_gmt(2020, 1, 6, 7, 8, 9), NA}, "Iso");
    // Not ISO: read in the date order ("d/M/y" here), which the column keeps.
    DSColumn *ordered = on.column("S", "Ordered");
    EXPECT_EQ(ds_kind(ordered), "time");
    auto *link = dynamic_cast<DSExternalColumnLink *>(ordered->data_link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->source_column_date_format().stringValue(), "d/M/y");
    const std::vector<double> times = ds_times(ordered);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], ds_gmt(2019, 12, 31));
    EXPECT_EQ(times[1], ds_gmt(2020, 2, 1));

    SheetImport off = ds_import_sheets(path, /*detectDates=*/false);
    ASSERT_EQ(off.tables.size(), 1u);
    EXPECT_EQ(ds_texts(off.column("S", "Iso")),
              (std::vector<std::string>{"2020-01-05", "2020-01-06T07:08:09", "soon"}));
    EXPECT_EQ(ds_kind(off.column("S", "Ordered")), "text");
}

// A boolean in a column of text is stored as 0 or 1 (make_booleans.py).
TEST(SheetImport, BooleansInATextColumnAreDigits)
{
    SheetImport r = ds_import_sheets(ds_sheet_fixture("bool-text.xlsx"));
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(ds_texts(r.column("Answers", "Answer")), (std::vector<std::string>{"yes", "1", "0", "no"}));
}

// make_damaged_workbooks.py: 10,000 sheets naming one part give one table,
// read once; a sheet whose part is the workbook itself is an error.
TEST(SheetImport, APartIsReadOnceAndASheetMustBeAWorksheet)
{
    SheetImport many = ds_import_sheets(ds_sheet_fixture("many-sheets-one-part.xlsx"));
    ASSERT_FALSE(many.error) << many.error->message;
    ASSERT_EQ(many.tables.size(), 1u);
    ds_expect_values(ds_numbers(many.column("S0", "n")), {1}, "n");

    SheetImport itself = ds_import_sheets(ds_sheet_fixture("sheet-is-workbook.xlsx"));
    ASSERT_TRUE(itself.error);
    EXPECT_NE(itself.error->message.find("“Two”"), std::string::npos) << itself.error->message;
    EXPECT_TRUE(itself.tables.empty());
}
