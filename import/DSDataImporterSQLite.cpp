/*
 * Lists the tables and views of an SQLite database, makes links for them and their columns, and
 * loads one table into typed columns. Each call opens its own Connection, on the file itself or on
 * a private copy; a failed open leaves a null handle, which the caller must test before going on.
 * The statements of a connection share one Watch, through which the progress handler stops them on
 * an abort. Loading counts the rows first and then reads them once. The first usable value of a
 * column fixes its kind, and the table is saved only after the last row has arrived.
 */
#include "DSDataImporterSQLite.h"
#include "DSImportError.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <sqlite3.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTemporaryFiles.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// The result column has to be headed "name", because name_callback picks values by that heading.
// sqlite_stat1 is the table in which ANALYZE keeps its statistics, not data of the user.
const char kListStatement[] = "SELECT name FROM sqlite_master WHERE ( type='table' OR type='view' ) AND name != "
                              "'sqlite_stat1' ORDER BY name";

// The text comes from the result code alone and not from a connection, so this also works when
// opening failed. `what` is put directly in front of it and must bring its own colon and space.
void set_sqlite_error(DSError *error, int code, const char *what)
{
    ds_set_error(error, ds_make_error(DSDataImporterSQLite::kErrorDomain, code,
                                      std::string(what) + sqlite3_errstr(code)));
}

std::string quote_identifier(const std::string &name)
{
    // Inside a quoted identifier a double quote is written twice: a"b becomes "a""b". Table and
    // column names come from the file and go into SQL as text, so without this a quote in a name
    // would end the identifier early.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// The longest string or BLOB the library makes or reads for us. Above the
// longest text a column takes, since rows may also hold BLOBs that are
// skipped, yet small enough that a view of huge texts fails in the library
// before it fills memory.
constexpr int kLibraryValueLimit = 256 << 20;

// A count that runs longer than this shows an indeterminate progress.
constexpr auto kCountPatience = std::chrono::seconds(2);

// What the library's progress callback watches: the abort flag always, and
// while a row count runs, how long it has run.
struct Watch {
    // Not owned; it must outlive the connection whose handler reads it.
    DSDataImporter *importer = nullptr;
    bool counting = false;
    bool showed_indeterminate = false;
    // Has a meaning only while `counting` is true.
    std::chrono::steady_clock::time_point count_began;
};

// Any statement of the connection stops when the import is aborted.
int progress_handler(void *context)
{
    auto *watch = static_cast<Watch *>(context);
    // A nonzero result makes the running statement fail with SQLITE_INTERRUPT, which is_abort then
    // tells from other failures by the same flag.
    if (watch->importer->asyncAbort())
        return 1;
    // The indeterminate display is switched on at most once per count. showed_indeterminate
    // records that, so that endCount knows whether there is anything to undo.
    if (watch->counting && !watch->showed_indeterminate &&
        std::chrono::steady_clock::now() - watch->count_began > kCountPatience) {
        watch->showed_indeterminate = true;
        watch->importer->setAsyncProgressIsIndeterminate(true);
    }
    return 0;
}

// The file as an SQLite URI, with the query that follows.
std::string file_uri(const std::string &path, const char *query)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // The bytes are taken as unsigned, so that those from 0x80 up give an index of 0 to 15 into
    // kHex. A question mark (0x3F) becomes %3F; left as it is, it would end the path and start the
    // query.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + query;
}

// The logs a writer keeps beside the file: a -wal of committed changes not
// yet copied into it, a -journal of the pages an unfinished change replaced.
constexpr const char *kSideFiles[] = {"-wal", "-journal"};

// An empty log holds nothing to replay and counts as none. file_size gives the largest possible
// number when it fails, so a log whose size cannot be read counts as present.
bool has_side_file(const std::string &path)
{
    std::error_code ec;
    for (const char *suffix : kSideFiles)
        if (std::filesystem::is_regular_file(path + suffix, ec) && std::filesystem::file_size(path + suffix, ec) > 0)
            return true;
    return false;
}

