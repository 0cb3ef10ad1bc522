/*
 * Turns menu commands into imports. An import runs on the document at hand or on a new one,
 * settled by executeBlockForNewOrExistingDocument. File imports then open a panel, build an
 * importer from the chosen paths, copy the options to it and hand it to beginImport; the other
 * commands open a sheet or window or go through a service. The accessory of the last panel carries
 * its options to the importer, so the panel has to run before the transfer. populateMenu names the
 * items, and menuNeedsUpdate finds them again by these names.
 */
#include "DSFileMenuDelegate.h"
#include "DSImportAccessory.h"
#include "DSImportError.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QWidget>

#include "DSDataImporterCSV.h"
#include "DSDataImporterITunes.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterSQLite.h"
#include "DSDataImporterSheetDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentSheetDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTutorialHooks.h"
#include "DSWebAddressChooser.h"
#include <QApplication>
#include <QPointer>

namespace {

// Encodes each path the way Qt encodes file names for the system, and keeps the order.
std::vector<std::string> paths_of(const QStringList &files)
{
    std::vector<std::string> out;
    for (const QString &f : files)
        out.push_back(QFile::encodeName(f).toStdString());
    return out;
}

} // namespace

DSFileMenuDelegate::DSFileMenuDelegate(QObject *parent) : DSStatDocumentMenuDelegate(parent) {}
DSFileMenuDelegate::~DSFileMenuDelegate() = default;


// Lower case only; allExtensionsForExtensions adds the other spellings.
QStringList DSFileMenuDelegate::supportedFileExtensions()
{
    return {"csv",     "tab", "txt", "tsv", "xls", "xlsx",  "xlsm",  "numbers", "json",
            "rdata",   "rda", "rds", "sqlite", "sqlite3", "sl3", "db", "mdb", "accdb",
            "accdc",   "dbf", "dta", "por", "sav", "zsav", "sas7bdat", "xpt", "ssp"};
}

// Adds the upper-case form of each extension, and one mixed form for rdata: {"csv", "rdata"} gives
// csv, CSV, rdata, RDATA, RData. Other mixed spellings such as Csv are not produced, and an empty
// list stays empty.
QStringList DSFileMenuDelegate::allExtensionsForExtensions(const QStringList &extensions)
{
    QStringList out;
    for (const QString &e : extensions) {
        out << e << e.toUpper();
        if (e == QLatin1String("rdata"))
            out << QStringLiteral("RData");
    }
    return out;
}

QStringList DSFileMenuDelegate::allSupportedFileExtensions() { return allExtensionsForExtensions(supportedFileExtensions()); }

// Joins extensions for a sentence: one gives ".dta", two give ".dta or .por", three give ".dta,
// .por, or .sav" with a comma before the "or". An empty list gives an empty string.
QString DSFileMenuDelegate::phraseForExtensions(const QStringList &extensions)
{
    const qsizetype n = extensions.size();
    if (n == 0)
        return QString();
    if (n == 1)
        return QStringLiteral(".%1").arg(extensions[0]);
    if (n == 2)
        return QStringLiteral(".%1 or .%2").arg(extensions[0], extensions[1]);
    QString out;
    for (qsizetype i = 0; i + 1 < n; ++i)
        out += QStringLiteral(".%1, ").arg(extensions[i]);
    return out + QStringLiteral("or .%1").arg(extensions[n - 1]);
}

// The delegate's own document goes before the application's active one. The result is null when
// there is neither, or when the service for the active one is not set.
DSStatDocument *DSFileMenuDelegate::document() const
{
    if (DSStatDocument *own = DSStatDocumentMenuDelegate::document())
        return own;
    return services().activeDocument ? services().activeDocument() : nullptr;
}

// Runs the block before it returns, so blocks may capture locals by reference. With an existing
// document the result is true whatever the block returns, so true does not prove that an import
// began. With a new document the block's result decides whether the document is kept.
bool DSFileMenuDelegate::executeBlockForNewOrExistingDocument(const std::function<bool(DSStatDocument *)> &block,
                                                              bool display)
{
    if (DSStatDocument *existing = document()) {
        block(existing);
        return true;
    }
    if (!services().makeDocument)
        return false;
    // Asked before the document is made, because a new window may take the key status from the
    // welcome window.
    const bool welcome_was_key = services().isWelcomeWindowKey && services().isWelcomeWindowKey();
    DSError error;
    DSStatDocument *made = services().makeDocument(display, &error);
    if (!made) {
        // There is no document to show the error on, so it goes to the application.
        if (services().presentApplicationError)
            services().presentApplicationError(error);
        return false;
    }
    // A document made without display may have no window yet; it gets its window controllers
    // before the block runs on it.
    if (!display && !made->document_window())
        made->makeWindowControllers();
    if (block(made))
        return true;
    // The block declined, for example because the file panel was cancelled. The document made for
    // it is closed again, and the welcome window comes back if it was key before.
    if (services().closeDocument)
        services().closeDocument(made);
    if (welcome_was_key && services().showWelcomeWindow)
        services().showWelcomeWindow();
    return false;
}

