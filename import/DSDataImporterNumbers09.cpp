#include "DSDataImporterNumbers09.h"

#include "DSImportError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <strings.h>

#include "DSCalendar.h"
#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSSheetTableBuilder.h"
#include "DSTableLink.h"
#include "DSZipArchive.h"
#include "ds_time_units.h"
#include "ds_xml_part.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {
const char kIndex[] = "index.xml";
const char kNoIndex[] = "Unable to locate index.xml in the zip archive";
} // namespace

// The state of one pass over "index.xml". Which of names, builder, table
// names and wanted table a hook gives decides what the pass gathers.
struct DS_numbers_ctx_s {
    bool in_workspace = false, in_grid = false, in_datasource = false, in_date = false, in_text = false;
    bool in_paragraph = false, in_popup = false, in_menu_choices = false, header_done = false;
    int64_t numrows = 0, numcols = 0, row = 0, column = 0, depth = 0;

    // The cell being read: at most one value, delivered when it ends.
    bool has_value = false;
    DSSheetCellKind kind = DSSheetCellKind::Blank;
    std::string value;
    double number = 0;
    double date = NAN;
    int64_t date_style = -1;
    std::string text;       // characters of the current paragraph
    std::string identifier; // ID of the current text cell
    std::string choice;     // text of a menu choice being read

    std::map<int64_t, std::string> date_formats;
    std::map<std::string, std::string> menu_choices;
    std::vector<int64_t> row_cells, column_cells;

    std::vector<std::string> *names = nullptr;
    std::vector<std::string> *table_names = nullptr;
    std::vector<int64_t> *table_rows = nullptr;
    std::string sheet_name;
    const std::string *wanted = nullptr;

    const DSManagedObjectModel *model = nullptr;
    DSManagedObjectContext *context = nullptr;
    DSExternalTableLink *link = nullptr;
    DSDataTable *table = nullptr; // the wanted table, once its grid starts
    std::unique_ptr<DSSheetTableBuilder> builder;
    bool building = false, built = false;
    int64_t built_records = 0;
    int64_t row_limit = 0;

    DSDataImporter *importer = nullptr;
    XML_Parser parser = nullptr;
    DSCalendar calendar;
    std::optional<DSError> failure;
};

