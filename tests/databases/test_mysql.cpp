// The MySQL and MariaDB importer against a real MariaDB server started for
// the tests (tests/databases/db-servers, fixtures in fixtures-mysql.sql).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataImporterMySQL.h"
#include "DSDataTable.h"
#include "DSDatabaseQuery.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "db_test_servers.h"
#include "ds_time_scanners.h"
#include "import_test_model.h"

namespace {

const DSTestServers &servers() { return DSTestServers::shared(); }

} // namespace

TEST(MySQLImport, EveryTypeBecomesItsColumnKind)
{
    DSImportedTable r = ds_test_import(servers().mysql(), "types");
    ASSERT_TRUE(r.table) << r.error.message;
    EXPECT_EQ(r.table->num_records(), 3);
    // The blob of raw bytes is left out.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"ti", "si", "mi", "i", "bi", "f", "d", "de", "b1", "b8", "y", "dt",
                                                    "tm", "dtm", "ts", "vc", "ch", "en", "tx", "after_bl"}));
    for (DSExternalColumnLink *c : r.link->sortedColumnLinks())
        if (c->source_column_name() == "bl")
            EXPECT_EQ(c->source_column_type(), 0);
    struct Numbers {
        const char *name;
        double first, second;
        int64_t type;
    };
    const Numbers numbers[] = {
        {"ti", -128, 0, 1},  {"si", -32768, 0, 1}, {"mi", 8388607, 0, 1}, {"i", 2147483647, 0, 1},
        {"bi", 9007199254740992, 0, 1}, {"f", 1.5, 0, 1}, {"d", 0.1, 0, 1}, {"de", 12345.678, 0, 1},
        {"b1", 1, 0, 3},     {"b8", 129, 0, 3},    {"after_bl", 7, 8, 1},
    };
    for (const Numbers &c : numbers) {
        auto *column = dynamic_cast<DSNumericDataColumn *>(r.column(c.name));
        ASSERT_NE(column, nullptr) << c.name;
        const std::vector<double> v = ds_test_numbers(column);
        EXPECT_DOUBLE_EQ(v[0], c.first) << c.name;
        EXPECT_EQ(v[1], c.second) << c.name;
        EXPECT_TRUE(std::isnan(v[2])) << c.name << " null";
        EXPECT_EQ(dynamic_cast<DSExternalColumnLink *>(column->data_link())->source_column_type(), c.type) << c.name;
    }
    struct Times {
        const char *name;
        double first, first_interval, second, second_interval;
        int64_t type;
        bool time_of_day;
    };
    const Times times[] = {
        {"y", ds_compose_gmt_time(2021, 1, 1, 0, 0, 0), 365 * 86400.0, ds_compose_gmt_time(2020, 1, 1, 0, 0, 0),
         366 * 86400.0, 5, false},
        // Zero dates are missing.
        {"dt", ds_compose_gmt_time(2020, 3, 1, 0, 0, 0), 86400, NAN, 0, 5, false},
        // -01:30:00 as a time of day wraps round the clock.
        {"tm", 29700, 1, 81000, 1, 7, true},
        {"dtm", ds_compose_gmt_time(2020, 3, 1, 12, 30, 0), 1, NAN, 0, 6, false},
        // The session runs in UTC: the time stamp reads back as it was written.
        {"ts", ds_compose_gmt_time(2020, 3, 1, 12, 30, 0), 1, NAN, 0, 6, false},
    };
    for (const Times &c : times) {
        auto *column = dynamic_cast<DSTimeDataColumn *>(r.column(c.name));
        ASSERT_NE(column, nullptr) << c.name;
        EXPECT_EQ(column->relative_time_unit() == 1, c.time_of_day) << c.name;
        std::vector<double> intervals;
        const std::vector<double> v = ds_test_times(column, &intervals);
        EXPECT_DOUBLE_EQ(v[0], c.first) << c.name;
        EXPECT_EQ(intervals[0], c.first_interval) << c.name;
        if (std::isnan(c.second)) {
            EXPECT_TRUE(std::isnan(v[1])) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(v[1], c.second) << c.name;
            EXPECT_EQ(intervals[1], c.second_interval) << c.name;
        }
        EXPECT_TRUE(std::isnan(v[2])) << c.name;
        EXPECT_EQ(dynamic_cast<DSExternalColumnLink *>(column->data_link())->source_column_type(), c.type) << c.name;
    }
    // An empty text is stored as a missing one.
    EXPECT_EQ(ds_test_texts(r.column("vc")), (std::vector<std::string>{"héllo wörld", "<missing>", "<missing>"}));
    EXPECT_EQ(ds_test_texts(r.column("ch")), (std::vector<std::string>{"ab", "<missing>", "<missing>"}));
    EXPECT_EQ(ds_test_texts(r.column("en")), (std::vector<std::string>{"b", "a", "<missing>"}));
    // Long values arrive whole, not cut at the buffer.
    EXPECT_EQ(ds_test_texts(r.column("tx")),
              (std::vector<std::string>{std::string(5000, 'x'), std::string(1023, 'y'), "<missing>"}));
}

