#pragma once

#include <memory>

class DSManagedObjectModel;

// The object model of the documents of this version (model version 9): the
// entities of every subsystem that the program is built with.
std::unique_ptr<DSManagedObjectModel> ds_make_data_model();
