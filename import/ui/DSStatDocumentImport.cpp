#include "DSStatDocumentImport.h"
#include "DSServices.h"
#include "DSImportError.h"

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "DSColumn.h"
#include "DSColumnLink.h"
#include "DSDataImporter.h"
#include "DSDataImporterCSV.h"
#include "DSDataImporterDCT.h"
#include "DSDataImporterITunes.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterSQL.h"
#include "DSDatabaseQuery.h"
#include "DSFileMenuDelegate.h"
#include "DSReloadSheets.h"
#include "DSImportDictionarySheetDelegate.h"
#include "DSImportSASBinarySheetDelegate.h"
#include "DSDataImporterSheetDelegate.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentServices.h"
#include "DSFileLocation.h"
#include "DSNibRegistry.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSOperation.h"
#include "DSOperationQueue.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTableLink.h"
#include "DSTableState.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSTemporaryFiles.h"
#include "DSWebAddressChooser.h"
#include "DSWebAddressDownloaderViewController.h"
#include "DSWebDownload.h"
#include "ds_main_queue.h"
#include <QAbstractButton>
#include <QFileInfo>
#include <QUrl>
#include "store/DSManagedObjectContext.h"

namespace ds_document_import {

namespace {

std::atomic<size_t> running{0};

DSDataImporterSheetDelegate *progress_sheet(DSStatDocument *document)
{
    return qobject_cast<DSDataImporterSheetDelegate *>(
        document->sheetDelegate(QStringLiteral("data_importer_sheet_delegate")));
}

void show_progress(DSStatDocument *document, const std::shared_ptr<DSDataImporter> &importer, bool ask)
{
    DSDataImporterSheetDelegate *sheet = progress_sheet(document);
    if (!sheet)
        return;
    sheet->setImporter(importer);
    const bool visible = sheet->sheet() && sheet->sheet()->isVisible();
    if (!ask || !visible)
        sheet->showSheet(document->document_window());
}

void close_progress(DSStatDocument *document)
{
    if (DSDataImporterSheetDelegate *sheet = progress_sheet(document))
        if (sheet->sheet() && sheet->sheet()->isVisible())
            sheet->saveSheet(nullptr);
}

// Runs body as the only operation of a new queue; then runs finish on the
// main thread without waiting. The queue is held until then.
void run_operation(DSDataImporter *importer, std::function<void()> body, std::function<void()> finish)
{
    importer->setAsyncAbort(false);
    auto queue = std::make_shared<DSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto operation = DSOperation::blockOperationWithBlock(std::move(body));
    ++running;
    operation->setCompletionBlock([queue, finish = std::move(finish)]() mutable {
        ds_main_queue_async([queue, finish = std::move(finish)]() mutable {
            finish();
            --running;
            // The queue goes on the main thread, its one operation finished.
            std::shared_ptr<DSOperationQueue> last = std::move(queue);
            (void)last;
        });
    });
    queue->addOperation(operation);
}

} // namespace

size_t runningImportCount() { return running.load(); }

namespace {

// The document's side of a web import: owner of its address sheet and of
// the progress sheet's download.
class WebImportOwner : public QObject, public DSWebAddressChooserDelegate, public DSWebAddressDownloaderDelegate {
public:
    explicit WebImportOwner(DSStatDocument *document) : QObject(document), document_(document)
    {
        setObjectName(QStringLiteral("web_import_owner"));
    }

    bool is_reloading = false;

    QString titleForButton(QAbstractButton *, bool is_save) override
    {
        return is_save ? QStringLiteral("Import URL") : QStringLiteral("Cancel");
    }
    bool validateWebAddress(const QString &text) override { return ds_is_web_address(text.trimmed().toStdString()); }
    void didCancelWebAddressChoice() override {}
    void didChooseWebAddress(const std::optional<QUrl> &url) override
    {
        if (url)
            ds_document_import::didChooseWebAddress(document_, *url);
    }