// The reference seconds since 2001-01-01 GMT are the server's own:
//   SELECT n, TIME_TO_SEC(tm), TIMESTAMPDIFF(SECOND, '2001-01-01 00:00:00', dtm),
//          TIMESTAMPDIFF(SECOND, '2001-01-01 00:00:00', ts),
//          TIMESTAMPDIFF(SECOND, '2001-01-01 00:00:00', dt) FROM clock ORDER BY n;
// (MariaDB 10.11, session time zone +00:00).
TEST(MySQLImport, MidnightsAndZeroTimesKeepTheirFieldsKind)
{
    DSImportedTable r = ds_test_import_sql(servers().mysql(), "SELECT tm, dtm, ts, dt FROM clock ORDER BY n");
    ASSERT_TRUE(r.table) << r.error.message;
    const DSTestTimeColumn columns[] = {
        {"tm", {0, 43201, 86399, NAN}, 1},
        {"dtm", {604713600, 604713601, 252423907200, -31588531200}, 1},
        {"ts", {604713600, -31622401, -978220800, NAN}, 1},
        {"dt", {604713600, -31588531200, 252423907200, NAN}, 86400},
    };
    for (const DSTestTimeColumn &c : columns)
        ds_expect_time_column(r.column(c.name), c);
}

TEST(MySQLImport, RawBytesAreLeftOutLikeBlobs)
{
    DSImportedTable r = ds_test_import(servers().mysql(), "bytes");
    ASSERT_TRUE(r.table) << r.error.message;
    // VARBINARY and BINARY hold bytes, not text: never invalid UTF-8 in a text column.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"vc", "after_b"}));
    EXPECT_EQ(ds_test_texts(r.column("vc")), (std::vector<std::string>{"text"}));
    EXPECT_EQ(ds_test_numbers(r.column("after_b")), (std::vector<double>{1}));
    std::map<std::string, int64_t> types;
    for (DSExternalColumnLink *c : r.link->sortedColumnLinks())
        types[c->source_column_name()] = c->source_column_type();
    EXPECT_EQ(types, (std::map<std::string, int64_t>{{"vb", 0}, {"bn", 0}, {"vc", 4}, {"after_b", 1}}));
}

TEST(MySQLImport, ResultsWithoutSupportedColumnsGiveAnEmptyTable)
{
    DSImportedTable r = ds_test_import(servers().mysql(), "only_blobs");
    ASSERT_TRUE(r.table) << r.error.message;
    EXPECT_TRUE(r.table->sortedColumns().empty());
}

