/*
 * Reads Excel xlsx workbooks, which are zip archives of XML parts, by running expat callbacks over
 * each part with a context struct as their user data. parseWorkbookInZipFile comes first in each
 * import method, since it finds the sheets and the entries of the shared strings and styles; the
 * strings must then be loaded before a sheet is parsed, and the styles too when a table is wanted.
 * The worksheet callbacks serve two modes through SheetContext: collecting the header names only,
 * or filling a DSSheetTableBuilder row by row. Callbacks cannot return errors, so they stop the
 * parser and leave a failure in the context, which parse_sheet passes on.
 */
#include "DSDataImporterXLSX.h"

#include "DSImportError.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <strings.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSSheetTableBuilder.h"
#include "DSTableLink.h"
#include "DSZipArchive.h"
#include "ds_excel_builtin_formats.h"
#include "ds_xml_part.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Columns A to XFD.
constexpr int64_t kMaximumColumns = 16384;

const char kNoWorkbook[] = "Unable to locate workbook.xml in zip file";
const char kNoStyles[] = "Unable to locate styles.xml in zip file";
const char kNoSheet[] = "Unable to locate sheet.xml in zip file";

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// Spaces at both ends are dropped and the rest must be a number as a whole: " 12 " gives 12, "12a"
// and a null text fail. After a failure *value may have changed all the same, since "12a" stores
// 12 before the check of r.ptr, so callers must not use it then.
bool parse_int64(const char *text, int64_t *value)
{
    if (!text)
        return false;
    const char *end = text + std::strlen(text);
    while (text < end && *text == ' ')
        ++text;
    while (end > text && end[-1] == ' ')
        --end;
    const auto r = std::from_chars(text, end, *value);
    return r.ec == std::errc() && r.ptr == end && text != end;
}

// Reads an entry whole; a missing one gives NotFound without an error.
DSZipArchive::Located read_part(DSZipArchive &zip, const std::string &name, std::string &bytes, DSError *error)
{
    return zip.read(name, bytes, error);
}

// --- Workbook and its relationships

struct WorkbookContext {
    // The importer is polled for an abort in the callback; the parser is kept because
    // XML_StopParser needs it and the callback gets only this context.
    DSDataImporter *importer = nullptr;
    XML_Parser parser = nullptr;
    // names and ids run in parallel: entry i of both belongs to the i-th named sheet element.
    std::vector<std::string> names;
    std::vector<std::string> ids;
    bool is1904 = false;
    // Set by the first date1904 attribute, so that a later one cannot change the flag.
    bool seen1904 = false;
};

void set_parser_workbook(void *user, XML_Parser parser) { static_cast<WorkbookContext *>(user)->parser = parser; }

void workbook_start(void *user, const char *name, const char **attributes)
{
    auto *c = static_cast<WorkbookContext *>(user);
    if (c->importer->asyncAbort()) {
        // XML_FALSE ends the parse for good; it cannot be resumed.
        XML_StopParser(c->parser, XML_FALSE);
        return;
    }
    if (ds_xml_name_is(name, "workbookPr")) {
        if (const char *v = ds_xml_attribute(attributes, "date1904"); v && !c->seen1904) {
            c->seen1904 = true;
            c->is1904 = strcasecmp(v, "true") == 0 || std::strcmp(v, "1") == 0;
        }
    } else if (ds_xml_name_is(name, "sheet")) {
        const char *sheetName = ds_xml_attribute(attributes, "name");
        if (!sheetName)
            return;
        std::string id;
        // The relationship's identifier, under whatever prefix the file
        // gave its namespace ("r:id").
        for (int i = 0; attributes[i]; i += 2) {
            // Only prefixed attributes are looked at, so the plain "sheetId" is not mistaken for
            // the relationship's identifier. Attributes come as name and value pairs, hence the
            // step of two.
            const char *colon = std::strrchr(attributes[i], ':');
            if (colon && strcasecmp(colon + 1, "id") == 0) {
                id = attributes[i + 1];
                break;
            }
        }
        // A sheet without an identifier still pushes an empty one, which keeps the two lists in
        // step.
        c->names.emplace_back(sheetName);
        c->ids.push_back(id);
    }
}

struct Relationship {
    std::string type;
    std::string target;
};

struct RelationshipsContext {
    std::map<std::string, Relationship> byId;
};

void relationships_start(void *user, const char *name, const char **attributes)
{
    auto *c = static_cast<RelationshipsContext *>(user);
    if (strcasecmp(name, "Relationship") != 0)
        return;
    const char *id = ds_xml_attribute(attributes, "Id");
    const char *type = ds_xml_attribute(attributes, "Type");
    const char *target = ds_xml_attribute(attributes, "Target");
    // The first relationship of an identifier wins. A missing type is kept as an empty string,
    // which parseWorkbookInZipFile accepts as a worksheet.
    if (id && target && !c->byId.count(id))
        c->byId[id] = Relationship{type ? type : "", target};
}

