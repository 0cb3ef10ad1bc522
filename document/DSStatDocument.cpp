// The document's files as the window sees them: paths and types in Qt's
// terms over the DSDocumentStore, foreign files opened for import, the save
// question, reverting, and the root.
#include "DSStatDocument.h"
#include "DSDocumentError.h"

#include "DSDocumentServices.h"
#include "DSServices.h"
#include "DSStatDocumentModule.h"
#include "DSFilterControllerBase.h"
#include "DSStatDocumentSheetDelegate.h"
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

namespace {

QString fileDisplayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

std::string encoded(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList toStringList(const std::vector<std::string> &names)
{
    QStringList out;
    for (const std::string &name : names)
        out.append(QString::fromStdString(name));
    return out;
}

} // namespace

DSStatDocument::DSStatDocument()
    : store_(std::make_unique<DSDocumentStore>()), session_(std::make_unique<DSDocumentSession>(*store_))
{
    session_listener_ = session_->subscribe([this](const DSSessionEvent &event) { tellModules(event); });
    // The context's changes are processed, and an event's undo group closed,
    // when the event loop is about to wait for the next event.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (DSManagedObjectContext *context = managedObjectContext(); context && !closed) {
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
    if (window_)
        window_->documentWillGo();
    window_.reset();
}

QStringList DSStatDocument::storeFileNames()
{
    return toStringList(DSDocumentStore::storeFileNames());
}

QStringList DSStatDocument::storeModels()
{
    return toStringList(DSDocumentStore::storeModels());
}

QStringList DSStatDocument::storeMigrators()
{
    return toStringList(DSDocumentStore::storeMigrators());
}

QString DSStatDocument::persistentStoreName()
{
    return QString::fromStdString(DSDocumentStore::persistentStoreName());
}

QString DSStatDocument::storeURLFromURL(const QString &package, const QString &file_name)
{
    return QDir(package).filePath(file_name);
}

bool DSStatDocument::typeIsDocument(const QString &type)
{
    return DSDocumentStore::typeIsDocument(type.toStdString());
}

QString DSStatDocument::typeForContentsOfURL(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir())
        return QString::fromLatin1(DocumentType);
    return info.suffix().toLower();
}

const DSManagedObjectModel *DSStatDocument::currentModel()
{
    return DSDocumentStore::currentModel();
}

QString DSStatDocument::fileURL() const
{
    return QFile::decodeName(QByteArray::fromStdString(store_->path()));
}

void DSStatDocument::setFileURL(const QString &path)
{
    store_->setPath(encoded(path));
}

QString DSStatDocument::fileType() const
{
    return QString::fromStdString(store_->type());
}

void DSStatDocument::setFileType(const QString &type)
{
    store_->setType(type.toStdString());
}

DSUndoManager *DSStatDocument::undoManager() const
{
    return store_->undoManager();
}

void DSStatDocument::processPendingChanges()
{
    store_->processPendingChanges();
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
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"), text, QMessageBox::Ok, window_.get());
        box.exec();
    }
}

// ---- Creating

bool DSStatDocument::initWithType(const QString &type, DSError *error)
{
    return store_->initWithType(type.toStdString(), !initial_importer, error);
}

// ---- Opening

