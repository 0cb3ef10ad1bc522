#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DSDataImporter.h"

// Imports files of any mix of formats, the format of each known by its
// extension alone: one child importer per file, run one after another on
// the import's thread, their tables gathered into one result. The children's
// progress is followed into this importer's window for the file, and an
// abort is passed on to the child that runs.
class DSDataImporterMultiple : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // The importer for a file by its extension (case ignored), or null when
    // none reads it.
    static std::shared_ptr<DSDataImporter> importerForURL(const std::string &path);
    // The importer for a downloaded file, remembering where it came from.
    static std::shared_ptr<DSDataImporter> importerForRemoteURL(const std::string &url,
                                                                const std::string &localFilePath);

    std::optional<std::vector<DSDataTable *>> parseWithManagedObjectModel(const DSManagedObjectModel *model,
                                                                          DSError *error) override;
    void setAsyncAbort(bool flag) override;
    std::shared_ptr<DSDataImporter> active_importer() const;

protected:
    // The child for one file; a subclass may choose otherwise.
    virtual std::shared_ptr<DSDataImporter> childImporterForURL(const std::string &path) const
    {
        return importerForURL(path);
    }

private:
    void setActive_importer(std::shared_ptr<DSDataImporter> importer);

    mutable std::mutex active_mutex_;
    std::shared_ptr<DSDataImporter> active_importer_;
    std::vector<std::shared_ptr<DSDataImporter>> children_;
};

// Stands in for the importer of a format this build cannot read yet: its
// every run fails with a message that names the format.
class DSDataImporterUnsupported : public DSDataImporter {
public:
    DSDataImporterUnsupported(const std::string &path, std::string formatName)
        : DSDataImporter(path), format_name_(std::move(formatName))
    {
    }
    const std::string &formatName() const { return format_name_; }
    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;

private:
    std::string format_name_;
};
