#include "DSDataImporter.h"
#include "DSImportError.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <syslog.h>

#include "DSColumn.h"
#include "DSDataColumn.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSFileLocation.h"
#include "DSTableLink.h"
#include "store/DSEntityDescription.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

DSDataImporter::DSDataImporter(std::vector<std::string> paths) : paths_(std::move(paths)) {}

DSDataImporter::~DSDataImporter() = default;

uint64_t DSDataImporter::lengthOfURL(const std::string &path, DSError *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int code = errno;
        ds_set_error(error, ds_make_posix_error(code, "The file “" + path + "” couldn’t be opened: " + std::strerror(code) + "."));
        return 0;
    }
    uint64_t length = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0)
            length = static_cast<uint64_t>(end);
    }
    std::fclose(file);
    return length;
}

DSManagedObjectContext *DSDataImporter::scratchContext(const DSManagedObjectModel *model)
{
    if (!context_ || context_->model() != model)
        context_ = DSManagedObjectContext::detached(model);
    return context_.get();
}

void DSDataImporter::setFileURL(const std::string &path, DSExternalTableLink *link)
{
    if (remote_url_.empty()) {
        ds_link_set_file(link, path, std::string());
    } else {
        link->setSource_url(remote_url_);
        link->setTemporary_file_path(path);
    }
}

DSExternalTableLink *DSDataImporter::makeTableLink(const std::string &path, const DSManagedObjectModel *model)
{
    auto *link = scratchContext(model)->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    if (!link)
        return nullptr;
    link->setPath_within_source("");
    link->setDetect_dates(detect_dates_);
    link->setDetect_dates_format(DSValue::string(detect_dates_format_));
    setFileURL(path, link);
    return link;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporter::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    DSExternalTableLink *link = makeTableLink(path, model);
    if (!link) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
        return std::nullopt;
    }
    DSError open_error;
    const uint64_t size = lengthOfURL(path, &open_error);
    link->setRelative_size(static_cast<int64_t>(size));
    if (size == 0) {
        if (open_error.code != 0 && error)
            *error = open_error;
        return std::nullopt;
    }
    return std::vector<DSExternalTableLink *>{link};
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporter::columnLinksForTableLink(DSExternalTableLink *, const std::string &, const DSManagedObjectModel *,
                                        DSError *)
{
    return std::nullopt;
}

DSDataTable *DSDataImporter::tableForLink(DSExternalTableLink *, const std::string &, const DSManagedObjectModel *,
                                          DSError *)
{
    return nullptr;
}

std::optional<std::vector<DSDataTable *>> DSDataImporter::parseWithManagedObjectModel(const DSManagedObjectModel *model,
                                                                                      DSError *error)
{
    std::vector<DSExternalTableLink *> links;
    for (const std::string &path : paths_) {
        if (asyncAbort())
            break;
        DSError link_error;
        std::optional<std::vector<DSExternalTableLink *>> found = tableLinksForURL(path, model, &link_error);
        if (!found) {
            if (link_error.code != 0) {
                if (error)
                    *error = link_error;
            } else if (!asyncAbort()) {
                // Nothing to read (an empty file) is said, not passed over.
                ds_set_error(error, DSImportError::NoData, "No data found in " + std::filesystem::path(path).filename().string());
            }
            return std::nullopt;
        }
        links.insert(links.end(), found->begin(), found->end());
    }
    DSError parse_error;
    std::optional<std::vector<DSDataTable *>> tables = parseTableLinks(links, model, &parse_error);
    if (!tables || asyncAbort()) {
        if (parse_error.code != 0 && error)
            *error = parse_error;
        return std::nullopt;
    }
    for (DSDataTable *table : *tables)
        if (auto *link = dynamic_cast<DSTableLink *>(table->data_link()))
            link->setRow_limit(table->num_records());
    return tables;
}

std::optional<std::vector<DSDataTable *>>
DSDataImporter::parseTableLinks(const std::vector<DSExternalTableLink *> &links, const DSManagedObjectModel *model,
                                DSError *error)
{
    std::vector<DSDataTable *> tables;
    std::optional<DSError> failure;
    const size_t n = links.size();
    for (size_t i = 0; i < n; ++i) {
        // Every link gets an equal share of the bar, whatever its size.
        setTableProgressWindow(static_cast<double>(i) / n, static_cast<double>(i + 1) / n);
        setAsyncProgress(min_table_progress_);
        DSError table_error;
        DSDataTable *table = tableForLink(links[i], std::string(), model, &table_error);
        if (table) {
            links[i]->setOwner(table);
            table->setData_link(links[i]);
            tables.push_back(table);
        } else if (table_error.code != 0) {
            failure = table_error;
            break;
        }
        setAsyncProgress(max_table_progress_);
    }
    setAsyncProgress(1.0);
    if (failure) {
        if (error)
            *error = *failure;
        return std::nullopt;
    }
    return tables;
}

void DSDataImporter::beginRun()
{
    result_.clear();
    has_result_ = false;
    error_.reset();
    progress_.store(0.0, std::memory_order_relaxed);
    // The abort flag is cleared by whoever starts the run, before it is
    // queued: a cancel that comes before this thread starts must hold.
}

void DSDataImporter::setResult(std::vector<DSDataTable *> tables)
{
    result_ = std::move(tables);
    has_result_ = true;
}

