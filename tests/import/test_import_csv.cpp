// The delimited-text importer on small files written by Python's csv module
// (tests/fixtures/csv/make_fixtures.py): field typing, marks and encodings,
// comments, delimiters, ragged rows, row limits and the errors of bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSImportError.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "import_test_model.h"

namespace {

// The table is a plain pointer out of the importer's result list, so the importer is held beside
// it for as long as a test looks at the table. After a failed import table stays null, and error
// says why.
struct Imported {
    std::shared_ptr<DSDataImporterCSV> importer;
    DSDataTable *table = nullptr;
    std::optional<DSError> error;

    // Searches the sorted columns for an exact name; the first match wins and an unknown name
    // gives null. It reads through table, so a test has to check that table is not null first.
    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *c : table->sortedColumns())
            if (c->name() == name)
                return c;
        return nullptr;
    }
    // Gives the names in the table's own column order, so comparing them with a list checks the
    // order as well as the names. Like column(), it needs a table.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (DSColumn *c : table->sortedColumns())
            out.push_back(c->name());
        return out;
    }
};

// Runs one import from start to end and gathers its outcome. A delimiter of 0 leaves the choice to
// the importer, and a rowLimit of 0 reads the file without a limit, so a limit of no rows cannot
// be asked for here.
Imported import_csv(const std::string &path, bool detectDates = true, const std::string &order = "d/M/y",
                    int64_t delimiter = 0, int64_t rowLimit = 0)
{
    Imported out;
    out.importer = std::make_shared<DSDataImporterCSV>(path);
    out.importer->setDetectDates(detectDates);
    out.importer->setDetectDatesFormat(order);
    out.importer->setDelimiter(delimiter);
    const DSManagedObjectModel *model = &ds_import_test_model();
    // The row limit is kept on the table link, not on the importer. A limited import therefore
    // asks for the links first, changes the first one and hands the list back to be parsed; an
    // unlimited one lets the importer go through both steps itself.
    if (rowLimit == 0) {
        out.importer->asyncParseWithManagedObjectModel(model);
    } else {
        DSError error;
        auto links = out.importer->tableLinksForURL(path, model, &error);
        // Without links there is nothing to parse, so the error of this earlier step becomes the
        // error of the import and table stays null.
        if (!links) {
            out.error = error;
            return out;
        }
        (*links)[0]->setRow_limit(rowLimit);
        (*links)[0]->setApply_row_limit(true);
        out.importer->asyncParseTableLinks(model, *links);
    }
    // The outcome is read straight after the parse call, with no waiting: the helper counts on the
    // parse having finished when the call returns.
    out.error = out.importer->asyncError();
    // Only a lone table is taken. No table or several would leave the pointer null, which the
    // tests' checks for null then report.
    if (out.importer->asyncResult().size() == 1)
        out.table = out.importer->asyncResult()[0];
    return out;
}

// Copies the values out, so a test can keep them apart from the column. The column has to be
// numeric, which is why several tests check the cast before they call this. Missing values come
// out as NaN.
std::vector<double> numbers(DSColumn *c)
{
    const double *v = nullptr;
    int64_t n = dynamic_cast<DSNumericColumn *>(c)->getValues(&v);
    return std::vector<double>(v, v + n);
}

// A missing text is a null pointer in the column. It is turned into "<missing>" so that it can
// stand in a list of wanted strings and still differ from an empty text and from the text "NA".
std::vector<std::string> texts(DSColumn *c)
{
    const char *const *v = nullptr;
    int64_t n = dynamic_cast<DSTextColumn *>(c)->getTextValues(&v);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

// The call fills two arrays and only the first is returned here. A test that needs the second,
// such as UnquotedRecordsReadAsQuotedOnes, calls getTimeValues itself.
std::vector<double> times(DSColumn *c)
{
    const double *v = nullptr, *iv = nullptr;
    int64_t n = dynamic_cast<DSTimeColumn *>(c)->getTimeValues(&v, &iv);
    return std::vector<double>(v, v + n);
}

// Compares record by record, with NaN in want standing for a missing value. EXPECT_DOUBLE_EQ lets
// through a difference of up to four units in the last place, so the tests of exact reading
// compare with EXPECT_EQ instead.
void expect_numbers(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    // The sizes must agree before got is indexed by want's length. In a helper this leaves only
    // the helper: the calling test records the failure and goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        // NaN equals nothing, not even itself, so a missing value needs a test of its own; a plain
        // comparison would fail on two missing values.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " record " << i;
        else
            EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " record " << i;
    }
}

// Marks a missing value in the wanted lists. It works only where the comparison goes through
// isnan, as in expect_numbers; comparing whole vectors with == would fail on it.
const double NA = std::nan("");

// R's write.csv (tests/fixtures/csv/make_r_na.R) writes NA for a missing
// value: a leading NA leaves the column's kind to the values after it, and
// in a column of text NA is text.
TEST(CSVImport, RMissingValuesLeaveTheKindUndecided)
{
    Imported lung = import_csv(ds_csv_fixture("r_lung.csv"));
    ASSERT_NE(lung.table, nullptr) << (lung.error ? lung.error->message : "");
    // Checked before numbers(), which needs a numeric column. The first value here is NA, so the
    // column can only have become numeric through the 15 that follows.
    ASSERT_NE(dynamic_cast<DSNumericColumn *>(lung.column("wt.loss")), nullptr);
    // print(lung$wt.loss), print(lung$meal.cal) in make_r_na.R.
    expect_numbers(numbers(lung.column("wt.loss")), {NA, 15, 15, 11, 0, 0}, "wt.loss");
    expect_numbers(numbers(lung.column("meal.cal")), {1175, 1225, NA, 1150, NA, 513}, "meal.cal");

    Imported codes = import_csv(ds_csv_fixture("r_codes.csv"));
    ASSERT_NE(codes.table, nullptr) << (codes.error ? codes.error->message : "");
    ASSERT_NE(dynamic_cast<DSTextColumn *>(codes.column("code")), nullptr);
    ASSERT_NE(dynamic_cast<DSNumericColumn *>(codes.column("n")), nullptr);
    // DE settles the column as text, and the NA read before it has to come back as the text "NA",
    // not as a missing value. In wt.loss the same leading NA ends up missing, so what it means
    // depends on a later record.
    EXPECT_EQ(texts(codes.column("code")), (std::vector<std::string>{"NA", "DE", "NA"}));
    expect_numbers(numbers(codes.column("n")), {NA, 1.5, 2}, "n");
}

