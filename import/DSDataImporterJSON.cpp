/*
 * Turns a JSON document into table links, column links or a filled table by walking it with one
 * set of YAJL handlers. Each public method reads the document into memory, sets up a fresh State
 * for the pass it wants and calls run_pass. The handlers share that State, which follows the
 * current key path and array depth. In the table pass, scalars wait in pending while a record is
 * open and reach their columns when it closes; the table is saved when its array ends or the row
 * limit is met. Handlers report failure through flags in State and by returning 0.
 */
#include "DSDataImporterJSON.h"
#include "DSImportError.h"

#include <algorithm>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <yajl/yajl_parse.h>

#include "DSColumnLink.h"
#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The document's bytes after any byte-order mark, as UTF-8.
std::optional<std::string> read_document(const std::string &path, DSError *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // errno is copied at once, because building the message below may allocate and change it.
        const int code = errno;
        ds_set_error(error, ds_make_posix_error(code, "Failed to open file for reading: " + path + " (" +
                                                          std::strerror(code) + ")"));
        return std::nullopt;
    }
    // Must run before the read loop: it consumes the mark from the open file, and its result
    // decides below whether the bytes need decoding.
    const DSTextEncoding encoding = skipByteOrderMark(file);
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart. It and errno have to be read before fclose, which ends the stream and may set errno
    // itself. Bytes read before an error are thrown away.
    const bool failed = std::ferror(file);
    const int code = errno;
    std::fclose(file);
    if (failed) {
        ds_set_error(error, ds_make_posix_error(code, "The file “" + file_name(path) + "” couldn’t be read: " +
                                                          std::strerror(code) + "."));
        return std::nullopt;
    }
    if (encoding != DSTextEncoding::UTF8)
        return DSDataImporterCSV::decodeText(std::move(bytes), encoding, true, error);
    return bytes;
}

// The keys joined by dots, or an empty string for no keys, which is the path of an array at the
// document's top. Dots inside a key are not escaped, so a key "a.b" and a key b inside a give the
// same path and share one column.
std::string join(const std::vector<std::string> &keys)
{
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i)
            out += '.';
        out += keys[i];
    }
    return out;
}

enum class ValueKind { Null, Boolean, Number, String };

// One member of the open record; a key given twice keeps its last value.
struct Pending {
    std::string path;
    ValueKind kind = ValueKind::Null;
    double number = 0;
    std::string text;
};

// Where the values of one key path go. After make_column, column is set together with exactly one
// of numeric, text and time, which points to the same object; append picks its route by which one
// that is.
struct Column {
    DSColumn *column = nullptr;
    DSNumericDataColumn *numeric = nullptr;
    DSTextDataColumn *text = nullptr;
    DSTimeDataColumn *time = nullptr;
    bool time_of_day = false;
    std::string date_format; // empty: ISO dates
};

// What the handlers collect: a link for each outermost array, the distinct key paths inside the
// target array, or the target array's values.
enum class Pass { TableLinks, ColumnLinks, TableData };

// Everything the handlers share during one pass. It is made anew for each pass, since finished,
// the failure flags and the key stacks are not reset between passes.
struct State {
    Pass pass = Pass::TableLinks;
    DSDataImporterJSON *importer = nullptr;
    const DSManagedObjectModel *model = nullptr;
    DSManagedObjectContext *context = nullptr;
    std::string path;

    // 0 outside any array, 1 directly inside an outermost array, 2 or more inside an array nested
    // in it. Keys are tracked and values kept only at depths 0 and 1.
    int32_t array_depth = 0;
    // Objects opened so far in the current outermost array, the open one included, so the open
    // record's row index is record_count - 1.
    int64_t record_count = 0;
    bool in_record = false;
    // Keys leading to the outermost array. inner_keys holds those from the record down to the
    // current value and is empty right at the record's own level.
    std::vector<std::string> outer_keys;
    std::vector<std::string> inner_keys;
    std::string target_path;
    bool in_target_array = false;

    bool too_many_paths = false;
    bool out_of_memory = false;
    // Set once the target table has been handed to saveTable. From then on values are ignored,
    // also those of a later array with the same path.
    bool finished = false;
    bool save_failed = false;
    DSError save_error;

