#include "DSDataModel.h"

#include "DSColumnEntities.h"
#include "DSDerivedColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSDocumentStore.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSRegressionEntities.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectModel.h"

#include <cstdio>
#include <cstdlib>

std::unique_ptr<DSManagedObjectModel> ds_make_data_model()
{
    // Formats first: tables and columns refer to them.
    auto model = std::make_unique<DSManagedObjectModel>(ds_current_model_version);
    ds_add_format_entities(*model);
    DSTableEntities tables = ds_add_table_entities(*model);
    ds_add_column_entities(*model);
    ds_add_time_column_entities(*model);
    ds_add_partition_entities(*model, tables);
    ds_add_filter_entities(*model, tables);
    ds_add_derived_column_entities(*model, tables);
    ds_add_pivot_entities(*model, tables);
    ds_add_link_entities(*model, tables);
    ds_add_regression_entities(*model, tables);
    DSError error;
    if (!model->finalize(&error)) {
        std::fprintf(stderr, "The data model is inconsistent: %s\n", error.message.c_str());
        return nullptr;
    }
    return model;
}

const DSManagedObjectModel &ds_shared_data_model()
{
    static const std::unique_ptr<DSManagedObjectModel> model = [] {
        auto made = ds_make_data_model();
        if (!made)
            std::abort();
        return made;
    }();
    return *model;
}
