#include "DSTableLink.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>

#include <filesystem>

#include "DSColumnLink.h"
#include "DSServerURL.h"
#include "DSTable.h"
#include "DSTemporaryFiles.h"
#include "ds_file_reference.h"
#include "ds_uniform_type.h"
#include "store/DSManagedObjectContext.h"

DSTable *DSTableLink::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableLink::setOwner(DSTable *table) { setObjectForKey("owner", table); }

void DSTableLink::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *link : column_links().toVector())
        appendDependencies(list, link);
}

void DSTableLink::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    unlimited_count_ = 0;
}

void DSExternalTableLink::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSTableLink::appendManagedObjectDependencies(list);
    appendDependencies(list, database_query());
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

namespace {

// The path kept in the bookmark, the temporary one first; empty without one.
std::string bookmarked_path(const DSExternalTableLink *link)
{
    std::string absolute, relative;
    if (ds_read_file_reference(link->temporary_bookmark_data(), &absolute, &relative) ||
        ds_read_file_reference(link->source_bookmark_data(), &absolute, &relative))
        return absolute;
    return std::string();
}

// The path whose type the file tests read: the downloaded copy first.
std::string typed_path(const DSExternalTableLink *link)
{
    return link->temporary_file_path().empty() ? bookmarked_path(link) : link->temporary_file_path();
}

std::string extension_of(const std::string &path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

std::optional<std::string> DSExternalTableLink::fileType() const
{
    const std::string path = typed_path(this);
    if (path.empty())
        return std::nullopt;
    return ds_uniform_type_for_extension(extension_of(path));
}

std::string DSExternalTableLink::filePathExtension() const { return extension_of(typed_path(this)); }

bool DSExternalTableLink::URLConformsToType(const std::string &type) const
{
    const std::optional<std::string> own = fileType();
    return own && ds_uniform_type_conforms_to(*own, type);
}

bool DSExternalTableLink::isFixedWidthFileURL() const { return isFileURL() && is_fixed_width(); }

bool DSExternalTableLink::isCSVFileURL() const { return URLConformsToType("public.comma-separated-values-text"); }

bool DSExternalTableLink::isPlainTextFileURL() const { return URLConformsToType("public.text") && !isCSVFileURL(); }

bool DSExternalTableLink::isJSONFileURL() const { return URLConformsToType("public.json"); }

bool DSExternalTableLink::isRDataFileURL() const { return URLConformsToType("org.quillfen.korvid.rdata"); }

bool DSExternalTableLink::isDatabaseFileURL() const
{
    for (const char *type : {"org.quillfen.korvid.sqlite", "org.quillfen.korvid.mdb", "org.quillfen.korvid.accdb",
                             "org.quillfen.korvid.accdc"})
        if (URLConformsToType(type))
            return true;
    return false;
}

bool DSExternalTableLink::isSpreadsheetFileURL() const
{
    std::string extension = filePathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == "xls" || extension == "xlsx" || extension == "xlsm" || extension == "numbers";
}

bool DSExternalTableLink::canDetectDates() const
{
    return isPlainTextFileURL() || isCSVFileURL() || isJSONFileURL() || isSpreadsheetFileURL() || isDatabaseFileURL();
}

std::string DSExternalTableLink::temporary_file_url() const
{
    std::string absolute, relative;
    if (ds_read_file_reference(temporary_bookmark_data(), &absolute, &relative))
        return absolute;
    return temporary_file_path();
}

std::string DSExternalTableLink::documentURL() const
{
    DSManagedObjectContext *context = managedObjectContext();
    if (!context || context->storePath().empty())
        return std::string();
    return std::filesystem::path(context->storePath()).parent_path().string();
}

std::string DSExternalTableLink::visibleURL() const
{
    if (hasSource_url())
        return source_url();
    if (!temporary_bookmark_data().isNull())
        return temporary_file_url();
    return ds_resolve_file_reference(source_bookmark_data(), documentURL());
}

bool DSExternalTableLink::removeTemporaryFile()
{
    if (temporary_file_path().empty())
        return true;
    // A path read from a document names no file of ours: it is only forgotten.
    const bool removed = ds_remove_temporary_file(temporary_file_path());
    setTemporary_file_path("");
    return removed;
}

std::optional<std::string> DSExternalTableLink::name() const
{
    if (!hasSource_url()) {
        const std::string path = bookmarked_path(this);
        if (path.empty())
            return std::nullopt;
        return std::filesystem::path(path).filename().string();
    }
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