    void downloadDidFailWithError(const QUrl &, const DSError &error) override
    {
        close_progress(document_, false);
        document_->presentError(error);
    }
    void downloadDidSucceedWithPath(const QUrl &url, const QString &path) override
    {
        const std::string local = QFile::encodeName(path).toStdString();
        const std::string remote = ds_url_without_credentials(url.toString().toStdString());
        std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForRemoteURL(remote, local);
        if (!importer) {
            ds_remove_temporary_file(local);
            close_progress(document_, false);
            document_->presentError(ds_make_error(DSImportError::UnknownFormat,
                                                  "Korvid has no importer for the file downloaded from " + remote + "."));
            return;
        }
        if (is_reloading) {
            auto *active = document_->session().activeTable();
            auto *link = active ? dynamic_cast<DSExternalTableLink *>(active->external_link()) : nullptr;
            if (!link) {
                ds_remove_temporary_file(local);
                close_progress(document_, false);
                return;
            }
            link->setTemporary_file_path(local);
            ds_document_import::beginReload(document_, importer, link);
            return;
        }
        ds_document_import::transferDateLocaleOptionsToImporter(document_, importer.get());
        ds_document_import::beginImport(document_, importer, 0);
    }

    static WebImportOwner *of(DSStatDocument *document)
    {
        auto *owner = document->findChild<WebImportOwner *>(QStringLiteral("web_import_owner"), Qt::FindDirectChildrenOnly);
        return owner ? owner : new WebImportOwner(document);
    }

private:
    static void close_progress(DSStatDocument *document, bool)
    {
        if (DSDataImporterSheetDelegate *sheet = progress_sheet(document))
            if (sheet->sheet() && sheet->sheet()->isVisible())
                sheet->closeSheet(nullptr);
    }
    DSStatDocument *document_;
};

// Starts the download of the address in the progress sheet.
bool begin_download(DSStatDocument *document, const QUrl &url, bool reloading)
{
    DSDataImporterSheetDelegate *sheet = progress_sheet(document);
    if (!sheet)
        return false;
    WebImportOwner *owner = WebImportOwner::of(document);
    owner->is_reloading = reloading;
    sheet->setImporter(nullptr);
    if (!(sheet->sheet() && sheet->sheet()->isVisible()))
        sheet->showSheet(document->document_window());
    sheet->showDownloadView();
    sheet->download_controller()->beginDownload(url, owner);
    return true;
}

// A downloaded file read by the importer goes when the import ends, and its
// tables' links forget it.
void remove_downloaded_file(const std::shared_ptr<DSDataImporter> &importer, const std::vector<DSDataTable *> &tables)
{
    if (importer->remoteURL().empty())
        return;
    // A table named after the local file takes the name of the remote one.
    const QString remote_name =
        QFileInfo(QUrl(QString::fromStdString(importer->remoteURL())).fileName()).completeBaseName();
    for (const std::string &path : importer->fileURLArray()) {
        const std::string local_name = std::filesystem::path(path).stem().string();
        for (DSDataTable *table : tables)
            if (table->name() == local_name && !remote_name.isEmpty())
                table->setName(remote_name.toStdString());
        ds_remove_temporary_file(path);
    }
    for (DSDataTable *table : tables)
        if (auto *link = dynamic_cast<DSExternalTableLink *>(table->external_link()))
            link->setTemporary_file_path("");
}

} // namespace

void importURL(DSStatDocument *document)
{
    if (!document)
        return;
    auto *sheet = qobject_cast<DSWebAddressChooserSheetDelegate *>(
        document->sheetDelegate(QStringLiteral("web_chooser_sheet_delegate")));
    if (!sheet)
        return;
    sheet->setDelegate(WebImportOwner::of(document));
    sheet->setURL(QUrl());
    sheet->showSheet(document->document_window());
}

void didChooseWebAddress(DSStatDocument *document, const QUrl &url)
{
    if (document)
        begin_download(document, url, false);
}

bool reloadWebLink(DSStatDocument *document, DSExternalTableLink *link)
{
    return begin_download(document, QUrl(QString::fromStdString(link->source_url())), true);
}

bool beginImport(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer, int64_t index)
{
    document->closePopovers(nullptr);
    if (!document->document_window()) {
        document->makeWindowControllers();
        document->windowControllerDidLoadNib();
    }
    document->showWindows();
    const DSManagedObjectModel *model = document->session().model();
    QPointer<DSStatDocument> doc(document);
    run_operation(
        importer.get(), [importer, model, index] {
            importer->asyncParseWithManagedObjectModel(model);
            // Numbered from the insertion index and given their defaults and
            // dependents while still outside the document.
            importer->runGuarded([&] { DSDocumentSession::prepareImportedTables(importer->asyncResult(), index); });
        },
        [doc, importer] {
            if (doc)
                finishImport(doc, importer);
        });
    show_progress(document, importer, true);
    return true;
}

bool beginImportOfTableLinks(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer,
                             std::vector<DSExternalTableLink *> links, int64_t index)
{
    document->closePopovers(nullptr);
    if (!document->document_window()) {
        document->makeWindowControllers();
        document->windowControllerDidLoadNib();
    }
    document->showWindows();
    const DSManagedObjectModel *model = document->session().model();
    QPointer<DSStatDocument> doc(document);
    run_operation(
        importer.get(), [importer, model, links, index] {
            importer->asyncParseTableLinks(model, links);
            importer->runGuarded([&] { DSDocumentSession::prepareImportedTables(importer->asyncResult(), index); });
        },
        [doc, importer] {
            if (doc)
                finishImport(doc, importer);
        });
    show_progress(document, importer, false);
    return true;
}

void finishImport(DSStatDocument *document, const std::shared_ptr<DSDataImporter> &importer)
{
    const std::vector<DSDataTable *> tables = importer->asyncResult();
    const std::optional<DSError> error = importer->asyncError();
    const bool aborted = importer->asyncAbort();
    close_progress(document);
    remove_downloaded_file(importer, tables);
    if (aborted)
        return;
    DSDataRoot *root = document->data_root();
    if (tables.empty() || !root) {
        if (error)
            document->presentError(*error);
        else if (!importer->hasAsyncResult() || root)
            document->presentError(ds_make_error(DSImportError::NoTables, "No tables were found to import."));
        return;
    }
    // The session copies the tables in, makes the first active and tells
    // the modules; the window then shows it.
    DSError landing_error;
    if (document->session().landImportedTables(tables, document->session().model(), &landing_error).empty()) {
        document->presentError(landing_error.code != 0
                                   ? landing_error
                                   : ds_make_error(DSImportError::NotAdded, "The imported tables could not be added to the document."));
        return;
    }
    document->refreshView(nullptr);
}

void beginReload(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer, DSExternalTableLink *link)
{
    const DSManagedObjectModel *model = document->session().model();
    const std::string documentURL = document->fileURL().toStdString();
    QPointer<DSStatDocument> doc(document);
    run_operation(importer.get(), [importer, model, link, documentURL] { importer->asyncParseSingleTable(model, link, documentURL); },
                  [doc, importer] {
                      if (doc)
                          finishReload(doc, importer);
                  });
    show_progress(document, importer, true);
}

namespace {

bool take_values(DSColumn *into, DSColumn *from)
{
    if (auto *n = dynamic_cast<DSNumericDataColumn *>(into))
        return n->replaceAllValuesWithValuesFromColumn(from);
    if (auto *t = dynamic_cast<DSTextDataColumn *>(into))
        return t->replaceAllValuesWithValuesFromColumn(from);
    if (auto *t = dynamic_cast<DSTimeDataColumn *>(into))
        return t->replaceAllValuesWithValuesFromColumn(from);
    return false;
}

bool resize_rows(DSTable *table, int64_t from, int64_t to, DSError *error)
{
    if (from > to) {
        std::vector<int64_t> rows;
        for (int64_t r = to; r < from; ++r)
            rows.push_back(r);
        return table->dropRows(rows, error);
    }
    if (to > from)
        return table->addRows(to - from, error);
    return true;
}

const char *kind_words(const DSColumn *column)
{
    if (dynamic_cast<const DSNumericDataColumn *>(column))
        return "numbers";
    if (dynamic_cast<const DSTimeDataColumn *>(column))
        return "dates and times";
    return "text";
}

// A server says what each column holds: a column whose kind changed there
// (numbers now text, say) would lose its values in the old kind. It comes as
// a new column where the link may add columns, else the refresh is refused.
std::optional<DSError> kind_change_refused(DSExternalTableLink *link, DSDataTable *result)
{
    if (!link->isDatabaseURL() || link->should_create_columns())
        return std::nullopt;
    const std::map<std::string, std::vector<DSExternalColumnLink *>> by_name = link->columnLinksBySourceColumnName();
    for (DSColumn *c : result->sortedColumns()) {
        auto found = by_name.find(c->name());
        if (found == by_name.end() || found->second.empty() || !found->second.front()->is_enabled())
            continue;
        DSColumn *target = found->second.front()->column();
        if (target && dynamic_cast<DSDataColumn *>(target) && target->entity()->name() != c->entity()->name())
            return ds_make_error(DSImportError::SourceUnreadable,
                                 "The column “" + c->name() + "” holds " + kind_words(c) + " on the server now, not " +
                                     kind_words(target) + ". Allow new columns in the link's options to refresh it "
                                                          "as a new column.");
    }
    return std::nullopt;
}

} // namespace

void finishReload(DSStatDocument *document, const std::shared_ptr<DSDataImporter> &importer)
{
    auto *active = dynamic_cast<DSDataTable *>(document->session().activeTable());
    auto *link = active ? dynamic_cast<DSExternalTableLink *>(active->external_link()) : nullptr;
    DSDataTable *result = importer->asyncResult().empty() ? nullptr : importer->asyncResult()[0];
    const std::optional<DSError> error = importer->asyncError();
    // Read before the sheet closes: closing it sets the flag.
    const bool aborted = importer->asyncAbort();
    close_progress(document);
    if (link && !link->temporary_file_path().empty() && link->hasSource_url()) {
        // Only a file this process downloaded is ever removed.
        ds_remove_temporary_file(link->temporary_file_path());
        link->setTemporary_file_path("");
    }
    if (!importer->remoteURL().empty())
        remove_downloaded_file(importer, importer->asyncResult());
    if (aborted || !active || !link)
        return;
    if (!result) {
        // Without an error the source holds no table: the user links the
        // table again, and saving the link refreshes it.
        const auto &relink = DSServices::shared().showLinkSheetForRefresh;
        if (error)
            document->presentError(*error);
        else if (!relink || !relink(document))
            document->presentError(ds_make_error(DSImportError::SourceUnreadable,
                                                 "The source of this table holds no table to refresh it from."));
        return;
    }
    if (std::optional<DSError> refused = kind_change_refused(link, result)) {
        for (DSColumn *c : result->sortedColumns())
            c->setTable(nullptr);
        document->presentError(*refused);
        return;
    }
    const int64_t old_count = active->num_records();
    const int64_t new_count = result->num_records();
    DSError resize_error;
    if (!resize_rows(active, old_count, new_count, &resize_error)) {
        document->presentError(resize_error);
        return;
    }

    std::map<std::string, std::vector<DSExternalColumnLink *>> by_name;
    for (DSManagedObject *o : link->column_links().toVector())
        if (auto *k = dynamic_cast<DSExternalColumnLink *>(o))
            by_name[k->source_column_name()].push_back(k);

    struct NewColumn {
        DSColumn *column;
        DSExternalColumnLink *replacement;
    };
    std::vector<NewColumn> fresh;
    for (DSColumn *c : result->sortedColumns()) {
        auto found = by_name.find(c->name());
        if (found == by_name.end() || found->second.empty()) {
            fresh.push_back({c, nullptr});
            continue;
        }
        const std::vector<DSExternalColumnLink *> &group = found->second;
        DSExternalColumnLink *k = group.front();
        if (group.size() > 1) {
            auto *own = dynamic_cast<DSExternalColumnLink *>(c->data_link());
            for (DSExternalColumnLink *candidate : group)
                if (own && candidate->source_column_index() == own->source_column_index())
                    k = candidate;
        }
        if (!k->is_enabled())
            continue;
        DSColumn *target = k->column();
        const bool kind_changed = target && link->isDatabaseURL() && target->entity()->name() != c->entity()->name();
        if (target && dynamic_cast<DSDataColumn *>(target) && !kind_changed) {
            if (take_values(target, c))
                target->setBoolForKey("is_edited", false);
            else
                fresh.push_back({c, k});
        } else if (!target || kind_changed) {
            // The link moves to the new column, placed beside the old one.
            fresh.push_back({c, k});
        } else {
            fresh.push_back({c, nullptr});
        }
    }
    if (!link->should_resize_table() && !resize_rows(active, active->num_records(), old_count, &resize_error)) {
        document->presentError(resize_error);
        return;
    }
    if (link->should_create_columns()) {
        const DSManagedObjectModel *model = document->session().model();
        DSManagedObjectContext *context = document->session().context();
        for (const NewColumn &n : fresh) {
            auto *copy = dynamic_cast<DSColumn *>(active->duplicateManagedObject(n.column, model, context));
            if (!copy)
                continue;
            int64_t position = static_cast<int64_t>(active->sortedColumns().size());
            DSManagedObject *columnLink = nullptr;
            if (n.replacement) {
                if (DSColumn *beside = n.replacement->column())
                    position = beside->index() + 1;
                columnLink = n.replacement;
            } else if (n.column->data_link()) {
                columnLink = active->duplicateManagedObject(n.column->data_link(), model, context);
            }
            if (auto *k = dynamic_cast<DSColumnLink *>(columnLink)) {
                k->setColumn(copy);
                copy->setObjectForKey("data_link", k);
                k->setTable_link(link);
            }
            copy->makeDependencies();
            active->insertColumn(copy, position);
            copy->setTable(active);
        }
    }
    for (DSColumn *c : result->sortedColumns())
        c->setTable(nullptr);
    document->session().processPendingChanges();
    document->session().didFinishImportingTable(active);
    document->activeModelNeedsRegression(nullptr);
    document->refreshView(nullptr);
}

bool reloadDatabaseLink(DSStatDocument *document, DSExternalTableLink *link)
{
    // A password that is not known is asked for and kept for this session only.
    // The prompt sheet refreshes once the server has accepted the answer.
    if (!link->source_password()) {
        const auto &ask = DSServices::shared().askDatabasePassword;
        return ask && ask(document, link, std::string(), std::string());
    }
    // A custom query read from a document runs only once the user has seen it.
    if (auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()); sql && !sql->isConfirmed()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            nullptr, QStringLiteral("Refresh"),
            QStringLiteral("This table is refreshed by running this query on the server:\n\n%1")
                .arg(QString::fromStdString(sql->query_string())),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return false;
        sql->setIsConfirmed(true);
    }
    std::shared_ptr<DSDataImporterSQL> importer = DSDataImporterSQL::importerForURL(link->databaseURL());
    if (!importer)
        return false;
    importer->captureLinkForRefresh(link);
    beginReload(document, importer, link);
    return true;
}