TEST(MySQLImport, LargeTablesRowLimitsAndLastRows)
{
    DSImportedTable all = ds_test_import(servers().mysql(), "big");
    ASSERT_TRUE(all.table) << all.error.message;
    EXPECT_EQ(all.table->num_records(), 200000);
    EXPECT_EQ(ds_test_numbers(all.column("half"))[199999], 100000);
    EXPECT_EQ(ds_test_texts(all.column("label"))[12345], "row 12346");
    std::vector<double> days = ds_test_times(all.column("day"));
    EXPECT_EQ(days[0], ds_compose_gmt_time(2000, 1, 2, 0, 0, 0));

    DSImportedTable ten = ds_test_import(servers().mysql(), "big", 10);
    ASSERT_TRUE(ten.table) << ten.error.message;
    EXPECT_EQ(ten.table->num_records(), 10);

    auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
    DSError error;
    DSExternalTableLink *link = ds_test_table_link(*importer, servers().mysql(), "big", &error);
    ASSERT_TRUE(link) << error.message;
    auto *query = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
    query->setApply_sort(true);
    query->setSort_by_column_name("id");
    query->setRow_disposition(DSValue::integer(1));
    link->setApply_row_limit(true);
    link->setRow_limit(2);
    importer->asyncParseTableLinks(&ds_import_test_model(), {link});
    ASSERT_EQ(importer->asyncResult().size(), 1u);
    EXPECT_EQ(ds_test_numbers(importer->asyncResult()[0]->sortedColumns()[0]), (std::vector<double>{199999, 200000}));
}

TEST(MySQLImport, CatalogueAndLoopbackOverTCP)
{
    auto importer = DSDataImporterSQL::importerForURL(servers().mysql("", "secret pw"));
    DSError error;
    // "localhost" goes to 127.0.0.1 and the URL's port, not a local socket.
    auto databases = importer->databaseArrayAtURL(servers().mysql(""), &error);
    ASSERT_TRUE(databases) << error.message;
    EXPECT_EQ(*databases, (std::vector<std::string>{"korvid"}));
    auto links = importer->tableLinksForURL(servers().mysql(), &ds_import_test_model(), &error);
    ASSERT_TRUE(links) << error.message;
    std::vector<std::string> names;
    for (DSExternalTableLink *l : *links)
        names.push_back(l->path_within_source());
    EXPECT_NE(std::find(names.begin(), names.end(), "back`quote"), names.end());
    // A backquote in a name is doubled, so the name stays the same table.
    DSImportedTable quoted = ds_test_import(servers().mysql(), "back`quote");
    ASSERT_TRUE(quoted.table) << quoted.error.message;
    EXPECT_EQ(ds_test_numbers(quoted.table->sortedColumns()[0]), (std::vector<double>{11}));
}

TEST(MySQLImport, ErrorsAreClassifiedByNumber)
{
    struct Case {
        std::string url;
        std::string table;
        int64_t code;
    };
    const Case cases[] = {
        {servers().mysql("korvid", "wrong"), "types", 11},
        {servers().mysql("korvid", nullptr), "types", 11},
        {servers().mysql("nosuchdb"), "types", 10},
        {servers().mysql(), "no_such_table", 16},
        {"mysql://korvid:x@no-such-host.invalid:3306/korvid", "types", 3},
        {"mysql://korvid:x@127.0.0.1:1/korvid", "types", 1},
    };
    for (const Case &c : cases) {
        DSImportedTable r = ds_test_import(c.url, c.table);
        EXPECT_EQ(r.table, nullptr) << c.url;
        EXPECT_EQ(r.error.code, c.code) << c.url << " " << c.table << ": " << r.error.message;
    }
    DSImportedTable tls = ds_test_import(servers().mysql("korvid?sslmode=require"), "t");
    EXPECT_EQ(tls.table, nullptr);
    EXPECT_NE(tls.error.code, 0);
}

