/*
 * Reads tables and custom queries from a PostgreSQL server through libpq and turns the server's
 * text values into numeric, text and time columns. An operation opens its own connection,
 * registers it as the current one so that cancelOperation can reach it, and closes it through
 * Session on every way out. Commands are sent without waiting, and their answers are awaited in
 * short polls that watch the abort flag and the read timeout. tableForLink settles the row count,
 * opens a read-only transaction, then reads by COPY or row by row; both paths share the same
 * column set-up, value parsing and row limit. An abort ends an operation with an empty result and
 * mostly no error, so callers must not take a missing error for success.
 */
#include "DSDataImporterPostgreSQL.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>
#include <netdb.h>
#include <poll.h>
#include <syslog.h>
#include <sys/socket.h>

#include <libpq-fe.h>

#include "DSColumnLink.h"
#include "DSComparisonPredicate.h"
#include "DSDataTable.h"
#include "DSDatabaseQuery.h"
#include "DSNumericDataColumn.h"
#include "DSServerURL.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Used twice: as libpq's connect_timeout and as the deadline of the polling loop in
// connectionForURL. The loop has to keep the time itself, because libpq applies connect_timeout
// only to its blocking connection calls.
constexpr int kConnectTimeoutSeconds = 180;

// "SEVERITY:  XXXXX:" in a verbose message: the SQLSTATE.
std::string sqlstate_in_message(const char *message)
{
    if (!message)
        return {};
    const char *p = std::strstr(message, ":  ");
    if (!p)
        return {};
    p += 3;
    // A short message ends in a zero byte, which fails this test, so the loop stops before reading
    // past the text. p[5] below is reached only after five good characters. "FATAL:  28P01:
    // password authentication failed" gives 28P01.
    for (int i = 0; i < 5; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'A' && p[i] <= 'Z')))
            return {};
    return p[5] == ':' ? std::string(p, 5) : std::string();
}

// The first line of a message, with a verbose SQLSTATE taken out.
std::string readable(const char *message)
{
    std::string text = message ? message : "";
    const std::string state = sqlstate_in_message(message);
    if (!state.empty()) {
        // Takes out the five characters of the state with the colon and space after them, seven in
        // all: "FATAL:  28P01: no entry" becomes "FATAL:  no entry". The text then looks the same
        // as one written without verbose messages.
        const size_t at = text.find(state + ": ");
        if (at != std::string::npos)
            text.erase(at, state.size() + 2);
    }
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string connection_message(PGconn *connection) { return readable(PQerrorMessage(connection)); }

std::string result_message(PGconn *connection, const PGresult *result)
{
    // The result's own fields are preferred, since they belong to the command that failed. They
    // are joined in the form of a connection message, "ERROR:  text". Without a result, or with
    // one that has no primary text, the connection's last message stands in.
    if (result) {
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char *severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
        if (primary)
            return std::string(severity ? severity : "ERROR") + ":  " + primary;
    }
    return connection_message(connection);
}

void fail(DSError *error, PGconn *connection, const PGresult *result, const std::string &format_prefix)
{
    // Code and text are both read from the live result and connection, so callers must come here
    // before they clear the result or send another command.
    ds_set_sql_error(error, DSDataImporterPostgreSQL::errorCodeForPostgreSQLConnection(connection, result),
                 format_prefix + result_message(connection, result));
}

// A trailing zone offset (+HH, +HH:MM, +HH:MM:SS) after a time: its
// seconds east of GMT; the text loses it.
bool take_offset(std::string &text, size_t from, double *offset)
{
    // The search starts at from so that the hyphens of a date are not taken for a sign. In
    // "2024-03-05 12:00:00+05:30", from is the space at 10, the sign is found at 19, and the
    // offset becomes 5 * 3600 + 30 * 60 = 19800.
    const size_t sign = text.find_first_of("+-", from);
    *offset = 0;
    // No sign means no offset: the text stays as it is and counts as read, with an offset of 0.
    if (sign == std::string::npos)
        return true;
    int parts[3] = {0, 0, 0};
    int n = 0;
    size_t i = sign + 1;
    while (n < 3 && i + 1 < text.size() + 1) {
        if (i + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[i])) ||
            !std::isdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        parts[n++] = (text[i] - '0') * 10 + (text[i + 1] - '0');
        i += 2;
        // Another pair is read only after a colon. "+0530" therefore stops after 05 with text left
        // over, and the test below refuses it.
        if (i < text.size() && text[i] == ':')
            ++i;
        else
            break;
    }
    if (i != text.size())
        return false;
    *offset = (text[sign] == '-' ? -1 : 1) * (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]);
    // Cut only once the whole offset has been understood, so a refused text reaches the caller
    // unchanged.
    text.erase(sign);
    return true;
}

// Also right for the year 0 and the negative years that parse_server_date_time makes, since a
// remainder is only compared with zero: 0 and -4 are leap years, -43 is not.
bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A server's date or time stamp over every year it writes: four digits or
// more, and " BC" for the years before the first (1 BC is the year 0). The
// rest is read by the ISO scanner with a stand-in year of the same length.
double parse_server_date_time(std::string_view value, double *interval)
{
    bool before_common_era = false;
    // The suffix has to go first: the scanner gets only the date and time, and the year is counted
    // differently with it.
    if (value.size() > 3 && value.ends_with(" BC")) {
        before_common_era = true;
        value.remove_suffix(3);
    }
    size_t digits = 0;
    while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits])))
        ++digits;
    // The digit run must be the year and end at a hyphen. A time without a date, such as
    // "12:30:00", has two digits before its colon and is refused here. Nine digits at most also
    // keep the year far inside its integer type.
    if (digits < 4 || digits > 9 || digits >= value.size() || value[digits] != '-')
        return NAN;
    // The years that the scanner takes as they are.
    if (!before_common_era && digits == 4 && (value[0] == '1' || value[0] == '2'))
        return ds_parse_iso_date_time_n(value.data(), value.size(), interval);
    int64_t year = 0;
    std::from_chars(value.data(), value.data() + digits, year);
    if (before_common_era) {
        if (year == 0)
            return NAN;
        // Years before the first are counted back from 0: 1 BC gives 0 and 44 BC gives 1 - 44 =
        // -43. A year 0 BC does not exist and was refused above.
        year = 1 - year;
    }
    const int64_t stand_in = is_leap_year(year) ? 2000 : 2001;
    char text[64];
    const size_t rest = value.size() - digits;
    // The scanner is given a length, so the buffer needs no closing zero. A text that would not
    // fit is treated as missing and not cut short.
    if (rest + 4 > sizeof text)
        return NAN;
    std::memcpy(text, stand_in == 2000 ? "2000" : "2001", 4);
    std::memcpy(text + 4, value.data() + digits, rest);
    const double t = ds_parse_iso_date_time_n(text, rest + 4, interval);
    if (std::isnan(t))
        return NAN;
    // Moves the result by the distance between the two first days of January. For "12024-03-01"
    // the scanner reads 2000-03-01, and adding the time from 2000-01-01 to 12024-01-01 puts the
    // same day into the right year. The interval, being a precision and not a date, needs no
    // change.
    return t + (ds_compose_gmt_time(year, 1, 1, 0, 0, 0) - ds_compose_gmt_time(stand_in, 1, 1, 0, 0, 0));
}

} // namespace