bool reloadData(DSStatDocument *document)
{
    DSTable *active = document->session().activeTable();
    auto *link = active ? dynamic_cast<DSExternalTableLink *>(active->external_link()) : nullptr;
    if (!link)
        return false;
    if (link->isDatabaseURL())
        return reloadDatabaseLink(document, link);
    if (link->isWebURL())
        return reloadWebLink(document, link);
    if (link->isFrameworkURL()) {
        // The music library: read from the library again.
        beginReload(document, DSDataImporterITunes::importer(), link);
        return true;
    }
    const std::string path = ds_link_file(link, document->fileURL().toStdString());
    if (path.empty())
        return false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // The user links the table to the file where it is now; saving the
        // link refreshes the table from there.
        const auto &relink = DSServices::shared().showLinkSheetForRefresh;
        if (!relink || !relink(document))
            document->presentError(ds_make_error(DSImportError::SourceUnreadable,
                                                 "The file " + std::filesystem::path(path).filename().string() +
                                                     " of this table cannot be found."));
        return false;
    }
    std::shared_ptr<DSDataImporter> importer;
    if (link->is_described_by_schema()) {
        // Text read by a layout is read again by the layout its links keep,
        // fixed-width or delimited.
        ds_stata_dct_s *schema = DSDataImporterDCT::schemaForTableLink(link);
        if (!schema) {
            document->presentError(ds_make_error(DSImportError::SourceUnreadable,
                                                 "The layout of this table's file cannot be read again."));
            return false;
        }
        auto dct = std::make_shared<DSDataImporterDCT>(path);
        dct->setDct(schema);
        importer = dct;
    } else {
        importer = DSDataImporterMultiple::importerForURL(path);
    }
    if (!importer) {
        document->presentError(ds_make_error(DSImportError::UnknownFormat, "File format not recognized for " +
                                                    std::filesystem::path(path).filename().string()));
        return false;
    }
    beginReload(document, importer, link);
    return true;
}

