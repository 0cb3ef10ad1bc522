// The Stata, SPSS and SAS importer on files written by haven, foreign, PSPP
// and the readstat tool (tests/fixtures/statfiles/make_*). The expected
// values are what haven reads from the same files:
//   cd tests/fixtures/statfiles && Rscript reference.R > reference.txt
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSColumnLink.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterReadStat.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "import_test_model.h"
#include "ds_missing_values_predicate.h"

namespace {

const double NaN = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/statfiles/" + name; }

struct Imported {
    std::shared_ptr<DSDataImporter> importer;
    DSDataTable *table = nullptr;
    std::optional<DSError> error;

    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *c : table->sortedColumns())
            if (c->name() == name)
                return c;
        return nullptr;
    }
};

Imported import_file(const std::string &name, int64_t rowLimit = 0, bool abort = false)
{
    Imported out;
    const std::string path = fixture(name);
    out.importer = DSDataImporterMultiple::importerForURL(path);
    EXPECT_TRUE(dynamic_cast<DSDataImporterReadStat *>(out.importer.get())) << name;
    if (!out.importer)
        return out;
    const DSManagedObjectModel *model = &ds_import_test_model();
    if (abort)
        out.importer->setAsyncAbort(true);
    if (rowLimit == 0) {
        out.importer->asyncParseWithManagedObjectModel(model);
    } else {
        DSError error;
        auto links = out.importer->tableLinksForURL(path, model, &error);
        (*links)[0]->setRow_limit(rowLimit);
        (*links)[0]->setApply_row_limit(true);
        out.importer->asyncParseTableLinks(model, *links);
    }
    out.error = out.importer->asyncError();
    if (out.importer->asyncResult().size() == 1)
        out.table = out.importer->asyncResult()[0];
    return out;
}

std::vector<double> numbers(DSColumn *c)
{
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    if (!n)
        return {};
    const double *v = nullptr;
    const int64_t count = n->getValues(&v);
    return std::vector<double>(v, v + count);
}

std::vector<std::string> texts(DSColumn *c)
{
    auto *t = dynamic_cast<DSTextDataColumn *>(c);
    if (!t)
        return {};
    const char *const *v = nullptr;
    const int64_t count = t->getTextValues(&v, 0, t->table()->numberOfRecords());
    std::vector<std::string> out;
    for (int64_t i = 0; i < count; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

std::vector<double> times(DSColumn *c, std::vector<double> *intervals = nullptr)
{
    auto *t = dynamic_cast<DSTimeDataColumn *>(c);
    if (!t)
        return {};
    const double *v = nullptr, *iv = nullptr;
    const int64_t count = t->getTimeValues(&v, &iv);
    if (intervals)
        intervals->assign(iv, iv + count);
    return std::vector<double>(v, v + count);
}

std::vector<int> missing(DSColumn *c)
{
    const uint8_t *mask = nullptr;
    const int64_t n = c->table()->numberOfRecords();
    // The mask's length is in bytes; none when no record is missing.
    const int64_t bytes = c->getMissingMask(&mask, 0, n);
    std::vector<int> out;
    for (int64_t i = 0; mask && i < n && i / 8 < bytes; ++i)
        if (mask && (mask[i / 8] >> (i % 8) & 1))
            out.push_back(static_cast<int>(i));
    return out;
}

std::map<std::string, std::string> labels(DSColumn *c)
{
    std::map<std::string, std::string> out;
    for (const auto &[k, v] : c->category_labels().dictionaryValue())
        out[k] = v.stringValue();
    return out;
}

void expect_same(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "] = " << got[i];
        else
            EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " [" << i << "]";
    }
}

// reference.txt, "seconds since 2001".
const std::vector<double> kBorn = {-1293926400, -31708800, NaN, -13197686400, 604627200};
const std::vector<double> kStamp = {-1293926400, -17234955, NaN, -978307199, 636527167};

enum class Kind { Number, Text, Time };

Kind kind_of(DSColumn *c)
{
    if (dynamic_cast<DSTimeDataColumn *>(c))
        return Kind::Time;
    if (dynamic_cast<DSTextDataColumn *>(c))
        return Kind::Text;
    return Kind::Number;
}

struct ColumnCase {
    const char *name;
    Kind kind;
    const char *title;
    std::vector<double> values; // numbers or times
    double interval;            // times: every non-missing interval
};

struct FileCase {
    const char *file;
    std::vector<ColumnCase> columns;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.file; }

class ReadStatFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadStatFiles, KindsValuesTitlesAndDates)
{
    const FileCase &f = GetParam();
    Imported im = import_file(f.file);
    ASSERT_TRUE(im.table) << (im.error ? im.error->message : "no table");
    EXPECT_EQ(im.table->sortedColumns().size(), f.columns.size());
    for (const ColumnCase &c : f.columns) {
        DSColumn *column = im.column(c.name);
        ASSERT_TRUE(column) << f.file << " " << c.name;
        EXPECT_EQ(kind_of(column), c.kind) << f.file << " " << c.name;
        EXPECT_EQ(column->title(), c.title) << f.file << " " << c.name;
        if (c.kind == Kind::Number) {
            expect_same(numbers(column), c.values, std::string(f.file) + " " + c.name);
        } else if (c.kind == Kind::Time) {
            std::vector<double> intervals;
            expect_same(times(column, &intervals), c.values, std::string(f.file) + " " + c.name);
            for (size_t i = 0; !std::isnan(c.interval) && i < intervals.size() && i < c.values.size(); ++i)
                EXPECT_DOUBLE_EQ(intervals[i], std::isnan(c.values[i]) ? 0 : c.interval)
                    << f.file << " " << c.name << " interval " << i;
        }
    }
}

