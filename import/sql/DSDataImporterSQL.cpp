/*
 * Turns a table link into SQL text with bound parameters and does the work around it that is
 * common to the servers: quoting, counting rows, making links and restoring them for a refresh.
 * Subclasses supply dialect and connection through virtual methods such as quoteIdentifier,
 * placeholder, executeQuery and describeColumns. A stored predicate string is parsed, written as a
 * WHERE clause and added to a SELECT that serves both the count and the row query. Order matters:
 * restoreLinkForRead gives the link its query and the column types that conditions need, then
 * countIfNeeded sets unlimited_count, without which queryStringForTableLink writes no LIMIT.
 */
#include "DSDataImporterSQL.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "DSCalendar.h"
#include "DSColumnLink.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataImporterMySQL.h"
#include "DSDataImporterPostgreSQL.h"
#include "DSDatabaseQuery.h"
#include "DSPredicateParser.h"
#include "DSServerURL.h"
#include "DSTableLink.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// Gives a complete literal, quotes included: O'Brien becomes 'O''Brien'. A missing text becomes
// the empty literal '' and not NULL, so a caller that needs NULL must write it itself.
std::string ds_pgsql_quote_string(const std::optional<std::string> &text)
{
    // Sessions run with standard_conforming_strings on: a backslash is an
    // ordinary character and only the quote is doubled.
    std::string out = "'";
    for (char c : text.value_or(std::string())) {
        // PostgreSQL text can't hold a NUL, and in a zero-terminated statement it would cut the
        // SQL short, so it is dropped.
        if (c == '\0')
            continue;
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// Quoting keeps upper case, spaces and reserved words in a name intact; an inner double quote is
// doubled, so a"b becomes "a""b". The whole text is one identifier: a dot in it does not separate
// schema from table, which is the task of quoteTableIdentifier.
std::string ds_pgsql_quote_identifier(const std::string &identifier)
{
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '\0')
            continue;
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// SQLite takes the same standard double-quoted form, so the PostgreSQL rule serves for both; a
// change to that function changes SQLite names too.
std::string ds_sqlite_quote_identifier(const std::string &identifier) { return ds_pgsql_quote_identifier(identifier); }

// Gives a complete literal, with '' for a missing text. Unlike the PostgreSQL form it keeps a NUL,
// written as the two characters \0, and it doubles backslashes: a\b becomes 'a\\b'.
std::string ds_mysql_quote_string(const std::optional<std::string> &text)
{
    // Right both with and without backslash escapes: the quote is doubled
    // and a backslash is written as a backslash doubled only where escapes
    // are on; the connection keeps them on (the server default).
    std::string out = "'";
    for (char c : text.value_or(std::string())) {
        switch (c) {
        case '\0': out += "\\0"; break;
        // With escapes on, a single backslash at the end of the text would swallow the closing
        // quote and let the literal run on into the rest of the statement.
        case '\\': out += "\\\\"; break;
        case '\'': out += "''"; break;
        default: out += c;
        }
    }
    return out + "'";
}

// MySQL quotes names with backticks, because a double quote starts a string there in the default
// SQL mode. An inner backtick is doubled and a NUL dropped.
std::string ds_mysql_quote_identifier(const std::string &identifier)
{
    std::string out = "`";
    for (char c : identifier) {
        if (c == '\0')
            continue;
        if (c == '`')
            out += '`';
        out += c;
    }
    return out + "`";
}

// Makes text match itself inside a LIKE pattern. The escape character is '!', so it must be
// escaped as well as the two wildcards: a_b! becomes a!_b!!. The result is right only in a
// comparison that ends in ESCAPE '!', which comparisonStringForComparisonPredicate adds.
std::string ds_sql_escape_like(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_')
            out += '!';
        out += c;
    }
    return out;
}

std::shared_ptr<DSDataImporterSQL> DSDataImporterSQL::importerForURL(const std::string &url)
{
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (scheme == "mysql")
        return std::make_shared<DSDataImporterMySQL>(url);
    if (scheme == "pgsql")
        return std::make_shared<DSDataImporterPostgreSQL>(url);
    return nullptr;
}

std::string DSDataImporterSQL::shortStringForErrorCode(int64_t code)
{
    // The labels hang on bare numbers, so a renumbered error code needs its case changed here too.
    // A code without a case, such as 0 or 2, falls to the default label.
    switch (code) {
    case 1: return "Can't connect";
    case 3: return "Unknown host";
    case 4: return "Access denied";
    case 5: return "User denied";
    case 6: return "Lost server";
    case 7: return "No user name";
    case 8: return "Unknown user";
    case 9: return "Empty database";
    case 10: return "Unknown database";
    case 11: return "Invalid password";
    case 12: return "Empty password";
    case 13: return "Out of memory";
    case 14: return "Unsupported version";
    case 15: return "Server timeout";
    case 16: return "Unknown table";
    case 17: return "Unknown column";
    case 18: return "Empty query";
    case 19: return "Syntax error";
    default: return "Unknown error";
    }
}

std::optional<std::string> DSDataImporterSQL::numberText(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return std::nullopt;
    return std::string(buffer, end);
}

namespace {

// The column name may stand on the left side as a key path or as a string constant; both are taken
// as the name. Another kind of left side gives no value, which the caller reports as an error.
std::optional<std::string> left_name(const DSComparisonPredicate &predicate)
{
    const DSExpression &left = predicate.leftExpression();
    if (left.expressionType() == DSExpression::Type::KeyPath)
        return left.keyPath();
    if (const std::string *name = left.constantValue().string())
        return *name;
    return std::nullopt;
}

} // namespace

// Writes one condition as column, operator and value. Numbers, booleans, bits and times go into
// the SQL as literals formatted here, while text is appended to query.parameters and only its
// placeholder is written. The same query must therefore be passed for all conditions of one
// statement, or the placeholder numbers would not match the parameters.
std::optional<std::string>
DSDataImporterSQL::comparisonStringForComparisonPredicate(const DSComparisonPredicate &predicate, int64_t columnType,
                                                          DSSQLQuery &query, DSError *error) const
{
    const std::optional<std::string> name = left_name(predicate);
    const int type = static_cast<int>(predicate.predicateOperatorType());
    const std::optional<std::string> op = operatorStringForOperatorType(type);
    if (!name || !op) {
        ds_set_error(error, DSSQLErrorUnknown, "A condition of this table can't be written as SQL.");
        return std::nullopt;
    }
    std::string left = quoteIdentifier(*name);
    const DSPredicateValue &value = predicate.rightExpression().constantValue();
    // The dialect is told by the placeholder style: PostgreSQL numbers its placeholders. A new
    // subclass that also returns "$1" would be given PostgreSQL's TIME, DATE and ::date syntax
    // below.
    const bool pgsql = placeholder(1) == "$1";
    std::string right;
    switch (columnType) {
    case DSSourceColumnNumber: {
        std::optional<std::string> number = value.isNumeric() ? numberText(value.doubleValue()) : std::nullopt;
        if (!number) {
            ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” needs a finite number.");
            return std::nullopt;
        }
        right = *number;
        break;
    }
    case DSSourceColumnBoolean:
        right = value.doubleValue() != 0 ? "TRUE" : "FALSE";
        break;
    case DSSourceColumnBit: {
        const double v = value.doubleValue();
        if (!std::isfinite(v)) {
            ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” needs a finite number.");
            return std::nullopt;
        }
        // The fraction is cut off, not rounded: 1.9 is compared as 1.
        right = std::to_string(static_cast<long long>(v));
        break;
    }
    case DSSourceColumnDate:
    case DSSourceColumnDateTime:
    case DSSourceColumnTimeOfDay: {
        const double t = value.doubleValue();
        if (!std::isfinite(t)) {
            ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” needs a date.");
            return std::nullopt;
        }
        // The stored value is a point in time; its day and clock time are taken in the system's
        // time zone, so the same value can give another date on a computer in another zone.
        const DSCalendar calendar(DSTimeZone::systemTimeZone());
        const DSDateComponents c = calendar.components(
            DSCalendarUnitYear | DSCalendarUnitMonth | DSCalendarUnitDay | DSCalendarUnitHour | DSCalendarUnitMinute,
            t);
        char buffer[64];
        if (columnType == DSSourceColumnTimeOfDay) {
            // Only hour and minute are asked of the calendar, so the seconds of the value are
            // dropped: 14:30:45 is written as 14:30:00.
            std::snprintf(buffer, sizeof buffer, pgsql ? "TIME '%02d:%02d:00'" : "'%02d:%02d:00'",
                          static_cast<int>(c.hour), static_cast<int>(c.minute));
        } else {
            // Keeps the year within the four digits of the format below; a year such as 12024
            // would give a malformed date literal.
            if (c.year < 1 || c.year > 9999) {
                ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” has a date out of range.");
                return std::nullopt;
            }
            std::snprintf(buffer, sizeof buffer, pgsql ? "DATE '%04d-%02d-%02d'" : "'%04d-%02d-%02d'",
                          static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day));
            // The literal holds a day only, so the column is cut down to its date as well.
            // Otherwise a row of 5 March at 14:30 would not equal DATE '2024-03-05', which
            // compares as midnight.
            left = pgsql ? left + "::date" : "CAST(" + left + " AS DATE)";
        }
        right = buffer;
        break;
    }
    case DSSourceColumnText: {
        // A numeric value compared with a text column is written as its number text. A value that
        // is neither a string nor a finite number leaves the text empty.
        std::string text;
        if (const std::string *s = value.string())
            text = *s;
        else if (value.isNumeric() && numberText(value.doubleValue()))
            text = *numberText(value.doubleValue());
        // PostgreSQL has no text value with a NUL in it. Dropping the character would silently
        // compare with another text, so the condition is refused.
        if (pgsql && text.find('\0') != std::string::npos) {
            ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” holds a NUL character.");
            return std::nullopt;
        }
        bool like = false;
        switch (predicate.predicateOperatorType()) {
        case DSComparisonPredicate::OperatorType::Like:
            // The user's own wildcards act, with the escape character below.
            like = true;
            break;
        case DSComparisonPredicate::OperatorType::BeginsWith:
            text = ds_sql_escape_like(text) + "%";
            like = true;
            break;
        case DSComparisonPredicate::OperatorType::EndsWith:
            text = "%" + ds_sql_escape_like(text);
            like = true;
            break;
        case DSComparisonPredicate::OperatorType::Contains:
            // The added outer wildcards stay active while those of the user's text are escaped: a
            // search for 50% is bound as %50!%%.
            text = "%" + ds_sql_escape_like(text) + "%";
            like = true;
            break;
        default:
            break;
        }
        // The parameter must be added before the placeholder is made: numbers start at 1, so the
        // size after the push is the number of this parameter. Two text conditions give $1 and
        // then $2 on PostgreSQL.
        query.parameters.push_back(text);
        right = placeholder(query.parameters.size());
        if (like)
            right += " ESCAPE '!'";
        break;
    }
    // A column whose type is unknown arrives here with type 0, so its condition fails with a
    // message and is not guessed at.
    default:
        ds_set_error(error, DSSQLErrorUnknown, "A condition on “" + *name + "” has a column type that can't be compared.");
        return std::nullopt;
    }
    return left + " " + *op + " " + right;
}

