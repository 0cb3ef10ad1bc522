/*
 * Reads MySQL servers for the importer: it lists databases and tables, learns the columns of a
 * table or custom query, checks a custom query and copies rows into a data table. MYSQL_SESSION
 * opens a connection, publishes it as the current one and has it withdrawn and closed when the
 * scope ends. Rows pass from a prepared statement through bound Slot buffers into typed columns,
 * one row at a time. Cancelling sets a flag that the connect and fetch loops poll, and asks the
 * server over a second connection to stop the statement. A cancelled fetch returns null without an
 * error, a cancelled connect reports one.
 */
#include "DSDataImporterMySQL.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <poll.h>
#include <syslog.h>

#include <mysql.h>
#include <errmsg.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSDatabaseQuery.h"
#include "DSNumericDataColumn.h"
#include "DSServerURL.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSCalendar.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr unsigned kConnectTimeoutSeconds = 180;
// Applies to a single wait on the network, not to the whole import: a long read goes on as long as
// data keeps coming.
constexpr unsigned kStalledServerSeconds = 60;
// Bytes bound for a text value at first. A longer value costs a second fetch of that column, so
// this trades memory per column against extra calls.
constexpr unsigned long kTextBuffer = 1024;

void library_init()
{
    // The library's set-up must not run on two threads at once, and the thread started by
    // cancelOperation may connect while another operation does.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// For failures the connection knows of. A failed statement keeps its number and text on the
// statement handle, which is why fail_statement exists beside this.
void fail(DSError *error, MYSQL *connection, const std::string &prefix)
{
    ds_set_sql_error(error, DSDataImporterMySQL::errorCodeForMySQLConnection(connection),
                 prefix + mysql_error(connection));
}

void fail_statement(DSError *error, MYSQL_STMT *statement, const std::string &prefix)
{
    ds_set_sql_error(error, DSDataImporterMySQL::errorCodeForMySQLError(mysql_stmt_errno(statement)),
                 prefix + mysql_stmt_error(statement));
}

// Why a fetch failed. A server lost mid-read leaves the statement's error
// empty and says so on the connection, if anywhere; the message then names
// the server.
std::string fetch_failure(MYSQL_STMT *statement, MYSQL *connection)
{
    // The statement is asked first and the connection second, and the number is taken from the
    // same place as the text, so that the two belong together.
    std::string why;
    unsigned number = 0;
    if (const char *text = mysql_stmt_error(statement); text && *text) {
        why = text;
        number = mysql_stmt_errno(statement);
    } else if (const char *text = mysql_error(connection); text && *text) {
        why = text;
        number = mysql_errno(connection);
    }
    // 1053: the server shut down; 1927: the connection was killed.
    const bool lost = why.empty() || number == CR_SERVER_LOST || number == CR_SERVER_GONE_ERROR || number == 1053 ||
                      number == 1927;
    if (!lost)
        return why;
    // A connection made without a host name is shown as localhost, and a port of 0 is left out.
    // With host db, port 3306 and no text from the library the message names “db:3306” and has no
    // bracketed reason.
    const std::string host = connection->host && *connection->host ? connection->host : "localhost";
    const std::string server = host + (connection->port ? ":" + std::to_string(connection->port) : "");
    return "the connection to the server “" + server + "” was lost" + (why.empty() ? "" : " (" + why + ")");
}

// A prepared statement with its text parameters bound.
MYSQL_STMT *prepare(MYSQL *connection, const DSSQLQuery &query, std::vector<MYSQL_BIND> &binds,
                    std::vector<unsigned long> &lengths, DSError *error, const std::string &prefix)
{
    MYSQL_STMT *statement = mysql_stmt_init(connection);
    if (!statement) {
        fail(error, connection, prefix);
        return nullptr;
    }
    if (mysql_stmt_prepare(statement, query.text.data(), query.text.size()) != 0) {
        fail_statement(error, statement, prefix);
        mysql_stmt_close(statement);
        return nullptr;
    }
    // Both vectors get their final size before addresses are taken: the binds point into lengths
    // and into the query's parameters. The caller must therefore keep lengths and the query alive
    // and unresized until the statement has been executed.
    binds.assign(query.parameters.size(), MYSQL_BIND{});
    lengths.assign(query.parameters.size(), 0);
    for (size_t i = 0; i < query.parameters.size(); ++i) {
        lengths[i] = query.parameters[i].size();
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        // The cast only satisfies the type of the field; the library reads input parameters and
        // does not write to them.
        binds[i].buffer = const_cast<char *>(query.parameters[i].data());
        binds[i].buffer_length = lengths[i];
        binds[i].length = &lengths[i];
    }
    if (!binds.empty() && mysql_stmt_bind_param(statement, binds.data()) != 0) {
        fail_statement(error, statement, prefix);
        mysql_stmt_close(statement);
        return nullptr;
    }
    return statement;
}

// Ends the use of a connection when the scope is left, by whichever return.
struct Session {
    std::function<void(void *)> set;
    std::function<void()> close;
    ~Session()
    {
        set(nullptr);
        // Closed after the current connection has been set to null, so that cancelOperation can't
        // pick up a connection that is already gone.
        close();
    }
};

} // namespace