// Returns NAN for text that is not a number from its first to its last character, the empty text
// included. The text needs no closing zero, since only length bounds the reading.
double ds_pgsql_parse_number(const char *text, size_t length)
{
    // The usual server text, digits with at most one point and fifteen
    // digits in all, is exact as a whole number over a power of ten; the
    // division rounds once, as the full reader does.
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    {
        const char *p = text, *end = text + length;
        // A minus sign alone leaves p at the end, so the quick way is not taken and the full
        // reader refuses it.
        const bool negative = p < end && *p == '-';
        p += negative;
        int64_t whole = 0;
        int digits = 0, decimals = 0;
        bool point = false, fast = p < end && *p >= '0' && *p <= '9';
        for (; fast && p < end; ++p) {
            if (*p >= '0' && *p <= '9') {
                // The point is skipped and only counted: "12.50" gives whole = 1250 and decimals =
                // 2, then 1250 / 100 = 12.5. Adding the flag counts just the digits after the
                // point. Whole numbers of fifteen digits are below 2^53, so the conversion to
                // double loses nothing.
                whole = whole * 10 + (*p - '0');
                decimals += point;
                // The sixteenth digit ends the loop and hands the text to the full reader, long
                // before the integer could overflow.
                fast = ++digits <= 15;
            } else {
                // Accepts one point, and only with something after it. A second point, an exponent
                // or a letter leaves the quick way, and the full reader then starts again from the
                // beginning of the text.
                fast = *p == '.' && !point && p + 1 < end;
                point = true;
            }
        }
        if (fast) {
            const double value = static_cast<double>(whole) / kTens[decimals];
            return negative ? -value : value;
        }
    }
    double value = NAN;
    const auto [end, ec] = std::from_chars(text, text + length, value);
    // A number followed by anything else is refused, as is one out of range for a double; "12abc"
    // gives NAN and not 12.
    if (ec != std::errc() || end != text + length)
        return NAN;
    return value;
}

// Works in the caller's buffer: an escaped character takes at least two bytes and becomes one, so
// writing through out never overtakes reading through p. The pointers handed back lie inside line
// and are good only until it is freed. On false the line has been partly rewritten and the output
// arrays are partly filled. count must be the exact number of fields in the line.
bool ds_pgsql_split_copy_line(char *line, int length, const char **values, int *lengths, size_t count)
{
    // A line of COPY text: fields split by tabs, \N for a null, a backslash
    // before an escaped character; it ends with a line feed.
    char *end = line + length;
    // Dropping the line feed also leaves room for the last field's closing zero, which is written
    // at or before this place. A line without a line feed needs a writable byte after its length.
    if (end > line && end[-1] == '\n')
        --end;
    char *p = line;
    for (size_t f = 0; f < count; ++f) {
        char *start = p, *out = p;
        bool escaped = false;
        while (p < end && *p != '\t') {
            if (*p != '\\') {
                *out++ = *p++;
                continue;
            }
            // A backslash as the last byte has nothing to escape, so the line is malformed.
            if (++p >= end)
                return false;
            escaped = true;
            const char c = *p++;
            switch (c) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'v': *out++ = '\v'; break;
            case 'N':
                // Only a whole field is a null.
                if (out != start || (p < end && *p != '\t'))
                    return false;
                *out++ = 'N';
                break;
            case 'x': {
                int v = 0, n = 0;
                while (n < 2 && p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
                    // Setting bit 0x20 makes a letter lower case, so both cases are read alike:
                    // 'F' becomes 'f' and gives 15. "\x41" gives 4 * 16 + 1 = 65.
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
                    ++p;
                    ++n;
                }
                if (n == 0)
                    return false;
                *out++ = static_cast<char>(v);
                break;
            }
            default:
                // One to three octal digits: "\101" gives (1 * 8 + 0) * 8 + 1 = 65. Other
                // characters stand for themselves, which is how an escaped backslash comes
                // through.
                if (c >= '0' && c <= '7') {
                    int v = c - '0', n = 1;
                    while (n < 3 && p < end && *p >= '0' && *p <= '7') {
                        v = v * 8 + (*p++ - '0');
                        ++n;
                    }
                    *out++ = static_cast<char>(v);
                } else {
                    *out++ = c;
                }
            }
        }
        // Tells a null from a field that holds the letter N. Plain N has no escape, and the same
        // letter written as an octal or hexadecimal escape takes more than two source bytes; \N
        // alone meets the whole test.
        const bool null = escaped && out == start + 1 && *start == 'N' && p - start == 2;
        // Fields before the last must stop at a tab and the last at the end of the line, so too
        // few and too many fields both fail. The test must come before the closing zero is
        // written, because in a field without escapes that zero lands on the tab itself.
        if (f + 1 < count ? (p >= end || *p != '\t') : p != end)
            return false;
        ++p;
        *out = '\0';
        // A null is a null pointer, while an empty field is a pointer to an empty text of length
        // 0; append_value depends on the difference.
        values[f] = null ? nullptr : start;
        lengths[f] = null ? 0 : static_cast<int>(out - start);
    }
    return true;
}

// Takes one value as the server writes it and gives seconds on the importer's time line, or
// seconds of a day for 1083 and 1266, with the precision in interval. NAN means missing or
// unreadable. The types handled here are those that ds_pgsql_type_is_time accepts; a type added
// there without a case here would come out as missing values.
double ds_pgsql_parse_time(unsigned oid, const char *text, double *interval)
{
    // Infinite dates have no place on the time line: missing.
    if (std::strstr(text, "infinity"))
        return NAN;
    switch (oid) {
    case 702: {
        double length = 1;
        // This type's text is a plain count of seconds. The subtraction moves it to the zero of
        // the time line, so that 978307200 becomes 0.
        const double seconds = ds_pgsql_parse_number(text, std::strlen(text));
        if (std::isnan(seconds))
            return NAN;
        *interval = 1;
        return ds_time_floor_second(&length, seconds - 978307200.0);
    }
    case 1082:
    case 1114:
        return parse_server_date_time(text, interval);
    case 1083:
        return ds_parse_time_of_day(text, interval);
    default:
        break;
    }
    // A copy is needed from here on, because take_offset shortens the text it is given.
    std::string value(text);
    switch (oid) {
    case 1184: {
        // The session is in UTC, but an offset is honoured wherever it is.
        // It follows the time, before a " BC".
        const bool before_common_era = value.size() > 3 && value.ends_with(" BC");
        // take_offset insists that the offset ends the text, so the suffix is taken off for it and
        // put back for the date parser, which needs it to count the year.
        if (before_common_era)
            value.resize(value.size() - 3);
        // Starting at the space keeps the date's hyphens out of the search for a sign. Without a
        // space there is no time, and no offset is looked for.
        const size_t time = value.find(' ');
        double offset = 0;
        if (time != std::string::npos && !take_offset(value, time, &offset))
            return NAN;
        if (before_common_era)
            value += " BC";
        const double t = parse_server_date_time(value, interval);
        // The wall time less its distance east gives UTC: "2024-03-05 12:00:00+02" is noon less
        // 7200 seconds, that is 10:00. An unreadable date stays NAN through the subtraction.
        return t - offset;
    }
    case 1266: {
        // A time of day with its zone: the wall time as written.
        double offset = 0;
        // The offset is checked and cut away but not applied: "13:30:00+02" is kept as 13:30:00. A
        // bad offset still makes the value missing.
        if (!take_offset(value, 1, &offset))
            return NAN;
        return ds_parse_time_of_day(value.c_str(), interval);
    }
    default:
        return NAN;
    }
}

namespace {

// What a wait for the server's rows ended with.
enum class Wait { Ready, Aborted, TimedOut, Failed };

// Waits until the connection has read more from the server, the import is
// aborted (checked every tenth of a second), or the server has sent nothing
// for the timeout.
Wait wait_for_input(PGconn *connection, const DSDataImporter *importer, std::chrono::milliseconds timeout)
{
    // The deadline belongs to this one wait. Callers wait again after Ready, so the timeout limits
    // the silence between two arrivals and not the length of the whole read.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the poll, so an abort wins even when data keeps arriving and the poll
        // would return at once every time.
        if (importer->asyncAbort())
            return Wait::Aborted;
        pollfd watched{PQsocket(connection), POLLIN, 0};
        const int ready = ::poll(&watched, 1, 100);
        // A closed or broken socket wakes the poll too, and PQconsumeInput then reports the
        // failure. Ready means that bytes were taken in, not that a result is complete, so callers
        // must ask PQisBusy again.
        if (ready > 0)
            return PQconsumeInput(connection) ? Wait::Ready : Wait::Failed;
        // An interrupted poll is no failure; the loop goes on to the deadline test and polls
        // again.
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
        if (std::chrono::steady_clock::now() > deadline)
            return Wait::TimedOut;
    }
}