// Builds the clause, WHERE included, and adds the text values to query in the order in which their
// conditions are written. With no comparison to write it gives WHERE TRUE, so that the caller can
// append the result as it is. One condition that can't be written fails the whole clause, since
// leaving it out would import other rows than those asked for.
std::optional<std::string> DSDataImporterSQL::whereClauseForPredicate(const DSPredicate &predicate,
                                                                      const std::map<std::string, int64_t> &columnTypes,
                                                                      DSSQLQuery &query, DSError *error) const
{
    // A column that the link does not list gets type 0, the code that stands for an unsupported
    // type in the PostgreSQL importer.
    auto type_of = [&](const DSComparisonPredicate &c) -> int64_t {
        const std::optional<std::string> name = left_name(c);
        if (!name)
            return 0;
        auto found = columnTypes.find(*name);
        return found == columnTypes.end() ? 0 : found->second;
    };
    if (const DSCompoundPredicate *group = predicate.asCompound();
        group && group->compoundPredicateType() != DSCompoundPredicate::Type::Not) {
        std::string joined;
        for (const auto &member : group->subpredicates()) {
            const DSComparisonPredicate *c = member->asComparison();
            if (!c)
                continue;
            std::optional<std::string> text = comparisonStringForComparisonPredicate(*c, type_of(*c), query, error);
            if (!text)
                return std::nullopt;
            // One group has one connective for all its members, so the conditions need no
            // parentheses around them.
            if (!joined.empty())
                joined += group->compoundPredicateType() == DSCompoundPredicate::Type::Or ? " OR " : " AND ";
            joined += *text;
        }
        // A group of groups only: every row.
        return joined.empty() ? std::string("WHERE TRUE") : "WHERE " + joined;
    }
    if (const DSComparisonPredicate *c = predicate.asComparison()) {
        std::optional<std::string> text = comparisonStringForComparisonPredicate(*c, type_of(*c), query, error);
        if (!text)
            return std::nullopt;
        return "WHERE " + *text;
    }
    return std::string("WHERE TRUE");
}

