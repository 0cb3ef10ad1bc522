#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DSDataImporter.h"

// SQLite database files: every table and view is a table link, read whole
// (or to the link's row limit) with each column's kind taken from the
// storage class of its first value that is neither NULL nor a BLOB. The
// file is opened read-only with the schema untrusted, once per call, and a
// progress handler stops any statement when the import is aborted.
class DSDataImporterSQLite : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // Errors of this importer carry SQLite's result code in this domain.
    static constexpr const char *kErrorDomain = "KorvidSQLiteErrorDomain";

    // The values of every result column named "name", in row order; none on
    // failure or abort.
    std::optional<std::vector<std::string>> listOfNameValuesForStatement(const std::string &sql,
                                                                         const std::string &path, DSError *error);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
