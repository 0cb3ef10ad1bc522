/*
 * Picks an importer for each file by its extension and runs them one after another as a single
 * import. importerForURL looks the extension up in kFormats; parseWithManagedObjectModel asks for
 * a child per file, passes on the date settings, maps the child's progress into its share of the
 * whole and gathers the tables. The first file that fails ends the import, and the tables found
 * before it are not returned. The running child is shared with setAsyncAbort under a mutex, so
 * that an abort from another thread reaches it.
 */
#include "DSDataImporterMultiple.h"
#include "DSImportError.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "DSDataImporterAccess.h"
#include "DSDataImporterCSV.h"
#include "DSDataImporterDBF.h"
#include "DSDataImporterJSON.h"
#include "DSDataImporterNumbers09.h"
#include "DSDataImporterNumbers13.h"
#include "DSDataImporterRData.h"
#include "DSDataImporterSQLite.h"
#include "DSDataImporterXLS.h"
#include "DSDataImporterXLSX.h"
#include "DSDataImporterReadStat.h"

namespace {

// One row of the format table. Extensions are written in lower case without the dot, as
// lower_extension returns them; unused slots are null and skipped by the search. A row with a name
// but no make leads to DSDataImporterUnsupported.
struct Format {
    const char *extensions[8];
    const char *name; // null: the delimited-text importer
    std::shared_ptr<DSDataImporter> (*make)(const std::string &path) = nullptr;
};

template <class T> std::shared_ptr<DSDataImporter> make(const std::string &path)
{
    return std::make_shared<T>(path);
}

// A Numbers document of the 2009 format is a zip archive with "index.xml"
// at its top; a package folder or an archive without it is of the later
// format. A file that is no readable archive has no importer, so it is
// reported as a format not recognised.
std::shared_ptr<DSDataImporter> make_numbers(const std::string &path)
{
    switch (DSDataImporterNumbers13::formatOfDocument(path)) {
    case DSDataImporterNumbers13::Format::Numbers13:
        return std::make_shared<DSDataImporterNumbers13>(path);
    case DSDataImporterNumbers13::Format::Numbers09:
        return std::make_shared<DSDataImporterNumbers09>(path);
    case DSDataImporterNumbers13::Format::Unreadable:
        break;
    }
    return nullptr;
}

// First match wins. Formats whose importer is not in this build fail with a
// message that names them.
const Format kFormats[] = {
    {{"xls"}, "Excel 97-2003 workbooks", make<DSDataImporterXLS>},
    {{"xlsx", "xlsm"}, "Excel workbooks", make<DSDataImporterXLSX>},
    {{"numbers"}, "Numbers spreadsheets", make_numbers},
    {{"csv", "tsv", "tab", "txt"}, nullptr},
    {{"json"}, "JSON files", make<DSDataImporterJSON>},
    {{"rdata", "rda", "rds"}, "R data files", make<DSDataImporterRData>},
    {{"sqlite", "sqlite3", "sl3", "db"}, "SQLite databases", make<DSDataImporterSQLite>},
    {{"mdb", "accdb", "accdc"}, "Access databases", make<DSDataImporterAccess>},
    {{"dbf"}, "dBASE tables", make<DSDataImporterDBF>},
    {{"dta", "por", "sav", "zsav", "sas7bdat", "xpt", "ssp"}, "Stata, SPSS and SAS data files",
     make<DSDataImporterReadStat>},
};

// The last extension in lower case without its dot: "Data.XLSX" gives "xlsx" and "a.b.json" gives
// "json". A name without an extension, or one like ".csv" that only begins with a dot, gives an
// empty string.
std::string lower_extension(const std::string &path)
{
    std::string ext = std::filesystem::path(path).filename().extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes outside ASCII can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

} // namespace

// Returns null for a missing or unknown extension, and also when the row's make function returns
// null, as make_numbers can.
std::shared_ptr<DSDataImporter> DSDataImporterMultiple::importerForURL(const std::string &path)
{
    const std::string ext = lower_extension(path);
    if (ext.empty())
        return nullptr;
    for (const Format &format : kFormats) {
        for (const char *e : format.extensions) {
            if (!e || ext != e)
                continue;
            // Tested before make, since the delimited-text row has neither a name nor a make
            // function.
            if (!format.name)
                return std::make_shared<DSDataImporterCSV>(path);
            if (format.make)
                return format.make(path);
            return std::make_shared<DSDataImporterUnsupported>(path, format.name);
        }
    }
    return nullptr;
}

// The format comes from the local copy's extension and not from the URL, so that file must carry
// the right one.
std::shared_ptr<DSDataImporter> DSDataImporterMultiple::importerForRemoteURL(const std::string &url,
                                                                             const std::string &localFilePath)
{
    std::shared_ptr<DSDataImporter> importer = importerForURL(localFilePath);
    if (importer)
        importer->setRemoteURL(url);
    return importer;
}

// Returns a shared reference taken under the lock, so the child stays alive for the caller even if
// the worker clears the field right after.
std::shared_ptr<DSDataImporter> DSDataImporterMultiple::active_importer() const
{
    std::lock_guard<std::mutex> lock(active_mutex_);
    return active_importer_;
}

void DSDataImporterMultiple::setActive_importer(std::shared_ptr<DSDataImporter> importer)
{
    std::lock_guard<std::mutex> lock(active_mutex_);
    active_importer_ = std::move(importer);
}

void DSDataImporterMultiple::setAsyncAbort(bool flag)
{
    // Our own flag is set before the child is looked up. The worker does the reverse, publishing
    // the child and then testing the flag, so an abort that arrives between two files is not lost.
    DSDataImporter::setAsyncAbort(flag);
    // Our own reference: the worker may drop the child meanwhile.
    if (std::shared_ptr<DSDataImporter> child = active_importer())
        child->setAsyncAbort(flag);
}

// Returns the tables of all files in order, or nothing if one fails. An abort may return nothing
// without setting error. An empty list of files gives an empty result and no error.
std::optional<std::vector<DSDataTable *>> DSDataImporterMultiple::parseWithManagedObjectModel(
    const DSManagedObjectModel *model, DSError *error)
{
    const std::vector<std::string> &paths = fileURLArray();
    const size_t n = paths.size();
    std::vector<DSDataTable *> tables;
    std::optional<DSError> failure;
    bool stopped = false;
    // The children's tables live in the children's contexts: keep the
    // children until this importer goes.
    children_.clear();
    for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<DSDataImporter> child = childImporterForURL(paths[i]);
        if (!child) {
            failure = ds_make_error(DSImportError::UnknownFormat, "File format not recognized for " + file_name(paths[i]));
            break;
        }
        // Each file gets an equal share of the progress. For the second of 4 files the range is
        // 0.25 to 0.5, so a child at 0.5 shows as 0.375.
        const double first = static_cast<double>(i) / n, last = static_cast<double>(i + 1) / n;
        child->setProgressObserver([this, first, last](double p) { setAsyncProgress(first + (last - first) * p); });
        child->setIndeterminateObserver([this](bool flag) {
            if (flag)
                setAsyncProgressIsIndeterminate(true);
        });
        child->setDetectDates(detectDates());
        child->setDetectDatesFormat(detectDatesFormat());
        setActive_importer(child);
        if (asyncAbort())
            child->setAsyncAbort(true);
        DSError child_error;
        std::optional<std::vector<DSDataTable *>> found = child->parseWithManagedObjectModel(model, &child_error);
        // The observers capture this and the range of this file. They are removed before the child
        // is kept in children_, so nothing it does later can move the progress.
        child->setProgressObserver(nullptr);
        child->setIndeterminateObserver(nullptr);
        setActive_importer(nullptr);
        children_.push_back(child);
        // An error from the child is reported even during an abort. Without one, an abort ends
        // quietly through stopped, and otherwise the file is reported as holding no data.
        if (!found || asyncAbort()) {
            if (child_error.code != 0) {
                // With several files, say which one failed.
                if (n > 1)
                    child_error.message = file_name(paths[i]) + ": " + child_error.message;
                failure = child_error;
            } else if (!asyncAbort()) {
                failure = ds_make_error(DSImportError::NoData, "No data found in " + file_name(paths[i]));
            }
            stopped = true;
            break;
        }
        setAsyncProgress(static_cast<double>(i + 1) / n);
        tables.insert(tables.end(), found->begin(), found->end());
    }
    if (failure) {
        if (error)
            *error = *failure;
        return std::nullopt;
    }
    if (stopped)
        return std::nullopt;
    return tables;
}

// Fails without opening the file; the message gives the format's name from kFormats, so the user
// learns that the file was recognised but cannot be read.
std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterUnsupported::tableLinksForURL(const std::string &path, const DSManagedObjectModel *, DSError *error)
{
    ds_set_error(error, DSImportError::NotReadableYet,
                 "“" + file_name(path) + "” cannot be imported: this version of Korvid does not read " + format_name_ +
                     " yet.");
    return std::nullopt;
}
