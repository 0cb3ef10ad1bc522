#pragma once

#include <string>

#include "DSDataImporter.h"

class DSZipArchive;
struct DS_numbers_ctx_s;

// Numbers '09 documents: a zip archive whose "index.xml" describes every
// sheet and table. Each table of each sheet is one table link, named
// "sheet (table)"; a table's first row names its columns.
class DSDataImporterNumbers09 : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // One pass of the handlers over "index.xml"; what the context asks for
    // decides what it gathers.
    [[nodiscard]] bool parseArchive(DSZipArchive &zip, DS_numbers_ctx_s *context, DSError *error);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