    // Table links.
    std::vector<DSExternalTableLink *> found_table_links;
    // Column links.
    std::unordered_set<std::string> seen_paths;
    std::vector<DSExternalColumnLink *> found_column_links;
    // Table data.
    DSDataTable *table = nullptr;
    DSExternalTableLink *link = nullptr;
    const DSEntityDescription *text_entity = nullptr;
    const DSEntityDescription *numeric_entity = nullptr;
    const DSEntityDescription *time_entity = nullptr;
    const DSEntityDescription *column_link_entity = nullptr;
    bool detect_dates = false;
    std::string detect_dates_format;
    int64_t row_limit = 0;
    std::unordered_map<std::string, Column> columns_by_path;
    int64_t made_columns = 0;
    // Values of the open record in the order their paths first appeared; pending_index maps a path
    // to its place here. The two are filled and cleared together.
    std::vector<Pending> pending;
    std::unordered_map<std::string, size_t> pending_index;
    // Start of the text being parsed, used only to work out progress. It points into the caller's
    // string, which must stay unchanged until the pass ends.
    const char *json_text = nullptr;
    size_t json_text_length = 0;
};

State &state(void *ctx) { return *static_cast<State *>(ctx); }

// Drops the key whose value has just ended, from the stack that on_map_key pushed it to. At depth
// 2 or more no key was pushed, so nothing is popped. The checks for empty stacks cover values
// without a key, such as array elements and the outermost object.
void pop_key(State &s)
{
    if (s.array_depth == 0 && !s.outer_keys.empty())
        s.outer_keys.pop_back();
    else if (s.array_depth == 1 && !s.inner_keys.empty())
        s.inner_keys.pop_back();
}

// Runs after each scalar. It must come after hold_value, because it pops the key that names the
// value. In the column pass it first makes a link for a path not met before.
int value_done(State &s)
{
    if (s.pass == Pass::ColumnLinks && s.in_target_array) {
        std::string path = join(s.inner_keys);
        if (s.seen_paths.insert(path).second) {
            // The path is already in the set here, so 10000 paths pass and the 10001st stops the
            // parse.
            if (s.seen_paths.size() > DSDataImporterJSON::kMaximumKeyPaths) {
                s.too_many_paths = true;
                return 0;
            }
            auto *link = s.context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
            if (!link) {
                s.out_of_memory = true;
                return 0;
            }
            link->setSource_column_name(path);
            s.found_column_links.push_back(link);
        }
    }
    pop_key(s);
    return 1;
}

// A value of the open record, kept until the record closes.
void hold_value(State &s, ValueKind kind, double number, const char *text, size_t length)
{
    // Keeps only scalars that belong to a record of the target array: elements of an array nested
    // in the record are at depth 2, and bare scalars between records find in_record false.
    if (s.pass != Pass::TableData || !s.in_target_array || !s.in_record || s.array_depth != 1 || s.finished)
        return;
    std::string path = join(s.inner_keys);
    auto found = s.pending_index.find(path);
    Pending *p;
    if (found != s.pending_index.end()) {
        p = &s.pending[found->second];
    } else {
        s.pending_index.emplace(path, s.pending.size());
        s.pending.emplace_back();
        p = &s.pending.back();
        p->path = std::move(path);
    }
    // A repeated key overwrites the earlier value but keeps its place. With {"a":1,"a":null} the
    // entry ends as Null, and flush_record skips it.
    p->kind = kind;
    p->number = number;
    p->text.assign(text ? text : "", text ? length : 0);
}

