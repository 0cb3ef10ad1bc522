#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DSDataImporter.h"
#include "ds_stata_dct.h"
#include "store/DSValue.h"

// Plain text whose layout a schema gives (fixed-width text described by a
// Stata dictionary, an SPSS DATA LIST or a SAS INPUT; delimited text
// described by an SPSS GET DATA or a SAS INFILE with a delimiter): one
// table per data file, one column per entry. Each column keeps a link that
// records where its field lies, so that the table can be read again.
class DSDataImporterDCT : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;
    ~DSDataImporterDCT() override;

    // The importer owns the schema from the moment it is set.
    const ds_stata_dct_s *dct() const { return dct_; }
    void setDct(ds_stata_dct_s *schema);

    // Variable name -> (value key -> label).
    const std::optional<DSValue::Dictionary> &value_labels() const { return value_labels_; }
    void setValue_labels(std::optional<DSValue::Dictionary> labels) { value_labels_ = std::move(labels); }

    // The schema of a table read this way before, rebuilt from its links;
    // null when the link does not describe one.
    static ds_stata_dct_s *schemaForTableLink(const DSExternalTableLink *link);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;

private:
    ds_stata_dct_s *dct_ = nullptr;
    std::optional<DSValue::Dictionary> value_labels_;
};