int64_t numberOfEditedLinkedColumns(DSStatDocument *document)
{
    DSTable *active = document->session().activeTable();
    auto *link = active ? dynamic_cast<DSTableLink *>(active->data_link()) : nullptr;
    if (!link)
        return 0;
    int64_t count = 0;
    for (DSColumn *column : active->sortedColumns()) {
        auto *column_link = dynamic_cast<DSColumnLink *>(column->objectForKey("data_link"));
        if (column_link && column_link->is_enabled() && column->is_edited())
            ++count;
    }
    return count;
}

void checkForEditsThenReloadData(DSStatDocument *document)
{
    DSTable *active = document ? document->session().activeTable() : nullptr;
    if (!active || !active->data_link())
        return;
    const int64_t edited = numberOfEditedLinkedColumns(document);
    if (edited > 0) {
        auto *sheet = qobject_cast<DSRefreshWarningSheetDelegate *>(
            document->sheetDelegate(QStringLiteral("refresh_warning_sheet_delegate")));
        if (sheet) {
            sheet->setNum_columns_with_edits(edited);
            sheet->showSheet(document->document_window());
            return;
        }
    }
    reloadData(document);
}

void importFile(DSStatDocument *document)
{
    if (!document)
        return;
    DSFileMenuDelegate chooser;
    const QStringList files = chooser.chooseAnyForDocument(document);
    if (files.isEmpty())
        return;
    std::vector<std::string> paths;
    for (const QString &file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    auto importer = std::make_shared<DSDataImporterMultiple>(paths);
    chooser.transferAccessoryOptionsToImporter(document, importer.get());
    beginImport(document, importer, 0);
}

void transferDateLocaleOptionsToImporter(DSStatDocument *document, DSDataImporter *importer)
{
    DSApplicationServices *app = document ? document->app_delegate() : DSApplicationServices::shared();
    const bool detect = app ? app->detectDates() : true;
    importer->setDetectDates(detect);
    if (detect)
        importer->setDetectDatesFormat(app ? app->dateFormatStringForImporting() : std::string("y-M-d"));
}

void transferDelimiterOptionsToImporter(DSDataImporterCSV *importer, int64_t tag, const std::u16string &typed)
{
    if (tag == -1)
        importer->setDelimiter(typed.empty() ? 32 : static_cast<int64_t>(typed[0]));
    else
        importer->setDelimiter(tag);
}

} // namespace ds_document_import

