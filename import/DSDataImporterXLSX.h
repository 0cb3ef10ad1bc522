#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DSDataImporter.h"

class DSZipArchive;

// Office Open XML workbooks (xlsx, xlsm), one table per worksheet. The
// package is read with the zip reader and each part with Expat; the
// worksheets, shared strings and styles are found through the workbook's
// relationships. The first row names the columns; each column takes the
// kind its first non-blank value calls for, the workbook's number formats
// telling dates from numbers.
class DSDataImporterXLSX : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // What the workbook part and its relationships say.
    struct Workbook {
        std::vector<std::string> sheetNames;
        // The zip entry of each worksheet, by the sheet's position.
        std::vector<std::string> sheetEntries;
        std::string sharedStringsEntry = "xl/sharedStrings.xml";
        std::string stylesEntry = "xl/styles.xml";
        bool is1904 = false;
    };

    [[nodiscard]] bool parseWorkbookInZipFile(DSZipArchive &zip, Workbook &workbook, DSError *error);
    std::optional<std::vector<std::string>> parseSharedStringsInZipFile(DSZipArchive &zip,
                                                                        const Workbook &workbook, DSError *error);
    // The number-format identifier of each cell format; the workbook's own
    // formats are added to the codes.
    std::optional<std::vector<int64_t>> parseCellXFsInZipFile(DSZipArchive &zip, const Workbook &workbook,
                                                              std::map<int64_t, std::string> &formatCodes,
                                                              DSError *error);
    std::optional<std::vector<std::string>> namesOfColumnsInSheetAtIndex(size_t index, DSZipArchive &zip,
                                                                         const Workbook &workbook,
                                                                         const std::vector<std::string> &strings,
                                                                         DSError *error);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;
};

// The 0-based column of a cell reference's letters ("A1" 0, "AA7" 26);
// -1 when the reference does not start with a capital letter or names a
// column past XFD, the last of 16,384.
int64_t ds_xlsx_column_of_reference(const char *reference);
