// The document's store: package folder, model versions and their migration,
// new documents, opening, saving and reverting.
#include "DSStatDocument.h"
#include "DSDocumentError.h"

#include "DSDocumentServices.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSTableState.h"
#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

const char *const DSStatDocument::DocumentType = "org.quillfen.korvid.doc";
const char *const DSStatDocument::ReadOnlyDocumentType = "org.quillfen.korvid.doc-ro";
const char *const DSStatDocument::PackageExtension = "korvid";

namespace {

DSStatDocument::ModelBuilder current_model_builder = nullptr;
std::map<int, DSStatDocument::ModelBuilder> &storeModelBuilders()
{
    static std::map<int, DSStatDocument::ModelBuilder> builders;
    return builders;
}
std::map<int, DSMigrationStep> &migrationSteps()
{
    static std::map<int, DSMigrationStep> steps;
    return steps;
}
QString (*save_panel_hook)(DSStatDocument *) = nullptr;

// Reads the file once from start to end in 16 KiB blocks and drops the bytes,
// so the store then reads it from the page cache.
void readThrough(const QString &path)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return;
    char buffer[16384];
    while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
    }
    std::fclose(file);
}

// The highest model version named by a store file in the package, 0 for none.
int newestVersionNamedInPackage(const QString &package)
{
    static const QRegularExpression pattern(QStringLiteral("^Storage-(\\d+)\\.sqlite$"));
    int newest = 0;
    const QStringList names = QDir(package).entryList(QDir::Files);
    for (const QString &name : names) {
        QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            newest = std::max(newest, match.captured(1).toInt());
    }
    return newest;
}

QString fileDisplayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

DSStatDocument::DSStatDocument()
{
    // The context's changes are processed, and an event's undo group closed,
    // when the event loop is about to wait for the next event.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (context && !closed) {
                context->processPendingChanges();
                if (DSUndoManager *undo = context->undoManager())
                    undo->endEventGroup();
            }
        });
    }
}

DSStatDocument::~DSStatDocument()
{
    if (!closed)
        teardownEverything();
    stopObservingChangesForEditing();
    std::free(temp_table_mask);
    std::free(temp_filter_mask);
    if (window_) {
        window_->documentWillGo();
        delete window_;
    }
}

QStringList DSStatDocument::storeFileNames()
{
    return {QStringLiteral("Storage.innerkorvid"), QStringLiteral("Storage-002.sqlite"),
            QStringLiteral("Storage-003.sqlite"),  QStringLiteral("Storage-004.sqlite"),
            QStringLiteral("Storage-005.sqlite"),  QStringLiteral("Storage-006.sqlite"),
            QStringLiteral("Storage-007.sqlite"),  QStringLiteral("Storage-008.sqlite"),
            QStringLiteral("Storage-009.sqlite")};
}

QStringList DSStatDocument::storeModels()
{
    return {QStringLiteral("DSDataModel"),    QStringLiteral("DSDataModel002"), QStringLiteral("DSDataModel003"),
            QStringLiteral("DSDataModel004"), QStringLiteral("DSDataModel005"), QStringLiteral("DSDataModel006"),
            QStringLiteral("DSDataModel007"), QStringLiteral("DSDataModel008"), QStringLiteral("DSDataModel009")};
}

QStringList DSStatDocument::storeMigrators()
{
    return {QStringLiteral("DSDataMigrator002"), QStringLiteral("DSDataMigrator003"),
            QStringLiteral("DSDataMigrator004"), QStringLiteral("DSDataMigrator005"),
            QStringLiteral("DSDataMigrator006"), QStringLiteral("DSDataMigrator007"),
            QStringLiteral("DSDataMigrator008"), QStringLiteral("DSDataMigrator009")};
}

QString DSStatDocument::persistentStoreName()
{
    return storeFileNames().last();
}

QString DSStatDocument::storeURLFromURL(const QString &package, const QString &file_name)
{
    return QDir(package).filePath(file_name);
}

bool DSStatDocument::typeIsDocument(const QString &type)
{
    return type == QLatin1String(DocumentType) || type == QLatin1String(ReadOnlyDocumentType);
}