// Creates the column for a path from its first value that is not null. That value alone fixes the
// kind; later values are made to fit or dropped by append. False means an object could not be
// created, which flush_record reports as out of memory.
bool make_column(State &s, const Pending &p, Column &c)
{
    DSColumn *column = nullptr;
    if (p.kind == ValueKind::Boolean || p.kind == ValueKind::Number) {
        auto *n = dynamic_cast<DSNumericDataColumn *>(s.context->insertNewObject(s.numeric_entity));
        if (!n)
            return false;
        n->setDefaultValues();
        // Booleans are stored as 0 and 1 in a numeric column and shown through these labels. A
        // column begun by a number stays a plain one, even if booleans follow.
        if (p.kind == ValueKind::Boolean) {
            n->setCategory_labels(
                DSValue::dictionary({{"0", DSValue::string("false")}, {"1", DSValue::string("true")}}));
            n->setTreat_as_categories(true);
        }
        n->makeDependencies();
        c.numeric = n;
        column = n;
    } else {
        double resolution = 1;
        const char *t = p.text.data();
        const size_t len = p.text.size();
        int kind = 0; // 0 text, 1 time of day, 2 date and time, 3 date in the link's format
        // The tests run from the most specific reading to plain text, and the first that parses
        // wins. A time of day is tried even when date detection is off; the two date readings need
        // it on, and the last also needs a format from the link.
        if (!std::isnan(ds_parse_time_of_day_n(t, len, &resolution)))
            kind = 1;
        else if (s.detect_dates && !std::isnan(ds_parse_iso_date_time_n(t, len, &resolution)))
            kind = 2;
        else if (s.detect_dates && !s.detect_dates_format.empty() &&
                 !std::isnan(ds_parse_date_with_format_n(t, len, &resolution, s.detect_dates_format.c_str())))
            kind = 3;
        if (kind) {
            auto *time = dynamic_cast<DSTimeDataColumn *>(s.context->insertNewObject(s.time_entity));
            if (!time)
                return false;
            time->setDefaultValues();
            if (kind == 1)
                time->setRelative_time_unit(1);
            time->makeDependencies();
            c.time = time;
            c.time_of_day = kind == 1;
            if (kind == 3)
                c.date_format = s.detect_dates_format;
            column = time;
        } else {
            auto *text = dynamic_cast<DSTextDataColumn *>(s.context->insertNewObject(s.text_entity));
            if (!text)
                return false;
            text->setDefaultValues();
            c.text = text;
            column = text;
        }
    }
    // Columns are numbered in the order they are made. If the first record is {"a":null,"b":1} and
    // the second {"a":2}, b gets index 0 and a gets 1.
    const int64_t index = s.made_columns++;
    column->setName(p.path);
    column->setIndex(index);
    column->makeDataLink(s.column_link_entity, index);
    // Only a column of kind 3 stores a format in its link; for the other kinds the attribute is
    // set to an empty value.
    if (auto *link = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
        link->setSource_column_date_format(c.date_format.empty() ? DSValue() : DSValue::string(c.date_format));
    column->setTable(s.table);
    c.column = column;
    return true;
}

// Adds one value to its column at the open record's row. False is returned only when the column
// could not take the value, so a dropped value still counts as success.
bool append(State &s, Column &c, const Pending &p)
{
    const bool numeric = p.kind == ValueKind::Boolean || p.kind == ValueKind::Number;
    // A value that meets a column of another kind is dropped.
    if (numeric != (c.numeric != nullptr))
        return true;
    auto *data = dynamic_cast<DSDataColumn *>(c.column);
    // Records that lacked this path, or whose value was dropped, left the column short. In the
    // fifth record record_count is 5, so the column is first filled up to 4 rows and the value
    // becomes the fifth.
    if (!data->fillWithEmptyValuesUpTo(s.record_count - 1))
        return false;
    if (c.numeric)
        return c.numeric->appendValue(p.number);
    if (c.text)
        return c.text->appendTextValue(p.text.data(), static_cast<int64_t>(p.text.size()));
    double resolution = 1;
    double v;
    const char *t = p.text.data();
    const size_t len = p.text.size();
    if (c.time_of_day)
        v = ds_parse_time_of_day_n(t, len, &resolution);
    else if (!c.date_format.empty())
        v = ds_parse_date_with_format_n(t, len, &resolution, c.date_format.c_str());
    else
        v = ds_parse_iso_date_time_n(t, len, &resolution);
    // A string that does not parse in the column's format is still appended, as NaN with
    // resolution 0, so the row keeps its place as a missing time.
    if (std::isnan(v))
        resolution = 0;
    return c.time->appendTimeValue(v, resolution);
}

// The closed record's values go to their columns, each once.
int flush_record(State &s)
{
    for (const Pending &p : s.pending) {
        // A null makes no column and decides no kind. Its row is filled in later, when the path
        // next gets a value.
        if (p.kind == ValueKind::Null)
            continue;
        auto found = s.columns_by_path.find(p.path);
        if (found == s.columns_by_path.end()) {
            if (s.columns_by_path.size() >= DSDataImporterJSON::kMaximumKeyPaths) {
                s.too_many_paths = true;
                return 0;
            }
            Column c;
            if (!make_column(s, p, c)) {
                s.out_of_memory = true;
                return 0;
            }
            found = s.columns_by_path.emplace(p.path, c).first;
        }
        if (!append(s, found->second, p)) {
            s.out_of_memory = true;
            return 0;
        }
    }
    // Both are cleared together, or the index would point at entries of the record just closed.
    s.pending.clear();
    s.pending_index.clear();
    return 1;
}

// Saves the table, at the end of the target array or when the row limit is met. The guard makes
// the save happen once even if another array has the same path. A failed save does not stop the
// parse; tableForLink looks at save_failed afterwards.
void finish_table(State &s)
{
    if (s.finished)
        return;
    s.finished = true;
    // JSON has no number formats: a column shows the decimals its values have.
    for (auto &[path, c] : s.columns_by_path)
        if (c.numeric && !c.numeric->treat_as_categories())
            c.numeric->showDecimalsOfAppendedValues(DSNumericDataColumn::kMostShownDecimals);
    s.save_failed = !s.importer->saveTable(s.table, s.record_count, s.link, &s.save_error);
    s.columns_by_path.clear();
}

// Like the other handlers, this one first looks for an abort; returning 0 makes YAJL stop with a
// cancelled status, which run_pass reports as Stopped.
int on_null(void *ctx)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    hold_value(s, ValueKind::Null, 0, nullptr, 0);
    return value_done(s);
}