namespace {

using Ctx = DS_numbers_ctx_s;

// The local name alone or behind the prefix and a colon, without regard to case.
bool name_is(const char *name, const char *prefix, const char *local)
{
    if (strcasecmp(name, local) == 0)
        return true;
    const size_t n = std::strlen(prefix);
    return strncasecmp(name, prefix, n) == 0 && name[n] == ':' && strcasecmp(name + n + 1, local) == 0;
}

const char *attribute(const char **attributes, const char *prefix, const char *local, const char *fallback)
{
    for (int i = 0; attributes[i]; i += 2)
        if (name_is(attributes[i], prefix, local))
            return attributes[i + 1];
    return fallback;
}

int64_t int_attribute(const char **attributes, const char *local, int64_t fallback)
{
    const char *v = attribute(attributes, "sf", local, nullptr);
    if (!v)
        return fallback;
    int64_t value = 0;
    const char *end = v + std::strlen(v);
    const auto r = std::from_chars(v, end, value);
    return r.ec == std::errc() && r.ptr == end ? value : fallback;
}

bool is_wanted(const Ctx *c)
{
    return !c->wanted || (c->table_names && !c->table_names->empty() && c->table_names->back() == *c->wanted);
}

bool aborted(Ctx *c)
{
    if (c->importer->asyncAbort()) {
        XML_StopParser(c->parser, XML_FALSE);
        return true;
    }
    return false;
}

int64_t row_cells(const Ctx *c, int64_t row)
{
    return row >= 0 && static_cast<size_t>(row) < c->row_cells.size() ? c->row_cells[row] : c->numcols;
}

int64_t column_cells(const Ctx *c, int64_t column)
{
    return column >= 0 && static_cast<size_t>(column) < c->column_cells.size() ? c->column_cells[column]
                                                                                : c->numrows;
}

// The rows that may hold a cell: every listed row, and the others up to
// the largest cell count of the columns they have (each row not listed has
// numcols columns; a column not listed has cells in every row). Past them
// the grid holds nothing, whatever size it claims.
int64_t rows_with_cells(const Ctx *c)
{
    const size_t columns = static_cast<size_t>(c->numcols);
    int64_t last = columns > c->column_cells.size() ? c->numrows : 0;
    for (size_t i = 0; i < columns && i < c->column_cells.size(); ++i)
        last = std::max(last, c->column_cells[i]);
    return std::max(static_cast<int64_t>(c->row_cells.size()), last);
}

void add_empty(Ctx *c, int64_t column)
{
    if (c->building && c->header_done && column >= 0 && static_cast<size_t>(column) < c->builder->columnCount())
        c->builder->appendEmpty(static_cast<size_t>(column));
}

// Moves from the current position to the next one that has a cell (step
// once first when asked). Positions without a cell give their column an
// empty value, so that every record has one value in every column.
void settle(Ctx *c, bool step)
{
    if (step)
        ++c->column;
    while (c->row < c->numrows) {
        if (c->column < row_cells(c, c->row)) {
            if (column_cells(c, c->column) > c->row)
                return;
            if (c->row > 0)
                add_empty(c, c->column);
            ++c->column;
            continue;
        }
        if (c->row > 0 && c->building) {
            for (int64_t i = c->column; i < static_cast<int64_t>(c->builder->columnCount()); ++i)
                add_empty(c, i);
        }
        if (c->row == 0)
            c->header_done = true;
        c->column = 0;
        ++c->row;
        if (c->building && c->numrows > 0)
            c->importer->updateTableDataProgress(static_cast<double>(c->row) / static_cast<double>(c->numrows));
    }
}

std::string date_label(const Ctx *c, double date)
{
    double interval = 0;
    const double day = ds_time_floor_day(&interval, date);
    return ds_iso_time_label(&c->calendar, date, day == date ? 86400 : 1);
}

// Delivers the value of the cell that has just ended at the current position.
void deliver(Ctx *c)
{
    if (!is_wanted(c))
        return;
    if (!c->header_done) {
        std::string name;
        if (c->has_value)
            name = c->kind == DSSheetCellKind::Date ? date_label(c, c->date) : c->value;
        if (c->names)
            c->names->push_back(name);
        if (c->building)
            c->builder->addName(name);
        return;
    }
    if (!c->building || c->column >= static_cast<int64_t>(c->builder->columnCount()))
        return;
    if (!c->has_value) {
        add_empty(c, c->column);
        return;
    }
    DSSheetCell cell;
    cell.kind = c->kind;
    cell.number = c->number;
    std::string label;
    if (c->kind == DSSheetCellKind::Date) {
        cell.time = c->date;
        const auto pattern = c->date_formats.find(c->date_style);
        if (pattern != c->date_formats.end())
            cell.datePattern = pattern->second.c_str();
        if (std::isnan(c->date))
            cell.kind = DSSheetCellKind::Missing;
        else
            label = date_label(c, c->date);
        cell.text = label.c_str();
        cell.length = label.size();
    } else {
        if (c->kind == DSSheetCellKind::Number || c->kind == DSSheetCellKind::Duration) {
            cell.number = ds_sheet_number_from_text(c->value.data(), c->value.size());
            if (std::isnan(cell.number))
                cell.kind = DSSheetCellKind::Missing;
        }
        cell.text = c->value.c_str();
        cell.length = c->value.size();
    }
    c->builder->appendCell(static_cast<size_t>(c->column), cell);
}

void set_value(Ctx *c, DSSheetCellKind kind, std::string value)
{
    c->has_value = true;
    c->kind = kind;
    c->value = std::move(value);
}

void numbers09_start_element(void *user, const char *name, const char **attributes)
{
    Ctx *c = static_cast<Ctx *>(user);
    if (aborted(c))
        return;
    // A paragraph's text runs on through its inner elements.
    if (!c->in_paragraph)
        c->text.clear();
    if (name_is(name, "ls", "workspace")) {
        c->in_workspace = true;
        c->sheet_name = attribute(attributes, "ls", "workspace-name", "Sheet");
        return;
    }
    if (!c->in_workspace)
        return;
    if (!c->in_grid && name_is(name, "sf", "tabular-model")) {
        if (c->table_names)
            c->table_names->push_back(c->sheet_name + " (" + attribute(attributes, "sf", "name", "Table") + ")");
        return;
    }
    if (!c->in_grid && name_is(name, "sf", "grid")) {
        c->numcols = std::max<int64_t>(0, int_attribute(attributes, "numcols", 0));
        c->numrows = std::max<int64_t>(0, int_attribute(attributes, "numrows", 0));
        c->header_done = false;
        if (c->table_rows)
            c->table_rows->push_back(c->numrows);
        c->row_cells.clear();
        c->column_cells.clear();
        if (c->row_limit > 0 && c->row_limit + 1 < c->numrows)
            c->numrows = c->row_limit + 1;
        c->building = false;
        if (c->numrows > 0 && c->model && !c->built && c->wanted && is_wanted(c)) {
            c->table = c->context->insertNewObject<DSDataTable>("DSDataTable");
            c->builder = std::make_unique<DSSheetTableBuilder>(c->context, c->model, c->table, c->link, false);
            if (!c->builder->isReady()) {
                c->failure = ds_make_error(DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
                XML_StopParser(c->parser, XML_FALSE);
                return;
            }
            c->table->setName(*c->wanted);
            c->building = true;
            if (c->names)
                c->names->clear();
        }
        c->in_grid = true;
        return;
    }
    if (!c->in_grid)
        return;
    if (!c->in_datasource) {
        if (name_is(name, "sf", "grid-row"))
            c->row_cells.push_back(int_attribute(attributes, "nc", c->numcols));
        else if (name_is(name, "sf", "grid-column"))
            c->column_cells.push_back(int_attribute(attributes, "nc", c->numrows));
        else if (name_is(name, "sf", "datasource")) {
            c->row = c->column = 0;
            c->depth = 0;
            c->in_datasource = true;
            c->numrows = std::min(c->numrows, rows_with_cells(c));
            settle(c, false);
        }
        return;
    }
    ++c->depth;
    if (c->depth == 1) {
        c->has_value = false;
        c->kind = DSSheetCellKind::Blank;
        c->value.clear();
    }
    if (name_is(name, "sf", "t")) {
        c->in_text = true;
        c->identifier = attribute(attributes, "sfa", "ID", "");
        c->choice.clear();
        return;
    }
    if (name_is(name, "sf", "pm")) {
        c->in_popup = true;
        return;
    }
    if (c->in_popup && name_is(name, "sf", "menu-choices")) {
        c->in_menu_choices = true;
        return;
    }
    if (c->in_popup && !c->in_menu_choices && name_is(name, "sf", "proxied-cell-ref")) {
        const char *ref = attribute(attributes, "sfa", "IDREF", nullptr);
        const auto found = ref ? c->menu_choices.find(ref) : c->menu_choices.end();
        if (found != c->menu_choices.end())
            set_value(c, DSSheetCellKind::Text, found->second);
        return;
    }
    if (c->in_menu_choices) {
        if (c->in_text && name_is(name, "sf", "ct"))
            c->choice = attribute(attributes, "sfa", "s", "");
        else if (c->in_text && name_is(name, "sf", "p"))
            c->in_paragraph = true;
        return;
    }
    if (name_is(name, "sf", "n")) {
        set_value(c, DSSheetCellKind::Number, attribute(attributes, "sf", "v", "0"));
    } else if (name_is(name, "sf", "du")) {
        set_value(c, DSSheetCellKind::Duration, attribute(attributes, "sf", "du", "0"));
    } else if (name_is(name, "sf", "d")) {
        c->date = NAN;
        c->date_style = -1;
        for (int i = 0; attributes[i]; i += 2) {
            if (name_is(attributes[i], "sf", "cell-date")) {
                double seconds = NAN;
                const char *v = attributes[i + 1];
                const auto r = std::from_chars(v, v + std::strlen(v), seconds);
                c->date = r.ec == std::errc() ? seconds : NAN;
            } else if (name_is(attributes[i], "sf", "s")) {
                long style = -1;
                if (std::sscanf(attributes[i + 1], "SFTCellStyle-%ld", &style) == 1)
                    c->date_style = style;
            }
        }
        c->in_date = true;
        c->has_value = true;
        c->kind = DSSheetCellKind::Date;
    } else if (c->in_date && name_is(name, "sf", "date-format")) {
        if (const char *fmt = attribute(attributes, "sf", "fmt", nullptr); fmt && c->date_style >= 0)
            c->date_formats.emplace(c->date_style, fmt);
    } else if (c->in_text && name_is(name, "sf", "ct")) {
        set_value(c, DSSheetCellKind::Text, attribute(attributes, "sfa", "s", ""));
    } else if (c->in_text && name_is(name, "sf", "p")) {
        c->in_paragraph = true;
    }
}

void numbers09_characters(void *user, const char *s, int len)
{
    Ctx *c = static_cast<Ctx *>(user);
    if (!c->in_paragraph)
        return;
    if (aborted(c))
        return;
    c->text.append(s, static_cast<size_t>(len));
}

void numbers09_end_element(void *user, const char *name)
{
    Ctx *c = static_cast<Ctx *>(user);
    if (aborted(c))
        return;
    if (name_is(name, "ls", "workspace")) {
        c->in_workspace = false;
        return;
    }
    if (c->in_datasource && c->depth == 0 && name_is(name, "sf", "datasource")) {
        c->in_datasource = false;
        return;
    }
    if (c->in_grid && !c->in_datasource && name_is(name, "sf", "grid")) {
        c->in_grid = false;
        if (c->building) {
            c->building = false;
            c->built = true;
            // The rows the grid lists or its cells reach: a size the file
            // claims past them is no record.
            const int64_t reached = c->row + (c->column > 0 ? 1 : 0);
            c->built_records =
                std::min(c->numrows, std::max(static_cast<int64_t>(c->row_cells.size()), reached)) - 1;
        }
        return;
    }
    if (!c->in_datasource)
        return;
    if (name_is(name, "sf", "d")) {
        c->in_date = false;
    } else if (name_is(name, "sf", "t")) {
        if (c->in_menu_choices && !c->identifier.empty())
            c->menu_choices[c->identifier] = c->choice;
        c->in_text = false;
    } else if (name_is(name, "sf", "pm")) {
        c->menu_choices.clear();
        c->in_popup = false;
    } else if (name_is(name, "sf", "menu-choices")) {
        c->in_menu_choices = false;
    } else if (c->in_paragraph && name_is(name, "sf", "p")) {
        c->in_paragraph = false;
        if (c->in_menu_choices) {
            c->choice += (c->choice.empty() ? "" : "\n") + c->text;
        } else {
            // The paragraphs of a rich text are one value, a line each.
            const bool first = !c->has_value || c->kind != DSSheetCellKind::Text;
            set_value(c, DSSheetCellKind::Text, first ? c->text : c->value + "\n" + c->text);
        }
    }
    if (--c->depth == 0) {
        if (c->row < c->numrows) {
            deliver(c);
            settle(c, true);
        }
    }
    if (!c->in_paragraph)
        c->text.clear();
}

void set_parser(void *user, XML_Parser parser) { static_cast<Ctx *>(user)->parser = parser; }

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

} // namespace

bool DSDataImporterNumbers09::parseArchive(DSZipArchive &zip, DS_numbers_ctx_s *context, DSError *error)
{
    context->importer = this;
    const DSZipArchive::Located located = ds_parse_xml_entry(
        zip, kIndex, {numbers09_start_element, numbers09_end_element, numbers09_characters}, context, set_parser,
        error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, kNoIndex);
    if (located != DSZipArchive::Located::Found)
        return false;
    if (context->failure) {
        if (error)
            *error = *context->failure;
        return false;
    }
    return true;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterNumbers09::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model,
                                          DSError *error)
{
    DSZipArchive zip;
    if (!zip.open(path, error))
        return std::nullopt;
    std::vector<std::string> names;
    std::vector<int64_t> rows;
    DS_numbers_ctx_s c;
    c.table_names = &names;
    c.table_rows = &rows;
    if (!parseArchive(zip, &c, error) || asyncAbort())
        return std::nullopt;
    std::vector<DSExternalTableLink *> links;
    for (size_t i = 0; i < names.size(); ++i) {
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(names[i]);
        link->setRelative_size(i < rows.size() ? rows[i] : 0);
        links.push_back(link);
    }
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterNumbers09::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                                 const DSManagedObjectModel *model, DSError *error)
{
    DSZipArchive zip;
    if (!zip.open(path, error))
        return std::nullopt;
    std::vector<std::string> names, tables;
    const std::string wanted = link->path_within_source();
    DS_numbers_ctx_s c;
    c.names = &names;
    c.table_names = &tables;
    c.wanted = &wanted;
    if (!parseArchive(zip, &c, error) || asyncAbort())
        return std::nullopt;
    return ds_sheet_column_links(names, scratchContext(model));
}

DSDataTable *DSDataImporterNumbers09::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                                   const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    DSZipArchive zip;
    if (!zip.open(path, error))
        return nullptr;
    std::vector<std::string> names, tables;
    const std::string wanted = link->path_within_source();
    DS_numbers_ctx_s c;
    c.names = &names;
    c.table_names = &tables;
    c.wanted = &wanted;
    c.model = model;
    c.context = scratchContext(model);
    c.link = link;
    c.row_limit = ds_effective_row_limit(link);
    if (!parseArchive(zip, &c, error) || asyncAbort())
        return nullptr;
    if (!c.built)
        return nullptr;
    if (c.builder->outOfMemory()) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_name(path) + "”.");
        return nullptr;
    }
    if (!saveTable(c.table, c.built_records, link, error))
        return nullptr;
    return c.table;
}