// Compares only what follows the last slash, without regard to case, so a type ending in
// "/relationships/styles" matches "styles" whatever stands before it.
bool type_is(const std::string &type, const char *last)
{
    const size_t slash = type.rfind('/');
    return strcasecmp(type.c_str() + (slash == std::string::npos ? 0 : slash + 1), last) == 0;
}

// A relationship's target as an entry name: relative to "xl/", or from the
// package root with a leading slash; "." and ".." steps are resolved and
// a target that climbs out of the package is none.
std::optional<std::string> entry_of_target(const std::string &target)
{
    std::vector<std::string> parts;
    std::string path = target;
    if (path.empty())
        return std::nullopt;
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and "/xl/styles.xml" becomes
    // "xl/styles.xml". "../a.xml" removes the "xl" and gives "a.xml", while "../../a.xml" finds
    // nothing left to remove and gives none.
    if (path[0] != '/')
        parts.push_back("xl");
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // The last part has no slash after it, so the end of the path stands in; start then passes
        // path.size() and the loop ends. Empty parts from doubled, leading or trailing slashes are
        // skipped below.
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    // A target such as "/" or ".." leaves no parts and so names no entry.
    return out.empty() ? std::nullopt : std::optional<std::string>(out);
}

// --- Shared strings

struct StringsContext {
    DSDataImporter *importer = nullptr;
    XML_Parser parser = nullptr;
    // Cells refer to these by position, so the order and number of the si elements must be kept
    // exactly.
    std::vector<std::string> strings;
    std::string text;
    // Text counts only inside a t element within si and outside rPh, which holds phonetic hints
    // for the text and would otherwise be mixed into it.
    bool in_si = false, in_rph = false, in_t = false;
};

void set_parser_strings(void *user, XML_Parser parser) { static_cast<StringsContext *>(user)->parser = parser; }

void strings_start(void *user, const char *name, const char **)
{
    auto *c = static_cast<StringsContext *>(user);
    if (c->importer->asyncAbort()) {
        XML_StopParser(c->parser, XML_FALSE);
        return;
    }
    if (ds_xml_name_is(name, "si")) {
        // Cleared once per si and not per t, so the runs of a rich text join: runs "Ab" and "cd"
        // give "Abcd".
        c->text.clear();
        c->in_si = true;
    } else if (ds_xml_name_is(name, "rPh")) {
        c->in_rph = true;
    } else if (ds_xml_name_is(name, "t") && c->in_si && !c->in_rph) {
        c->in_t = true;
    }
}

void strings_end(void *user, const char *name)
{
    auto *c = static_cast<StringsContext *>(user);
    if (c->importer->asyncAbort()) {
        XML_StopParser(c->parser, XML_FALSE);
        return;
    }
    if (ds_xml_name_is(name, "t")) {
        c->in_t = false;
    } else if (ds_xml_name_is(name, "rPh")) {
        c->in_rph = false;
    } else if (ds_xml_name_is(name, "si")) {
        // An empty string is pushed as well; leaving it out would shift the number of every string
        // after it.
        c->strings.push_back(c->text);
        c->text.clear();
        c->in_si = false;
    }
}

// Expat may hand over one text in several pieces, without a terminating zero, so each piece is
// appended by its length.
void strings_characters(void *user, const char *s, int len)
{
    auto *c = static_cast<StringsContext *>(user);
    if (c->in_t)
        c->text.append(s, static_cast<size_t>(len));
}

// --- Styles

struct StylesContext {
    DSDataImporter *importer = nullptr;
    XML_Parser parser = nullptr;
    // Owned by the caller, who may have filled it with codes before; the file's own codes are
    // added to it.
    std::map<int64_t, std::string> *codes = nullptr;
    // The position is the style number a cell carries, the value is the number format's
    // identifier, the key into codes.
    std::vector<int64_t> xfs;
    bool in_numfmts = false, in_cellxfs = false;
};

void set_parser_styles(void *user, XML_Parser parser) { static_cast<StylesContext *>(user)->parser = parser; }