int on_boolean(void *ctx, int value)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    hold_value(s, ValueKind::Boolean, value ? 1 : 0, nullptr, 0);
    return value_done(s);
}

// Numbers arrive as written, so that integers past 64 bits read as doubles
// instead of failing the parse.
int on_number(void *ctx, const char *bytes, size_t length)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    // The other passes need only the path, so the conversion is skipped there.
    if (s.pass == Pass::TableData) {
        // Read without the process locale; the parser has checked the grammar.
        double v = NAN;
        const std::from_chars_result r = std::from_chars(bytes, bytes + length, v);
        if (r.ec == std::errc::result_out_of_range)
            v = bytes[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        else if (r.ec != std::errc() || r.ptr != bytes + length)
            v = NAN;
        hold_value(s, ValueKind::Number, v, nullptr, 0);
    }
    return value_done(s);
}

int on_string(void *ctx, const unsigned char *bytes, size_t length)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    if (s.pass == Pass::TableData) {
        const char *text = reinterpret_cast<const char *>(bytes);
        hold_value(s, ValueKind::String, 0, text, length);
        // Strings without escapes point into the document.
        if (s.json_text_length && text >= s.json_text && text < s.json_text + s.json_text_length)
            s.importer->updateTableDataProgress(static_cast<double>(text - s.json_text) /
                                                static_cast<double>(s.json_text_length));
    }
    return value_done(s);
}

int on_start_map(void *ctx)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    // An object directly inside an outermost array opens a record. An object that is a member's
    // value finds inner_keys filled and only lengthens the path.
    if (s.array_depth == 1 && s.inner_keys.empty() && !s.in_record) {
        // The limit is tested when the next record opens, before it is counted. With a limit of 2,
        // the third object finds record_count at 2, so the table is saved with 2 rows and the
        // parse stops. A limit of 0 or less reads every record.
        if (s.pass == Pass::TableData && s.in_target_array && !s.finished && s.row_limit > 0 &&
            s.record_count >= s.row_limit) {
            finish_table(s);
            return 0;
        }
        s.in_record = true;
        ++s.record_count;
    }
    return 1;
}

int on_map_key(void *ctx, const unsigned char *key, size_t length)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    if (s.array_depth == 0)
        s.outer_keys.emplace_back(reinterpret_cast<const char *>(key), length);
    else if (s.array_depth == 1)
        s.inner_keys.emplace_back(reinterpret_cast<const char *>(key), length);
    return 1;
}

