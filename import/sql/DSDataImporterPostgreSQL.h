#pragma once

#include "DSDataImporterSQL.h"

#include <chrono>

struct pg_conn;
struct pg_result;

// Importer of PostgreSQL servers (URLs "pgsql://"), on libpq. Sessions run
// in UTC with ISO dates and standard-conforming strings; reads run in a
// read-only transaction, one row at a time; values are bound parameters.
class DSDataImporterPostgreSQL : public DSDataImporterSQL {
public:
    using DSDataImporterSQL::DSDataImporterSQL;
    ~DSDataImporterPostgreSQL() override;

    std::string quoteString(const std::optional<std::string> &text) const override;
    std::string quoteIdentifier(const std::string &identifier) const override;
    // Schema and table quoted apart: "schema.table" splits at its first dot.
    std::string quoteTableIdentifier(const std::string &name) const override;
    std::optional<std::string> operatorStringForOperatorType(int type) const override;
    std::string placeholder(size_t n) const override { return "$" + std::to_string(n); }

    void *connectionForURL(const std::string &url, DSError *error) const override;
    void closeConnection(void *connection) const override;
    std::optional<std::vector<std::string>> executeQuery(const DSSQLQuery &query, void *connection,
                                                         DSError *error) const override;
    // The cause of a failure, by the SQLSTATE of the result (or of the
    // connection's error) and whether the server asked for a password.
    static int64_t errorCodeForPostgreSQLConnection(pg_conn *connection, const pg_result *result);

    // Stops the running operation at once: the abort flag ends its reads,
    // and the server is asked to stop from a thread of its own, so that a
    // server that stalls keeps no caller waiting.
    [[nodiscard]] bool cancelOperation(DSError *error) override;
    // How long a read of rows waits for a server that sends nothing before
    // it fails, naming the server (60 s).
    void setReadTimeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }
    std::optional<std::vector<std::string>> databaseArrayAtURL(const std::string &url, DSError *error) override;
    [[nodiscard]] bool validateTableLink(DSExternalTableLink *link, DSError *error) override;

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &url,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>> columnLinksForTableLink(DSExternalTableLink *link,
                                                                               const std::string &url,
                                                                               const DSManagedObjectModel *model,
                                                                               DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>> describeColumns(DSExternalTableLink *link, void *connection,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;

private:
    std::chrono::milliseconds read_timeout_{std::chrono::seconds(60)};
};

bool ds_pgsql_type_is_numeric(unsigned oid);
bool ds_pgsql_type_is_text(unsigned oid);
bool ds_pgsql_type_is_time(unsigned oid);
// The column type code of an OID (0 for an unsupported one).
int64_t ds_pgsql_column_type(unsigned oid);
// A time value as the server writes it in ISO style (an offset of a time
// stamp with time zone honoured, a " BC" year counted back from year 0);
// NaN for infinity.
double ds_pgsql_parse_time(unsigned oid, const char *text, double *interval);
// A number as the server writes it in text (no sign before it but a
// minus); NaN when the whole text is not one.
double ds_pgsql_parse_number(const char *text, size_t length);
// Splits one line of COPY text (its length without a terminating zero) in
// place into count fields, each ended by a zero and unescaped; a null field
// gives no value. False when the line does not hold count fields.
bool ds_pgsql_split_copy_line(char *line, int length, const char **values, int *lengths, size_t count);