// Takes the field type numbers of the MySQL client library. Type 16 belongs to the set although
// its value arrives as raw bytes and not as a double, so code that binds or converts values has to
// test for it separately.
bool ds_mysql_type_is_numeric(int type)
{
    return type == 0 || type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 8 || type == 9 ||
           type == 16 || type == 246;
}

// The group is split again in tableForLink: type 13 is a bare year fetched as a double, type 11 a
// signed span of time, and the others dates with or without a time.
bool ds_mysql_type_is_time(int type)
{
    return type == 7 || type == 10 || type == 11 || type == 12 || type == 13 || type == 14;
}

// Both ends count. The answer says how the value is bound, not whether it is text: that also takes
// the character set.
bool ds_mysql_field_is_blob(int type) { return type >= 249 && type <= 252; }

// The character set decides before the type does: type 252 with character set 45 is text, while
// the same type with 63 is not.
bool ds_mysql_field_is_text(int type, unsigned charsetnr)
{
    // Character set 63 is raw bytes (BINARY, VARBINARY, BLOB): not text.
    if (charsetnr == 63)
        return false;
    return type == 15 || type == 247 || type == 253 || type == 254 || ds_mysql_field_is_blob(type);
}

int64_t ds_mysql_column_type(int type, unsigned charsetnr)
{
    // Tested before the numeric group, which contains 16 too and would otherwise turn bits into
    // plain numbers.
    if (type == 16)
        return DSSourceColumnBit;
    if (ds_mysql_type_is_numeric(type))
        return DSSourceColumnNumber;
    switch (type) {
    case 7: case 12: return DSSourceColumnDateTime;
    case 10: case 13: case 14: return DSSourceColumnDate;
    case 11: return DSSourceColumnTimeOfDay;
    default: break;
    }
    // What is left is text or nothing the importer can hold; a binary string ends here as
    // unsupported.
    return ds_mysql_field_is_text(type, charsetnr) ? DSSourceColumnText : DSSourceColumnUnsupported;
}

std::string DSDataImporterMySQL::quoteString(const std::optional<std::string> &text) const
{
    return ds_mysql_quote_string(text);
}

std::string DSDataImporterMySQL::quoteIdentifier(const std::string &identifier) const
{
    return ds_mysql_quote_identifier(identifier);
}

// Types 7, 8, 9 and 99 share LIKE, so whatever tells them apart has to be in the pattern on the
// right-hand side. An unknown type gives no operator rather than a default one.
std::optional<std::string> DSDataImporterMySQL::operatorStringForOperatorType(int type) const
{
    switch (type) {
    case 0: return "<";
    case 1: return "<=";
    case 2: return ">";
    case 3: return ">=";
    case 4: return "=";
    case 5: return "!=";
    case 6: return "REGEXP";
    case 7: case 8: case 9: case 99: return "LIKE";
    default: return std::nullopt;
    }
}

// Numbers from 2000 are raised by the client library and those from 1000 by the server. One switch
// serves both, since the library reports either kind through the same call. 0 stays 0, meaning no
// error, and a number not listed becomes DSSQLErrorUnknown.
int64_t DSDataImporterMySQL::errorCodeForMySQLError(unsigned number)
{
    switch (number) {
    case 0: return 0;
    case 1044: return DSSQLErrorUnknownDatabase;
    case 1045: return DSSQLErrorInvalidPassword;
    case 1049: return DSSQLErrorUnknownDatabase;
    case 1054: return DSSQLErrorUnknownColumn;
    case 1064: return DSSQLErrorSyntaxError;
    case 1065: return DSSQLErrorEmptyQuery;
    case 1146: return DSSQLErrorUnknownTable;
    case 1698: return DSSQLErrorUserDenied;
    case 2001: case 2002: case 2003: return DSSQLErrorCantConnect;
    case 2005: return DSSQLErrorUnknownHost;
    case 2007: return DSSQLErrorUnsupportedVersion;
    case 2008: return DSSQLErrorOutOfMemory;
    case 2006: case 2013: return DSSQLErrorLostServer;
    case 2026: return DSSQLErrorSecureConnection;
    default: return DSSQLErrorUnknown;
    }
}

int64_t DSDataImporterMySQL::errorCodeForMySQLConnection(st_mysql *connection)
{
    const unsigned number = mysql_errno(connection);
    const int64_t code = errorCodeForMySQLError(number);
    // Logged with its number, because the code returned no longer tells which error it was.
    if (code == DSSQLErrorUnknown)
        syslog(LOG_WARNING, "Unknown MySQL error: %s (%u)", mysql_error(connection), number);
    return code;
}