TEST(MySQLImport, CustomQueriesAreOneReadOnlyStatement)
{
    struct Case {
        const char *sql;
        int64_t code;
    };
    const Case cases[] = {
        {"", 18},
        {"SELEC 1", 19},
        {"SELECT 1; DROP TABLE t", 19},
        {"DELETE FROM t", 19},
        {"SELECT * FROM no_such_table", 16},
        {"SELECT v FROM t", 0},
    };
    for (const Case &c : cases) {
        auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
        DSExternalTableLink *link = ds_test_sql_link(*importer, servers().mysql(), c.sql);
        DSError error;
        EXPECT_EQ(importer->validateTableLink(link, &error), c.code == 0) << c.sql;
        EXPECT_EQ(error.code, c.code) << c.sql << ": " << error.message;
    }
    // Run without validation, neither a write nor a statement that would
    // commit the read-only transaction acts.
    for (const char *sql : {"DELETE FROM t", "DROP TABLE t", "CREATE TABLE made_here (x INT)"}) {
        DSImportedTable write = ds_test_import_sql(servers().mysql(), sql);
        EXPECT_EQ(write.table, nullptr) << sql;
        EXPECT_NE(write.error.code, 0) << sql;
    }
    EXPECT_NE(ds_test_import(servers().mysql(), "made_here").error.code, 0);
    DSImportedTable custom = ds_test_import_sql(servers().mysql(), "SELECT v, 2 AS two FROM t");
    ASSERT_TRUE(custom.table) << custom.error.message;
    EXPECT_EQ(custom.table->name(), "New Table");
    EXPECT_EQ(ds_test_texts(custom.column("v")), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(ds_test_numbers(custom.column("two")), (std::vector<double>{2}));
}

TEST(MySQLImport, HostileNamesAndValuesChangeNothingOnTheServer)
{
    const std::string hostile = "a\"; DROP TABLE t; --";
    struct Case {
        std::string predicate;
        std::vector<double> rows;
    };
    const Case cases[] = {
        {"v == \"it's\"", {1}},
        {"v == \"back\\\\slash\"", {2}},
        {"v == \"dq\\\"x\"", {3}},
        {"v BEGINSWITH \"50%\"", {4}},
        {"v CONTAINS \"_\"", {6}},
        {"v == \"x'); DROP TABLE t; --\"", {8}},
        {"v LIKE \"a_b\"", {6, 7}},
        {"n > 8", {9}},
    };
    for (const Case &c : cases) {
        auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
        DSError error;
        DSExternalTableLink *link = ds_test_table_link(*importer, servers().mysql(), hostile, &error);
        ASSERT_TRUE(link) << error.message;
        auto *query = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
        query->setApply_predicate(true);
        query->setPredicate(DSValue::predicate(c.predicate));
        query->setApply_sort(true);
        query->setSort_by_column_name("n");
        importer->asyncParseTableLinks(&ds_import_test_model(), {link});
        ASSERT_EQ(importer->asyncResult().size(), 1u) << c.predicate << ": "
                                                      << (importer->asyncError() ? importer->asyncError()->message : "");
        EXPECT_EQ(ds_test_numbers(importer->asyncResult()[0]->sortedColumns()[1]), c.rows) << c.predicate;
    }
    // A value with a NUL is bound whole and matches its row.
    DSImportedTable nul = ds_test_import_sql(servers().mysql(), "SELECT n FROM `a\"; DROP TABLE t; --` WHERE v LIKE 'nul%'");
    ASSERT_TRUE(nul.table) << nul.error.message;
    EXPECT_EQ(ds_test_numbers(nul.table->sortedColumns()[0]), (std::vector<double>{9}));
    DSImportedTable t = ds_test_import(servers().mysql(), "t");
    ASSERT_TRUE(t.table) << "the table t is still there: " << t.error.message;
    EXPECT_EQ(ds_test_texts(t.column("v")), (std::vector<std::string>{"keep"}));
    DSImportedTable similar = ds_test_import(servers().mysql(), "backquote");
    ASSERT_TRUE(similar.table);
    EXPECT_EQ(ds_test_numbers(similar.table->sortedColumns()[0]), (std::vector<double>{99}));
}

TEST(MySQLImport, ARefreshSeesRowsAddedOnTheServer)
{
    auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
    DSError error;
    DSExternalTableLink *link = ds_test_table_link(*importer, servers().mysql(), "growing", &error);
    ASSERT_TRUE(link) << error.message;
    importer->asyncParseTableLinks(&ds_import_test_model(), {link});
    ASSERT_EQ(importer->asyncResult().size(), 1u);
    const int64_t before = importer->asyncResult()[0]->num_records();
    EXPECT_GE(before, 10);
    ASSERT_TRUE(servers().runMysql("INSERT INTO growing VALUES (11, 'r11'), (12, 'r12');"));
    auto again = DSDataImporterSQL::importerForURL(link->databaseURL());
    again->captureLinkForRefresh(link);
    again->asyncParseSingleTable(&ds_import_test_model(), link, std::string());
    ASSERT_EQ(again->asyncResult().size(), 1u) << (again->asyncError() ? again->asyncError()->message : "");
    EXPECT_EQ(again->asyncResult()[0]->num_records(), before + 2);
}

TEST(MySQLImport, ACancelStopsTheReadWithoutAnError)
{
    // A custom query, and a table stopped while it is counted.
    ASSERT_TRUE(servers().runMysql("CREATE OR REPLACE VIEW slow_rows AS SELECT 1 AS id, SLEEP(10) AS slept;"));
    for (const bool table : {false, true}) {
        auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
        DSError made;
        DSExternalTableLink *link = table ? ds_test_table_link(*importer, servers().mysql(), "slow_rows", &made)
                                          : ds_test_sql_link(*importer, servers().mysql(), "SELECT SLEEP(30) AS s, 1 AS one");
        ASSERT_TRUE(link) << made.message;
        std::thread cancel([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            DSError error;
            EXPECT_TRUE(importer->cancelOperation(&error)) << error.message;
        });
        const auto start = std::chrono::steady_clock::now();
        importer->asyncParseTableLinks(&ds_import_test_model(), {link});
        cancel.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << table;
        EXPECT_TRUE(importer->asyncResult().empty()) << table;
        EXPECT_FALSE(importer->asyncError()) << table << ": " << importer->asyncError()->message;
    }
}

TEST(MySQLImport, ACancelEndsAConnectToAServerThatNeverAnswers)
{
    // A loopback port whose connections the kernel accepts, and that never
    // says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const std::string url = "mysql://korvid@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/korvid";

    auto importer = DSDataImporterSQL::importerForURL(url);
    ASSERT_TRUE(importer);
    std::chrono::steady_clock::duration cancelling{};
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto asked = std::chrono::steady_clock::now();
        DSError error;
        EXPECT_TRUE(importer->cancelOperation(&error)) << error.message;
        cancelling = std::chrono::steady_clock::now() - asked;
    });
    const auto start = std::chrono::steady_clock::now();
    DSError error;
    EXPECT_FALSE(importer->databaseArrayAtURL(url, &error));
    const auto took = std::chrono::steady_clock::now() - start;
    cancel.join();
    ::close(listener);
    // The connect waits up to three minutes for a greeting; Cancel ends it
    // within a poll of a tenth of a second.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_LT(cancelling, std::chrono::milliseconds(100));
}