// A negative accessory means a panel without one; other values are kinds of DSImportAccessory. The
// old accessory is dropped first, so the options of an earlier panel cannot reach this import. The
// new one is kept in the delegate beyond the panel, because importWithPanel reads it after the
// files have been chosen.
QStringList DSFileMenuDelegate::openPanel(const QStringList &extensions, const QString &title, int accessory)
{
    last_accessory_.reset();
    if (accessory >= 0)
        last_accessory_ = std::make_unique<DSImportAccessory>(DSImportAccessory::Kind(accessory));
    // Without the service the result is empty, which importWithPanel treats like a cancelled
    // panel.
    if (!services().openFiles)
        return {};
    return services().openFiles(allExtensionsForExtensions(extensions), title, last_accessory_.get());
}

QStringList DSFileMenuDelegate::chooseCSVForDocument(DSStatDocument *)
{
    return openPanel({"csv", "tab", "tsv", "txt"}, QStringLiteral("Comma- or Tab-Separated Values"),
                     DSImportAccessory::DatesOnly);
}
// Hands the panel an empty list of extensions. The Delimited accessory is the one whose delimiter
// importOtherDelimited later reads.
QStringList DSFileMenuDelegate::chooseOtherDelimitedForDocument(DSStatDocument *)
{
    return openPanel({}, QStringLiteral("Import Delimiter-Separated File"), DSImportAccessory::Delimited);
}
QStringList DSFileMenuDelegate::chooseSpreadsheetForDocument(DSStatDocument *)
{
    return openPanel({"xls", "xlsx", "xlsm", "numbers"}, QStringLiteral("%1 Spreadsheet").arg("Excel or Numbers"),
                     DSImportAccessory::DatesOnly);
}
QStringList DSFileMenuDelegate::chooseJSONForDocument(DSStatDocument *)
{
    return openPanel({"json"}, QStringLiteral("JSON File"), DSImportAccessory::DatesOnly);
}
// No accessory here, which matches importRData: it passes false for both kinds of options.
QStringList DSFileMenuDelegate::chooseRDataForDocument(DSStatDocument *)
{
    return openPanel({"rdata", "rda", "rds"}, QStringLiteral("R Workspace or Single Object"), -1);
}
QStringList DSFileMenuDelegate::chooseSQLiteForDocument(DSStatDocument *)
{
    return openPanel({}, QStringLiteral("SQLite Database"), DSImportAccessory::DatesOnly);
}
QStringList DSFileMenuDelegate::chooseDatabaseFileForDocument(DSStatDocument *)
{
    return openPanel({"dbf", "mdb", "accdb", "accdc"}, QStringLiteral("%1 Database").arg("DBF or Microsoft Access"),
                     DSImportAccessory::DatesOnly);
}
// Like the R panel, this one has no accessory, and importBinaryData transfers no options.
QStringList DSFileMenuDelegate::chooseBinaryDataForDocument(DSStatDocument *)
{
    return openPanel({"dta", "por", "sav", "zsav"}, QStringLiteral("Stata or SPSS Data File"), -1);
}
QStringList DSFileMenuDelegate::chooseAnyForDocument(DSStatDocument *)
{
    return openPanel(supportedFileExtensions(), QStringLiteral("Data File"), DSImportAccessory::General);
}

// The options of the last panel win; the document's own are used when that panel had no accessory.
void DSFileMenuDelegate::transferAccessoryOptionsToImporter(DSStatDocument *document, DSDataImporter *importer)
{
    if (last_accessory_)
        last_accessory_->transferDateLocaleOptionsToImporter(importer);
    else
        ds_document_import::transferDateLocaleOptionsToImporter(document, importer);
}