// The select text goes in unchanged, so it must already be valid SQL: either COUNT(*) or a list
// quoted by selectListForTableLink. Both uses share the conditions built here, which keeps the
// count in step with the rows read. Sorting and the row limit are left to queryStringForTableLink;
// a count must not be limited.
std::optional<DSSQLQuery> DSDataImporterSQL::baseQueryStringForTableLink(DSExternalTableLink *link,
                                                                         const std::string &select,
                                                                         DSError *error) const
{
    DSSQLQuery query;
    query.text = "SELECT " + select + " FROM " + quoteTableIdentifier(link->path_within_source());
    auto *table_query = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
    // Conditions that are stored but switched off are not even parsed, so a broken predicate does
    // no harm until it is applied.
    if (table_query && table_query->apply_predicate() && !table_query->predicate().isNull()) {
        DSError parse_error;
        DSPredicateRef predicate = DSPredicateParser::parse(table_query->predicate().stringValue(), &parse_error);
        if (!predicate) {
            ds_set_error(error, DSSQLErrorUnknown,
                         "The conditions of the table “" + link->path_within_source() + "” can't be read: " +
                             parse_error.message);
            return std::nullopt;
        }
        // Disabled columns are listed too, since a condition may test a column that isn't
        // imported. If a name occurs twice, emplace keeps the type of the first.
        std::map<std::string, int64_t> types;
        for (DSExternalColumnLink *column : link->sortedColumnLinks())
            types.emplace(column->source_column_name(), column->source_column_type());
        std::optional<std::string> where = whereClauseForPredicate(*predicate, types, query, error);
        if (!where)
            return std::nullopt;
        query.text += " " + *where;
    }
    return query;
}

