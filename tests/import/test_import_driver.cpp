// The importer drivers: progress windows and the per-mille filter, abort,
// errors and exceptions of hooks, the choice of importer by extension and
// the multi-file importer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "DSDataImporter.h"
#include "DSDataImporterAccess.h"
#include "DSDataImporterCSV.h"
#include "DSDataImporterXLS.h"
#include "DSDataImporterXLSX.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterRData.h"
#include "DSDataImporterReadStat.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "store/DSManagedObjectContext.h"

namespace {

const DSManagedObjectModel *model() { return &ds_import_test_model(); }

// An importer whose tables are made by a script of outcomes per link.
class ScriptedImporter : public DSDataImporter {
public:
    enum Outcome { Table, Skip, Fail, Throw, AbortWhileReading };
    // Holds one outcome per link, taken in call order. A call beyond the end makes at() throw, so
    // the script needs at least as many entries as there are links.
    std::vector<Outcome> script;
    // The overall progress as read back right after each link reports half its rows, one entry per
    // call of the hook.
    std::vector<double> progressSeen;

    using DSDataImporter::DSDataImporter;

    // Stands in for real parsing. It ignores the link, reports half the table as read, notes the
    // resulting overall progress and then plays the next scripted outcome, so the driver around it
    // can be checked without any file.
    DSDataTable *tableForLink(DSExternalTableLink *, const std::string &, const DSManagedObjectModel *m,
                              DSError *error) override
    {
        const Outcome o = script.at(calls++);
        // Reported before the outcome is played, so links that fail, throw or give no table leave
        // an entry in progressSeen too.
        updateTableDataProgress(0.5);
        progressSeen.push_back(asyncProgress());
        switch (o) {
        case Table: {
            auto *t = scratchContext(m)->insertNewObject<DSDataTable>("DSDataTable");
            // The negative count is deliberate: the share-of-progress test expects the saved table
            // to have 0 records.
            EXPECT_TRUE(saveTable(t, -5, nullptr));
            return t;
        }
        case Skip:
            // Null with no error set means "no table from this link", and the driver goes on. The
            // Fail case also returns null, and only the error it sets makes the whole import fail.
            return nullptr;
        case Fail:
            ds_set_error(error, 7, "bad link");
            return nullptr;
        case Throw:
            throw std::runtime_error("boom");
        case AbortWhileReading:
            setAsyncAbort(true);
            return nullptr;
        }
        // Reached only for a value outside the enumeration, as each case above returns or throws.
        return nullptr;
    }

