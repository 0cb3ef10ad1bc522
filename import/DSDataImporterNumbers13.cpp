#include "DSDataImporterNumbers13.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <sys/stat.h>

#include "DSCalendar.h"
#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSImportError.h"
#include "DSNumbers13TN.pb.h"
#include "DSNumbers13TST.pb.h"
#include "DSDateFormatterICU.h"
#include "DSSheetTableBuilder.h"
#include "DSTableLink.h"
#include "DSZipArchive.h"
#include "ds_numbers13_archive.h"
#include "ds_numbers13_cells.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr uint32_t kDocument = 1;
constexpr uint32_t kSheet = 2;
constexpr uint32_t kTableModel = 6001;
constexpr uint32_t kTile = 6002;

constexpr int kUTS35Notation = 2;

const char kIndexZip[] = "Index.zip";
const char kMetadata[] = "Index/Metadata.iwa";
const char kDocumentEntry[] = "Index/Document.iwa";

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The zip archive of a document: the file itself, or "Index.zip" in a package.
bool open_archive(const std::string &path, DSZipArchive &zip, DSError *error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        ds_set_error(error, DSImportError::ReadFailed, "Error reading file information");
        return false;
    }
    const std::string archive = S_ISDIR(st.st_mode) ? (std::filesystem::path(path) / kIndexZip).string() : path;
    return zip.open(archive, error);
}

// Reads and decompresses one object file; a missing entry fails with the
// message given.
bool read_object_file(DSZipArchive &zip, const std::string &name, const std::string &missing, std::string &out,
                      DSError *error)
{
    const DSZipArchive::Located located = zip.locate(name, error);
    if (located == DSZipArchive::Located::NotFound)
        ds_set_error(error, DSImportError::PartMissing, missing);
    if (located != DSZipArchive::Located::Found)
        return false;
    std::string stored;
    if (!zip.readCurrent(stored, error))
        return false;
    return ds_numbers13_decompress(stored, out, name, error);
}

bool locator_paths(DSZipArchive &zip, const std::string &locator, std::vector<std::string> &paths, DSError *error)
{
    std::string metadata;
    if (!read_object_file(zip, kMetadata, "Unable to locate metadata in zip file", metadata, error))
        return false;
    return ds_numbers13_locator_paths(metadata, locator, paths, error);
}


// The sheet of every object a sheet places: its name and its position.
struct Sheets {
    std::map<uint64_t, std::string> names;
    std::map<uint64_t, int64_t> indexes;
};

struct SheetsVisitor : DSNumbers13Visitor {
    Sheets *sheets = nullptr;
    std::map<uint64_t, int64_t> positions; // sheet object → position
    bool failed = false;
    bool failed_document = false; // the document payload, which orders the sheets

    bool wants(uint32_t type) const override { return type == kDocument || type == kSheet; }
    bool payload(uint64_t object, uint32_t type, std::string_view bytes) override
    {
        if (type == kDocument) {
            TN::DocumentArchive document;
            if (!ds_numbers13_parse(document, bytes))
                return failed = failed_document = true, false;
            for (int i = 0; i < document.sheets_size(); ++i)
                positions[document.sheets(i).identifier()] = i;
            return true;
        }
        TN::SheetArchive sheet;
        if (!ds_numbers13_parse(sheet, bytes))
            return failed = true, false;
        const auto position = positions.find(object);
        for (const TSP::Reference &d : sheet.drawables()) {
            sheets->names[d.identifier()] = sheet.name();
            if (position != positions.end())
                sheets->indexes[d.identifier()] = position->second;
        }
        return true;
    }
};

// Which step of reading the sheets or lists failed, for the messages of the
// table enumeration.
enum class ReadStep { Done, Sheets, SheetIndexes, Strings, RichTexts, Formats };