const double kMonthish = NaN; // calendar units: checked by value only

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadStatFiles,
    ::testing::Values(
        FileCase{"survey.dta",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400},
                  // %tc keeps its milliseconds.
                  {"stamp", Kind::Time, "", kStamp, 0.001},
                  {"sex", Kind::Number, "Sex of respondent", {1, 2, 2, 1, 9}, 0},
                  {"mon", Kind::Time, "", {-1291248000, -1293926400, -1296604800, -1262304000, NaN}, kMonthish},
                  {"qtr", Kind::Time, "", {-1262304000, -1293926400, -1286064000, -1325462400, NaN}, kMonthish},
                  {"yr", Kind::Time, "", {599529600, -1293926400, -63113904000, -31622400, NaN}, kMonthish},
                  {"wk", Kind::Time, "", {-1293926400, -1293321600, -1262304000, -1292112000, NaN}, 604800},
                  {"half", Kind::Time, "", {-1278201600, -1293926400, -1262304000, -1309824000, NaN}, kMonthish}}},
        FileCase{"old_v10.dta",
                 {{"id", Kind::Number, "id", {1, 2, 3}, 0},
                  {"x", Kind::Number, "x", {1.5, NaN, 3}, 0},
                  {"name", Kind::Text, "name", {}, 0}}},
        FileCase{"survey.sav",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400},
                  {"stamp", Kind::Time, "", kStamp, 1},
                  {"sex", Kind::Number, "Sex of respondent", {1, 2, 2, 1, 9}, 0},
                  // TIME8 is a clock time: a number of seconds.
                  {"tod", Kind::Number, "", {0, 3600, 45296, NaN, 86399}, 0},
                  {"rating", Kind::Number, "Rating", {1, 9, 0, -3, 5}, 0}}},
        FileCase{"survey.zsav",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400},
                  {"stamp", Kind::Time, "", kStamp, 1},
                  {"sex", Kind::Number, "Sex of respondent", {1, 2, 2, 1, 9}, 0},
                  {"tod", Kind::Number, "", {0, 3600, 45296, NaN, 86399}, 0},
                  {"rating", Kind::Number, "Rating", {1, 9, 0, -3, 5}, 0}}},
        FileCase{"weighted.sav",
                 {{"id", Kind::Number, "", {1, 2, 3, 4}, 0},
                  {"w", Kind::Number, "", {1, 2, 3, 1}, 0},
                  {"grade", Kind::Text, "Grade", {}, 0},
                  {"q1", Kind::Number, "Question one", {1, 9, -2, 0}, 0},
                  {"visit", Kind::Time, "", {-13197600000, -1293926400, 604627200, -1293840000}, 86400},
                  {"at", Kind::Time, "", {-1293926400, -17234955, -31622401, -1293926399}, 1}}},
        // PSPP's EXPORT of weighted.sav's data (make_pspp.sps): its character
        // table repeats "0"; its names are in capitals.
        FileCase{"pspp_weighted.por",
                 {{"ID", Kind::Number, "", {1, 2, 3, 4}, 0},
                  {"W", Kind::Number, "", {1, 2, 3, 1}, 0},
                  {"GRADE", Kind::Text, "Grade", {}, 0},
                  {"Q1", Kind::Number, "Question one", {1, 9, -2, 0}, 0},
                  {"VISIT", Kind::Time, "", {-13197600000, -1293926400, 604627200, -1293840000}, 86400},
                  {"AT", Kind::Time, "", {-1293926400, -17234955, -31622401, -1293926399}, 1}}},
        FileCase{"survey.por",
                 {{"ID", Kind::Number, "", {1, 2, 3}, 0},
                  {"GRADE", Kind::Text, "", {}, 0},
                  {"Q1", Kind::Number, "Question one", {1, 9, -2}, 0},
                  // readstat wrote the dates of the portable file as F8.2.
                  {"VISIT", Kind::Number, "", {86400, 11903760000, 13802313600}, 0}}},
        FileCase{"survey.xpt",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400},
                  {"stamp", Kind::Time, "", kStamp, 1}}},
        FileCase{"survey5.xpt",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400}}},
        FileCase{"survey.sas7bdat",
                 {{"id", Kind::Number, "", {1, 2, 3, 4, 5}, 0},
                  {"score", Kind::Number, "Test score", {2.5, NaN, -1, 1e6, 0.125}, 0},
                  {"city", Kind::Text, "", {}, 0},
                  {"born", Kind::Time, "", kBorn, 86400},
                  {"stamp", Kind::Time, "", kStamp, 1}}}),
    [](const ::testing::TestParamInfo<FileCase> &info) {
        std::string name = info.param.file;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ReadStatImport, TextsKeepTheirValuesAndEmptyIsMissing)
{
    for (const char *file : {"survey.dta", "survey.sav", "survey.xpt", "survey.sas7bdat"}) {
        Imported im = import_file(file);
        ASSERT_TRUE(im.table) << file;
        EXPECT_EQ(texts(im.column("city")),
                  (std::vector<std::string>{"Paris", "<missing>", "Rome", "Oslo", "Lima"}))
            << file;
    }
    Imported old = import_file("old_v10.dta");
    ASSERT_TRUE(old.table);
    EXPECT_EQ(texts(old.column("name")), (std::vector<std::string>{"a", "bb", "ccc"}));
}

