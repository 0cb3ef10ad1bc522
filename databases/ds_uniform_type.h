#pragma once

#include <string>

// Uniform type identifiers of files, told by the extension of their names
// (case ignored), and whether one type conforms to another: a type conforms
// to itself and to the types above it ("public.comma-separated-values-text"
// to "public.text" and "public.data"). Unknown extensions are plain data.
std::string ds_uniform_type_for_extension(const std::string &extension);
bool ds_uniform_type_conforms_to(const std::string &type, const std::string &to);
// The extension a file of the type is usually given ("csv" for
// "public.comma-separated-values-text"); empty for a type without one.
std::string ds_uniform_type_preferred_extension(const std::string &type);
