#pragma once

#include <string>
#include <vector>

#include "DSDataImporter.h"

class DSManagedObjectContext;

// The songs of the desktop's music library (ds_music_library.h) as one
// table of 24 fixed columns, linked to the library's address and read again
// from it on reload.
class DSDataImporterITunes : public DSDataImporter {
public:
    static constexpr const char *kLibraryURL = "itunes:///music";

    DSDataImporterITunes();
    static std::shared_ptr<DSDataImporterITunes> importer();

    struct Column {
        Column(std::string n, std::string t, int64_t k, double width = 0, int64_t style = -1,
               std::optional<bool> grouping = std::nullopt)
            : name(std::move(n)), title(std::move(t)), type(k), display_width(width), number_style(style),
              show_grouping_separator(grouping)
        {
        }
        std::string name;
        std::string title;
        int64_t type; // 1 number, 2 boolean, 4 text, 5 date
        double display_width;
        int64_t number_style; // -1: the default style
        std::optional<bool> show_grouping_separator;
    };
    // The 24 columns, in order.
    static std::vector<Column> columnInfo();
    static DSExternalColumnLink *columnLinkWithName(const std::string &name, int64_t type,
                                                    DSManagedObjectContext *context);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};
