#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DSColumnLink.h"
#include "DSDataImporter.h"
#include "DSError.h"
#include "store/DSValue.h"

class DSComparisonPredicate;
class DSPredicate;

// Causes of the failures of the database importers.
enum DSSQLErrorCode : int64_t {
    DSSQLErrorCantConnect = 1,
    DSSQLErrorSecureConnection = 2,
    DSSQLErrorUnknownHost = 3,
    DSSQLErrorAccessDenied = 4,
    DSSQLErrorUserDenied = 5,
    DSSQLErrorLostServer = 6,
    DSSQLErrorNoUserName = 7,
    DSSQLErrorUnknownUser = 8,
    DSSQLErrorEmptyDatabase = 9,
    DSSQLErrorUnknownDatabase = 10,
    DSSQLErrorInvalidPassword = 11,
    DSSQLErrorEmptyPassword = 12,
    DSSQLErrorOutOfMemory = 13,
    DSSQLErrorUnsupportedVersion = 14,
    DSSQLErrorServerTimeout = 15,
    DSSQLErrorUnknownTable = 16,
    DSSQLErrorUnknownColumn = 17,
    DSSQLErrorEmptyQuery = 18,
    DSSQLErrorSyntaxError = 19,
    DSSQLErrorUnknown = 20,
};

constexpr const char *ds_error_domain(DSSQLErrorCode) { return "KorvidDatabaseErrorDomain"; }

// An error of this family from a classified code.
inline void ds_set_sql_error(DSError *error, int64_t code, std::string message)
{
    ds_set_error(error, static_cast<DSSQLErrorCode>(code), std::move(message));
}

// A statement and the text values bound to its placeholders, in order:
// outside values never become part of the SQL text.
struct DSSQLQuery {
    std::string text;
    std::vector<std::string> parameters;
};

// What a refresh needs of a document's link, taken on the main thread: the
// copy that a refresh reads carries the link's attributes only.
struct DSSQLLinkTemplate {
    bool custom = false;
    std::string query_string;
    bool apply_predicate = false;
    DSValue predicate;
    bool apply_sort = false;
    std::string sort_by_column_name;
    bool sort_ascending = true;
    DSValue row_disposition;
    struct Column {
        std::string name;
        int64_t index = 0;
        bool enabled = true;
        int64_t type = 0;
    };
    std::vector<Column> columns;
};

// The base of the importers of database servers. Query texts, quoting and
// counting keep no state; every operation opens its own connection and
// closes it before it returns. The running operation's connection is kept
// under a lock that a cancel from another thread takes too.
class DSDataImporterSQL : public DSDataImporter {
public:
    explicit DSDataImporterSQL(const std::string &url) : DSDataImporter(url) {}

    // A new importer of the URL's dialect ("mysql", "pgsql"); null otherwise.
    static std::shared_ptr<DSDataImporterSQL> importerForURL(const std::string &url);
    static std::string shortStringForErrorCode(int64_t code);

    // --- Dialect: quoting and operators.
    virtual std::string quoteString(const std::optional<std::string> &text) const = 0;
    virtual std::string quoteIdentifier(const std::string &identifier) const = 0;
    // The table name as stored in path_within_source, quoted.
    virtual std::string quoteTableIdentifier(const std::string &name) const { return quoteIdentifier(name); }
    virtual std::optional<std::string> operatorStringForOperatorType(int type) const = 0;
    // The placeholder of the n-th parameter (from 1).
    virtual std::string placeholder(size_t n) const = 0;

    // --- Query text. Text values are added to the query's parameters.
    virtual std::optional<std::string> comparisonStringForComparisonPredicate(const DSComparisonPredicate &predicate,
                                                                              int64_t columnType, DSSQLQuery &query,
                                                                              DSError *error) const;
    std::optional<std::string> whereClauseForPredicate(const DSPredicate &predicate,
                                                       const std::map<std::string, int64_t> &columnTypes,
                                                       DSSQLQuery &query, DSError *error) const;
    std::optional<DSSQLQuery> baseQueryStringForTableLink(DSExternalTableLink *link, const std::string &select,
                                                          DSError *error) const;
    std::optional<DSSQLQuery> queryStringForTableLink(DSExternalTableLink *link, DSError *error) const;
    // The quoted names of the link's enabled columns, comma-separated.
    std::optional<std::string> selectListForTableLink(DSExternalTableLink *link, DSError *error) const;

