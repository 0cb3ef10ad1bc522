#include "DSSecretStore.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <libsecret/secret.h>

namespace {

const SecretSchema *internet_password_schema()
{
    static const SecretSchema schema = {
        "org.quillfen.korvid.InternetPassword",
        SECRET_SCHEMA_NONE,
        {
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

GHashTable *attributes_for(const DSInternetPasswordKey &key)
{
    GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char *>("protocol"),
                        g_strdup(std::to_string(static_cast<int64_t>(static_cast<int32_t>(key.protocol))).c_str()));
    g_hash_table_insert(attributes, const_cast<char *>("server"), g_strdup(key.server.c_str()));
    g_hash_table_insert(attributes, const_cast<char *>("port"), g_strdup(std::to_string(key.port).c_str()));
    g_hash_table_insert(attributes, const_cast<char *>("account"), g_strdup(key.account.c_str()));
    return attributes;
}

} // namespace

uint32_t ds_internet_protocol_for_scheme(const std::string &scheme)
{
    auto code = [](const char *c) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
    };
    if (scheme == "http")
        return code("http");
    if (scheme == "https")
        return code("htps");
    if (scheme == "mysql")
        return code("mysq");
    if (scheme == "pgsql")
        return code("pgsq");
    return 0;
}

bool DSSecretStore::hasSessionBus()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    // The systemd user bus, found without the variable.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<std::string> DSSecretStore::findPassword(const DSInternetPasswordKey &key)
{
    if (!hasSessionBus())
        return std::nullopt;
    GHashTable *attributes = attributes_for(key);
    GError *error = nullptr;
    gchar *secret = secret_password_lookupv_sync(internet_password_schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    std::string password(secret);
    secret_password_free(secret);
    return password;
}

bool DSSecretStore::storePassword(const DSInternetPasswordKey &key, const std::string &password)
{
    if (!hasSessionBus())
        return false;
    GHashTable *attributes = attributes_for(key);
    const std::string label = key.account + "@" + key.server + ":" + std::to_string(key.port);
    GError *error = nullptr;
    const gboolean ok = secret_password_storev_sync(internet_password_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), password.c_str(), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    return ok;
}

bool DSSecretStore::deletePassword(const DSInternetPasswordKey &key)
{
    if (!hasSessionBus())
        return false;
    GHashTable *attributes = attributes_for(key);
    GError *error = nullptr;
    const gboolean ok = secret_password_clearv_sync(internet_password_schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    return ok;
}
