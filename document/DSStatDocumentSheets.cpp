// The document's sheet controllers and its toolbar.
#include "DSStatDocument.h"
#include "DSServices.h"

#include "DSFilterControllerBase.h"
#include "DSStatDocumentActivitySheetDelegate.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"

#include "DSTable.h"
#include "DSTableFilter.h"
#include "DSTableState.h"

#include <QAction>
#include <QHash>
#include <QToolBar>

namespace {

// The map is built on the first call, so a registration made while other static objects are still
// being initialised finds a finished map. There is one map for the whole program, and each
// document builds its sheets from it.
QHash<QString, DSStatDocument::SheetFactory> &sheetClasses()
{
    static QHash<QString, DSStatDocument::SheetFactory> classes;
    return classes;
}

} // namespace

// Pairs the key a sheet is looked up by with the class name its factory is registered under.
// Neither can be derived from the other: the SPSS dictionary key leads to
// DSImportCommandsSheetDelegate. The order of the rows is the order in which controllers are
// created and listed.
const std::vector<DSStatDocument::SheetInfo> &DSStatDocument::sheetDelegateInfo()
{
    static const std::vector<SheetInfo> info = {
        {"indicator_variable_sheet_delegate", "DSIndicatorVariableSheetDelegate"},
        {"joined_column_sheet_delegate", "DSJoinedColumnSheetDelegate"},
        {"data_importer_sheet_delegate", "DSDataImporterSheetDelegate"},
        {"exporter_sheet_delegate", "DSExporterSheetDelegate"},
        {"stacked_table_sheet_delegate", "DSStackedTableSheetDelegate"},
        {"recode_variable_sheet_delegate", "DSRecodeVariableSheetDelegate"},
        {"constant_column_sheet_delegate", "DSConstantColumnSheetDelegate"},
        {"power_column_sheet_delegate", "DSPowerColumnSheetDelegate"},
        {"missing_values_sheet_delegate", "DSMissingValuesSheetDelegate"},
        {"scale_up_column_sheet_delegate", "DSScaleUpColumnSheetDelegate"},
        {"scale_down_column_sheet_delegate", "DSScaleDownColumnSheetDelegate"},
        {"compose_date_column_sheet_delegate", "DSComposeDateColumnSheetDelegate"},
        {"compose_time_column_sheet_delegate", "DSComposeTimeColumnSheetDelegate"},
        {"compute_time_difference_column_sheet_delegate", "DSComputeTimeDifferenceColumnSheetDelegate"},
        {"compute_time_elapsed_column_sheet_delegate", "DSComputeTimeElapsedColumnSheetDelegate"},
        {"concatenate_columns_sheet_delegate", "DSConcatenateColumnsSheetDelegate"},
        {"import_stata_dictionary_sheet_delegate", "DSImportStataDictionarySheetDelegate"},
        {"import_spss_dictionary_sheet_delegate", "DSImportCommandsSheetDelegate"},
        {"import_sas_binary_sheet_delegate", "DSImportSASBinarySheetDelegate"},
        {"import_database_sheet_delegate", "DSImportDatabaseSheetDelegate"},
        {"link_to_data_source_sheet_delegate", "DSLinkToDataSourceSheetDelegate"},
        {"database_password_prompt_sheet_delegate", "DSDatabasePasswordPromptSheetDelegate"},
        {"refresh_warning_sheet_delegate", "DSRefreshWarningSheetDelegate"},
        {"web_chooser_sheet_delegate", "DSWebAddressChooserSheetDelegate"},
        {"rename_column_sheet_delegate", "DSRenameColumnSheetDelegate"},
    };
    return info;
}

// A second registration under the same name replaces the first. Controllers that already exist
// stay as they are; the new factory counts from the next setupSheetDelegates().
void DSStatDocument::registerSheetClass(const QString &class_name, SheetFactory factory)
{
    sheetClasses().insert(class_name, std::move(factory));
}

