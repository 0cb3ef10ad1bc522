#include "DSInstallSubsystems.h"

#include <filesystem>
#include <optional>

#include "DSAccessibleButton.h"
#include "DSAppDelegate.h"
#include "DSColumnFormatController.h"
#include "DSDataModel.h"
#include "DSMigrationSteps.h"
#include "DSMissingValuesSheetDelegate.h"
#include "DSFileLocation.h"
#include "DSTableLink.h"
#include "DSDefaultStyleSheet.h"
#include "DSDerivedSheets.h"
#include "DSJoinStackSheets.h"
#include "DSDocumentController.h"
#include "DSFeedbackController.h"
#include "DSPreferencesController.h"
#include "DSTutorialController.h"
#include "DSWelcomeController.h"
#include "DSEstimationCommandController.h"
#include "DSFilterWiring.h"
#include "DSInstallDatabaseSheets.h"
#include "DSModelModule.h"
#include "DSInstallModelPictures.h"
#include "DSInstallPictures.h"
#include "DSPivotModule.h"
#include "DSRawDataModule.h"
#include "DSRegressionModel.h"
#include "DSRegressionWiring.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSSummaryModule.h"
#include "DSSummaryServices.h"

void ds_install_subsystems(DSServices &services)
{
    services.clear();
    ds_install_accessible_buttons();
    DSStoreServices &store = DSStoreServices::shared();
    store.currentModel = ds_make_data_model;
    ds_install_data_migrators(store);
    store.reanchorFileLink = [](DSManagedObject *object, const std::string &from, const std::string &to) {
        auto *link = dynamic_cast<DSExternalTableLink *>(object);
        if (!link || !link->isFileURL())
            return;
        const std::string file = ds_link_file(link, from);
        if (!file.empty())
            ds_link_set_file(link, file, to);
    };
    store.modelColumns = [](const DSManagedObject *object) -> std::optional<std::vector<DSColumn *>> {
        auto *model = dynamic_cast<const DSRegressionModel *>(object);
        if (!model)
            return std::nullopt;
        return model->columnsRead();
    };
    ds_install_filter_wiring(services);
    ds_install_summary_services();
    ds_install_regression_wiring(services);
    ds_install_save_panel(services);
    ds_install_raw_data_module(services);
    ds_install_pivot_module(services);
    ds_install_summary_module(services);
    ds_install_model_modules(services, [] {
        auto *delegate = dynamic_cast<DSAppDelegate *>(DSApplicationServices::shared());
        return delegate ? delegate->mlkern_context() : nullptr;
    });
    ds_install_model_pictures();
    ds_install_column_format_panel();
    ds_install_missing_values_sheet();
    ds_install_derived_sheets();
    // Columns dropped onto another table in the Summary open the join sheet.
    DSSummaryModule::joinSheetOpener() = ds_show_join_sheet;
    DSAppDelegate::registerControllerFactory("format", [] { return new DSColumnFormatController; });
    ds_install_preferences_window();
    ds_install_welcome_window();
    ds_install_tutorial_window();
    ds_install_feedback_window();
    DSAppDelegate::registerControllerFactory("preferences", [] { return new DSPreferencesController; });
    DSAppDelegate::registerControllerFactory("welcome", [] { return new DSWelcomeController; });
    DSAppDelegate::registerControllerFactory("tutorial", [] { return new DSTutorialController; });
    DSAppDelegate::registerControllerFactory("estimation_command", [] { return ds_make_estimation_command_controller(); });
    DSAppDelegate::registerControllerFactory("feedback", [] { return new DSFeedbackController; });
    services.styleBuilder = &ds_make_default_style_sheet;
    ds_install_pictures(services);
    ds_install_import_hooks(services);
    services.importFile = ds_document_import::importFile;
    services.importURL = ds_document_import::importURL;
    ds_install_database_sheets(services);
    services.checkForEditsThenReloadData = ds_document_import::checkForEditsThenReloadData;
    services.linkName = [](DSManagedObject *object) -> std::string {
        auto *link = dynamic_cast<DSExternalTableLink *>(object);
        if (!link)
            return std::string();
        if (std::optional<std::string> name = link->name())
            return *name;
        // A file link is named by its file.
        const std::string file = ds_link_file(link, std::string());
        return file.empty() ? std::string() : std::filesystem::path(file).filename().string();
    };
}