TEST(CSVImport, EachColumnTakesTheKindOfItsFirstValue)
{
    Imported r = import_csv(ds_csv_fixture("kinds.csv"));
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.table->name(), "kinds");
    EXPECT_EQ(r.table->num_records(), 4);
    // The all-empty column makes none; the others keep the header's order.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"number", "percent", "currency", "clock", "iso", "dmy", "duration",
                                                   "text", "late"}));

    // The column's name, the style its formatter should report and its values record by record.
    struct NumericCase {
        const char *name;
        int64_t style;
        std::vector<double> values;
    };
    // Durations are held in seconds: 2 * 86400 is two days, 5400 an hour and a half and 604800 a
    // week. The percent column has no number before its third record, yet its style is still
    // found.
    const NumericCase numeric[] = {
        {"number", 1, {1.5, 2, NA, -3.25}},
        {"percent", 3, {NA, NA, 0.12, 7}},
        {"currency", 2, {1234.5, 2, NA, 0.5}},
        {"duration", DSNumberFormatter::kDurationStyle, {2 * 86400, 5400, NA, 604800}},
    };
    for (const NumericCase &c : numeric) {
        auto *column = dynamic_cast<DSNumericDataColumn *>(r.column(c.name));
        ASSERT_NE(column, nullptr) << c.name;
        auto *format = dynamic_cast<DSNumberFormatter *>(column->number_formatter());
        ASSERT_NE(format, nullptr) << c.name;
        EXPECT_EQ(format->number_style(), c.style) << c.name;
        expect_numbers(numbers(column), c.values, c.name);
    }
    // The values are 1.5, 2 and -3.25, so the column should show two decimals, as -3.25 has them,
    // and not the single one of its first value.
    EXPECT_EQ(dynamic_cast<DSNumberFormatter *>(
                  dynamic_cast<DSNumericColumn *>(r.column("number"))->number_formatter())
                  ->maximum_fractional_digits(),
              2)
        << "the most decimals read";

    auto *clock = dynamic_cast<DSTimeDataColumn *>(r.column("clock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isTimeOfDay());
    // A time of day is held as seconds after midnight: 17 * 3600 + 45 * 60 + 10 is 63910, for
    // 17:45:10.
    expect_numbers(times(clock), {8.5 * 3600, 17 * 3600 + 45 * 60 + 10, NA, 23 * 3600 + 59 * 60}, "clock");

    auto *iso = dynamic_cast<DSTimeDataColumn *>(r.column("iso"));
    ASSERT_NE(iso, nullptr);
    EXPECT_FALSE(iso->isTimeOfDay());
    // A column of ISO dates records no source format, while the dmy column below records the order
    // it was read with. That is how a link tells the two kinds of date column apart.
    EXPECT_TRUE(dynamic_cast<DSExternalColumnLink *>(iso->data_link())->source_column_date_format().isNull());
    expect_numbers(times(iso),
                   {ds_compose_gmt_time(2020, 3, 1, 0, 0, 0), ds_compose_gmt_time(2020, 3, 2, 10, 15, 0), NA,
                    ds_compose_gmt_time(2021, 12, 31, 0, 0, 0)},
                   "iso");

    auto *dmy = dynamic_cast<DSTimeDataColumn *>(r.column("dmy"));
    ASSERT_NE(dmy, nullptr);
    // This is the order import_csv passes by default. It decides how a date such as 1/2/2021
    // reads: with the day first it is the first of February, as the second value below wants.
    EXPECT_EQ(dynamic_cast<DSExternalColumnLink *>(dmy->data_link())->source_column_date_format().stringValue(),
              "d/M/y");
    expect_numbers(times(dmy),
                   {ds_compose_gmt_time(2020, 12, 31, 0, 0, 0), ds_compose_gmt_time(2021, 2, 1, 0, 0, 0), NA,
                    ds_compose_gmt_time(1999, 6, 15, 0, 0, 0)},
                   "dmy");

    EXPECT_EQ(texts(r.column("text")), (std::vector<std::string>{"apple", "pear", "<missing>", "plum"}));
    // The empty first field leaves the kind open and "n/a" then settles it as text, so the 7 and 8
    // after it stay texts although they would read as numbers.
    EXPECT_EQ(texts(r.column("late")), (std::vector<std::string>{"<missing>", "n/a", "7", "8"}))
        << "a first value that is no number makes text";

    // The column link keeps the field's position in the file, the column
    // its position among the columns made.
    auto *late = r.column("late");
    // Both positions count from 0. The file has ten fields, one of them empty throughout and
    // without a column, so the last field is at 9 in the file but at 8 among the nine columns
    // made.
    EXPECT_EQ(late->index(), 8);
    EXPECT_EQ(dynamic_cast<DSExternalColumnLink *>(late->data_link())->source_column_index(), 9);
    auto *link = dynamic_cast<DSExternalTableLink *>(r.table->data_link());
    ASSERT_NE(link, nullptr);
    // 44 is the comma. The import was started with delimiter 0, so the link holds the delimiter
    // that was found and not the 0 that was asked for.
    EXPECT_EQ(link->field_delimiter(), 44);
    // No limit was asked for, yet the link's limit is the number of records read.
    EXPECT_EQ(link->row_limit(), 4);
    // The all-empty field has no column link either: nine links for ten fields.
    EXPECT_EQ(link->column_links().size(), 9u);
}

// The order a table's graph is listed in is the order it moves into a
// document in, and so the order its objects are numbered and saved in:
// the table, each column in turn followed by its formatters and
// partitions, then the table's link with its column links.
TEST(CSVImport, ATablesGraphListsEachColumnWithWhatItOwns)
{
    // mkdtemp writes the directory's real name over the six X's, so the pattern has to be a
    // writable array and not a pointer to a literal. Afterwards it holds the path used for the
    // file and for the clean-up.
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/graph.csv";
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs("when,n,t\n2001-02-03,1,a\n2001-02-04,2,b\n", f);
        std::fclose(f);
    }
    Imported r = import_csv(path, true, "y-M-d");
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    std::vector<DSManagedObject *> want{r.table};
    // Skips what a column does not have, so the same lists of keys serve columns of every kind.
    auto add = [&](DSManagedObject *o) {
        if (o)
            want.push_back(o);
    };
    // The order of these keys and of the formatters below is part of what is tested: want is built
    // by walking them, and the final comparison is sensitive to order.
    const char *const owned[] = {"text_formatter", "pivot_partition", "covariate_partition", "filter_partition"};
    const char *const formatters[] = {"number_formatter", "time_of_day_formatter", "date_formatter"};
    for (DSColumn *column : r.table->sortedColumns()) {
        want.push_back(column);
        EXPECT_NE(column->objectForOptionalKey("text_formatter"), nullptr) << column->name();
        for (const char *key : owned)
            add(column->objectForOptionalKey(key));
        for (const char *key : formatters)
            add(column->objectForOptionalKey(key));
    }
    // Since add() passes over null silently, a column that lost its formatter would go unnoticed
    // in want. These checks make sure that the formatters are there to be listed.
    ASSERT_EQ(r.table->sortedColumns().size(), 3u);
    ASSERT_NE(r.column("n")->objectForOptionalKey("number_formatter"), nullptr);
    ASSERT_NE(r.column("when")->objectForOptionalKey("date_formatter"), nullptr);
    DSManagedObject *link = r.table->objectForOptionalKey("data_link");
    ASSERT_NE(link, nullptr);
    want.push_back(link);
    for (DSManagedObject *columnLink : link->objectsForKey("column_links"))
        want.push_back(columnLink);
    EXPECT_EQ(link->objectsForKey("column_links").size(), 3u);
    // Compares pointers one by one, so it fails for an object that is absent, listed twice, out of
    // place or a copy of the right one.
    EXPECT_EQ(r.table->managedObjectDependencies(), want);
    std::filesystem::remove_all(pattern);
}