bool DSStatDocument::readFromURL(const QString &path, const QString &type, DSError *error)
{
    if (typeIsDocument(type))
        return store_->readPackage(encoded(path), type.toStdString(), error);

    // A foreign file: an untitled document that imports it when its window
    // first becomes main.
    const auto &importer_for = DSServices::shared().importerForURL;
    std::shared_ptr<DSInitialImporter> importer = importer_for ? importer_for(encoded(path)) : nullptr;
    if (!importer) {
        if (!importer_for)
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
    store_->setType(DocumentType);
    store_->setPath(std::string());
    return true;
}

bool DSStatDocument::migrateStoreFromURL(const QString &source, const DSManagedObjectModel *source_model,
                                         const QString &destination, const DSManagedObjectModel *destination_model,
                                         int version, DSError *error)
{
    return store_->migrateStore(encoded(source), source_model, encoded(destination), destination_model, version,
                                error);
}

// ---- Saving

bool DSStatDocument::saveToURL(const QString &path, const QString &type, DSSaveOperation operation, DSError *error)
{
    DSError failure;
    if (!store_->saveToPath(encoded(path), type.toStdString(), operation, &failure)) {
        if (!ds_error_is(failure, DSDocumentError::ChangedOnDisk)) {
            ds_set_error(error, failure);
            return false;
        }
        if (!askToSaveOverChanges()) {
            ds_set_error(error, DSDocumentError::SaveCancelled, "The document was not saved.");
            return false;
        }
        store_->acceptChangesOnDisk();
        if (!store_->saveToPath(encoded(path), type.toStdString(), operation, error))
            return false;
    }
    if (operation != DSSaveOperation::SaveTo) {
        updateWindowTitle();
        rememberActiveTable();
    }
    return true;
}

bool DSStatDocument::save(DSError *error)
{
    if (store_->path().empty()) {
        const QString path = chooseSavePath();
        if (path.isEmpty()) {
            ds_set_error(error, DSDocumentError::SaveCancelled, "The document was not saved.");
            return false;
        }
        return saveToURL(path, QString::fromLatin1(DocumentType), DSSaveOperation::SaveAs, error);
    }
    return saveToURL(fileURL(), fileType(), DSSaveOperation::Save, error);
}

QString DSStatDocument::chooseSavePath()
{
    return DSServices::shared().chooseSavePath(this);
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

bool DSStatDocument::revertDocumentToSaved(DSError *error)
{
    processPendingChanges();
    if (fileURL().isEmpty()) {
        ds_set_error(error, DSDocumentError::RevertCancelled, "The document has never been saved.");
        return false;
    }
    if (isDocumentEdited() && !askToRevert()) {
        ds_set_error(error, DSDocumentError::RevertCancelled, "The document was not reverted.");
        return false;
    }
    return revertToContentsOfURL(fileURL(), fileType(), error);
}

bool DSStatDocument::askToRevert()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"),
                    QStringLiteral("Do you want to revert to the most recently saved version of the document “%1”?")
                        .arg(displayName()),
                    QMessageBox::NoButton, window_.get());
    box.setObjectName(QStringLiteral("revert_alert"));
    box.setInformativeText(QStringLiteral("Your current changes will be lost."));
    QPushButton *revert = box.addButton(QStringLiteral("Revert"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    revert->setObjectName(QStringLiteral("revert"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == revert;
}

bool DSStatDocument::askToSaveOverChanges()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"),
                    QStringLiteral("The document “%1” was changed by another application since you opened or saved it.")
                        .arg(displayName()),
                    QMessageBox::NoButton, window_.get());
    box.setObjectName(QStringLiteral("changed_on_disk_alert"));
    box.setInformativeText(QStringLiteral("Saving it replaces those changes with yours."));
    QPushButton *save = box.addButton(QStringLiteral("Save Anyway"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    save->setObjectName(QStringLiteral("save_anyway"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == save;
}

bool DSStatDocument::isDocumentEdited() const
{
    return store_->isEdited();
}

void DSStatDocument::updateWindowTitle()
{
    if (!window_)
        return;
    // Qt shows the marker in place of "[*]" while the window is modified.
    window_->setWindowTitle(displayName() + QStringLiteral("[*]"));
    window_->setWindowModified(isDocumentEdited());
}

QString DSStatDocument::displayName() const
{
    if (store_->path().empty())
        return QStringLiteral("Untitled");
    return QFileInfo(fileURL()).completeBaseName();
}

// ---- The root

DSDataRoot *DSStatDocument::data_root()
{
    if (DSDataRoot *root = store_->fetchedDataRoot())
        return root;
    if (!store_->context())
        return nullptr;
    DSError fetch_error;
    fetch_error.code = 0;
    if (DSDataRoot *root = store_->dataRoot(&fetch_error))
        return root;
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
    DSDataRoot *root = store_->fetchedDataRoot();
    return root ? root->active_table() : nullptr;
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
                    QMessageBox::NoButton, window_.get());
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
