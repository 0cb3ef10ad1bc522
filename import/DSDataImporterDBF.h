#pragma once

#include <string>

#include "DSDataImporter.h"

// dBASE tables (dbf), read through shapelib's DBF reader: one table per
// file, one column per field. Numeric fields give numeric columns, logical
// fields categorical 0/1 columns, character fields text columns or, when
// their first value reads as a date, time columns. Records marked deleted
// are skipped, and a header that claims more records than the file holds
// fails the import.
class DSDataImporterDBF : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