TEST(ReadStatImport, ValueLabelsMakeCategories)
{
    struct Case {
        const char *file, *column;
        std::map<std::string, std::string> labels;
    } cases[] = {
        {"survey.dta", "sex", {{"1", "Male"}, {"2", "Female"}, {"9", "Unknown"}}},
        {"survey.sav", "sex", {{"1", "Male"}, {"2", "Female"}, {"9", "Unknown"}}},
        {"survey.sav", "rating", {{"1", "Low"}, {"5", "High"}}},
        {"weighted.sav", "q1", {{"1", "Yes"}, {"2", "No"}}},
        // SPSS pads string values; the keys are the values as the column holds them.
        {"weighted.sav", "grade", {{"A", "Top"}, {"D", "Bottom"}}},
        {"survey.por", "Q1", {{"1", "Yes"}, {"2", "No"}}},
        // The set of survey.dta's "sex" under a name that fills its field,
        // with no NUL after it (make_malformed.sh); "half" is the last variable.
        {"label_name_fills_entry.dta", "sex", {{"1", "Male"}, {"2", "Female"}, {"9", "Unknown"}}},
        {"label_name_fills_entry.dta", "half", {{"1", "Male"}, {"2", "Female"}, {"9", "Unknown"}}},
    };
    for (const Case &c : cases) {
        Imported im = import_file(c.file);
        ASSERT_TRUE(im.table) << c.file;
        DSColumn *column = im.column(c.column);
        ASSERT_TRUE(column) << c.file << " " << c.column;
        EXPECT_TRUE(column->treat_as_categories()) << c.file << " " << c.column;
        EXPECT_EQ(labels(column), c.labels) << c.file << " " << c.column;
    }
    Imported im = import_file("survey.sav");
    EXPECT_TRUE(im.column("score")->category_labels().isNull());
    EXPECT_FALSE(im.column("score")->treat_as_categories());
}

