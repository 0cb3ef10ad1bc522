#pragma once

#include <cstddef>
#include <string>

// Checks of what mdbtools would believe from a damaged Access file, made
// before the library is let read it. The library parses the property blobs
// of the catalogue (MSysObjects.LvProp) without bounds: a record of length
// zero loops for ever and allocates on every turn, a record past the blob
// reads past its buffer, a blob that cannot be read is dereferenced, and a
// property named twice in a block leaks. The catalogue's own values are
// copied into fixed buffers of MDB_MAX_OBJ_NAME bytes.

// Whether a property blob (KKD or MR2) parses within its bytes, each
// record making progress and no block naming a property twice; false with
// the reason otherwise.
bool ds_access_properties_are_sound(const unsigned char *blob, size_t length, std::string *problem);

// Whether the catalogue's rows of tables can be read as mdbtools reads them
// (mdb is an open MdbHandle); false with the reason otherwise. A catalogue
// the library cannot open at all passes: reading it fails cleanly.
bool ds_access_catalog_is_sound(void *mdb, std::string *problem);

// Whether the usage map of the table defined on table_page (the pages the
// library walks to read its rows) lies within its page and names only
// pages of the file; false with the reason otherwise.
bool ds_access_usage_map_is_sound(void *mdb, unsigned long table_page, std::string *problem);
