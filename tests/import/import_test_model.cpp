#include "import_test_model.h"

#include <cstdlib>

#include "DSDataModel.h"
#include "store/DSManagedObjectModel.h"

std::unique_ptr<DSManagedObjectModel> ds_import_test_document_model() { return ds_make_data_model(); }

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
