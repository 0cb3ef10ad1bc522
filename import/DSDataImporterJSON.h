#pragma once

#include <cstddef>
#include <string>

#include "DSDataImporter.h"

// JSON documents, read whole and walked by the YAJL event parser. Every
// array that opens outside any other array is a table, named by the dotted
// key path that leads to it; each object directly inside it is a record, and
// each scalar member (nested objects flattened to a.b) a column whose kind
// the key path's first value decides. Arrays inside a record are skipped.
class DSDataImporterJSON : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // More distinct key paths (or tables) than this fail the import, so that
    // a padded document cannot make the work grow past reason.
    static constexpr size_t kMaximumKeyPaths = 10000;

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
