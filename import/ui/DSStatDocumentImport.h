#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DSDataImporter;
class DSServices;
class DSDataImporterCSV;
class DSExternalTableLink;
class DSStatDocument;
class QUrl;

// The document's side of bringing tables in: an importer runs as the one
// operation of an operation queue of its own, with the progress sheet shown;
// its tables are numbered from the insertion index and given their defaults
// and dependents on the import's thread, then copied into the document on
// the main thread. An aborted or failed import leaves the document as it was.
namespace ds_document_import {

bool beginImport(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer, int64_t index);
bool beginImportOfTableLinks(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer,
                             std::vector<DSExternalTableLink *> links, int64_t index);
void finishImport(DSStatDocument *document, const std::shared_ptr<DSDataImporter> &importer);

// Reads the active table's source again and merges the new values into it.
void beginReload(DSStatDocument *document, std::shared_ptr<DSDataImporter> importer, DSExternalTableLink *link);
void finishReload(DSStatDocument *document, const std::shared_ptr<DSDataImporter> &importer);
// Picks the importer for the active table's link and reloads; false when
// the table has no file link. A file that is not where the link says asks
// the user to locate it, then reloads.
bool reloadData(DSStatDocument *document);
// Nothing without a link; with linked columns that were edited, asks first
// (the refresh warning); otherwise reloads at once.
void checkForEditsThenReloadData(DSStatDocument *document);
// The linked columns of the active table that were edited and would be
// replaced by a reload.
int64_t numberOfEditedLinkedColumns(DSStatDocument *document);
// The toolbar's Import: any supported files chosen for the document are
// imported at index 0 with the remembered date options.
void importFile(DSStatDocument *document);
// The refresh of a table linked to a database server: asks for a password
// that is not known and shows a custom query before its first run.
bool reloadDatabaseLink(DSStatDocument *document, DSExternalTableLink *link);

// The toolbar's Web: asks for a web address in a sheet; a chosen address
// is downloaded in the progress sheet and imported at index 0.
void importURL(DSStatDocument *document);
// Downloads the address into the application's private temporary
// directory and imports it; the file is removed when the import ends.
void didChooseWebAddress(DSStatDocument *document, const QUrl &url);
// The refresh of a table linked to a web address: downloads it again.
bool reloadWebLink(DSStatDocument *document, DSExternalTableLink *link);

// The application's remembered date options become the importer's.
void transferDateLocaleOptionsToImporter(DSStatDocument *document, DSDataImporter *importer);
// A delimiter option's tag; -1 takes the typed character, a space when none.
void transferDelimiterOptionsToImporter(DSDataImporterCSV *importer, int64_t tag, const std::u16string &typed);

// Imports in flight (their queues still held); tests wait on it.
size_t runningImportCount();

} // namespace ds_document_import

// Installs the import subsystem into the document and the formats: the
// importer for a file that is opened, the start of an import, the number
// formatting of numeric columns, the duration scanner and the progress
// sheet's layout. The application calls it once at start-up.
void ds_install_import_hooks(DSServices &services);