// A copy of the file and its logs in a private folder (mode 0700), where
// the library may replay the -wal or roll the -journal back as sqlite3
// does, so that the committed state is read and nothing is written beside
// the original. The folder and what the library made there go with it.
class PrivateCopy {
public:
    bool make(const std::string &original, std::string *problem)
    {
        std::string pattern = ds_temporary_directory();
        if (pattern.empty()) {
            *problem = "no private temporary folder could be made";
            return false;
        }
        // mkdtemp overwrites the six X in place with the name it chose, so the pattern must be a
        // writable string.
        pattern += "/sqlite-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            *problem = std::string("no private temporary folder could be made (") + std::strerror(errno) + ")";
            return false;
        }
        // Set before anything is copied, so that the destructor also clears up after a copy that
        // failed halfway.
        folder_ = pattern;
        path_ = folder_ + "/copy.sqlite";
        std::error_code ec;
        std::filesystem::copy_file(original, path_, ec);
        // The logs keep their suffixes behind the new name (copy.sqlite-wal), since the library
        // finds a log by the name of its database. After a first failure `ec` stops the remaining
        // copies, so that a later success cannot clear it.
        for (const char *suffix : kSideFiles)
            if (!ec && std::filesystem::exists(original + suffix))
                std::filesystem::copy_file(original + suffix, path_ + suffix, ec);
        if (ec)
            *problem = "it could not be copied to a temporary folder (" + ec.message() + ")";
        return !ec;
    }
    ~PrivateCopy()
    {
        // Without a folder path_ is empty too, and the unlinks below would then aim at files
        // called "-wal" and so on in the working directory.
        if (folder_.empty())
            return;
        // The empty suffix stands for the copy itself, and -shm is the index the library makes
        // while it works with a -wal. rmdir removes only an empty folder, so the files have to go
        // first.
        for (const char *suffix : {"", "-wal", "-journal", "-shm"})
            ::unlink((path_ + suffix).c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string folder_, path_;
};

// A text PRAGMA's answer; empty when it fails.
std::string pragma_text(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    std::string value;
    // The text belongs to the statement, so it is copied before the statement is finalized. If
    // preparing fails the statement stays null, which sqlite3_finalize accepts.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        if (const unsigned char *text = sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char *>(text);
    sqlite3_finalize(statement);
    return value;
}

int64_t pragma_number(sqlite3 *db, const char *sql)
{
    const std::string text = pragma_text(db, sql);
    int64_t value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool has_sqlite_header(const std::string &path)
{
    // The terminating zero is part of the comparison: the header of a database is these 15
    // characters and a zero byte, 16 bytes in all, which is also what sizeof gives.
    static const char kMagic[] = "SQLite format 3";
    char head[sizeof kMagic] = {};
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return got == sizeof head && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

// A database is whole pages, as many as its header counts unless a -wal
// holds some. The library reads a missing part of a page as zeros, so a
// file cut short would import the rows of its last page with every value
// missing. What is not an SQLite file at all the library reports itself.
bool holds_whole_pages(sqlite3 *db, const std::string &file, std::string *problem)
{
    if (!has_sqlite_header(file))
        return true;
    const int64_t page = pragma_number(db, "PRAGMA page_size");
    const int64_t pages = pragma_number(db, "PRAGMA page_count");
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file, ec));
    // A size or a count that cannot be had proves no damage, so the file passes this check.
    if (ec || page <= 0 || pages < 0)
        return true;
    // With pages of 4096 bytes, a file of 10000 bytes leaves a remainder of 1808 and is refused,
    // while one of 12288 bytes is exactly 3 pages and goes on to the next check.
    if (size % page != 0) {
        *problem = "it ends inside its last page (" + std::to_string(size) + " bytes, in pages of " +
                   std::to_string(page) + ")";
        return false;
    }
    // If the header counts 5 pages of 4096 bytes, 20480 bytes are needed; a file of 12288 bytes is
    // then reported as holding 3 of its 5 pages.
    if (pragma_text(db, "PRAGMA journal_mode") != "wal" && pages * page > size) {
        *problem = "it ends before its last page (" + std::to_string(size / page) + " of its " +
                   std::to_string(pages) + " pages)";
        return false;
    }
    return true;
}

// One connection that reads the file's committed state, closed when it
// goes. Views and triggers of the file cannot call functions that are not
// marked harmless. A file with no log beside it is opened immutable, where
// the library writes nothing; one with a log is read from a private copy.
class Connection {
public:
    Connection(const std::string &path, DSDataImporter *importer, DSError *error)
    {
        std::error_code ec;
        // Symbolic links are resolved first, because the logs lie beside the real file and not
        // beside a link to it. If that fails, the path is used as given and the open below deals
        // with it.
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        const std::string original = ec ? path : real.string();
        std::string problem;
        std::string file = original;
        int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        // With immutable=1 the library takes no locks and does not look for changes or logs, so
        // this query is only for a file that has no log beside it.
        const char *query = "?mode=ro&immutable=1";
        if (has_side_file(original)) {
            if (!copy_.make(original, &problem)) {
                set_damaged(error, problem, false);
                return;
            }
            file = copy_.path();
            // Replaying a -wal or rolling back a -journal writes to the database, so the copy must
            // be opened for writing, and without the immutable query, which would have its log
            // ignored.
            flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI;
            query = "";
        }
        const int rc = sqlite3_open_v2(file_uri(file, query).c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            set_sqlite_error(error, rc, "Error opening the SQLite file: ");
            // The library usually hands out a handle even when opening fails, and it has to be
            // closed. Setting db_ to null afterwards tells the callers of get() about the failure
            // and keeps the destructor from closing it again.
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLibraryValueLimit);
        watch_.importer = importer;
        // The handler runs about every 1000 steps of the library's virtual machine. The library
        // keeps the address of watch_, which therefore must not move while the connection is open.
        sqlite3_progress_handler(db_, 1000, progress_handler, &watch_);
        if (!holds_whole_pages(db_, file, &problem)) {
            set_damaged(error, problem, true);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Connection() { sqlite3_close(db_); }
    // A copy would close db_ a second time, and the library would still hold the address of the
    // first object's watch_.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *get() const { return db_; }

    // Marks the span of a row count, whose progress cannot be told.
    void beginCount()
    {
        watch_.counting = true;
        watch_.count_began = std::chrono::steady_clock::now();
    }
    void endCount()
    {
        watch_.counting = false;
        // Only an indeterminate display that the handler itself switched on is taken back. The
        // flag is then cleared, since tableLinksForURL runs many counts on one connection.
        if (watch_.showed_indeterminate)
            watch_.importer->setAsyncProgressIsIndeterminate(false);
        watch_.showed_indeterminate = false;
    }

private:
    static void set_damaged(DSError *error, const std::string &problem, bool damaged)
    {
        ds_set_error(error, DSImportError::ReadFailed,
                     std::string(damaged ? "The SQLite file is damaged: " : "The SQLite file cannot be read: ") +
                         problem + ".");
    }

    PrivateCopy copy_; // before db_, so that it goes after the connection
    sqlite3 *db_ = nullptr;
    Watch watch_;
};

// An interrupt by the progress handler is an abort.
bool is_abort(int rc, const DSDataImporter *importer)
{
    // SQLITE_ABORT is what sqlite3_exec returns when name_callback stops it with a nonzero result.
    return rc == SQLITE_ABORT || (rc == SQLITE_INTERRUPT && importer->asyncAbort());
}

struct NameList {
    DSDataImporter *importer;
    std::vector<std::string> names;
};

int name_callback(void *context, int count, char **values, char **columns)
{
    auto *list = static_cast<NameList *>(context);
    if (list->importer->asyncAbort())
        return 1;
    for (int i = 0; i < count; ++i)
        if (columns[i] && std::strcmp(columns[i], "name") == 0)
            list->names.emplace_back(values[i] ? values[i] : "");
    return 0;
}

// The listed names, or none (with an error unless aborted).
std::optional<std::vector<std::string>> list_names(sqlite3 *db, const std::string &sql, DSDataImporter *importer,
                                                   DSError *error)
{
    NameList list{importer, {}};
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), name_callback, &list, &message);
    sqlite3_free(message);
    if (rc == SQLITE_OK)
        return std::move(list.names);
    if (!is_abort(rc, importer))
        set_sqlite_error(error, rc, "Error reading table list from SQLite file: ");
    return std::nullopt;
}

// The row count of a table or view; the result code on failure.
int count_rows(Connection &connection, const std::string &name, int64_t *count)
{
    sqlite3 *db = connection.get();
    connection.beginCount();
    // Ends the count on every way out, so that the handler does not go on timing the statements
    // that follow.
    struct EndCount {
        Connection &c;
        ~EndCount() { c.endCount(); }
    } end_count{connection};
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + quote_identifier(name)).c_str(), -1, &statement,
                                nullptr);
    if (rc == SQLITE_OK) {
        // The count is written only on success, which turns SQLITE_ROW into SQLITE_OK. Any other
        // shape of result becomes SQLITE_ERROR, because callers compare the code with SQLITE_OK
        // alone.
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW && sqlite3_column_count(statement) == 1) {
            *count = sqlite3_column_int64(statement, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            rc = SQLITE_ERROR;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

// The column of the result whose value in record `row` is past the
// library's limit, found by reading each column alone; empty when none is.
std::string column_past_limit(sqlite3 *db, const std::string &table, sqlite3_stmt *statement, int64_t row)
{
    // The statement serves only for its column names; the values come from one probe per column.
    // `row` counts from zero, so row 3 is read with OFFSET 3 and is the fourth record. A probe
    // that fails in some other way ends the search without a name.
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const char *column = sqlite3_column_name(statement, i);
        if (!column)
            continue;
        sqlite3_stmt *probe = nullptr;
        const std::string sql = "SELECT " + quote_identifier(column) + " FROM " + quote_identifier(table) +
                                " LIMIT 1 OFFSET " + std::to_string(row);
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(probe);
        sqlite3_finalize(probe);
        if (rc == SQLITE_TOOBIG)
            return column;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            break;
    }
    return {};
}

void set_too_long(DSError *error, const std::string &table, const std::string &column, int64_t row,
                  int64_t limit)
{
    // `row` counts from zero and is shown from one. `limit` is in bytes, and the shift turns it
    // into MiB: 256 << 20 is shown as 256.
    const std::string where = column.empty() ? "A value" : "The value of the column “" + column + "”";
    ds_set_error(error, DSImportError::EntryTooLarge,
                 where + " in record " + std::to_string(row + 1) + " of the table “" + table +
                     "” is longer than " + std::to_string(limit >> 20) + " MiB, the most a value may hold.");
}

// What is known of one result column while rows are read. `column` stays null until a value
// decides the kind; from then on exactly one of numeric, text and time is set, and it points to
// the same object as `column`.
struct Slot {
    // Rows passed before the column existed, to be filled in as empty values when it is made.
    int64_t empties = 0;
    DSColumn *column = nullptr;
    DSNumericDataColumn *numeric = nullptr;
    DSTextDataColumn *text = nullptr;
    DSTimeDataColumn *time = nullptr;
    std::string date_format; // empty: ISO dates
};

} // namespace

