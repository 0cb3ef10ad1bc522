#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DSDataImporterSQL.h"

class DSColumn;
class DSDataTable;

// The PostgreSQL and MariaDB servers of the tests, started by the ctest
// fixture (the state file in KORVID_DB_STATE) or, when the program runs on
// its own, started here for the run and stopped at its end.
struct DSTestServers {
    std::string dir;
    int pg_port = 0;
    int my_port = 0;
    static const DSTestServers &shared();
    // A server URL of the user korvid.
    std::string pgsql(const std::string &database = "korvid", const char *password = "secret pw") const;
    std::string mysql(const std::string &database = "korvid", const char *password = "secret pw") const;
    // Runs SQL as the fixtures' loader does; false on an error.
    bool runPgsql(const std::string &sql) const;
    bool runMysql(const std::string &sql) const;
};

// One table read through an importer's own link for a table or a query.
struct DSImportedTable {
    std::shared_ptr<DSDataImporterSQL> importer;
    DSDataTable *table = nullptr;
    DSExternalTableLink *link = nullptr;
    DSError error;
    DSColumn *column(const std::string &name) const;
    std::vector<std::string> names() const;
};

// A link of the URL's table (all its columns) or custom query, made the way
// the import sheet makes it.
// Made in the importer's context of the model (the tests' model by default).
DSExternalTableLink *ds_test_table_link(DSDataImporterSQL &importer, const std::string &url, const std::string &table,
                                        DSError *error, const DSManagedObjectModel *model = nullptr);
DSExternalTableLink *ds_test_sql_link(DSDataImporterSQL &importer, const std::string &url, const std::string &sql,
                                      const DSManagedObjectModel *model = nullptr);
DSImportedTable ds_test_import(const std::string &url, const std::string &table, int64_t rowLimit = 0);
DSImportedTable ds_test_import_sql(const std::string &url, const std::string &sql);

std::vector<double> ds_test_numbers(DSColumn *c);
std::vector<std::string> ds_test_texts(DSColumn *c);
std::vector<double> ds_test_times(DSColumn *c, std::vector<double> *intervals = nullptr);

// A time column's expected seconds (NaN: missing) and the interval of every value not missing.
struct DSTestTimeColumn {
    const char *name;
    std::vector<double> seconds;
    double interval;
};
void ds_expect_time_column(DSColumn *c, const DSTestTimeColumn &expected);
