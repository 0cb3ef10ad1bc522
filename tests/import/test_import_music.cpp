// The music library importer over a small library of the player's format
// (tests/fixtures/music/rhythmbox/rhythmdb.xml): three songs, a radio
// station and a podcast episode. The expected values are read off that file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataImporterITunes.h"
#include "DSImportError.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "DSTimeZone.h"
#include "DSUserDefaults.h"
#include "ds_music_library.h"
#include "import_test_model.h"
#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

std::string fixtures() { return std::string(KORVID_TEST_FIXTURES) + "/music"; }

// A date of the library as the table stores it: wall-clock time where the
// user is.
double local(double unixTime)
{
    const double t = unixTime - 978307200;
    return t + DSTimeZone::systemTimeZone().secondsFromGMT(t);
}

class MusicImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", fixtures().c_str(), 1);
        setLibraryPath("");
    }
    void TearDown() override { setLibraryPath(""); }
    static void setLibraryPath(const std::string &path)
    {
        DSUserDefaults::standardUserDefaults().registerDefaults({{"music_library_path", path}});
    }

    struct Import {
        std::shared_ptr<DSDataImporterITunes> importer = DSDataImporterITunes::importer();
        DSDataTable *table = nullptr;
        DSColumn *column(const std::string &name) const
        {
            for (DSColumn *c : table->sortedColumns())
                if (c->name() == name)
                    return c;
            return nullptr;
        }
    };
    static Import run()
    {
        Import r;
        r.importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
        if (r.importer->asyncResult().size() == 1)
            r.table = r.importer->asyncResult()[0];
        return r;
    }
};

} // namespace

TEST_F(MusicImport, SongsBecomeRecords)
{
    EXPECT_EQ(DSMusicLibrary::defaultPath(), fixtures() + "/rhythmbox/rhythmdb.xml");
    Import r = run();
    ASSERT_FALSE(r.importer->asyncError()) << r.importer->asyncError()->message;
    ASSERT_NE(r.table, nullptr);
    EXPECT_EQ(r.table->name(), "iTunes Library");
    // The radio station and the podcast are no songs.
    EXPECT_EQ(r.table->num_records(), 3);
    EXPECT_EQ(ds_column_names(r.table).size(), 24u);
    auto *link = dynamic_cast<DSExternalTableLink *>(r.table->data_link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->source_url(), "itunes:///music");
    EXPECT_TRUE(link->isFrameworkURL());

    EXPECT_EQ(ds_texts(r.column("title")), (std::vector<std::string>{"Café & Bar", "Untitled", "Epoch"}));
    EXPECT_EQ(ds_texts(r.column("artist")), (std::vector<std::string>{"The Quartet", "Nobody", "<missing>"}));
    EXPECT_EQ(ds_texts(r.column("kind")), (std::vector<std::string>{"audio/mpeg", "audio/x-vorbis+ogg", "<missing>"}));
    EXPECT_TRUE(r.column("genre")->treat_as_categories());

    const struct {
        const char *name;
        std::vector<double> values;
    } numbers[] = {
        // Track 0: missing.
        {"trackNumber", {3, NA, NA}},
        // Day 733179 is 17 May 2008; no date, or day 0: missing.
        {"year", {2008, NA, NA}},
        // Seconds in the file, seconds in the table.
        {"totalTime", {215, 61, NA}},
        // The player writes no play count of 0.
        {"playCount", {7, 0, 0}},
        {"fileSize", {5242880, 1000, NA}},
        {"bitrate", {192, 128, NA}},
        // The player keeps no sample rate, purchase, protection or skips.
        {"sampleRate", {NA, NA, NA}},
        // A tempo of 1200 is missing.
        {"beatsPerMinute", {120, NA, NA}},
        // Four stars; none, or 0: missing.
        {"rating", {4, NA, NA}},
        {"purchased", {NA, NA, NA}},
        {"drmProtected", {NA, NA, NA}},
        {"skipCount", {NA, NA, NA}},
    };
    for (const auto &n : numbers)
        ds_expect_values(ds_numbers(r.column(n.name)), n.values, n.name);

    const struct {
        const char *name;
        std::vector<double> values;
    } dates[] = {
        // Never played, or played at the 1970 epoch: missing.
        {"lastPlayedDate", {local(1400000000), NA, NA}},
        {"addedDate", {local(1300000000), local(1300000000), NA}},
        {"modifiedDate", {local(1350000000), local(1350000000), NA}},
        {"releaseDate", {ds_gmt(2008, 5, 17), NA, NA}},
        {"skipDate", {NA, NA, NA}},
    };
    for (const auto &d : dates) {
        EXPECT_EQ(ds_kind(r.column(d.name)), "time") << d.name;
        ds_expect_values(ds_times(r.column(d.name)), d.values, d.name);
    }

    // Formats: minutes and seconds, bytes, a year without grouping.
    auto format = [&](const char *name) {
        return dynamic_cast<DSNumberFormatter *>(dynamic_cast<DSNumericColumn *>(r.column(name))->number_formatter());
    };
    ASSERT_NE(format("totalTime"), nullptr);
    EXPECT_EQ(format("totalTime")->number_style(), DSNumberFormatter::kDurationStyle);
    EXPECT_EQ(format("totalTime")->duration_allowed_units(), 192);
    EXPECT_EQ(format("fileSize")->number_style(), DSNumberFormatter::kByteCountStyle);
    EXPECT_FALSE(format("year")->show_grouping_separator());
    EXPECT_EQ(r.column("title")->title(), "Song title");
    EXPECT_TRUE(r.column("purchased")->treat_as_categories());
}

