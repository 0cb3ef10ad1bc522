#pragma once

#include <string>

#include "DSDataImporter.h"

class DSBiffWorkbook;
struct ds_biff_cell_s;
class DSSheetTableBuilder;

// Excel 97-2003 workbooks (xls), one table per sheet. The first non-empty
// row of a sheet names the columns; each column takes the kind its first
// non-blank cell calls for, by the record that held the cell and its
// number format (dates by format, the workbook's 1904 flag). A sheet of a
// single row gives no table.
class DSDataImporterXLS : public DSDataImporter {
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

    // The table of one sheet, saved; none when the sheet holds a single row
    // or cannot be read (then with an error).
    DSDataTable *parseWorkSheet(const DSBiffWorkbook &workbook, size_t index, const std::string &name,
                                DSExternalTableLink *link, const DSManagedObjectModel *model, DSError *error);
};

// No cell, a BLANK cell, or a text cell whose text is empty or spaces.
bool xls_cell_is_blank(const ds_biff_cell_s *cell);
