#include "DSTableLink.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "DSColumnLink.h"
#include "DSServerURL.h"
#include "DSTable.h"

DSTable *DSTableLink::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableLink::setOwner(DSTable *table) { setObjectForKey("owner", table); }

std::vector<DSManagedObject *> DSTableLink::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSManagedObject::managedObjectDependencies();
    for (DSManagedObject *link : column_links().toVector())
        appendDependencies(list, link);
    return list;
}

void DSTableLink::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    unlimited_count_ = 0;
}

std::vector<DSManagedObject *> DSExternalTableLink::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSTableLink::managedObjectDependencies();
    appendDependencies(list, database_query());
    return list;
}

void DSExternalTableLink::willSave()
{
    DSTableLink::willSave();
    if (!hasValueForKey("path_within_source"))
        setPath_within_source("");
}

void DSExternalTableLink::awakeFromFetch()
{
    DSTableLink::awakeFromFetch();
    relative_size_ = 1;
    // An older document may hold a password in clear: it moves to the
    // session (and the secret store, when one answers) and leaves the
    // document at its next save.
    if (hasValueForKey("source_password") && !stringForKey("source_password").empty() && hasSource_url()) {
        const std::string password = stringForKey("source_password");
        setSource_password(password, true);
    }
}

int64_t DSTableLink::effective_row_limit() const { return apply_row_limit() ? row_limit() : 0; }

int64_t DSTableLink::limited_count() const
{
    const int64_t limit = effective_row_limit();
    return limit > 0 && limit < unlimited_count_ ? limit : unlimited_count_;
}

std::vector<DSExternalColumnLink *> DSTableLink::sortedColumnLinks() const
{
    std::vector<DSExternalColumnLink *> links;
    for (DSManagedObject *object : column_links().toVector())
        if (auto *link = dynamic_cast<DSExternalColumnLink *>(object))
            links.push_back(link);
    std::stable_sort(links.begin(), links.end(), [](DSExternalColumnLink *a, DSExternalColumnLink *b) {
        const int64_t ia = a->index().value_or(INT64_MAX), ib = b->index().value_or(INT64_MAX);
        if (ia != ib)
            return ia < ib;
        return a->source_column_index() < b->source_column_index();
    });
    return links;
}

namespace {

std::string scheme_of(const std::string &url)
{
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// Passwords given in this session, by the URL without password; in memory
// only, shared by a link and its copies in other contexts.
std::mutex session_mutex;
std::map<std::string, std::string> &session_passwords()
{
    static std::map<std::string, std::string> passwords;
    return passwords;
}

} // namespace

bool DSExternalTableLink::isDatabaseURL() const
{
    const std::string scheme = scheme_of(source_url());
    return scheme == "mysql" || scheme == "pgsql";
}

bool DSExternalTableLink::isWebURL() const
{
    const std::string scheme = scheme_of(source_url());
    return scheme == "http" || scheme == "https";
}

bool DSExternalTableLink::isFrameworkURL() const { return scheme_of(source_url()) == "itunes"; }

bool DSExternalTableLink::isFileURL() const
{
    return !temporary_bookmark_data().isNull() || !source_bookmark_data().isNull();
}

std::optional<std::string> DSExternalTableLink::name() const
{
    if (!hasSource_url())
        return std::nullopt;
    const std::string scheme = scheme_of(source_url());
    if (scheme == "mysql")
        return std::string("MySQL database");
    if (scheme == "pgsql")
        return std::string("PostgreSQL database");
    if (scheme == "http" || scheme == "https")
        return std::string("Web resource");
    if (scheme == "itunes")
        return std::string("iTunes library");
    return std::nullopt;
}

std::string DSExternalTableLink::effectiveDateFormat() const
{
    const DSValue format = detect_dates_format();
    return format.isNull() ? DSTableLink::effectiveDateFormat() : format.stringValue();
}

std::optional<std::string> DSExternalTableLink::source_password() const
{
    if (hasValueForKey("source_password"))
        return stringForKey("source_password");
    if (!hasSource_url())
        return std::nullopt;
    const std::string key = ds_url_deleting_password(source_url());
    {
        std::lock_guard<std::mutex> lock(session_mutex);
        auto found = session_passwords().find(key);
        if (found != session_passwords().end())
            return found->second;
    }
    return ds_url_password_in_keychain(key);
}

void DSExternalTableLink::setSource_password(const std::optional<std::string> &password, bool remember)
{
    const std::string key = hasSource_url() ? ds_url_deleting_password(source_url()) : std::string();
    if (password && password->empty()) {
        setStringForKey("source_password", "");
        return;
    }
    setValueForKey("source_password", DSValue());
    std::lock_guard<std::mutex> lock(session_mutex);
    if (!password) {
        session_passwords().erase(key);
        return;
    }
    if (key.empty())
        return;
    session_passwords()[key] = *password;
    if (remember)
        ds_url_save_password_in_keychain(key, *password);
}

void DSExternalTableLink::setDatabaseURL(const std::string &url, bool rememberPassword)
{
    setSource_url(ds_url_deleting_password(url));
    setSource_password(ds_url_unescaped_password(url).value_or(std::string()), rememberPassword);
    setSource_bookmark_data(DSValue());
    setTemporary_bookmark_data(DSValue());
}

std::string DSExternalTableLink::databaseURL() const
{
    return ds_url_including_password(source_url(), source_password());
}

void DSExternalTableLink::setWebURL(const std::string &url)
{
    setSource_url(url);
    setSource_bookmark_data(DSValue());
    setTemporary_bookmark_data(DSValue());
}

std::map<std::string, std::vector<DSExternalColumnLink *>> DSExternalTableLink::columnLinksBySourceColumnName() const
{
    std::map<std::string, std::vector<DSExternalColumnLink *>> map;
    for (DSExternalColumnLink *link : sortedColumnLinks())
        map[link->source_column_name()].push_back(link);
    return map;
}

DSExternalColumnLink *DSExternalTableLink::columnLinkAtIndex(int64_t index) const
{
    for (DSManagedObject *object : column_links().toVector())
        if (auto *link = dynamic_cast<DSExternalColumnLink *>(object); link && link->index() == index)
            return link;
    return nullptr;
}
