// A table imported from a server into a document and refreshed the way the
// document refreshes it: rows added on the server arrive; a password that
// is not known is asked for in a sheet; a custom query is shown before it runs.
#include <gtest/gtest.h>

#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "DSDataImporterSQL.h"
#include "DSDatabasePasswordPromptSheet.h"
#include "DSDatabaseQuery.h"
#include "DSDataModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSColumn.h"
#include "DSColumnLink.h"
#include "DSTable.h"
#include "DSTableLink.h"
#include "db_test_servers.h"
#include "ds_main_queue.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Runs each test once per server kind: the parameter is "pgsql" or "mysql", and url() and run()
// choose the server by it. QApplication and the subsystems are set up once for the suite, while
// the document is made anew for each test, so tables and presented errors do not carry over.
class DatabaseRefresh : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char name[] = "test_database_refresh";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    void SetUp() override
    {
        doc = new DSStatDocument;
        DSError error;
        ASSERT_TRUE(doc->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
        doc->makeWindowControllers();
        doc->windowControllerDidLoadNib();
    }

    void TearDown() override
    {
        doc->close();
        delete doc;
    }

    static bool waitForImports()
    {
        // Reloading and importing return before the rows are in; the main queue has to run for
        // them to finish. The result must be checked, since the wait gives up after its limit.
        return ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 60);
    }

    std::string url() const
    {
        return std::string(GetParam()) == "pgsql" ? DSTestServers::shared().pgsql()
                                                  : DSTestServers::shared().mysql();
    }
    bool run(const std::string &sql) const
    {
        return std::string(GetParam()) == "pgsql" ? DSTestServers::shared().runPgsql(sql)
                                                  : DSTestServers::shared().runMysql(sql);
    }

    // Imports through the document's import, as the import sheet hands it over.
    DSTable *import(DSExternalTableLink *link, std::shared_ptr<DSDataImporterSQL> importer)
    {
        // The errors are compared with the number before the import and not with zero, because a
        // test may import again after a refresh that was meant to fail.
        const qsizetype errors = doc->presentedErrors().size();
        EXPECT_TRUE(ds_document_import::beginImportOfTableLinks(doc, importer, {link}, 0));
        EXPECT_TRUE(waitForImports());
        EXPECT_EQ(doc->presentedErrors().size(), errors) << doc->presentedErrors().join("; ").toStdString();
        return doc->active_table();
    }

    // Presses the given button of the next message box.
    static void answerNextDialog(const QString &text, QMessageBox::StandardButton button, QString *seen)
    {
        // A modal box blocks the call that opens it, so the click has to be scheduled before that
        // call. The timer then fires inside the box's own event loop. While no message box is up
        // it sets itself again for another 100 ms. The string behind seen must live until the box
        // has been answered.
        QTimer::singleShot(100, [=] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                *seen = box->text();
                box->button(button)->click();
            } else {
                answerNextDialog(text, button, seen);
            }
        });
    }

    DSStatDocument *doc = nullptr;
};

} // namespace

TEST_P(DatabaseRefresh, RowsAddedOnTheServerArriveAndAnUnknownPasswordIsAskedFor)
{
    const std::string table = std::string("doc_growing_") + GetParam();
    ASSERT_TRUE(run("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER, label VARCHAR(10)); INSERT INTO " + table +
                    " VALUES (1, 'a'), (2, 'b');"));
    auto importer = DSDataImporterSQL::importerForURL(url());
    DSError error;
    DSExternalTableLink *link = ds_test_table_link(*importer, url(), table, &error, doc->session().model());
    ASSERT_TRUE(link) << error.message;
    DSTable *imported = import(link, importer);
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->numberOfRecords(), 2);
    auto *stored = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDatabaseURL());
    // The password is "secret pw". A space is percent-encoded in a URL, so the first word alone is
    // looked for.
    EXPECT_EQ(stored->source_url().find("secret"), std::string::npos);
    EXPECT_FALSE(stored->hasValueForKey("source_password"));

    ASSERT_TRUE(run("INSERT INTO " + table + " VALUES (3, 'c');"));
    ASSERT_TRUE(ds_document_import::reloadData(doc));
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 3);

    // Forgotten (a new session): the refresh asks in its prompt sheet, and
    // the answer is used once the server accepts it.
    stored->setSource_password(std::nullopt);
    // This holds when neither the link nor the keyring can supply a password. If one of them
    // could, the refresh below would run straight through and no prompt would open.
    ASSERT_EQ(stored->source_password(), std::nullopt);
    ASSERT_TRUE(run("INSERT INTO " + table + " VALUES (4, 'd');"));
    // The reload counts as started although it now waits for an answer; the sheet is up as soon as
    // the call returns.
    ASSERT_TRUE(ds_document_import::reloadData(doc));
    auto *prompt = qobject_cast<DSDatabasePasswordPromptSheetDelegate *>(
        doc->sheetDelegate(QStringLiteral("database_password_prompt_sheet_delegate")));
    ASSERT_TRUE(prompt && prompt->sheet() && prompt->sheet()->isVisible());
    EXPECT_TRUE(prompt->explanation().contains("Enter the password")) << prompt->explanation().toStdString();
    DSDatabaseServerChooserViewController *chooser = prompt->server_chooser();
    chooser->secure_password_text_field->setText(QStringLiteral("secret pw"));
    chooser->next_button->click();
    // State 0 means that no connection attempt is running, whether the last one worked or not. The
    // sheet being closed afterwards is what tells that the password was accepted.
    ASSERT_TRUE(ds_main_queue_run_until([chooser] { return chooser->connection_state == 0; }, 30));
    EXPECT_FALSE(prompt->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 4);
    EXPECT_FALSE(stored->hasValueForKey("source_password")) << "the typed password stays out of the document";
}