std::string server_name(PGconn *connection)
{
    // Both parts may be null or empty. An empty host is shown as localhost, and the port is added
    // only when there is one, as in "localhost:5432".
    const char *host = PQhost(connection);
    const char *port = PQport(connection);
    return std::string(host && *host ? host : "localhost") + (port && *port ? ":" + std::string(port) : "");
}

void set_timed_out(DSError *error, PGconn *connection, std::chrono::milliseconds timeout)
{
    // The time is shown in whole seconds, rounded down: 1500 milliseconds reads as 1.
    ds_set_error(error, DSSQLErrorCantConnect,
                 "Error fetching: the server “" + server_name(connection) + "” sent nothing for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " seconds.");
}

// The result of a query sent, waited for as rows are: null with stopped set
// when the import was aborted or the server sent nothing for the timeout
// (the error says so); null without it when the connection failed.
struct Awaited {
    // Belongs to the caller, who must clear it. Callers don't test it for null first, since
    // PQresultStatus reports a null result as a fatal error and PQclear accepts one.
    PGresult *result = nullptr;
    bool stopped = false;
};

// The send call stands in the argument list and has run before this function starts; sent is its
// answer. When stopped comes back true, callers must not report an error of their own, because the
// timeout has already set one and an abort is to have none.
Awaited await_result(PGconn *connection, bool sent, const DSDataImporter *importer, std::chrono::milliseconds timeout,
                     DSError *error)
{
    // Nothing was sent, so there is nothing to wait for. stopped stays false, which makes the
    // caller report the connection's message.
    if (!sent)
        return {};
    PGresult *first = nullptr;
    // Reads on until PQgetResult gives null, because libpq accepts no new command on the
    // connection before that. The first result is kept as the answer and later ones are cleared.
    while (true) {
        Wait wait = Wait::Ready;
        // PQgetResult blocks while the connection is busy, out of reach of the abort flag, so it
        // is called only once a full result has arrived.
        while (PQisBusy(connection) && (wait = wait_for_input(connection, importer, timeout)) == Wait::Ready) {
        }
        if (wait != Wait::Ready) {
            PQclear(first);
            if (wait == Wait::TimedOut)
                set_timed_out(error, connection, timeout);
            // The command is left unfinished on the connection. That suits callers who go on to
            // close it; another command could not be sent before the rest was read.
            return {nullptr, wait != Wait::Failed};
        }
        PGresult *result = PQgetResult(connection);
        if (!result)
            return {first, false};
        if (first)
            PQclear(result);
        else
            first = result;
    }
}

// Rolls back the read-only transaction and finishes the connection.
struct Transaction {
    // Must be declared after the Session that owns the connection: locals are destroyed in reverse
    // order, so the rollback then runs before the connection is closed.
    PGconn *connection = nullptr;
    const DSDataImporter *importer = nullptr;
    std::chrono::milliseconds timeout{};
    bool open = false;
    bool begin(DSError *error)
    {
        const Awaited begun = await_result(connection, PQsendQuery(connection, "BEGIN TRANSACTION READ ONLY"),
                                           importer, timeout, error);
        PGresult *result = begun.result;
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok && !begun.stopped)
            fail(error, connection, result, "Error fetching: ");
        PQclear(result);
        // Stays false when the start failed, and the destructor then sends nothing.
        open = ok;
        return ok;
    }
    ~Transaction()
    {
        // PQexec waits for the server without watching the abort flag, so it is used only on a
        // sound connection with no command running. After an abort or a stalled read the rollback
        // is skipped, and closing the connection ends the transaction on the server.
        if (open && PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) != PQTRANS_ACTIVE)
            PQclear(PQexec(connection, "ROLLBACK"));
    }
};

struct PlainTable {
    // The defaults are the answer for a failed look-up: not plain and without an estimate, which
    // sends tableForLink through the count and the ordinary query.
    bool plain = false;
    // The server's estimate of the rows; 0 when it has none.
    int64_t estimate = 0;
};

// Whether a quoted table name is a plain table without children or
// generated columns, whose COPY gives the rows its SELECT gives, and the server's row estimate (none
// before the table is first analysed). A failed look-up is no error: the
// read then goes its usual way.
PlainTable plain_table(PGconn *connection, const std::string &quoted, const DSDataImporter *importer,
                       std::chrono::milliseconds timeout)
{
    // The name is bound as a value, but the server's cast to regclass reads it by the rules for
    // identifiers. It must therefore arrive quoted, just as it would stand in a statement.
    const char *values[1] = {quoted.c_str()};
    // COPY of a table refuses generated columns.
    DSError ignored;
    PGresult *result = await_result(connection, PQsendQueryParams(connection,
                                    "SELECT c.relkind = 'r' AND NOT c.relhassubclass AND NOT EXISTS (SELECT 1 FROM "
                                    "pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND a.attgenerated <> '' "
                                    "AND NOT a.attisdropped), c.reltuples::bigint FROM pg_class c "
                                    "WHERE c.oid = $1::regclass",
                                    1, nullptr, values, nullptr, nullptr, 0), importer, timeout, &ignored).result;
    PlainTable table;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
        table.plain = std::strcmp(PQgetvalue(result, 0, 0), "t") == 0;
        const char *text = PQgetvalue(result, 0, 1);
        int64_t estimate = 0;
        std::from_chars(text, text + std::strlen(text), estimate);
        // The server may give a negative number for a table it has no figures on; it becomes 0,
        // which callers read as no estimate.
        table.estimate = std::max<int64_t>(estimate, 0);
    }
    PQclear(result);
    return table;
}

// The pointers lead into the query's own strings, so the query must stay alive and unchanged until
// the send call has returned.
std::vector<const char *> parameter_values(const DSSQLQuery &query)
{
    std::vector<const char *> values;
    for (const std::string &p : query.parameters)
        values.push_back(p.c_str());
    return values;
}

} // namespace

// Includes 16, whose values append_value turns into 1 and 0. Code that needs to tell it from the
// real numbers must test for it first, as ds_pgsql_column_type does.
bool ds_pgsql_type_is_numeric(unsigned oid)
{
    return oid == 16 || oid == 20 || oid == 21 || oid == 23 || oid == 700 || oid == 701 || oid == 1700;
}

bool ds_pgsql_type_is_text(unsigned oid)
{
    // Values of these types are handed to a text column in the server's own spelling, with no
    // conversion.
    return oid == 17 || oid == 18 || oid == 19 || oid == 25 || oid == 114 || oid == 142 || oid == 1042 || oid == 1043;
}

bool ds_pgsql_type_is_time(unsigned oid)
{
    return oid == 702 || oid == 1082 || oid == 1083 || oid == 1114 || oid == 1184 || oid == 1266;
}

int64_t ds_pgsql_column_type(unsigned oid)
{
    // This test must stand before the numeric one, which also accepts 16 and would report the
    // column as a plain number.
    if (oid == 16)
        return DSSourceColumnBoolean;
    if (ds_pgsql_type_is_numeric(oid))
        return DSSourceColumnNumber;
    if (ds_pgsql_type_is_text(oid))
        return DSSourceColumnText;
    if (oid == 1082)
        return DSSourceColumnDate;
    if (oid == 702 || oid == 1114 || oid == 1184)
        return DSSourceColumnDateTime;
    if (oid == 1083 || oid == 1266)
        return DSSourceColumnTimeOfDay;
    // Such a column is still listed among the column links, but tableForLink makes no data column
    // for it and drops its values.
    return DSSourceColumnUnsupported;
}