    // Makes n links with the same path. The scripted hook never opens it, so the file need not
    // exist.
    std::vector<DSExternalTableLink *> links(size_t n)
    {
        std::vector<DSExternalTableLink *> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(makeTableLink("/tmp/x.csv", model()));
        return out;
    }

private:
    // Index of the next script entry. It is never reset, so a script runs once per importer, and
    // the tests make a new importer for each script.
    size_t calls = 0;
};

// Three links split the range 0 to 1 into windows a third wide. Reading takes the first nine
// tenths of a window, so half read is 0.45 of it: 0.15 for the first link, about 0.483 for the
// second and about 0.817 for the third.
TEST(ImportDriver, EveryLinkGetsAnEqualShareOfTheProgress)
{
    // The braces matter: with empty parentheses instead, this line would declare a function and
    // not an object.
    ScriptedImporter importer(std::vector<std::string>{});
    importer.script = {ScriptedImporter::Table, ScriptedImporter::Table, ScriptedImporter::Table};
    importer.asyncParseTableLinks(model(), importer.links(3));
    ASSERT_EQ(importer.asyncResult().size(), 3u);
    ASSERT_EQ(importer.progressSeen.size(), 3u);
    // Half of each table read: nine tenths of its window times a half.
    EXPECT_NEAR(importer.progressSeen[0], 0.45 / 3, 1e-12);
    EXPECT_NEAR(importer.progressSeen[1], 1.0 / 3 + 0.45 / 3, 1e-12);
    EXPECT_NEAR(importer.progressSeen[2], 2.0 / 3 + 0.45 / 3, 1e-12);
    EXPECT_EQ(importer.asyncProgress(), 1.0);
    EXPECT_EQ(importer.asyncResult()[0]->num_records(), 0) << "a negative count saves no records";
}

TEST(ImportDriver, ProgressMovesOnlyByWholePerMille)
{
    DSDataImporter importer(std::vector<std::string>{});
    std::vector<double> stored;
    // The observer is called with each progress value that is stored, so an empty vector after an
    // update means the filter dropped it.
    importer.setProgressObserver([&](double p) { stored.push_back(p); });
    // With the full range as the window, the expected values are plain: reading maps to 0.9 times
    // the fraction, compression to 0.9 plus 0.1 times the fraction.
    importer.setTableProgressWindow(0.0, 1.0);
    struct Case {
        double fraction;
        bool compression;
        double expected; // NaN: not stored
    };
    // The order counts, since all cases run on one importer and each value is compared with the
    // one stored before. 0.5 gives 0.45; 0.5005 gives 0.45045, still 450 per mille, and is
    // dropped; 0.502 gives 0.4518, far enough on to be stored.
    const Case cases[] = {
        {0.5, false, 0.45},     {0.5005, false, NAN}, // 0.45045: same per-mille
        {0.502, false, 0.4518}, {0.0, true, 0.9},
        {1.0, true, 1.0},
    };
    for (const Case &c : cases) {
        stored.clear();
        if (c.compression)
            importer.updateColumnCompressionProgress(c.fraction);
        else
            importer.updateTableDataProgress(c.fraction);
        // NaN is unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(stored.empty()) << c.fraction;
        } else {
            ASSERT_EQ(stored.size(), 1u) << c.fraction;
            EXPECT_NEAR(stored[0], c.expected, 1e-12);
        }
    }
    importer.setAsyncProgressIsIndeterminate(true);
    stored.clear();
    // This would map to 0.09, a different per mille from the 1.0 stored last, so an unchanged
    // value is not the reason that nothing arrives.
    importer.updateTableDataProgress(0.1);
    EXPECT_TRUE(stored.empty()) << "an indeterminate importer keeps no progress";
}

TEST(ImportDriver, OutcomesOfLinks)
{
    using S = ScriptedImporter;
    struct Case {
        std::vector<S::Outcome> script;
        // True even for an empty list of links: an import that finds no tables still ends with a
        // result, just an empty one.
        bool hasResult;
        // Zero once any link fails or throws: the tables made before the failure are not handed
        // out.
        size_t tables;
        const char *error; // part of the message, or null
    };
    const Case cases[] = {
        {{}, true, 0, nullptr},
        {{S::Table, S::Skip, S::Table}, true, 2, nullptr},
        {{S::Table, S::Fail, S::Table}, false, 0, "bad link"},
        {{S::Table, S::Throw}, false, 0, "An exception occurred: boom"},
    };
    for (const Case &c : cases) {
        S importer(std::vector<std::string>{});
        importer.script = c.script;
        // As many links as script entries, so the empty script never reaches the hook.
        importer.asyncParseTableLinks(model(), importer.links(c.script.size()));
        EXPECT_EQ(importer.hasAsyncResult(), c.hasResult) << c.script.size();
        EXPECT_EQ(importer.asyncResult().size(), c.tables);
        // Progress ends at exactly 1 on failure as well as on success.
        EXPECT_EQ(importer.asyncProgress(), 1.0);
        if (c.error) {
            ASSERT_TRUE(importer.asyncError().has_value());
            EXPECT_NE(importer.asyncError()->message.find(c.error), std::string::npos);
        } else {
            EXPECT_FALSE(importer.asyncError().has_value());
        }
    }
}

// Writes the text byte for byte and returns the full path. Despite its name it also makes files
// with other extensions, and an existing file of the same name is replaced, which the refresh test
// relies on.
std::string temp_csv(const std::string &dir, const std::string &name, const std::string &text)
{
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/korvid-import-XXXXXX";
        dir = mkdtemp(pattern);
    }
    // Removes the directory with everything the test wrote into it, so each test starts with an
    // empty one of its own.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

using MultipleImport = TempDir;