// Names the enabled columns in the order of sortedColumnLinks, which is therefore the order of the
// fields in the result. With no column enabled it fails, as an empty list would not give a usable
// SELECT.
std::optional<std::string> DSDataImporterSQL::selectListForTableLink(DSExternalTableLink *link, DSError *error) const
{
    std::string select;
    for (DSExternalColumnLink *column : link->sortedColumnLinks()) {
        if (!column->is_enabled())
            continue;
        if (!select.empty())
            select += ", ";
        select += quoteIdentifier(column->source_column_name());
    }
    if (select.empty()) {
        ds_set_error(error, DSSQLErrorUnknownColumn,
                     "No column of the table “" + link->path_within_source() + "” is chosen for import.");
        return std::nullopt;
    }
    return select;
}

// Gives the statement that reads the rows. Call it after countIfNeeded: the limit is written only
// when it is below unlimited_count, and with a count still at 0 no limit can be.
std::optional<DSSQLQuery> DSDataImporterSQL::queryStringForTableLink(DSExternalTableLink *link, DSError *error) const
{
    DSManagedObject *stored = link->database_query();
    // A custom query runs as the user wrote it: the conditions, sorting and row limit of a table
    // query are not applied to it.
    if (auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(stored))
        return DSSQLQuery{sql->query_string(), {}};
    auto *table_query = dynamic_cast<DSDatabaseTableQuery *>(stored);
    if (!table_query) {
        ds_set_error(error, DSSQLErrorUnknown, "This table link has no query.");
        return std::nullopt;
    }
    std::optional<std::string> select = selectListForTableLink(link, error);
    if (!select)
        return std::nullopt;
    std::optional<DSSQLQuery> query = baseQueryStringForTableLink(link, *select, error);
    if (!query)
        return std::nullopt;
    if (table_query->apply_sort() && !table_query->sort_by_column_name().empty())
        query->text += " ORDER BY " + quoteIdentifier(table_query->sort_by_column_name()) +
                       (table_query->sort_ascending() ? " ASC" : " DESC");
    const int64_t limit = link->row_limit();
    // A limit at or above the number of matching rows would change nothing and is left out.
    if (link->apply_row_limit() && limit > 0 && limit < link->unlimited_count()) {
        const DSValue disposition = table_query->row_disposition();
        // Disposition 0, or none, takes the first rows and 1 takes the last. With 1000 matching
        // rows and a limit of 100, the first gives LIMIT 100 and the second LIMIT 100 OFFSET 900.
        // Other values put no limit in the SQL.
        if (disposition.isNull() || disposition.toInt64() == 0)
            query->text += " LIMIT " + std::to_string(limit);
        else if (disposition.toInt64() == 1)
            query->text += " LIMIT " + std::to_string(limit) + " OFFSET " +
                           std::to_string(link->unlimited_count() - limit);
    }
    return query;
}