    // --- Connections and plain queries.
    virtual void *connectionForURL(const std::string &url, DSError *error) const = 0;
    virtual void closeConnection(void *connection) const = 0;
    // The first column of every row as text, in order.
    virtual std::optional<std::vector<std::string>> executeQuery(const DSSQLQuery &query, void *connection,
                                                                 DSError *error) const = 0;
    int64_t executeCount(const DSSQLQuery &query, void *connection, DSError *error) const;

    // --- Operations.
    // Sets the abort flag and asks the server to stop the running request.
    [[nodiscard]] virtual bool cancelOperation(DSError *error) = 0;
    virtual std::optional<std::vector<std::string>> databaseArrayAtURL(const std::string &url, DSError *error) = 0;
    [[nodiscard]] bool populateCountEstimatesForTableLinks(const std::vector<DSExternalTableLink *> &links, DSError *error);
    // A custom query must be one read-only statement that the server accepts.
    [[nodiscard]] virtual bool validateTableLink(DSExternalTableLink *link, DSError *error);
    [[nodiscard]] bool validateTableLinks(const std::vector<DSExternalTableLink *> &links, DSError *error);

    // The table links of the URL's database, with their table queries.
    std::optional<std::vector<DSExternalTableLink *>> makeTableLinks(const std::vector<std::string> &names,
                                                                     const std::string &url,
                                                                     const DSManagedObjectModel *model,
                                                                     DSError *error);

    // Keeps what a refresh of the link needs (its query and column links).
    void captureLinkForRefresh(DSExternalTableLink *link);
    const std::optional<DSSQLLinkTemplate> &refreshTemplate() const { return template_; }

    // The columns of a table on an open connection: new column links with
    // their source types.
    virtual std::optional<std::vector<DSExternalColumnLink *>>
    describeColumns(DSExternalTableLink *link, void *connection, const DSManagedObjectModel *model,
                    DSError *error) = 0;

protected:
    // Gives a link read by a refresh its query and column links again, and
    // finds the source types that its conditions need.
    [[nodiscard]] bool restoreLinkForRead(DSExternalTableLink *link, void *connection, const DSManagedObjectModel *model,
                            DSError *error);
    // The connection of the running operation, set right after connecting
    // and cleared right before closing.
    void setCurrentConnection(void *connection);
    void *currentConnection() const { return current_connection_; }
    // Held while the current connection is set, cleared or used by a cancel.
    std::mutex &connectionMutex() const { return connection_mutex_; }
    // Counts the link's rows when unlimited_count is not known yet.
    [[nodiscard]] bool countIfNeeded(DSExternalTableLink *link, void *connection, DSError *error);
    // A number in SQL: C locale, shortest form that reads back exactly;
    // none for a value that is not finite.
    static std::optional<std::string> numberText(double value);

private:
    std::optional<DSSQLLinkTemplate> template_;
    void *current_connection_ = nullptr;
    mutable std::mutex connection_mutex_;
};

// Quoting of literals and identifiers.
std::string ds_pgsql_quote_string(const std::optional<std::string> &text);
std::string ds_pgsql_quote_identifier(const std::string &identifier);
std::string ds_sqlite_quote_identifier(const std::string &identifier);
std::string ds_mysql_quote_string(const std::optional<std::string> &text);
std::string ds_mysql_quote_identifier(const std::string &identifier);
// Escapes the wildcards % and _ (and the escape character itself) of a LIKE
// pattern; patterns carry ESCAPE '\'.
std::string ds_sql_escape_like(const std::string &text);