// The common path of the file imports. The member function chooses the files, make builds the
// importer, and the two flags say which options are copied to it. The options have to be on the
// importer before beginImport receives it.
bool DSFileMenuDelegate::importWithPanel(
    QStringList (DSFileMenuDelegate::*choose)(DSStatDocument *),
    const std::function<std::shared_ptr<DSDataImporter>(const std::vector<std::string> &)> &make, bool dateOptions,
    bool delimiterOption)
{
    return executeBlockForNewOrExistingDocument(
        [&](DSStatDocument *doc) {
            const QStringList files = (this->*choose)(doc);
            // Returning false lets a document that was made just for this import be closed again.
            if (files.isEmpty())
                return false;
            // make is called with at least one path; importSQLite relies on this when it takes the
            // first.
            std::shared_ptr<DSDataImporter> importer = make(paths_of(files));
            if (dateOptions)
                transferAccessoryOptionsToImporter(doc, importer.get());
            if (delimiterOption) {
                // The transfer below reads the delegate's delimiter fields and not the accessory,
                // so the panel's choice goes through setDelimiterOption first.
                if (last_accessory_)
                    setDelimiterOption(last_accessory_->delimiterTag(), last_accessory_->typedDelimiter());
                // Only a CSV importer takes a delimiter; for another kind the cast gives null and
                // the step is skipped.
                if (auto *csv = dynamic_cast<DSDataImporterCSV *>(importer.get()))
                    ds_document_import::transferDelimiterOptionsToImporter(csv, delimiter_tag_, delimiter_typed_);
            }
            ds_document_import::beginImport(doc, importer, 0);
            return true;
        },
        false);
}

namespace {

std::shared_ptr<DSDataImporter> make_csv(const std::vector<std::string> &paths)
{
    return std::make_shared<DSDataImporterCSV>(paths);
}
// One importer takes all the chosen paths, whatever mix of formats they have.
std::shared_ptr<DSDataImporter> make_multiple(const std::vector<std::string> &paths)
{
    return std::make_shared<DSDataImporterMultiple>(paths);
}

} // namespace

void DSFileMenuDelegate::importCSV() { importWithPanel(&DSFileMenuDelegate::chooseCSVForDocument, make_csv, true, false); }
void DSFileMenuDelegate::importOtherDelimited()
{
    importWithPanel(&DSFileMenuDelegate::chooseOtherDelimitedForDocument, make_csv, true, true);
}
// The formats below are read by importers that choose by extension; those
// this build lacks fail with a message that names the format.
void DSFileMenuDelegate::importSpreadsheet()
{
    importWithPanel(&DSFileMenuDelegate::chooseSpreadsheetForDocument, make_multiple, true, false);
}
void DSFileMenuDelegate::importJSON()
{
    importWithPanel(&DSFileMenuDelegate::chooseJSONForDocument, make_multiple, true, false);
}
void DSFileMenuDelegate::importRData()
{
    importWithPanel(&DSFileMenuDelegate::chooseRDataForDocument, make_multiple, false, false);
}
void DSFileMenuDelegate::importSQLite()
{
    importWithPanel(
        &DSFileMenuDelegate::chooseSQLiteForDocument,
        [](const std::vector<std::string> &paths) -> std::shared_ptr<DSDataImporter> {
            // front() needs a list that is not empty, which importWithPanel ensures by leaving on
            // an empty choice.
            return std::make_shared<DSDataImporterSQLite>(paths.front());
        },
        true, false);
}
void DSFileMenuDelegate::importDatabaseFile()
{
    importWithPanel(&DSFileMenuDelegate::chooseDatabaseFileForDocument, make_multiple, true, false);
}
void DSFileMenuDelegate::importBinaryData()
{
    importWithPanel(&DSFileMenuDelegate::chooseBinaryDataForDocument, make_multiple, false, false);
}

// Needs the service to be set and to answer yes, the same test by which menuNeedsUpdate shows the
// item. There is no file to choose, so the block cannot decline and a new document stays open.
void DSFileMenuDelegate::importITunesLibrary()
{
    if (!services().showITunesImporter || !services().showITunesImporter())
        return;
    executeBlockForNewOrExistingDocument(
        [](DSStatDocument *doc) {
            ds_document_import::beginImport(doc, DSDataImporterITunes::importer(), 0);
            return true;
        },
        false);
}

// The error is shown on a document, made if need be, and the block returns true so that this
// document stays open beneath the message. The argument completes a sentence: "from database
// servers" gives "cannot import from database servers yet."
void DSFileMenuDelegate::showUnavailableSheet(const char *what)
{
    executeBlockForNewOrExistingDocument(
        [what](DSStatDocument *doc) {
            doc->presentError(ds_make_error(DSImportError::NotReadableYet, std::string("This version of Korvid cannot import ") + what + " yet."));
            return true;
        },
        true);
}