TEST(MySQLImport, AConnectionKilledMidImportFailsNamingTheServerAndLandsNothing)
{
    // Rows enough to be read for a long while; the server ends the
    // importer's connection while they arrive.
    auto importer = DSDataImporterSQL::importerForURL(servers().mysql());
    DSExternalTableLink *link =
        ds_test_sql_link(*importer, servers().mysql(), "SELECT a.id, a.label FROM big a, big b WHERE b.id < 1000");
    ASSERT_TRUE(link);
    // Should the kill miss, the read still ends.
    link->setApply_row_limit(true);
    link->setRow_limit(5000000);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!killed && std::chrono::steady_clock::now() < until) {
            killed = servers().runMysql(
                "SELECT id INTO @victim FROM information_schema.processlist WHERE info LIKE 'SELECT a.id, a.label%' "
                "AND id <> CONNECTION_ID() LIMIT 1; EXECUTE IMMEDIATE CONCAT('KILL CONNECTION ', @victim);");
        }
    });
    importer->asyncParseTableLinks(&ds_import_test_model(), {link});
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_TRUE(importer->asyncResult().empty());
    ASSERT_TRUE(importer->asyncError());
    const std::string server = "“127.0.0.1:" + std::to_string(servers().my_port) + "”";
    EXPECT_NE(importer->asyncError()->message.find("the connection to the server " + server + " was lost"),
              std::string::npos)
        << importer->asyncError()->message;
}
