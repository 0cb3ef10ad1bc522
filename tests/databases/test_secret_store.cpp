// Passwords in a real Secret Service: a private session bus and keyring
// daemon are started for this program, with a keyring of their own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "DSSecretStore.h"
#include "DSServerURL.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "store/DSManagedObjectContext.h"

namespace {

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class SecretService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/korvid-secrets.XXXXXX";
        home = ::mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        const std::string bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t newline = bus.find('\n');
        ASSERT_NE(newline, std::string::npos) << "no session bus could be started";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.substr(0, newline).c_str(), 1);
        bus_pid = std::atoi(bus.c_str() + newline + 1);
        // Unlocking with a password makes the login keyring, the default one.
        run("printf unlock | gnome-keyring-daemon --unlock --components=secrets");
        // The daemon of this home, and no other.
        const std::string pid = run("for p in $(pgrep -x gnome-keyring-d); do grep -qz '^HOME=" + home +
                                    "$' /proc/$p/environ && echo $p; done");
        keyring_pid = std::atoi(pid.c_str());
        ASSERT_GT(keyring_pid, 0) << "no keyring daemon could be started";
    }

    static void TearDownTestSuite()
    {
        if (keyring_pid > 0)
            ::kill(keyring_pid, SIGKILL); // it ignores SIGTERM
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    static inline std::string home;
    static inline int bus_pid = 0;
    static inline int keyring_pid = 0;
};

} // namespace

TEST_F(SecretService, PasswordsAreStoredFoundAndDeletedByProtocolHostPortAndUser)
{
    ASSERT_TRUE(DSSecretStore::hasSessionBus());
    const std::string url = "pgsql://ann@db.example:5432/sales";
    EXPECT_EQ(ds_url_password_in_keychain(url), std::nullopt);
    ASSERT_TRUE(ds_url_save_password_in_keychain(url, "p@ss:wörd"));
    EXPECT_EQ(ds_url_password_in_keychain("pgsql://ann@db.example:5432/other"), "p@ss:wörd")
        << "found again for every database of that server";
    for (const char *other : {"mysql://ann@db.example:5432/sales", "pgsql://bob@db.example:5432/sales",
                              "pgsql://ann@db.example:5433/sales", "pgsql://ann@other.example:5432/sales"})
        EXPECT_EQ(ds_url_password_in_keychain(other), std::nullopt) << other;
    EXPECT_TRUE(ds_url_delete_password_in_keychain(url));
    EXPECT_EQ(ds_url_password_in_keychain(url), std::nullopt);
}

TEST_F(SecretService, ALinkSavesAPasswordOnlyWithConsent)
{
    DSManagedObjectContext context(&ds_import_test_model());
    auto *asked = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    asked->setDatabaseURL("mysql://cy:kept@db.example:3306/d", false);
    EXPECT_EQ(ds_url_password_in_keychain("mysql://cy@db.example:3306/d"), std::nullopt);
    EXPECT_EQ(asked->source_password(), "kept");

    auto *agreed = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    agreed->setDatabaseURL("mysql://dee:saved@db.example:3306/d", true);
    EXPECT_EQ(ds_url_password_in_keychain("mysql://dee@db.example:3306/d"), "saved");
    EXPECT_FALSE(agreed->hasValueForKey("source_password"));

    // An older document's clear password moves to the store.
    auto *old = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    old->setSource_url("pgsql://eve@legacy.example:5432/d");
    old->setStringForKey("source_password", "clear");
    old->awakeFromFetch();
    EXPECT_FALSE(old->hasValueForKey("source_password"));
    EXPECT_EQ(ds_url_password_in_keychain("pgsql://eve@legacy.example:5432/d"), "clear");
}