TEST(CSVImport, DatesStayTextWithoutDateDetection)
{
    // The same file as in EachColumnTakesTheKindOfItsFirstValue, where iso and dmy become time
    // columns; only the detection flag differs.
    Imported r = import_csv(ds_csv_fixture("kinds.csv"), false);
    ASSERT_NE(r.table, nullptr);
    EXPECT_NE(dynamic_cast<DSTextDataColumn *>(r.column("iso")), nullptr);
    EXPECT_NE(dynamic_cast<DSTextDataColumn *>(r.column("dmy")), nullptr);
    EXPECT_NE(dynamic_cast<DSTimeDataColumn *>(r.column("clock")), nullptr) << "times of day need no detection";
}

TEST(CSVImport, MarksAndEncodingsReadAlike)
{
    for (const char *name : {"utf16.csv", "utf8_bom.csv", "latin1.csv"}) {
        Imported r = import_csv(ds_csv_fixture(name));
        ASSERT_NE(r.table, nullptr) << name << ": " << (r.error ? r.error->message : "");
        // A byte order mark left in the text would become part of the first header field, and the
        // first name would no longer equal "name".
        EXPECT_EQ(r.names(), (std::vector<std::string>{"name", "value"})) << name;
        // The wanted strings are UTF-8, so the two-byte units of the UTF-16 file and the single
        // bytes of the Latin-1 one have to be converted on the way in.
        EXPECT_EQ(texts(r.column("name")), (std::vector<std::string>{"café", "naïve"})) << name;
        expect_numbers(numbers(r.column("value")), {1, 2}, name);
    }
}

TEST(CSVImport, LayoutOfTheText)
{
    struct Case {
        const char *file;
        int64_t delimiter;
        std::vector<std::string> names;
        int64_t records;
    };
    // With delimiter 0, tabbed.txt is split at its tabs and keeps the semicolon in "y;z", while
    // semicolon.csv stays one column named "x;y". A semicolon splits only when it is asked for, as
    // 59. A file with a header and no records still gives a table, without columns, where an empty
    // file gives an error.
    const Case cases[] = {
        {"comments.csv", 0, {"a", "b"}, 2}, // a later "#" line is data
        {"tabbed.txt", 0, {"x", "y;z"}, 2},
        {"semicolon.csv", 0, {"x;y"}, 2},
        {"semicolon.csv", 59, {"x", "y"}, 2},
        {"header_only.csv", 0, {}, 0},
    };
    for (const Case &c : cases) {
        Imported r = import_csv(ds_csv_fixture(c.file), true, "d/M/y", c.delimiter);
        ASSERT_NE(r.table, nullptr) << c.file << ": " << (r.error ? r.error->message : "");
        EXPECT_EQ(r.names(), c.names) << c.file << " delimiter " << c.delimiter;
        EXPECT_EQ(r.table->num_records(), c.records) << c.file;
    }
}

TEST(CSVImport, RaggedRowsKeepRecordsAligned)
{
    Imported r = import_csv(ds_csv_fixture("ragged.csv"));
    ASSERT_NE(r.table, nullptr);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"a", "b", "c"}));
    expect_numbers(numbers(r.column("a")), {1, 6, 7}, "a");
    // The record that starts with 6 has nothing for b and c. Each of them gets a missing value
    // there; without it 8 and 9 would move up a record and stand beside 6 instead of 7.
    expect_numbers(numbers(r.column("b")), {2, NA, 8}, "b");
    expect_numbers(numbers(r.column("c")), {3, NA, 9}, "c");
}

TEST(CSVImport, RowLimitCountsRecordsNotLineFeeds)
{
    struct Case {
        int64_t limit;
        std::vector<std::string> notes;
    };
    // The first note holds a line feed inside its quotes, so a limit of 1 counted in line feeds
    // would cut the record in two. A limit of 10 is more than the file has and simply gives all
    // four records.
    const Case cases[] = {
        {1, {"first line\nsecond line"}},
        {2, {"first line\nsecond line", "a, b and \"c\""}},
        {3, {"first line\nsecond line", "a, b and \"c\"", "x\ny\nz"}},
        {10, {"first line\nsecond line", "a, b and \"c\"", "x\ny\nz", "plain"}},
    };
    for (const Case &c : cases) {
        Imported r = import_csv(ds_csv_fixture("quoted.csv"), true, "d/M/y", 0, c.limit);
        ASSERT_NE(r.table, nullptr) << c.limit;
        // Without this check a table with too many records could pass only by luck; the count has
        // to be the smaller of the limit and the four records in the file.
        EXPECT_EQ(r.table->num_records(), static_cast<int64_t>(c.notes.size())) << c.limit;
        EXPECT_EQ(texts(r.column("note")), c.notes) << c.limit;
    }
}

TEST(CSVImport, BadFilesGiveTheirErrors)
{
    struct Case {
        const char *file;
        DSError expected; // domain and code
        const char *message; // a part of it
    };
    // The errors are built only for their domain and code, hence the empty messages. A file that
    // cannot be opened reports the system's ENOENT, the others an error of the importer's own.
    const Case cases[] = {
        {"missing.csv", ds_make_posix_error(ENOENT, ""), "couldn’t be opened"},
        {"empty.csv", ds_make_error(DSImportError::NoData, ""), "No data found in CSV file"},
        {"only_comments.csv", ds_make_error(DSImportError::NoData, ""), "No data found in CSV file"},
        {"broken_utf16.csv", ds_make_error(DSImportError::UnknownEncoding, ""), "Unable to determine the file encoding"},
    };
    for (const Case &c : cases) {
        Imported r = import_csv(ds_csv_fixture(c.file));
        EXPECT_EQ(r.table, nullptr) << c.file;
        // A failed import has no result at all. This differs from header_only.csv, which succeeds
        // with an empty table.
        EXPECT_FALSE(r.importer->hasAsyncResult()) << c.file;
        // Has to stop the test here, since the lines below read through the optional.
        ASSERT_TRUE(r.error.has_value()) << c.file;
        EXPECT_EQ(r.error->code, c.expected.code) << c.file;
        EXPECT_EQ(r.error->domain, c.expected.domain) << c.file;
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.file << ": " << r.error->message;
    }
}