void DSStatDocument::setupSheetDelegates()
{
    // A repeated call starts from nothing, so no key is left pointing at a controller of the
    // earlier round.
    teardownSheetDelegates();
    // The exporter has a built-in factory, but one registered earlier under this name wins.
    if (!sheetClasses().contains(QStringLiteral("DSExporterSheetDelegate")))
        registerSheetClass(QStringLiteral("DSExporterSheetDelegate"), [] { return new DSExporterSheetDelegate; });
    for (const SheetInfo &entry : sheetDelegateInfo()) {
        auto found = sheetClasses().constFind(QString::fromLatin1(entry.class_name));
        // A sheet of a subsystem that is not part of the program stays empty.
        if (found == sheetClasses().constEnd() || !*found)
            continue;
        DSStatDocumentSheetDelegate *controller = (*found)();
        if (!controller)
            continue;
        // The controller has a QObject parent and an owning pointer in sheet_delegates. The
        // pointer deletes it first, and the QObject destructor then takes it off the parent's
        // child list, so it is not deleted twice.
        controller->setParent(this);
        controller->setDocument(this);
        sheet_properties.insert(QString::fromLatin1(entry.key), controller);
        sheet_delegates.emplace_back(controller);
    }
}

void DSStatDocument::teardownSheetDelegates()
{
    // The keys and the list are emptied before any teardown() runs: a controller that asks the
    // document for a sheet meanwhile gets null instead of one that is half gone. The controllers
    // are deleted when the local list goes out of scope, after the last teardown().
    sheet_properties.clear();
    std::vector<std::unique_ptr<DSStatDocumentSheetDelegate>> going;
    going.swap(sheet_delegates);
    for (const auto &controller : going)
        controller->teardown();
}

// The pointers stay owned by the document and dangle after the next teardownSheetDelegates() or
// setupSheetDelegates().
QList<DSStatDocumentSheetDelegate *> DSStatDocument::sheetDelegates() const
{
    QList<DSStatDocumentSheetDelegate *> out;
    for (const auto &controller : sheet_delegates)
        out.append(controller.get());
    return out;
}

DSStatDocumentSheetDelegate *DSStatDocument::sheetDelegate(const QString &key) const
{
    // Null for an unknown key and for a sheet whose class had no factory, so callers must test the
    // result.
    return sheet_properties.value(key, nullptr);
}

DSExporterSheetDelegate *DSStatDocument::exporter_sheet_delegate() const
{
    // Also null when the factory registered under the exporter's name made an object of another
    // class.
    return qobject_cast<DSExporterSheetDelegate *>(sheetDelegate(QStringLiteral("exporter_sheet_delegate")));
}

QList<QToolBar *> DSStatDocument::toolbars() const
{
    QList<QToolBar *> list;
    list << summary_toolbar_.data() << summary_toolbar_no_model_.data();
    return list;
}

// Chooses the toolbar from what the active table shows, refreshes its items, puts it into the
// window and then checks the item of the active module. A table shown as a table gets the model
// toolbar only if it has regression models. If a table shows neither model nor table, nothing
// changes and the current toolbar stays.
void DSStatDocument::rebuildToolbar()
{
    static const QString build_tip =
        QStringLiteral("To build a model, use the Build Model button in the bottom-right corner of the Summary view");
    static const QString model_tip = QStringLiteral(
        "View the model's estimated coefficients and diagnostic plots, and add or remove variables from the model");

    DSTable *table = active_table();
    QToolBar *toolbar = nullptr;
    QString tip = build_tip;
    if (!table) {
        toolbar = summary_toolbar_no_model_;
    } else if (ds_table_state::showModel(table)) {
        toolbar = summary_toolbar_;
        tip = model_tip;
    } else if (ds_table_state::showTable(table)) {
        toolbar = table->objectsForOptionalKey("regression_models").empty() ? summary_toolbar_no_model_.data()
                                                                      : summary_toolbar_.data();
    }
    if (!toolbar)
        return;
    // The item names of the two toolbars differ in this suffix: the Model item is "model1" on the
    // summary toolbar and "model2" on the one without a model.
    const int number = toolbar == summary_toolbar_ ? 1 : 2;

    // The count stays 0, which gives the plain icon, unless the table pins its filters while they
    // are not shown. A count of 3 selects the image "filter-badge-3-32px".
    int64_t clearing = 0;
    if (table && table->boolForKey("pin_table_filters") && !ds_table_state::show_filters(table))
        clearing = numberOfBitClearingFiltersWhenExcludingButton(nullptr, ds_filter_everything);

    const QString model_item = QStringLiteral("model%1").arg(number);
    const QString filters_item = QStringLiteral("filters%1").arg(number);
    for (QAction *item : toolbar->actions()) {
        const QString identifier = item->objectName();
        if (identifier == model_item) {
            item->setToolTip(tip);
        } else if (identifier == filters_item) {
            item->setIcon(ds_bundle_image(clearing > 0 ? QStringLiteral("filter-badge-%1-32px").arg(clearing)
                                                       : QStringLiteral("7-32px")));
            // Records the name of the image just set. Both expressions make the same choice and
            // must change together.
            item->setProperty("ds_image_name", clearing > 0 ? QStringLiteral("filter-badge-%1-32px").arg(clearing)
                                                            : QStringLiteral("7-32px"));
        } else if (identifier.startsWith(QLatin1String("space"))) {
            item->setEnabled(false);
        }
        // Validation may also rewrite an item's tooltip, as it does for the reload items, so it
        // has to run on each rebuild and not only when the toolbar changes.
        if (!identifier.startsWith(QLatin1String("space")))
            item->setEnabled(validateToolbarItem(item));
    }

    // The window is touched only when the choice changed. removeToolBar() hides a toolbar without
    // deleting it, so one that comes back needs the explicit show().
    if (window_ && current_toolbar != toolbar) {
        if (current_toolbar)
            window_->removeToolBar(current_toolbar);
        window_->addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->show();
        current_toolbar = toolbar;
    } else if (!window_) {
        current_toolbar = toolbar;
    }

    DSStatDocumentModule *module = active_module();
    // Adds the suffix of the chosen toolbar to the module's identifier, so "model" becomes
    // "model1" or "model2". Without a module or an identifier the name is empty and the loop below
    // unchecks every checkable item.
    const QString selected = module && !module->toolbarItemIdentifier().isEmpty()
                                 ? module->toolbarItemIdentifier() + QString::number(number)
                                 : QString();
    for (QAction *item : toolbar->actions()) {
        if (item->isCheckable())
            item->setChecked(!selected.isEmpty() && item->objectName() == selected);
    }
}