// With enumerate, a failure reads as the enumeration's own message for the
// step, in place of the step's.
bool read_sheets(DSZipArchive &zip, Sheets &sheets, bool enumerate, DSError *error)
{
    std::string document;
    SheetsVisitor v;
    v.sheets = &sheets;
    bool ok = read_object_file(zip, kDocumentEntry, "Unable to locate document in zip file", document, error);
    if (ok) {
        const DSNumbers13Walk walk = ds_numbers13_walk(document, v, error);
        if (v.failed)
            ds_set_error(error, DSImportError::ParserFailed, "The document of the Numbers '13 archive is damaged.");
        ok = !v.failed && walk != DSNumbers13Walk::Failed;
    }
    if (!ok && enumerate && error)
        error->message = v.failed_document ? "No sheet indexes found in Numbers file." : "No sheets found in Numbers file.";
    return ok;
}

// The texts, rich texts and menus of every data-list file, then their
// formats; a failure reads as the enumeration's message for its list.
bool read_lists(DSZipArchive &zip, DSNumbers13Lists &lists, DSError *error)
{
    std::vector<std::string> paths;
    ReadStep failed = ReadStep::Done;
    if (!locator_paths(zip, "Tables/DataList", paths, error))
        failed = ReadStep::Strings;
    std::vector<std::string> files(paths.size());
    for (size_t i = 0; i < paths.size() && failed == ReadStep::Done; ++i) {
        if (!read_object_file(zip, paths[i], "Unable to locate data list in zip file", files[i], error) ||
            !ds_numbers13_read_lists(files[i], 0, lists, error))
            failed = ReadStep::Strings;
    }
    for (size_t i = 0; i < files.size() && failed == ReadStep::Done; ++i)
        if (!ds_numbers13_read_lists(files[i], 1, lists, error))
            failed = ReadStep::Formats;
    if (failed == ReadStep::Strings && lists.rich_text_failed)
        failed = ReadStep::RichTexts;
    if (failed != ReadStep::Done && error)
        error->message = failed == ReadStep::Formats     ? "No format tables found in Numbers file."
                         : failed == ReadStep::RichTexts ? "No rich-text tables found in Numbers file."
                                                         : "No string tables found in Numbers file.";
    return failed == ReadStep::Done;
}

// A table of the document as the enumeration meets it.
struct FoundTable {
    std::string name; // "sheet (table)", named apart from the tables before it
    int64_t sheetIndex = -1;
    uint32_t sizeHint = 0;
    std::vector<uint64_t> tiles; // in row order
    const DSNumbers13TextList *strings = nullptr;
    const DSNumbers13TextList *richTexts = nullptr;
    const DSNumbers13FormatList *formats = nullptr;
};

// Walks the calculation-engine files and hands every table to the callback,
// which answers whether to go on. With lists, each table's references are
// resolved against them (a reference to a list that is not there fails);
// without, only names and sizes are known.
class TableWalk : public DSNumbers13Visitor {
public:
    TableWalk(DSDataImporter *importer, const Sheets &sheets, const DSNumbers13Lists *lists,
              std::function<bool(const FoundTable &, DSError *)> callback)
        : importer_(importer), sheets_(sheets), lists_(lists), callback_(std::move(callback))
    {
    }

    // Only the tables of this name reach the callback, and only theirs
    // resolve their lists: a damaged table fails alone.
    void onlyNamed(std::string name) { wanted_ = std::move(name); }

    bool run(DSZipArchive &zip, DSError *error)
    {
        // The enumeration of tables (with lists) words its failures its own way.
        const bool enumerate = lists_ != nullptr;
        std::vector<std::string> engines;
        if (!locator_paths(zip, "CalculationEngine", engines, error)) {
            if (enumerate && error)
                error->message = "No calculation engines found in Numbers file.";
            return false;
        }
        for (const std::string &engine : engines) {
            std::string stream;
            if (!read_object_file(zip, engine,
                                  enumerate ? "Calculation engine not found in Numbers file."
                                            : "Unable to locate calculation engine in zip file",
                                  stream, error))
                return false;
            sheet_name_.reset();
            sheet_index_ = -1;
            error_ = error;
            const DSNumbers13Walk walk = ds_numbers13_walk(stream, *this, error);
            if (failed_ || walk == DSNumbers13Walk::Failed)
                return false;
            if (walk == DSNumbers13Walk::Stopped)
                return !importer_->asyncAbort();
        }
        return !importer_->asyncAbort();
    }