// No files are created for these paths, so the choice rests on the name. Case is ignored, as
// "Data.CSV" shows, and only the last extension counts: "archive.csv.gz" gets no importer.
TEST(ChoiceOfImporter, ByExtensionAlone)
{
    struct Case {
        const char *name;
        const char *kind; // "csv", "xls", "xlsx", "rdata", "access", "readstat", "unsupported" or null
    };
    const Case cases[] = {
        {"Data.CSV", "csv"},          {"data.Tab", "csv"},           {"notes.txt", "csv"},
        {"x.tsv", "csv"},             {"survey.ZSAV", "readstat"},   {"data.rds", "rdata"}, {"base.ACCDC", "access"}, {"old.mdb", "access"},
        {"set.Sas7bdat", "readstat"}, {"t.xpt", "readstat"}, {"book.xlsx", "xlsx"},
        {"old.xls", "xls"},   {"notes", nullptr},            {"sheet.ods", nullptr},
        {"archive.csv.gz", nullptr},
    };
    for (const Case &c : cases) {
        std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForURL(std::string("/d/") + c.name);
        // Must come first, because building a std::string from a null kind is undefined.
        if (!c.kind) {
            EXPECT_EQ(importer, nullptr) << c.name;
        } else if (std::string(c.kind) == "csv") {
            // Casting a null pointer gives null, so a missing importer fails this check and does
            // not crash the test.
            EXPECT_NE(dynamic_cast<DSDataImporterCSV *>(importer.get()), nullptr) << c.name;
        } else if (std::string(c.kind) == "xls") {
            EXPECT_NE(dynamic_cast<DSDataImporterXLS *>(importer.get()), nullptr) << c.name;
        } else if (std::string(c.kind) == "xlsx") {
            EXPECT_NE(dynamic_cast<DSDataImporterXLSX *>(importer.get()), nullptr) << c.name;
        } else if (std::string(c.kind) == "access") {
            EXPECT_NE(dynamic_cast<DSDataImporterAccess *>(importer.get()), nullptr) << c.name;
        } else if (std::string(c.kind) == "rdata") {
            EXPECT_NE(dynamic_cast<DSDataImporterRData *>(importer.get()), nullptr) << c.name;
        } else if (std::string(c.kind) == "readstat") {
            EXPECT_NE(dynamic_cast<DSDataImporterReadStat *>(importer.get()), nullptr) << c.name;
        } else {
            EXPECT_NE(dynamic_cast<DSDataImporterUnsupported *>(importer.get()), nullptr) << c.name;
        }
    }
}

// Two files get half the range each, so exactly 0.5 must be seen where the first ends and the
// second begins. Tables come in the order of the files and are named after them without the
// extension.
TEST_F(MultipleImport, TablesOfAllFilesProgressHalfAndHalf)
{
    std::string a = temp_csv(dir, "a.csv", "x,y\n1,2\n3,4\n");
    std::string b = temp_csv(dir, "b.csv", "z\n5\n");
    DSDataImporterMultiple importer(std::vector<std::string>{a, b});
    std::vector<double> seen;
    importer.setProgressObserver([&](double p) { seen.push_back(p); });
    importer.asyncParseWithManagedObjectModel(model());
    ASSERT_EQ(importer.asyncResult().size(), 2u);
    EXPECT_EQ(importer.asyncResult()[0]->name(), "a");
    EXPECT_EQ(importer.asyncResult()[1]->name(), "b");
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.5), seen.end());
    for (double p : seen)
        EXPECT_TRUE(p >= 0 && p <= 1);
    EXPECT_EQ(importer.asyncProgress(), 1.0);
}

