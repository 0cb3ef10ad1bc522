/*
 * Reads Excel 97-2003 workbooks through DSBiffWorkbook and turns their sheets into table links,
 * column links or a stored table. Each of the three overridden methods opens the file anew and
 * finds a sheet again by the name kept in the link's path_within_source, so the first sheet of
 * that name is the one read. tableForLink hands the sheet to parseWorkSheet, which takes names
 * from the first non-empty row and feeds the later rows to a DSSheetTableBuilder. A null result
 * can also come without an error: after an abort, or where there is nothing to import.
 */
#include "DSDataImporterXLS.h"

#include "DSImportError.h"

#include <charconv>
#include <filesystem>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSSheetTableBuilder.h"
#include "DSTableLink.h"
#include "ds_biff_workbook.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// A cell's text as a name or a text value: a number in its shortest form.
std::string cell_text(const ds_biff_cell_s &cell)
{
    switch (cell.value) {
    case ds_biff_value::text:
        return cell.text;
    case ds_biff_value::number: {
        char buffer[32];
        // to_chars writes no terminating zero, so the string is cut at r.ptr; 0.5 gives "0.5".
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, cell.number);
        return std::string(buffer, r.ptr);
    }
    case ds_biff_value::boolean:
        return cell.number != 0 ? "TRUE" : "FALSE";
    default:
        return std::string();
    }
}

// A row may hold cells and still be empty, since blank cells can be stored too; one cell that is
// not blank makes it count.
bool row_is_empty(const ds_biff_row_s &row)
{
    for (const ds_biff_cell_s &cell : row.cells)
        if (!xls_cell_is_blank(&cell))
            return false;
    return true;
}

bool open_workbook(DSBiffWorkbook &workbook, const std::string &path, const char *prefix, DSError *error)
{
    // The failure is caught in a local first so that only its message changes: the prefix and the
    // bare file name go in front, and the rest reaches the caller as the workbook set it.
    DSError failure;
    if (workbook.open(path, &failure))
        return true;
    failure.message = std::string(prefix) + file_name(path) + ": " + failure.message;
    ds_set_error(error, failure);
    return false;
}

} // namespace

bool xls_cell_is_blank(const ds_biff_cell_s *cell)
{
    if (!cell || cell->type == ds_biff_blank || cell->value == ds_biff_value::blank)
        return true;
    // Numbers, booleans and error values count as content, even 0 and FALSE.
    if (cell->value != ds_biff_value::text)
        return false;
    // Only the space character is ignored: a cell holding two spaces is blank, one holding a tab
    // is not. An empty text also gives npos.
    return cell->text.find_first_not_of(' ') == std::string::npos;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterXLS::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    DSBiffWorkbook workbook;
    if (!open_workbook(workbook, path, "Error reading XLS file ", error))
        return std::nullopt;
    std::vector<DSExternalTableLink *> links;
    for (const ds_biff_sheet_s &sheet : workbook.sheets()) {
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(sheet.name);
        // Every sheet weighs the same, because no sheet's rows are read here to tell its size.
        link->setRelative_size(1);
        links.push_back(link);
    }
    return links;
}

// Takes the first non-empty row as parseWorkSheet does, but passes over blank cells, which there
// become columns with an empty name. The index is the cell's own column, so names in A and C give
// 0 and 2. If no sheet has the link's name, the list is empty and no error is set.
std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterXLS::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                           const DSManagedObjectModel *model, DSError *error)
{
    DSBiffWorkbook workbook;
    if (!open_workbook(workbook, path, "Error reading file ", error))
        return std::nullopt;
    std::vector<DSExternalColumnLink *> links;
    DSManagedObjectContext *context = scratchContext(model);
    const std::string wanted = link->path_within_source();
    for (size_t i = 0; i < workbook.sheets().size(); ++i) {
        if (workbook.sheets()[i].name != wanted)
            continue;
        std::vector<ds_biff_row_s> rows;
        int64_t last_row, last_col;
        DSError failure;
        if (!workbook.readSheet(i, rows, &last_row, &last_col, &failure)) {
            failure.message = "Error reading sheet " + std::to_string(i) + ": " + failure.message;
            ds_set_error(error, failure);
            return std::nullopt;
        }
        for (const ds_biff_row_s &row : rows) {
            if (row_is_empty(row))
                continue;
            for (const ds_biff_cell_s &cell : row.cells) {
                if (xls_cell_is_blank(&cell))
                    continue;
                auto *columnLink = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
                if (!columnLink)
                    break;
                columnLink->setSource_column_name(cell_text(cell));
                columnLink->setSource_column_index(cell.column);
                links.push_back(columnLink);
            }
            break;
        }
        break;
    }
    if (asyncAbort())
        return std::nullopt;
    return links;
}

