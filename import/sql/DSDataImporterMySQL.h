/*
 * Declares the MySQL side of the importer interface: the overrides that give the dialect its
 * quoting, operators and placeholders, those that open, query and close a connection, and those
 * that list, describe and read tables. Connections pass through the interface as void *, so its
 * users need no header of the client library. The free functions at the end sort the server's
 * column type codes into the kinds an importer reads.
 */
#pragma once

#include "DSDataImporterSQL.h"

// A forward declaration is enough because the type is used here only through a pointer, which
// keeps the client library's own header out of this one.
struct st_mysql;

// Importer of MySQL and MariaDB servers (URLs "mysql://"), on MariaDB
// Connector/C. Sessions use utf8mb4 and UTC, refuse LOCAL INFILE and read
// in a read-only transaction through prepared statements with bound values.
class DSDataImporterMySQL : public DSDataImporterSQL {
public:
    using DSDataImporterSQL::DSDataImporterSQL;

    std::string quoteString(const std::optional<std::string> &text) const override;
    std::string quoteIdentifier(const std::string &identifier) const override;
    std::optional<std::string> operatorStringForOperatorType(int type) const override;
    // The position is ignored: the marks carry no number, so values must be bound in the order in
    // which their marks stand in the text.
    std::string placeholder(size_t) const override { return "?"; }

    void *connectionForURL(const std::string &url, DSError *error) const override;
    void closeConnection(void *connection) const override;
    std::optional<std::vector<std::string>> executeQuery(const DSSQLQuery &query, void *connection,
                                                         DSError *error) const override;
    static int64_t errorCodeForMySQLConnection(st_mysql *connection);
    static int64_t errorCodeForMySQLError(unsigned number);

    [[nodiscard]] bool cancelOperation(DSError *error) override;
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
};

bool ds_mysql_type_is_numeric(int type);
bool ds_mysql_type_is_time(int type);
bool ds_mysql_field_is_blob(int type);
// BLOB and TEXT columns share their type codes in the client library, so the character set number
// is needed to tell bytes from text.
bool ds_mysql_field_is_text(int type, unsigned charsetnr);
int64_t ds_mysql_column_type(int type, unsigned charsetnr);