namespace {

// Runs a connect begun without blocking to its end, waiting for the socket a
// tenth of a second at a time so that an abort ends it at once.
bool finish_connect(MYSQL *connection, int status, const std::function<bool()> &aborted, bool *was_aborted)
{
    MYSQL *connected = nullptr;
    // A status of 0 means the connect has finished, well or badly. Any other value is a set of
    // MYSQL_WAIT flags naming what the library waits for before it can go on.
    while (status != 0) {
        // Worked out anew for each step, as the library may ask for a different wait each time.
        // Without a timeout flag the deadline is the largest time point, which the clock does not
        // reach.
        const auto deadline = (status & MYSQL_WAIT_TIMEOUT)
                                  ? std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(mysql_get_timeout_value_ms(connection))
                                  : std::chrono::steady_clock::time_point::max();
        short events = 0;
        if (status & MYSQL_WAIT_READ)
            events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE)
            events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT)
            events |= POLLPRI;
        // Collects what came true, in the library's own flags. The inner loop goes round while
        // this is 0, so a poll that merely ran out its tenth of a second leads back to the abort
        // check.
        int happened = 0;
        while (happened == 0) {
            if (aborted && aborted()) {
                *was_aborted = true;
                return false;
            }
            pollfd watched{mysql_get_socket(connection), events, 0};
            const int ready = ::poll(&watched, 1, 100);
            if (ready > 0) {
                if (watched.revents & POLLIN)
                    happened |= MYSQL_WAIT_READ;
                if (watched.revents & POLLOUT)
                    happened |= MYSQL_WAIT_WRITE;
                if (watched.revents & POLLPRI)
                    happened |= MYSQL_WAIT_EXCEPT;
                // A socket hung up or in error: the library reads why.
                if (happened == 0)
                    happened = status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
            }
            // A signal that interrupts poll is no failure and the wait goes on. Another poll error
            // is passed on as a timeout, so that the library ends the connect itself and the loop
            // can't spin on a broken socket.
            if (happened == 0 && ((ready < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline))
                happened = MYSQL_WAIT_TIMEOUT;
        }
        // Hands over what happened and learns what to wait for next; connected is filled in once
        // the status comes back as 0.
        status = mysql_real_connect_cont(&connected, connection, happened);
    }
    // Null here means the connect failed, and the reason is on the connection handle, which is
    // still the caller's to close.
    return connected != nullptr;
}

// A session on the server of the URL, or null with the reason. The connect
// ends at once when aborted() turns true.
MYSQL *open_connection(const std::string &url, const std::function<bool()> &aborted, DSError *error)
{
    // Has to come before mysql_init, which would otherwise set up the library itself, without the
    // guard against two threads.
    library_init();
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    if (!parsed) {
        ds_set_error(error, DSSQLErrorCantConnect, "Error connecting to database: the server address can't be read");
        return nullptr;
    }
    MYSQL *connection = mysql_init(nullptr);
    if (!connection) {
        ds_set_error(error, DSSQLErrorOutOfMemory, "Error connecting to database: out of memory");
        return nullptr;
    }
    const unsigned timeout = kConnectTimeoutSeconds;
    mysql_options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A server that stalls fails a read or write after this long, rather
    // than keeping the import waiting for ever.
    const unsigned stalled = kStalledServerSeconds;
    mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &stalled);
    mysql_options(connection, MYSQL_OPT_WRITE_TIMEOUT, &stalled);
    // The server must never read files of this machine.
    const unsigned no_local_infile = 0;
    mysql_options(connection, MYSQL_OPT_LOCAL_INFILE, &no_local_infile);
    // Text then arrives as UTF-8, including characters of four bytes, which MySQL's older utf8
    // can't hold.
    mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The server converts TIMESTAMP values to the session's time zone. With UTC here they agree
    // with ds_compose_gmt_time, which tableForLink uses to turn the parts into a time; another
    // zone would shift them.
    mysql_options(connection, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
    // The connect is run without blocking, so that Cancel can end it.
    mysql_options(connection, MYSQL_OPT_NONBLOCK, nullptr);
    // Other values of sslmode leave the choice to the library's defaults. The options must be set
    // before the connect starts, and the session's cipher is looked at again once it is up.
    if (parsed->sslmode == "require") {
        my_bool enforce = 1;
        mysql_ssl_set(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
        mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &enforce);
    }
    const std::string host = ds_tcp_host(parsed->host);
    const std::string database = parsed->database();
    const std::string password = parsed->password.value_or(std::string());
    MYSQL *connected = nullptr;
    // Empty parts of the address go in as null so that the library applies its own defaults. The
    // password is different: one that is present but empty is passed on as an empty text, and only
    // a missing one becomes null.
    const int status = mysql_real_connect_start(&connected, connection, host.empty() ? nullptr : host.c_str(),
                                                parsed->user.empty() ? nullptr : parsed->user.c_str(),
                                                parsed->password ? password.c_str() : nullptr,
                                                database.empty() ? nullptr : database.c_str(),
                                                static_cast<unsigned>(parsed->port), nullptr, CLIENT_FOUND_ROWS);
    bool was_aborted = false;
    // The start may finish at once, with status 0, and then connected alone tells how it went;
    // otherwise finish_connect carries on. After an abort the library has no message of its own,
    // so the text is "cancelled".
    if (status == 0 ? connected == nullptr : !finish_connect(connection, status, aborted, &was_aborted)) {
        const std::string message = "Error connecting to database: " +
                                    std::string(was_aborted ? "cancelled" : mysql_error(connection));
        ds_set_sql_error(error, was_aborted ? DSSQLErrorCantConnect : DSDataImporterMySQL::errorCodeForMySQLConnection(connection),
                         message);
        if (!was_aborted)
            syslog(LOG_ERR, "%s", message.c_str());
        mysql_close(connection);
        return nullptr;
    }
    // No cipher means the session runs in plain text, which a URL that requires TLS rules out, so
    // the session is closed before a query is sent.
    if (parsed->sslmode == "require" && !mysql_get_ssl_cipher(connection)) {
        ds_set_error(error, DSSQLErrorSecureConnection,
                     "Error connecting to database: the server does not support TLS, but TLS was required");
        mysql_close(connection);
        return nullptr;
    }
    if (mysql_set_character_set(connection, "utf8mb4") != 0) {
        fail(error, connection, "Error connecting to database: ");
        mysql_close(connection);
        return nullptr;
    }
    return connection;
}

} // namespace

