#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "DSError.h"
#include "DSServices.h"
#include "DSStatDocumentMenuDelegate.h"

class DSDataImporter;
class DSImportAccessory;
class DSStatDocument;
class QAction;
class QMenu;
class QWidget;

// The delegate of the File menu's import items: each item picks a document
// (the active one, or a new untitled one), lets the user choose files of its
// formats, makes the importer for them and hands it to the document. When
// the menu opens it enables the items and sets the titles and tips that
// depend on the formats.
class DSFileMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    explicit DSFileMenuDelegate(QObject *parent = nullptr);
    ~DSFileMenuDelegate() override;

    static QStringList supportedFileExtensions();
    // Each extension, then its upper-case form (and "RData" after "rdata").
    static QStringList allExtensionsForExtensions(const QStringList &extensions);
    static QStringList allSupportedFileExtensions();
    // ".csv, .tab, or .txt"
    static QString phraseForExtensions(const QStringList &extensions);

    // What the application supplies (DSServices::fileMenu).
    using Services = DSFileMenuServices;
    static const Services &services() { return DSServices::shared().fileMenu; }

    // The document of the menu's window, else the application's active one.
    DSStatDocument *document() const;

    // Runs the block on the active document, or on a new untitled one that
    // is closed again when the block answers false.
    bool executeBlockForNewOrExistingDocument(const std::function<bool(DSStatDocument *)> &block, bool display);

    QStringList chooseCSVForDocument(DSStatDocument *document);
    QStringList chooseOtherDelimitedForDocument(DSStatDocument *document);
    QStringList chooseSpreadsheetForDocument(DSStatDocument *document);
    QStringList chooseJSONForDocument(DSStatDocument *document);
    QStringList chooseRDataForDocument(DSStatDocument *document);
    QStringList chooseSQLiteForDocument(DSStatDocument *document);
    QStringList chooseDatabaseFileForDocument(DSStatDocument *document);
    QStringList chooseBinaryDataForDocument(DSStatDocument *document);
    QStringList chooseAnyForDocument(DSStatDocument *document);

    // The menu items' actions.
    void importURL();
    void showOpenURLWindow();
    void importCSV();
    void importOtherDelimited();
    void importSpreadsheet();
    void importJSON();
    void importRData();
    void importSQLite();
    void importDatabaseFile();
    void importBinaryData();
    void importITunesLibrary();
    void importDatabase();
    void importSAS7BDAT();
    void importStataDictionary();
    void importCommands();

    // The delimiter option of "Import Delimiter-Separated File": a
    // character code, or -1 with the typed character.
    void setDelimiterOption(int64_t tag, const std::u16string &typed)
    {
        delimiter_tag_ = tag;
        delimiter_typed_ = typed;
    }

    // The accessory of the last open panel, none for a panel without one.
    DSImportAccessory *lastAccessory() const { return last_accessory_.get(); }
    // The date options of the last panel's accessory (the remembered ones
    // when it had none) become the importer's.
    void transferAccessoryOptionsToImporter(DSStatDocument *document, DSDataImporter *importer);

    // Adds the import items to the menu, connected to this delegate, and
    // updates them whenever the menu is about to show.
    void populateMenu(QMenu *menu);
    void menuNeedsUpdate(QMenu *menu) override;

private:
    // The open panel with an accessory of that kind (-1: none).
    QStringList openPanel(const QStringList &extensions, const QString &title, int accessory);
    bool importWithPanel(QStringList (DSFileMenuDelegate::*choose)(DSStatDocument *),
                         const std::function<std::shared_ptr<DSDataImporter>(const std::vector<std::string> &)> &make,
                         bool dateOptions, bool delimiterOption);
    void showUnavailableSheet(const char *what);
    // Shows the document's import sheet of that key.
    void showImportSheet(const char *key);

    std::unique_ptr<DSImportAccessory> last_accessory_;
    int64_t delimiter_tag_ = 44;
    std::u16string delimiter_typed_;
};