TEST(ReadStatImport, CatalogueLabelsReplaceTheFilesOwn)
{
    const DSManagedObjectModel *model = &ds_import_test_model();
    auto importer = std::make_shared<DSDataImporterReadStat>(fixture("survey.sav"));
    // A catalogue that has no set of the file's label-set names: the
    // labelled columns are still categories, without labels.
    importer->setValue_label_dict(DSValue::Dictionary{
        {"other", DSValue::dictionary({{"1", DSValue::string("One")}})}});
    importer->asyncParseWithManagedObjectModel(model);
    ASSERT_EQ(importer->asyncResult().size(), 1u);
    DSDataTable *table = importer->asyncResult()[0];
    for (DSColumn *c : table->sortedColumns()) {
        if (c->name() != "sex")
            continue;
        EXPECT_TRUE(c->treat_as_categories());
        EXPECT_TRUE(c->category_labels().isNull());
    }
}

TEST(ReadStatImport, CatalogueReadsItsLabelSets)
{
    // survey.sas7bcat is written by make_catalog.c.
    DSError error;
    std::optional<DSValue::Dictionary> sets = ds_readstat_read_catalog(fixture("survey.sas7bcat"), &error);
    ASSERT_TRUE(sets) << error.message;
    ASSERT_EQ(sets->size(), 1u);
    ASSERT_TRUE(sets->count("SEXFMT"));
    std::map<std::string, std::string> got;
    for (const auto &[key, label] : sets->at("SEXFMT").dictionaryValue())
        got[key] = label.stringValue();
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"1", "Male"}, {"2", "Female"}, {"3.5", "Other \u00e9t\u00e9"}}));

    for (const char *bad : {"survey.sav", "not_stata.dta", "no_such.sas7bcat"}) {
        DSError e;
        EXPECT_FALSE(ds_readstat_read_catalog(fixture(bad), &e)) << bad;
        EXPECT_EQ(e.message.rfind("Error parsing catalog file: ", 0), 0u) << bad << ": " << e.message;
    }
}

TEST(ReadStatImport, UserMissingValuesBecomeThePredicate)
{
    struct Case {
        const char *file, *column;
        std::vector<int> missing;
    } cases[] = {
        // na_range -Inf..0 and na_values 9 (reference.txt)
        {"survey.sav", "rating", {1, 2, 3}},
        {"survey.zsav", "rating", {1, 2, 3}},
        {"weighted.sav", "q1", {1, 2, 3}},
        {"survey.por", "Q1", {1, 2}},
        // the string value "C" is user-missing
        {"weighted.sav", "grade", {2}},
        // system-missing only
        {"survey.sav", "score", {1}},
        {"survey.dta", "score", {1}},
    };
    for (const Case &c : cases) {
        Imported im = import_file(c.file);
        ASSERT_TRUE(im.table) << c.file;
        DSColumn *column = im.column(c.column);
        EXPECT_EQ(missing(column), c.missing) << c.file << " " << c.column;
    }
    Imported im = import_file("survey.sav");
    DSColumn *rating = im.column("rating");
    EXPECT_TRUE(rating->apply_missing_values_predicate());
    const std::vector<DSMissingValueTest> tests = ds_missing_value_tests(rating->missing_values_predicate());
    ASSERT_EQ(tests.size(), 2u);
    std::vector<DSComparisonPredicate::OperatorType> ops = {tests[0].op, tests[1].op};
    std::sort(ops.begin(), ops.end());
    std::vector<DSComparisonPredicate::OperatorType> want = {DSComparisonPredicate::OperatorType::LessThanOrEqualTo,
                                                            DSComparisonPredicate::OperatorType::EqualTo};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ops, want);
    EXPECT_FALSE(im.column("score")->apply_missing_values_predicate());
    EXPECT_TRUE(im.column("score")->missing_values_predicate().isNull());
}