namespace {

// What the document holds of an importer made for a file it opens.
class InitialImporter : public DSInitialImporter {
public:
    explicit InitialImporter(std::shared_ptr<DSDataImporter> importer) : importer(std::move(importer)) {}
    void setDetectDates(bool flag) override { importer->setDetectDates(flag); }
    void setDetectDatesFormat(const std::string &pattern) override { importer->setDetectDatesFormat(pattern); }
    std::shared_ptr<DSDataImporter> importer;
};

std::shared_ptr<DSInitialImporter> initial_importer_for(const std::string &path)
{
    if (!DSDataImporterMultiple::importerForURL(path))
        return nullptr;
    return std::make_shared<InitialImporter>(std::make_shared<DSDataImporterMultiple>(path));
}

bool begin_initial_import(DSStatDocument *document, std::shared_ptr<DSInitialImporter> importer, long index)
{
    auto *initial = dynamic_cast<InitialImporter *>(importer.get());
    if (!initial)
        return false;
    return ds_document_import::beginImport(document, initial->importer, index);
}

} // namespace

void ds_install_import_hooks(DSServices &services)
{
    services.importerForURL = initial_importer_for;
    services.beginImport = begin_initial_import;
    ds_register_nib(QStringLiteral("DataImporterSheet"), DSDataImporterSheet_nib);
    ds_register_nib(QStringLiteral("ImportStataDictionarySheet"), DSImportStataDictionarySheet_nib);
    ds_register_nib(QStringLiteral("ImportCommandsSheet"), DSImportCommandsSheet_nib);
    ds_register_nib(QStringLiteral("ImportSASBinarySheet"), DSImportSASBinarySheet_nib);
    ds_register_nib(QStringLiteral("RefreshWarningSheet"), DSRefreshWarningSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSRefreshWarningSheetDelegate"),
                                       [] { return new DSRefreshWarningSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSImportStataDictionarySheetDelegate"),
                                       [] { return new DSImportStataDictionarySheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSImportCommandsSheetDelegate"),
                                       [] { return new DSImportCommandsSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSImportSASBinarySheetDelegate"),
                                       [] { return new DSImportSASBinarySheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSDataImporterSheetDelegate"),
                                       [] { return new DSDataImporterSheetDelegate; });
    ds_register_nib(QStringLiteral("WebAddressChooser"), DSWebAddressChooser_nib);
    ds_register_nib(QStringLiteral("WebAddressChooserSheet"), DSWebAddressChooserSheet_nib);
    ds_register_nib(QStringLiteral("OpenURL"), DSOpenURL_nib);
    ds_register_nib(QStringLiteral("WebAddressDownloader"), DSWebAddressDownloader_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSWebAddressChooserSheetDelegate"),
                                       [] { return new DSWebAddressChooserSheetDelegate; });
}
