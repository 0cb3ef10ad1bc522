// Passwords in a real Secret Service: a private session bus and keyring
// daemon are started for this program, with a keyring of their own.
#include <gtest/gtest.h>

#include <string>

#include "DSSecretStore.h"
#include "DSServerURL.h"
#include "DSTableLink.h"
#include "import_test_model.h"
#include "private_secret_service.h"
#include "store/DSManagedObjectContext.h"

namespace {

class SecretService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        started = service.start("secrets", &why);
        ASSERT_TRUE(started) << why;
    }

    static void TearDownTestSuite() { service.stop(); }

    void SetUp() override { ASSERT_TRUE(started); }

    static inline DSPrivateSecretService service;
    static inline bool started = false;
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
