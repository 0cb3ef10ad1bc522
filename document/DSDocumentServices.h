#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DSStatDocument;
class DSStatDocumentModule;
class DSStatDocumentViewController;
class QMenu;
class QWidget;

// What a document asks of the application: the application delegate
// implements it and installs itself at start-up. A document without one (in
// tests) asks nothing and reads the defaults below.
class DSApplicationServices {
public:
    virtual ~DSApplicationServices() = default;

    virtual void hideWelcomeWindow() {}
    virtual void showWelcomeWindow() {}
    virtual bool isWelcomeWindowKey() const { return false; }
    virtual void refreshMainMenuForModule(DSStatDocumentModule *) {}
    virtual void incrementActionCount() {}
    virtual bool detectDates() const { return true; }
    virtual std::string dateFormatStringForImporting() const { return "y-M-d"; }
    // The remembered choices of the import accessory: date detection and the
    // date order's code; an example date written in a code's order.
    virtual void setDetectDates(bool) {}
    virtual uint32_t dateFormatCodeForImporting() const { return 0; }
    virtual void setDateFormatCodeForImporting(uint32_t) {}
    virtual std::string exampleForDateFormatCode(uint32_t) const { return std::string(); }
    virtual void hideEstimationCommand() {}
    virtual void showEstimationCommand() {}
    virtual bool isEstimationCommandVisible() const { return false; }
    // Whether this build has the estimation command window and the
    // Preferences window.
    virtual bool hasEstimationCommandWindow() const { return false; }
    virtual bool hasPreferencesWindow() const { return false; }
    virtual void showPreferences() {}
    // The estimation command window and the column format panel follow the
    // document whose window is main.
    virtual void refreshEstimationCommandForDocument(DSStatDocument *) {}
    virtual void refreshColumnFormatForDocument(DSStatDocument *) {}
    virtual bool isColumnFormatWindowVisible() const { return false; }
    virtual void showColumnFormatWindow(DSStatDocument *) {}
    virtual void hideColumnFormatWindow() {}
    virtual QMenu *tables_menu() const { return nullptr; }
    // The document of the main window, none when the main window is no
    // document window.
    virtual DSStatDocument *mainDocument() const { return nullptr; }
    // Puts the application's menus on a document window.
    virtual void installMainMenu(class QMainWindow *window, DSStatDocument *document)
    {
        (void)window;
        (void)document;
    }

    static DSApplicationServices *shared();
    static void setShared(DSApplicationServices *services);
};

// What a document needs of an importer made for a foreign file that was
// opened: the import subsystem wraps its importer in this.
class DSInitialImporter {
public:
    virtual ~DSInitialImporter() = default;
    virtual void setDetectDates(bool flag) = 0;
    virtual void setDetectDatesFormat(const std::string &pattern) = 0;
};

class DSManagedObject;

// Posted (no object) on the default notification centre by whoever changes
// a user default that documents show, such as the Preferences window.
extern const char *const DSUserDefaultsDidChangeNotification;