TEST(CSVImport, ColumnLinksComeFromTheHeader)
{
    DSDataImporterCSV importer(ds_csv_fixture("tabbed.txt"));
    DSError error;
    // Asks for the links directly, without parsing any values. The table link comes first because
    // the column links are asked for with it and take the delimiter found for the file.
    auto links = importer.tableLinksForURL(ds_csv_fixture("tabbed.txt"), &ds_import_test_model(), &error);
    ASSERT_TRUE(links.has_value()) << error.message;
    // 9 is the tab, found without being set.
    EXPECT_EQ((*links)[0]->field_delimiter(), 9);
    EXPECT_EQ((*links)[0]->path_within_source(), "");
    auto columns = importer.columnLinksForTableLink((*links)[0], ds_csv_fixture("tabbed.txt"),
                                                    &ds_import_test_model(), &error);
    ASSERT_TRUE(columns.has_value());
    ASSERT_EQ(columns->size(), 2u);
    // The tab is the delimiter, so the semicolon belongs to the name. The index counts from 0, so
    // 1 is the second field.
    EXPECT_EQ((*columns)[1]->source_column_name(), "y;z");
    EXPECT_EQ((*columns)[1]->source_column_index(), 1);
}

TEST(CSVImport, ByteOrderMarks)
{
    // The position is where the stream should stand afterwards: just past the mark, or back at 0
    // when there is none, so that no text is lost.
    struct Case {
        std::string bytes;
        DSTextEncoding encoding;
        long position;
    };
    // The lengths are given because the UTF-16 texts hold a zero byte, at which a plain C string
    // would end. The literals are split after the mark because a following "a" is a hexadecimal
    // digit and would be read as part of the escape. The last case has the bytes of a UTF-16 mark
    // but is too short to be taken for one.
    const Case cases[] = {
        {std::string("\xEF\xBB\xBF" "a", 4), DSTextEncoding::UTF8, 3},
        {std::string("\xFF\xFE" "a\0", 4), DSTextEncoding::UTF16LittleEndian, 2},
        {std::string("\xFE\xFF" "\0a", 4), DSTextEncoding::UTF16BigEndian, 2},
        {std::string("abc"), DSTextEncoding::UTF8, 0},
        {std::string("\xFF\xFE"), DSTextEncoding::UTF8, 0}, // fewer than three bytes
    };
    for (const Case &c : cases) {
        std::FILE *f = std::tmpfile();
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        // Turns the stream from writing to reading, which C requires a repositioning for, and puts
        // it at the first byte, where a mark would be.
        std::rewind(f);
        EXPECT_EQ(skipByteOrderMark(f), c.encoding) << c.bytes.size();
        EXPECT_EQ(std::ftell(f), c.position);
        std::fclose(f);
    }
}

TEST(CSVImport, EveryFiniteNumberIsReadExactly)
{
    // Python's float() of each field (make_fixtures.py writes them):
    // 1e300, 1e308, the largest double twice, the smallest negative
    // subnormal; 1e999 is beyond the range and is missing, like any number
    // that cannot be read.
    Imported r = import_csv(ds_csv_fixture("large.csv"));
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    auto *x = dynamic_cast<DSNumericDataColumn *>(r.column("x"));
    ASSERT_NE(x, nullptr) << "1e300 is a number";
    const double largest = std::numeric_limits<double>::max();
    const std::vector<double> want = {1e300, 1e308, largest, largest, -5e-324, NA, -1.5e200};
    const std::vector<double> got = numbers(x);
    ASSERT_EQ(got.size(), want.size());
    // Compared with EXPECT_EQ and not through expect_numbers: its tolerance of four units in the
    // last place would let a 0 pass for -5e-324, the very loss this test looks for.
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "record " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "record " << i;
    }
}

TEST(CSVImport, PlainDecimalsReadAsTheirLiterals)
{
    // Each text beside the double the compiler makes of the same literal:
    // signs, a point on either side, integers at 2^53 and past it, more
    // digits than a double holds, fractions of 22 digits and more, and an
    // exponent. The second column counts the digits after the point.
    struct Case {
        const char *text;
        double want;
    };
    // 9007199254740992 is 2^53. The next integer has no double of its own and rounds back to it,
    // so both texts must give the same value, as their literals do.
    const Case cases[] = {
        {"0.1", 0.1},
        {"-0", -0.0},
        {"-0.000", -0.0},
        {".5", .5},
        {"5.", 5.},
        {"-.25", -.25},
        {"00012.50", 12.5},
        {"123456789012345.6", 123456789012345.6},
        {"9007199254740992", 9007199254740992.0},
        {"9007199254740993", 9007199254740993.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"3.141592653589793", 3.141592653589793},
        {"-1234567.891", -1234567.891},
        {"0.0000000000000000000001", 0.0000000000000000000001},
        {"0.00000000000000000000001", 0.00000000000000000000001},
        {"1.0000000000000000000000001", 1.0000000000000000000000001},
        {"2.5e-3", 2.5e-3},
    };
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/decimals.csv";
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs("x,d\n", f);
        // Gives the second column one, three and no decimals in turn, so that the largest count is
        // neither in the first nor in the last value of the pattern.
        const char *digits[] = {"1.5", "12.250", "3"};
        size_t k = 0;
        for (const Case &c : cases)
            std::fprintf(f, "%s,%s\n", c.text, digits[k++ % 3]);
        std::fclose(f);
    }
    Imported r = import_csv(path);
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    const std::vector<double> got = numbers(r.column("x"));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].want) << cases[i].text;
        // -0.0 and 0.0 compare equal, so the line above cannot tell whether "-0" kept its sign.
        EXPECT_EQ(std::signbit(got[i]), std::signbit(cases[i].want)) << cases[i].text;
    }
    // The 3 comes from "12.250": the final zero counts, although the value is the same as 12.25.
    EXPECT_EQ(dynamic_cast<DSNumberFormatter *>(
                  dynamic_cast<DSNumericColumn *>(r.column("d"))->number_formatter())
                  ->maximum_fractional_digits(),
              3);
    std::filesystem::remove_all(pattern);
}

