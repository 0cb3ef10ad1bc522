#include "DSDataImporterRData.h"
#include "ds_c_callback.h"
#include "DSImportError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include <pthread.h>
#include <syslog.h>

#include <rdata/rdata.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_compressed_file.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Seconds from 1970 to the 2001 reference date of stored times.
constexpr double kSince1970 = 978307200;

// R compresses with gzip by default, or with bzip2 or xz; the library is
// handed the uncompressed bytes, some of which it is refused (see
// input_read).
struct Input {
    DSCompressedFile file;
    const char *refused = nullptr; // why a read was refused
    bool ended_short = false;      // a read met the end of the data before its bytes
};

int input_open(const char *path, void *io) { return static_cast<Input *>(io)->file.open(path) ? 0 : -1; }

int input_close(void *io)
{
    static_cast<Input *>(io)->file.close();
    return 0;
}

// The calling thread's stack, lowest address first; {0, 0} where unknown.
std::pair<uintptr_t, uintptr_t> this_stack()
{
    thread_local std::pair<uintptr_t, uintptr_t> bounds{0, 0};
    thread_local bool known = false;
    if (!known) {
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &base, &size) == 0)
                bounds = {reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + size};
            pthread_attr_destroy(&attr);
        }
    }
    return bounds;
}

bool on_this_stack(const void *p)
{
    const auto [low, high] = this_stack();
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= low && at < high;
}

// librdata reads nested objects by recursion without a bound, and every
// level reads or seeks; a file that nests deeper than the stack holds (a
// compressed run of symbols within symbols) is refused when the stack runs
// low instead of overflowing it.
bool stack_runs_low()
{
    constexpr uintptr_t kReserve = 256 * 1024;
    const uintptr_t low = this_stack().first;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return low != 0 && here > low && here - low < kReserve;
}

double big_endian_double(const unsigned char *p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// R's compact integer sequence: a count, a first value and a step of 1 or
// -1, every value an integer that is not NA.
bool is_sound_sequence(const unsigned char *state)
{
    const double n = big_endian_double(state), first = big_endian_double(state + 8),
                 step = big_endian_double(state + 16);
    const auto integer = [](double v) { return v == std::floor(v) && v > INT32_MIN && v <= INT32_MAX; };
    if (!(n >= 0 && n <= INT32_MAX && n == std::floor(n)))
        return false;
    return n == 0 || (integer(first) && (step == 1 || step == -1) && integer(first + (n - 1) * step));
}

bool is_compressed(const unsigned char *p, size_t length)
{
    return (length >= 4 && std::memcmp(p, "BZh", 3) == 0 && p[3] >= '0' && p[3] <= '9') ||
           (length >= 2 && p[0] == 0x1F && p[1] == 0x8B) || (length >= 5 && std::memcmp(p, "\xFD" "7zXZ", 5) == 0);
}

// librdata (0~20210223) trusts some numbers of the file that R never
// writes, and reads each into a variable of its own stack, where the values
// of vectors go to the heap; such reads are refused:
// - a compact integer sequence (R's 1:n) is built from the three doubles
//   that describe it, its only read of 24 bytes into the stack: a count it
//   cannot allocate makes it write through a null pointer, one past
//   INT32_MAX overruns its int counter, a fractional one writes past its
//   buffer;
// - a string length below -1 makes it lose its buffer of strings. Lengths
//   and headers are its reads of 4 bytes into the stack, and none of R's is
//   below -1 (headers keep their top bit clear).
// The library would check nothing of a stream compressed twice, which it
// decompresses itself: R writes none.
ssize_t input_read(void *buffer, size_t length, void *io)
{
    auto *in = static_cast<Input *>(io);
    if (stack_runs_low()) {
        in->refused = "it nests objects too deeply";
        return -1;
    }
    const int64_t at = in->file.position();
    const int64_t got = in->file.read(buffer, length);
    // The library does not always pass a failed read on.
    if (got < 0 && !in->refused)
        in->refused = "its compressed data is damaged";
    if (got >= 0 && static_cast<size_t>(got) < length)
        in->ended_short = true;
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    if (got > 0 && at == 0 && is_compressed(bytes, static_cast<size_t>(got))) {
        in->refused = "it is compressed twice";
        return -1;
    }
    if (got == 24 && length == 24 && on_this_stack(buffer) && !is_sound_sequence(bytes)) {
        in->refused = "a compact integer sequence in it is damaged";
        return -1;
    }
    if (got == 4 && length == 4 && on_this_stack(buffer) &&
        static_cast<int32_t>(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]) < -1) {
        in->refused = "a length or header in it is damaged";
        return -1;
    }
    return static_cast<ssize_t>(got);
}