DSDataImporterPostgreSQL::~DSDataImporterPostgreSQL() = default;

std::string DSDataImporterPostgreSQL::quoteString(const std::optional<std::string> &text) const
{
    return ds_pgsql_quote_string(text);
}

std::string DSDataImporterPostgreSQL::quoteIdentifier(const std::string &identifier) const
{
    return ds_pgsql_quote_identifier(identifier);
}

// Undoes the naming used by tableLinksForURL and quotes schema and table separately. "public.a.b"
// becomes schema public and table a.b; a name without a dot is quoted alone and left to the
// server's search path.
std::string DSDataImporterPostgreSQL::quoteTableIdentifier(const std::string &name) const
{
    // A schema whose name holds a dot or starts with a quote is listed in
    // double quotes ("a.b".t); the table is everything after its dot.
    if (name.size() > 1 && name[0] == '"') {
        std::string schema;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] != '"') {
                schema += name[i];
                continue;
            }
            // A doubled quote stands for one quote in the schema's name. It must be tested before
            // the closing quote, or the name would be cut at its first inner quote.
            if (i + 1 < name.size() && name[i + 1] == '"') {
                schema += '"';
                ++i;
                continue;
            }
            // Only a quote followed by a dot closes the schema: "a.b".t gives schema a.b and table
            // t. If no such quote is found, the name falls through to the plain split below,
            // quotes included.
            if (i + 1 < name.size() && name[i + 1] == '.')
                return quoteIdentifier(schema) + "." + quoteIdentifier(name.substr(i + 2));
            break;
        }
    }
    // Split at the first dot, so further dots belong to the table. Listed schemas that hold a dot
    // are quoted and were dealt with above.
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return quoteIdentifier(name);
    return quoteIdentifier(name.substr(0, dot)) + "." + quoteIdentifier(name.substr(dot + 1));
}

std::optional<std::string> DSDataImporterPostgreSQL::operatorStringForOperatorType(int type) const
{
    switch (type) {
    case 0: return "<";
    case 1: return "<=";
    case 2: return ">";
    case 3: return ">=";
    case 4: return "=";
    case 5: return "!=";
    case 6: return "~";
    // Four types share one operator, so the text alone does not tell them apart. A type not listed
    // gives no operator, which callers must be ready for.
    case 7: case 8: case 9: case 99: return "LIKE";
    default: return std::nullopt;
    }
}

// Finds the reason in a fixed order: a password that is wanted and was not given, the SQLSTATE of
// the result, the SQLSTATE inside the connection's message, and last the bare state of the
// connection. Both arguments may be null.
int64_t DSDataImporterPostgreSQL::errorCodeForPostgreSQLConnection(pg_conn *connection, const pg_result *result)
{
    if (connection && PQconnectionNeedsPassword(connection))
        return DSSQLErrorEmptyPassword;
    std::string state;
    if (result)
        if (const char *s = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = s;
    // Helps mainly with a refused start-up, which leaves no result. The message holds the state
    // only while connectionForURL keeps the messages verbose.
    if (state.empty() && connection)
        state = sqlstate_in_message(PQerrorMessage(connection));
    if (state == "42P01")
        return DSSQLErrorUnknownTable;
    if (state == "42703")
        return DSSQLErrorUnknownColumn;
    if (state == "42601")
        return DSSQLErrorSyntaxError;
    if (state == "28P01")
        return DSSQLErrorInvalidPassword;
    if (state == "28000")
        return DSSQLErrorAccessDenied;
    if (state == "42501")
        return DSSQLErrorUserDenied;
    if (state == "3D000")
        return DSSQLErrorUnknownDatabase;
    if (state == "53200")
        return DSSQLErrorOutOfMemory;
    if (state == "57P01" || state == "57P02" || state == "57P03")
        return DSSQLErrorLostServer;
    // The whole class counts and not single codes: 08001 and 08006 both lead here.
    if (state.rfind("08", 0) == 0)
        return DSSQLErrorCantConnect;
    if (state.empty() && connection && PQstatus(connection) == CONNECTION_BAD) {
        // No answer of the server's own: a password sent and refused, a
        // connection lost, or no connection at all.
        if (PQconnectionUsedPassword(connection) && PQsocket(connection) < 0 && !result)
            return DSSQLErrorCantConnect;
        // A result shows that a command was under way, so the server was lost; without one the
        // connection could not be made or used.
        return result ? DSSQLErrorLostServer : DSSQLErrorCantConnect;
    }
    // A state without a mapping above is logged before it is reported as unknown, since the code
    // returned no longer says which error it was.
    syslog(LOG_WARNING, "Unknown PostgreSQL error: %s", connection ? connection_message(connection).c_str() : "");
    return DSSQLErrorUnknown;
}

// Returns an open connection that the caller must give to closeConnection, or null with the error
// set. It is called before the connection is registered, so cancelOperation cannot reach it yet;
// the polling loop watches the abort flag instead.
void *DSDataImporterPostgreSQL::connectionForURL(const std::string &url, DSError *error) const
{
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    if (!parsed) {
        ds_set_error(error, DSSQLErrorCantConnect, "Error connecting to database: the server address can't be read");
        return nullptr;
    }
    // The look-up serves only to give an unknown host its own error code; the addresses are freed
    // unused and libpq resolves the name again.
    if (!parsed->host.empty()) {
        struct addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo *found = nullptr;
        const int rc = getaddrinfo(parsed->host.c_str(), nullptr, &hints, &found);
        if (found)
            freeaddrinfo(found);
        // Only lasting failures of the look-up end here. A passing one, such as a name server that
        // does not answer in time, is left for libpq to meet or overcome.
        if (rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA) {
            ds_set_error(error, DSSQLErrorUnknownHost,
                         "Error connecting to database: could not translate host name \"" + parsed->host + "\"");
            return nullptr;
        }
    }
    const std::string port = parsed->port > 0 ? std::to_string(parsed->port) : std::string();
    const std::string database = parsed->database();
    const std::string password = parsed->password.value_or(std::string());
    const std::string sslmode = parsed->sslmode == "require" ? "require" : "prefer";
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    std::vector<const char *> keys, values;
    // Stores the address of the string's text, not a copy, so the values must be named variables
    // that live until PQconnectStartParams returns; a temporary would leave a dangling pointer. A
    // value not given is passed as null, and libpq uses its own default for that key.
    auto add = [&](const char *key, const std::string &value, bool given) {
        keys.push_back(key);
        values.push_back(given ? value.c_str() : nullptr);
    };
    // The session settings fix the text that the parsers here expect: ISO dates for
    // parse_server_date_time, times in UTC, backslashes taken literally in quoted strings, and
    // floating-point numbers with enough digits to read back the same value.
    const std::string application = "Korvid", encoding = "UTF8",
                      options = "-c TimeZone=UTC -c DateStyle=ISO -c standard_conforming_strings=on "
                                "-c extra_float_digits=3";
    add("host", parsed->host, !parsed->host.empty());
    add("port", port, !port.empty());
    add("user", parsed->user, !parsed->user.empty());
    add("password", password, parsed->password.has_value());
    add("dbname", database, !database.empty());
    add("connect_timeout", timeout, true);
    add("application_name", application, true);
    add("sslmode", sslmode, true);
    add("client_encoding", encoding, true);
    add("options", options, true);
    // Keys and values are parallel arrays, and libpq finds their end by a null key.
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *connection = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!connection) {
        ds_set_error(error, DSSQLErrorOutOfMemory, "Error connecting to database: out of memory");
        return nullptr;
    }
    // Verbose messages carry the SQLSTATE of a refused start-up.
    PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
    // libpq asks that the first wait be for writing, as if PQconnectPoll had just returned this
    // status.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    bool timed_out = false;
    while (PQstatus(connection) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        // The socket is asked for anew on each turn, because libpq may close one and open another
        // when it goes on to the host's next address.
        struct pollfd fd {PQsocket(connection), static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int ready = 0;
        // Waits in steps of a tenth of a second, so that an abort is noticed soon. ready stays 0
        // only when the wait was given up; a failed poll leaves with a negative number and lets
        // PQconnectPoll judge the connection.
        while (ready == 0) {
            if (asyncAbort() || std::chrono::steady_clock::now() > deadline)
                break;
            ready = ::poll(&fd, 1, 100);
        }
        if (ready == 0) {
            // An abort and a passed deadline both end the loop here. Only the second counts as a
            // timeout.
            timed_out = !asyncAbort();
            break;
        }
        status = PQconnectPoll(connection);
    }
    if (status == PGRES_POLLING_OK && PQstatus(connection) == CONNECTION_OK) {
        // Later messages are then free of the state and of source positions; errors of commands
        // take their state from the result instead.
        PQsetErrorVerbosity(connection, PQERRORS_DEFAULT);
        return connection;
    }
    // Code and message must be taken before PQfinish, which frees the connection together with its
    // message.
    const int64_t code = timed_out ? DSSQLErrorServerTimeout : errorCodeForPostgreSQLConnection(connection, nullptr);
    const std::string message = "Error connecting to database: " +
                                (timed_out ? std::string("timeout expired") : connection_message(connection));
    syslog(LOG_ERR, "%s", message.c_str());
    ds_set_sql_error(error, code, message);
    // A connection that failed to open still holds memory and perhaps a socket, and must be
    // finished like an open one.
    PQfinish(connection);
    return nullptr;
}

void DSDataImporterPostgreSQL::closeConnection(void *connection) const
{
    if (connection)
        PQfinish(static_cast<PGconn *>(connection));
}

// Gives the first column of the rows as text, which is enough for lists of names and for counts. A
// null becomes an empty string and can't be told from one. A statement that returns no rows by its
// nature counts as a failure here.
std::optional<std::vector<std::string>> DSDataImporterPostgreSQL::executeQuery(const DSSQLQuery &query,
                                                                               void *connection,
                                                                               DSError *error) const
{
    auto *conn = static_cast<PGconn *>(connection);
    std::vector<const char *> values = parameter_values(query);
    const Awaited done = await_result(conn, PQsendQueryParams(conn, query.text.c_str(), static_cast<int>(values.size()),
                                                              nullptr, values.data(), nullptr, nullptr, 0),
                                      this, read_timeout_, error);
    PGresult *result = done.result;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        if (!done.stopped)
            fail(error, conn, result, "Error fetching: ");
        // Cleared after the error has been written, because fail reads the result's fields.
        PQclear(result);
        return std::nullopt;
    }
    std::vector<std::string> rows;
    const int n = PQntuples(result);
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.emplace_back(PQnfields(result) > 0 ? PQgetvalue(result, i, 0) : "");
    PQclear(result);
    return rows;
}