void *DSDataImporterMySQL::connectionForURL(const std::string &url, DSError *error) const
{
    // The flag is read through this importer, which must outlive the call; the connection returned
    // belongs to the caller, who gives it back through closeConnection.
    return open_connection(url, [this] { return asyncAbort(); }, error);
}

void DSDataImporterMySQL::closeConnection(void *connection) const
{
    if (connection)
        mysql_close(static_cast<MYSQL *>(connection));
}

// Returns the first column of the result as texts, with NULL as an empty text. A query without
// parameters goes out as plain text, one with parameters as a prepared statement, so that values
// are not spliced into the SQL. An empty list means the query gave no rows; no list at all means
// it failed.
std::optional<std::vector<std::string>> DSDataImporterMySQL::executeQuery(const DSSQLQuery &query, void *conn,
                                                                          DSError *error) const
{
    auto *connection = static_cast<MYSQL *>(conn);
    const std::string prefix = "Error executing " + query.text + ": ";
    std::vector<std::string> rows;
    if (query.parameters.empty()) {
        if (mysql_real_query(connection, query.text.data(), query.text.size()) != 0) {
            fail(error, connection, prefix);
            return std::nullopt;
        }
        // Brings the whole result to the client, so the connection is free for another query once
        // the rows have been copied. A null result is treated as a failure, so the query has to be
        // one that gives rows.
        MYSQL_RES *result = mysql_store_result(connection);
        if (!result) {
            fail(error, connection, prefix);
            return std::nullopt;
        }
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            unsigned long *lengths = mysql_fetch_lengths(result);
            // The length is passed along because a value may contain NUL bytes.
            rows.emplace_back(row[0] ? std::string(row[0], lengths[0]) : std::string());
        }
        mysql_free_result(result);
        return rows;
    }
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;
    MYSQL_STMT *statement = prepare(connection, query, binds, lengths, error, prefix);
    if (!statement)
        return std::nullopt;
    char buffer[256];
    unsigned long length = 0;
    my_bool is_null = 0;
    MYSQL_BIND out{};
    out.buffer_type = MYSQL_TYPE_STRING;
    out.buffer = buffer;
    out.buffer_length = sizeof buffer;
    out.length = &length;
    out.is_null = &is_null;
    bool ok = mysql_stmt_execute(statement) == 0 && mysql_stmt_bind_result(statement, &out) == 0;
    if (!ok)
        fail_statement(error, statement, prefix);
    while (ok) {
        const int status = mysql_stmt_fetch(statement);
        if (status == MYSQL_NO_DATA)
            break;
        // 1 is the failure status. A value longer than the buffer gives MYSQL_DATA_TRUNCATED
        // instead and is dealt with below.
        if (status == 1) {
            fail_statement(error, statement, prefix);
            ok = false;
            break;
        }
        std::string value;
        if (!is_null) {
            // length is the full size of the value even when the buffer held less: for 300 bytes
            // the buffer has the first 256, and the value is fetched again from offset 0 into a
            // string of 300.
            value.resize(length);
            if (length <= sizeof buffer) {
                std::memcpy(value.data(), buffer, length);
            } else {
                MYSQL_BIND whole{};
                whole.buffer_type = MYSQL_TYPE_STRING;
                whole.buffer = value.data();
                whole.buffer_length = length;
                mysql_stmt_fetch_column(statement, &whole, 0, 0);
            }
        }
        rows.push_back(std::move(value));
    }
    mysql_stmt_close(statement);
    if (!ok)
        return std::nullopt;
    return rows;
}