DSDataTable *DSDataImporterXLS::parseWorkSheet(const DSBiffWorkbook &workbook, size_t index, const std::string &name,
                                               DSExternalTableLink *link, const DSManagedObjectModel *model,
                                               DSError *error)
{
    // Declared before the builder, so the cell texts that each DSSheetCell points into outlive it.
    std::vector<ds_biff_row_s> rows;
    int64_t last_row, last_col;
    DSError failure;
    if (!workbook.readSheet(index, rows, &last_row, &last_col, &failure)) {
        failure.message = "Error reading sheet " + std::to_string(index) + ": " + failure.message;
        ds_set_error(error, failure);
        return nullptr;
    }
    // A header without records gives no table, and that is not an error. Past this test last_row
    // is at least 1, so the progress division below cannot divide by zero.
    if (last_row <= 0 || last_col < 0)
        return nullptr;

    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    DSSheetTableBuilder builder(context, model, table, link, workbook.is1904());
    if (!builder.isReady()) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    table->setName(name);
    const int64_t limit = ds_effective_row_limit(link);
    bool header_done = false;
    int64_t records = 0;
    for (const ds_biff_row_s &row : rows) {
        // The limit counts records, not the header: a limit of 100 lets the header and 100
        // non-empty rows through, and 0 or less means no limit. Reaching it keeps the table, while
        // an abort is caught again after the loop.
        if (asyncAbort() || (limit > 0 && records >= limit))
            break;
        // Empty rows are neither header nor record, even between data rows.
        if (row_is_empty(row))
            continue;
        updateTableDataProgress(static_cast<double>(row.index) / static_cast<double>(last_row));
        size_t p = 0;
        // Walks every column, not just the stored cells, so gaps get a value too. p moves on only
        // at a match, which needs the cells in ascending column order: with cells in columns 0 and
        // 2 and last_col 3, columns 1 and 3 find no cell.
        for (int64_t k = 0; k <= last_col; ++k) {
            const ds_biff_cell_s *cell = nullptr;
            if (p < row.cells.size() && row.cells[p].column == k)
                cell = &row.cells[p++];
            if (!header_done) {
                // Blank header cells still add a name, so that column k of the table stays column
                // k of the sheet.
                builder.addName(xls_cell_is_blank(cell) ? std::string() : cell_text(*cell));
                continue;
            }
            if (static_cast<size_t>(k) >= builder.columnCount())
                break;
            if (xls_cell_is_blank(cell)) {
                builder.appendEmpty(static_cast<size_t>(k));
                continue;
            }
            DSSheetCell value;
            value.format = workbook.formatOfXF(cell->xf);
            switch (cell->value) {
            case ds_biff_value::number:
                value.kind = DSSheetCellKind::Number;
                break;
            case ds_biff_value::boolean:
                value.kind = DSSheetCellKind::Boolean;
                break;
            case ds_biff_value::error:
                value.kind = DSSheetCellKind::Missing;
                break;
            default:
                value.kind = DSSheetCellKind::Text;
                // Only a plain LABEL record is read for dates; shared and
                // formula texts stay texts.
                value.detectDates = cell->type == ds_biff_label;
                break;
            }
            value.number = cell->number;
            value.text = cell->text.c_str();
            value.length = cell->text.size();
            builder.appendCell(static_cast<size_t>(k), value);
        }
        if (header_done)
            ++records;
        else
            header_done = builder.columnCount() > 0;
    }
    // Checked before saving, so a table cut short by an abort is not saved.
    if (asyncAbort())
        return nullptr;
    if (builder.outOfMemory()) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import the sheet “" + name + "”.");
        return nullptr;
    }
    if (!saveTable(table, records, link, error))
        return nullptr;
    return table;
}

DSDataTable *DSDataImporterXLS::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                             const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    DSBiffWorkbook workbook;
    if (!open_workbook(workbook, path, "Error reading XLS file ", error))
        return nullptr;
    const std::string wanted = link->path_within_source();
    for (size_t i = 0; i < workbook.sheets().size(); ++i) {
        if (workbook.sheets()[i].name != wanted)
            continue;
        DSDataTable *table = parseWorkSheet(workbook, i, wanted, link, model, error);
        // An abort that came during the save still wins: the caller gets no table.
        if (asyncAbort())
            return nullptr;
        return table;
    }
    return nullptr;
}
