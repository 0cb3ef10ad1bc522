#pragma once

#include <memory>
#include <string>

class DSManagedObjectModel;

// A new document model of this version, with every entity an import
// makes; null if it does not finalize.
std::unique_ptr<DSManagedObjectModel> ds_import_test_document_model();
// The document model of this version, with every entity an import makes.
const DSManagedObjectModel &ds_import_test_model();
// A fixture file's path.
std::string ds_csv_fixture(const std::string &name);