bool DSDataImporterMySQL::cancelOperation(DSError *error)
{
    // Set before the connection is looked up: an operation still connecting has not published its
    // connection yet, and this flag is what ends its wait.
    setAsyncAbort(true);
    unsigned long thread = 0;
    {
        // Under the lock the operation can't close the connection meanwhile.
        std::lock_guard<std::mutex> lock(connectionMutex());
        if (auto *connection = static_cast<MYSQL *>(currentConnection()))
            thread = mysql_thread_id(connection);
    }
    if (thread == 0)
        return true;
    // The server stops the statement of that connection; asked on a
    // connection of its own, as the running one is busy, and from a thread of
    // its own, so that a server that stalls keeps no caller waiting. The
    // reads end on the abort flag or the server's answer meanwhile.
    (void)error;
    // The address and the thread number are copied into the closure, so the detached thread does
    // not touch the importer, which may be gone before it ends. The address list must not be
    // empty.
    std::thread([url = fileURLArray().front(), thread] {
        DSError failed;
        // An empty abort function: the cancel flag is already set by now, and heeding it would end
        // this connect as well.
        MYSQL *killer = open_connection(url, nullptr, &failed);
        if (!killer) {
            syslog(LOG_NOTICE, "MySQL cancel request failed: %s", failed.message.c_str());
            return;
        }
        // KILL QUERY stops the running statement but leaves the connection open, so the operation
        // can still close it in the ordinary way.
        const std::string kill = "KILL QUERY " + std::to_string(thread);
        // 1094: the statement had ended, nothing to stop.
        if (mysql_real_query(killer, kill.data(), kill.size()) != 0 && mysql_errno(killer) != 1094)
            syslog(LOG_NOTICE, "MySQL cancel request failed: %s", mysql_error(killer));
        mysql_close(killer);
    }).detach();
    return true;
}

namespace {

// Connects and keeps the connection as the importer's current one.
#define MYSQL_SESSION(url, error, fail_value)                                                                          \
    auto *connection = static_cast<MYSQL *>(connectionForURL(url, error));                                            \
    if (!connection)                                                                                                   \
        return fail_value;                                                                                             \
    setCurrentConnection(connection);                                                                                  \
    Session session{[this](void *c) { setCurrentConnection(c); }, [this, connection] { closeConnection(connection); }}

} // namespace

std::optional<std::vector<std::string>> DSDataImporterMySQL::databaseArrayAtURL(const std::string &url,
                                                                                DSError *error)
{
    // The macro declares connection and session in this scope and returns the given value when the
    // connect fails, so it can stand only once in a scope, and statements made after it must be
    // closed before the scope ends.
    MYSQL_SESSION(url, error, std::nullopt);
    std::optional<std::vector<std::string>> names = executeQuery({"SHOW DATABASES", {}}, connection, error);
    if (!names || asyncAbort())
        return std::nullopt;
    std::vector<std::string> kept;
    // information_schema is dropped because it holds the server's description of itself. A server
    // that shows nothing else counts as empty and gives an error, not an empty list.
    for (const std::string &name : *names)
        if (name != "information_schema")
            kept.push_back(name);
    if (kept.empty()) {
        ds_set_error(error, DSSQLErrorEmptyDatabase, "Empty database");
        return std::nullopt;
    }
    return kept;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterMySQL::tableLinksForURL(const std::string &url, const DSManagedObjectModel *model, DSError *error)
{
    MYSQL_SESSION(url, error, std::nullopt);
    std::optional<std::vector<std::string>> names = executeQuery({"SHOW TABLES", {}}, connection, error);
    if (!names || asyncAbort())
        return std::nullopt;
    return makeTableLinks(*names, url, model, error);
}

namespace {

// The result columns a prepared statement describes, as new column links.
std::vector<DSExternalColumnLink *> column_links_of_statement(MYSQL_STMT *statement, DSManagedObjectContext *context)
{
    // The links are made in the context passed in, which here is the importer's scratch context. A
    // statement that gives no result set has no metadata and so yields an empty list.
    std::vector<DSExternalColumnLink *> links;
    MYSQL_RES *metadata = mysql_stmt_result_metadata(statement);
    if (!metadata)
        return links;
    const unsigned count = mysql_num_fields(metadata);
    MYSQL_FIELD *fields = mysql_fetch_fields(metadata);
    for (unsigned i = 0; i < count; ++i) {
        auto *column = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!column)
            break;
        column->setSource_column_type(ds_mysql_column_type(fields[i].type, fields[i].charsetnr));
        column->setSource_column_name(std::string(fields[i].name, fields[i].name_length));
        // The position is counted from 0 in the order of the select list.
        column->setSource_column_index(static_cast<int64_t>(links.size()));
        links.push_back(column);
    }
    mysql_free_result(metadata);
    return links;
}

} // namespace

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterMySQL::columnLinksForTableLink(DSExternalTableLink *link, const std::string &url,
                                             const DSManagedObjectModel *model, DSError *error)
{
    // A link without a custom SQL query stands for a plain table, described by describeColumns. An
    // empty custom query is answered before a connection is opened.
    auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query());
    // A query not typed yet has no columns to learn.
    if (sql && sql->query_string().find_first_not_of(" \t\r\n") == std::string::npos)
        return std::vector<DSExternalColumnLink *>();
    MYSQL_SESSION(url, error, std::nullopt);
    if (!sql)
        return describeColumns(link, connection, model, error);
    // A custom query's columns are those its prepared statement describes;
    // it is not run.
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;
    MYSQL_STMT *statement = prepare(connection, DSSQLQuery{sql->query_string(), {}}, binds, lengths, error,
                                    "Error preparing MySQL statement: ");
    if (!statement)
        return std::nullopt;
    // Preparing is enough to learn the columns, so a slow query costs nothing here.
    std::vector<DSExternalColumnLink *> links = column_links_of_statement(statement, scratchContext(model));
    mysql_stmt_close(statement);
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterMySQL::describeColumns(DSExternalTableLink *link, void *conn, const DSManagedObjectModel *model,
                                     DSError *error)
{
    auto *connection = static_cast<MYSQL *>(conn);
    // The table name is quoted because it becomes part of the SQL text, where a parameter can't
    // stand. LIMIT 1 keeps the execution cheap; the row itself is not fetched and goes when the
    // statement is closed.
    const DSSQLQuery query{"SELECT * FROM " + quoteTableIdentifier(link->path_within_source()) + " LIMIT 1", {}};
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;
    MYSQL_STMT *statement = prepare(connection, query, binds, lengths, error, "Error preparing statement: ");
    if (!statement)
        return std::nullopt;
    if (mysql_stmt_execute(statement) != 0) {
        fail_statement(error, statement, "Error executing statement: ");
        mysql_stmt_close(statement);
        return std::nullopt;
    }
    std::vector<DSExternalColumnLink *> links = column_links_of_statement(statement, scratchContext(model));
    mysql_stmt_close(statement);
    if (asyncAbort())
        return std::nullopt;
    return links;
}