void DSFileMenuDelegate::importDatabase()
{
    // Tested before a document is settled on, so the block can call the service without a test of
    // its own.
    if (!DSServices::shared().importDatabase) {
        showUnavailableSheet("from database servers");
        return;
    }
    executeBlockForNewOrExistingDocument(
        [](DSStatDocument *doc) {
            DSServices::shared().importDatabase(doc);
            return true;
        },
        true);
}

// Success is reported as soon as importURL returns, whatever comes of the import, so a new
// document is kept.
void DSFileMenuDelegate::importURL()
{
    executeBlockForNewOrExistingDocument(
        [](DSStatDocument *doc) {
            ds_document_import::importURL(doc);
            return true;
        },
        true);
}

void DSFileMenuDelegate::showOpenURLWindow()
{
    // One window for the application, made on first use.
    static QPointer<DSOpenURLController> controller;
    // The QPointer turns null when the controller is destroyed, and the next call then makes a new
    // one. The application object owns the controller as its parent.
    if (!controller)
        controller = new DSOpenURLController(qApp);
    controller->showOpenURLWindow();
}
// Opens the sheet that the document keeps under this key. An unknown key gives no sheet; the block
// then returns false, and a document made for it is closed again.
void DSFileMenuDelegate::showImportSheet(const char *key)
{
    executeBlockForNewOrExistingDocument(
        [key](DSStatDocument *doc) {
            DSStatDocumentSheetDelegate *sheet = doc->sheetDelegate(QString::fromLatin1(key));
            if (!sheet)
                return false;
            sheet->showSheet(doc->document_window());
            return true;
        },
        true);
}

void DSFileMenuDelegate::importSAS7BDAT() { showImportSheet("import_sas_binary_sheet_delegate"); }
void DSFileMenuDelegate::importStataDictionary() { showImportSheet("import_stata_dictionary_sheet_delegate"); }
// SPSS and SAS commands share this one sheet, though the key names only SPSS.
void DSFileMenuDelegate::importCommands() { showImportSheet("import_spss_dictionary_sheet_delegate"); }

// Builds the menu from a table with three kinds of rows: a row without a name is a separator, a
// row with a name but no action is the submenu of recent servers, and the rest are plain commands.
// The names become object names, by which menuNeedsUpdate recognises the items, so a name changed
// here has to change there too.
void DSFileMenuDelegate::populateMenu(QMenu *menu)
{
    struct Item {
        const char *name;
        const char *title;
        void (DSFileMenuDelegate::*action)();
    };
    const Item items[] = {
        {"importCSV:", "Import Comma- or Tab-Separated Values...", &DSFileMenuDelegate::importCSV},
        {"importOtherDelimited:", "Import Delimiter-Separated File...", &DSFileMenuDelegate::importOtherDelimited},
        {"importSpreadsheet:", "Import Spreadsheet (Excel or Numbers)...", &DSFileMenuDelegate::importSpreadsheet},
        {"importJSON:", "Import JSON File...", &DSFileMenuDelegate::importJSON},
        {nullptr, nullptr, nullptr},
        {"importBinaryData:", "Import Stata or SPSS Data File...", &DSFileMenuDelegate::importBinaryData},
        {"importSAS7BDAT:", "Import SAS Data File...", &DSFileMenuDelegate::importSAS7BDAT},
        {"importRData:", "Import R Workspace or Single Object...", &DSFileMenuDelegate::importRData},
        {"importStataDictionary:", "Import Text Using a Stata Dictionary...", &DSFileMenuDelegate::importStataDictionary},
        {"importCommands:", "Import Text Using SPSS or SAS Commands...", &DSFileMenuDelegate::importCommands},
        {nullptr, nullptr, nullptr},
        {"importSQLite:", "Import SQLite Database...", &DSFileMenuDelegate::importSQLite},
        {"importDatabaseFile:", "Import Access Database or DBF File...", &DSFileMenuDelegate::importDatabaseFile},
        {"importDatabase:", "Import From MySQL or PostgreSQL Server...", &DSFileMenuDelegate::importDatabase},
        {"recentServers:", "Import From Recent Server", nullptr},
        {"importITunesLibrary:", "Import Music Library...", &DSFileMenuDelegate::importITunesLibrary},
        {nullptr, nullptr, nullptr},
        {"importURL:", "Import From Web Address...", &DSFileMenuDelegate::importURL},
        {"showOpenURLWindow:", "Open URL...", &DSFileMenuDelegate::showOpenURLWindow},
    };
    for (const Item &item : items) {
        // Tested before the action, because a separator has neither and would otherwise be taken
        // for the submenu.
        if (!item.name) {
            menu->addSeparator();
            continue;
        }
        if (!item.action) {
            // The recent servers, filled each time the submenu opens.
            QMenu *recent = menu->addMenu(QString::fromUtf8(item.title));
            // The name goes on the submenu's action, since that is what the parent menu lists
            // among its actions.
            recent->menuAction()->setObjectName(QString::fromLatin1(item.name));
            connect(recent, &QMenu::aboutToShow, recent, [recent] {
                // Cleared first, or each opening would add the servers once more. Without the
                // service the submenu stays empty.
                recent->clear();
                if (DSServices::shared().fillRecentServersMenu)
                    DSServices::shared().fillRecentServersMenu(recent);
            });
            continue;
        }
        QAction *action = menu->addAction(QString::fromUtf8(item.title));
        action->setObjectName(QString::fromLatin1(item.name));
        connect(action, &QAction::triggered, this, item.action);
    }
    attachToMenu(menu);
}