// The statement is run as it stands, so the caller must quote the identifiers in it, and it must
// return a column headed "name".
std::optional<std::vector<std::string>>
DSDataImporterSQLite::listOfNameValuesForStatement(const std::string &sql, const std::string &path, DSError *error)
{
    Connection db(path, this, error);
    if (!db.get())
        return std::nullopt;
    return list_names(db.get(), sql, this, error);
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterSQLite::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    Connection db(path, this, error);
    if (!db.get())
        return std::nullopt;
    std::optional<std::vector<std::string>> names = list_names(db.get(), kListStatement, this, error);
    if (!names)
        return std::nullopt;
    // A file that yields nothing is an error, not an empty import.
    if (names->empty()) {
        ds_set_error(error, DSImportError::NoTables,
                     "“" + std::filesystem::path(path).filename().string() + "” holds no table.");
        return std::nullopt;
    }
    std::vector<DSExternalTableLink *> links;
    for (const std::string &name : *names) {
        int64_t count = 0;
        const int rc = count_rows(db, name, &count);
        // An abort gives no result and sets no error, so this test comes before the one that
        // reports failures.
        if (is_abort(rc, this) || asyncAbort())
            return std::nullopt;
        if (rc != SQLITE_OK) {
            set_sqlite_error(error, rc, "Error counting rows in SQLite file: ");
            return std::nullopt;
        }
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(name);
        // The size of a link is its number of rows, not of bytes.
        link->setRelative_size(count);
        links.push_back(link);
    }
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterSQLite::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                              const DSManagedObjectModel *model, DSError *error)
{
    // The library answers table_info for an unknown table with no rows instead of an error, so
    // such a link gives an empty list.
    std::optional<std::vector<std::string>> names = listOfNameValuesForStatement(
        "PRAGMA table_info(" + quote_identifier(link->path_within_source()) + ")", path, error);
    if (!names)
        return std::nullopt;
    std::vector<DSExternalColumnLink *> links;
    DSManagedObjectContext *context = scratchContext(model);
    for (const std::string &name : *names) {
        auto *columnLink = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!columnLink) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no column links.");
            return std::nullopt;
        }
        columnLink->setSource_column_name(name);
        // The size before the link is added is its index, counted from zero.
        columnLink->setSource_column_index(static_cast<int64_t>(links.size()));
        links.push_back(columnLink);
    }
    return links;
}