// Records without quotes are read with their numbers and dates taken where
// they lie, and a large file of them in pieces, never whole. The same
// fields, quoted wherever a quote keeps the value (no blanks), go through
// the full record reader on the whole text; so does the unquoted file with
// its last record quoted, but for its other chunks. All three read alike,
// bit for bit, whatever the line ends, the delimiter, blanks, short and long
// records, blank lines and forms that are no plain decimal or ISO day.
TEST(CSVImport, UnquotedRecordsReadAsQuotedOnes)
{
    // Mixes plain decimals, numbers that need a slower reading, such as "1e5" or "$12", and texts
    // that are no number at all. They are drawn at random later, so each form turns up among
    // records of other shapes.
    const std::vector<std::string> numbers_forms = {
        "0", "7", "-0", "123.45", "-0.5", ".5", "5.", "00012.50", "1234567890123456", "9007199254740992",
        "9007199254740993", "9999999999999999", "12345678901234567", "0.30000000000000004",
        "0000000000000000001", "-.25", "1e5", "2.5E-3", "1,234.5", "$12", "12%", "NA", "NULL", "", " 5", "5 ",
        "\t5", "-", ".", "1.2.3", "--5", "+5", "5-", "abc", "1.5x", "inf", "1 h", "1:30"};
    const std::vector<std::string> day_forms = {
        "2003-09-24", "1999-12-31", "2000-02-29", "2001-02-29", "2003-02-30", "2003-13-01", "2003-00-10",
        "2003-09-00", "2003-09-32", "0999-01-01", "3000-01-01", "1000-01-01", "2999-12-31", "2003-9-24",
        "2003-09-4", "2003-09-24T10:30", "2003-09-24 10:30:15", "2003-09-24Z", " 2003-09-24", "2003-09-24 ",
        "NA", "", "20030924", "2003/09/24", "2003-09-245", "2003-09-2x"};
    const std::vector<std::string> text_forms = {"north", "", "NA", " x ", "a b", "5"};
    // A fixed seed makes the texts the same on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261219);
    const auto pick = [&rng](const std::vector<std::string> &forms) { return forms[rng() % forms.size()]; };
    // Makes up to 17 digits before the point and up to 8 after it. With none before the point at
    // least one is put after it, so the result is never empty, a lone sign or a lone point: whole
    // 0 and fraction 0 still give something like "-.7".
    const auto random_decimal = [&rng]() {
        std::string s = rng() % 4 == 0 ? "-" : "";
        const int whole = int(rng() % 18), fraction = int(rng() % 9);
        for (int k = 0; k < whole; ++k)
            s += char('0' + rng() % 10);
        if (fraction > 0 || whole == 0) {
            s += '.';
            for (int k = 0; k < std::max(fraction, 1); ++k)
                s += char('0' + rng() % 10);
        }
        return s;
    };
    // The day runs to 31 whatever the month, so dates that do not exist, such as 2001-02-30, come
    // up as well and have to be treated alike by all the readings.
    const auto random_day = [&rng]() {
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", int(1000 + rng() % 2000), int(1 + rng() % 12),
                      int(1 + rng() % 31));
        return std::string(day);
    };
    // None of the forms holds a quote, so wrapping a field is enough and nothing inside it needs
    // doubling.
    const auto quote = [](const std::string &f) {
        return f.empty() || f.find_first_of(" \t") != std::string::npos ? f : "\"" + f + "\"";
    };

    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    struct Variant {
        const char *line_end;
        char delimiter;
    };
    for (const Variant &v : {Variant{"\n", ','}, Variant{"\r\n", ','}, Variant{"\r", ','}, Variant{"\n", '\t'},
                             Variant{"\n", ' '}}) {
        // A line end of one character has the terminating zero at index 1, so this names CR, LF or
        // CRLF: "\r\n" gives "CR" and then "LF".
        const std::string what = std::string("line end ") + (v.line_end[0] == '\r' ? "CR" : "LF") +
                                 (v.line_end[1] ? "LF" : "") + ", delimiter " + std::to_string(int(v.delimiter));
        std::string plain, quoted;
        // Writes one record to both texts at once, so they can differ only in their quotes.
        const auto add = [&](const std::vector<std::string> &fields) {
            for (size_t k = 0; k < fields.size(); ++k) {
                if (k) {
                    plain += v.delimiter;
                    quoted += v.delimiter;
                }
                plain += fields[k];
                quoted += quote(fields[k]);
            }
            plain += v.line_end;
            quoted += v.line_end;
        };
        const std::string header = std::string("a") + v.delimiter + "b" + v.delimiter + "day" + v.delimiter +
                                   "note" + v.delimiter + "c" + v.line_end;
        plain = quoted = header;
        // A column takes its kind from its first value, so this record fixes number, number, date,
        // text and number. Otherwise a random "abc" in front could turn a column to text, and its
        // numbers would not be compared as numbers.
        add({"1", "2", "2001-01-01", "first", "3"});
        int64_t records = 2; // the first and the last
        for (int i = 0; i < 80000; ++i) {
            // Out of a hundred, 0 is a blank line, 1 and 2 are short records, 3 and 4 long ones,
            // and the rest have the header's five fields.
            const unsigned shape = unsigned(rng() % 100);
            if (shape == 0) {
                plain += v.line_end;
                quoted += v.line_end;
                continue;
            }
            std::vector<std::string> fields = {
                rng() % 3 ? random_decimal() : pick(numbers_forms), rng() % 3 ? random_decimal() : pick(numbers_forms),
                rng() % 3 ? random_day() : pick(day_forms), pick(text_forms),
                rng() % 2 ? std::to_string(i) : pick(numbers_forms)};
            // A field keeps no delimiter (quoted, it would hold it), and a
            // space-delimited file no blanks.
            for (std::string &f : fields)
                f.erase(std::remove_if(f.begin(), f.end(),
                                       [&v](char c) {
                                           return c == v.delimiter || (v.delimiter == ' ' && c == '\t');
                                       }),
                        f.end());
            if (shape < 3)
                fields.resize(1 + rng() % 4); // a short record
            else if (shape < 5)
                fields.push_back(random_decimal()); // a long one
            add(fields);
            // A line of blanks is no record.
            records += fields.size() > 1 || fields[0].find_first_not_of(" \t") != std::string::npos;
        }
        // The last record ends without its line end.
        plain += std::string("4") + v.delimiter + "5.5";
        quoted += std::string("\"4\"") + v.delimiter + "\"5.5\"";
        // A single quote anywhere would keep the file from being one of unquoted records, and the
        // comparison would no longer be between two ways of reading.
        ASSERT_EQ(plain.find('"'), std::string::npos);

        // The last record "4", delimiter, "5.5" is five characters long. It is cut off and put
        // back with its first field quoted, so this text differs from the plain one only at its
        // very end.
        std::string late = plain.substr(0, plain.size() - 5) + "\"4\"" + v.delimiter + "5.5";
        // Only a large file is read in pieces, so the text's size is checked too: size_t(2) << 20
        // is 2 MiB.
        ASSERT_GT(plain.size(), size_t(2) << 20) << what;

        std::vector<Imported> read;
        // Each text is written over the one before, and the tables are compared only after the
        // last of them. The values therefore have to be held by the tables and not looked up in
        // the file.
        for (const std::string *text : {&plain, &late, &quoted}) {
            const std::string path = std::string(pattern) + "/records.csv";
            std::FILE *f = std::fopen(path.c_str(), "wb");
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
            read.push_back(import_csv(path, true, "d/M/y", v.delimiter));
            ASSERT_NE(read.back().table, nullptr) << what << ": " << (read.back().error ? read.back().error->message : "");
        }
        // Checked against the generator's own count: the three readings could agree with each
        // other and still all drop or add the same record.
        EXPECT_EQ(read[0].table->num_records(), records) << what;
        // The quoted reading, read[2], is the yardstick for both of the others.
        for (const Imported *a : {&read[0], &read[1]}) {
            const Imported &b = read[2];
            const std::string which = what + (a == &read[0] ? ", unquoted" : ", last record quoted");
            ASSERT_EQ(a->table->num_records(), b.table->num_records()) << which;
            ASSERT_EQ(a->names(), b.names()) << which;
            for (const std::string &name : a->names()) {
                DSColumn *x = a->column(name), *y = b.column(name);
                if (auto *xn = dynamic_cast<DSNumericColumn *>(x)) {
                    auto *yn = dynamic_cast<DSNumericColumn *>(y);
                    ASSERT_NE(yn, nullptr) << which << " " << name;
                    const std::vector<double> xv = numbers(x), yv = numbers(y);
                    ASSERT_EQ(xv.size(), yv.size()) << which << " " << name;
                    // Compares the bits and not the values, so missing values compare equal to
                    // each other and -0 differs from 0. Neither would hold with ==.
                    EXPECT_EQ(std::memcmp(xv.data(), yv.data(), xv.size() * sizeof(double)), 0)
                        << which << " " << name;
                    // The count of decimals is gathered while the numbers are read, so a way of
                    // reading can get the values right and this wrong.
                    EXPECT_EQ(
                        dynamic_cast<DSNumberFormatter *>(xn->number_formatter())->maximum_fractional_digits(),
                        dynamic_cast<DSNumberFormatter *>(yn->number_formatter())->maximum_fractional_digits())
                        << which << " " << name;
                } else if (auto *xt = dynamic_cast<DSTimeColumn *>(x)) {
                    auto *yt = dynamic_cast<DSTimeColumn *>(y);
                    ASSERT_NE(yt, nullptr) << which << " " << name;
                    // Takes both arrays, where times() would return only the first, so that the
                    // second is compared as well.
                    const double *xv, *xi, *yv, *yi;
                    const int64_t n = xt->getTimeValues(&xv, &xi);
                    ASSERT_EQ(yt->getTimeValues(&yv, &yi), n) << which << " " << name;
                    EXPECT_EQ(std::memcmp(xv, yv, size_t(n) * sizeof(double)), 0) << which << " " << name;
                    EXPECT_EQ(std::memcmp(xi, yi, size_t(n) * sizeof(double)), 0) << which << " " << name;
                } else {
                    EXPECT_EQ(texts(x), texts(y)) << which << " " << name;
                }
            }
        }
    }
    std::filesystem::remove_all(pattern);
}