bool DSDataImporterMySQL::validateTableLink(DSExternalTableLink *link, DSError *error)
{
    // Plain tables pass unchecked, without a connection; the test is for SQL typed by the user.
    if (!dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()))
        return true;
    std::optional<DSSQLQuery> query = queryStringForTableLink(link, error);
    if (!query)
        return false;
    MYSQL_SESSION(link->databaseURL(), error, false);
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;
    // A prepared statement holds one statement only.
    MYSQL_STMT *statement = prepare(connection, *query, binds, lengths, error, "Error preparing MySQL statement: ");
    if (!statement) {
        // fail_statement maps the number without logging it, unlike the path through the
        // connection, so an unknown error is logged here.
        if (error && error->code == DSSQLErrorUnknown)
            syslog(LOG_WARNING, "%s", error->message.c_str());
        return false;
    }
    // Known after the prepare, without running the statement: an UPDATE has no result fields and
    // is turned away, while a SELECT that finds no rows still has them and passes.
    const bool rows = mysql_stmt_field_count(statement) > 0;
    mysql_stmt_close(statement);
    if (!rows) {
        ds_set_error(error, DSSQLErrorSyntaxError, "Error preparing MySQL statement: the query gives no rows to import");
        return false;
    }
    return true;
}

namespace {

// The landing place for one result column. At most one of number, text and time is set, and column
// points to the same object; it stays null for a type that can't be imported. The library writes
// into value, moment, bytes, length and the flags at each fetch, so a Slot must not move once it
// has been bound.
struct Slot {
    int type = 0;
    DSColumn *column = nullptr;
    DSNumericDataColumn *number = nullptr;
    DSTextDataColumn *text = nullptr;
    DSTimeDataColumn *time = nullptr;
    double value = 0;
    MYSQL_TIME moment{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool truncated = 0;
};

} // namespace

// Reads the link's rows into a new table in the scratch context. The steps depend on their order:
// restore the link, count, build the query, open the read-only transaction, prepare, execute,
// bind, fetch, save. Null comes back on failure and on cancel; a cancel noticed during the fetch
// leaves error unset.
DSDataTable *DSDataImporterMySQL::tableForLink(DSExternalTableLink *link, const std::string &,
                                               const DSManagedObjectModel *model, DSError *error)
{
    DSManagedObjectContext *context = scratchContext(model);
    const std::string name = link->path_within_source().empty() ? "New Table" : link->path_within_source();
    MYSQL_SESSION(link->databaseURL(), error, nullptr);
    if (!restoreLinkForRead(link, connection, model, error))
        return nullptr;
    const bool custom = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()) != nullptr;
    // The count comes first: the last rows are found from it.
    if (!countIfNeeded(link, connection, error))
        return nullptr;
    // 0 stands for unknown and turns off the progress updates in the fetch loop.
    const int64_t expected = custom ? 0 : link->limited_count();
    // A custom query, or a table of unknown size, has no measure of progress.
    setAsyncProgressIsIndeterminate(expected == 0);
    std::optional<DSSQLQuery> query = queryStringForTableLink(link, error);
    if (!query)
        return nullptr;
    // Guards the server's data against a custom query that would write. The transaction is not
    // committed: it ends when the session closes the connection.
    if (mysql_query(connection, "START TRANSACTION READ ONLY") != 0) {
        fail(error, connection, "Error fetching data: ");
        return nullptr;
    }
    std::vector<MYSQL_BIND> params;
    std::vector<unsigned long> lengths;
    MYSQL_STMT *statement = prepare(connection, *query, params, lengths, error, "Error preparing statement: ");
    if (!statement)
        return nullptr;
    // Declared after the session, so it is destroyed first and the statement is closed while its
    // connection is still open.
    struct StatementCloser {
        MYSQL_STMT *s;
        ~StatementCloser() { mysql_stmt_close(s); }
    } closer{statement};
    // A statement without rows never runs: DDL would commit the read-only
    // transaction and act outside it.
    if (mysql_stmt_field_count(statement) == 0) {
        ds_set_error(error, DSSQLErrorSyntaxError, "Error preparing statement: the query gives no rows to import");
        return nullptr;
    }
    // A statement the server stopped because the user cancelled ends
    // without an error.
    if (mysql_stmt_execute(statement) != 0) {
        if (!asyncAbort())
            fail_statement(error, statement, "Error fetching data: ");
        return nullptr;
    }
    MYSQL_RES *metadata = mysql_stmt_result_metadata(statement);
    if (!metadata) {
        if (!asyncAbort())
            fail_statement(error, statement, "Error fetching data: ");
        return nullptr;
    }
    const unsigned count = mysql_num_fields(metadata);
    MYSQL_FIELD *fields = mysql_fetch_fields(metadata);
    // Sized once and not resized after: the binds below keep addresses inside the slots.
    std::vector<Slot> slots(count);
    std::vector<MYSQL_BIND> binds(count, MYSQL_BIND{});
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    std::map<std::string, std::vector<DSExternalColumnLink *>> links = link->columnLinksBySourceColumnName();
    bool any = false;
    for (unsigned i = 0; i < count; ++i) {
        if (asyncAbort()) {
            mysql_free_result(metadata);
            return nullptr;
        }
        Slot &slot = slots[i];
        MYSQL_BIND &bind = binds[i];
        const int type = fields[i].type;
        slot.type = type;
        if (ds_mysql_type_is_numeric(type)) {
            slot.number = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
            slot.column = slot.number;
            if (type == 16) {
                // Bits arrive as raw bytes, most significant first.
                slot.bytes.resize(8);
                bind.buffer_type = MYSQL_TYPE_BLOB;
                bind.buffer = slot.bytes.data();
                bind.buffer_length = 8;
            } else {
                // The client library converts the number whatever its type on the server. Whole
                // numbers are exact up to 2^53, the limit of a double.
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &slot.value;
                bind.buffer_length = 8;
            }
        } else if (ds_mysql_type_is_time(type)) {
            slot.time = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
            slot.column = slot.time;
            if (type == 13) {
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &slot.value;
                bind.buffer_length = 8;
            } else {
                // A span of time and a calendar date arrive in the same structure but are asked
                // for under different types, so the later conversion goes by slot.type.
                bind.buffer_type = type == 11 ? MYSQL_TYPE_TIME : MYSQL_TYPE_TIMESTAMP;
                bind.buffer = &slot.moment;
                bind.buffer_length = sizeof(MYSQL_TIME);
            }
        } else if (ds_mysql_field_is_text(type, fields[i].charsetnr)) {
            slot.text = context->insertNewObject<DSTextDataColumn>("DSTextDataColumn");
            slot.column = slot.text;
            slot.bytes.resize(kTextBuffer);
            bind.buffer_type = ds_mysql_field_is_blob(type) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            bind.buffer = slot.bytes.data();
            bind.buffer_length = kTextBuffer;
        }
        if (!slot.column)
            continue;
        any = true;
        // length receives the full size of the value even when the buffer is too small, which is
        // how the fetch loop sees that a second fetch is needed.
        bind.length = &slot.length;
        bind.is_null = &slot.is_null;
        bind.error = &slot.truncated;
        slot.column->setDefaultValues();
        // Type 11 is a span and not a point on the calendar, so its column is marked as relative.
        if (type == 11)
            slot.time->setRelative_time_unit(1);
        const std::string field_name(fields[i].name, fields[i].name_length);
        slot.column->setName(field_name);
        slot.column->setIndex(i);
        slot.column->setTable(table);
        // Matched by the field's name and not its position, so a table whose columns were
        // reordered on the server still finds its links. A field without a link is imported all
        // the same.
        auto found = links.find(field_name);
        if (found != links.end() && !found->second.empty()) {
            slot.column->setData_link(found->second.front());
            found->second.front()->setColumn(slot.column);
        }
    }
    // fields points into the metadata and must not be read after this; the loop below works from
    // the type kept in the slot.
    mysql_free_result(metadata);
    // Nothing to read: the table stays empty, as other sources without a
    // column to import give it.
    if (!any) {
        table->setName(name);
        return table;
    }
    // The library copies the bind structures but keeps their pointers, so the slots have to live
    // until the last fetch.
    if (mysql_stmt_bind_result(statement, binds.data()) != 0) {
        fail_statement(error, statement, "Error fetching data: ");
        return nullptr;
    }
    const DSCalendar calendar;
    // 0 or less means no limit.
    const int64_t limit = link->effective_row_limit();
    int64_t rows = 0;
    while (true) {
        if (asyncAbort())
            return nullptr;
        const int status = mysql_stmt_fetch(statement);
        if (status == MYSQL_NO_DATA)
            break;
        // A truncated row is a normal one: it has a text longer than its buffer, or a value that
        // did not convert exactly.
        if (status != 0 && status != MYSQL_DATA_TRUNCATED) {
            // Asked before the error is written, because a statement stopped by KILL QUERY also
            // ends in a failed fetch, and a user who cancelled should see no error.
            if (asyncAbort())
                return nullptr;
            ds_set_error(error, DSSQLErrorCantConnect,
                         "Error fetching data: " + fetch_failure(statement, connection) + ".");
            return nullptr;
        }
        // Gathers the result of the whole row. In the lines below the append stands before "&&
        // ok", so it runs even after an earlier one failed and the columns stay equally long.
        bool ok = true;
        for (unsigned i = 0; i < count; ++i) {
            Slot &slot = slots[i];
            if (!slot.column)
                continue;
            // NULL comes first: the buffers then hold nothing of this row, and the text branch
            // would store an empty text where a missing value belongs.
            if (slot.is_null) {
                ok = dynamic_cast<DSDataColumn *>(slot.column)->appendEmptyValue() && ok;
            } else if (slot.time) {
                double t = NAN, interval = 1;
                if (slot.type == 13) {
                    // YEAR 0000 is the zero value: missing.
                    const double year = std::floor(slot.value);
                    if (year > 0) {
                        // A year is stored as its first moment with its own length as the
                        // interval: 2024 starts on 1 January and runs 366 days, 2023 runs 365.
                        t = ds_compose_gmt_time(static_cast<int64_t>(year), 1, 1, 0, 0, 0);
                        interval = ds_compose_gmt_time(static_cast<int64_t>(year) + 1, 1, 1, 0, 0, 0) - t;
                    }
                } else {
                    // The field's type says what the value is: the client
                    // marks a zero time, or a midnight, with the kind "date".
                    const MYSQL_TIME &m = slot.moment;
                    if (slot.type == 11) {
                        // The sign is kept apart from the parts: -01:30:00 has neg set, hour 1 and
                        // minute 30, which gives -5400. Hours may go beyond 23, as this is a span.
                        t = (m.neg ? -1.0 : 1.0) * (m.hour * 3600.0 + m.minute * 60.0 + m.second);
                        interval = 1;
                    } else if (m.year == 0 || m.month == 0 || m.day == 0) {
                        // Zero dates (0000-00-00) and zero parts are missing.
                        t = NAN;
                    } else if (slot.type == 10 || slot.type == 14) {
                        // The interval tells how precise the value is: 86400 seconds for a date
                        // alone, 1 for a date with a time.
                        t = ds_compose_gmt_time(m.year, m.month, m.day, 0, 0, 0);
                        interval = 86400;
                    } else {
                        t = ds_compose_gmt_time(m.year, m.month, m.day, m.hour, m.minute, m.second);
                        interval = 1;
                    }
                }
                // NaN, left from the start or set for a zero date, is stored as a missing value.
                ok = (std::isnan(t) ? slot.time->appendEmptyValue() : slot.time->appendTimeValue(t, interval)) && ok;
            } else if (slot.number) {
                double v = slot.value;
                if (slot.type == 16) {
                    // The bytes are joined from the most significant down: 0x01 0x02 gives 1 * 256
                    // + 2 = 258. The bound of 8 keeps the loop inside the buffer and the shift
                    // within 64 bits.
                    const unsigned long n = std::min<unsigned long>(slot.length, 8);
                    uint64_t bits = 0;
                    for (unsigned long k = 0; k < n; ++k)
                        bits = (bits << 8) | static_cast<unsigned char>(slot.bytes[k]);
                    v = static_cast<double>(bits);
                }
                ok = slot.number->appendValue(v) && ok;
            } else if (slot.length == 0) {
                // An empty text is a value of its own, distinct from the NULL handled above.
                ok = slot.text->appendTextValue("", 0) && ok;
            } else if (slot.length <= kTextBuffer) {
                ok = slot.text->appendTextValue(slot.bytes.data(), static_cast<int64_t>(slot.length)) && ok;
            } else {
                // A value longer than the buffer is fetched whole.
                std::vector<char> whole(slot.length);
                MYSQL_BIND rest{};
                // Asks for the same type as the first bind, so the bytes come back in the same
                // form. i is the position in the result, which works because slots are kept for
                // skipped fields too. A value of 1024 bytes still fits the buffer; from 1025 on
                // this path is taken.
                rest.buffer_type = binds[i].buffer_type;
                rest.buffer = whole.data();
                rest.buffer_length = slot.length;
                if (mysql_stmt_fetch_column(statement, &rest, i, 0) != 0) {
                    fail_statement(error, statement, "Error fetching data: ");
                    return nullptr;
                }
                ok = slot.text->appendTextValue(whole.data(), static_cast<int64_t>(whole.size())) && ok;
            }
        }
        // Checked once per row, after its last column; the unfinished table is not saved.
        if (!ok) {
            ds_set_error(error, DSSQLErrorOutOfMemory, "Not enough memory to import “" + name + "”.");
            return nullptr;
        }
        ++rows;
        if (expected > 0)
            updateTableDataProgress(static_cast<double>(rows) / static_cast<double>(expected));
        // Tested after the row has been added, so a limit of 100 stops with exactly 100 rows. It
        // also holds for a custom query, whatever its own text asks for.
        if (limit > 0 && rows >= limit)
            break;
    }
    table->setName(name);
    // Reached when the rows ran out or the limit was met; a cancel or a failure has returned
    // before this, so a partly read table is not saved.
    if (!saveTable(table, rows, link, error))
        return nullptr;
    return table;
}