TEST(ReadStatImport, FrequencyWeights)
{
    Imported whole = import_file("weighted.sav");
    ASSERT_TRUE(whole.table);
    EXPECT_TRUE(whole.table->apply_frequency_weights());
    ASSERT_TRUE(whole.table->frequency_weights_column());
    EXPECT_EQ(whole.table->frequency_weights_column()->name(), "w");
    // One weight of 2.5 turns them off for good.
    Imported fractional = import_file("fractional.sav");
    ASSERT_TRUE(fractional.table);
    EXPECT_FALSE(fractional.table->apply_frequency_weights());
    EXPECT_FALSE(fractional.table->frequency_weights_column());
}

TEST(ReadStatImport, TableNameRowLimitAndColumnLinks)
{
    Imported im = import_file("survey.dta", 2);
    ASSERT_TRUE(im.table) << (im.error ? im.error->message : "");
    EXPECT_EQ(im.table->name(), "survey");
    EXPECT_EQ(im.table->numberOfRecords(), 2);
    expect_same(numbers(im.column("id")), {1, 2}, "limited id");
    EXPECT_EQ(texts(im.column("city")), (std::vector<std::string>{"Paris", "<missing>"}));

    auto importer = std::make_shared<DSDataImporterReadStat>(fixture("survey.sav"));
    const DSManagedObjectModel *model = &ds_import_test_model();
    DSError error;
    auto links = importer->tableLinksForURL(fixture("survey.sav"), model, &error);
    ASSERT_TRUE(links && links->size() == 1);
    auto columns = importer->columnLinksForTableLink((*links)[0], fixture("survey.sav"), model, &error);
    ASSERT_TRUE(columns) << error.message;
    ASSERT_EQ(columns->size(), 8u);
    EXPECT_EQ((*columns)[0]->source_column_name(), "id");
    EXPECT_EQ((*columns)[0]->source_column_type(), 1);
    EXPECT_EQ((*columns)[2]->source_column_name(), "city");
    EXPECT_EQ((*columns)[2]->source_column_type(), 4);
    EXPECT_EQ((*columns)[7]->source_column_index(), 7);
}

// Files of 2,500 records (make_long.R): values reach their columns in runs,
// so the records past the first run and the last, shorter run must keep
// their order, as with a row limit that ends inside a run.
TEST(ReadStatImport, LongFilesKeepEveryRecordInOrder)
{
    for (const char *name : {"long.dta", "long.sav", "long.sas7bdat", "long.xpt"}) {
        for (const int64_t limit : {int64_t(0), int64_t(1500)}) {
            SCOPED_TRACE(std::string(name) + " limit " + std::to_string(limit));
            Imported im = import_file(name, limit);
            ASSERT_TRUE(im.table) << (im.error ? im.error->message : "");
            const int64_t n = limit ? limit : 2500;
            ASSERT_EQ(im.table->numberOfRecords(), n);
            std::vector<double> id, x, born;
            std::vector<std::string> label;
            for (int64_t i = 1; i <= n; ++i) {
                id.push_back(double(i));
                x.push_back(i % 100 == 0 ? NaN : double(i) / 4);
                born.push_back(double(i - 14976) * 86400);
                label.push_back("r" + std::to_string(i));
            }
            expect_same(numbers(im.column("id")), id, "id");
            expect_same(numbers(im.column("x")), x, "x");
            std::vector<double> intervals;
            expect_same(times(im.column("born"), &intervals), born, "born");
            EXPECT_TRUE(std::all_of(intervals.begin(), intervals.end(), [](double d) { return d == 86400; }));
            EXPECT_EQ(texts(im.column("label")), label);
        }
    }
}