void styles_start(void *user, const char *name, const char **attributes)
{
    auto *c = static_cast<StylesContext *>(user);
    if (c->importer->asyncAbort()) {
        XML_StopParser(c->parser, XML_FALSE);
        return;
    }
    if (ds_xml_name_is(name, "numFmts")) {
        c->in_numfmts = true;
    } else if (ds_xml_name_is(name, "cellXfs")) {
        // Tracked because xf elements also occur under cellStyleXfs; counting those would shift
        // the style numbers.
        c->in_cellxfs = true;
    } else if (c->in_numfmts && ds_xml_name_is(name, "numFmt")) {
        const char *code = ds_xml_attribute(attributes, "formatCode");
        int64_t id = 0;
        // Assignment, not insertion: a code in the file replaces a built-in one with the same
        // identifier.
        if (code && parse_int64(ds_xml_attribute(attributes, "numFmtId"), &id))
            (*c->codes)[id] = code;
    } else if (c->in_cellxfs && ds_xml_name_is(name, "xf")) {
        int64_t id = 0;
        // Every xf must take its place in the list, so one with a missing or unreadable identifier
        // gets 0. The reset is needed because parse_int64 can leave a partial number behind when
        // it fails.
        if (!parse_int64(ds_xml_attribute(attributes, "numFmtId"), &id))
            id = 0;
        c->xfs.push_back(id);
    }
}

void styles_end(void *user, const char *name)
{
    auto *c = static_cast<StylesContext *>(user);
    if (ds_xml_name_is(name, "numFmts"))
        c->in_numfmts = false;
    else if (ds_xml_name_is(name, "cellXfs"))
        c->in_cellxfs = false;
}

// --- Worksheet

enum class CellType { Number, Boolean, SharedString, String, Error, Date, Other };

// State of one worksheet parse. Either builder or names must be set: with a builder, strings, xfs
// and codes are needed as well, and with names alone the parse has to stop after the header, since
// data cells go to the builder.
struct SheetContext {
    DSDataImporter *importer = nullptr; // none: no abort polling
    XML_Parser parser = nullptr;
    const std::vector<std::string> *strings = nullptr;
    const std::vector<int64_t> *xfs = nullptr;
    const std::map<int64_t, std::string> *codes = nullptr;
    DSSheetTableBuilder *builder = nullptr; // none: names only
    std::vector<std::string> *names = nullptr;
    // Zero turns progress reports off.
    size_t total_bytes = 0;

    // The in_ flags tell which elements are open, since expat reports single tags without their
    // parents. skip_rest_of_row lasts until the row's end tag.
    bool in_sheet_data = false, in_row = false, in_cell = false, in_value = false, in_inline = false;
    bool in_text = false, in_phonetic = false, header_done = false, stop_after_header = false;
    bool has_value = false, skip_rest_of_row = false;
    int64_t record_count = 0;
    int64_t row_limit = 0;
    // -1 means the cell names no style and is passed on without a format.
    int64_t style = -1;
    CellType type = CellType::Number;
    // column is the zero-based column of the current cell, last_column the last one in this row
    // that already got its name or value. Both start each row at -1, so the first cell without a
    // reference lands in column 0.
    int64_t column = -1;
    int64_t last_column = -1;
    std::string text;
    std::optional<DSError> failure;
};

void set_parser_sheet(void *user, XML_Parser parser) { static_cast<SheetContext *>(user)->parser = parser; }

// Keeps the first failure only. Expat may still deliver some callbacks after a stop, such as the
// end tag of an empty element, and these must not replace the real cause.
void fail(SheetContext *c, const std::string &message)
{
    if (!c->failure)
        c->failure = ds_make_error(DSImportError::IndexOutOfRange, message);
    XML_StopParser(c->parser, XML_FALSE);
}

// Without an importer nothing is polled, and the caller has to check for an abort itself.
bool aborted(SheetContext *c)
{
    if (c->importer && c->importer->asyncAbort()) {
        XML_StopParser(c->parser, XML_FALSE);
        return true;
    }
    return false;
}

size_t header_count(const SheetContext *c) { return c->builder ? c->builder->columnCount() : c->names->size(); }

void add_name(SheetContext *c, std::string name)
{
    if (c->builder)
        c->builder->addName(std::move(name));
    else
        c->names->push_back(std::move(name));
}

// Gives an empty value to each column after last_column up to and including last, within the
// table's columns. With last_column 1, last 5 and four columns, it fills columns 2 and 3.
// last_column itself is not moved; the caller does that where needed.
void fill_empty_up_to(SheetContext *c, int64_t last)
{
    const int64_t n = static_cast<int64_t>(c->builder->columnCount());
    for (int64_t i = c->last_column + 1; i <= last && i < n; ++i)
        c->builder->appendEmpty(static_cast<size_t>(i));
}