bool DSDataImporterPostgreSQL::cancelOperation(DSError *error)
{
    // The flag goes up first: even if the server ignores the cancel request or there is no
    // connection yet, the waiting loops see it within about a tenth of a second.
    setAsyncAbort(true);
    PGcancel *cancel = nullptr;
    {
        // The operation can't close the connection while its cancel object
        // is made; the object then stands alone.
        std::lock_guard<std::mutex> lock(connectionMutex());
        if (auto *connection = static_cast<PGconn *>(currentConnection()))
            cancel = PQgetCancel(connection);
    }
    // No operation holds a connection, so there is no server to tell and the flag alone does the
    // work.
    if (!cancel)
        return true;
    // The request is a connection to the server of its own, which waits for
    // the server as long as it stalls; the reads end on the abort flag
    // meanwhile.
    (void)error;
    // The thread takes over the cancel object and frees it. It captures nothing of the importer,
    // which may be gone before the server answers. The true returned below means that the stop was
    // asked for, not that the server has carried it out; a failed request is only logged.
    std::thread([cancel] {
        char buffer[256] = {0};
        if (!PQcancel(cancel, buffer, sizeof buffer))
            syslog(LOG_NOTICE, "PostgreSQL cancel request failed: %s", buffer);
        PQfreeCancel(cancel);
    }).detach();
    return true;
}

namespace {

// Sets the importer's connection for the length of an operation.
struct Session {
    // Ties the connection to the scope of an operation, so that the many early returns need no
    // clean-up of their own.
    DSDataImporterPostgreSQL *importer;
    PGconn *connection;
    std::function<void(void *)> set;
    // The current connection is reset before the close. The other way round, cancelOperation could
    // take a cancel object from a connection already freed.
    ~Session()
    {
        set(nullptr);
        importer->closeConnection(connection);
    }
};

} // namespace