int on_end_map(void *ctx)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    // Empty inner_keys mean the record itself closes; otherwise a nested object ends and its key
    // is popped below.
    if (s.array_depth == 1 && s.inner_keys.empty() && s.in_record) {
        s.in_record = false;
        if (s.pass == Pass::TableData && s.in_target_array && !s.finished && !flush_record(s))
            return 0;
        return 1;
    }
    pop_key(s);
    return 1;
}

int on_start_array(void *ctx)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    // The depth is tested before it is raised, so only an outermost array is matched or listed. A
    // nested array just raises the depth, which keeps its contents out of the record.
    if (s.array_depth++ == 0) {
        const std::string path = join(s.outer_keys);
        if (s.pass == Pass::TableLinks) {
            if (s.found_table_links.size() >= DSDataImporterJSON::kMaximumKeyPaths) {
                s.too_many_paths = true;
                return 0;
            }
            DSExternalTableLink *link = s.importer->makeTableLink(s.path, s.model);
            if (!link) {
                s.out_of_memory = true;
                return 0;
            }
            link->setPath_within_source(path);
            s.found_table_links.push_back(link);
        } else {
            s.in_target_array = path == s.target_path;
        }
    }
    return 1;
}

int on_end_array(void *ctx)
{
    State &s = state(ctx);
    if (s.importer->asyncAbort())
        return 0;
    // finish_table has to run before the reset, since it passes record_count to saveTable. The
    // parse then goes on to the end of the document, so a syntax error after the table still fails
    // the import.
    if (--s.array_depth == 0) {
        if (s.pass == Pass::TableData && s.in_target_array)
            finish_table(s);
        s.record_count = 0;
        s.in_record = false;
        s.inner_keys.clear();
        s.in_target_array = false;
    }
    pop_key(s);
    return 1;
}

// The order is fixed by yajl_callbacks. The two empty slots are for integers and doubles; YAJL
// sends both to the number handler when one is given.
const yajl_callbacks kCallbacks = {on_null,      on_boolean,   nullptr,        nullptr,      on_number, on_string,
                                   on_start_map, on_map_key,   on_end_map,     on_start_array, on_end_array};

// Line and column (from 1, in bytes) of the byte at index; at the text's
// size, the place just past its end.
std::string text_position(const std::string &text, size_t index)
{
    index = std::min(index, text.size());
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < index; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return "line " + std::to_string(line) + ", column " + std::to_string(index - line_start + 1);
}

enum class Outcome { Done, Stopped, Failed };

// One pass over the document. A handler's stop is an abort, the row limit,
// or one of the state's failures; the end of input is signalled, so that a
// document cut short fails.
Outcome run_pass(State &s, const std::string &text, DSError *error)
{
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &s);
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to parse JSON.");
        return Outcome::Failed;
    }
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_status status =
        yajl_parse(parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    // Where the parser stopped: the byte it failed on (its last consumed),
    // or just past the end when the text ends before the document does.
    const size_t consumed = yajl_get_bytes_consumed(parser);
    size_t stopped_at = consumed > 0 ? consumed - 1 : 0;
    if (status == yajl_status_ok) {
        status = yajl_complete_parse(parser);
        stopped_at = text.size();
    }
    Outcome outcome = Outcome::Done;
    // The flags are tested before the status, because a handler that gives up leaves the parser
    // merely cancelled, just as an abort does, and only the flags tell why.
    if (s.too_many_paths) {
        ds_set_error(error, DSImportError::ParserFailed,
                     "Error parsing JSON: “" + file_name(s.path) + "” holds more than " +
                         std::to_string(DSDataImporterJSON::kMaximumKeyPaths) +
                         " distinct key paths or tables, more than Korvid imports.");
        outcome = Outcome::Failed;
    } else if (s.out_of_memory) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_name(s.path) + "”.");
        outcome = Outcome::Failed;
    } else if (status == yajl_status_error) {
        unsigned char *message =
            yajl_get_error(parser, 0, reinterpret_cast<const unsigned char *>(text.data()), text.size());
        // The message is copied before it is freed, and both happen while the parser still exists.
        std::string what = message ? reinterpret_cast<const char *>(message) : "unknown error";
        while (!what.empty() && (what.back() == '\n' || what.back() == ' '))
            what.pop_back();
        if (message)
            yajl_free_error(parser, message);
        ds_set_error(error, DSImportError::ParserFailed,
                     "Error parsing JSON at " + text_position(text, stopped_at) + ": " + what);
        outcome = Outcome::Failed;
    } else if (status == yajl_status_client_canceled) {
        outcome = Outcome::Stopped;
    }
    yajl_free(parser);
    return outcome;
}

} // namespace