TEST_F(MultipleImport, FailuresNameTheFile)
{
    std::string good = temp_csv(dir, "good.csv", "x\n1\n");
    std::string empty = temp_csv(dir, "empty.csv", "");
    std::string odd = temp_csv(dir, "notes.ods", "x\n1\n");
    std::string xls = temp_csv(dir, "old.xls", "not really");
    std::string numbers = temp_csv(dir, "Broken.numbers", "not a zip archive");
    struct Case {
        std::vector<std::string> files;
        const char *message;
    };
    const Case cases[] = {
        // An empty file among others is an error of its own, not a silent
        // end of the import.
        {{good, empty}, "empty.csv: No data found in CSV file"},
        {{good, odd}, "File format not recognized for notes.ods"},
        {{xls}, "Error reading XLS file old.xls: not an Excel 97-2003 workbook"},
        // A ".numbers" file that is no archive has no importer of either format.
        {{numbers}, "File format not recognized for Broken.numbers"},
    };
    // One bad file fails the whole import: even with a good file before it there is no result, and
    // the message names the file without its directory.
    for (const Case &c : cases) {
        DSDataImporterMultiple importer(c.files);
        importer.asyncParseWithManagedObjectModel(model());
        EXPECT_FALSE(importer.hasAsyncResult()) << c.message;
        ASSERT_TRUE(importer.asyncError().has_value()) << c.message;
        EXPECT_NE(importer.asyncError()->message.find(c.message), std::string::npos) << importer.asyncError()->message;
    }
}

TEST_F(MultipleImport, AnAbortStopsAfterTheRunningFile)
{
    std::vector<std::string> files;
    for (const char *n : {"a.csv", "b.csv", "c.csv"})
        files.push_back(temp_csv(dir, n, "x\n1\n2\n"));
    DSDataImporterMultiple importer(files);
    // Abort while the second file is read, as the sheet's cancel would.
    int rows = 0;
    importer.setProgressObserver([&](double p) {
        // Three files give windows of a third, so values between 0.34 and 0.66 belong to the
        // second one. The range is tested first, so rows counts only reports from that file, and
        // the abort is set once, at the first of them.
        if (p > 0.34 && p < 0.66 && ++rows == 1)
            importer.setAsyncAbort(true);
    });
    importer.asyncParseWithManagedObjectModel(model());
    // An abort is neither success nor failure: no result and no error, only the flag that stays
    // set.
    EXPECT_FALSE(importer.hasAsyncResult());
    EXPECT_FALSE(importer.asyncError().has_value()) << importer.asyncError()->message;
    EXPECT_TRUE(importer.asyncAbort());
}

TEST_F(MultipleImport, ADownloadRemembersItsAddress)
{
    std::string file = temp_csv(dir, "dl.csv", "x\n1\n");
    // The rows come from the local copy, while the address is only recorded in the link, so no
    // network is needed.
    std::shared_ptr<DSDataImporter> importer =
        DSDataImporterMultiple::importerForRemoteURL("https://example.org/data/dl.csv", file);
    ASSERT_NE(importer, nullptr);
    importer->asyncParseWithManagedObjectModel(model());
    ASSERT_EQ(importer->asyncResult().size(), 1u);
    auto *link = dynamic_cast<DSExternalTableLink *>(importer->asyncResult()[0]->data_link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->source_url(), "https://example.org/data/dl.csv");
    EXPECT_EQ(link->temporary_file_path(), file);
    // Both bookmarks stay null for a download; the address and the temporary path are what the
    // link keeps.
    EXPECT_TRUE(link->temporary_bookmark_data().isNull());
    EXPECT_TRUE(link->source_bookmark_data().isNull());
}

TEST_F(MultipleImport, ARefreshReadsTheLinkAgain)
{
    std::string file = temp_csv(dir, "t.csv", "x,y\n1,a\n2,b\n");
    DSDataImporterCSV first(file);
    first.asyncParseWithManagedObjectModel(model());
    ASSERT_EQ(first.asyncResult().size(), 1u);
    auto *link = dynamic_cast<DSExternalTableLink *>(first.asyncResult()[0]->data_link());
    // Replaces the file under the same path with one more row, so a count of 3 below proves that
    // the file was read anew.
    temp_csv(dir, "t.csv", "x,y\n1,a\n2,b\n3,c\n");
    DSDataImporterCSV again(file);
    // A second importer takes the link made by the first one and gives a new table, while the link
    // must keep its two column links, for x and y.
    again.asyncParseSingleTable(model(), link, std::string());
    ASSERT_EQ(again.asyncResult().size(), 1u);
    EXPECT_EQ(again.asyncResult()[0]->num_records(), 3);
    EXPECT_EQ(link->column_links().size(), 2u) << "the original link is left as it was";
}

} // namespace
