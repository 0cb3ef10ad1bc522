#pragma once

#include <cstdint>
#include <vector>

#include "DSError.h"
#include "store/DSValue.h"

// Self-describing byte form of a DSValue, used for transformable attributes
// in the store file and for the pasteboard archive of an object graph.
// Little-endian, tagged by DSValue::Kind, lengths as 64-bit counts. Reading
// checks every length against the bytes left, limits nesting depth, and
// checks strings for UTF-8 and index sets for order, so damaged or hostile
// bytes give an error rather than a wrong value.
//
//   std::vector<uint8_t> bytes = ds_archive_value(value);
//   DSValue back;
//   if (!ds_unarchive_value(bytes.data(), bytes.size(), &back, &error)) ...
std::vector<uint8_t> ds_archive_value(const DSValue &value);
void ds_archive_value_append(const DSValue &value, std::vector<uint8_t> &out);
[[nodiscard]] bool ds_unarchive_value(const uint8_t *bytes, size_t length, DSValue *value, DSError *error);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool ds_is_valid_utf8(const void *bytes, size_t length);
