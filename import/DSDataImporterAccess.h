#pragma once

#include <string>

#include "DSDataImporter.h"

// Access databases (mdb, accdb) read through mdbtools, and accdc packages,
// cabinets whose first file is an accdb database, unpacked with libmspack
// into a private temporary directory for the length of one call. Every user
// table is a link; values pass as text through bound buffers into numeric,
// time and text columns chosen by the Access column types.
class DSDataImporterAccess : public DSDataImporter {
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

// An open database: the mdbtools handle (null when opening failed), the
// database unpacked from an accdc package (its file and private directory,
// empty otherwise), the code of the failure to open and, for a file the
// library would misread, what is damaged.
struct ds_access_db_s {
    void *mdb = nullptr; // an MdbHandle; glib's headers stay out of ours
    std::string temporary_path;
    std::string temporary_directory;
    int32_t error_code = 0;
    std::string damage;
};

ds_access_db_s *ds_access_open(const std::string &path);
// Closes the handle and removes the unpacked database and its directory.
void ds_access_close(ds_access_db_s *db);