// Exact and case-sensitive; end_data_cell keeps an error cell with another text as text.
bool is_error_code(const std::string &text)
{
    static const char *const kCodes[] = {"#N/A", "#VALUE!", "#REF!", "#NAME?", "#DIV/0!", "#NULL!", "#NUM!"};
    for (const char *code : kCodes)
        if (text == code)
            return true;
    return false;
}

void sheet_start(void *user, const char *name, const char **attributes)
{
    auto *c = static_cast<SheetContext *>(user);
    if (aborted(c))
        return;
    if (ds_xml_name_is(name, "sheetData")) {
        c->in_sheet_data = true;
    } else if (c->in_sheet_data && ds_xml_name_is(name, "row")) {
        c->in_row = true;
        c->column = -1;
        c->last_column = -1;
    } else if (c->in_row && ds_xml_name_is(name, "c")) {
        // Every field of the previous cell is reset, since a cell may leave out its style, type
        // and value. A cell without a type is a number.
        c->style = -1;
        c->type = CellType::Number;
        c->has_value = false;
        c->text.clear();
        bool referenced = false;
        for (int i = 0; attributes[i]; i += 2) {
            const char *key = attributes[i], *value = attributes[i + 1];
            if (strcasecmp(key, "s") == 0) {
                if (!parse_int64(value, &c->style) || c->style < 0) {
                    fail(c, std::string("Invalid style number “") + value + "” in a worksheet");
                    return;
                }
            } else if (strcasecmp(key, "t") == 0) {
                if (strcasecmp(value, "n") == 0)
                    c->type = CellType::Number;
                else if (strcasecmp(value, "b") == 0)
                    c->type = CellType::Boolean;
                else if (strcasecmp(value, "s") == 0)
                    c->type = CellType::SharedString;
                else if (strcasecmp(value, "inlineStr") == 0 || strcasecmp(value, "str") == 0)
                    c->type = CellType::String;
                else if (strcasecmp(value, "e") == 0)
                    c->type = CellType::Error;
                else if (strcasecmp(value, "d") == 0)
                    c->type = CellType::Date;
                else
                    c->type = CellType::Other;
            } else if (strcasecmp(key, "r") == 0) {
                // Only the letters of the reference are used; the row comes from the enclosing row
                // element, so "C5" gives column 2 in whatever row it stands.
                const int64_t column = ds_xlsx_column_of_reference(value);
                if (column < 0) {
                    fail(c, std::string("Invalid cell reference “") + value +
                                "” in a worksheet: columns go from A to XFD");
                    return;
                }
                c->column = column;
                referenced = true;
            }
        }
        // A cell without a reference is the one after the previous cell.
        if (!referenced) {
            // Column 16383, XFD, is the last one, so a cell following it has no column to go to.
            if (c->column + 1 >= kMaximumColumns) {
                fail(c, "A worksheet row holds more than 16,384 columns");
                return;
            }
            ++c->column;
        }
        // Set only after all checks: when a check fails on an empty c element, expat may still
        // report its end tag, and sheet_end then ignores the cell.
        c->in_cell = true;
    } else if (c->in_cell && ds_xml_name_is(name, "v")) {
        // Only v and inline texts are collected, so the text of a formula element in the same cell
        // does not get into the value.
        c->in_value = true;
        c->has_value = true;
        c->text.clear();
    } else if (c->in_cell && ds_xml_name_is(name, "is")) {
        c->in_inline = true;
        c->has_value = true;
        c->text.clear();
    } else if (c->in_inline && ds_xml_name_is(name, "rPh")) {
        c->in_phonetic = true;
    } else if (c->in_inline && !c->in_phonetic && ds_xml_name_is(name, "t")) {
        c->in_text = true;
    }
}

void sheet_characters(void *user, const char *s, int len)
{
    auto *c = static_cast<SheetContext *>(user);
    // Texts of cells past the last wanted column are not gathered at all.
    if (c->skip_rest_of_row || !(c->in_value || c->in_text))
        return;
    if (aborted(c))
        return;
    c->text.append(s, static_cast<size_t>(len));
}

// The shared string a cell's text numbers.
const std::string *shared_string(SheetContext *c)
{
    // Numbers count from 0, so "3" is the fourth string. A bad number stops the whole parse, and
    // callers must return on null without using the cell. The pointer leads into the context's
    // list, which stays unchanged during the parse.
    int64_t index = -1;
    if (!parse_int64(c->text.c_str(), &index) || index < 0 ||
        static_cast<uint64_t>(index) >= c->strings->size()) {
        fail(c, "Shared string number “" + c->text + "” is out of range: the workbook has " +
                    std::to_string(c->strings->size()) + " shared strings");
        return nullptr;
    }
    return &(*c->strings)[static_cast<size_t>(index)];
}