QString DSStatDocument::typeForContentsOfURL(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir())
        return QString::fromLatin1(DocumentType);
    return info.suffix().toLower();
}

void DSStatDocument::setCurrentModelBuilder(ModelBuilder builder)
{
    current_model_builder = builder;
}

void DSStatDocument::setStoreModelBuilder(int version, ModelBuilder builder)
{
    storeModelBuilders()[version] = builder;
}

void DSStatDocument::setMigrationStep(int version, DSMigrationStep step)
{
    migrationSteps()[version] = std::move(step);
}

const DSManagedObjectModel *DSStatDocument::currentModel()
{
    // One model for the process: every document's objects share its
    // entities. The application assembles it from the entities of every
    // subsystem.
    static std::unique_ptr<DSManagedObjectModel> model;
    if (!model && current_model_builder)
        model = current_model_builder();
    return model.get();
}

const DSManagedObjectModel *DSStatDocument::managedObjectModel() const
{
    return currentModel();
}

DSUndoManager *DSStatDocument::undoManager() const
{
    return context ? context->undoManager() : nullptr;
}

void DSStatDocument::processPendingChanges()
{
    if (context)
        context->processPendingChanges();
}

DSApplicationServices *DSStatDocument::app_delegate() const
{
    return DSApplicationServices::shared();
}

void DSStatDocument::presentError(const DSError &error)
{
    const QString text = QString::fromStdString(error.message);
    presented_errors.append(text);
    if (QCoreApplication::instance() && qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        !qEnvironmentVariableIsSet("KORVID_NO_ALERTS")) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"), text, QMessageBox::Ok, window_);
        box.exec();
    }
}

// ---- Creating

bool DSStatDocument::initWithType(const QString &type, DSError *error)
{
    file_type = type;
    const DSManagedObjectModel *model = managedObjectModel();
    if (!model) {
        ds_set_error(error, DSDocumentError::NoDataModel, "The data model could not be built.");
        return false;
    }
    stopObservingChangesForEditing();
    context = std::make_unique<DSManagedObjectContext>(model);
    data_root_ = nullptr;
    change_count = 0;
    DSUndoManager *undo = context->undoManager();
    undo->disableUndoRegistration();
    auto *root = context->insertNewObject<DSDataRoot>("DSDataRoot");
    data_root_ = root;
    if (!initial_importer) {
        auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
        table->setDefaultValues();
        ds_table_state::setEdit_data_unlocked(table, true);
        table->setInt64ForKey("index", 0);
        table->setObjectForKey("data_root", root);
        table->makeDependencies();
        table->setStringForKey("name", "New Table");
        root->setActive_table(table);
    }
    context->processPendingChanges();
    undo->enableUndoRegistration();
    observeChangesForEditing();
    return true;
}

// ---- Opening