TEST_P(DatabaseRefresh, ACustomQueryIsShownBeforeItRuns)
{
    const std::string table = std::string("doc_sql_") + GetParam();
    ASSERT_TRUE(run("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " + table + " VALUES (1);"));
    auto importer = DSDataImporterSQL::importerForURL(url());
    const std::string sql = "SELECT id FROM " + table;
    DSTable *imported = import(ds_test_sql_link(*importer, url(), sql, doc->session().model()), importer);
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->numberOfRecords(), 1);
    ASSERT_TRUE(run("INSERT INTO " + table + " VALUES (2);"));

    // The click is scheduled first: reloadData() shows the query in a modal box and returns after
    // the answer, with false when it was declined.
    QString shown;
    answerNextDialog(QString(), QMessageBox::Cancel, &shown);
    EXPECT_FALSE(ds_document_import::reloadData(doc));
    EXPECT_TRUE(shown.contains(QString::fromStdString(sql))) << shown.toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 1) << "declined: nothing ran";

    answerNextDialog(QString(), QMessageBox::Ok, &shown);
    // The answer is now OK, so the refresh runs and brings the row that was inserted before the
    // declined attempt: 1 record becomes 2.
    ASSERT_TRUE(ds_document_import::reloadData(doc));
    ASSERT_TRUE(waitForImports());
    EXPECT_EQ(imported->numberOfRecords(), 2);

    // Accepted once, it runs again without asking in this session.
    ASSERT_TRUE(run("INSERT INTO " + table + " VALUES (3);"));
    ASSERT_TRUE(ds_document_import::reloadData(doc));
    ASSERT_TRUE(waitForImports());
    EXPECT_EQ(imported->numberOfRecords(), 3);
}