// Runs a query that must return exactly one value and reads it as a count. A result of -1 means
// failure, so callers test for a negative number; 0 is a valid count.
int64_t DSDataImporterSQL::executeCount(const DSSQLQuery &query, void *connection, DSError *error) const
{
    std::optional<std::vector<std::string>> rows = executeQuery(query, connection, error);
    if (!rows)
        return -1;
    if (rows->size() != 1) {
        ds_set_error(error, DSSQLErrorCantConnect,
                     "Error counting rows. Expected 1 count value, got " + std::to_string(rows->size()));
        return -1;
    }
    int64_t count = -1;
    const std::string &text = rows->front();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be the number: from_chars stops at the first character it can't use, so
    // "12 rows" would otherwise pass as 12. A number too large for 64 bits is refused through ec.
    if (ec != std::errc() || end != text.data() + text.size() || count < 0) {
        ds_set_error(error, DSSQLErrorCantConnect, "Error counting rows. The count “" + text + "” is not a number");
        return -1;
    }
    return count;
}

void DSDataImporterSQL::setCurrentConnection(void *connection)
{
    // The mutex lets another thread that takes it see either the old connection or the new one.
    // Only the pointer is stored; the connection it replaces is not closed here.
    std::lock_guard<std::mutex> lock(connection_mutex_);
    current_connection_ = connection;
}

// Stores the number of rows that meet the link's conditions, before any row limit. A false result
// with an empty error means that the user stopped the count, so callers must not take false alone
// for a failure.
bool DSDataImporterSQL::countIfNeeded(DSExternalTableLink *link, void *connection, DSError *error)
{
    // A count of 0 stands for "not counted yet", so a table that really has no rows is counted
    // again on the next call. A custom query is never counted here.
    if (!dynamic_cast<DSDatabaseTableQuery *>(link->database_query()) || link->unlimited_count() != 0)
        return true;
    std::optional<DSSQLQuery> count = baseQueryStringForTableLink(link, "COUNT(*)", error);
    if (!count)
        return false;
    const int64_t n = executeCount(*count, connection, error);
    if (n < 0) {
        // A count stopped by the user is no failure.
        if (asyncAbort() && error)
            *error = DSError{};
        return false;
    }
    link->setUnlimited_count(n);
    return true;
}