    bool beginObject(uint64_t object) override
    {
        if (importer_->asyncAbort())
            return false;
        if (const auto n = sheets_.names.find(object); n != sheets_.names.end())
            sheet_name_ = n->second;
        if (const auto i = sheets_.indexes.find(object); i != sheets_.indexes.end())
            sheet_index_ = i->second;
        return true;
    }

    bool wants(uint32_t type) const override { return type == kTableModel; }

    bool payload(uint64_t, uint32_t, std::string_view bytes) override
    {
        if (importer_->asyncAbort())
            return false;
        TST::TableModelArchive model;
        if (!ds_numbers13_parse(model, bytes))
            return fail(DSImportError::ParserFailed, "Failed to parse table from coded stream");
        FoundTable t;
        t.name = nameApart(sheet_name_.value_or("Sheet") + " (" + model.table_name() + ")");
        if (wanted_ && t.name != *wanted_)
            return true;
        t.sheetIndex = sheet_index_;
        t.sizeHint = model.size_hint();
        const TST::DataStore &store = model.data_store();
        std::map<uint32_t, uint32_t> rows;
        for (const auto &node : store.rowtiletree().nodes())
            rows[node.tile_id()] = node.row();
        std::vector<std::pair<uint32_t, uint64_t>> tiles;
        for (const auto &tile : store.tiles().tiles()) {
            const auto row = rows.find(tile.tile_id());
            if (row == rows.end())
                return fail(DSImportError::IndexOutOfRange,
                            "The table “" + t.name + "” has a tile that starts at no row.");
            tiles.emplace_back(row->second, tile.tile().identifier());
        }
        std::stable_sort(tiles.begin(), tiles.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &tile : tiles)
            t.tiles.push_back(tile.second);
        if (lists_) {
            list(store.stringtable().identifier(), lists_->strings, t.strings);
            list(store.formattable().identifier(), lists_->formats, t.formats);
            if (store.has_richtextpayloadtable())
                list(store.richtextpayloadtable().identifier(), lists_->richTexts, t.richTexts);
        }
        return callback_(t, error_);
    }

private:
    bool fail(DSImportError code, const std::string &message)
    {
        ds_set_error(error_, code, message);
        failed_ = true;
        return false;
    }

    // A list the archive does not hold is an empty one: a cell that looks
    // something up in it fails with the cell's own message.
    template <class List>
    static void list(uint64_t identifier, const std::map<uint64_t, List> &lists, const List *&found)
    {
        const auto it = lists.find(identifier);
        found = it == lists.end() ? nullptr : &it->second;
    }

    std::string nameApart(const std::string &base)
    {
        std::string name = base;
        for (int n = 2; taken_.count(name); ++n)
            name = base + " " + std::to_string(n);
        taken_.insert(name);
        return name;
    }

    DSDataImporter *importer_;
    const Sheets &sheets_;
    const DSNumbers13Lists *lists_;
    std::function<bool(const FoundTable &, DSError *)> callback_;
    std::optional<std::string> sheet_name_;
    std::optional<std::string> wanted_;
    int64_t sheet_index_ = -1;
    std::set<std::string> taken_;
    DSError *error_ = nullptr;
    bool failed_ = false;
};

// Finds tiles in the tile files. The file read last is kept, with the tile
// payloads of each of its objects, for the next lookup.
class TileFinder {
public:
    TileFinder(DSZipArchive &zip, std::vector<std::string> paths) : zip_(zip), paths_(std::move(paths)) {}

