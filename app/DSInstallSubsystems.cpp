#include "DSInstallSubsystems.h"

#include "DSDataModel.h"
#include "DSDefaultStyleSheet.h"
#include "DSFilterWiring.h"
#include "DSRawDataModule.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"

void ds_install_subsystems(DSServices &services)
{
    services.clear();
    DSStatDocument::setCurrentModelBuilder(ds_make_data_model);
    ds_install_filter_wiring();
    ds_install_raw_data_module(services);
    ds_install_default_style_sheet();
    ds_install_import_hooks();
}