// A large file is read twice, in pieces: one cut short or rewritten
// between the readings fails with an error instead of a table of values
// that were never in it.
TEST(CSVImport, AFileChangedWhileReadFailsTheImport)
{
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/changing.csv";
    // The records come to about 3.2 MB, enough for the file to count as large and be read twice.
    std::string text = "i,x\n";
    for (int i = 0; i < 300000; ++i)
        text += std::to_string(i) + ",1.5\n";
    struct Case {
        const char *what;
        bool truncate; // else a record is added
    };
    // The file is written anew for each case, because the case before has left it cut or longer.
    for (const Case &c : {Case{"cut short", true}, Case{"grown", false}}) {
        {
            std::FILE *f = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        auto importer = std::make_shared<DSDataImporterCSV>(path);
        std::atomic<bool> changed{false};
        // The values' progress starts once the first reading is done.
        importer->setProgressObserver([&](double progress) {
            // Progress is reported many times, but the file may change only once. The order
            // matters: a report of 0 returns before exchange runs, so it does not use up the one
            // change. The atomic exchange lets a single caller through even if reports come from
            // several threads.
            if (progress <= 0 || changed.exchange(true))
                return;
            if (c.truncate) {
                // Half the length ends the file well before the last record, so the second reading
                // finds fewer bytes than the first. A failed assertion here leaves only the
                // observer, not the test.
                ASSERT_EQ(::truncate(path.c_str(), off_t(text.size() / 2)), 0);
            } else {
                std::FILE *f = std::fopen(path.c_str(), "ab");
                // The added line is a sound record and would parse without complaint, so the
                // import can fail only by noticing that the file is no longer the one it read
                // first.
                std::fputs("1,2\n", f);
                std::fclose(f);
            }
        });
        importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
        // Without this the test could fail for the wrong reason or prove nothing: it shows that
        // the observer did change the file while the import ran.
        EXPECT_TRUE(changed.load()) << c.what;
        EXPECT_TRUE(importer->asyncResult().empty()) << c.what;
        ASSERT_TRUE(importer->asyncError().has_value()) << c.what;
        EXPECT_TRUE(ds_error_is(*importer->asyncError(), DSImportError::ReadFailed))
            << c.what << ": " << importer->asyncError()->message;
    }
    std::filesystem::remove_all(pattern);
}

// A large file whose records are longer than the pieces look past their
// ends reads as any other: every record whole, in its place.
TEST(CSVImport, RecordsLongerThanTheLookAheadReadWhole)
{
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/long.csv";
    const int n = 20;
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs("i,note,x\n", f);
        // Each note has its own length and letter: record 0 has 150000 times "a", record 1 has
        // 150001 times "b". A record that is cut, joined to its neighbour or out of place
        // therefore shows. The twenty together make about 3 MB.
        for (int i = 0; i < n; ++i)
            std::fprintf(f, "%d,%s,%d.5\n", i, std::string(size_t(150000 + i), char('a' + i % 26)).c_str(), i);
        std::fclose(f);
    }
    Imported r = import_csv(path);
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    ASSERT_EQ(r.table->num_records(), n);
    const std::vector<double> i = numbers(r.column("i")), x = numbers(r.column("x"));
    const std::vector<std::string> note = texts(r.column("note"));
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(i[size_t(k)], k);
        EXPECT_EQ(x[size_t(k)], k + 0.5);
        EXPECT_EQ(note[size_t(k)], std::string(size_t(150000 + k), char('a' + k % 26))) << k;
    }
    std::filesystem::remove_all(pattern);
}