    bool find(uint64_t identifier, TST::Tile &tile, DSError *error)
    {
        // The file read last first: a table's tiles usually share one.
        const size_t start = current_;
        for (size_t k = 0; k < paths_.size(); ++k) {
            const size_t i = (k + start) % paths_.size();
            if (i != current_ || !loaded_) {
                loaded_ = false;
                tiles_.clear();
                if (!read_object_file(zip_, paths_[i], "Unable to locate tile file in zip archive", stream_, error))
                    return false;
                Indexer v;
                v.tiles = &tiles_;
                if (ds_numbers13_walk(stream_, v, error) == DSNumbers13Walk::Failed)
                    return false;
                current_ = i;
                loaded_ = true;
            }
            const auto found = tiles_.find(identifier);
            if (found == tiles_.end())
                continue;
            for (std::string_view payload : found->second)
                if (ds_numbers13_parse(tile, payload))
                    return true;
        }
        ds_set_error(error, DSImportError::IndexOutOfRange,
                     "A table refers to a tile the Numbers '13 archive does not hold.");
        return false;
    }

private:
    struct Indexer : DSNumbers13Visitor {
        std::unordered_map<uint64_t, std::vector<std::string_view>> *tiles = nullptr;
        bool wants(uint32_t type) const override { return type == kTile; }
        bool payload(uint64_t object, uint32_t, std::string_view bytes) override
        {
            (*tiles)[object].push_back(bytes);
            return true;
        }
    };

    DSZipArchive &zip_;
    std::vector<std::string> paths_;
    std::string stream_;
    std::unordered_map<uint64_t, std::vector<std::string_view>> tiles_; // views into stream_
    size_t current_ = 0;
    bool loaded_ = false;
};

std::string number_text(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A cell's text: a text as it is, a date through the long date and time
// formatter, a number (a checkbox's too) in its standard form.
std::string display_text(const DSNumbers13Cell &cell, const DSDateFormatterICU &dates)
{
    switch (cell.kind) {
    case DSNumbers13Cell::Kind::Text:
        return cell.text;
    case DSNumbers13Cell::Kind::Date:
        return dates.stringFromDate(cell.number);
    case DSNumbers13Cell::Kind::Empty:
        return {};
    default:
        return number_text(cell.number);
    }
}

// The calendar units a duration format shows, from its smallest and largest
// unit codes (1 week, 2 day, 4 hour, 8 minute, 16 second, 32 fractions).
int64_t allowed_duration_units(int64_t smallest, int64_t largest, bool *fractions)
{
    *fractions = false;
    if (smallest == 0 || largest == 0)
        return 0;
    int64_t units = 0;
    const struct {
        int64_t code, flag;
    } kUnits[] = {{1, 0x1000}, {2, 0x10}, {4, 0x20}, {8, 0x40}, {16, 0x80}};
    for (const auto &u : kUnits)
        if (smallest >= u.code && largest <= u.code)
            units |= u.flag;
    if (smallest >= 32) {
        units |= 0x80;
        *fractions = true;
    }
    return units;
}

// How a row of a tile was read.
enum class RowRead { Read, Skipped, Failed };

// The cells of one row of a tile, by column position; positions past the
// last walked are not in it. A row with fewer offsets than it counts cells
// is skipped; a cell whose record would run past its row's buffer is empty.
RowRead read_row(const TST::TileRowInfo &row, const FoundTable &table, std::vector<DSNumbers13Cell> &cells,
                 DSError *error)
{
    cells.clear();
    const std::string &offsets = row.celloffsets();
    const std::string &buffer = row.cellstoragebuffer();
    const size_t count = offsets.size() / 2;
    if (count < row.cell_count())
        return RowRead::Skipped;
    auto offset = [&offsets](size_t i) {
        return static_cast<size_t>(static_cast<uint8_t>(offsets[2 * i]) | static_cast<uint8_t>(offsets[2 * i + 1]) << 8);
    };
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer.data());
    size_t bound = row.cell_count();
    for (size_t i = 0; i < bound && i < count; ++i) {
        cells.emplace_back();
        const size_t at = offset(i);
        if (at == 0xffff) {
            ++bound;
            continue;
        }
        // A record is at least 12 bytes long.
        if (at > buffer.size() || buffer.size() - at < 12)
            continue;
        size_t end = buffer.size();
        if (i + 1 < bound && i + 1 < count) {
            const size_t next = offset(i + 1);
            if (next > at && next < end)
                end = next;
        }
        DSNumbers13Record record;
        if (!ds_numbers13_decode_record(bytes + at, end - at, record, error) ||
            !ds_numbers13_cell(record, table.strings, table.richTexts, table.formats, cells.back(), error))
            return RowRead::Failed;
    }
    return RowRead::Read;
}