namespace {

// What the user imports, in the words of a message: the file's name, or
// the data of an address (a server's, a library's).
std::string imported_name(const std::vector<std::string> &paths, const std::string &remote)
{
    const std::string &path = remote.empty() ? (paths.size() == 1 ? paths[0] : std::string()) : remote;
    if (paths.size() > 1 && remote.empty())
        return "the files";
    if (path.empty() || (path.find("://") != std::string::npos && remote.empty()))
        return "the data";
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (const size_t query = name.find_first_of("?#"); query != std::string::npos)
        name.erase(query);
    return name.empty() ? "the data" : "“" + name + "”";
}

} // namespace

void DSDataImporter::runGuarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::bad_alloc &) {
        result_.clear();
        has_result_ = false;
        error_ = ds_make_error(DSImportError::OutOfMemory, "Not enough memory to import " + imported_name(paths_, remote_url_) + ".");
    } catch (const std::exception &e) {
        result_.clear();
        has_result_ = false;
        error_ = ds_make_error(DSImportError::Exception, std::string("An exception occurred: ") + e.what());
        syslog(LOG_ERR, "Exception: %s", e.what());
    } catch (...) {
        result_.clear();
        has_result_ = false;
        error_ = ds_make_error(DSImportError::Exception, "An exception occurred: unknown exception");
        syslog(LOG_ERR, "Exception: unknown exception");
    }
    setAsyncProgress(1.0);
}

void DSDataImporter::asyncParseWithManagedObjectModel(const DSManagedObjectModel *model)
{
    beginRun();
    runGuarded([&] {
        DSError error;
        std::optional<std::vector<DSDataTable *>> tables = parseWithManagedObjectModel(model, &error);
        if (tables)
            setResult(std::move(*tables));
        else if (error.code != 0)
            error_ = error;
    });
}

void DSDataImporter::asyncParseTableLinks(const DSManagedObjectModel *model,
                                          const std::vector<DSExternalTableLink *> &links)
{
    beginRun();
    runGuarded([&] {
        DSError error;
        std::optional<std::vector<DSDataTable *>> tables = parseTableLinks(links, model, &error);
        if (tables)
            setResult(std::move(*tables));
        else if (error.code != 0)
            error_ = error;
    });
}

void DSDataImporter::asyncParseSingleTable(const DSManagedObjectModel *model, DSExternalTableLink *link,
                                           const std::string &documentURL)
{
    beginRun();
    setTableProgressWindow(0, 1);
    runGuarded([&] {
        DSManagedObjectContext *context = scratchContext(model);
        // A copy of the link only: its column links and owner stay behind.
        auto *copy = context->insertNewObject<DSExternalTableLink>(link->entity()->name());
        if (!copy) {
            error_ = ds_make_error(DSImportError::NoTableLinks, "The document's model has no table links.");
            return;
        }
        for (const DSAttributeDescription *attribute : copy->entity()->attributes())
            copy->setValueForKey(attribute->name, link->valueForKey(attribute->name));
        copy->setRelative_size(link->relative_size());
        DSError error;
        DSDataTable *table = tableForLink(copy, documentURL, model, &error);
        for (DSManagedObject *columnLink : copy->column_links().toVector())
            copy->removeObjectForKey("column_links", columnLink);
        if (table)
            setResult({table});
        else if (error.code != 0)
            error_ = error;
    });
}

void DSDataImporter::setAsyncProgress(double progress)
{
    progress_.store(progress, std::memory_order_relaxed);
    if (progress_observer_)
        progress_observer_(progress);
}

void DSDataImporter::setAsyncProgressIsIndeterminate(bool flag)
{
    indeterminate_.store(flag, std::memory_order_relaxed);
    if (indeterminate_observer_)
        indeterminate_observer_(flag);
}

namespace {

bool same_per_mille(double a, double b)
{
    return static_cast<int64_t>(1000 * a) == static_cast<int64_t>(1000 * b);
}

} // namespace

void DSDataImporter::updateTableDataProgress(double fraction)
{
    if (asyncProgressIsIndeterminate())
        return;
    const double v = min_table_progress_ + 0.9 * fraction * (max_table_progress_ - min_table_progress_);
    if (!same_per_mille(asyncProgress(), v))
        setAsyncProgress(v);
}

void DSDataImporter::updateColumnCompressionProgress(double fraction)
{
    if (asyncProgressIsIndeterminate())
        return;
    const double v = min_table_progress_ + (0.9 + 0.1 * fraction) * (max_table_progress_ - min_table_progress_);
    if (!same_per_mille(asyncProgress(), v))
        setAsyncProgress(v);
}

namespace {

// The stored column of a column, or null: asked of the stored kinds first,
// each a cast noted per class (a wide table's columns are all of one or
// two of them), before the cross-cast that finds any other.
DSDataColumn *stored_column(DSColumn *column)
{
    if (auto *numeric = ds_object_cast<DSNumericDataColumn>(column))
        return numeric;
    if (auto *text = ds_object_cast<DSTextDataColumn>(column))
        return text;
    if (auto *time = ds_object_cast<DSTimeDataColumn>(column))
        return time;
    return dynamic_cast<DSDataColumn *>(column);
}

} // namespace

bool DSDataImporter::saveTable(DSDataTable *table, int64_t recordCount, DSExternalTableLink *link, DSError *error)
{
    table->setNum_records(recordCount < 0 ? 0 : recordCount);
    std::vector<DSColumn *> columns = table->sortedColumns();
    const size_t count = columns.size();
    int64_t k = 0;
    for (DSColumn *column : columns) {
        DSDataColumn *stored = stored_column(column);
        if (!stored)
            continue;
        column->makeDependencies();
        if (!stored->saveToIndex(k, link, error))
            return false;
        ++k;
        updateColumnCompressionProgress(static_cast<double>(k) / static_cast<double>(count));
    }
    return true;
}
