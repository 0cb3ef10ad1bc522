#pragma once

#include <string>

#include "store/DSValue.h"

// The bookmark of a linked file: its absolute path and its path relative to
// the folder that holds the document package (empty without a document).
DSValue ds_file_reference(const std::string &absolute, const std::string &relative);
// False when the value is not such a reference.
bool ds_read_file_reference(const DSValue &value, std::string *absolute, std::string *relative);
// The file a reference names: the relative path under the document
// package's folder when that file exists, else the absolute path; empty for
// a value that is no reference.
std::string ds_resolve_file_reference(const DSValue &value, const std::string &documentPackage);