struct SheetCellText {
    DSSheetCell cell;
    std::string text;
};

SheetCellText sheet_cell(const DSNumbers13Cell &c, const DSDateFormatterICU &dates)
{
    SheetCellText out;
    DSSheetCell &s = out.cell;
    switch (c.kind) {
    case DSNumbers13Cell::Kind::Empty:
        s.kind = DSSheetCellKind::Blank;
        return out;
    case DSNumbers13Cell::Kind::Number:
        s.kind = std::isnan(c.number) ? DSSheetCellKind::Missing : DSSheetCellKind::Number;
        s.format = c.numberFormat.empty() ? nullptr : c.numberFormat.c_str();
        break;
    case DSNumbers13Cell::Kind::Text:
        s.kind = DSSheetCellKind::Text;
        break;
    case DSNumbers13Cell::Kind::Date:
        s.kind = std::isnan(c.number) ? DSSheetCellKind::Missing : DSSheetCellKind::Date;
        s.time = c.number;
        s.datePattern = c.dateFormat.empty() ? nullptr : c.dateFormat.c_str();
        break;
    case DSNumbers13Cell::Kind::Boolean:
        s.kind = DSSheetCellKind::Boolean;
        break;
    case DSNumbers13Cell::Kind::Duration:
        s.kind = std::isnan(c.number) ? DSSheetCellKind::Missing : DSSheetCellKind::Duration;
        if (c.durationStyle >= 0 && c.durationStyle <= 2)
            s.durationUnitsStyle = c.durationStyle;
        s.durationAllowedUnits = allowed_duration_units(c.smallestUnit, c.largestUnit, &s.durationFractions);
        break;
    }
    s.number = c.number;
    out.text = display_text(c, dates);
    return out;
}

// Reads the table's tiles: the header row names the columns; with a
// builder, the other rows are its records. Answers the rows read.
bool read_table(DSZipArchive &zip, const FoundTable &table, DSDataImporter *importer, DSSheetTableBuilder *builder,
                std::vector<std::string> *names, int64_t rowLimit, int64_t &rowsRead, DSError *error)
{
    std::vector<std::string> tilePaths;
    if (!locator_paths(zip, "Tables/Tile", tilePaths, error))
        return false;
    TileFinder finder(zip, std::move(tilePaths));
    DSDateFormatterICU dates;
    dates.setDateStyle(DSDateFormatterICU::LongStyle);
    dates.setTimeStyle(DSDateFormatterICU::LongStyle);
    std::vector<DSNumbers13Cell> cells;
    rowsRead = 0;
    const size_t n = table.tiles.size();
    for (size_t j = 0; j < n; ++j) {
        TST::Tile tile;
        if (!finder.find(table.tiles[j], tile, error))
            return false;
        const int rowCount = tile.row_infos_size();
        for (int r = 0; r < rowCount; ++r) {
            const RowRead read = read_row(tile.row_infos(r), table, cells, error);
            if (read == RowRead::Failed)
                return false;
            if (read == RowRead::Skipped)
                continue;
            if (rowsRead == 0) {
                for (const DSNumbers13Cell &c : cells) {
                    std::string name = display_text(c, dates);
                    if (builder)
                        builder->addName(name);
                    if (names)
                        names->push_back(std::move(name));
                }
                rowsRead = 1;
                if (!builder)
                    return true;
                continue;
            }
            const size_t columns = builder->columnCount();
            for (size_t i = 0; i < columns; ++i) {
                if (i >= cells.size()) {
                    builder->appendEmpty(i);
                    continue;
                }
                const SheetCellText s = sheet_cell(cells[i], dates);
                DSSheetCell cell = s.cell;
                cell.text = s.text.c_str();
                cell.length = s.text.size();
                builder->appendCell(i, cell);
            }
            ++rowsRead;
            importer->updateTableDataProgress((static_cast<double>(r + 1) / rowCount + static_cast<double>(j)) /
                                              static_cast<double>(n));
            if (rowLimit > 0 && rowsRead - 1 >= rowLimit)
                return true;
        }
    }
    return true;
}

} // namespace

