/*
 * Checks that defaults set by the user win over registered ones, convert between kinds when read,
 * and survive being written to a JSON file. The fixture points XDG_CONFIG_HOME at a new temporary
 * folder before each test, so the files of one test do not reach another. Several instances opened
 * on the same file play the part of separate runs. The last tests spoil the file or block its
 * folder, and expect an error to be reported while the existing content stays readable.
 */
#include "DSJSONSerialization.h"
#include "DSPlatformError.h"
#include "DSUserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A private configuration folder for each test.
class PlatformUserDefaults : public ::testing::Test {
protected:
    // Absolute path of the temporary folder, from which the tests build the paths they expect.
    std::string root;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/korvid-defaults-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        root = name;
        // The environment belongs to the whole process. Nothing restores this variable afterwards;
        // the next SetUp sets it again, even after the test that unsets it.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
    // in the caller's comparison.
    std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Gives an empty list when the folder does not exist, which is how a test can tell that
    // nothing has been written. Names with a leading dot are left out, . and .. among them, and
    // the rest are sorted because readdir promises no order.
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        DIR *d = opendir((root + "/korvid").c_str());
        if (!d)
            return names;
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(PlatformUserDefaults, StoredValuesOverrideRegisteredOnes)
{
    DSUserDefaults defaults("test");
    EXPECT_EQ(defaults.path(), root + "/korvid/test.json");
    defaults.registerDefaults({{"always_open_splash", true},
                               {"maximize_new_windows", false},
                               {"database_row_limit", 10000},
                               {"the_bottom_line_style", 1}});
    EXPECT_TRUE(defaults.boolForKey("always_open_splash"));
    EXPECT_EQ(defaults.integerForKey("database_row_limit"), 10000);
    // Registering writes nothing.
    EXPECT_TRUE(files().empty());

    // From here two layers hold a value for the same key. The row limit is registered as 10000,
    // set to 250 and then registered again as 5; reads give 250 as long as the stored value
    // exists.
    ASSERT_TRUE(defaults.setBool(false, "always_open_splash"));
    ASSERT_TRUE(defaults.setInteger(250, "database_row_limit"));
    EXPECT_FALSE(defaults.boolForKey("always_open_splash"));
    EXPECT_EQ(defaults.integerForKey("database_row_limit"), 250);
    // A registration made later does not hide a stored value.
    defaults.registerDefaults({{"database_row_limit", 5}});
    EXPECT_EQ(defaults.integerForKey("database_row_limit"), 250);

    // Removal drops only the stored value, so the read falls through to the registered layer,
    // where 5 has replaced 10000.
    ASSERT_TRUE(defaults.removeObjectForKey("database_row_limit"));
    EXPECT_EQ(defaults.integerForKey("database_row_limit"), 5);

    // Only what was set is in the file.
    std::optional<DSPropertyList> file = DSJSONSerialization::JSONObjectWithData(read(defaults.path()), nullptr);
    ASSERT_TRUE(file && file->dictionary());
    // Four keys were registered and two were set, but one of those was removed again, which leaves
    // a single entry.
    EXPECT_EQ(file->dictionary()->size(), 1u);
    EXPECT_EQ(*file->objectForKey("always_open_splash"), DSPropertyList(false));

    // For a key in neither layer the object and string readers return nothing, while the bool and
    // integer readers fall back to false and 0.
    EXPECT_FALSE(defaults.objectForKey("detect_dates_format"));
    EXPECT_FALSE(defaults.boolForKey("detect_dates_format"));
    EXPECT_EQ(defaults.integerForKey("detect_dates_format"), 0);
    EXPECT_FALSE(defaults.stringForKey("detect_dates_format"));
}

TEST_F(PlatformUserDefaults, TypedReadersConvertLikeTheDefaultsDo)
{
    DSUserDefaults defaults("test");
    DSPropertyList::Dictionary options{{"maximum_decimal_digits", 3}, {"apply_minimum_decimal_digits", false}};
    defaults.registerDefaults({{"yes_text", "YES"},
                               {"true_text", "true"},
                               {"count_text", "12"},
                               {"real_text", "2.5"},
                               {"junk_text", "abc"},
                               {"integer", 7},
                               {"real", 2.75},
                               {"flag", true},
                               {"servers", DSPropertyList::Array{DSPropertyList::Dictionary{{"hostname", "localhost"}}}},
                               {"options", options},
                               {"blob", DSPropertyList::data({0, 1, 255})}});
    struct Case {
        const char *key;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Fractions are dropped, not rounded: 2.75 reads as the integer 2, and so does the text "2.5".
    // The texts YES and true count as 1 for the number readers, while "abc" counts as 0 and still
    // reads as text. A flag reads as the text "1". Arrays and dictionaries have no scalar form, so
    // they read like an absent key.
    const Case cases[] = {
        {"yes_text", true, 1, 1.0, "YES"},
        {"true_text", true, 1, 1.0, "true"},
        {"count_text", true, 12, 12.0, "12"},
        {"real_text", true, 2, 2.5, "2.5"},
        {"junk_text", false, 0, 0.0, "abc"},
        {"integer", true, 7, 7.0, "7"},
        {"real", true, 2, 2.75, "2.75"},
        {"flag", true, 1, 1.0, "1"},
        {"servers", false, 0, 0.0, std::nullopt},
        {"options", false, 0, 0.0, std::nullopt},
        {"absent", false, 0, 0.0, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(defaults.boolForKey(c.key), c.asBool) << c.key;
        EXPECT_EQ(defaults.integerForKey(c.key), c.asInteger) << c.key;
        EXPECT_EQ(defaults.doubleForKey(c.key), c.asDouble) << c.key;
        EXPECT_EQ(defaults.stringForKey(c.key), c.asString) << c.key;
    }
    // The array, dictionary and data readers do not convert: a value of another kind gives
    // nothing.
    ASSERT_TRUE(defaults.arrayForKey("servers"));
    EXPECT_EQ(*(*defaults.arrayForKey("servers"))[0].objectForKey("hostname"), DSPropertyList("localhost"));
    EXPECT_FALSE(defaults.arrayForKey("options"));
    EXPECT_EQ(defaults.dictionaryForKey("options"), options);
    EXPECT_FALSE(defaults.dictionaryForKey("servers"));
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(defaults.dataForKey("blob"), (DSPropertyList::Data{0, 1, 255}));
    EXPECT_FALSE(defaults.dataForKey("yes_text"));
}

TEST_F(PlatformUserDefaults, ValuesPersistAcrossInstancesWithTheirKinds)
{
    // These values could easily change on the way through JSON, which has no form for NaN or raw
    // bytes. 2.0 must not turn into an integer, and 9007199254740993 is 2^53 + 1, which a double
    // cannot hold: read through one it would come back as 9007199254740992.
    const DSPropertyList::Dictionary stored{
        {"launch_count", 3},
        {"ratio", 2.0},
        {"tiny", 1e-300},
        {"not_a_number", NAN},
        {"detect_dates_format", "d.M.y"},
        {"quote", "line \"one\"\n\ttwo \\ ünïcödé"},
        {"did_finish_tutorial", true},
        {"recent_database_urls", DSPropertyList::Array{"pgsql://localhost/db", 5, DSPropertyList::Array{}}},
        {"database_recent_queries", DSPropertyList::Dictionary{{"pgsql://h/db", DSPropertyList::Array{"SELECT 1"}}}},
        {"blob", DSPropertyList::data({'$', 'd', 0, 0x80, 0xff})},
        {"empty_blob", DSPropertyList::data({})},
        {"big", int64_t(9007199254740993)},
    };
    {
        // The inner scope destroys this instance before the next one is created, so what second
        // sees has been through the file.
        DSUserDefaults first("test");
        for (const auto &[key, value] : stored)
            ASSERT_TRUE(first.setObject(value, key)) << key;
    }
    DSUserDefaults second("test");
    EXPECT_FALSE(second.loadError());
    for (const auto &[key, value] : stored) {
        std::optional<DSPropertyList> back = second.objectForKey(key);
        ASSERT_TRUE(back) << key;
        // NaN is not equal to itself, so this entry is checked by its kind and with isnan.
        if (key == "not_a_number") {
            EXPECT_EQ(back->type(), DSPropertyList::Type::Double);
            EXPECT_TRUE(std::isnan(back->doubleValue()));
        } else {
            EXPECT_EQ(*back, value) << key;
        }
    }
    // The kinds are checked directly, so the result does not hang on how 2 and 2.0 compare.
    EXPECT_EQ(second.objectForKey("ratio")->type(), DSPropertyList::Type::Double);
    EXPECT_EQ(second.objectForKey("launch_count")->type(), DSPropertyList::Type::Integer);

    // A change made by another instance is seen after synchronising.
    DSUserDefaults third("test");
    ASSERT_TRUE(third.setInteger(4, "launch_count"));
    // Each instance reads from its own copy in memory, so second still answers 3 until synchronize
    // picks up the 4 from the file.
    EXPECT_EQ(second.integerForKey("launch_count"), 3);
    ASSERT_TRUE(second.synchronize());
    EXPECT_EQ(second.integerForKey("launch_count"), 4);

    // Written atomically: no temporary file is left beside it, and only the
    // user can read it.
    EXPECT_EQ(files(), std::vector<std::string>{"test.json"});
    struct stat st;
    ASSERT_EQ(stat(second.path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlatformUserDefaults, UnreadableFileIsKeptAsideAndReported)
{
    ASSERT_EQ(mkdir((root + "/korvid").c_str(), 0700), 0);
    // An object cut short, valid JSON that is not a dictionary, bytes that are not UTF-8, and a
    // complete object followed by extra text.
    const char *bad[] = {"{\"launch_count\": 3,", "[1, 2]", "\xff\xfe", "{\"a\": 1} trailing"};
    for (const char *content : bad) {
        {
            // The inner scope closes the stream, so the content is on disk before the defaults are
            // loaded.
            std::ofstream out(root + "/korvid/test.json");
            out << content;
        }
        DSUserDefaults defaults("test");
        ASSERT_TRUE(defaults.loadError()) << content;
        EXPECT_NE(defaults.loadError()->message.find("Error reading the user defaults"), std::string::npos);
        // The first row does contain a launch_count before it breaks off, yet nothing is taken
        // from a file that fails to load.
        EXPECT_FALSE(defaults.objectForKey("launch_count"));
        // From the second round on, a copy from the round before is already there and has to give
        // way to the new content.
        EXPECT_EQ(read(root + "/korvid/test.json.corrupt"), content);
        // A later change starts a fresh file and leaves the old one alone.
        ASSERT_TRUE(defaults.setInteger(1, "launch_count"));
        EXPECT_EQ(read(root + "/korvid/test.json.corrupt"), content);
        DSUserDefaults again("test");
        EXPECT_FALSE(again.loadError());
        EXPECT_EQ(again.integerForKey("launch_count"), 1);
    }
}

TEST_F(PlatformUserDefaults, FolderFollowsTheEnvironment)
{
    EXPECT_EQ(DSUserDefaults::configDirectory(), root + "/korvid");
    // A relative XDG_CONFIG_HOME does not count.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    // SetUp does not touch HOME, so this test puts it back itself.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(DSUserDefaults::configDirectory(), root + "/.config/korvid");
    // An unset variable must lead to the same fallback under HOME as a relative one.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DSUserDefaults::configDirectory(), root + "/.config/korvid");
    {
        // Neither .config nor the folder inside it exists when the test starts, so this write
        // depends on both levels being created.
        DSUserDefaults defaults("test");
        ASSERT_TRUE(defaults.setBool(true, "detect_dates"));
    }
    struct stat st;
    ASSERT_EQ(stat((root + "/.config/korvid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(PlatformUserDefaults, WriteFailureIsReportedAndTheValueKept)
{
    // A file where the folder should be: nothing can be written under it,
    // whoever runs the test.
    {
        std::ofstream out(root + "/korvid");
        out << "in the way";
    }
    DSUserDefaults defaults("test");
    DSError error;
    // The setter reports the failed write, but the new value is kept in memory, so the read below
    // gives 9.
    EXPECT_FALSE(defaults.setInteger(9, "action_count", &error));
    EXPECT_TRUE(ds_error_is(error, DSPlatformError::DefaultsUnwritable));
    EXPECT_NE(error.message.find("Error writing the user defaults"), std::string::npos);
    EXPECT_EQ(defaults.integerForKey("action_count"), 9);
    // The file in the way must not be removed or overwritten to make room for the folder.
    EXPECT_EQ(read(root + "/korvid"), "in the way");
}