// Lists one link for each outermost array. Only an abort can give Stopped in this pass; it returns
// nothing and leaves error unset.
std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterJSON::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    std::optional<std::string> text = read_document(path, error);
    if (!text)
        return std::nullopt;
    State s;
    s.pass = Pass::TableLinks;
    s.importer = this;
    s.model = model;
    s.context = scratchContext(model);
    s.path = path;
    if (run_pass(s, *text, error) != Outcome::Done || asyncAbort())
        return std::nullopt;
    // A document that yields nothing is an error, not an empty import.
    if (s.found_table_links.empty()) {
        ds_set_error(error, DSImportError::NoTables, "“" + file_name(path) + "” holds no table: no array of values.");
        return std::nullopt;
    }
    return s.found_table_links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterJSON::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                            const DSManagedObjectModel *model, DSError *error)
{
    std::optional<std::string> text = read_document(path, error);
    if (!text)
        return std::nullopt;
    State s;
    s.pass = Pass::ColumnLinks;
    s.importer = this;
    s.model = model;
    s.context = scratchContext(model);
    s.path = path;
    s.target_path = link->path_within_source();
    if (run_pass(s, *text, error) != Outcome::Done || asyncAbort())
        return std::nullopt;
    // Numbered after the pass, in the order the paths first appear in the document.
    for (size_t i = 0; i < s.found_column_links.size(); ++i)
        s.found_column_links[i]->setSource_column_index(static_cast<int64_t>(i));
    return s.found_column_links;
}

DSDataTable *DSDataImporterJSON::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                              const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    std::optional<std::string> text = read_document(path, error);
    if (!text)
        return nullptr;
    State s;
    s.pass = Pass::TableData;
    s.importer = this;
    s.model = model;
    s.context = scratchContext(model);
    s.path = path;
    s.link = link;
    s.target_path = link->path_within_source();
    s.table = s.context->insertNewObject<DSDataTable>("DSDataTable");
    s.text_entity = model->entityNamed("DSTextDataColumn");
    s.numeric_entity = model->entityNamed("DSNumericDataColumn");
    s.time_entity = model->entityNamed("DSTimeDataColumn");
    s.column_link_entity = model->entityNamed("DSExternalColumnLink");
    if (!s.table || !s.text_entity || !s.numeric_entity || !s.time_entity || !s.column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    // An array at the top of the document has an empty path, so the table takes the file's name
    // without its extension.
    s.table->setName(s.target_path.empty() ? std::filesystem::path(path).stem().string() : s.target_path);
    s.detect_dates = link->detect_dates();
    s.detect_dates_format = link->detect_dates_format().stringValue();
    s.row_limit = ds_effective_row_limit(link);
    s.json_text = text->data();
    s.json_text_length = text->size();
    const Outcome outcome = run_pass(s, *text, error);
    // Stopped is not a failure here, because reaching the row limit ends the pass that way with
    // the table already saved. An abort is told apart by asyncAbort and returns null without an
    // error.
    if (outcome == Outcome::Failed || asyncAbort())
        return nullptr;
    if (s.save_failed) {
        if (error)
            *error = s.save_error;
        return nullptr;
    }
    // The pass ended without meeting the target array. An array that is there but empty does set
    // finished and gives a table without rows.
    if (!s.finished) {
        ds_set_error(error, DSImportError::SourceUnreadable,
                     "“" + file_name(path) + "” holds no array at “" + s.target_path + "”.");
        return nullptr;
    }
    return s.table;
}
