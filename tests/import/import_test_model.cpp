#include "import_test_model.h"

#include "DSDataModel.h"
#include "store/DSManagedObjectModel.h"

std::unique_ptr<DSManagedObjectModel> ds_import_test_document_model() { return ds_make_data_model(); }

const DSManagedObjectModel &ds_import_test_model()
{
    return ds_shared_data_model();
}

std::string ds_csv_fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/csv/" + name; }