// Adds the cell's name after an empty name for each column skipped, so table columns keep the
// sheet's positions: names in B and D give "", B, "", D. Cells without a value add nothing by
// themselves, so the last header cell with a value sets the table's width.
void end_header_cell(SheetContext *c)
{
    // A cell for a column already named (references out of order) is dropped.
    if (!c->has_value || c->column <= c->last_column)
        return;
    std::string name = c->text;
    if (c->type == CellType::SharedString) {
        const std::string *s = shared_string(c);
        if (!s)
            return;
        name = *s;
    }
    for (int64_t i = c->last_column + 1; i < c->column; ++i)
        add_name(c, std::string());
    add_name(c, std::move(name));
    c->last_column = c->column;
}

void end_data_cell(SheetContext *c)
{
    const int64_t n = static_cast<int64_t>(c->builder->columnCount());
    // A cell to the right of the header's last name has no column and is dropped, along with the
    // rest of the row.
    if (c->column >= n) {
        c->skip_rest_of_row = true;
        return;
    }
    if (c->column <= c->last_column)
        return; // a second cell for a column already given its value
    if (!c->has_value)
        return; // blank: filled by the next cell or the row's end
    DSSheetCell cell;
    const std::string *value = &c->text;
    switch (c->type) {
    case CellType::Number: {
        cell.kind = DSSheetCellKind::Number;
        cell.number = ds_sheet_number_from_text(c->text.data(), c->text.size());
        // A text that is no number is blank if it is empty or only spaces, and otherwise a missing
        // value.
        if (std::isnan(cell.number))
            cell.kind = c->text.find_first_not_of(' ') == std::string::npos ? DSSheetCellKind::Blank
                                                                              : DSSheetCellKind::Missing;
        break;
    }
    case CellType::Boolean:
        cell.kind = DSSheetCellKind::Boolean;
        cell.number = ds_sheet_number_from_text(c->text.data(), c->text.size());
        // Only 0 and 1 are truth values; NaN fails both comparisons and becomes missing too.
        if (cell.number != 0 && cell.number != 1)
            cell.kind = DSSheetCellKind::Missing;
        break;
    case CellType::Error:
        cell.kind = is_error_code(c->text) ? DSSheetCellKind::Missing : DSSheetCellKind::Text;
        break;
    case CellType::Date:
        cell.kind = DSSheetCellKind::Date;
        break;
    case CellType::SharedString:
        value = shared_string(c);
        if (!value)
            return;
        cell.kind = DSSheetCellKind::Text;
        break;
    default:
        cell.kind = DSSheetCellKind::Text;
        break;
    }
    // The cell only borrows its text. For all types but shared strings that is c->text, which the
    // next cell overwrites, so the pointer holds just for the appendCell call below.
    cell.text = value->data();
    cell.length = value->size();
    if (c->style >= 0) {
        if (static_cast<uint64_t>(c->style) >= c->xfs->size()) {
            fail(c, "Style number " + std::to_string(c->style) + " is out of range: the workbook has " +
                        std::to_string(c->xfs->size()) + " cell formats");
            return;
        }
        // A format identifier without a known code is no failure; the cell is passed on without a
        // format.
        const auto found = c->codes->find((*c->xfs)[static_cast<size_t>(c->style)]);
        if (found != c->codes->end())
            cell.format = found->second.c_str();
    }
    // The gap is filled before the cell is appended, so that values reach the builder in column
    // order and no column falls behind.
    fill_empty_up_to(c, c->column - 1);
    c->builder->appendCell(static_cast<size_t>(c->column), cell);
    c->last_column = c->column;
    // The last column has its value, so nothing further in this row can be used.
    if (c->column >= n - 1)
        c->skip_rest_of_row = true;
}