// A path in the user defaults wins; a library that is missing or no
// library fails and adds nothing.
TEST_F(MusicImport, LibrariesThatCannotBeRead)
{
    const struct {
        std::string path;
        DSMusicLibraryError code;
        const char *says;
    } cases[] = {
        {fixtures() + "/none.xml", DSMusicLibraryError::NotFound, "No music library was found"},
        {fixtures() + "/cut.xml", DSMusicLibraryError::Unreadable, "could not be read: "},
        {fixtures() + "/not-a-library.xml", DSMusicLibraryError::Unreadable, "not a music library"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        setLibraryPath(c.path);
        EXPECT_EQ(DSMusicLibrary::defaultPath(), c.path);
        Import r = run();
        ASSERT_TRUE(r.importer->asyncError());
        EXPECT_TRUE(ds_error_is(*r.importer->asyncError(), c.code)) << r.importer->asyncError()->message;
        EXPECT_NE(r.importer->asyncError()->message.find(c.says), std::string::npos)
            << r.importer->asyncError()->message;
        EXPECT_TRUE(r.importer->asyncResult().empty());
    }
}

// A count written with a fraction, or a length too long to hold, is left
// missing rather than rounded to another number.
TEST_F(MusicImport, CountsThatAreNoWholeNumbersAreMissing)
{
    const std::string path = ::testing::TempDir() + "/fractional_rhythmdb-" + std::to_string(getpid()) + ".xml";
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n"
               "  <entry type=\"song\"><title>Half</title><track-number>2.5</track-number>"
               "<file-size>1000.4</file-size><play-count>3</play-count><duration>1e300</duration></entry>\n"
               "</rhythmdb>\n";
    }
    setLibraryPath(path);
    Import r = run();
    ASSERT_FALSE(r.importer->asyncError()) << r.importer->asyncError()->message;
    ASSERT_NE(r.table, nullptr);
    ds_expect_values(ds_numbers(r.column("trackNumber")), {NA}, "trackNumber");
    ds_expect_values(ds_numbers(r.column("fileSize")), {NA}, "fileSize");
    ds_expect_values(ds_numbers(r.column("playCount")), {3}, "playCount");
    ds_expect_values(ds_numbers(r.column("totalTime")), {NA}, "totalTime");
    std::remove(path.c_str());
}

// The player writes its ratings and durations with a full stop whatever the
// user's locale; they read alike under a decimal comma.
TEST_F(MusicImport, FractionsReadUnderADecimalComma)
{
    const std::string path = ::testing::TempDir() + "/comma_rhythmdb-" + std::to_string(getpid()) + ".xml";
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n"
               "  <entry type=\"song\"><title>Half</title><rating>3.5</rating>"
               "<duration>61.25</duration></entry>\n"
               "</rhythmdb>\n";
    }
    DSDecimalCommaLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    setLibraryPath(path);
    Import r = run();
    ASSERT_FALSE(r.importer->asyncError()) << r.importer->asyncError()->message;
    ASSERT_NE(r.table, nullptr);
    // Whole stars in the table; seconds to the millisecond.
    ds_expect_values(ds_numbers(r.column("rating")), {3}, "rating");
    ds_expect_values(ds_numbers(r.column("totalTime")), {61.25}, "totalTime");
    std::remove(path.c_str());
}