// Every early return leaves before saveTable, so a table that was read only in part is not saved.
DSDataTable *DSDataImporterSQLite::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                                const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const std::string name = link->path_within_source();
    Connection db(path, this, error);
    if (!db.get())
        return nullptr;
    int64_t total = 0;
    int rc = count_rows(db, name, &total);
    if (is_abort(rc, this) || asyncAbort())
        return nullptr;
    if (rc != SQLITE_OK) {
        set_sqlite_error(error, rc, "Error counting rows in the SQLite table: ");
        return nullptr;
    }
    std::string sql = "SELECT * FROM " + quote_identifier(name);
    const int64_t limit = ds_effective_row_limit(link);
    // A limit below 1 adds no LIMIT clause, and all rows are read.
    if (limit >= 1)
        sql += " LIMIT " + std::to_string(limit);
    sqlite3_stmt *statement = nullptr;
    rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        set_sqlite_error(error, rc, "Error preparing SQLite statement: ");
        return nullptr;
    }
    // Declared after the connection and so destroyed before it: sqlite3_close refuses to close a
    // connection that still has an open statement.
    struct Finalize {
        sqlite3_stmt *s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{statement};

    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    const DSEntityDescription *text_entity = model->entityNamed("DSTextDataColumn");
    const DSEntityDescription *numeric_entity = model->entityNamed("DSNumericDataColumn");
    const DSEntityDescription *time_entity = model->entityNamed("DSTimeDataColumn");
    const DSEntityDescription *column_link_entity = model->entityNamed("DSExternalColumnLink");
    // All entities are checked here, so that a model without them fails before any row is read.
    if (!table || !text_entity || !numeric_entity || !time_entity || !column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    table->setName(name);
    if (asyncAbort())
        return nullptr;

    const bool detect_dates = link->detect_dates();
    const std::string date_format = link->detect_dates_format().stringValue();
    std::vector<Slot> slots;
    int64_t rows = 0;
    bool first = true;
    bool out_of_memory = false;
    for (;;) {
        rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW)
            break;
        // The slots are sized at the first row. A result without rows leaves them empty, and no
        // column is made.
        if (first) {
            first = false;
            slots.assign(static_cast<size_t>(sqlite3_column_count(statement)), Slot());
            if (slots.empty()) {
                rc = SQLITE_DONE;
                break;
            }
        }
        for (size_t i = 0; i < slots.size() && !out_of_memory; ++i) {
            Slot &slot = slots[i];
            const int ci = static_cast<int>(i);
            // The type is asked for before any value is fetched. Fetching a value as text or
            // number may convert it in place, after which its type is no longer defined.
            const int type = sqlite3_column_type(statement, ci);
            if (!slot.column) {
                // Neither NULL nor a BLOB tells what the column holds, so the decision waits. For
                // NULL, NULL, 7 the count reaches 2; the 7 then makes a numeric column, which gets
                // two empty values and after them the 7.
                if (type == SQLITE_NULL || type == SQLITE_BLOB) {
                    ++slot.empties;
                    continue;
                }
                DSColumn *column = nullptr;
                std::string format;
                bool is_time = false;
                // The first text alone decides whether this is a time column. ISO is tried before
                // the link's own format, and `format` stays empty for ISO, which is how later rows
                // know the parser to use.
                if (type == SQLITE_TEXT && detect_dates) {
                    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(statement, ci));
                    double resolution = 1;
                    if (t && !std::isnan(ds_parse_iso_date_time(t, &resolution))) {
                        is_time = true;
                    } else if (t && !date_format.empty() &&
                               !std::isnan(ds_parse_date_with_format(t, &resolution, date_format.c_str()))) {
                        is_time = true;
                        format = date_format;
                    }
                }
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                    auto *n = dynamic_cast<DSNumericDataColumn *>(context->insertNewObject(numeric_entity));
                    n->setDefaultValues();
                    n->makeDependencies();
                    slot.numeric = n;
                    column = n;
                } else if (is_time) {
                    auto *t = dynamic_cast<DSTimeDataColumn *>(context->insertNewObject(time_entity));
                    t->setDefaultValues();
                    t->makeDependencies();
                    slot.time = t;
                    slot.date_format = format;
                    column = t;
                } else {
                    auto *t = dynamic_cast<DSTextDataColumn *>(context->insertNewObject(text_entity));
                    t->setDefaultValues();
                    slot.text = t;
                    column = t;
                }
                const char *column_name = sqlite3_column_name(statement, ci);
                column->setName(column_name ? column_name : "");
                // The position in the result, not the order of creation: a column that starts with
                // NULLs is made later than its neighbours on the right.
                column->setIndex(static_cast<int64_t>(i));
                if (!dynamic_cast<DSDataColumn *>(column)->fillWithEmptyValuesUpTo(slot.empties))
                    out_of_memory = true;
                column->makeDataLink(column_link_entity, static_cast<int64_t>(i));
                if (auto *cl = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
                    cl->setSource_column_date_format(format.empty() ? DSValue() : DSValue::string(format));
                column->setTable(table);
                slot.column = column;
            }
            // The value that made the column is appended here too. Each branch adds one entry per
            // row, which keeps the columns that exist at equal length.
            bool ok = true;
            if (type == SQLITE_NULL) {
                ok = dynamic_cast<DSDataColumn *>(slot.column)->appendEmptyValue();
            } else if (slot.numeric) {
                ok = slot.numeric->appendValue(sqlite3_column_double(statement, ci));
            } else if (slot.time) {
                const char *t = reinterpret_cast<const char *>(sqlite3_column_text(statement, ci));
                if (!t) {
                    ok = slot.time->appendEmptyValue();
                } else {
                    double resolution = 1;
                    const double v = slot.date_format.empty()
                                         ? ds_parse_iso_date_time(t, &resolution)
                                         : ds_parse_date_with_format(t, &resolution, slot.date_format.c_str());
                    // Text that does not parse gives NaN and is stored with a resolution of 0, so
                    // the row keeps its place in the column.
                    ok = slot.time->appendTimeValue(v, std::isnan(v) ? 0 : resolution);
                }
            } else {
                const char *t = reinterpret_cast<const char *>(sqlite3_column_text(statement, ci));
                // Asked for after the text, because the length has to be that of the UTF-8 form
                // which sqlite3_column_text may have just produced.
                const int length = sqlite3_column_bytes(statement, ci);
                // `rows` does not yet count the current record, so it is that record's index from
                // zero, as set_too_long expects.
                if (t && length > kDSMaxTextValueLength) {
                    set_too_long(error, name, sqlite3_column_name(statement, ci) ?: "", rows, kDSMaxTextValueLength);
                    return nullptr;
                }
                ok = t ? slot.text->appendTextValue(t, length) : slot.text->appendEmptyValue();
            }
            if (!ok)
                out_of_memory = true;
        }
        if (out_of_memory) {
            ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + name + "”.");
            return nullptr;
        }
        ++rows;
        // The count comes from an earlier statement; the test keeps a zero from becoming a
        // divisor.
        if (total > 0)
            updateTableDataProgress(static_cast<double>(rows) / static_cast<double>(total));
        if (asyncAbort())
            return nullptr;
    }
    if (is_abort(rc, this) || asyncAbort())
        return nullptr;
    // The step failed on the record after the last one counted, so `rows` is its index from zero.
    // The statement is still open here, and column_past_limit reads its column names.
    if (rc == SQLITE_TOOBIG) {
        set_too_long(error, name, column_past_limit(db.get(), name, statement, rows), rows, kLibraryValueLimit);
        return nullptr;
    }
    if (rc != SQLITE_DONE) {
        set_sqlite_error(error, rc, "Error executing SQL select statement: ");
        return nullptr;
    }
    // The number of rows actually read is passed on, which a row limit can make smaller than
    // `total`.
    if (!saveTable(table, rows, link, error))
        return nullptr;
    return table;
}