std::optional<std::vector<std::string>> DSDataImporterPostgreSQL::databaseArrayAtURL(const std::string &url,
                                                                                     DSError *error)
{
    // Kept apart from the caller's error, because two kinds of failed connection are not failures
    // for this list.
    DSError connect_error;
    auto *connection = static_cast<PGconn *>(connectionForURL(url, &connect_error));
    if (!connection) {
        // The server answered but refuses this user or does not know the database: the list is
        // then empty, without an error. Other failures are passed on.
        if (connect_error.code == DSSQLErrorUserDenied || connect_error.code == DSSQLErrorUnknownDatabase)
            return std::vector<std::string>{};
        if (error)
            *error = connect_error;
        return std::nullopt;
    }
    setCurrentConnection(connection);
    Session session{this, connection, [this](void *c) { setCurrentConnection(c); }};
    std::optional<std::vector<std::string>> names = executeQuery(
        {"SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname", {}}, connection, error);
    if (!names || asyncAbort())
        return std::nullopt;
    std::vector<std::string> kept;
    // The server's own default database is left out, so a server holding nothing else is reported
    // as empty below.
    for (const std::string &name : *names)
        if (name != "postgres")
            kept.push_back(name);
    if (kept.empty()) {
        ds_set_error(error, DSSQLErrorEmptyDatabase, "Empty database");
        return std::nullopt;
    }
    return kept;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterPostgreSQL::tableLinksForURL(const std::string &url, const DSManagedObjectModel *model, DSError *error)
{
    auto *connection = static_cast<PGconn *>(connectionForURL(url, error));
    if (!connection)
        return std::nullopt;
    setCurrentConnection(connection);
    Session session{this, connection, [this](void *c) { setCurrentConnection(c); }};
    // A public table whose name holds a dot (or starts with a quote) keeps
    // its schema, and a schema whose name does is quoted, so that schema and
    // table stay apart (quoteTableIdentifier).
    std::optional<std::vector<std::string>> names = executeQuery(
        {"SELECT CASE WHEN position('.' in table_name) > 0 OR left(table_name, 1) = '\"' THEN 'public.' || table_name "
         "ELSE table_name END FROM information_schema.tables WHERE table_schema='public' ORDER BY table_name",
         {}},
        connection, error);
    if (!names)
        return std::nullopt;
    // A schema that needs it is quoted, with its inner quotes doubled: schema a.b with table t is
    // listed as "a.b".t, while schema sales with table orders gives sales.orders. Both lists are
    // sorted on their own, and the public tables come first.
    std::optional<std::vector<std::string>> others = executeQuery(
        {"SELECT CASE WHEN position('.' in table_schema) > 0 OR left(table_schema, 1) = '\"' THEN "
         "'\"' || replace(table_schema, '\"', '\"\"') || '\"' ELSE table_schema END || '.' || table_name AS "
         "qualified_name FROM information_schema.tables WHERE "
         "table_schema != 'public' AND table_schema != 'information_schema' AND table_schema != 'pg_catalog' AND "
         "table_schema != 'pg_internal' ORDER BY qualified_name",
         {}},
        connection, error);
    // An abort between the queries gives no list rather than half of one.
    if (!others || asyncAbort())
        return std::nullopt;
    names->insert(names->end(), others->begin(), others->end());
    return makeTableLinks(*names, url, model, error);
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterPostgreSQL::columnLinksForTableLink(DSExternalTableLink *link, const std::string &url,
                                                  const DSManagedObjectModel *model, DSError *error)
{
    // Null for a link to a table; this decides below between the catalog look-up of
    // describeColumns and the description of a custom query.
    auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query());
    // A query not typed yet has no columns to learn.
    if (sql && sql->query_string().find_first_not_of(" \t\r\n") == std::string::npos)
        return std::vector<DSExternalColumnLink *>();
    auto *connection = static_cast<PGconn *>(connectionForURL(url, error));
    if (!connection)
        return std::nullopt;
    setCurrentConnection(connection);
    Session session{this, connection, [this](void *c) { setCurrentConnection(c); }};
    if (!sql)
        return describeColumns(link, connection, model, error);
    // A custom query's columns are those its prepared statement describes;
    // it is not run.
    Awaited step = await_result(connection, PQsendPrepare(connection, "", sql->query_string().c_str(), 0, nullptr),
                                this, read_timeout_, error);
    PGresult *result = step.result;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        if (!step.stopped)
            fail(error, connection, result, "Error connecting: ");
        PQclear(result);
        return std::nullopt;
    }
    // The statement without a name stays prepared on the server after its result is cleared, which
    // is what the next step describes.
    PQclear(result);
    step = await_result(connection, PQsendDescribePrepared(connection, ""), this, read_timeout_, error);
    result = step.result;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        if (!step.stopped)
            fail(error, connection, result, "Error connecting: ");
        PQclear(result);
        return std::nullopt;
    }
    DSManagedObjectContext *context = scratchContext(model);
    std::vector<DSExternalColumnLink *> links;
    for (int i = 0; i < PQnfields(result); ++i) {
        auto *column = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!column)
            break;
        column->setSource_column_name(PQfname(result, i));
        column->setSource_column_type(ds_pgsql_column_type(PQftype(result, i)));
        // The position in the result, counted from 0.
        column->setSource_column_index(i);
        links.push_back(column);
    }
    PQclear(result);
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterPostgreSQL::describeColumns(DSExternalTableLink *link, void *conn, const DSManagedObjectModel *model,
                                          DSError *error)
{
    auto *connection = static_cast<PGconn *>(conn);
    // Quoted as in a statement, since the server's cast to regclass reads the bound value as an
    // identifier. A table that does not exist makes the cast fail, and the query reports it as an
    // error.
    const std::string table = quoteTableIdentifier(link->path_within_source());
    const char *values[1] = {table.c_str()};
    // System columns have numbers below 1, and dropped columns keep their rows in the catalog, so
    // both are filtered out.
    const Awaited described = await_result(
        connection,
        PQsendQueryParams(connection,
                          "SELECT a.attname AS column_name, a.atttypid AS data_type_oid FROM pg_attribute a "
                          "WHERE a.attnum > 0 AND NOT a.attisdropped AND a.attrelid = $1::regclass::oid "
                          "ORDER BY a.attnum",
                          1, nullptr, values, nullptr, nullptr, 0),
        this, read_timeout_, error);
    PGresult *result = described.result;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        if (!described.stopped)
            fail(error, connection, result, "Error describing table " + link->path_within_source() + ": ");
        PQclear(result);
        return std::nullopt;
    }
    DSManagedObjectContext *context = scratchContext(model);
    std::vector<DSExternalColumnLink *> links;
    for (int i = 0; i < PQntuples(result); ++i) {
        auto *column = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!column)
            break;
        unsigned oid = 0;
        const char *text = PQgetvalue(result, i, 1);
        std::from_chars(text, text + std::strlen(text), oid);
        column->setSource_column_name(PQgetvalue(result, i, 0));
        column->setSource_column_type(ds_pgsql_column_type(oid));
        // The index is the place among the columns that remain, not the server's column number:
        // after column 2 of three is dropped, the numbers 1 and 3 give the indexes 0 and 1.
        column->setSource_column_index(i);
        links.push_back(column);
    }
    PQclear(result);
    if (asyncAbort())
        return std::nullopt;
    return links;
}

bool DSDataImporterPostgreSQL::validateTableLink(DSExternalTableLink *link, DSError *error)
{
    // A table link is accepted without asking the server; only a custom query is checked there.
    if (!dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()))
        return true;
    std::optional<DSSQLQuery> query = queryStringForTableLink(link, error);
    if (!query)
        return false;
    if (query->text.find_first_not_of(" \t\r\n") == std::string::npos) {
        ds_set_error(error, DSSQLErrorEmptyQuery, "Empty query");
        return false;
    }
    auto *connection = static_cast<PGconn *>(connectionForURL(link->databaseURL(), error));
    if (!connection)
        return false;
    setCurrentConnection(connection);
    Session session{this, connection, [this](void *c) { setCurrentConnection(c); }};
    // One statement only: a prepared statement can't hold two.
    Awaited step = await_result(connection, PQsendPrepare(connection, "", query->text.c_str(), 0, nullptr), this,
                                read_timeout_, error);
    PGresult *result = step.result;
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok && !step.stopped)
        fail(error, connection, result, "Error connecting: ");
    PQclear(result);
    if (ok) {
        step = await_result(connection, PQsendDescribePrepared(connection, ""), this, read_timeout_, error);
        ok = !step.stopped;
        result = step.result;
        // A statement can be prepared and still return no columns, as an UPDATE without RETURNING
        // does. It is refused here, before an import could run it.
        if (PQresultStatus(result) == PGRES_COMMAND_OK && PQnfields(result) == 0) {
            ds_set_error(error, DSSQLErrorSyntaxError, "Error connecting: the query gives no rows to import");
            ok = false;
        }
        PQclear(result);
    }
    return ok;
}