bool DSStatDocument::readFromURL(const QString &path, const QString &type, DSError *error)
{
    if (!typeIsDocument(type)) {
        // A foreign file: an untitled document that imports it when its window
        // first becomes main.
        const DSImportHooks &hooks = DSImportHooks::shared();
        std::shared_ptr<DSInitialImporter> importer =
            hooks.importerForURL ? hooks.importerForURL(QFile::encodeName(path).toStdString()) : nullptr;
        if (!importer) {
            if (!hooks.importerForURL)
                ds_set_error(error, DSDocumentError::CannotImportYet,
                             QStringLiteral("“%1” cannot be opened: this version of Korvid cannot import data files yet.")
                                 .arg(fileDisplayName(path))
                                 .toStdString());
            else
                ds_set_error(error, DSDocumentError::UnknownFileKind,
                             QStringLiteral("“%1” cannot be opened: Korvid does not read files of this kind.")
                                 .arg(fileDisplayName(path))
                                 .toStdString());
            return false;
        }
        initial_importer = importer;
        DSApplicationServices *app = app_delegate();
        importer->setDetectDates(app ? app->detectDates() : true);
        importer->setDetectDatesFormat(app ? app->dateFormatStringForImporting() : std::string("y-M-d"));
        if (!initWithType(type, error))
            return false;
        file_type = QString::fromLatin1(DocumentType);
        file_url.clear();
        return true;
    }

    // A store written by a newer version is refused before anything is read
    // or written, so the package stays exactly as it was.
    const int named = newestVersionNamedInPackage(path);
    if (named > ds_current_model_version) {
        ds_set_error(error, DSDocumentError::NewerModelVersion,
                     QStringLiteral("“%1” was saved by a newer version of Korvid (data model version %2) and cannot be "
                                    "opened by this version, which reads versions up to %3.")
                         .arg(fileDisplayName(path))
                         .arg(named)
                         .arg(ds_current_model_version)
                         .toStdString());
        return false;
    }

    const QStringList names = storeFileNames();
    int newest = 0;
    for (int version = ds_current_model_version; version >= 1; --version) {
        if (QFileInfo(storeURLFromURL(path, names[version - 1])).isFile()) {
            newest = version;
            break;
        }
    }
    if (newest == 0) {
        ds_set_error(error, DSDocumentError::NoDataStore,
                     QStringLiteral("“%1” is not a Korvid document: it holds no data store.")
                         .arg(fileDisplayName(path))
                         .toStdString());
        return false;
    }

    DSStoreMetadata metadata;
    const QString newest_store = storeURLFromURL(path, names[newest - 1]);
    if (newest > 1 && DSManagedObjectContext::readStoreMetadata(QFile::encodeName(newest_store).toStdString(), &metadata,
                                                                nullptr) &&
        metadata.modelVersion > ds_current_model_version) {
        ds_set_error(error, DSDocumentError::NewerModelVersion,
                     QStringLiteral("“%1” was saved by a newer version of Korvid (data model version %2) and cannot be "
                                    "opened by this version, which reads versions up to %3.")
                         .arg(fileDisplayName(path))
                         .arg(metadata.modelVersion)
                         .arg(ds_current_model_version)
                         .toStdString());
        return false;
    }

    // An older store is brought up one version at a time; every step leaves
    // its source in the package, so an interrupted chain resumes where it
    // stopped.
    for (int version = newest; version < ds_current_model_version; ++version) {
        auto source_builder = storeModelBuilders().find(version);
        auto destination_builder = storeModelBuilders().find(version + 1);
        std::unique_ptr<DSManagedObjectModel> source_model;
        std::unique_ptr<DSManagedObjectModel> destination_model;
        if (source_builder != storeModelBuilders().end() && source_builder->second)
            source_model = source_builder->second();
        const DSManagedObjectModel *destination = nullptr;
        if (version + 1 == ds_current_model_version) {
            destination = managedObjectModel();
        } else if (destination_builder != storeModelBuilders().end() && destination_builder->second) {
            destination_model = destination_builder->second();
            destination = destination_model.get();
        }
        if (!migrateStoreFromURL(storeURLFromURL(path, names[version - 1]), source_model.get(),
                                 storeURLFromURL(path, names[version]), destination, version + 1, error))
            return false;
    }

    return openPackage(path, type, error);
}

bool DSStatDocument::migrateStoreFromURL(const QString &source, const DSManagedObjectModel *source_model,
                                         const QString &destination, const DSManagedObjectModel *destination_model,
                                         int version, DSError *error)
{
    auto step = migrationSteps().find(version);
    if (step == migrationSteps().end() || !step->second) {
        ds_set_error(error, DSDocumentError::MissingMigrationStep,
                     QStringLiteral("“%1” uses data model version %2, which this version of Korvid cannot convert "
                                    "(the step %3 is missing).")
                         .arg(fileDisplayName(QFileInfo(source).path()))
                         .arg(version - 1)
                         .arg(storeMigrators().value(version - 2))
                         .toStdString());
        return false;
    }
    readThrough(source);
    return step->second(QFile::encodeName(source).toStdString(), source_model,
                        QFile::encodeName(destination).toStdString(), destination_model, error);
}

