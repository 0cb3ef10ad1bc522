#pragma once

#include <memory>

#include "DSModelDeclaration.h"

class DSManagedObjectModel;

// The data models of the store versions 1 to 8, each declared beside the
// migration step that leaves it (DSDataModel001.cpp beside
// DSDataMigrator002.cpp, ...). A version is declared as the one before it
// plus what changed. Their objects are plain managed objects.
DSModelDeclaration ds_data_model_declaration_001();
DSModelDeclaration ds_data_model_declaration_002();
DSModelDeclaration ds_data_model_declaration_003();
DSModelDeclaration ds_data_model_declaration_004();
DSModelDeclaration ds_data_model_declaration_005();
DSModelDeclaration ds_data_model_declaration_006();
DSModelDeclaration ds_data_model_declaration_007();
DSModelDeclaration ds_data_model_declaration_008();

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_001();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_002();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_003();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_004();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_005();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_006();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_007();
std::unique_ptr<DSManagedObjectModel> ds_make_data_model_008();
// The builder of a version from 1 to 8; null for any other.
using DSOlderModelBuilder = std::unique_ptr<DSManagedObjectModel> (*)();
DSOlderModelBuilder ds_older_data_model_builder(int version);