TEST(ReadStatImport, CancelledReadLeavesNoTableAndNoError)
{
    Imported im = import_file("survey.sav", 0, true);
    EXPECT_FALSE(im.table);
    EXPECT_FALSE(im.error);
}

TEST(ReadStatImport, MalformedFilesFailWithTheirNameAndAddNothing)
{
    struct Case {
        const char *file;
        const char *prefix;
    } cases[] = {
        // Cut short (make_malformed.sh): said so, where the library says
        // "Unable to read from file" (as haven's read_dta and read_sas do).
        {"truncated.sav", "Error parsing truncated.sav: the file ends before its data does; it was cut short or is damaged."},
        {"cut_survey.dta", "Error parsing cut_survey.dta: the file ends before its data does; it was cut short or is damaged."},
        {"cut_survey.sas7bdat",
         "Error parsing cut_survey.sas7bdat: the file ends before its data does; it was cut short or is damaged."},
        {"not_stata.dta", "Error parsing not_stata.dta: "},
        {"missing_file.sav", ""},
    };
    for (const Case &c : cases) {
        Imported im = import_file(c.file);
        EXPECT_FALSE(im.table) << c.file;
        ASSERT_TRUE(im.error) << c.file;
        EXPECT_FALSE(im.error->message.empty()) << c.file;
        if (*c.prefix) {
            EXPECT_EQ(im.error->message.rfind(c.prefix, 0), 0u) << c.file << ": " << im.error->message;
        }
    }
}

// A transport file cut short (make_malformed.sh), inside a card or at a
// card's end inside an observation, says so instead of importing the
// observations before the cut as if they were all.
TEST(ReadStatImport, ACutTransportFileSaysItEndsEarly)
{
    for (const char *file : {"cut_in_card.xpt", "cut_at_card.xpt"}) {
        Imported im = import_file(file);
        EXPECT_FALSE(im.table) << file;
        ASSERT_TRUE(im.error) << file;
        EXPECT_NE(im.error->message.find(std::string("“") + file + "” ends before its last record"),
                  std::string::npos)
            << im.error->message;
    }
    // The whole file, its last card padded with blanks, reads as before.
    Imported whole = import_file("survey.xpt");
    ASSERT_TRUE(whole.table) << (whole.error ? whole.error->message : "");
    EXPECT_EQ(whole.table->numberOfRecords(), 5);
}

