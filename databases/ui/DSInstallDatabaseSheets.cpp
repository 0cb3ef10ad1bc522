#include "DSInstallDatabaseSheets.h"

#include <QMenu>

#include "DSDatabaseNameChooser.h"
#include "DSDatabaseSQLQueryInput.h"
#include "DSDatabaseServerChooser.h"
#include "DSDatabaseServerList.h"
#include "DSDatabaseTableQueryOptions.h"
#include "DSFileMenuDelegate.h"
#include "DSImportDatabaseSheet.h"
#include "DSNibRegistry.h"
#include "DSServerURL.h"
#include "DSServices.h"
#include "DSStatDocument.h"

void ds_install_database_sheets(DSServices &services)
{
    ds_database_servers::registerDefaults();
    ds_register_nib(QStringLiteral("DatabaseServerChooser"), DSDatabaseServerChooser_nib);
    ds_register_nib(QStringLiteral("DatabaseNameChooser"), DSDatabaseNameChooser_nib);
    ds_register_nib(QStringLiteral("DatabaseSQLQueryInput"), DSDatabaseSQLQueryInput_nib);
    ds_register_nib(QStringLiteral("DatabaseTableQueryOptions"), DSDatabaseTableQueryOptions_nib);
    ds_register_nib(QStringLiteral("ImportDatabaseSheet"), DSImportDatabaseSheet_nib);
    ds_register_nib(QStringLiteral("ImportDatabaseStep2"), DSImportDatabaseStep2_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSImportDatabaseSheetDelegate"),
                                       [] { return new DSImportDatabaseSheetDelegate; });
    services.importDatabase = [](DSStatDocument *document) { ds_show_import_database_sheet(document, std::nullopt); };
    services.importDatabaseURL = [](DSStatDocument *document, const std::string &url) {
        if (document) {
            ds_show_import_database_sheet(document, url);
            return;
        }
        DSFileMenuDelegate menu;
        menu.executeBlockForNewOrExistingDocument(
            [url](DSStatDocument *doc) {
                ds_show_import_database_sheet(doc, url);
                return true;
            },
            true);
    };
    services.fillRecentServersMenu = [](QMenu *menu) {
        DSDatabaseRecentURLMenuDelegate delegate;
        delegate.menuNeedsUpdate(menu);
    };
}
