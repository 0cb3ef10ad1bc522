/*
 * Runs Expat over one XML part, either from bytes already in memory or straight from a zip entry
 * as it is inflated, and sorts the outcome into success, a stop asked for by a handler, or an
 * error. Both ways lend the parser to the user data through setParser, route the handlers through
 * a DSExpatGuard and take the parser back before it is freed. Two small helpers compare element
 * names and look up attributes without regard to case.
 */
#include "ds_xml_part.h"

#include <climits>
#include <optional>
#include <strings.h>

#include "DSImportError.h"
#include "ds_expat_guard.h"

bool ds_parse_xml_part(const std::string &bytes, const ds_xml_handlers_s &handlers, void *userData,
                       void (*setParser)(void *userData, XML_Parser parser), const std::string &partName,
                       DSError *error)
{
    // XML_Parse takes its length as an int, so a larger size would be cut by the cast below.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        ds_set_error(error, DSImportError::EntryTooLarge, "The part " + partName + " is too large to be read.");
        return false;
    }
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read " + partName + ".");
        return false;
    }
    DSExpatGuard guard(parser, userData, handlers.start, handlers.end, handlers.characters);
    if (setParser)
        setParser(userData, parser);
    bool ok = true;
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_ERROR) {
        const XML_Error code = XML_GetErrorCode(parser);
        // Asked before the error code, so that an exception from a handler is reported with its
        // own text and is not taken for a deliberate stop.
        if (guard.threw()) {
            ok = false;
            ds_set_error(error, DSImportError::ParserFailed, partName + " could not be read: " + guard.what());
        } else if (code != XML_ERROR_ABORTED) {
            ok = false;
            ds_set_error(error, DSImportError::ParserFailed,
                         std::string(XML_ErrorString(code)) + " in " + partName + " at line " +
                             std::to_string(XML_GetCurrentLineNumber(parser)));
        }
    }
    // The user data must not keep a pointer to a parser that is about to be freed.
    if (setParser)
        setParser(userData, nullptr);
    XML_ParserFree(parser);
    return ok;
}

DSZipArchive::Located ds_parse_xml_entry(DSZipArchive &zip, const std::string &entry,
                                         const ds_xml_handlers_s &handlers, void *userData,
                                         void (*setParser)(void *userData, XML_Parser parser), DSError *error)
{
    const DSZipArchive::Located located = zip.locate(entry, error);
    if (located != DSZipArchive::Located::Found)
        return located;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read " + entry + ".");
        return DSZipArchive::Located::Failed;
    }
    DSExpatGuard guard(parser, userData, handlers.start, handlers.end, handlers.characters);
    if (setParser)
        setParser(userData, parser);
    bool stopped = false;
    // Held apart from error, which readCurrent is given as well, and copied over once the parser
    // has been freed.
    std::optional<DSError> failure;
    const auto check = [&](XML_Status status) {
        if (status != XML_STATUS_ERROR)
            return true;
        const XML_Error code = XML_GetErrorCode(parser);
        if (guard.threw())
            failure = ds_make_error(DSImportError::ParserFailed, entry + " could not be read: " + guard.what());
        else if (code == XML_ERROR_ABORTED)
            stopped = true;
        else
            failure = ds_make_error(DSImportError::ParserFailed,
                                    std::string(XML_ErrorString(code)) + " in " + entry + " at line " +
                                        std::to_string(XML_GetCurrentLineNumber(parser)));
        return false;
    };
    const bool read = zip.readCurrent(
        [&](const char *bytes, size_t n) { return check(XML_Parse(parser, bytes, static_cast<int>(n), 0)); },
        error);
    // The empty final call tells Expat that the input has ended; without it a document cut off
    // inside an element would pass as complete.
    if (read && !stopped && !failure)
        check(XML_Parse(parser, "", 0, 1));
    if (setParser)
        setParser(userData, nullptr);
    XML_ParserFree(parser);
    if (!read)
        return DSZipArchive::Located::Failed;
    if (failure) {
        ds_set_error(error, *failure);
        return DSZipArchive::Located::Failed;
    }
    return DSZipArchive::Located::Found;
}

bool ds_xml_name_is(const char *name, const char *local)
{
    // "x:Row" is compared as "Row", while "ss:Row" is compared whole.
    if (name[0] == 'x' && name[1] == ':')
        name += 2;
    return strcasecmp(name, local) == 0;
}

const char *ds_xml_attribute(const char **attributes, const char *name)
{
    // Expat passes names and values in turn, closed by a null, hence the step of two.
    for (int i = 0; attributes[i]; i += 2)
        if (strcasecmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}