void sheet_end(void *user, const char *name)
{
    auto *c = static_cast<SheetContext *>(user);
    if (aborted(c))
        return;
    if (ds_xml_name_is(name, "sheetData")) {
        c->in_sheet_data = false;
    } else if (c->in_row && ds_xml_name_is(name, "row")) {
        c->in_row = false;
        c->skip_rest_of_row = false;
        if (c->header_done) {
            // Blank cells at the row's end, and whole rows without cells, are filled here, so each
            // row after the header counts as a record and leaves all columns equally long.
            fill_empty_up_to(c, static_cast<int64_t>(c->builder->columnCount()) - 1);
            ++c->record_count;
            if (c->importer && c->total_bytes)
                c->importer->updateTableDataProgress(static_cast<double>(XML_GetCurrentByteIndex(c->parser)) /
                                                     static_cast<double>(c->total_bytes));
            // Stopping at the limit sets no failure, so the rows read so far are kept. This stop
            // and the one after the header rely on ds_parse_xml_entry returning Found for a parser
            // stopped from a callback.
            if (c->row_limit > 0 && c->record_count >= c->row_limit)
                XML_StopParser(c->parser, XML_FALSE);
        } else if (header_count(c) > 0) {
            // Rows before the first one with a value are not the header.
            c->header_done = true;
            if (c->stop_after_header)
                XML_StopParser(c->parser, XML_FALSE);
        }
    } else if (c->in_cell && ds_xml_name_is(name, "c")) {
        c->in_cell = false;
        if (!c->skip_rest_of_row) {
            if (!c->header_done)
                end_header_cell(c);
            else
                end_data_cell(c);
        }
    } else if (c->in_value && ds_xml_name_is(name, "v")) {
        c->in_value = false;
    } else if (c->in_inline && ds_xml_name_is(name, "is")) {
        c->in_inline = false;
        // The inner flags are cleared with the outer one, so no later text in the cell is taken
        // for inline text.
        c->in_text = false;
        c->in_phonetic = false;
    } else if (c->in_phonetic && ds_xml_name_is(name, "rPh")) {
        c->in_phonetic = false;
    } else if (c->in_text && ds_xml_name_is(name, "t")) {
        c->in_text = false;
    }
}

// Parses a worksheet as it is inflated.
bool parse_sheet(DSZipArchive &zip, const DSDataImporterXLSX::Workbook &workbook, size_t index, SheetContext &c,
                 DSError *error)
{
    const std::string &entry = workbook.sheetEntries[index];
    const DSZipArchive::Located located =
        ds_parse_xml_entry(zip, entry, {sheet_start, sheet_end, sheet_characters}, &c, set_parser_sheet, error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, kNoSheet);
    if (located != DSZipArchive::Located::Found)
        return false;
    // The callbacks' own failure is handed over here, after the parse has ended.
    if (c.failure) {
        ds_set_error(error, *c.failure);
        return false;
    }
    return true;
}

} // namespace

// Reads the leading capitals as a base-26 number with A as 1, then takes off 1. "AB12" gives 1,
// then 26 + 2 = 28, so 27; "XFD" gives 24, 630, 16384, so 16383. "XFE" would reach 16385 and gives
// -1. Testing after each letter also keeps a long run of letters from overflowing.
int64_t ds_xlsx_column_of_reference(const char *reference)
{
    if (!reference || reference[0] < 'A' || reference[0] > 'Z')
        return -1;
    int64_t column = 0;
    for (const char *p = reference; *p >= 'A' && *p <= 'Z'; ++p) {
        column = 26 * column + (*p - 'A' + 1);
        if (column > kMaximumColumns)
            return -1;
    }
    return column - 1;
}

bool DSDataImporterXLSX::parseWorkbookInZipFile(DSZipArchive &zip, Workbook &workbook, DSError *error)
{
    std::string bytes;
    DSZipArchive::Located located = read_part(zip, "xl/workbook.xml", bytes, error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, kNoWorkbook);
    if (located != DSZipArchive::Located::Found)
        return false;
    WorkbookContext c;
    c.importer = this;
    if (!ds_parse_xml_part(bytes, {workbook_start, nullptr, nullptr}, &c, set_parser_workbook, "xl/workbook.xml",
                           error))
        return false;
    // An abort returns false without an error, so callers see it only through asyncAbort.
    if (asyncAbort())
        return false;

    RelationshipsContext rels;
    bytes.clear();
    located = read_part(zip, "xl/_rels/workbook.xml.rels", bytes, error);
    // Only a read failure ends the import here. If the part is missing, rels stays empty and the
    // sheets are found by number below.
    if (located == DSZipArchive::Located::Failed)
        return false;
    if (located == DSZipArchive::Located::Found &&
        !ds_parse_xml_part(bytes, {relationships_start, nullptr, nullptr}, &rels, nullptr,
                           "xl/_rels/workbook.xml.rels", error))
        return false;

    // The caller's workbook is replaced only once both parts have been parsed. Entries that no
    // relationship names keep the defaults of a new Workbook.
    workbook = Workbook();
    workbook.is1904 = c.is1904;
    for (const auto &[id, rel] : rels.byId) {
        if (type_is(rel.type, "sharedStrings")) {
            if (auto entry = entry_of_target(rel.target))
                workbook.sharedStringsEntry = *entry;
        } else if (type_is(rel.type, "styles")) {
            if (auto entry = entry_of_target(rel.target))
                workbook.stylesEntry = *entry;
        }
    }
    // Each part is read once: a sheet naming a part an earlier sheet named
    // adds nothing.
    std::set<std::string> named;
    for (size_t i = 0; i < c.names.size(); ++i) {
        if (rels.byId.empty()) {
            // No relationships: worksheets by their number.
            workbook.sheetNames.push_back(c.names[i]);
            // The second sheet is looked for in "xl/worksheets/sheet2.xml"; whether the entry
            // exists shows only when it is located.
            workbook.sheetEntries.push_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
            continue;
        }
        const auto found = rels.byId.find(c.ids[i]);
        if (found == rels.byId.end()) {
            // One sheet without a known relationship fails the whole workbook, not just that
            // sheet.
            ds_set_error(error, DSImportError::PartMissing, "The workbook names no part for its sheet “" + c.names[i] + "”");
            return false;
        }
        // Chart and dialog sheets hold no cells.
        if (!found->second.type.empty() && !type_is(found->second.type, "worksheet"))
            continue;
        const std::optional<std::string> entry = entry_of_target(found->second.target);
        if (!entry) {
            ds_set_error(error, DSImportError::PartMissing, "The workbook names no part for its sheet “" + c.names[i] + "”");
            return false;
        }
        if (*entry == "xl/workbook.xml") {
            ds_set_error(error, DSImportError::PartMissing,
                         "The workbook names itself as the part of its sheet “" + c.names[i] + "”");
            return false;
        }
        if (!named.insert(*entry).second)
            continue;
        // Names and entries are pushed together, so one index serves both lists. Skipped sheets
        // leave no gap, and the index can therefore differ from the sheet's place in the workbook.
        workbook.sheetNames.push_back(c.names[i]);
        workbook.sheetEntries.push_back(*entry);
    }
    return true;
}

