#pragma once

#include "DSError.h"

// Failures of importing: finding an importer, reading and parsing the
// source, and adding the tables to a document. Failures of the operating
// system (a file that cannot be opened) are POSIX errors.
enum class DSImportError : int64_t {
    UnknownFormat = 1,  // no importer reads the file
    NotReadableYet,     // a kind of source this version does not import
    NoData,             // the source holds no records
    UnknownEncoding,    // text in no encoding that can be told
    ReadFailed,         // the source could not be read to its end
    ParserFailed,       // the parser stopped on the source
    NoTableLinks,       // the document's model lacks the link entities
    NoStoredTables,     // the document's model lacks the stored tables
    OutOfMemory,        // the imported columns could not grow
    Exception,          // an importer threw
    NoTables,           // the import produced no tables
    NotAdded,           // the imported tables could not be added to the document
    SourceUnreadable,   // reloading a table whose source no longer reads
    SourceMissing,      // reloading a table whose file is gone
    PartMissing,        // a package lacks a part it must hold
    EntryTooLarge,      // an archive entry larger than is read, or expanding past any document
    IndexOutOfRange,    // a file names a string, style or cell beyond what it holds
    NoLayout,           // a described text imported without its layout
    LayoutInvalid,      // a layout with rows, columns or widths out of bounds
    DescriptionSyntax,  // a dictionary or command file that does not parse
    NoVariables,        // a command file that describes no variables
    NotText,            // a file read as text holds bytes no text has
    UnclosedQuote,      // delimited text ends inside a quoted field
};

constexpr const char *ds_error_domain(DSImportError) { return "KorvidImportErrorDomain"; }