TEST(CSVImport, OnlyThousandsGroupingCommasMakeNumbers)
{
    for (const char *file : {"commas_semicolon.csv", "commas_tab.tsv"}) {
        // Character 7 is the one just after "commas_": "s" for the semicolon file and "t" for the
        // tab file. The delimiter has to be given, as a semicolon is not picked without being
        // asked for.
        Imported r = import_csv(ds_csv_fixture(file), true, "d/M/y", file[7] == 's' ? ';' : '\t');
        ASSERT_NE(r.table, nullptr) << file << ": " << (r.error ? r.error->message : "");
        // 1,5 is no number: the column keeps the texts as they stand.
        EXPECT_NE(dynamic_cast<DSTextDataColumn *>(r.column("decimal")), nullptr) << file;
        EXPECT_EQ(texts(r.column("decimal")),
                  (std::vector<std::string>{"1,5", "2,25", "3", "<missing>", "<missing>"}))
            << file;
        ASSERT_NE(dynamic_cast<DSNumericDataColumn *>(r.column("grouped")), nullptr) << file;
        expect_numbers(numbers(r.column("grouped")), {1234, 12345678.5, NA, NA, -1000}, file);
    }
}

TEST(CSVImport, UnreadableFilesAddNothing)
{
    struct Case {
        const char *file;
        DSImportError code;
        // Parts of the message, each looked for on its own, so the wording between them may change
        // without breaking the test.
        std::vector<const char *> message; // parts of it
    };
    const Case cases[] = {
        // The quote opens on line 3 of the file and never closes.
        {"unclosed.csv", DSImportError::UnclosedQuote, {"“unclosed.csv”", "quoted field", "line 3"}},
        // A zip archive written by Python's zipfile module.
        {"archive.csv", DSImportError::NotText, {"“archive.csv”", "is not a text file"}},
    };
    for (const Case &c : cases) {
        Imported r = import_csv(ds_csv_fixture(c.file));
        EXPECT_EQ(r.table, nullptr) << c.file;
        EXPECT_FALSE(r.importer->hasAsyncResult()) << c.file;
        ASSERT_TRUE(r.error.has_value()) << c.file;
        EXPECT_TRUE(ds_error_is(*r.error, c.code)) << c.file;
        for (const char *part : c.message)
            EXPECT_NE(r.error->message.find(part), std::string::npos) << c.file << ": " << r.error->message;
    }
}

TEST(CSVImport, UnclosedQuoteCountsTheSkippedLines)
{
    // Comment and blank lines before the header still count as lines of
    // the file; a CR LF pair is one line end.
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/late.csv";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fputs("# note\r\n\r\na,b\r\n1,2\r\n3,\"x\r\n4,5\r\n", f);
    std::fclose(f);
    Imported r = import_csv(path);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_NE(r.error->message.find("line 5"), std::string::npos) << r.error->message;
    std::filesystem::remove_all(pattern);
}

TEST(CSVImport, RowLimitCountsRecordsWhateverTheLineEnd)
{
    for (int64_t limit : {1, 2, 3, 10}) {
        Imported r = import_csv(ds_csv_fixture("bare_cr.csv"), true, "d/M/y", 0, limit);
        ASSERT_NE(r.table, nullptr) << limit;
        // The file has four records, so a limit of 10 gives all of them.
        const int64_t want = std::min<int64_t>(limit, 4);
        EXPECT_EQ(r.table->num_records(), want) << limit;
        std::vector<double> a = {1, 2, 3, 4};
        // Keeps the first records only: a limit has to cut from the end of the file, not from its
        // start.
        a.resize(size_t(want));
        expect_numbers(numbers(r.column("a")), a, "a");
    }
}

TEST(CSVImport, WideHeaderOverShortRows)
{
    // 3000 header fields over 3000 records of one field: only the first
    // column has values; the others make no column.
    Imported r = import_csv(ds_csv_fixture("wide_short.csv"));
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.table->num_records(), 3000);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"c0"}));
    const std::vector<double> c0 = numbers(r.column("c0"));
    ASSERT_EQ(c0.size(), 3000u);
    EXPECT_EQ(c0[0], 0);
    EXPECT_EQ(c0[2999], 2999);
}

TEST(CSVImport, ManyChunksReadLikeOne)
{
    // Enough records for several chunks read in parallel, with quoted line
    // feeds, short rows and a column whose first value comes late: the
    // result is the one of a plain reading, record by record.
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/many.csv";
    const int n = 200000;
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs("i,note,late,when\n", f);
        // Numbers ending in 7 are never multiples of 5, so the short rows and the quoted ones do
        // not overlap. Quoted records also end in CR LF and the others in LF, so the file mixes
        // its line ends. The day runs from 1 to 28 and exists in any month.
        for (int i = 0; i < n; ++i) {
            if (i % 1000 == 7)
                std::fprintf(f, "%d\n", i); // a short row
            else if (i % 5 == 0)
                std::fprintf(f, "%d,\"line\nbreak %d\",%s,2020-01-%02d\r\n", i, i, i > 150000 ? "4.5" : "",
                             1 + i % 28);
            else
                std::fprintf(f, "%d,plain %d,%s,2020-01-%02d\n", i, i, i > 150000 ? "4.5" : "", 1 + i % 28);
        }
        std::fclose(f);
    }
    Imported r = import_csv(path);
    ASSERT_NE(r.table, nullptr) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.table->num_records(), n);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"i", "note", "late", "when"}));
    const std::vector<double> i = numbers(r.column("i"));
    const std::vector<std::string> note = texts(r.column("note"));
    // The first 4.5 stands in record 150001. Up to there the column has nothing to decide its kind
    // by, so whole chunks may end without knowing it and still have to supply their missing
    // values.
    const std::vector<double> late = numbers(r.column("late"));
    const std::vector<double> when = times(r.column("when"));
    ASSERT_EQ(i.size(), size_t(n));
    ASSERT_EQ(late.size(), size_t(n));
    int wrong = 0;
    // Stops after five wrong records: one shifted record could otherwise bring a message for each
    // of the 200000.
    for (int k = 0; k < n && wrong < 5; ++k) {
        const bool short_row = k % 1000 == 7;
        const std::string want_note =
            short_row ? "<missing>" : (k % 5 == 0 ? "line\nbreak " : "plain ") + std::to_string(k);
        // A short row has only i, so its note, late and when must all be missing; the record after
        // it must be back in step. NaN is tested with isnan, as == would be false for it.
        const bool ok = i[size_t(k)] == k && note[size_t(k)] == want_note &&
                        (k > 150000 && !short_row ? late[size_t(k)] == 4.5 : std::isnan(late[size_t(k)])) &&
                        (short_row ? std::isnan(when[size_t(k)])
                                   : when[size_t(k)] == ds_compose_gmt_time(2020, 1, 1 + k % 28, 0, 0, 0));
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << "record " << k;
        }
    }
    std::filesystem::remove_all(pattern);
}