DSDataImporterNumbers13::Format DSDataImporterNumbers13::formatOfDocument(const std::string &path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return Format::Numbers13;
    // A path with no file yet (an extension asked about, a link whose file
    // has gone) keeps an importer, whose read then says what is missing.
    if (!std::filesystem::exists(path, ec))
        return Format::Numbers09;
    DSZipArchive zip;
    if (!zip.open(path, nullptr))
        return Format::Unreadable;
    switch (zip.locate("index.xml", nullptr)) {
    case DSZipArchive::Located::NotFound:
        return Format::Numbers13;
    case DSZipArchive::Located::Found:
        return Format::Numbers09;
    case DSZipArchive::Located::Failed:
        break;
    }
    return Format::Unreadable;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterNumbers13::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    DSZipArchive zip;
    Sheets sheets;
    if (!open_archive(path, zip, error) || !read_sheets(zip, sheets, false, error))
        return std::nullopt;
    std::vector<FoundTable> found;
    TableWalk walk(this, sheets, nullptr, [&found](const FoundTable &t, DSError *) {
        found.push_back(t);
        return true;
    });
    if (!walk.run(zip, error)) {
        if (!asyncAbort())
            return std::nullopt;
    }
    zip.close();
    std::vector<DSExternalTableLink *> links;
    for (const FoundTable &t : found) {
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(t.name);
        link->setRelative_size(t.sizeHint);
        links.push_back(link);
    }
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterNumbers13::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                                 const DSManagedObjectModel *model, DSError *error)
{
    DSZipArchive zip;
    Sheets sheets;
    DSNumbers13Lists lists;
    if (!open_archive(path, zip, error) || !read_sheets(zip, sheets, true, error) || !read_lists(zip, lists, error))
        return std::nullopt;
    const std::string wanted = link->path_within_source();
    std::vector<std::string> names;
    bool ok = true;
    TableWalk walk(this, sheets, &lists, [&](const FoundTable &t, DSError *e) {
        int64_t rows = 0;
        ok = t.tiles.empty() || read_table(zip, t, this, nullptr, &names, 0, rows, e);
        return false;
    });
    walk.onlyNamed(wanted);
    if (!walk.run(zip, error) || !ok || asyncAbort())
        return std::nullopt;
    return ds_sheet_column_links(names, scratchContext(model));
}

DSDataTable *DSDataImporterNumbers13::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                                   const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    DSZipArchive zip;
    Sheets sheets;
    DSNumbers13Lists lists;
    if (!open_archive(path, zip, error) || !read_sheets(zip, sheets, true, error) || !read_lists(zip, lists, error))
        return nullptr;
    const std::string wanted = link->path_within_source();
    DSManagedObjectContext *context = scratchContext(model);
    DSDataTable *table = nullptr;
    int64_t records = 0;
    std::unique_ptr<DSSheetTableBuilder> builder;
    bool ok = true;
    TableWalk walk(this, sheets, &lists, [&](const FoundTable &t, DSError *e) {
        if (t.tiles.empty())
            return false;
        table = context->insertNewObject<DSDataTable>("DSDataTable");
        builder = std::make_unique<DSSheetTableBuilder>(context, model, table, link, false);
        builder->setTextInNumbersEmpty(true);
        builder->setBooleanTextAsDigit(true);
        if (!builder->isReady()) {
            ds_set_error(e, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
            ok = false;
            return false;
        }
        table->setName(t.name);
        if (t.sheetIndex >= 0)
            table->setIndex(t.sheetIndex);
        int64_t rows = 0;
        ok = read_table(zip, t, this, builder.get(), nullptr, ds_effective_row_limit(link), rows, e);
        records = rows - 1;
        return false;
    });
    walk.onlyNamed(wanted);
    const bool walked = walk.run(zip, error);
    zip.close();
    if (!walked || !ok || asyncAbort() || !table)
        return nullptr;
    if (builder->outOfMemory()) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_name(path) + "”.");
        return nullptr;
    }
    if (!saveTable(table, records, link, error))
        return nullptr;
    return table;
}