rdata_off_t input_seek(rdata_off_t offset, rdata_io_flags_t whence, void *io)
{
    auto *in = static_cast<Input *>(io);
    if (stack_runs_low()) {
        in->refused = "it nests objects too deeply";
        return -1;
    }
    if (whence == RDATA_SEEK_END)
        return -1;
    return in->file.seekTo(whence == RDATA_SEEK_SET ? offset : in->file.position() + offset);
}

rdata_error_t input_update(long, rdata_progress_handler, void *, void *) { return RDATA_OK; }

// librdata tells this of every odd thing it passes over, such as each empty
// vector of a list: a small file can hold millions, and every syslog() call
// costs a connection. The first few of each parse are logged.
constexpr int kLoggedMessages = 20;
thread_local int messages_seen = 0;

void log_message(const char *message, void *)
{
    if (messages_seen++ < kLoggedMessages)
        syslog(LOG_ERR, "%s", message);
}

std::string library_text(int rc)
{
    const char *text = rdata_error_message(static_cast<rdata_error_t>(rc));
    return text ? text : "unknown error";
}

// A parser reading through the decompressors, freed with its file when it
// goes.
struct Parser {
    rdata_parser_t *parser = rdata_parser_init();
    Input input;

    Parser()
    {
        rdata_set_open_handler(parser, ds_c_callback<input_open, -1>);
        rdata_set_close_handler(parser, ds_c_callback<input_close, -1>);
        rdata_set_seek_handler(parser, ds_c_callback<input_seek, -1>);
        rdata_set_read_handler(parser, ds_c_callback<input_read, -1>);
        rdata_set_update_handler(parser, ds_c_callback<input_update, RDATA_ERROR_USER_ABORT>);
        // The library marks the context of its own file reader as supplied
        // from outside, so setting ours would not free it (four bytes lost
        // with every parser); marked as its own, it is freed here.
        parser->io->external_io = 0;
        rdata_set_io_ctx(parser, &input);
        rdata_set_error_handler(parser, ds_c_callback<log_message, 0>);
        messages_seen = 0;
        ds_clear_callback_failure();
    }
    ~Parser() { rdata_parser_free(parser); }
    // What made a parse fail with rc.
    // A file that ends where the library wanted more was cut short,
    // whatever the library calls it.
    std::string failure(int rc) const
    {
        if (!ds_callback_failure().empty())
            return ds_callback_failure();
        if (input.refused)
            return input.refused;
        if (input.ended_short)
            return "the file ends before its data does; it was cut short or is damaged";
        return library_text(rc);
    }
    // Whether a handler stopped the parse by failing rather than by choice.
    bool stoppedByFailure() const { return input.refused || !ds_callback_failure().empty(); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;
};

const char *kRandomSeed = ".Random.seed";

std::string lower_extension(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool is_single_object(const std::string &path) { return lower_extension(path) == "rds"; }

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// ---- Object names

int collect_name(const char *name, void *ctx)
{
    if (name && std::string(name) != kRandomSeed)
        static_cast<std::vector<std::string> *>(ctx)->push_back(name);
    return 0;
}

// ---- Column links

struct LinkPass {
    DSManagedObjectContext *context = nullptr;
    std::string wanted;
    bool found = false;
    bool missing_entity = false;
    std::vector<DSExternalColumnLink *> links;
};

int link_table(const char *name, void *ctx)
{
    auto *pass = static_cast<LinkPass *>(ctx);
    if (pass->found)
        return 1;
    if (name && pass->wanted == name)
        pass->found = true;
    return 0;
}

int64_t source_type(rdata_type_t type)
{
    switch (type) {
    case RDATA_TYPE_INT32:
    case RDATA_TYPE_REAL:
        return DSSourceColumnNumber;
    case RDATA_TYPE_STRING:
        return DSSourceColumnText;
    case RDATA_TYPE_LOGICAL:
        return DSSourceColumnBoolean;
    case RDATA_TYPE_TIMESTAMP:
        return DSSourceColumnDateTime;
    case RDATA_TYPE_DATE:
        return DSSourceColumnDate;
    }
    return DSSourceColumnUnsupported;
}

int link_column(const char *name, rdata_type_t type, void *, long, void *ctx)
{
    auto *pass = static_cast<LinkPass *>(ctx);
    if (!pass->found)
        return 0;
    auto *link = pass->context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
    if (!link) {
        pass->missing_entity = true;
        return 1;
    }
    link->setSource_column_name(name ? name : "");
    link->setSource_column_type(source_type(type));
    pass->links.push_back(link);
    return 0;
}

int link_column_name(const char *name, int index, void *ctx)
{
    auto *pass = static_cast<LinkPass *>(ctx);
    if (pass->found && index >= 0 && static_cast<size_t>(index) < pass->links.size())
        pass->links[static_cast<size_t>(index)]->setSource_column_name(name ? name : "");
    return 0;
}

// ---- Table

struct TablePass {
    DSDataImporterRData *importer = nullptr;
    DSManagedObjectContext *context = nullptr;
    const DSEntityDescription *numeric_entity = nullptr;
    const DSEntityDescription *text_entity = nullptr;
    const DSEntityDescription *time_entity = nullptr;
    const DSEntityDescription *column_link_entity = nullptr;
    std::string file;
    std::string default_column_name;
    std::string wanted;
    int64_t limit = 0;

    DSDataTable *table = nullptr;
    bool found = false;
    bool counted = false;
    int64_t source_count = 0; // values per column in the file
    int64_t records = 0;      // values per column kept
    std::optional<DSValue::Dictionary> labels;
    std::vector<DSColumn *> columns; // by the file's column index; null where none was made
    DSTextDataColumn *current_text = nullptr;
    int64_t current_text_count = 0;
    std::optional<DSError> failure;

    bool stop() const { return importer->asyncAbort(); }
    int fail(DSError made)
    {
        failure = std::move(made);
        return 1;
    }
    int out_of_memory() { return fail(ds_make_error(DSImportError::OutOfMemory, "Not enough memory to import " + file + ".")); }
};

int read_table(const char *name, void *ctx)
{
    auto *pass = static_cast<TablePass *>(ctx);
    if (pass->stop() || pass->found)
        return 1;
    if (!name || pass->wanted != name)
        return 0;
    pass->found = true;
    pass->table = pass->context->insertNewObject<DSDataTable>("DSDataTable");
    if (!pass->table)
        return pass->fail(
            ds_make_error(DSImportError::NoStoredTables, "The document's model has no stored tables and columns."));
    pass->table->setName(name);
    return 0;
}

bool is_midnight(double time)
{
    double length = 0;
    return !std::isnan(time) && ds_time_floor_day(&length, time) == time;
}

int read_column(const char *name, rdata_type_t type, void *data, long count, void *ctx)
{
    auto *pass = static_cast<TablePass *>(ctx);
    if (pass->stop())
        return 1;
    if (!pass->found)
        return 0;
    pass->current_text = nullptr;
    pass->current_text_count = 0;
    std::optional<DSValue::Dictionary> labels = std::move(pass->labels);
    pass->labels.reset();

    const int64_t total = count;
    if (total < 0)
        // A damaged length: a text vector may claim -1 values.
        return pass->fail(ds_make_error(DSImportError::ReadFailed,
                                        "Error parsing " + pass->file + ": column " +
                                            std::to_string(pass->columns.size() + 1) + " of “" + pass->wanted +
                                            "” claims " + std::to_string(total) + " values."));
    if (!pass->counted) {
        pass->counted = true;
        pass->source_count = total;
        pass->records = pass->limit > 0 ? std::min<int64_t>(total, pass->limit) : total;
    } else if (total != pass->source_count) {
        // Columns of another length do not make a table.
        return pass->fail(ds_make_error(DSImportError::ReadFailed,
                                        "Error parsing " + pass->file + ": column " +
                                            std::to_string(pass->columns.size() + 1) + " of “" + pass->wanted +
                                            "” holds " + std::to_string(total) + " values where the columns before it hold " +
                                            std::to_string(pass->source_count) + "."));
    }
    const int64_t n = pass->records;

    DSColumn *column = nullptr;
    bool ok = true;
    switch (type) {
    case RDATA_TYPE_DATE: {
        auto *t = dynamic_cast<DSTimeDataColumn *>(pass->context->insertNewObject(pass->time_entity));
        t->setDefaultValues();
        t->makeDependencies();
        const double *v = static_cast<const double *>(data);
        for (int64_t i = 0; i < n && ok; ++i)
            ok = std::isnan(v[i]) ? t->appendTimeValue(NAN, 0) : t->appendTimeValue(v[i] * 86400 - kSince1970, 86400);
        column = t;
        break;
    }
    case RDATA_TYPE_TIMESTAMP: {
        auto *t = dynamic_cast<DSTimeDataColumn *>(pass->context->insertNewObject(pass->time_entity));
        t->setDefaultValues();
        t->makeDependencies();
        const double *v = static_cast<const double *>(data);
        double interval = 86400;
        for (int64_t i = 0; i < n && interval > 1; ++i)
            if (!is_midnight(v[i] - kSince1970))
                interval = 1;
        for (int64_t i = 0; i < n && ok; ++i)
            ok = std::isnan(v[i]) ? t->appendTimeValue(NAN, 0) : t->appendTimeValue(v[i] - kSince1970, interval);
        column = t;
        break;
    }
    case RDATA_TYPE_INT32:
    case RDATA_TYPE_LOGICAL: {
        auto *c = dynamic_cast<DSNumericDataColumn *>(pass->context->insertNewObject(pass->numeric_entity));
        c->setDefaultValues();
        const int32_t *v = static_cast<const int32_t *>(data);
        for (int64_t i = 0; i < n && ok; ++i)
            ok = c->appendValue(v[i] == INT32_MIN ? NAN : static_cast<double>(v[i]));
        column = c;
        break;
    }
    case RDATA_TYPE_REAL: {
        auto *c = dynamic_cast<DSNumericDataColumn *>(pass->context->insertNewObject(pass->numeric_entity));
        c->setDefaultValues();
        ok = c->appendValues(static_cast<const double *>(data), n);
        column = c;
        break;
    }
    case RDATA_TYPE_STRING: {
        auto *c = dynamic_cast<DSTextDataColumn *>(pass->context->insertNewObject(pass->text_entity));
        c->setDefaultValues();
        c->makeDependencies();
        pass->current_text = c;
        column = c;
        break;
    }
    }
    if (!column) {
        pass->columns.push_back(nullptr);
        return 0;
    }
    if (!ok)
        return pass->out_of_memory();
    const int64_t index = static_cast<int64_t>(pass->table->columns().size());
    column->setName(name ? name : pass->default_column_name);
    column->setIndex(index);
    column->makeDataLink(pass->column_link_entity, index);
    if (labels) {
        column->setCategory_labels(DSValue::dictionary(std::move(*labels)));
        column->setTreat_as_categories(true);
    } else if (type == RDATA_TYPE_LOGICAL) {
        column->setCategory_labels(
            DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
        column->setTreat_as_categories(true);
    } else {
        column->setTreat_as_categories(false);
    }
    if (auto *numeric = dynamic_cast<DSNumericDataColumn *>(column))
        numeric->makeDependencies();
    column->setTable(pass->table);
    pass->columns.push_back(column);
    return 0;
}

int read_column_name(const char *name, int index, void *ctx)
{
    auto *pass = static_cast<TablePass *>(ctx);
    if (pass->stop())
        return 1;
    if (pass->found && name && index >= 0 && static_cast<size_t>(index) < pass->columns.size())
        if (DSColumn *column = pass->columns[static_cast<size_t>(index)])
            column->setName(name);
    return 0;
}

int read_text(const char *value, int, void *ctx)
{
    auto *pass = static_cast<TablePass *>(ctx);
    if (pass->stop())
        return 1;
    if (!pass->found || !pass->current_text || pass->current_text_count >= pass->records)
        return 0;
    ++pass->current_text_count;
    if (!pass->current_text->appendTextValue(value))
        return pass->out_of_memory();
    return 0;
}

int read_label(const char *value, int index, void *ctx)
{
    auto *pass = static_cast<TablePass *>(ctx);
    if (pass->stop())
        return 1;
    if (!pass->found)
        return 0;
    if (!pass->labels)
        pass->labels.emplace();
    (*pass->labels)[std::to_string(static_cast<int64_t>(index) + 1)] = DSValue::string(value ? value : "");
    return 0;
}

} // namespace

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterRData::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    std::vector<std::string> names;
    if (is_single_object(path)) {
        names.emplace_back();
    } else {
        Parser p;
        rdata_set_table_handler(p.parser, ds_c_callback<collect_name, RDATA_ERROR_USER_ABORT>);
        const int rc = rdata_parse(p.parser, path.c_str(), &names);
        if (rc != RDATA_OK || p.stoppedByFailure()) {
            ds_set_error(error, DSImportError::ParserFailed, p.failure(rc));
            return std::nullopt;
        }
        // A workspace that yields nothing is no empty success.
        if (names.empty()) {
            ds_set_error(error, DSImportError::NoTables, "“" + file_name(path) + "” holds no table.");
            return std::nullopt;
        }
    }
    std::vector<DSExternalTableLink *> links;
    for (const std::string &name : names) {
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(name);
        link->setRelative_size(1);
        links.push_back(link);
    }
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterRData::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                             const DSManagedObjectModel *model, DSError *error)
{
    LinkPass pass;
    pass.context = scratchContext(model);
    pass.wanted = link->path_within_source();
    Parser p;
    if (is_single_object(path))
        pass.found = true;
    else
        rdata_set_table_handler(p.parser, ds_c_callback<link_table, RDATA_ERROR_USER_ABORT>);
    rdata_set_column_handler(p.parser, ds_c_callback<link_column, RDATA_ERROR_USER_ABORT>);
    rdata_set_column_name_handler(p.parser, ds_c_callback<link_column_name, RDATA_ERROR_USER_ABORT>);
    const int rc = rdata_parse(p.parser, path.c_str(), &pass);
    if (pass.missing_entity) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no column links.");
        return std::nullopt;
    }
    if ((rc != RDATA_OK && rc != RDATA_ERROR_USER_ABORT) || p.stoppedByFailure()) {
        ds_set_error(error, DSImportError::ParserFailed, p.failure(rc));
        return std::nullopt;
    }
    return pass.links;
}