// Columns changed on the server with ALTER TABLE: an added column arrives,
// and a column whose kind changed (numbers to text) is never emptied.
TEST_P(DatabaseRefresh, ColumnsAddedOrChangedOnTheServer)
{
    const bool pgsql = std::string(GetParam()) == "pgsql";
    // The two servers spell the change of a column's type differently, PostgreSQL with ALTER
    // COLUMN and TYPE, MariaDB with MODIFY. The trailing semicolon lets further statements follow
    // in one script.
    const auto retype = [&](const std::string &table) {
        return pgsql ? "ALTER TABLE " + table + " ALTER COLUMN v TYPE VARCHAR(10); "
                     : "ALTER TABLE " + table + " MODIFY v VARCHAR(10); ";
    };
    // One setting of the link and the column names expected after the refresh, in the table's
    // order.
    struct Case {
        bool may_add_columns;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // The old column keeps its numbers; the text comes beside it with the link.
        {true, {"id", "v", "v", "extra"}},
        // Nothing changes, and the user is told which column and why.
        {false, {"id", "v"}},
    };
    for (const Case &c : cases) {
        const std::string table = std::string("doc_kinds_") + GetParam() + (c.may_add_columns ? "_add" : "_keep");
        ASSERT_TRUE(run("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER, v " +
                        (pgsql ? "DOUBLE PRECISION" : "DOUBLE") + "); INSERT INTO " + table +
                        " VALUES (1, 1.5), (2, 2.5);"));
        auto importer = DSDataImporterSQL::importerForURL(url());
        DSError error;
        DSExternalTableLink *link = ds_test_table_link(*importer, url(), table, &error, doc->session().model());
        ASSERT_TRUE(link) << error.message;
        auto *query = dynamic_cast<DSDatabaseTableQuery *>(link->database_query());
        ASSERT_NE(query, nullptr);
        // Without a sort the rows may come back in another order after an UPDATE; PostgreSQL, for
        // one, writes the changed row anew. Sorting by id keeps row 1 first, which the value
        // checks rely on.
        query->setApply_sort(true);
        query->setSort_by_column_name("id");
        DSTable *imported = import(link, importer);
        ASSERT_NE(imported, nullptr);
        auto *stored = dynamic_cast<DSExternalTableLink *>(imported->external_link());
        ASSERT_NE(stored, nullptr);
        stored->setShould_create_columns(c.may_add_columns);

        // After this the server holds v = 'one' for id 1 and '2.5' for id 2, the old number turned
        // into text, and 'x' as extra in both rows. These are the texts expected below.
        ASSERT_TRUE(run(retype(table) + "UPDATE " + table + " SET v = 'one' WHERE id = 1; ALTER TABLE " + table +
                        " ADD COLUMN extra VARCHAR(10); UPDATE " + table + " SET extra = 'x';"));
        // Both cases share one document. The first ends with one presented error, so the second
        // has to count from there.
        const qsizetype errors_before = doc->presentedErrors().size();
        ASSERT_TRUE(ds_document_import::reloadData(doc));
        ASSERT_TRUE(waitForImports());
        std::vector<std::string> names;
        for (DSColumn *column : imported->sortedColumns())
            names.push_back(column->name());
        EXPECT_EQ(names, c.names) << table;
        // Index 1 is the original v in both cases: a new column of the same name comes after it.
        const std::vector<DSColumn *> columns = imported->sortedColumns();
        ASSERT_GE(columns.size(), 2u);
        EXPECT_EQ(ds_test_numbers(columns[1]), (std::vector<double>{1.5, 2.5})) << table << ": the old values stay";
        if (c.may_add_columns) {
            EXPECT_EQ(doc->presentedErrors().size(), errors_before) << doc->presentedErrors().join("; ").toStdString();
            ASSERT_EQ(columns.size(), 4u);
            EXPECT_EQ(ds_test_texts(columns[2]), (std::vector<std::string>{"one", "2.5"}));
            EXPECT_EQ(ds_test_texts(columns[3]), (std::vector<std::string>{"x", "x"}));
            // The link for v has moved to the new text column, so later refreshes write there and
            // the numbers 1.5 and 2.5 stay untouched beside it.
            auto *moved = dynamic_cast<DSExternalColumnLink *>(columns[2]->data_link());
            ASSERT_NE(moved, nullptr);
            EXPECT_EQ(moved->column(), columns[2]);
            EXPECT_NE(columns[1]->data_link(), moved) << "the old column keeps no link to the new kind";
            EXPECT_NE(columns[3]->data_link(), nullptr);
            // The next refresh fills the new columns in place.
            ASSERT_TRUE(run("UPDATE " + table + " SET v = 'two', extra = 'y' WHERE id = 2;"));
            ASSERT_TRUE(ds_document_import::reloadData(doc));
            ASSERT_TRUE(waitForImports());
            EXPECT_EQ(doc->presentedErrors().size(), errors_before) << doc->presentedErrors().join("; ").toStdString();
            // Still four columns: a second refresh that did not recognise its own columns would
            // have appended more.
            ASSERT_EQ(imported->sortedColumns().size(), 4u);
            EXPECT_EQ(ds_test_numbers(imported->sortedColumns()[1]), (std::vector<double>{1.5, 2.5}));
            EXPECT_EQ(ds_test_texts(imported->sortedColumns()[2]), (std::vector<std::string>{"one", "two"}));
            EXPECT_EQ(ds_test_texts(imported->sortedColumns()[3]), (std::vector<std::string>{"x", "y"}));
            // A column dropped on the server: refused in the server's words, nothing changes.
            ASSERT_TRUE(run("ALTER TABLE " + table + " DROP COLUMN extra;"));
            // The reload starts although the server will refuse it; the refusal arrives as a
            // presented error once the import has ended.
            ASSERT_TRUE(ds_document_import::reloadData(doc));
            ASSERT_TRUE(waitForImports());
            ASSERT_EQ(doc->presentedErrors().size(), errors_before + 1);
            EXPECT_TRUE(doc->presentedErrors().back().contains(QStringLiteral("extra")))
                << doc->presentedErrors().back().toStdString();
            EXPECT_EQ(ds_test_texts(imported->sortedColumns()[3]), (std::vector<std::string>{"x", "y"}));
        } else {
            // With new columns not allowed, the text cannot replace the numbers. The refresh
            // reports one error that names the column and its new kind.
            ASSERT_EQ(doc->presentedErrors().size(), errors_before + 1);
            const std::string shown = doc->presentedErrors().back().toStdString();
            EXPECT_NE(shown.find("“v”"), std::string::npos) << shown;
            EXPECT_NE(shown.find("text"), std::string::npos) << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DatabaseRefresh, ::testing::Values("pgsql", "mysql"));