QToolBar *DSStatDocument::currentToolbar() const
{
    return current_toolbar;
}

// Tests the name's prefix from the special items down to the modules; an item that matches none of
// them needs only an active table. For reload items it also sets the tooltip, so it is more than a
// query.
bool DSStatDocument::validateToolbarItem(QAction *item)
{
    const QString identifier = item->objectName();
    const bool tutorial = tutorial_controller_ != nullptr;
    // An import item is enabled when no tutorial runs and its subsystem is
    // part of the program.
    if (identifier.startsWith(QLatin1String("import_file")))
        return !tutorial && DSServices::shared().importFile != nullptr;
    if (identifier.startsWith(QLatin1String("import_url")))
        return !tutorial && DSServices::shared().importURL != nullptr;
    if (identifier.startsWith(QLatin1String("import_db")))
        return !tutorial && DSServices::shared().importDatabase != nullptr;
    if (identifier.startsWith(QLatin1String("reload"))) {
        static const QString base = QStringLiteral("Reload data from the original data source");
        DSTable *table = active_table();
        DSManagedObject *link = table ? table->objectForOptionalKey("data_link") : nullptr;
        const auto &describe = DSServices::shared().linkName;
        // The linkName service has precedence over the link's own "name" key, which is read only
        // if the link declares it. An empty result, as for a table without a link, disables the
        // item.
        const std::string link_name = !link                      ? std::string()
                                      : describe                 ? describe(link)
                                      : link->declaresKey("name") ? link->stringForKey("name")
                                                                 : std::string();
        if (!tutorial && !link_name.empty() && DSServices::shared().checkForEditsThenReloadData) {
            // A database link names its server; any other names the link.
            const auto &server_of = DSServices::shared().reloadTipServer;
            const std::string server = server_of ? server_of(link) : std::string();
            if (!server.empty())
                item->setToolTip(base + QStringLiteral(":\n%1").arg(QString::fromStdString(server)));
            else
                item->setToolTip(base + QStringLiteral("\n(%1)").arg(QString::fromStdString(link_name)));
            return true;
        }
        item->setToolTip(base + QStringLiteral("\n(file or database server)"));
        return false;
    }
    // A module's item is enabled only where the module can show the table,
    // so the Model item does nothing silently on a table without models.
    for (size_t i = 0; i < modules.size(); ++i) {
        // What follows the module's identifier must be a positive number. For the identifier
        // "model", "model2" leaves "2" and matches, while "modelling2" leaves "ling2", which
        // toInt() reads as 0, and the search goes on.
        const QString module_item = modules[i]->toolbarItemIdentifier();
        if (!module_item.isEmpty() && identifier.startsWith(module_item) &&
            identifier.mid(module_item.size()).toInt() > 0)
            return shouldEnableModuleAtIndex(int64_t(i));
    }
    return active_table() != nullptr;
}
