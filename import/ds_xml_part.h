// One XML part held whole in memory, parsed by Expat in one final call.
#pragma once

#include <string>

#include <expat.h>

#include "DSError.h"
#include "DSZipArchive.h"

struct ds_xml_handlers_s {
    XML_StartElementHandler start;
    XML_EndElementHandler end;
    XML_CharacterDataHandler characters;
};

// Parses the bytes with the handlers and the user data; the parser is
// handed to the user data through setParser before the parse, so that a
// handler may stop it. A parse a handler stopped is no error; any other
// failure is an error with Expat's message and the line it was found on.
[[nodiscard]] bool ds_parse_xml_part(const std::string &bytes, const ds_xml_handlers_s &handlers, void *userData,
                       void (*setParser)(void *userData, XML_Parser parser), const std::string &partName,
                       DSError *error);

// Parses a zip entry as it is inflated, with the handlers as above. A
// missing entry is NotFound without an error.
DSZipArchive::Located ds_parse_xml_entry(DSZipArchive &zip, const std::string &entry,
                                         const ds_xml_handlers_s &handlers, void *userData,
                                         void (*setParser)(void *userData, XML_Parser parser), DSError *error);

// An element name without a leading prefix of exactly "x:" (other prefixes
// stay, so the name does not match), compared without regard to case.
bool ds_xml_name_is(const char *name, const char *local);
// The first attribute whose name, without regard to case, is the given one.
const char *ds_xml_attribute(const char **attributes, const char *name);