bool DSStatDocument::openPackage(const QString &path, const QString &type, DSError *error)
{
    const QString store = storeURLFromURL(path, persistentStoreName());
    readThrough(store);
    auto opened = std::make_unique<DSManagedObjectContext>(managedObjectModel());
    DSStoreOptions options;
    options.readOnly = type == QLatin1String(ReadOnlyDocumentType);
    if (!opened->openStore(QFile::encodeName(store).toStdString(), options, error))
        return false;
    stopObservingChangesForEditing();
    context = std::move(opened);
    data_root_ = nullptr;
    file_url = path;
    file_type = type;
    change_count = 0;
    observeChangesForEditing();
    return true;
}

void DSStatDocument::observeChangesForEditing()
{
    // Any change made while undo registration is on is an edit of the user,
    // and so is an undo or redo; the document's own set-up runs with
    // registration off and leaves the document unedited.
    did_change_observer = context->notificationCenter().addObserver(
        DSManagedObjectContextObjectsDidChangeNotification, context.get(), [this](const DSNotification &) {
            DSUndoManager *undo = context ? context->undoManager() : nullptr;
            if (!undo || (undo->isUndoRegistrationEnabled() && !undo->isUndoing() && !undo->isRedoing()))
                ++change_count;
        });
    if (DSUndoManager *undo = context->undoManager()) {
        auto counted = [this](const DSNotification &) { ++change_count; };
        edit_undo_observer =
            undo->notificationCenter().addObserver(DSUndoManagerDidUndoChangeNotification, undo, counted);
        edit_redo_observer =
            undo->notificationCenter().addObserver(DSUndoManagerDidRedoChangeNotification, undo, counted);
    }
}

void DSStatDocument::stopObservingChangesForEditing()
{
    if (!context)
        return;
    if (did_change_observer)
        context->notificationCenter().removeObserver(did_change_observer);
    if (DSUndoManager *undo = context->undoManager()) {
        if (edit_undo_observer)
            undo->notificationCenter().removeObserver(edit_undo_observer);
        if (edit_redo_observer)
            undo->notificationCenter().removeObserver(edit_redo_observer);
    }
    did_change_observer = edit_undo_observer = edit_redo_observer = 0;
}

// ---- Saving

bool DSStatDocument::writePackage(const QString &path, DSError *error)
{
    QDir package(path);
    if (!package.exists() && !QDir().mkpath(path)) {
        ds_set_error(error, DSDocumentError::PackageUnwritable,
                     QStringLiteral("The folder of “%1” could not be made.").arg(fileDisplayName(path)).toStdString());
        return false;
    }
    const std::string store = QFile::encodeName(storeURLFromURL(path, persistentStoreName())).toStdString();
    if (context->storePath() == store)
        return context->save(error);
    return context->saveToPath(store, error);
}

bool DSStatDocument::saveToURL(const QString &path, const QString &type, DSSaveOperation operation, DSError *error)
{
    if (!context) {
        ds_set_error(error, DSDocumentError::NoData, "The document has no data to save.");
        return false;
    }
    if (isReadOnly() && operation == DSSaveOperation::Save) {
        ds_set_error(error, DSDocumentError::ReadOnly,
                     QStringLiteral("“%1” is read-only; use Save As to keep a copy.").arg(displayName()).toStdString());
        return false;
    }
    const QString before = file_url;
    if (!writePackage(path, error))
        return false;
    const QString saved_type = typeIsDocument(type) && type != QLatin1String(ReadOnlyDocumentType)
                                   ? type
                                   : QString::fromLatin1(DocumentType);

    if (operation == DSSaveOperation::SaveAs) {
        const bool same = !before.isEmpty() && QFileInfo(before).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
        const DSLinkHooks &links = DSLinkHooks::shared();
        if (!same && !before.isEmpty() && links.isFileURL && links.fileURLOwnedByDocument && links.setFileURL) {
            // File links are kept relative to the package: anchor them to the
            // new one, then save again.
            DSUndoManager *undo = context->undoManager();
            undo->disableUndoRegistration();
            const std::string old_package = QFile::encodeName(before).toStdString();
            const std::string new_package = QFile::encodeName(path).toStdString();
            for (DSTable *table : rootTables()) {
                DSManagedObject *link = table->objectForKey("data_link");
                if (!link || !links.isFileURL(link))
                    continue;
                const std::string file = links.fileURLOwnedByDocument(link, old_package);
                if (!file.empty())
                    links.setFileURL(link, file, new_package);
            }
            context->processPendingChanges();
            undo->enableUndoRegistration();
            if (!writePackage(path, error))
                return false;
        }
    }
    if (operation != DSSaveOperation::SaveTo) {
        file_url = path;
        file_type = saved_type;
        change_count = 0;
        if (window_)
            window_->setWindowTitle(displayName());
    }
    return true;
}