DSDataTable *DSDataImporterRData::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                               const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const std::string name = file_name(path);
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        ds_set_error(error, ds_make_posix_error(errno, "Error opening the RData file: " + name));
        return nullptr;
    }
    DSManagedObjectContext *context = scratchContext(model);
    TablePass pass;
    pass.importer = this;
    pass.context = context;
    pass.numeric_entity = model->entityNamed("DSNumericDataColumn");
    pass.text_entity = model->entityNamed("DSTextDataColumn");
    pass.time_entity = model->entityNamed("DSTimeDataColumn");
    pass.column_link_entity = model->entityNamed("DSExternalColumnLink");
    pass.file = name;
    pass.default_column_name = std::filesystem::path(path).stem().string();
    pass.wanted = link->path_within_source();
    pass.limit = ds_effective_row_limit(link);
    if (!pass.numeric_entity || !pass.text_entity || !pass.time_entity || !pass.column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }

    Parser p;
    int rc = RDATA_OK;
    bool stopped = false;
    if (is_single_object(path)) {
        pass.wanted = pass.default_column_name;
        stopped = read_table(pass.wanted.c_str(), &pass) != 0;
    } else {
        rdata_set_table_handler(p.parser, ds_c_callback<read_table, RDATA_ERROR_USER_ABORT>);
    }
    if (!stopped) {
        rdata_set_column_handler(p.parser, ds_c_callback<read_column, RDATA_ERROR_USER_ABORT>);
        rdata_set_column_name_handler(p.parser, ds_c_callback<read_column_name, RDATA_ERROR_USER_ABORT>);
        rdata_set_text_value_handler(p.parser, ds_c_callback<read_text, RDATA_ERROR_USER_ABORT>);
        rdata_set_value_label_handler(p.parser, ds_c_callback<read_label, RDATA_ERROR_USER_ABORT>);
        rc = rdata_parse(p.parser, path.c_str(), &pass);
    }
    if (pass.failure) {
        ds_set_error(error, *pass.failure);
        return nullptr;
    }
    if (asyncAbort())
        return nullptr;
    if ((rc != RDATA_OK && rc != RDATA_ERROR_USER_ABORT) || p.stoppedByFailure()) {
        ds_set_error(error, rc != RDATA_OK ? int64_t(rc) : int64_t(DSImportError::ParserFailed),
                     "Error parsing " + name + ": " + p.failure(rc));
        return nullptr;
    }
    if (!pass.table)
        return nullptr;
    if (!saveTable(pass.table, pass.records, link, error))
        return nullptr;
    return pass.table;
}
