#pragma once

#include <string>

#include "DSDataImporter.h"

// Numbers '13 documents: a document package (a folder holding "Index.zip")
// or a single zip archive of object files. Each table of each sheet is one
// table link, named "sheet (table)"; a later table of a name already taken
// gets " 2", " 3"... after it, so that every table keeps a link of its own.
// A table's first row names its columns.
class DSDataImporterNumbers13 : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // Which format a ".numbers" file is of: a folder, or a zip archive
    // without "index.xml", is of this one; an archive with it is of the 2009
    // one (as is a path with no file); a file that does not open as an
    // archive, or whose archive cannot be searched, is of neither.
    enum class Format { Numbers13, Numbers09, Unreadable };
    static Format formatOfDocument(const std::string &path);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