// An uncompressed system file whose header does not know its case count
// (-1) holds 4 cases (make_uncompressed.sps, make_malformed.sh): all are
// read, as from the same file with its count.
TEST(ReadStatImport, AnUnknownCaseCountReadsEveryCase)
{
    Imported known = import_file("uncompressed.sav");
    Imported unknown = import_file("unknown_count.sav");
    ASSERT_TRUE(known.table && unknown.table) << (unknown.error ? unknown.error->message : "");
    EXPECT_EQ(unknown.table->numberOfRecords(), 4);
    expect_same(numbers(unknown.column("id")), {1, 2, 3, 4}, "id");
    expect_same(numbers(unknown.column("score")), numbers(known.column("score")), "score");
    EXPECT_EQ(texts(unknown.column("grade")), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(ReadStatImport, LabelKeysOfValues)
{
    // Catalogues and data files label values by these keys; special
    // missing values (.A to .Z) get none.
    auto number = [](double v, char tag = 0, bool tagged = false) {
        readstat_value_t value{};
        value.v.double_value = v;
        value.type = READSTAT_TYPE_DOUBLE;
        value.tag = tag;
        value.is_tagged_missing = tagged;
        return value;
    };
    readstat_value_t text{};
    text.type = READSTAT_TYPE_STRING;
    text.v.string_value = "A  ";
    readstat_value_t small{};
    small.type = READSTAT_TYPE_INT8;
    small.v.i8_value = -3;
    std::string key;
    EXPECT_TRUE(ds_readstat_label_key(number(2), &key));
    EXPECT_EQ(key, "2");
    EXPECT_TRUE(ds_readstat_label_key(number(2.5, '.'), &key));
    EXPECT_EQ(key, "2.5");
    EXPECT_TRUE(ds_readstat_label_key(small, &key));
    EXPECT_EQ(key, "-3");
    EXPECT_TRUE(ds_readstat_label_key(text, &key));
    EXPECT_EQ(key, "A");
    EXPECT_FALSE(ds_readstat_label_key(number(NaN, 'A', true), &key));
    EXPECT_FALSE(ds_readstat_label_key(number(NaN, 'z'), &key));
    // Bytes that are not UTF-8: a stray byte, an overlong form, a
    // surrogate, a code point past U+10FFFF.
    for (const char *bad : {"\xff", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        text.v.string_value = bad;
        EXPECT_FALSE(ds_readstat_label_key(text, &key)) << bad;
    }
    text.v.string_value = "\xc3\xa9t\xc3\xa9";
    EXPECT_TRUE(ds_readstat_label_key(text, &key));
}

TEST(ReadStatImport, TimeKindsOfFormats)
{
    struct Case {
        DSReadStatFileKind file;
        const char *format;
        DSReadStatTime kind;
        int32_t unit;
    } cases[] = {
        {DSReadStatFileKind::Stata, "%td", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::Stata, "%tdCCYY-NN-DD", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::Stata, "%-td", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::Stata, "%tc", DSReadStatTime::Milliseconds, -1},
        {DSReadStatFileKind::Stata, "%tC", DSReadStatTime::MillisecondsLeap, -1},
        {DSReadStatFileKind::Stata, "%tcDDmonCCYY", DSReadStatTime::Milliseconds, 12},
        {DSReadStatFileKind::Stata, "%tw", DSReadStatTime::StataWeeks, 13},
        {DSReadStatFileKind::Stata, "%tm", DSReadStatTime::Months, 14},
        {DSReadStatFileKind::Stata, "%tq", DSReadStatTime::Quarters, 15},
        {DSReadStatFileKind::Stata, "%th", DSReadStatTime::HalfYears, 16},
        {DSReadStatFileKind::Stata, "%ty", DSReadStatTime::Years, 17},
        {DSReadStatFileKind::Stata, "%t", DSReadStatTime::None, -1},
        {DSReadStatFileKind::Stata, "%tb", DSReadStatTime::None, -1},
        {DSReadStatFileKind::Stata, "%d", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::Stata, "%9.0g", DSReadStatTime::None, -1},
        {DSReadStatFileKind::SPSSSystem, "DATE11", DSReadStatTime::Seconds, 12},
        {DSReadStatFileKind::SPSSSystem, "ADATE10", DSReadStatTime::Seconds, 12},
        {DSReadStatFileKind::SPSSSystem, "DATETIME20", DSReadStatTime::Seconds, 0},
        {DSReadStatFileKind::SPSSSystem, "MOYR6", DSReadStatTime::Seconds, 14},
        {DSReadStatFileKind::SPSSSystem, "TIME8", DSReadStatTime::None, -1},
        {DSReadStatFileKind::SPSSSystem, "DTIME10", DSReadStatTime::None, -1},
        {DSReadStatFileKind::SPSSPortable, "F8.2", DSReadStatTime::None, -1},
        {DSReadStatFileKind::SAS7BDAT, "DATE9", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::SAS7BDAT, "MMDDYY10", DSReadStatTime::Days, 12},
        {DSReadStatFileKind::SASTransport, "DATETIME", DSReadStatTime::Seconds, 0},
        {DSReadStatFileKind::SASTransport, "YEAR4", DSReadStatTime::Days, 17},
        {DSReadStatFileKind::SASTransport, "TIME8", DSReadStatTime::None, -1},
        {DSReadStatFileKind::SASTransport, "BEST12", DSReadStatTime::None, -1},
    };
    for (const Case &c : cases) {
        const DSReadStatTimeKind k = ds_readstat_time_kind(c.file, c.format);
        EXPECT_EQ(k.kind, c.kind) << c.format;
        EXPECT_EQ(k.unit, c.unit) << c.format;
    }
}

} // namespace