// Counts the rows of table queries afresh, even where a count is already stored, with a connection
// opened and closed for each. It stops at the first failure; links before that one keep their new
// counts.
bool DSDataImporterSQL::populateCountEstimatesForTableLinks(const std::vector<DSExternalTableLink *> &links,
                                                            DSError *error)
{
    for (DSExternalTableLink *link : links) {
        // A custom query is not counted and keeps this size of 1.
        link->setRelative_size(1);
        if (!dynamic_cast<DSDatabaseTableQuery *>(link->database_query()))
            continue;
        void *connection = connectionForURL(link->databaseURL(), error);
        if (!connection)
            return false;
        std::optional<DSSQLQuery> count = baseQueryStringForTableLink(link, "COUNT(*)", error);
        const int64_t n = count ? executeCount(*count, connection, error) : -1;
        // The result is checked only after the connection is closed, so a failed count does not
        // leave it open.
        closeConnection(connection);
        if (n < 0)
            return false;
        link->setUnlimited_count(n);
        // This must follow the line above, so that limited_count is asked for with the fresh count
        // in place.
        link->setRelative_size(link->limited_count());
    }
    return true;
}

// Accepts every link by default; a subclass with something to check, such as the PostgreSQL
// importer, overrides it.
bool DSDataImporterSQL::validateTableLink(DSExternalTableLink *, DSError *) { return true; }

bool DSDataImporterSQL::validateTableLinks(const std::vector<DSExternalTableLink *> &links, DSError *error)
{
    // Stops at the first link that fails, so error describes that one and later links are not
    // looked at.
    for (DSExternalTableLink *link : links)
        if (!validateTableLink(link, error))
            return false;
    return true;
}

// Makes one link with an enabled table query for each name, in the order given; a repeated name
// gives a second link. The objects are inserted in the scratch context, so the pointers returned
// are not the caller's to delete.
std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterSQL::makeTableLinks(const std::vector<std::string> &names, const std::string &url,
                                  const DSManagedObjectModel *model, DSError *error)
{
    DSManagedObjectContext *context = scratchContext(model);
    std::vector<DSExternalTableLink *> links;
    for (const std::string &name : names) {
        auto *link = context->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
        auto *query = context->insertNewObject<DSDatabaseTableQuery>("DSDatabaseTableQuery");
        if (!link || !query) {
            ds_set_error(error, DSSQLErrorUnknown, "The document's model has no database links.");
            return std::nullopt;
        }
        link->setPath_within_source(name);
        link->setDatabaseURL(url);
        query->setIsEnabled(true);
        // The query and the link are made to point at each other: the SQL builders find the query
        // through database_query, and owner is the way back.
        query->setOwner(link);
        link->setDatabase_query(query);
        links.push_back(link);
    }
    return links;
}

// Copies the query settings and columns of a link as plain values, so that restoreLinkForRead can
// rebuild them on a link without a query. A second call replaces the first copy. The row limit is
// not copied, as it is read from the link itself.
void DSDataImporterSQL::captureLinkForRefresh(DSExternalTableLink *link)
{
    DSSQLLinkTemplate t;
    if (auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query())) {
        t.custom = true;
        t.query_string = sql->query_string();
    } else if (auto *table = dynamic_cast<DSDatabaseTableQuery *>(link->database_query())) {
        t.apply_predicate = table->apply_predicate();
        t.predicate = table->predicate();
        t.apply_sort = table->apply_sort();
        t.sort_by_column_name = table->sort_by_column_name();
        t.sort_ascending = table->sort_ascending();
        t.row_disposition = table->row_disposition();
    }
    for (DSExternalColumnLink *column : link->sortedColumnLinks())
        t.columns.push_back({column->source_column_name(), column->source_column_index(), column->is_enabled(),
                             column->source_column_type()});
    template_ = std::move(t);
}

