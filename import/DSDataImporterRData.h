#pragma once

#include <string>

#include "DSDataImporter.h"

// R data files read through librdata: workspaces (.RData, .rda), one table
// per data frame, vector or factor they hold (".Random.seed" left out), and
// single objects (.rds), one table named after the file. Factors become
// categorical codes with their levels as labels, logicals FALSE/TRUE
// categories, dates and date-times time columns. Files may be compressed
// with gzip (R's default), bzip2 or xz.
class DSDataImporterRData : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