// A workbook without this part is valid and gives an empty list; a cell that still names a shared
// string then fails in shared_string. nullopt means a failure or, without an error, an abort.
std::optional<std::vector<std::string>>
DSDataImporterXLSX::parseSharedStringsInZipFile(DSZipArchive &zip, const Workbook &workbook, DSError *error)
{
    StringsContext c;
    c.importer = this;
    const DSZipArchive::Located located = ds_parse_xml_entry(
        zip, workbook.sharedStringsEntry, {strings_start, strings_end, strings_characters}, &c, set_parser_strings,
        error);
    if (located == DSZipArchive::Located::NotFound)
        return std::vector<std::string>();
    if (located == DSZipArchive::Located::Failed)
        return std::nullopt;
    if (asyncAbort())
        return std::nullopt;
    // A member is not moved by a plain return, so without std::move the whole list would be
    // copied.
    return std::move(c.strings);
}

// Returns the format identifier for each style number and adds the file's codes to formatCodes.
// Unlike the shared strings, a missing styles part is an error. After a failure formatCodes may
// already hold some of the file's codes.
std::optional<std::vector<int64_t>>
DSDataImporterXLSX::parseCellXFsInZipFile(DSZipArchive &zip, const Workbook &workbook,
                                          std::map<int64_t, std::string> &formatCodes, DSError *error)
{
    std::string bytes;
    const DSZipArchive::Located located = read_part(zip, workbook.stylesEntry, bytes, error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, kNoStyles);
    if (located != DSZipArchive::Located::Found)
        return std::nullopt;
    StylesContext c;
    c.importer = this;
    c.codes = &formatCodes;
    if (!ds_parse_xml_part(bytes, {styles_start, styles_end, nullptr}, &c, set_parser_styles, workbook.stylesEntry,
                           error))
        return std::nullopt;
    if (asyncAbort())
        return std::nullopt;
    return std::move(c.xfs);
}