// Prepares a link for the SQL builders: it rebuilds a missing query from the captured template and
// asks the server for columns where their types are needed. As with countIfNeeded, false with an
// empty error means that the user stopped it.
bool DSDataImporterSQL::restoreLinkForRead(DSExternalTableLink *link, void *connection,
                                           const DSManagedObjectModel *model, DSError *error)
{
    DSManagedObjectContext *context = scratchContext(model);
    // A query that the link already has takes precedence; the template only fills a gap.
    if (!link->database_query() && template_) {
        const DSSQLLinkTemplate &t = *template_;
        if (t.custom) {
            auto *sql = context->insertNewObject<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
            if (!sql)
                return false;
            sql->setQuery_string(t.query_string);
            sql->setOwner(link);
            link->setDatabase_query(sql);
        } else {
            auto *table = context->insertNewObject<DSDatabaseTableQuery>("DSDatabaseTableQuery");
            if (!table)
                return false;
            table->setApply_predicate(t.apply_predicate);
            table->setPredicate(t.predicate);
            table->setApply_sort(t.apply_sort);
            table->setSort_by_column_name(t.sort_by_column_name);
            table->setSort_ascending(t.sort_ascending);
            table->setRow_disposition(t.row_disposition);
            table->setOwner(link);
            link->setDatabase_query(table);
        }
        // Columns already on the link are kept as they are, with the choices made in them; the
        // template's columns are used only when there are none.
        if (link->column_links().toVector().empty()) {
            for (const DSSQLLinkTemplate::Column &c : t.columns) {
                auto *column = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
                if (!column)
                    return false;
                column->setSource_column_name(c.name);
                column->setSource_column_index(c.index);
                column->setIs_enabled(c.enabled);
                column->setSource_column_type(c.type);
                column->setTable_link(link);
            }
        }
    }
    auto *table = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
    // A custom query is sent as written, so no column types are needed to build its SQL.
    if (!table)
        return true;
    std::vector<DSExternalColumnLink *> columns = link->sortedColumnLinks();
    bool needs_types = columns.empty();
    // Types matter here only for conditions, where they decide how a value is written; a column of
    // type 0 would make its condition fail. Without conditions the server need not be asked.
    if (table->apply_predicate() && !table->predicate().isNull())
        for (DSExternalColumnLink *c : columns)
            needs_types = needs_types || c->source_column_type() == 0;
    // A refreshed link that may add columns asks the server for the columns
    // it has now.
    const bool adds_columns = template_ && !columns.empty() && link->should_create_columns();
    if (!needs_types && !adds_columns)
        return true;
    std::optional<std::vector<DSExternalColumnLink *>> described = describeColumns(link, connection, model, error);
    if (!described) {
        // Stopped by the user: no failure.
        if (asyncAbort() && error)
            *error = DSError{};
        return false;
    }
    // With no columns known, all those described become the link's own, and there is nothing to
    // merge.
    if (columns.empty()) {
        for (DSExternalColumnLink *c : *described)
            c->setTable_link(link);
        return true;
    }
    std::map<std::string, int64_t> types;
    for (DSExternalColumnLink *c : *described)
        types.emplace(c->source_column_name(), c->source_column_type());
    // The server's current type replaces the stored one even where that was known, so that a
    // column changed on the server is compared by its new type. Names that the server no longer
    // has keep their old type.
    for (DSExternalColumnLink *c : columns)
        if (auto found = types.find(c->source_column_name()); found != types.end())
            c->setSource_column_type(found->second);
    // Taken before the loop attaches new columns, so that it lists only those the link had
    // already.
    const std::map<std::string, std::vector<DSExternalColumnLink *>> known = link->columnLinksBySourceColumnName();
    // Each described column ends up either attached to the link or deleted; those left over would
    // otherwise stay in the scratch context as duplicates of known columns.
    for (DSExternalColumnLink *c : *described) {
        // New on the server, of a kind that can be read: fetched too.
        if (adds_columns && !known.count(c->source_column_name()) && c->source_column_type() != DSSourceColumnUnsupported)
            c->setTable_link(link);
        else
            context->deleteObject(c);
    }
    return true;
}
