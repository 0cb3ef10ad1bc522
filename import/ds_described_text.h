// What the import sheets of dictionaries and command files make of a
// describing file: the layout of its data (ds_stata_dct.h) and the value
// labels it gives, in the form the dictionary importer takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DSError.h"
#include "ds_stata_dct.h"
#include "store/DSValue.h"

// The bytes of a describing file after any byte-order mark; none with the
// open error.
std::optional<std::string> ds_read_describing_file(const std::string &path, DSError *error);

enum class DSDescribingFileKind { None, StataDictionary, SPSSCommands, SASCommands };
// By the extension, case ignored: dct, sps, sas.
DSDescribingFileKind ds_describing_file_kind(const std::string &path);

// The layout a describing file gives, owned by the caller; none with the
// message the user sees (which names the line of a syntax error).
ds_stata_dct_s *ds_layout_from_describing_file(const std::string &path, DSError *error);
// Variable name -> (value key -> label); empty for a Stata dictionary.
std::optional<DSValue::Dictionary> ds_value_labels_from_describing_file(const std::string &path, DSError *error);
