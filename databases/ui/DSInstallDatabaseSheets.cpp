/*
 * Connects the database sheets to the rest of the program through two registries and a set of
 * callbacks. Layout functions are registered by name, and sheet classes by a name and a factory,
 * so documents can make them without including their headers. The callbacks placed in the services
 * object let other code ask for a password, open the link or import sheet, and fill the recent
 * servers menu. The callbacks capture nothing from this function, so they stay valid after it
 * returns.
 */
#include "DSInstallDatabaseSheets.h"

#include <QMenu>

#include "DSDatabaseNameChooser.h"
#include "DSDatabasePasswordPromptSheet.h"
#include "DSDatabaseSQLQueryInput.h"
#include "DSDatabaseServerChooser.h"
#include "DSDatabaseServerList.h"
#include "DSDatabaseTableQueryOptions.h"
#include "DSFileMenuDelegate.h"
#include "DSImportDatabaseSheet.h"
#include "DSLinkToDataSourceSheet.h"
#include "DSNibRegistry.h"
#include "DSServerURL.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableLink.h"

void ds_install_database_sheets(DSServices &services)
{
    ds_database_servers::registerDefaults();
    // Each name must match the one its controller or sheet asks for; step 2 of the import sheet,
    // for example, returns ImportDatabaseStep2 from nibName().
    ds_register_nib(QStringLiteral("DatabaseServerChooser"), DSDatabaseServerChooser_nib);
    ds_register_nib(QStringLiteral("DatabaseNameChooser"), DSDatabaseNameChooser_nib);
    ds_register_nib(QStringLiteral("DatabaseSQLQueryInput"), DSDatabaseSQLQueryInput_nib);
    ds_register_nib(QStringLiteral("DatabaseTableQueryOptions"), DSDatabaseTableQueryOptions_nib);
    ds_register_nib(QStringLiteral("ImportDatabaseSheet"), DSImportDatabaseSheet_nib);
    ds_register_nib(QStringLiteral("ImportDatabaseStep2"), DSImportDatabaseStep2_nib);
    // The factory makes a new delegate on each call, so documents do not share one.
    DSStatDocument::registerSheetClass(QStringLiteral("DSImportDatabaseSheetDelegate"),
                                       [] { return new DSImportDatabaseSheetDelegate; });
    ds_register_nib(QStringLiteral("LinkToDataSourceSheet"), DSLinkToDataSourceSheet_nib);
    ds_register_nib(QStringLiteral("LinkedColumns"), DSLinkedColumns_nib);
    ds_register_nib(QStringLiteral("DatabasePasswordPromptSheet"), DSDatabasePasswordPromptSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSLinkToDataSourceSheetDelegate"),
                                       [] { return new DSLinkToDataSourceSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSDatabasePasswordPromptSheetDelegate"),
                                       [] { return new DSDatabasePasswordPromptSheetDelegate; });
    // A database link's refresh asks for a password it does not know in a sheet.
    services.askDatabasePassword = [](DSStatDocument *document, DSManagedObject *link, const std::string &short_error,
                                      const std::string &long_error) {
        // The cast gives null when the object is not an external table link, and that null is
        // passed on.
        return ds_ask_database_password(document, dynamic_cast<DSExternalTableLink *>(link), short_error,
                                        long_error);
    };
    services.showLinkSheetForRefresh = [](DSStatDocument *document) {
        return ds_show_link_sheet_for_refresh(document);
    };
    // No address is given, so the sheet opens without a preset server.
    services.importDatabase = [](DSStatDocument *document) { ds_show_import_database_sheet(document, std::nullopt); };
    services.importDatabaseURL = [](DSStatDocument *document, const std::string &url) {
        if (document) {
            ds_show_import_database_sheet(document, url);
            return;
        }
        // Without a document there is no window to hold the sheet, so the file menu code supplies
        // one and runs the block on it.
        DSFileMenuDelegate menu;
        menu.executeBlockForNewOrExistingDocument(
            [url](DSStatDocument *doc) {
                ds_show_import_database_sheet(doc, url);
                return true;
            },
            true);
    };
    services.fillRecentServersMenu = [](QMenu *menu) {
        // The delegate is only needed while the menu is being filled, so it lives on the stack.
        DSDatabaseRecentURLMenuDelegate delegate;
        delegate.menuNeedsUpdate(menu);
    };
}