bool DSStatDocument::save(DSError *error)
{
    if (file_url.isEmpty()) {
        const QString path = chooseSavePath();
        if (path.isEmpty()) {
            ds_set_error(error, DSDocumentError::SaveCancelled, "The document was not saved.");
            return false;
        }
        return saveToURL(path, QString::fromLatin1(DocumentType), DSSaveOperation::SaveAs, error);
    }
    return saveToURL(file_url, file_type, DSSaveOperation::Save, error);
}

void DSStatDocument::setSavePanelHook(QString (*hook)(DSStatDocument *document))
{
    save_panel_hook = hook;
}

QString DSStatDocument::chooseSavePath()
{
    if (save_panel_hook)
        return save_panel_hook(this);
    return QString();
}

bool DSStatDocument::revertToContentsOfURL(const QString &path, const QString &type, DSError *error)
{
    teardownEverything();
    if (!readFromURL(path, type, error))
        return false;
    closed = false;
    if (window_) {
        makeWindowControllers();
        windowControllerDidLoadNib();
    }
    return true;
}

bool DSStatDocument::isDocumentEdited() const
{
    return change_count > 0 && !isReadOnly();
}

QString DSStatDocument::displayName() const
{
    if (file_url.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(file_url).completeBaseName();
}

// ---- The root

DSDataRoot *DSStatDocument::data_root()
{
    if (data_root_)
        return data_root_;
    if (!context)
        return nullptr;
    DSError fetch_error;
    fetch_error.code = 0;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(context.get(), &fetch_error);
    if (root) {
        data_root_ = root;
        return root;
    }
    if (!did_present_fetch_error) {
        did_present_fetch_error = true;
        if (fetch_error.code != 0)
            presentError(fetch_error);
        else
            presentError(ds_make_error(DSDocumentError::FetchFailed, "Error retrieving data from the data store"));
    }
    return nullptr;
}

DSTable *DSStatDocument::active_table() const
{
    return data_root_ ? data_root_->active_table() : nullptr;
}

void DSStatDocument::setActive_table(DSTable *table)
{
    if (DSDataRoot *root = data_root())
        root->setActive_table(table);
}

DSColumn *DSStatDocument::columnAtIndex(int64_t index) const
{
    DSTable *table = active_table();
    return table ? table->columnAtIndex(index) : nullptr;
}

std::vector<DSTable *> DSStatDocument::rootTables()
{
    DSDataRoot *root = data_root();
    if (!root)
        return {};
    return root->sortedTables();
}

// ---- Closing

bool DSStatDocument::canClose()
{
    processPendingChanges();
    if (!isDocumentEdited())
        return true;
    switch (askToSave()) {
    case SaveAnswer::DontSave:
        return true;
    case SaveAnswer::Cancel:
        return false;
    case SaveAnswer::Save:
        break;
    }
    DSError error;
    if (save(&error))
        return true;
    if (error.code != 0 && !ds_error_is(error, DSDocumentError::SaveCancelled))
        presentError(error);
    return false;
}

DSStatDocument::SaveAnswer DSStatDocument::askToSave()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"),
                    QStringLiteral("Do you want to save the changes made to the document “%1”?").arg(displayName()),
                    QMessageBox::NoButton, window_);
    box.setObjectName(QStringLiteral("save_changes_alert"));
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don’t save them."));
    QPushButton *save_button = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton *dont_save = box.addButton(QStringLiteral("Don’t Save"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    save_button->setObjectName(QStringLiteral("save"));
    dont_save->setObjectName(QStringLiteral("dont_save"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box.setDefaultButton(save_button);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save_button)
        return SaveAnswer::Save;
    if (box.clickedButton() == dont_save)
        return SaveAnswer::DontSave;
    return SaveAnswer::Cancel;
}
