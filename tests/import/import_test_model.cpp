#include "import_test_model.h"

#include <mutex>

#include "DSColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectModel.h"

const DSManagedObjectModel &ds_import_test_model()
{
    static DSManagedObjectModel model(9);
    static std::once_flag once;
    std::call_once(once, [] {
        ds_add_format_entities(model);
        DSTableEntities tables = ds_add_table_entities(model);
        ds_add_column_entities(model);
        ds_add_time_column_entities(model);
        ds_add_partition_entities(model, tables);
        ds_add_filter_entities(model, tables);
        ds_add_pivot_entities(model, tables);
        ds_add_link_entities(model, tables);
        DSError error;
        if (!model.finalize(&error))
            std::abort();
    });
    return model;
}

std::string ds_csv_fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/csv/" + name; }