TEST(CSVImport, LargeFilesReadInPiecesLikeSmallOnes)
{
    // A file of tens of megabytes is read and checked in pieces of a few
    // megabytes side by side. A character may straddle a piece's start
    // (here the 8 MiB mark falls on the last byte of a four-byte one); a
    // byte that is not UTF-8 anywhere sends the whole text to the encoding
    // detector, and a NUL anywhere makes it no text file.
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/large.csv";
    // Ten bytes: two for é, three for €, four for 𝄞 and one for x. With seven digits, a comma and
    // a line feed a record has 19 bytes. The name starts at 8, so 𝄞 takes 13 to 16 and its last
    // byte is at 16.
    const std::string name = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex"; // é € 𝄞 x
    constexpr size_t kMark = size_t(8) << 20;
    constexpr int kRecords = 1000000;
    // Comment lines before the header, padded so that the mark falls on the
    // 𝄞's last byte (at 16 of each 19-byte record).
    std::string head = "# made here\n\n";
    // The 8 is the length of "id,name\n". Each blank goes in behind the "#", so the line stays a
    // comment, and moves the records on by one byte. The remainder drops by one each time, so at
    // most 18 blanks are needed.
    while ((kMark - head.size() - 8) % 19 != 16)
        head.insert(1, " ");
    std::string text = head + "id,name\n";
    text.reserve(text.size() + size_t(kRecords) * 19);
    char id[16];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(id, sizeof id, "%07d,", i);
        text += id + name + "\n";
    }
    // Confirms the arithmetic on the text itself: 0x9E is the last byte of 𝄞. The cast is needed
    // because a plain char may be signed and would then compare as a negative number.
    ASSERT_EQ(static_cast<unsigned char>(text[kMark]), 0x9E);
    struct Case {
        const char *what;
        size_t at;      // where the byte goes, 0 for none
        char byte;
        bool read;      // a table comes out
        std::string first_name;
    };
    const size_t late = text.size() - 19 * 10 + 9; // in é of a record near the end
    const Case cases[] = {
        {"UTF-8", 0, 0, true, "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex"},
        // Latin-1's é alone near the end: the detector reads the file in a
        // single-byte encoding, so é's two bytes read as two characters,
        // the second © (0xA9) in each of them.
        {"one Latin-1 byte", late, char(0xE9), true, "\xC2\xA9"},
        {"a NUL", kMark + 5, 0, false, ""},
    };
    for (const Case &c : cases) {
        std::string bytes = text;
        if (c.at) {
            // For the NUL case the length stays the same. Five bytes past the mark lies in the id
            // of the next record, so a digit gives way to the zero byte.
            bytes[c.at] = c.byte;
            if (c.byte)
                bytes.erase(c.at + 1, 1); // é was two bytes
        }
        {
            std::FILE *f = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        Imported r = import_csv(path);
        if (!c.read) {
            EXPECT_EQ(r.table, nullptr) << c.what;
            ASSERT_TRUE(r.error.has_value()) << c.what;
            EXPECT_TRUE(ds_error_is(*r.error, DSImportError::NotText)) << c.what << ": " << r.error->message;
            continue;
        }
        ASSERT_NE(r.table, nullptr) << c.what << ": " << (r.error ? r.error->message : "");
        EXPECT_EQ(r.table->num_records(), kRecords) << c.what;
        EXPECT_EQ(r.names(), (std::vector<std::string>{"id", "name"})) << c.what;
        const std::vector<double> ids = numbers(r.column("id"));
        ASSERT_EQ(ids.size(), size_t(kRecords)) << c.what;
        EXPECT_EQ(ids.back(), kRecords - 1) << c.what;
        const std::vector<std::string> names = texts(r.column("name"));
        ASSERT_EQ(names.size(), size_t(kRecords)) << c.what;
        // Read in a single-byte encoding, é's first byte becomes a character of its own that takes
        // two bytes in UTF-8. Those are skipped, and the next two must be ©.
        if (c.at)
            EXPECT_EQ(names[0].substr(2, c.first_name.size()), c.first_name) << c.what;
        else
            EXPECT_EQ(names[0], c.first_name) << c.what;
        // The record that straddles the mark reads whole.
        const size_t straddling = (kMark - head.size() - 8) / 19;
        // In the altered text every name reads as other characters, so the comparison holds only
        // for the unaltered one.
        if (!c.at) {
            EXPECT_EQ(names[straddling], name) << c.what;
        }
    }
    std::filesystem::remove_all(pattern);
}

// A file of many columns and a few records is read in few chunks, with
// every value in its column; one of more columns than a table may have is
// refused from its header, before any column is made.
TEST(CSVImport, WideFilesAndTheColumnLimit)
{
    char pattern[] = "/tmp/korvid-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Row 0 is the header, so the loop writes rows + 1 lines. A value is its column times 10 plus
    // its row: 199992 belongs to column 19999, row 2. With fewer than ten rows no two cells are
    // alike, so a value in the wrong column shows.
    auto write = [&](const std::string &name, int64_t columns, int rows) {
        const std::string path = std::string(pattern) + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        for (int r = 0; r <= rows; ++r)
            for (int64_t c = 0; c < columns; ++c)
                std::fprintf(f, r == 0 ? "c%lld%c" : "%lld%c", static_cast<long long>(r == 0 ? c : c * 10 + r),
                             c + 1 == columns ? '\n' : ',');
        std::fclose(f);
        return path;
    };
    Imported wide = import_csv(write("wide.csv", 20000, 2));
    ASSERT_NE(wide.table, nullptr) << (wide.error ? wide.error->message : "");
    EXPECT_EQ(wide.table->num_records(), 2);
    ASSERT_EQ(wide.table->sortedColumns().size(), 20000u);
    // Checks the first and the last column, which would lie in different places if fields were
    // lost or shifted along the way.
    EXPECT_EQ(numbers(wide.column("c0")), (std::vector<double>{1, 2}));
    EXPECT_EQ(numbers(wide.column("c19999")), (std::vector<double>{199991, 199992}));

    // One column more than the limit, the smallest file that has to be refused.
    Imported past = import_csv(write("past.csv", kDSMaxColumns + 1, 1));
    EXPECT_EQ(past.table, nullptr);
    ASSERT_TRUE(past.error);
    EXPECT_TRUE(ds_error_is(*past.error, DSImportError::LayoutInvalid)) << past.error->message;
    // The whole message is compared, with the numbers written out, so a change of kDSMaxColumns
    // has to be made here too.
    EXPECT_EQ(past.error->message, "The file “past.csv” has 100001 columns; a table can have at most 100000.");
    std::filesystem::remove_all(pattern);
}

} // namespace