// Runs the worksheet parse in its names-only mode. The parser stops at the end of the header row,
// before a data cell would need the builder, formats and codes left unset here. With no importer
// in the context an abort is noticed only after the parse.
std::optional<std::vector<std::string>>
DSDataImporterXLSX::namesOfColumnsInSheetAtIndex(size_t index, DSZipArchive &zip, const Workbook &workbook,
                                                 const std::vector<std::string> &strings, DSError *error)
{
    std::vector<std::string> names;
    SheetContext c;
    c.strings = &strings;
    c.names = &names;
    c.stop_after_header = true;
    if (!parse_sheet(zip, workbook, index, c, error))
        return std::nullopt;
    if (asyncAbort())
        return std::nullopt;
    return names;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterXLSX::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    DSZipArchive zip;
    if (!zip.open(path, error))
        return std::nullopt;
    Workbook workbook;
    if (!parseWorkbookInZipFile(zip, workbook, error))
        return std::nullopt;
    std::vector<DSExternalTableLink *> links;
    for (size_t i = 0; i < workbook.sheetNames.size() && !asyncAbort(); ++i) {
        // Locating each entry finds a missing sheet now, not at import, and makes it the current
        // entry, whose length is read below.
        const DSZipArchive::Located located = zip.locate(workbook.sheetEntries[i], error);
        if (located == DSZipArchive::Located::NotFound)
            ds_set_error(error, DSImportError::PartMissing, kNoSheet);
        if (located != DSZipArchive::Located::Found)
            return std::nullopt;
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(workbook.sheetNames[i]);
        // The length of the sheet's entry serves as its weight against the other sheets.
        link->setRelative_size(static_cast<int64_t>(zip.currentLength()));
        links.push_back(link);
    }
    if (asyncAbort())
        return std::nullopt;
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterXLSX::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                            const DSManagedObjectModel *model, DSError *error)
{
    DSZipArchive zip;
    if (!zip.open(path, error))
        return std::nullopt;
    Workbook workbook;
    if (!parseWorkbookInZipFile(zip, workbook, error))
        return std::nullopt;
    // Needed even for the names alone, since header cells usually hold numbers of shared strings.
    std::optional<std::vector<std::string>> strings = parseSharedStringsInZipFile(zip, workbook, error);
    if (!strings)
        return std::nullopt;
    std::vector<std::string> names;
    const std::string wanted = link->path_within_source();
    // The first sheet of that name is taken. If there is none, names stays empty and no error is
    // set.
    for (size_t i = 0; i < workbook.sheetNames.size(); ++i) {
        if (workbook.sheetNames[i] != wanted)
            continue;
        std::optional<std::vector<std::string>> found = namesOfColumnsInSheetAtIndex(i, zip, workbook, *strings, error);
        if (!found)
            return std::nullopt;
        names = std::move(*found);
        break;
    }
    if (asyncAbort())
        return std::nullopt;
    return ds_sheet_column_links(names, scratchContext(model));
}

DSDataTable *DSDataImporterXLSX::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                              const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    DSZipArchive zip;
    if (!zip.open(path, error))
        return nullptr;
    Workbook workbook;
    if (!parseWorkbookInZipFile(zip, workbook, error))
        return nullptr;
    const std::string wanted = link->path_within_source();
    // The count of sheets marks "not found", as no valid index can reach it.
    size_t index = workbook.sheetNames.size();
    for (size_t i = 0; i < workbook.sheetNames.size(); ++i) {
        if (workbook.sheetNames[i] == wanted) {
            index = i;
            break;
        }
    }
    // Tested before the strings and styles are read, so a sheet that is gone costs no further
    // parsing. It gives no table and no error.
    if (index == workbook.sheetNames.size())
        return nullptr;
    std::optional<std::vector<std::string>> strings = parseSharedStringsInZipFile(zip, workbook, error);
    if (!strings)
        return nullptr;
    std::map<int64_t, std::string> codes;
    // The built-in codes must be in place before the styles are parsed, so that the file's own
    // codes can replace them. The position in the table is the format's identifier.
    for (int i = 0; i < ds_excel_builtin_format_count; ++i)
        codes[i] = ds_excel_builtin_formats[i];
    std::optional<std::vector<int64_t>> xfs = parseCellXFsInZipFile(zip, workbook, codes, error);
    if (!xfs)
        return nullptr;

    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    DSSheetTableBuilder builder(context, model, table, link, workbook.is1904);
    builder.setBooleanTextAsDigit(true);
    if (!builder.isReady()) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    SheetContext c;
    // The context only points to the strings, formats, codes and builder, which are locals of this
    // method and must stay in place until the parse is over.
    c.importer = this;
    c.strings = &*strings;
    c.xfs = &*xfs;
    c.codes = &codes;
    c.builder = &builder;
    c.row_limit = ds_effective_row_limit(link);
    // Located ahead of parse_sheet because the entry's length has to be known when the first row
    // reports its progress.
    const DSZipArchive::Located located = zip.locate(workbook.sheetEntries[index], error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, kNoSheet);
    if (located != DSZipArchive::Located::Found)
        return nullptr;
    c.total_bytes = zip.currentLength();
    const bool parsed = parse_sheet(zip, workbook, index, c, error);
    zip.close();
    // Tested before anything is saved: a failed parse has set its error, while an abort leaves
    // without one.
    if (!parsed || asyncAbort())
        return nullptr;
    if (builder.outOfMemory()) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_name(path) + "”.");
        return nullptr;
    }
    // A worksheet without a header row holds no table.
    if (builder.columnCount() == 0)
        return nullptr;
    table->setName(wanted);
    // record_count leaves out the header row, and with a row limit it stops at that limit.
    if (!saveTable(table, c.record_count, link, error))
        return nullptr;
    return table;
}
