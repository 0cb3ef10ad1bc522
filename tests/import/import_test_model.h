#pragma once

#include <string>

class DSManagedObjectModel;

// The document model of this version, with every entity an import makes.
const DSManagedObjectModel &ds_import_test_model();
// A fixture file's path.
std::string ds_csv_fixture(const std::string &name);
