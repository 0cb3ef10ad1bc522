#pragma once

#include <memory>

class DSManagedObjectModel;

// The object model of the documents of this version (model version 9): the
// entities of every subsystem that the program is built with.
std::unique_ptr<DSManagedObjectModel> ds_make_data_model();
// One model of this kind for the whole process, made on first use; an
// inconsistent model ends the process. For tools and tests that open
// documents outside the application.
const DSManagedObjectModel &ds_shared_data_model();
