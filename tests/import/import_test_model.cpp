#include "import_test_model.h"

#include <cstdlib>

#include "DSColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectModel.h"

std::unique_ptr<DSManagedObjectModel> ds_import_test_document_model()
{
    auto model = std::make_unique<DSManagedObjectModel>(9);
    ds_add_format_entities(*model);
    DSTableEntities tables = ds_add_table_entities(*model);
    ds_add_column_entities(*model);
    ds_add_time_column_entities(*model);
    ds_add_partition_entities(*model, tables);
    ds_add_filter_entities(*model, tables);
    ds_add_pivot_entities(*model, tables);
    ds_add_link_entities(*model, tables);
    DSError error;
    if (!model->finalize(&error))
        return nullptr;
    return model;
}

const DSManagedObjectModel &ds_import_test_model()
{
    static const std::unique_ptr<DSManagedObjectModel> model = [] {
        auto made = ds_import_test_document_model();
        if (!made)
            std::abort();
        return made;
    }();
    return *model;
}

std::string ds_csv_fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/csv/" + name; }