// Returns the filled table, or null on failure or abort; after an abort the error may well be
// unset. The order matters: connection, link, count, transaction, rows, and last the saving of the
// table.
DSDataTable *DSDataImporterPostgreSQL::tableForLink(DSExternalTableLink *link, const std::string &,
                                                    const DSManagedObjectModel *model, DSError *error)
{
    const std::string name = link->path_within_source().empty() ? "New Table" : link->path_within_source();
    const int64_t limit = link->effective_row_limit();
    auto *connection = static_cast<PGconn *>(connectionForURL(link->databaseURL(), error));
    if (!connection)
        return nullptr;
    setCurrentConnection(connection);
    Session session{this, connection, [this](void *c) { setCurrentConnection(c); }};
    if (!restoreLinkForRead(link, connection, model, error))
        return nullptr;
    // At most one of custom and table_query is set, as both come from the same object. They decide
    // how the size is learned and which way the rows are read.
    const bool custom = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()) != nullptr;
    auto *table_query = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
    // A table read whole, without conditions, is not counted first when the
    // server has an estimate of its rows for the progress: the rows read are
    // its count. Otherwise the count comes first: the last rows are found
    // from it. A plain table (no view, no children) read whole in no order
    // is copied as a table, which the server does faster than a query.
    const bool whole = table_query && limit <= 0;
    bool copy_table = false, counted_by_read = false;
    int64_t expected = 0;
    if (whole && !(table_query->apply_predicate() && !table_query->predicate().isNull())) {
        const PlainTable plain = plain_table(connection, quoteTableIdentifier(link->path_within_source()), this, read_timeout_);
        // A COPY of a table gives no order, so a link with a sort in use must go through its
        // query. Conditions have been ruled out by the test around this block.
        copy_table = plain.plain && !(table_query->apply_sort() && !table_query->sort_by_column_name().empty());
        // The estimate is used only while no count is stored. It serves the progress alone; the
        // exact number is written back from the rows read at the end.
        if (plain.estimate > 0 && link->unlimited_count() == 0) {
            expected = plain.estimate;
            counted_by_read = true;
        }
    }
    if (!counted_by_read) {
        if (!countIfNeeded(link, connection, error))
            return nullptr;
        expected = custom ? 0 : link->limited_count();
    }
    // A custom query, or a table of unknown size, has no measure of progress.
    setAsyncProgressIsIndeterminate(expected == 0);
    std::optional<DSSQLQuery> query = queryStringForTableLink(link, error);
    if (!query)
        return nullptr;
    if (custom && query->text.find_first_not_of(" \t\r\n") == std::string::npos) {
        ds_set_error(error, DSSQLErrorEmptyQuery, "Empty query");
        return nullptr;
    }

    // Opened after the counting, so the transaction covers the reading of the rows. It stands
    // below the session so that it is rolled back first.
    Transaction transaction{connection, this, read_timeout_};
    if (!transaction.begin(error))
        return nullptr;

    DSManagedObjectContext *context = scratchContext(model);
    // One entry for each field of the result, also for those not read, so that positions match the
    // server's row. For a type that is read, column and exactly one of number, text and time point
    // to the same object; otherwise all four are null.
    struct Field {
        unsigned oid;
        DSColumn *column;
        DSNumericDataColumn *number;
        DSTextDataColumn *text;
        DSTimeDataColumn *time;
        // Numbers and times wait here to be appended in runs.
        std::vector<double> values = {}, intervals = {};
    };
    std::vector<Field> fields;
    DSDataTable *table = nullptr;
    std::map<std::string, std::vector<DSExternalColumnLink *>> links = link->columnLinksBySourceColumnName();
    // The table and the columns of a result's fields (a row's or a
    // description's); false when none has a kind that is read, and the
    // table is left without columns.
    auto make_columns = [&](const PGresult *result) {
        for (int f = 0; f < PQnfields(result); ++f) {
            const unsigned oid = PQftype(result, f);
            Field field{oid, nullptr, nullptr, nullptr, nullptr};
            // The kinds don't overlap, so a field gets one column at most. A type outside the
            // three keeps a null column, and the reading loops pass over it.
            if (ds_pgsql_type_is_numeric(oid)) {
                field.number = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
                field.column = field.number;
            } else if (ds_pgsql_type_is_text(oid)) {
                field.text = context->insertNewObject<DSTextDataColumn>("DSTextDataColumn");
                field.column = field.text;
            } else if (ds_pgsql_type_is_time(oid)) {
                field.time = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
                field.column = field.time;
            }
            if (field.column) {
                field.column->setDefaultValues();
                if (oid == 16) {
                    field.column->setTreat_as_categories(true);
                    // The keys match the 1 and 0 that append_value stores for this type.
                    field.column->setCategory_labels(
                        DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
                }
                if (field.time && (oid == 1083 || oid == 1266))
                    field.time->setRelative_time_unit(1);
                field.column->setName(PQfname(result, f));
                // The position in the result, so fields that are not read leave gaps: with the
                // second of three unreadable, the columns have the indexes 0 and 2.
                field.column->setIndex(f);
                auto found = links.find(PQfname(result, f));
                if (found != links.end() && !found->second.empty()) {
                    // Link and column are made to point at each other. If several links share a
                    // source name, the first one is used.
                    field.column->setData_link(found->second.front());
                    found->second.front()->setColumn(field.column);
                }
            }
            fields.push_back(field);
        }
        // The table is made even when no field can be read, because the COPY path returns it empty
        // in that case.
        table = context->insertNewObject<DSDataTable>("DSDataTable");
        table->setName(name);
        bool any = false;
        for (const Field &f : fields)
            if (f.column) {
                f.column->setTable(table);
                any = true;
            }
        return any;
    };
    // Appends the numbers and times that wait; false when memory runs out.
    auto flush_runs = [&fields] {
        bool ok = true;
        for (Field &field : fields) {
            // Text columns never have waiting values, as theirs are appended at once, so only
            // numbers and times pass this test.
            if (field.values.empty())
                continue;
            const auto n = static_cast<int64_t>(field.values.size());
            // The append stands before ok in the condition, so the remaining fields are still
            // flushed after one has failed.
            ok = (field.number ? field.number->appendValues(field.values.data(), n)
                               : field.time->appendTimeValues(field.values.data(), field.intervals.data(), n)) &&
                 ok;
            field.values.clear();
            field.intervals.clear();
        }
        return ok;
    };
    // At most 4096 doubles wait for a field, 32 KiB, and as much again for the intervals of a
    // time. One append per run replaces one per value.
    constexpr size_t kRun = 4096;
    // One value as the server writes it in text; null for a null.
    auto append_value = [&flush_runs](Field &field, const char *value, int length) {
        // Text goes straight to its column while numbers wait, so the columns differ in length
        // during the read and agree only after the last flush.
        if (field.text)
            return value ? field.text->appendTextValue(value, length) : field.text->appendEmptyValue();
        if (field.number) {
            // NAN marks a missing number, whether the server sent a null or a text that can't be
            // read.
            field.values.push_back(!value           ? NAN
                                   : field.oid == 16 ? (value[0] == 't' ? 1.0 : 0.0)
                                                     : ds_pgsql_parse_number(value, static_cast<size_t>(length)));
        } else {
            double interval = 1;
            const double t = value ? ds_pgsql_parse_time(field.oid, value, &interval) : NAN;
            field.values.push_back(t);
            // A missing time has the interval 0; values and intervals must grow together, since
            // they are appended as pairs.
            field.intervals.push_back(std::isnan(t) ? 0 : interval);
        }
        // A full run in one field flushes the waiting values of all fields. False means that
        // memory ran out.
        return field.values.size() < kRun || flush_runs();
    };
    bool failed = false, stopped = false;
    int64_t rows = 0;
    // Counts a row; false once the row limit is reached.
    auto count_row = [&] {
        ++rows;
        // Capped at 1, because an estimate may be lower than the number of rows that really
        // arrive.
        if (expected > 0)
            updateTableDataProgress(std::min(1.0, static_cast<double>(rows) / static_cast<double>(expected)));
        // Called after the row has been stored: with a limit of 100 the hundredth row is kept and
        // the answer turns false, so no further row is added.
        return !(limit > 0 && rows >= limit);
    };
    // The rest of the rows are not wanted: the server stops.
    auto stop_server = [&] {
        // Set before the request, because the server answers a cancelled command with an error,
        // and the loops must know that it is expected. They go on reading and dropping rows until
        // the server has finished.
        stopped = true;
        if (PGcancel *cancel = PQgetCancel(connection)) {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
        }
    };

    // A stop asked for by the user ends the operation without an error.
    auto fail_unless_aborted = [&](const PGresult *result) {
        if (!asyncAbort())
            fail(error, connection, result, "Error fetching: ");
    };
    // COPY takes no bound values, so a query with parameters must use the other path. Custom
    // queries go there as well.
    if (!custom && query->parameters.empty()) {
        // A table's rows come as COPY text: the server sends them much faster
        // than rows of a result. The fields are learned first from the
        // query's description; the values are the same texts.
        Awaited step = await_result(connection, PQsendPrepare(connection, "", query->text.c_str(), 0, nullptr), this,
                                    read_timeout_, error);
        PGresult *described = step.result;
        const bool prepared = PQresultStatus(described) == PGRES_COMMAND_OK;
        if (!prepared && !step.stopped)
            fail_unless_aborted(described);
        PQclear(described);
        if (!prepared)
            return nullptr;
        step = await_result(connection, PQsendDescribePrepared(connection, ""), this, read_timeout_, error);
        described = step.result;
        if (PQresultStatus(described) != PGRES_COMMAND_OK) {
            if (!step.stopped)
                fail_unless_aborted(described);
            PQclear(described);
            return nullptr;
        }
        // The columns come from the description of the query, so whatever COPY sends must have the
        // same fields in the same order.
        const bool any = make_columns(described);
        PQclear(described);
        if (asyncAbort())
            return nullptr;
        // Nothing to read: the table stays empty, as other sources without
        // a column to import give it.
        if (!any)
            return table;
        std::string copy = "COPY (" + query->text + ") TO STDOUT";
        if (copy_table) {
            std::optional<std::string> select = selectListForTableLink(link, error);
            if (!select)
                return nullptr;
            // Naming the columns keeps the fields in the order of the select list, from which they
            // were described, and not in the order of the table.
            copy = "COPY " + quoteTableIdentifier(link->path_within_source()) + " (" + *select + ") TO STDOUT";
        }
        // The server answers a COPY once its first row is made: the start is
        // waited for as the rows are.
        if (!PQsendQuery(connection, copy.c_str())) {
            fail_unless_aborted(nullptr);
            return nullptr;
        }
        // await_result can't be used for this: it reads results until none is left, and during a
        // COPY libpq keeps returning the copy state until the data has been read.
        Wait wait = Wait::Ready;
        while (PQisBusy(connection) && (wait = wait_for_input(connection, this, read_timeout_)) == Wait::Ready) {
        }
        if (wait != Wait::Ready) {
            // An abort matches neither branch and leaves without an error.
            if (wait == Wait::TimedOut)
                set_timed_out(error, connection, read_timeout_);
            else if (wait == Wait::Failed)
                fail_unless_aborted(nullptr);
            return nullptr;
        }
        PGresult *started = PQgetResult(connection);
        const bool copying = PQresultStatus(started) == PGRES_COPY_OUT;
        if (!copying)
            fail_unless_aborted(started);
        PQclear(started);
        if (!copying)
            return nullptr;
        // Sized for all fields, read or not, because the splitter must account for every field in
        // the line.
        std::vector<const char *> values(fields.size());
        std::vector<int> lengths(fields.size());
        // Read without blocking, so that Cancel and a stalled server end the
        // read at once; the connection is closed with what is left unread.
        bool left = false;
        // Leaves in three ways: the data ends, the wait fails or times out, or the user aborts.
        // After a failure or a reached limit it stays and drops lines until the server ends the
        // copy.
        while (true) {
            char *line = nullptr;
            const int length = PQgetCopyData(connection, &line, 1);
            // Zero means that no complete line has arrived yet. Lines already received are handed
            // out without any wait.
            if (length == 0) {
                const Wait wait = wait_for_input(connection, this, read_timeout_);
                if (wait == Wait::Ready)
                    continue;
                // An error set earlier is kept; a timeout while the remaining lines are dropped
                // must not replace it.
                if (wait == Wait::TimedOut && !failed) {
                    set_timed_out(error, connection, read_timeout_);
                    failed = true;
                } else if (wait == Wait::Failed && !failed && !stopped) {
                    fail_unless_aborted(nullptr);
                    failed = true;
                }
                left = true;
                break;
            }
            // The normal end and an error both come as negative numbers; the results read after
            // the loop tell them apart.
            if (length < 0)
                break;
            if (asyncAbort()) {
                PQfreemem(line);
                left = true;
                break;
            }
            if (failed || stopped) {
                // libpq allocates a buffer for each line, so every way out of the loop body has to
                // free it.
                PQfreemem(line);
                continue;
            }
            if (!ds_pgsql_split_copy_line(line, length, values.data(), lengths.data(), fields.size())) {
                ds_set_error(error, DSSQLErrorCantConnect, "Error fetching: a row of the server can't be read");
                failed = true;
                PQfreemem(line);
                stop_server();
                continue;
            }
            bool ok = true;
            // The append stands before ok, so the whole row is offered to its columns even after
            // one append has failed.
            for (size_t f = 0; f < fields.size(); ++f)
                if (fields[f].column)
                    ok = append_value(fields[f], values[f], lengths[f]) && ok;
            // Not earlier: the split values point into this buffer.
            PQfreemem(line);
            if (!ok) {
                ds_set_error(error, DSSQLErrorOutOfMemory, "Not enough memory to import “" + name + "”.");
                failed = true;
                stop_server();
            } else if (!count_row()) {
                stop_server();
            }
        }
        // An error that the server meets midway through the copy shows only in this closing
        // result. The loop is skipped when data was left unread, as waiting for the end could then
        // block. After stop_server the cancel error is expected and not reported.
        while (!left) {
            PGresult *result = PQgetResult(connection);
            if (!result)
                break;
            if (PQresultStatus(result) != PGRES_COMMAND_OK && !asyncAbort() && !failed && !stopped) {
                fail(error, connection, result, "Error fetching: ");
                failed = true;
            }
            PQclear(result);
        }
    } else {
        // These point into the query, which outlives the send below.
        std::vector<const char *> values = parameter_values(*query);
        // Single-row mode must be chosen right after the send and before the first result is
        // fetched. Without it libpq would gather the entire result in memory before handing out a
        // row.
        if (!PQsendQueryParams(connection, query->text.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(connection)) {
            fail(error, connection, nullptr, "Error fetching: ");
            return nullptr;
        }
        bool made = false;
        while (true) {
            // Each row is waited for without blocking, as the COPY's are.
            Wait wait = Wait::Ready;
            while (PQisBusy(connection) && (wait = wait_for_input(connection, this, read_timeout_)) == Wait::Ready) {
            }
            if (wait == Wait::TimedOut && !failed) {
                set_timed_out(error, connection, read_timeout_);
                failed = true;
            } else if (wait == Wait::Failed && !failed && !stopped) {
                fail_unless_aborted(nullptr);
                failed = true;
            }
            if (wait != Wait::Ready)
                break;
            PGresult *result = PQgetResult(connection);
            if (!result)
                break;
            const ExecStatusType status = PQresultStatus(result);
            // The rest stays unread; closing the connection discards it.
            if (asyncAbort()) {
                PQclear(result);
                break;
            }
            if (failed || stopped) {
                PQclear(result);
                continue;
            }
            // In single-row mode each row comes as a result of its own, and a last one without
            // rows closes the series. A query that finds nothing gives just that last one, so the
            // columns are still made from it.
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                if (!made) {
                    made = true;
                    if (!make_columns(result)) {
                        // No field can be read. The remaining results are fetched and dropped, and
                        // the table is returned without columns further down.
                        stopped = true;
                        PQclear(result);
                        continue;
                    }
                }
                if (status == PGRES_SINGLE_TUPLE) {
                    bool ok = true;
                    // A null must be asked for separately, because PQgetvalue gives an empty
                    // string for it.
                    for (int f = 0; f < static_cast<int>(fields.size()); ++f)
                        if (fields[f].column)
                            ok = append_value(fields[f], PQgetisnull(result, 0, f) ? nullptr : PQgetvalue(result, 0, f),
                                              PQgetlength(result, 0, f)) &&
                                 ok;
                    if (!ok) {
                        ds_set_error(error, DSSQLErrorOutOfMemory, "Not enough memory to import “" + name + "”.");
                        failed = true;
                    } else if (!count_row()) {
                        stop_server();
                    }
                }
            } else {
                fail(error, connection, result, "Error fetching: ");
                failed = true;
            }
            PQclear(result);
        }
    }
    // Appends the last, partly filled runs. Without this step a table of fewer than 4096 rows
    // would have no numbers or times at all. It is left out after a failure or an abort, when the
    // table is thrown away.
    if (!failed && !asyncAbort() && !flush_runs()) {
        ds_set_error(error, DSSQLErrorOutOfMemory, "Not enough memory to import “" + name + "”.");
        failed = true;
    }
    if (asyncAbort() || failed)
        return nullptr;
    if (!table)
        return nullptr;
    // No field had a type that can be read: the table is returned as it is, without being saved
    // and without a row count.
    if (table->sortedColumns().empty())
        return table;
    // The rows of a complete read are the exact count, which replaces the estimate. After a
    // limited read the number would only repeat the limit, so the stored count is left alone.
    if (whole)
        link->setUnlimited_count(rows);
    if (!saveTable(table, rows, link, error))
        return nullptr;
    return table;
}