// Brings the items in line with the current document each time. It also handles save and revert
// items, which populateMenu does not create, so it can serve a menu that holds those too.
// Separators match no name and are only made visible.
void DSFileMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSStatDocument *doc = document();
    QWidget *window = doc ? doc->document_window() : nullptr;
    const bool has_sheet = window && DSStatDocumentSheetDelegate::attachedSheet(window);
    // Imports are possible without a document, since one is then made. With a document they wait
    // while a tutorial runs or a sheet is attached to its window.
    const bool free = !doc || (!doc->tutorial_controller() && !has_sheet);
    for (QAction *item : menu->actions()) {
        const QString name = item->objectName();
        // Goes by the title, which covers the submenu of recent servers too. The titles set
        // further down must keep the "Import " prefix, or the item would drop out of this rule at
        // the next update.
        if (item->text().startsWith(QLatin1String("Import ")))
            item->setEnabled(free);
        // Revert needs unsaved changes and a file to go back to. Save needs the changes only, so a
        // document without a file can be saved. Save As needs no changes but is off during a
        // tutorial. An attached sheet disables all of them.
        if (name == QLatin1String("revertDocumentToSaved:"))
            item->setEnabled(doc && doc->isDocumentEdited() && !doc->fileURL().isEmpty() && !has_sheet);
        else if (name == QLatin1String("saveDocument:"))
            item->setEnabled(doc && doc->isDocumentEdited() && !has_sheet);
        else if (name == QLatin1String("saveDocumentAs:"))
            item->setEnabled(doc && !doc->tutorial_controller() && !has_sheet);
        else if (name == QLatin1String("showOpenURLWindow:"))
            item->setEnabled(!has_sheet);

        if (name == QLatin1String("importSpreadsheet:")) {
            item->setText(QStringLiteral("Import Spreadsheet (Excel or Numbers)..."));
            item->setToolTip(QStringLiteral("Supported formats: %1")
                                 .arg(QStringList{"XLS", "XLSX", "XLSM", "Numbers '09", "Numbers '13"}.join(", ")));
        } else if (name == QLatin1String("importDatabaseFile:")) {
            item->setText(QStringLiteral("Import %1...").arg("Access Database or DBF File"));
        } else if (name == QLatin1String("importDatabase:")) {
            item->setText(QStringLiteral("Import From %1 Server...").arg("MySQL or PostgreSQL"));
        } else if (name == QLatin1String("importBinaryData:")) {
            item->setText(QStringLiteral("Import Stata or SPSS Data File..."));
            item->setToolTip(
                QStringLiteral("Supported formats: %1").arg(QStringList{"DTA", "POR", "SAV", "ZSAV"}.join(", ")));
        } else if (name == QLatin1String("importCommands:")) {
            item->setText(QStringLiteral("Import Text Using SPSS or SAS Commands..."));
        }
        // Replaces the state that the title rule gave this item, because the submenu also needs
        // the service that fills it.
        if (name == QLatin1String("recentServers:"))
            item->setEnabled(free && DSServices::shared().fillRecentServersMenu != nullptr);
        // Hidden rather than disabled when the music importer is not offered.
        if (name == QLatin1String("importITunesLibrary:"))
            item->setVisible(services().showITunesImporter && services().showITunesImporter());
        else
            item->setVisible(true);
    }
}
