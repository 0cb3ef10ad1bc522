/*
 * Gives the database tests running servers, URLs to reach them and short ways to import a table
 * and read its values back. The servers are found or started once, on the first request, and their
 * ports and folder then go into every URL and SQL command built here. An import first makes a link
 * in the importer's context, from a table name or from a query, and then has the importer parse
 * it. The result keeps the importer together with the link and table, and the value readers copy
 * column data into plain vectors for comparison.
 */
#include "db_test_servers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSDatabaseQuery.h"
#include "DSServerURL.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "import_test_model.h"
#include "store/DSManagedObjectContext.h"

namespace {

const std::string kScripts = KORVID_TEST_SOURCE_DIR;

// Splits each line at its first '=', so "A=b=c" gives "b=c" for "A". Lines without one are
// skipped, a repeated key keeps its last value, and a file that can't be opened gives an empty
// map.
std::map<std::string, std::string> read_state(const std::string &path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

// Servers of this process alone, stopped when it ends.
std::string own_state;
// Takes no arguments because std::atexit accepts only such functions, hence the path in own_state.
void stop_own() { std::system((kScripts + "/db-servers stop '" + own_state + "'").c_str()); }

// Feeds the input to the command's standard input, which spares SQL any shell quoting. pclose ends
// that input and waits, and only an exit status of 0 counts as success.
bool run(const std::string &command, const std::string &input)
{
    FILE *pipe = ::popen(command.c_str(), "w");
    if (!pipe)
        return false;
    std::fwrite(input.data(), 1, input.size(), pipe);
    return ::pclose(pipe) == 0;
}

} // namespace

const DSTestServers &DSTestServers::shared()
{
    static DSTestServers servers = [] {
        const char *path = std::getenv("KORVID_DB_STATE");
        std::map<std::string, std::string> state;
        if (path)
            state = read_state(path);
        // The port entry decides whether servers are already up. An unset variable and a state
        // file without this entry both lead to starting our own.
        if (state.count("KORVID_MY_PORT") == 0) {
            char name[] = "/tmp/korvid-db-state.XXXXXX";
            // mkstemp fills in the X's and creates the file. Only the name is needed, as the
            // script is given the path.
            const int fd = ::mkstemp(name);
            if (fd >= 0)
                ::close(fd);
            own_state = name;
            if (std::system((kScripts + "/db-servers start '" + own_state + "'").c_str()) != 0) {
                // Stopped by hand because the exit handler isn't registered yet, and abort
                // wouldn't run it anyway.
                stop_own();
                std::fprintf(stderr, "The test database servers could not be started.\n");
                std::abort();
            }
            std::atexit(stop_own);
            state = read_state(own_state);
        }
        DSTestServers s;
        s.dir = state["KORVID_DB_DIR"];
        s.pg_port = std::atoi(state["KORVID_PG_PORT"].c_str());
        s.my_port = std::atoi(state["KORVID_MY_PORT"].c_str());
        return s;
    }();
    return servers;
}

// A null password drops the colon as well. Encoding keeps characters such as the default
// password's space from breaking the URL.
std::string DSTestServers::pgsql(const std::string &database, const char *password) const
{
    return "pgsql://korvid" + std::string(password ? ":" + ds_percent_encode(password) : "") + "@127.0.0.1:" +
           std::to_string(pg_port) + "/" + database;
}

std::string DSTestServers::mysql(const std::string &database, const char *password) const
{
    return "mysql://korvid" + std::string(password ? ":" + ds_percent_encode(password) : "") + "@localhost:" +
           std::to_string(my_port) + "/" + database;
}

bool DSTestServers::runPgsql(const std::string &sql) const
{
    return run(kScripts + "/db-server sql pgsql '" + dir + "/pg' " + std::to_string(pg_port), sql);
}

bool DSTestServers::runMysql(const std::string &sql) const
{
    return run(kScripts + "/db-server sql mysql '" + dir + "/my' " + std::to_string(my_port), sql);
}

// Needs a table, which stays null after a failed import. The first column of that name is
// returned, or null if there is none.
DSColumn *DSImportedTable::column(const std::string &name) const
{
    for (DSColumn *c : table->sortedColumns())
        if (c->name() == name)
            return c;
    return nullptr;
}

std::vector<std::string> DSImportedTable::names() const
{
    std::vector<std::string> out;
    for (DSColumn *c : table->sortedColumns())
        out.push_back(c->name());
    return out;
}

DSExternalTableLink *ds_test_table_link(DSDataImporterSQL &importer, const std::string &url, const std::string &table,
                                        DSError *error, const DSManagedObjectModel *model)
{
    if (!model)
        model = &ds_import_test_model();
    auto links = importer.makeTableLinks({table}, url, model, error);
    if (!links)
        return nullptr;
    DSExternalTableLink *link = links->front();
    auto columns = importer.columnLinksForTableLink(link, url, model, error);
    if (!columns)
        return nullptr;
    // Numbers the columns from 0 in the order the importer gave them and ties each to its table
    // link.
    int64_t i = 0;
    for (DSExternalColumnLink *c : *columns) {
        c->setIndex(i++);
        c->setTable_link(link);
    }
    return link;
}

// Sets the link and its query to point at each other. No column links are made and no error is
// returned here.
DSExternalTableLink *ds_test_sql_link(DSDataImporterSQL &importer, const std::string &url, const std::string &sql,
                                      const DSManagedObjectModel *model)
{
    DSManagedObjectContext *context = importer.scratchContext(model ? model : &ds_import_test_model());
    auto *link = context->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    auto *query = context->insertNewObject<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
    link->setPath_within_source("");
    link->setDatabaseURL(url);
    query->setQuery_string(sql);
    query->setOwner(link);
    link->setDatabase_query(query);
    return link;
}

namespace {

DSImportedTable read_link(std::shared_ptr<DSDataImporterSQL> importer, DSExternalTableLink *link)
{
    DSImportedTable out;
    out.importer = importer;
    out.link = link;
    // The error and result are read right after this call, so the parse has to be complete when it
    // returns.
    importer->asyncParseTableLinks(&ds_import_test_model(), {link});
    if (importer->asyncError())
        out.error = *importer->asyncError();
    // The table is set only for exactly one result, so callers should expect null otherwise.
    if (importer->asyncResult().size() == 1)
        out.table = importer->asyncResult()[0];
    return out;
}

} // namespace

DSImportedTable ds_test_import(const std::string &url, const std::string &table, int64_t rowLimit)
{
    std::shared_ptr<DSDataImporterSQL> importer = DSDataImporterSQL::importerForURL(url);
    DSImportedTable out;
    out.importer = importer;
    out.link = ds_test_table_link(*importer, url, table, &out.error);
    if (!out.link)
        return out;
    // A limit of 0 or less leaves the link unlimited. Setting a limit takes both the number and
    // the flag.
    if (rowLimit > 0) {
        out.link->setRow_limit(rowLimit);
        out.link->setApply_row_limit(true);
    }
    return read_link(importer, out.link);
}

DSImportedTable ds_test_import_sql(const std::string &url, const std::string &sql)
{
    std::shared_ptr<DSDataImporterSQL> importer = DSDataImporterSQL::importerForURL(url);
    return read_link(importer, ds_test_sql_link(*importer, url, sql));
}

// The column must be a DSNumericColumn, since the cast isn't checked. The values are copied out of
// the column's own array.
std::vector<double> ds_test_numbers(DSColumn *c)
{
    const double *v = nullptr;
    const int64_t n = dynamic_cast<DSNumericColumn *>(c)->getValues(&v);
    return std::vector<double>(v, v + n);
}

std::vector<std::string> ds_test_texts(DSColumn *c)
{
    const char *const *v = nullptr;
    const int64_t n = dynamic_cast<DSTextColumn *>(c)->getTextValues(&v);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

std::vector<double> ds_test_times(DSColumn *c, std::vector<double> *intervals)
{
    const double *v = nullptr, *iv = nullptr;
    const int64_t n = dynamic_cast<DSTimeColumn *>(c)->getTimeValues(&v, &iv);
    if (intervals)
        intervals->assign(iv, iv + n);
    return std::vector<double>(v, v + n);
}

void ds_expect_time_column(DSColumn *column, const DSTestTimeColumn &c)
{
    std::vector<double> intervals;
    const std::vector<double> v = ds_test_times(column, &intervals);
    // A size mismatch leaves this function at once, before the loop could index past the expected
    // values, but the calling test goes on.
    ASSERT_EQ(v.size(), c.seconds.size()) << c.name;
    for (size_t i = 0; i < v.size(); ++i) {
        // NaN never equals NaN, so missing values need their own test. For expected {0, NaN}, row
        // 0 is compared exactly along with its interval, while row 1 must be NaN and its interval
        // is ignored.
        if (std::isnan(c.seconds[i])) {
            EXPECT_TRUE(std::isnan(v[i])) << c.name << " row " << i;
            continue;
        }
        EXPECT_EQ(v[i], c.seconds[i]) << c.name << " row " << i;
        EXPECT_EQ(intervals[i], c.interval) << c.name << " row " << i;
    }
}
