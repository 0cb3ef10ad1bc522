// The database import sheet walked as a user does against the PostgreSQL
// and MariaDB servers of the tests: the toolbar's Database button, the
// server chooser (a new server, a port, a user and a password, saved in a
// private keyring only when the box is ticked), the database and its
// tables, the import, and the refresh after rows change on the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DSColumn.h"
#include <QDateTime>
#include "store/DSManagedObjectContext.h"
#include "DSTimeDataColumn.h"
#include "DSCompoundPredicate.h"
#include "DSComparisonPredicate.h"
#include "DSDatabaseQuery.h"
#include "DSDatabaseTableQueryOptions.h"
#include "DSDataImporter.h"
#include "DSDataImporterSQL.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataImporterSheetDelegate.h"
#include "DSDatabaseSQLQueryInput.h"
#include "DSDatabaseServerChooser.h"
#include "DSDatabaseServerList.h"
#include "DSDatabasePasswordPromptSheet.h"
#include "DSImportDatabaseSheet.h"
#include "DSLinkToDataSourceSheet.h"
#include "DSPopover.h"
#include "DSTableMenuDelegate.h"
#include "DSInstallSubsystems.h"
#include "DSSecretStore.h"
#include "DSServerURL.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableLink.h"
#include "DSUserDefaults.h"
#include "DSWebAddressChooser.h"
#include "db_test_servers.h"
#include "http_test_server.h"
#include "private_secret_service.h"
#include "ds_main_queue.h"

namespace {

// Serves the Qt event loop and the main queue in turn until done() holds, and gives false once the
// time is up. Both are needed, since a test that only processed Qt events would not let work
// posted to the main queue run. The condition is asked first, so one that already holds returns at
// once, and it may be asked many times.
bool spin_until(const std::function<bool()> &done, double seconds = 30)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // elapsed() counts milliseconds, so the default of 30 seconds is compared as 30000.
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ds_main_queue_drain();
        QThread::msleep(5);
    }
    return true;
}

void screenshot(QWidget *widget, const char *name)
{
    // Without the variable the tests take no pictures, so the calls can stay in them at no cost.
    const QByteArray dir = qgetenv("KORVID_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    // The layouts settle first, as they do before the screen shows them.
    QCoreApplication::processEvents();
    widget->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A private home for the program: its user defaults, a session bus and a
// keyring, so that a saved password can be looked for. Made once, before
// any test, after the servers have started.
class SheetsEnvironment : public ::testing::Environment {
public:
    // The order matters. start() changes HOME and the bus address of this process, and children
    // inherit them, so a database server started afterwards would carry the private home and be
    // ended by stop() along with the daemons. QApplication and the subsystems come last, so that
    // they find the private home already in place.
    void SetUp() override
    {
        (void)DSTestServers::shared();
        std::string why;
        ASSERT_TRUE(service.start("dbsheets", &why)) << why;

        // Static because QApplication refers to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "test_database_sheets";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    // Ends the daemons and removes the home after the last test. The service's destructor calls
    // stop() again, which does nothing once the home has been cleared.
    void TearDown() override { service.stop(); }

    DSPrivateSecretService service;
};

// Initialising this variable registers the environment before main() runs the tests. GoogleTest
// takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SheetsEnvironment);

// A new untitled document with its window shown, as File > New makes it.
DSStatDocument *new_document()
{
    auto *doc = new DSStatDocument;
    DSError error;
    EXPECT_TRUE(doc->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
    doc->makeWindowControllers();
    doc->windowControllerDidLoadNib();
    // The window is shown because the tests ask isVisible() of sheets and fields, which is false
    // for a child of a hidden window.
    doc->showWindows();
    return doc;
}

// Walks the sheets against one of the two servers, chosen by the parameter "pgsql" or "mysql".
// SetUp() makes a document with its window and splits the server's address into parts, which the
// helpers then type into the sheet. The helpers that assert can stop early without stopping the
// test, so a test asks HasFatalFailure() after them where the next step depends on it.
class DatabaseSheets : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        doc = new_document();
        // Host and port are kept apart here because fillChooser() types them into separate fields.
        server = *DSServerURL::parse(url());
    }

    void TearDown() override
    {
        doc->close();
        delete doc;
    }

    bool pgsql() const { return std::string(GetParam()) == "pgsql"; }
    std::string url(const std::string &database = "korvid") const
    {
        return pgsql() ? DSTestServers::shared().pgsql(database) : DSTestServers::shared().mysql(database);
    }
    bool sql(const std::string &text) const
    {
        return pgsql() ? DSTestServers::shared().runPgsql(text) : DSTestServers::shared().runMysql(text);
    }

    QAction *toolbarItem(const char *prefix) const
    {
        // Rebuilt first, so that the item is found in the toolbar as it is for the document's
        // present state. The first action whose object name starts with the prefix is taken; null
        // means there is none.
        doc->rebuildToolbar();
        for (QAction *a : doc->currentToolbar()->actions())
            if (a->objectName().startsWith(QLatin1String(prefix)))
                return a;
        return nullptr;
    }

    DSImportDatabaseSheetDelegate *sheet() const
    {
        // Gives null when the document has no such delegate, because qobject_cast passes null on.
        // The tests check the result before they use it where the sheet might not have come up.
        return qobject_cast<DSImportDatabaseSheetDelegate *>(
            doc->sheetDelegate(QStringLiteral("import_database_sheet_delegate")));
    }

    // Clicks Database and fills step 1 as a user does: the kind, a new
    // server, the port, the user and the password; Next.
    void chooseServer(const QString &password, bool save)
    {
        QAction *database = toolbarItem("import_db");
        ASSERT_TRUE(database && database->isEnabled());
        database->trigger();
        DSImportDatabaseSheetDelegate *s = sheet();
        ASSERT_TRUE(s && s->sheet() && s->sheet()->isVisible());
        DSDatabaseServerChooserViewController *c = s->server_chooser();
        fillChooser(c, password, save);
        // An ASSERT inside fillChooser() returns from that helper alone. Without this check the
        // click on Next would go ahead with a half-filled form.
        ASSERT_FALSE(HasFatalFailure());
        screenshot(s->sheet(), pgsql() ? "database-server-chooser-pgsql" : "database-server-chooser-mysql");
        QTest::mouseClick(c->next_button, Qt::LeftButton);
        // State 0 says that the attempt has ended, not that it worked. The caller learns the
        // outcome from step(): 2 after a connection, 1 after a refusal.
        ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    }

    // Fills a server chooser as a user does: the kind, a new server, the
    // port, the user and the password.
    void fillChooser(DSDatabaseServerChooserViewController *c, const QString &password, bool save)
    {
        QTest::mouseClick(pgsql() ? c->pgsql_button.data() : c->mysql_button.data(), Qt::LeftButton);
        QTest::mouseClick(c->add_server_button, Qt::LeftButton);
        // The field appears through the click on the add button; keys sent to a hidden field would
        // not stand for what a user can do.
        ASSERT_TRUE(c->host_text_field->isVisible());
        QTest::keyClicks(c->host_text_field, QString::fromStdString(server.host));
        QTest::mouseClick(c->save_new_server_button, Qt::LeftButton);
        // The saved host has become the chosen one. The item's data holds the bare host name,
        // whatever the pop-up shows as its text.
        ASSERT_EQ(c->host_button->currentData().toString().toStdString(), server.host);
        // A server used before may come with its port already.
        if (!c->nonstandard_port_checkbox->isChecked())
            c->nonstandard_port_checkbox->click();
        // The port field takes input only while the box for a port of its own is ticked. The test
        // servers' ports are typed in full, so it has to be.
        ASSERT_TRUE(c->port_text_field->isEnabled());
        c->port_text_field->clear();
        QTest::keyClicks(c->port_text_field, QString::number(server.port));
        // Cleared before typing, because a remembered server fills the user and password fields
        // and keyClicks() adds to what is there.
        c->username_text_field->clear();
        QTest::keyClicks(c->username_text_field, QStringLiteral("korvid"));
        c->secure_password_text_field->clear();
        QTest::keyClicks(c->secure_password_text_field, password);
        // A click toggles the box, so this relies on it being off to begin with. The check after
        // it catches a box that was already ticked.
        if (save)
            c->save_password_checkbox->click();
        ASSERT_EQ(c->save_password, save);
    }

    // Step 2: the database chosen from the server's list, loaded.
    void chooseDatabase(const std::string &name)
    {
        DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
        // The names come from the server's own listing, so this pop-up being visible shows that
        // step 1 brought one.
        QComboBox *names = step2->db_name_chooser_controller->database_name_button;
        ASSERT_TRUE(names->isVisibleTo(step2->step2_view));
        const int index = names->findText(QString::fromStdString(name));
        // findText() gives -1 for a name that is not listed, and index 0 is not accepted as a
        // database either.
        ASSERT_GT(index, 0) << name;
        // Setting the index from code does not emit activated(), which Qt keeps for choices made
        // by a user. It is emitted by hand so that the sheet reacts as to a real choice.
        names->setCurrentIndex(index);
        emit names->activated(index);
        ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
    }

    QTreeWidgetItem *tableItem(const std::string &name) const
    {
        QTreeWidget *tree = sheet()->step2()->database_tables_table;
        // The name stands in column 1 of the tree and may carry a schema: "public.fish" is found
        // for "fish" through the ending ".fish", while "goldfish" is not, because the dot belongs
        // to the comparison.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(1).toStdString() == name ||
                tree->topLevelItem(i)->text(1).endsWith(QStringLiteral(".") + QString::fromStdString(name)))
                return tree->topLevelItem(i);
        return nullptr;
    }

    bool waitForImports()
    {
        // Gives up after 60 seconds with false, which the tests turn into a failure.
        return spin_until([] { return ds_document_import::runningImportCount() == 0; }, 60);
    }

    DSTable *tableNamed(const std::string &name) const
    {
        for (DSTable *t : doc->data_root()->sortedTables())
            if (t->name() == name)
                return t;
        return nullptr;
    }

    DSStatDocument *doc = nullptr;
    DSServerURL server;
};

TEST_P(DatabaseSheets, ChooseAServerPickATableImportAndRefresh)
{
    // The server kind is part of the name, and the table is dropped first, so what an earlier run
    // left behind does not matter.
    const std::string table = std::string("sheet_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                    " (id INTEGER, weight DOUBLE PRECISION, label VARCHAR(10)); INSERT INTO " + table +
                    " VALUES (1, 2.5, 'a'), (2, 3.5, 'b');"));
    // The address without its password is the key under which the keyring holds it. The entry is
    // deleted first, so that a password found later can come from this test alone.
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);

    // A wrong password is refused and shows why; nothing is saved.
    chooseServer(QStringLiteral("wrong pw"), true);
    ASSERT_FALSE(HasFatalFailure());
    DSDatabaseServerChooserViewController *c = sheet()->server_chooser();
    // The refused connection leaves the sheet on step 1, where the password can be typed again.
    EXPECT_EQ(sheet()->step(), 1);
    EXPECT_TRUE(c->connection_error_view->isVisibleTo(c->main_view));
    EXPECT_FALSE(c->connection_error_text_field->text().isEmpty())
        << c->connection_error_short_string.toStdString() << " / " << c->connection_error_long_string.toStdString();
    // The box to save the password was ticked, yet nothing is stored: saving waits for the server
    // to accept it.
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt);
    c->closeSheet();
    EXPECT_FALSE(sheet()->sheet()->isVisible());

    // The right one, without consent: listed, not saved.
    chooseServer(QStringLiteral("secret pw"), false);
    // The same helper leads to step 2 this time; the two calls differ in the password and in the
    // consent.
    ASSERT_EQ(sheet()->step(), 2) << c->connection_error_long_string.toStdString();
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
    ASSERT_TRUE(sheet()->server_databases());
    chooseDatabase("korvid");
    DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
    EXPECT_TRUE(step2->loading_error_string.isEmpty()) << step2->loading_error_string.toStdString();
    // The row is a fresh look-up in the tree that the loaded database filled. Its children are the
    // table's columns in their order on the server: id, weight, label.
    QTreeWidgetItem *item = tableItem(table);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(2), QStringLiteral("3 columns"));
    ASSERT_EQ(item->childCount(), 3);
    // DOUBLE PRECISION is shown as Numeric and VARCHAR as Text on both servers.
    EXPECT_EQ(item->child(1)->text(2), QStringLiteral("Numeric"));
    EXPECT_EQ(item->child(2)->text(2), QStringLiteral("Text"));
    screenshot(sheet()->sheet(), pgsql() ? "database-import-step2-pgsql" : "database-import-step2-mysql");

    // Only this table, without its label column.
    QTest::mouseClick(step2->uncheck_all_tables_button, Qt::LeftButton);
    // With no table ticked there is nothing to import, so the button must be off.
    EXPECT_FALSE(step2->import_button->isEnabled());
    item = tableItem(table);
    item->setCheckState(0, Qt::Checked);
    // The row is looked up again after each change of a check box. A tree that was rebuilt in
    // answer would have deleted the old items, and a pointer held across the change would dangle.
    item = tableItem(table);
    item->child(2)->setCheckState(0, Qt::Unchecked);
    item = tableItem(table);
    // Three columns less the unticked label; the count follows the boxes and is what the import
    // below brings.
    EXPECT_EQ(item->text(2), QStringLiteral("2 columns"));
    ASSERT_TRUE(step2->import_button->isEnabled());
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_FALSE(sheet()->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    // The import leaves its new table active, which is how the tests get hold of it.
    DSTable *imported = doc->active_table();
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->numberOfRecords(), 2);
    EXPECT_EQ(imported->sortedColumns().size(), 2u);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);
    // The first word of "secret pw" is looked for, because the space would be percent-encoded in
    // an address.
    EXPECT_EQ(link->source_url().find("secret"), std::string::npos);
    EXPECT_FALSE(link->hasValueForKey("source_password"));
    // The server is remembered among the recent ones, without its password.
    const std::vector<std::string> recent = ds_database_servers::recentURLs();
    // The front of the list is the server used last, so the address of this import is the one
    // examined.
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front().find("secret"), std::string::npos);

    // Rows change on the server; Reload brings them.
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3, 4.5, 'c'); DELETE FROM " + table + " WHERE id = 1;"));
    // Reload works from the toolbar on a table that has a link. The server now holds the ids 2 and
    // 3: one row came and one went, so the count is 2 again.
    QAction *reload = toolbarItem("reload");
    ASSERT_TRUE(reload && reload->isEnabled());
    reload->trigger();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 2);
}

TEST_P(DatabaseSheets, SavedPasswordWithConsentAndCustomQuery)
{
    const std::string table = std::string("sheet_sql_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " +
                    table + " VALUES (1), (2), (3);"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);
    chooseServer(QStringLiteral("secret pw"), true);
    // Step 2 shows that the password was accepted, which is what allows it to be saved.
    ASSERT_EQ(sheet()->step(), 2);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), "secret pw") << "saved with consent";

    // A database that does not exist is named and forgotten.
    DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
    // A name that does not exist cannot be picked from the list, so the controller is told of it
    // directly. Loading runs in the background and has ended when state is 0 again.
    step2->didSetDatabaseName("no_such_database");
    ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
    EXPECT_EQ(step2->loading_error_string, QStringLiteral("Unknown database"));
    // The name is dropped after the failure, so a custom query cannot be sent to a database that
    // is not there.
    EXPECT_FALSE(step2->server_database_name);
    EXPECT_FALSE(step2->import_button->isEnabled());
    // A database without tables says so and keeps its name for a custom query.
    if (pgsql()) {
        // The database "postgres" exists on a standard PostgreSQL server and holds no tables of
        // the user's, which makes it a ready case of an empty one.
        step2->didSetDatabaseName("postgres");
        ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
        EXPECT_EQ(step2->loading_error_string, QStringLiteral("The database “postgres” holds no tables."));
        EXPECT_TRUE(step2->loading_error_view->isVisibleTo(step2->step2_view));
        // Unlike the unknown database this one keeps its name: it can be reached, and a query may
        // still run in it.
        EXPECT_EQ(step2->server_database_name, std::optional<std::string>("postgres"));
        screenshot(sheet()->sheet(), "database-import-step2-no-tables-pgsql");
    }

    chooseDatabase("korvid");
    ASSERT_TRUE(tableItem(table));
    // The singular: one column is not "1 columns".
    EXPECT_EQ(tableItem(table)->text(2), QStringLiteral("1 column"));
    // Item 1 is the custom query. activated() is emitted by hand, as for the database pop-up,
    // since setting the index does not send it.
    step2->import_what_button->setCurrentIndex(1);
    emit step2->import_what_button->activated(1);
    QPlainTextEdit *text = step2->sql_query_input_controller->custom_sql_text_view;
    ASSERT_TRUE(text->isVisibleTo(step2->step2_view));
    // A query that the server refuses keeps the sheet open with its words.
    QTest::keyClicks(text, QStringLiteral("SELECT nothing FROM ") + QString::fromStdString(table));
    // No wait is needed after the click: the refusal is there when it returns. The column
    // "nothing" does not exist, so the server rejects the query before an import begins.
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_TRUE(sheet()->sheet()->isVisible());
    EXPECT_FALSE(step2->loading_error_string.isEmpty());
    text->clear();
    QTest::keyClicks(text, QStringLiteral("SELECT id FROM ") + QString::fromStdString(table) +
                               QStringLiteral(" WHERE id > 1"));
    EXPECT_TRUE(step2->loading_error_string.isEmpty()) << "typing clears the error";
    // With the query mended the same button closes the sheet, and the import goes on without it.
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_FALSE(sheet()->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_TRUE(doc->active_table());
    // Of the ids 1, 2 and 3 the condition id > 1 leaves two rows.
    EXPECT_EQ(doc->active_table()->numberOfRecords(), 2);
    // The query is among the database's recent ones.
    const std::vector<std::string> recent = step2->sql_query_input_controller->recentQueries();
    ASSERT_FALSE(recent.empty());
    // The accepted query stands first, not the one the server refused before it.
    EXPECT_EQ(recent.front(), "SELECT id FROM " + table + " WHERE id > 1");

    // A new session (no password kept in memory) finds it in the keyring.
    auto *link = dynamic_cast<DSExternalTableLink *>(doc->active_table()->external_link());
    ASSERT_TRUE(link);
    link->setSource_password(std::nullopt);
    // With no password in memory the link falls back to the keyring. Where none was saved, the
    // same call gives nothing and the refresh has to ask.
    EXPECT_EQ(link->source_password(), "secret pw");
    // The keyring is shared by the tests of this program; an entry left here would keep later ones
    // from being asked for a password.
    ds_url_delete_password_in_keychain(keyless);
}


// A server used before comes back when the Database sheet opens again: its
// kind, port and user, and the password saved for it. Step 1 keeps the
// sheet's first frame; step 2 may grow.
TEST_P(DatabaseSheets, AServerUsedBeforeComesBackWithItsPortUserAndSavedPassword)
{
    // Starts from a keyring without this server's entry, so the password found at the second
    // opening is the one saved here.
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);
    chooseServer(QStringLiteral("secret pw"), true);
    ASSERT_FALSE(HasFatalFailure());
    DSImportDatabaseSheetDelegate *s = sheet();
    ASSERT_EQ(s->step(), 2);
    // The frame of step 1 was recorded when the sheet opened. The size checks below compare with
    // it and not with fixed numbers.
    ASSERT_TRUE(s->orig_sheet_frame.isValid());
    EXPECT_EQ(s->sheet()->maximumSize(), s->orig_max_size);
    // The sheet is made 80 wider and 60 higher, so that going back has something to undo.
    s->sheet()->resize(s->orig_sheet_frame.size() + QSize(80, 60));
    // What a finished import does.
    s->addBaseURLToRecents();
    QTest::mouseClick(s->step2()->back_button, Qt::LeftButton);
    ASSERT_EQ(s->step(), 1);
    EXPECT_EQ(s->sheet()->size(), s->orig_sheet_frame.size());
    // Step 1 has its greatest size set to the smallest one, while step 2 had the larger limit
    // checked above.
    EXPECT_EQ(s->sheet()->maximumSize(), s->orig_min_size) << "step 1 cannot be enlarged";
    s->server_chooser()->closeSheet();
    ASSERT_FALSE(s->sheet()->isVisible());

    // Opened through the toolbar once more. The same sheet object serves again, so s remains
    // valid.
    toolbarItem("import_db")->trigger();
    ASSERT_TRUE(s->sheet()->isVisible());
    EXPECT_EQ(s->sheet()->size(), s->orig_sheet_frame.size());
    DSDatabaseServerChooserViewController *c = s->server_chooser();
    // The protocol is stored as a number, 1 for PostgreSQL and 0 for MySQL.
    EXPECT_EQ(c->server_protocol, pgsql() ? 1 : 0);
    EXPECT_EQ(c->host_button->currentData().toString().toStdString(), server.host);
    EXPECT_TRUE(c->nonstandard_port_checkbox->isChecked());
    EXPECT_EQ(c->port_text_field->text(), QString::number(server.port));
    EXPECT_EQ(c->username_text_field->text(), QStringLiteral("korvid"));
    // The recent servers are kept without passwords, so this one can come from the keyring alone.
    EXPECT_EQ(c->secure_password_text_field->text(), QStringLiteral("secret pw"));
    screenshot(s->sheet(), pgsql() ? "database-server-chooser-remembered-pgsql" : "database-server-chooser-remembered-mysql");
    // Nothing is typed this time: the remembered values must be enough to connect.
    QTest::mouseClick(c->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    EXPECT_EQ(s->step(), 2) << c->connection_error_long_string.toStdString();
    s->step2()->closeSheet();
    ds_url_delete_password_in_keychain(keyless);
    // The list of recent servers outlives the document, so it is emptied for the tests that
    // follow.
    ds_database_servers::setRecentURLs({});
}


// The conditions popover of step 2 on a server table whose first column is
// a bit (MySQL; PostgreSQL's bit strings are not read, its first column is
// a boolean): the default row shows, a value of another kind keeps the
// popover open naming the row, and the import keeps only the matching rows.
TEST_P(DatabaseSheets, ConditionsOnABitColumnFilterTheImport)
{
    const std::string table = std::string("bits_") + GetParam();
    // The two servers need different column types, literals and messages for the same idea. The
    // steps below are then shared and use these names.
    const std::string kind = pgsql() ? "BOOLEAN" : "BIT(1)";
    const std::string one = pgsql() ? "TRUE" : "b'1'";
    const std::string zero = pgsql() ? "FALSE" : "b'0'";
    const QString yes = pgsql() ? QStringLiteral("true") : QStringLiteral("1");
    const QString refused = pgsql() ? QStringLiteral("Condition 1: type true or false.")
                                    : QStringLiteral("Condition 1: “yes” is not 0 or 1.");
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (flag " + kind +
                    ", n INTEGER); INSERT INTO " + table + " VALUES (" + one + ", 1), (" + zero + ", 2), (" + one +
                    ", 3);"));
    chooseServer(QStringLiteral("secret pw"), false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sheet()->step(), 2);
    chooseDatabase("korvid");
    ASSERT_FALSE(HasFatalFailure());
    DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
    // The database may hold tables of other tests. They are unticked so that the import brings
    // this one and the active table is the expected one.
    QTest::mouseClick(step2->uncheck_all_tables_button, Qt::LeftButton);
    QTreeWidgetItem *item = tableItem(table);
    ASSERT_TRUE(item);
    item->setCheckState(0, Qt::Checked);
    item = tableItem(table);
    // The options belong to the current row, which is not the same as a ticked one, so the row is
    // made current as well.
    step2->database_tables_table->setCurrentItem(item, 1);
    ASSERT_TRUE(step2->configure_selection_button->isEnabled());
    QTest::mouseClick(step2->configure_selection_button, Qt::LeftButton);
    DSDatabaseTableQueryOptionsViewController *options = step2->table_query_options_controller;
    ASSERT_TRUE(options->popover() && options->popover()->isShown());
    // One row is there without having been added: the default condition on the first column, which
    // here already asks for flagged rows.
    ASSERT_EQ(options->conditionRows().size(), 1u);
    const auto &row = options->conditionRows().front();
    EXPECT_EQ(row.column->currentText(), QStringLiteral("flag"));
    EXPECT_EQ(row.op->currentText(), QStringLiteral("is"));
    EXPECT_EQ(row.value->text(), yes);
    // This box decides whether the conditions are applied. Without it they would be stored and the
    // import would still bring all three rows.
    options->conditions_checkbox->click();
    row.value->setText(QStringLiteral("yes"));
    // Closing is also what stores the conditions. "yes" is neither a bit nor a boolean, so the
    // popover refuses to close and names the row.
    options->popover()->closePopover();
    EXPECT_TRUE(options->popover()->isShown());
    EXPECT_EQ(options->conditions_error_field->text(), refused);
    screenshot(options->popover(), pgsql() ? "table-query-options-refused-pgsql" : "table-query-options-refused-mysql");
    // The row is fetched again after the refused close and not reached through the earlier
    // reference, which a rebuilt list would leave dangling.
    options->conditionRows().front().value->setText(yes);
    options->popover()->closePopover();
    ASSERT_FALSE(options->popover()->isShown());
    ASSERT_TRUE(step2->import_button->isEnabled());
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    DSTable *imported = doc->active_table();
    ASSERT_TRUE(imported);
    // Of the three rows the first and the third have the flag set, so two remain.
    EXPECT_EQ(imported->numberOfRecords(), 2) << "the rows whose flag is set";
}

INSTANTIATE_TEST_SUITE_P(Servers, DatabaseSheets, ::testing::Values("pgsql", "mysql"));

// ---- Pieces without a server.

// ---- The link sheet and the refresh prompt.

class LinkSheets : public DatabaseSheets {
protected:
    DSLinkToDataSourceSheetDelegate *linkSheet() const
    {
        // The delegate belongs to the document and is looked up by name on each call. It stays the
        // same object from one opening to the next, which is why tests hold on to it.
        return qobject_cast<DSLinkToDataSourceSheetDelegate *>(
            doc->sheetDelegate(QStringLiteral("link_to_data_source_sheet_delegate")));
    }
    DSDatabasePasswordPromptSheetDelegate *promptSheet() const
    {
        // The prompt is opened by a refresh whose password is not known; a test finds it here
        // after that.
        return qobject_cast<DSDatabasePasswordPromptSheetDelegate *>(
            doc->sheetDelegate(QStringLiteral("database_password_prompt_sheet_delegate")));
    }
    // The Table menu of the document's window, brought up to date as when
    // it opens.
    QAction *tableItem(const QString &title)
    {
        // The menu is built at the first call and kept for the test, so the actions returned stay
        // valid until TearDown(). This overload hides the base class's tableItem(), which looks up
        // rows of the import sheet's tree.
        if (!table_menu) {
            table_menu_delegate = std::make_unique<DSTableMenuDelegate>();
            table_menu_delegate->setWindow(doc->document_window());
            table_menu = std::make_unique<QMenu>();
            table_menu_delegate->populateMenu(table_menu.get());
        }
        // The menu is not really opened, so its signal is sent by hand; the delegate brings titles
        // and enabled states up to date on it. Null then means that the title does not apply now:
        // an unlinked table has "Create Link", a linked one "Edit Link".
        emit table_menu->aboutToShow();
        for (QAction *a : table_menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    void refresh()
    {
        QAction *item = tableItem(QStringLiteral("Refresh Table Data"));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        // Lets events queued by the click run. The import may still be going on afterwards, so the
        // callers wait for it themselves.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The menu and its delegate go before the base class deletes the document, because the
        // delegate was given the document's window. The menu goes first, since the delegate filled
        // it.
        table_menu.reset();
        table_menu_delegate.reset();
        DatabaseSheets::TearDown();
    }
    std::unique_ptr<DSTableMenuDelegate> table_menu_delegate;
    std::unique_ptr<QMenu> table_menu;
};

TEST_P(LinkSheets, LinkANewTableToAServerTableRefreshAndAskForAForgottenPassword)
{
    const std::string table = std::string("link_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                    " (id INTEGER, weight DOUBLE PRECISION); INSERT INTO " + table + " VALUES (1, 2.5), (2, 3.5);"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    // An empty keyring is needed twice below: for the check that nothing is saved without consent,
    // and for the refresh that has to ask.
    ds_url_delete_password_in_keychain(keyless);
    DSTable *target = ds_document_tables::createEmptyTable(doc);
    doc->processPendingChanges();
    ASSERT_EQ(doc->active_table(), target);
    // A table without a link has nothing to refresh, so the item is off.
    EXPECT_FALSE(tableItem(QStringLiteral("Refresh Table Data"))->isEnabled());

    // Table > Create Link to Data Source...: step 1 has no source yet.
    QAction *create = tableItem(QStringLiteral("Create Link to Data Source..."));
    ASSERT_TRUE(create && create->isEnabled());
    create->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s && s->sheet() && s->sheet()->isVisible());
    DSLinkToDataSourceStep1ViewController *step1 = s->step1_controller;
    // State 0 is step 1 and state 1 is step 2 of this sheet.
    EXPECT_EQ(s->state, 0);
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("No source"));
    EXPECT_FALSE(s->save_link_button->isEnabled());

    // Database Server...: the chooser in its popover, filled as a user does.
    QTest::mouseClick(step1->db_button, Qt::LeftButton);
    ASSERT_TRUE(step1->db_popover->isShown());
    DSDatabaseServerChooserViewController *c = step1->db_chooser_controller;
    fillChooser(c, QStringLiteral("secret pw"), false);
    ASSERT_FALSE(HasFatalFailure());
    // The same chooser serves three places and its button says what will follow: here it saves the
    // server for the link, in the password prompt it reads "Refresh".
    EXPECT_EQ(c->next_button->text(), QStringLiteral("Save"));
    QTest::mouseClick(c->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    // The popover closes after a successful connection and stays open with the error otherwise,
    // which the message prints.
    ASSERT_FALSE(step1->db_popover->isShown()) << c->connection_error_long_string.toStdString();
    EXPECT_EQ(step1->url_box->kindText(), pgsql() ? QStringLiteral("PostgreSQL server") : QStringLiteral("MySQL server"));
    // indexOf() gives -1 when the text is not found, so no part of the password is shown in the
    // box.
    EXPECT_EQ(step1->url_box->text().indexOf(QStringLiteral("secret")), -1) << step1->url_box->text().toStdString();
    ASSERT_TRUE(s->save_link_button->isEnabled());
    screenshot(s->sheet(), pgsql() ? "link-sheet-step1-pgsql" : "link-sheet-step1-mysql");

    // Next: the database and its table, the columns to link.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(s->state, 1);
    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    QComboBox *names = step2->db_name_chooser_controller->database_name_button;
    const int index = names->findText(QStringLiteral("korvid"));
    // As in the import sheet, -1 means that the name was not listed and 0 is no database.
    ASSERT_GT(index, 0);
    names->setCurrentIndex(index);
    emit names->activated(index);
    QComboBox *tables = step2->database_table_button;
    int found = -1;
    // A schema in front of the name is accepted, as in "public.link_fish_pgsql". The list of all
    // entries is gathered next, to explain a failure.
    for (int i = 0; i < tables->count(); ++i)
        if (tables->itemText(i) == QString::fromStdString(table) ||
            tables->itemText(i).endsWith(QStringLiteral(".") + QString::fromStdString(table)))
            found = i;
    QStringList shown;
    for (int i = 0; i < tables->count(); ++i)
        shown << tables->itemText(i);
    ASSERT_GE(found, 0) << table << ": " << shown.join(", ").toStdString() << " / "
                        << doc->presentedErrors().join("; ").toStdString();
    // The entry for a custom query closes the list, after the tables; other tests find it by that
    // position.
    EXPECT_EQ(tables->itemText(tables->count() - 1), QStringLiteral("Custom SQL..."));
    tables->setCurrentIndex(found);
    emit tables->activated(found);
    // The table in the document is still empty, so neither id nor weight has a column to match.
    EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("2 unmatched columns"));
    EXPECT_TRUE(step2->refresh_can_create_columns_checkbox->isChecked());
    EXPECT_TRUE(step2->row_options_configure_button->isVisibleTo(step2->main_view));
    // The linked columns popover lists both source columns, unmatched.
    QTest::mouseClick(step2->column_options_configure_button, Qt::LeftButton);
    DSLinkedColumnsViewController *columns = step2->linked_columns_controller;
    ASSERT_TRUE(columns->popover() && columns->popover()->isShown());
    ASSERT_EQ(columns->linked_columns_table->rowCount(), 2);
    EXPECT_EQ(columns->linked_columns_table->item(0, 1)->text(), QStringLiteral("id"));
    EXPECT_EQ(columns->linked_columns_table->item(1, 1)->text(), QStringLiteral("weight"));
    columns->popover()->closePopover();
    EXPECT_EQ(s->save_link_button->text(), QStringLiteral("Save Link"));
    ASSERT_TRUE(s->save_link_button->isEnabled());
    screenshot(s->sheet(), pgsql() ? "link-sheet-step2-pgsql" : "link-sheet-step2-mysql");
    // The same button means Next in step 1 and Save Link here, as its text was just checked to
    // say.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();

    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isDatabaseURL());
    // PostgreSQL may store the table with its schema in front; both forms name the same table.
    EXPECT_TRUE(link->path_within_source() == table || link->path_within_source() == "public." + table)
        << link->path_within_source();
    EXPECT_EQ(link->source_url().find("secret"), std::string::npos);
    EXPECT_FALSE(link->hasValueForKey("source_password"));
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
    // The menu now offers to edit the link, which shows that the table counts as linked.
    EXPECT_EQ(tableItem(QStringLiteral("Edit Link to Data Source...")) != nullptr, true);

    // Refresh: the columns are made and the rows arrive.
    refresh();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_EQ(target->numberOfRecords(), 2);
    ASSERT_EQ(target->sortedColumns().size(), 2u);
    // Saving the link made no columns by itself. Both were created by the refresh, in the order of
    // the source.
    DSColumn *weight = target->sortedColumns()[1];
    EXPECT_EQ(weight->name(), "weight");
    // Rows are counted from 0, so row 1 is the second one, with the weight 3.5.
    EXPECT_EQ(weight->doubleValueAtIndex(1, 0), 3.5);

    // Rows change on the server; the refresh brings them.
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3, 4.5); DELETE FROM " + table + " WHERE id = 1;"));
    refresh();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_EQ(target->numberOfRecords(), 2);
    // The rows are now (2, 3.5) and (3, 4.5), so the value in row 1 has gone from 3.5 to 4.5. This
    // tells a real refresh from one that changed nothing, which the count of 2 could not.
    EXPECT_EQ(target->sortedColumns()[1]->doubleValueAtIndex(1, 0), 4.5);

    // A new session: the password is not known; the refresh asks for it in
    // the prompt sheet. A wrong one is refused there; the right one (not
    // saved) refreshes.
    link->setSource_password(std::nullopt);
    // Without this the test would prove nothing: a password still found in memory or in the
    // keyring would refresh silently.
    ASSERT_EQ(link->source_password(), std::nullopt);
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (4, 5.5);"));
    refresh();
    DSDatabasePasswordPromptSheetDelegate *prompt = promptSheet();
    ASSERT_TRUE(prompt && prompt->sheet() && prompt->sheet()->isVisible());
    EXPECT_TRUE(prompt->explanation_text_field->text().contains(QString::fromStdString(server.host)))
        << prompt->explanation_text_field->text().toStdString();
    DSDatabaseServerChooserViewController *pc = prompt->server_chooser();
    EXPECT_EQ(pc->next_button->text(), QStringLiteral("Refresh"));
    // The user name comes from the link, so the password is what remains to be typed.
    EXPECT_EQ(pc->username_text_field->text(), QStringLiteral("korvid"));
    EXPECT_FALSE(pc->save_password_checkbox->isChecked());
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("wrong pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    // The refused attempt has ended, and the sheet is still open for another try.
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    EXPECT_TRUE(prompt->sheet()->isVisible());
    EXPECT_TRUE(pc->connection_error_view->isVisibleTo(pc->main_view));
    screenshot(prompt->sheet(), pgsql() ? "database-password-prompt-pgsql" : "database-password-prompt-mysql");
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    // The accepted password closes the prompt, and the refresh that was waiting for it goes on by
    // itself.
    EXPECT_FALSE(prompt->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    // The rows with the ids 2, 3 and 4.
    EXPECT_EQ(target->numberOfRecords(), 3);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
    // Kept in memory but not in the keyring, so another refresh in this session need not ask.
    EXPECT_EQ(link->source_password(), "secret pw") << "kept for the session";

    // Edit Link to Data Source... opens on step 1 with the server shown;
    // Cancel leaves the link as it was.
    QAction *edit = tableItem(QStringLiteral("Edit Link to Data Source..."));
    ASSERT_TRUE(edit && edit->isEnabled());
    edit->trigger();
    ASSERT_TRUE(s->sheet()->isVisible());
    EXPECT_EQ(step1->url_box->kindText(), pgsql() ? QStringLiteral("PostgreSQL server") : QStringLiteral("MySQL server"));
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    // The very same link object, not an equal copy put in its place.
    EXPECT_EQ(target->external_link(), link);
}

TEST_P(LinkSheets, CancelledNewLinkLeavesTheTableUnlinked)
{
    DSTable *target = ds_document_tables::createEmptyTable(doc);
    doc->processPendingChanges();
    QAction *create = tableItem(QStringLiteral("Create Link to Data Source..."));
    ASSERT_TRUE(create && create->isEnabled());
    create->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s->sheet()->isVisible());
    // One click is enough, because the sheet is still on step 1; on step 2 the same button goes
    // back first.
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();
    // While the sheet is open the table already has a link for the sheet to work on. Cancelling
    // has to take it off again, or the table would look linked to nothing.
    EXPECT_EQ(target->data_link(), nullptr);
}

// The refresh's prompt keeps the password in the keyring when the box is
// ticked; the next session's refresh finds it there and asks nothing.
TEST_P(LinkSheets, APasswordSavedAtTheRefreshPromptIsFoundNextTime)
{
    const std::string table = std::string("prompt_saved_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " +
                    table + " VALUES (1), (2);"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);
    // The table is imported in code and not through the sheet, since this test is about the
    // prompt. The link gets its password from the address it was made with.
    auto importer = DSDataImporterSQL::importerForURL(url());
    DSError error;
    DSExternalTableLink *made = ds_test_table_link(*importer, url(), table, &error, doc->session().model());
    ASSERT_TRUE(made) << error.message;
    ASSERT_TRUE(ds_document_import::beginImportOfTableLinks(doc, importer, {made}, 0));
    ASSERT_TRUE(waitForImports());
    DSTable *imported = doc->active_table();
    ASSERT_TRUE(imported);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);

    // A new session: not known, asked for; the box ticked.
    link->setSource_password(std::nullopt);
    // The keyring was emptied at the start, so forgetting the password in the link leaves none to
    // be found.
    ASSERT_EQ(link->source_password(), std::nullopt);
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3);"));
    refresh();
    DSDatabasePasswordPromptSheetDelegate *prompt = promptSheet();
    ASSERT_TRUE(prompt && prompt->sheet() && prompt->sheet()->isVisible());
    DSDatabaseServerChooserViewController *pc = prompt->server_chooser();
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    // Ticked before the button is pressed; the box is off when the prompt opens, so one click
    // turns it on.
    pc->save_password_checkbox->click();
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    // The prompt has closed itself and started the refresh, so there is an import to wait for.
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 3);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), "secret pw") << "saved with consent";
    EXPECT_FALSE(link->hasValueForKey("source_password")) << "never in the document";

    // The next session: found in the keyring, so the refresh asks nothing.
    link->setSource_password(std::nullopt);
    // Asking the link reads the keyring again, as at the start of a new session.
    EXPECT_EQ(link->source_password(), "secret pw");
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (4);"));
    refresh();
    // The prompt from before still exists, so what counts is whether its sheet is visible.
    EXPECT_FALSE(prompt->sheet() && prompt->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    // Three rows before and one inserted since.
    EXPECT_EQ(imported->numberOfRecords(), 4);
    ds_url_delete_password_in_keychain(keyless);
}

// Step 2 says why it offers no table: the server refused the listing, or
// the database holds none.
TEST_P(LinkSheets, StepTwoSaysWhyNoTableIsOffered)
{
    DSTable *target = ds_document_tables::createEmptyTable(doc);
    doc->processPendingChanges();
    ASSERT_TRUE(target);
    // The link is made on a new empty table, because step 2 is reached through a sheet and the
    // sheet needs a table to work on.
    tableItem(QStringLiteral("Create Link to Data Source..."))->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s && s->sheet()->isVisible());
    DSLinkToDataSourceStep1ViewController *step1 = s->step1_controller;
    QTest::mouseClick(step1->db_button, Qt::LeftButton);
    DSDatabaseServerChooserViewController *c = step1->db_chooser_controller;
    fillChooser(c, QStringLiteral("secret pw"), false);
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(c->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(s->state, 1);
    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    QLabel *why = step2->database_tables_error_text_field;

    // A database name and the reason step 2 must give for it. An empty reason stands for the good
    // case, in which tables are offered and the label is hidden.
    struct Case {
        std::string database;
        QString shown; // empty: no reason shown, tables offered
    };
    // The unknown database comes before the good one, so the hidden label is checked after it had
    // been showing an error. A message left over from the first case would fail the second.
    std::vector<Case> cases = {{"no_such_database", QStringLiteral("no_such_database")}, {"korvid", QString()}};
    // The database every PostgreSQL server has, without tables of the user's.
    if (pgsql())
        cases.push_back({"postgres", QStringLiteral("The database “postgres” holds no tables.")});
    for (const Case &k : cases) {
        // Told directly, since the unknown name could not be chosen from the pop-up. There is no
        // wait here: the tables or the reason are in place when the view has been refreshed.
        step2->didSetDatabaseName(k.database);
        step2->refreshView();
        // With two tables, for instance, the pop-up holds four entries: both tables, the separator
        // and "Custom SQL...", so offered is 2.
        const int offered = step2->database_table_button->count() - 2; // the separator, "Custom SQL..."
        if (k.shown.isEmpty()) {
            EXPECT_FALSE(why->isVisibleTo(step2->main_view)) << k.database << ": " << why->text().toStdString();
            EXPECT_GT(offered, 0) << k.database;
        } else {
            EXPECT_TRUE(why->isVisibleTo(step2->main_view)) << k.database;
            EXPECT_TRUE(why->text().contains(k.shown)) << k.database << ": " << why->text().toStdString();
            EXPECT_EQ(offered, 0) << k.database;
            screenshot(s->sheet(), (std::string("link-sheet-step2-no-tables-") + GetParam() + "-" + k.database).c_str());
        }
    }
    // On step 2 this button goes back to step 1; the second click closes the sheet.
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
}


// A table imported from a server table, its link knowing the password for
// this session.
DSTable *import_server_table(DSStatDocument *doc, const std::string &url, const std::string &table)
{
    // Puts the table in place through the document's import, without the sheet. A link that cannot
    // be made, an import that does not start and one that does not end in 60 seconds all give
    // null, which the caller has to check.
    auto importer = DSDataImporterSQL::importerForURL(url);
    DSError error;
    DSExternalTableLink *made = ds_test_table_link(*importer, url, table, &error, doc->session().model());
    EXPECT_TRUE(made) << error.message;
    if (!made || !ds_document_import::beginImportOfTableLinks(doc, importer, {made}, 0))
        return nullptr;
    if (!spin_until([] { return ds_document_import::runningImportCount() == 0; }, 60))
        return nullptr;
    return doc->active_table();
}

std::vector<std::string> column_names(DSTable *table)
{
    // Gives the names in the table's column order, duplicates included, so a comparison also
    // catches a column that was added twice.
    std::vector<std::string> names;
    for (DSColumn *c : table->sortedColumns())
        names.push_back(c->name());
    return names;
}

// Table > Edit Link to Data Source... on a server table: Next lists the
// server's databases with the password the link knows (the chooser's fields
// were never filled), step 2 comes with the link's database and table, and
// the saved link refreshes.
TEST_P(LinkSheets, EditingADatabaseLinkListsWithItsPasswordAndRefreshes)
{
    const std::string table = std::string("edit_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                    " (id INTEGER, weight DOUBLE PRECISION); INSERT INTO " + table + " VALUES (1, 2.5), (2, 3.5);"));
    // The import gives the link its columns and keeps the password in memory for this session;
    // both are needed for the steps below.
    DSTable *imported = import_server_table(doc, url(), table);
    ASSERT_TRUE(imported);
    QAction *edit = tableItem(QStringLiteral("Edit Link to Data Source..."));
    ASSERT_TRUE(edit && edit->isEnabled());
    edit->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s && s->sheet()->isVisible());
    DSLinkToDataSourceStep1ViewController *step1 = s->step1_controller;
    EXPECT_EQ(step1->url_box->imageKind(), QStringLiteral("database"));
    EXPECT_EQ(step1->url_box->text().indexOf(QStringLiteral("secret")), -1) << step1->url_box->text().toStdString();
    ASSERT_TRUE(s->save_link_button->isEnabled());
    screenshot(s->sheet(), pgsql() ? "link-sheet-edit-step1-pgsql" : "link-sheet-edit-step1-mysql");
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    // The state of step 1 is 1 while the server is being asked for its databases and 0 when it is
    // idle.
    EXPECT_EQ(step1->link_state, 1);
    EXPECT_FALSE(s->save_link_button->isEnabled()) << "no second Next while listing";
    ASSERT_TRUE(spin_until([step1] { return step1->link_state == 0; }));
    ASSERT_EQ(s->state, 1) << step1->db_chooser_controller->connection_error_long_string.toStdString();
    // The link's own password was enough, so the server popover was not needed. It opens when the
    // listing fails.
    EXPECT_FALSE(step1->db_popover->isShown());

    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    EXPECT_EQ(step2->db_name_chooser_controller->database_name_button->currentText(), QStringLiteral("korvid"));
    const QString chosen = step2->database_table_button->currentText();
    // The table of the link is chosen already, with or without its schema in front.
    EXPECT_TRUE(chosen == QString::fromStdString(table) || chosen.endsWith(QStringLiteral(".") + QString::fromStdString(table)))
        << chosen.toStdString();
    // The import made the columns and tied them to the link, so both are matched here, while a new
    // link starts with two unmatched ones.
    EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("2 matched columns"));
    // The table picked again from the pop-up keeps its column links.
    const int picked = step2->database_table_button->currentIndex();
    emit step2->database_table_button->activated(picked);
    EXPECT_EQ(step2->database_table_button->currentIndex(), picked);
    EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("2 matched columns"));
    screenshot(s->sheet(), pgsql() ? "link-sheet-edit-step2-pgsql" : "link-sheet-edit-step2-mysql");
    ASSERT_TRUE(s->save_link_button->isEnabled());
    // Nothing was changed in the sheet; saving must still leave a link that can be refreshed.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();

    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3, 4.5);"));
    refresh();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_EQ(imported->numberOfRecords(), 3);
    // Still two names: the saved link filled the old columns. If the column links had been lost,
    // the refresh would have added copies.
    EXPECT_EQ(column_names(imported), (std::vector<std::string>{"id", "weight"}));
    // Row 2 is the third one, which was inserted after the link had been saved.
    EXPECT_EQ(imported->sortedColumns()[1]->doubleValueAtIndex(2, 0), 4.5);
}

// A listing that fails opens the server popover with the server's error;
// the user mends the password there. Cancel always does something: during a
// listing it stops it and the sheet closes once the listing reports back.
TEST_P(LinkSheets, AFailedListingShowsItsErrorAndCancelCancels)
{
    const std::string table = std::string("fail_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " +
                    table + " VALUES (1);"));
    DSTable *imported = import_server_table(doc, url(), table);
    ASSERT_TRUE(imported);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);
    // The link now holds a password the server will refuse, and it is the one the listing uses.
    link->setSource_password(std::string("wrong pw"));

    tableItem(QStringLiteral("Edit Link to Data Source..."))->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    DSLinkToDataSourceStep1ViewController *step1 = s->step1_controller;
    DSDatabaseServerChooserViewController *c = step1->db_chooser_controller;
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    // The listing has ended, but in failure: the sheet stays on step 1, as the next check shows.
    ASSERT_TRUE(spin_until([step1] { return step1->link_state == 0; }));
    EXPECT_EQ(s->state, 0);
    ASSERT_TRUE(step1->db_popover->isShown()) << "the error shows where the password is typed";
    EXPECT_TRUE(c->connection_error_view->isVisibleTo(c->main_view));
    EXPECT_FALSE(c->connection_error_text_field->text().isEmpty());
    // The chooser was not filled by the test; the user name comes from the link, so the password
    // is the one thing to mend.
    EXPECT_EQ(c->username_text_field->text(), QStringLiteral("korvid"));
    screenshot(step1->db_popover, pgsql() ? "link-sheet-listing-failed-pgsql" : "link-sheet-listing-failed-mysql");

    // The password mended in the popover: the listing goes on to step 2.
    c->secure_password_text_field->clear();
    QTest::keyClicks(c->secure_password_text_field, QStringLiteral("secret pw"));
    // Connects with the mended password. On success the popover closes, and the databases it has
    // listed serve the step that follows.
    QTest::mouseClick(c->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    EXPECT_FALSE(step1->db_popover->isShown()) << c->connection_error_long_string.toStdString();
    ASSERT_TRUE(s->save_link_button->isEnabled());
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    // No wait between the click and this check: the server was listed a moment ago in the popover,
    // so Next goes straight on.
    ASSERT_EQ(s->state, 1);
    QTest::mouseClick(s->cancel_button, Qt::LeftButton); // Back
    ASSERT_EQ(s->state, 0);
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());

    // Cancel while the listing runs.
    link->setSource_password(std::string("secret pw"));
    tableItem(QStringLiteral("Edit Link to Data Source..."))->trigger();
    ASSERT_TRUE(s->sheet()->isVisible());
    // The click starts the listing and returns while it still runs, which leaves room to cancel
    // it.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(step1->link_state, 1);
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    // State 3 is a listing that was cancelled and has not reported back yet. The sheet stays open
    // until it does, so that the answer does not reach a sheet that has ended.
    EXPECT_EQ(step1->link_state, 3);
    ASSERT_TRUE(spin_until([s] { return !s->sheet()->isVisible(); }));
    // Idle again, so the next opening does not begin in the cancelled state.
    EXPECT_EQ(step1->link_state, 0);
    // A cancelled listing is not a failure: it leaves no error in the chooser and none in the
    // document.
    EXPECT_TRUE(c->connection_error_short_string.isEmpty());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
}

// A linked server table switched to a custom query: the query's columns are
// learned from the server and the column links kept, so refreshes fill the
// table's columns and never append copies of them.
TEST_P(LinkSheets, CustomSQLKeepsTheColumnsAndRefreshesWithoutDuplicates)
{
    const std::string table = std::string("custom_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                    " (id INTEGER, weight DOUBLE PRECISION); INSERT INTO " + table +
                    " VALUES (1, 2.5), (2, 3.5), (3, 4.5);"));
    DSTable *imported = import_server_table(doc, url(), table);
    ASSERT_TRUE(imported);
    // The starting point for the comparison: two columns, both made by the import.
    ASSERT_EQ(column_names(imported), (std::vector<std::string>{"id", "weight"}));
    tableItem(QStringLiteral("Edit Link to Data Source..."))->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([s] { return s->step1_controller->link_state == 0; }));
    ASSERT_EQ(s->state, 1);
    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    QComboBox *tables = step2->database_table_button;
    // The custom query is the last entry, after the tables and the separator.
    const int custom = tables->count() - 1;
    ASSERT_EQ(tables->itemText(custom), QStringLiteral("Custom SQL..."));
    tables->setCurrentIndex(custom);
    emit tables->activated(custom);
    ASSERT_TRUE(step2->sql_popover->isShown());
    EXPECT_FALSE(s->save_link_button->isEnabled()) << "no query typed yet";
    // Row options build on a table; a custom query carries its own conditions, so the button is
    // hidden.
    EXPECT_FALSE(step2->row_options_configure_button->isVisibleTo(step2->main_view));
    QPlainTextEdit *text = step2->sql_query_input_controller->custom_sql_text_view;
    QTest::keyClicks(text, QStringLiteral("SELECT id, weight FROM ") + QString::fromStdString(table) +
                               QStringLiteral(" WHERE id > 1"));
    screenshot(step2->sql_popover, pgsql() ? "link-sheet-custom-sql-pgsql" : "link-sheet-custom-sql-mysql");
    // Closing the popover ends the typing. The query's columns are then known and matched to those
    // of the table by the time the text below is read.
    step2->sql_popover->closePopover();
    EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("2 matched columns"));
    screenshot(s->sheet(), pgsql() ? "link-sheet-step2-custom-sql-pgsql" : "link-sheet-step2-custom-sql-mysql");
    ASSERT_TRUE(s->save_link_button->isEnabled());
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);
    // The link's query has changed its class, from a table query to an SQL query.
    EXPECT_TRUE(dynamic_cast<DSDatabaseSQLQuery *>(link->database_query()));
    EXPECT_EQ(link->sortedColumnLinks().size(), 2u);

    // Two rounds, because columns added by the first refresh could be recognised or doubled by the
    // second.
    for (int round = 0; round < 2; ++round) {
        refresh();
        ASSERT_TRUE(waitForImports());
        EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
        EXPECT_EQ(column_names(imported), (std::vector<std::string>{"id", "weight"})) << "round " << round;
        EXPECT_EQ(imported->numberOfRecords(), 2) << "round " << round;
    }
    ASSERT_EQ(imported->sortedColumns().size(), 2u);
    // The condition id > 1 drops the first row, so row 0 is now id 2 with the weight 3.5.
    EXPECT_EQ(imported->sortedColumns()[1]->doubleValueAtIndex(0, 0), 3.5);

    // A query the server refuses says why; the column links stay.
    tableItem(QStringLiteral("Edit Link to Data Source..."))->trigger();
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([s] { return s->step1_controller->link_state == 0; }));
    ASSERT_EQ(s->state, 1);
    EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("2 matched columns"))
        << "the stored query's columns are learned again";
    step2->database_table_button->setCurrentIndex(step2->database_table_button->count() - 1);
    emit step2->database_table_button->activated(step2->database_table_button->count() - 1);
    // Everything is selected, so the first key typed replaces the stored query.
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("SELECT nothing FROM ") + QString::fromStdString(table));
    step2->sql_popover->closePopover();
    EXPECT_TRUE(step2->database_tables_error_text_field->isVisibleTo(step2->main_view));
    EXPECT_FALSE(step2->column_listing_error.isEmpty());
    // The sheet is saved although the server refused the query. The columns could not be learned
    // from it, so the two links known before are kept and not emptied.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    doc->processPendingChanges();
    EXPECT_EQ(link->sortedColumnLinks().size(), 2u);
}

// The password prompt: a host changed there changes the link inside the
// prompt's undo group; a password alone changes nothing of the link.
TEST_P(LinkSheets, ThePasswordPromptChangesTheLinkOnlyOnAChange)
{
    const std::string table = std::string("prompt_undo_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " +
                    table + " VALUES (1);"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);
    DSTable *imported = import_server_table(doc, url(), table);
    ASSERT_TRUE(imported);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);
    doc->processPendingChanges();
    // The address before the prompt; both halves of the test compare with it.
    const std::string before = link->source_url();
    link->setSource_password(std::nullopt);
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (2);"));
    refresh();
    DSDatabasePasswordPromptSheetDelegate *prompt = promptSheet();
    ASSERT_TRUE(prompt && prompt->sheet()->isVisible());
    DSDatabaseServerChooserViewController *pc = prompt->server_chooser();
    // Typed without clearing, since the link forgot its password and the keyring has none, so the
    // field is empty.
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    ASSERT_TRUE(waitForImports());
    EXPECT_EQ(imported->numberOfRecords(), 2);
    // A password alone is not part of the address. The link keeps the same text and the document
    // stores nothing new.
    EXPECT_EQ(link->source_url(), before);
    EXPECT_FALSE(link->hasValueForKey("source_password"));
    if (!pgsql())
        return;
    // PostgreSQL answers on the loopback name too: a host typed in the
    // prompt becomes the link's, and one undo puts the old one back.
    link->setSource_password(std::nullopt);
    // Each event's changes are one undo step, as in the running program.
    doc->processPendingChanges();
    // Closes the undo group that is open, so that the prompt's change falls into a group of its
    // own. Left open, one undo would take back more than the new host.
    doc->undoManager()->endEventGroup();
    refresh();
    ASSERT_TRUE(prompt->sheet()->isVisible());
    // Changes the host in the prompt as a user would: a new server is added and becomes the chosen
    // one.
    QTest::mouseClick(pc->add_server_button, Qt::LeftButton);
    QTest::keyClicks(pc->host_text_field, QStringLiteral("localhost"));
    QTest::mouseClick(pc->save_new_server_button, Qt::LeftButton);
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    ASSERT_TRUE(waitForImports());
    doc->processPendingChanges();
    // Ends the group that holds the prompt's change, so the undo below takes back that step and no
    // other.
    doc->undoManager()->endEventGroup();
    ASSERT_TRUE(DSServerURL::parse(link->source_url()));
    EXPECT_EQ(DSServerURL::parse(link->source_url())->host, "localhost");
    // The host has changed and the database has not: the prompt replaces parts of the address and
    // keeps the rest.
    EXPECT_EQ(DSServerURL::parse(link->source_url())->database(), "korvid");
    // The prompt's change is one undo step (a refresh registers none).
    doc->undoManager()->undo();
    doc->processPendingChanges();
    // One undo restores the whole address. If the refresh had registered a step after the prompt,
    // this undo would have taken that one back instead.
    EXPECT_EQ(link->source_url(), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkSheets, ::testing::Values("pgsql", "mysql"));

// The link sheet's file and web sources, without a server.
class LinkSheetSources : public LinkSheets {
protected:
    void SetUp() override
    {
        LinkSheets::SetUp();
        // The process number is part of the name, so two runs at the same time do not share files.
        files = std::filesystem::temp_directory_path() / ("korvid-linksources-" + std::to_string(::getpid()));
        std::filesystem::create_directories(files);
    }
    void TearDown() override
    {
        // The document is closed before its source files are removed. The error code keeps a
        // failed removal from throwing out of TearDown().
        LinkSheets::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(files, ec);
    }
    // Table > Create Link to Data Source... on a new empty table.
    DSTable *openLinkSheet()
    {
        DSTable *target = ds_document_tables::createEmptyTable(doc);
        doc->processPendingChanges();
        QAction *create = tableItem(QStringLiteral("Create Link to Data Source..."));
        // EXPECT and not ASSERT, because ASSERT works in functions that return nothing and this
        // one hands back the table. The test for null below is therefore still needed.
        EXPECT_TRUE(create && create->isEnabled());
        if (create)
            create->trigger();
        EXPECT_TRUE(linkSheet() && linkSheet()->sheet()->isVisible());
        return target;
    }
    // Next, then Save Link on step 2 with the source's columns offered.
    void saveLink(int columns, const char *shot)
    {
        DSLinkToDataSourceSheetDelegate *s = linkSheet();
        ASSERT_TRUE(s->save_link_button->isEnabled());
        QTest::mouseClick(s->save_link_button, Qt::LeftButton);
        ASSERT_EQ(s->state, 1);
        DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
        // The text is the plural form, so columns has to be 2 or more. The table is new and empty,
        // so none of the source's columns is matched.
        EXPECT_EQ(step2->unmatched_columns_text_field->text(), QStringLiteral("%1 unmatched columns").arg(columns));
        EXPECT_EQ(s->save_link_button->text(), QStringLiteral("Save Link"));
        EXPECT_TRUE(step2->detect_dates_checkbox->isEnabled()); // both sources are CSV
        screenshot(s->sheet(), shot);
        QTest::mouseClick(s->save_link_button, Qt::LeftButton);
        EXPECT_FALSE(s->sheet()->isVisible());
        doc->processPendingChanges();
    }
    std::vector<double> refreshedColumn(DSTable *target, size_t column)
    {
        // Runs one refresh and gives the value of each row in that column. Callers compare the
        // whole vector, so the number of rows is checked along with the values.
        refresh();
        // A web source is downloaded in the progress sheet first.
        EXPECT_TRUE(spin_until([this] {
            // No import is running while the file is still being downloaded, so the count alone
            // would end the wait too early. The progress sheet has to be gone as well; it may not
            // exist at all for a file.
            auto *progress = qobject_cast<DSDataImporterSheetDelegate *>(
                doc->sheetDelegate(QStringLiteral("data_importer_sheet_delegate")));
            return ds_document_import::runningImportCount() == 0 &&
                   !(progress && progress->sheet() && progress->sheet()->isVisible());
        }));
        EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
        std::vector<double> values;
        // A column that does not exist gives an empty vector, so the caller's comparison fails and
        // nothing is read past the end.
        if (target->sortedColumns().size() > column)
            for (int64_t r = 0; r < target->numberOfRecords(); ++r)
                values.push_back(target->sortedColumns()[column]->doubleValueAtIndex(r, 0));
        return values;
    }
    static void write(const std::filesystem::path &path, const std::string &text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // return. Writing to an existing path replaces its contents.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path files;
};

TEST_P(LinkSheetSources, AFileChosenInTheOpenPanelIsLinkedAndRefreshed)
{
    const std::filesystem::path csv = files / "fish.csv";
    write(csv, "length,weight\n1.5,20\n2.5,30\n");
    auto &menu = DSServices::shared().fileMenu;
    // The open panel is a function in the shared services. The old one is kept and put back,
    // because later tests use the same object and the replacement refers to variables of this
    // test.
    const auto kept = menu.openFiles;
    QString panel_title;
    menu.openFiles = [&](const QStringList &, const QString &title, QWidget *) {
        panel_title = title;
        return QStringList{QString::fromStdString(csv.string())};
    };
    DSTable *target = openLinkSheet();
    ASSERT_TRUE(target);
    DSLinkToDataSourceStep1ViewController *step1 = linkSheet()->step1_controller;
    QTest::mouseClick(step1->file_button, Qt::LeftButton);
    // Put back right after the click, which has already called the replacement and got its answer.
    menu.openFiles = kept;
    EXPECT_TRUE(panel_title.startsWith(QStringLiteral("Link to"))) << panel_title.toStdString();
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("File"));
    screenshot(linkSheet()->sheet(), "link-sheet-step1-file");
    // Saving with two columns offered; the helper also checks that dates can be detected, since
    // the source is text.
    saveLink(2, "link-sheet-step2-file");
    ASSERT_FALSE(HasFatalFailure());
    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isFileURL());
    EXPECT_FALSE(link->isWebURL());

    // Column 1 is weight, so the first refresh gives 20 and 30.
    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{20, 30}));
    // Both old values change and a third row is added, so neither kept values nor a kept number of
    // rows could pass.
    write(csv, "length,weight\n1.5,21\n2.5,31\n3.5,46\n");
    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{21, 31, 46}));
}

// Dates are detected only in sources that carry them as text: the check box
// of an SPSS file is off and disabled.
TEST_P(LinkSheetSources, AStatisticalFileOffersNoDateDetection)
{
    const std::string sav = std::string(KORVID_TEST_FIXTURES) + "/statfiles/weighted.sav";
    auto &menu = DSServices::shared().fileMenu;
    const auto kept = menu.openFiles;
    // Stands in for the open panel and answers with the fixture's path at once.
    menu.openFiles = [&](const QStringList &, const QString &, QWidget *) {
        return QStringList{QString::fromStdString(sav)};
    };
    ASSERT_TRUE(openLinkSheet());
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    QTest::mouseClick(s->step1_controller->file_button, Qt::LeftButton);
    menu.openFiles = kept;
    ASSERT_TRUE(s->save_link_button->isEnabled());
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(s->state, 1);
    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    EXPECT_FALSE(step2->detect_dates_checkbox->isEnabled());
    EXPECT_FALSE(step2->detect_dates_checkbox->isChecked());
    // The choice of a date order depends on the detection and is off with it.
    EXPECT_FALSE(step2->date_locale_button->isEnabled());
    // Leaves step 2; the document and its sheet go in TearDown().
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
}

TEST_P(LinkSheetSources, AWebAddressIsDownloadedLinkedWithoutCredentialsAndRefreshed)
{
    // Declared first, so the server outlives the other locals of the test and its thread still
    // answers during the refreshes.
    DSTestHTTPServer web;
    web.route("/data/fish.csv", {200, "length,weight\n1.5,20\n2.5,30\n", {}});
    DSTable *target = openLinkSheet();
    ASSERT_TRUE(target);
    DSLinkToDataSourceStep1ViewController *step1 = linkSheet()->step1_controller;
    QTest::mouseClick(step1->web_button, Qt::LeftButton);
    ASSERT_TRUE(step1->web_popover->isShown());
    DSWebAddressChooserViewController *chooser = step1->web_chooser_controller;
    // The user and the password are put into the address on purpose: the checks below look for
    // "pw" in the sheet and in the stored link.
    const std::string address = "http://ann:pw@127.0.0.1:" + std::to_string(web.port()) + "/data/fish.csv";
    // What the field holds on opening is selected, so the typed address replaces it.
    chooser->web_address_text_field->selectAll();
    QTest::keyClicks(chooser->web_address_text_field, QString::fromStdString(address));
    ASSERT_TRUE(chooser->save_button->isEnabled());
    QTest::mouseClick(chooser->save_button, Qt::LeftButton);
    // The table has its link while the sheet is still open, and the path of the downloaded file
    // can be read from it.
    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    // Being idle alone could also mean that the download failed, so the path of the file is asked
    // for too.
    ASSERT_TRUE(spin_until([&] { return step1->link_state == 0 && !link->temporary_file_path().empty(); }))
        << "state " << step1->link_state << "; " << doc->presentedErrors().join("; ").toStdString();
    // The path is copied now, because the link forgets it when the sheet ends and the file's
    // removal is checked after that.
    const std::string downloaded = link->temporary_file_path();
    EXPECT_TRUE(std::filesystem::exists(downloaded));
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("Web address"));
    EXPECT_EQ(step1->url_box->text().indexOf(QStringLiteral("pw")), -1) << step1->url_box->text().toStdString();
    screenshot(linkSheet()->sheet(), "link-sheet-step1-web");
    saveLink(2, "link-sheet-step2-web");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(link->isWebURL());
    // web.url() builds the address without a user, so equality shows that "ann:pw@" was cut out
    // and the port and path were kept.
    EXPECT_EQ(link->source_url(), web.url("/data/fish.csv")) << "stored without user and password";
    EXPECT_TRUE(link->temporary_file_path().empty());
    EXPECT_FALSE(std::filesystem::exists(downloaded)) << "the download is removed when the sheet ends";

    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{20, 30}));
    // Replaces the page in the running server. The route table is locked, so this may be done
    // while its thread waits.
    web.route("/data/fish.csv", {200, "length,weight\n1.5,21\n2.5,31\n3.5,46\n", {}});
    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{21, 31, 46}));
    // The refresh downloads a file of its own and leaves no path to it behind.
    EXPECT_TRUE(link->temporary_file_path().empty());
}

// The fixture needs a parameter. Any value but "pgsql" makes pgsql() false, so SetUp() parses the
// MySQL address, while these tests read files and a local web page.
INSTANTIATE_TEST_SUITE_P(NoServer, LinkSheetSources, ::testing::Values("file"));

// Each of the six date orders of the pop-up reads a file written in it.
// Reference: 2024-03-15 00:00 GMT is 732153600 s after 2001-01-01 00:00 GMT
// (python3 -c "from datetime import datetime;
//  print((datetime(2024,3,15)-datetime(2001,1,1)).total_seconds())").
TEST_P(LinkSheetSources, EachDateOrderReadsAFileWrittenInIt)
{
    // The code is the value the pop-up stores for an order; the date is the same day written in
    // that order.
    struct Case {
        uint32_t code;
        const char *date;
    };
    // The day is the 15th on purpose: there is no fifteenth month, so 03/15 and 15/03 cannot both
    // be read in one order. From 2001-01-01 to 2024-03-15 are 8474 days, and 8474 times 86400 is
    // 732153600.
    const Case cases[] = {{0, "2024-03-15"}, {100, "2024/03/15"}, {101, "03/15/2024"},
                          {102, "15/03/2024"}, {202, "15.03.2024"}, {1, "15-Mar-2024"}};
    auto &menu = DSServices::shared().fileMenu;
    const auto kept = menu.openFiles;
    for (const Case &k : cases) {
        // A file for each order. The table is new in each round too, so no column keeps the kind
        // an earlier round gave it.
        const std::filesystem::path csv = files / ("dates-" + std::to_string(k.code) + ".csv");
        write(csv, std::string("when,n\n") + k.date + ",1\n");
        menu.openFiles = [&](const QStringList &, const QString &, QWidget *) {
            return QStringList{QString::fromStdString(csv.string())};
        };
        DSTable *target = openLinkSheet();
        ASSERT_TRUE(target);
        DSLinkToDataSourceSheetDelegate *s = linkSheet();
        QTest::mouseClick(s->step1_controller->file_button, Qt::LeftButton);
        QTest::mouseClick(s->save_link_button, Qt::LeftButton);
        ASSERT_EQ(s->state, 1);
        DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
        // Clicked only when it is off, since a click on a ticked box would turn the detection off.
        if (!step2->detect_dates_checkbox->isChecked())
            step2->detect_dates_checkbox->click();
        ASSERT_TRUE(step2->date_locale_button->isEnabled());
        // The entry is found by its code and not by its text or place; -1 would mean that the
        // order is not offered.
        const int item = step2->date_locale_button->findData(k.code);
        ASSERT_GE(item, 0) << k.code;
        step2->date_locale_button->setCurrentIndex(item);
        emit step2->date_locale_button->activated(item);
        EXPECT_EQ(step2->date_locale_button->currentData().toUInt(), k.code) << "the choice stays shown";
        if (k.code == 102)
            screenshot(s->sheet(), "link-sheet-step2-date-orders");
        QTest::mouseClick(s->save_link_button, Qt::LeftButton);
        ASSERT_FALSE(s->sheet()->isVisible());
        doc->processPendingChanges();
        // Called for the refresh it runs; the values are read from the table below.
        refreshedColumn(target, 0);
        ASSERT_EQ(target->sortedColumns().size(), 2u) << k.date;
        DSColumn *when = target->sortedColumns()[0];
        // The column must have become a date column. A text column would also hold the right
        // characters and still be the wrong kind.
        EXPECT_TRUE(dynamic_cast<DSTimeDataColumn *>(when)) << k.date << " read as a date";
        EXPECT_EQ(when->doubleValueAtIndex(0, 0), 732153600.0) << k.date;
    }
    menu.openFiles = kept;
    // The six orders and no others.
    std::vector<uint32_t> offered;
    // The sheet is closed by now, but its controller and the pop-up remain and can be read.
    DSLinkToDataSourceStep2ViewController *step2 = linkSheet()->step2_controller;
    // Entries without a text are separators and carry no order.
    for (int i = 0; i < step2->date_locale_button->count(); ++i)
        if (!step2->date_locale_button->itemText(i).isEmpty())
            offered.push_back(step2->date_locale_button->itemData(i).toUInt());
    // The order of the list is that of the pop-up, which puts code 1 last; the comparison covers
    // the sequence too.
    EXPECT_EQ(offered, (std::vector<uint32_t>{0, 100, 101, 102, 202, 1}));
}

// A linked file that has gone: the refresh opens the link sheet in its
// Refresh mode; cancelling it leaves the next opening in the plain mode.
TEST_P(LinkSheetSources, AMissingFileOpensTheLinkSheetToRefresh)
{
    const std::filesystem::path csv = files / "gone.csv";
    write(csv, "x,y\n1,2\n2,3\n");
    auto &menu = DSServices::shared().fileMenu;
    const auto kept = menu.openFiles;
    menu.openFiles = [&](const QStringList &, const QString &, QWidget *) {
        return QStringList{QString::fromStdString(csv.string())};
    };
    DSTable *target = openLinkSheet();
    ASSERT_TRUE(target);
    QTest::mouseClick(linkSheet()->step1_controller->file_button, Qt::LeftButton);
    menu.openFiles = kept;
    saveLink(2, "link-sheet-step2-csv");
    ASSERT_FALSE(HasFatalFailure());
    // Removed after the link was saved, so the link is good and its source is gone.
    std::filesystem::remove(csv);
    refresh();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s->sheet()->isVisible());
    // This flag marks the Refresh mode, in which the end of the sheet also refreshes the table.
    EXPECT_TRUE(s->should_reload_immediately);
    EXPECT_EQ(s->state, 0);
    // The sheet opens on step 1 with the file that could not be found, so the user sees which one
    // to replace.
    EXPECT_EQ(s->step1_controller->url_box->text(), QStringLiteral("gone.csv"));
    screenshot(s->sheet(), "link-sheet-refresh-mode-step1");
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    // If the flag stayed set, the next link made in this sheet would be treated as a refresh.
    EXPECT_FALSE(s->should_reload_immediately);
    // The sheet takes the place of an error message; the two must not both appear.
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
}

// An importer that reads no table and says nothing of why.
class SilentImporter : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;
    DSDataTable *tableForLink(DSExternalTableLink *, const std::string &, const DSManagedObjectModel *,
                              DSError *) override
    {
        // Null without touching the error, which is what tells this outcome from a failure that
        // can be explained.
        return nullptr;
    }
};

// A refresh that finds no table and no error opens the link sheet to
// refresh, rather than reporting an error of its own making.
TEST_P(LinkSheetSources, ARefreshThatFindsNoTableOpensTheLinkSheet)
{
    const std::filesystem::path csv = files / "silent.csv";
    write(csv, "x,y\n1,2\n");
    auto &menu = DSServices::shared().fileMenu;
    const auto kept = menu.openFiles;
    menu.openFiles = [&](const QStringList &, const QString &, QWidget *) {
        return QStringList{QString::fromStdString(csv.string())};
    };
    DSTable *target = openLinkSheet();
    ASSERT_TRUE(target);
    QTest::mouseClick(linkSheet()->step1_controller->file_button, Qt::LeftButton);
    menu.openFiles = kept;
    saveLink(2, "link-sheet-step2-silent");
    ASSERT_FALSE(HasFatalFailure());
    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    // Started directly with the silent importer, since the menu's refresh would choose the
    // importer by the kind of the source and read the file.
    ds_document_import::beginReload(doc, std::make_shared<SilentImporter>(csv.string()), link);
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    // The importer's result comes back through the queues, so the sheet opens some time after the
    // call.
    ASSERT_TRUE(spin_until([s] { return s->sheet()->isVisible(); }));
    EXPECT_TRUE(s->should_reload_immediately);
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    // Next, then Refresh: the table is read again from the file.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(s->state, 1);
    // In this mode the button of step 2 reads "Refresh" where it otherwise reads "Save Link".
    EXPECT_EQ(s->save_link_button->text(), QStringLiteral("Refresh"));
    screenshot(s->sheet(), "link-sheet-refresh-mode-step2");
    // The file grows from one row to two after step 2 has opened. The two records below can
    // therefore come from a new reading alone and not from what the sheet had read.
    write(csv, "x,y\n1,2\n3,4\n");
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    ASSERT_TRUE(spin_until([] { return ds_document_import::runningImportCount() == 0; }));
    EXPECT_EQ(target->numberOfRecords(), 2);
    // The mode ends with a completed refresh as it does with a cancelled one.
    EXPECT_FALSE(s->should_reload_immediately);
}

// The sheet-path pop-up shows for the sources that hold several tables, its
// label by kind; plain text gets the delimiter choice.
TEST_P(LinkSheetSources, TheOptionsFollowTheKindOfSource)
{
    // A source and the options step 2 must show for it. An empty label means no pop-up for a path
    // within the source.
    struct Case {
        std::string file;
        QString label; // empty: no sheet-path pop-up
        bool plain_text;
    };
    const std::string fixtures = KORVID_TEST_FIXTURES;
    const Case cases[] = {
        {fixtures + "/sheets/edge.xlsx", QStringLiteral("Refresh from sheet:"), false},
        {fixtures + "/sqlite/tables.sqlite", QStringLiteral("Refresh from table:"), false},
        {fixtures + "/rdata/workspace.RData", QStringLiteral("Refresh from variable:"), false},
        {fixtures + "/json/nested.json", QStringLiteral("Path to data (array of objects):"), false},
        {fixtures + "/csv/tabbed.txt", QString(), true},
        {fixtures + "/csv/kinds.csv", QString(), false},
    };
    auto &menu = DSServices::shared().fileMenu;
    const auto kept = menu.openFiles;
    for (const Case &k : cases) {
        menu.openFiles = [&](const QStringList &, const QString &, QWidget *) {
            return QStringList{QString::fromStdString(k.file)};
        };
        // A new empty table in each round, because the menu offers to create a link for an
        // unlinked table.
        ASSERT_TRUE(openLinkSheet());
        DSLinkToDataSourceSheetDelegate *s = linkSheet();
        QTest::mouseClick(s->step1_controller->file_button, Qt::LeftButton);
        EXPECT_EQ(s->step1_controller->url_box->text(),
                  QString::fromStdString(std::filesystem::path(k.file).filename().string()));
        QTest::mouseClick(s->save_link_button, Qt::LeftButton);
        ASSERT_EQ(s->state, 1) << k.file << ": " << doc->presentedErrors().join("; ").toStdString();
        DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
        // The pop-up and its label show together or not at all, so one comparison serves both
        // kinds of case.
        EXPECT_EQ(step2->spreadsheet_options_view->isVisibleTo(step2->main_view), !k.label.isEmpty()) << k.file;
        if (!k.label.isEmpty()) {
            EXPECT_EQ(step2->spreadsheet_path_text_field->text(), k.label) << k.file;
            // The sheets, tables, variables or paths found in the file fill the pop-up; an empty
            // one would leave nothing to choose.
            EXPECT_GT(step2->spreadsheet_path_button->count(), 0) << k.file;
        }
        // The delimiter can be chosen for the .txt file. The .csv file is text as well, but its
        // kind already settles the delimiter.
        EXPECT_EQ(step2->plain_text_options_view->isVisibleTo(step2->main_view), k.plain_text) << k.file;
        if (k.file.find("edge.xlsx") != std::string::npos)
            screenshot(s->sheet(), "link-sheet-step2-spreadsheet");
        if (k.plain_text)
            screenshot(s->sheet(), "link-sheet-step2-plain-text");
        QTest::mouseClick(s->cancel_button, Qt::LeftButton); // Back
        // The click before this one went back to step 1; this one ends the sheet and leaves the
        // table unlinked.
        QTest::mouseClick(s->cancel_button, Qt::LeftButton);
        EXPECT_FALSE(s->sheet()->isVisible());
    }
    menu.openFiles = kept;
}


// The table query options popover on a query of a document's link, its
// columns of every kind.
class TableQueryOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = new_document();
        DSManagedObjectContext *context = doc->managedObjectContext();
        link = context->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
        query = context->insertNewObject<DSDatabaseTableQuery>("DSDatabaseTableQuery");
        // The link and the query are made by hand in the document's store, without a server, and
        // each is told of the other.
        query->setOwner(link);
        link->setDatabase_query(query);
        controller = new DSDatabaseTableQueryOptionsViewController(doc);
        controller->setDocument(doc);
        // The controller's widgets are made here, so it has to run before a query is shown.
        controller->awakeFromNib();
    }
    void TearDown() override
    {
        // Closing the popover writes the conditions to the query, which belongs to the document,
        // so it must happen before the document goes.
        if (controller->popover() && controller->popover()->isShown())
            controller->popover()->closePopover();
        doc->close();
        delete doc;
    }
    // Columns by name and kind, in order.
    std::vector<DSExternalColumnLink *> columns(const std::vector<std::pair<const char *, int64_t>> &kinds)
    {
        std::vector<DSExternalColumnLink *> out;
        for (const auto &[name, type] : kinds) {
            auto *c = doc->managedObjectContext()->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
            c->setSource_column_name(name);
            c->setSource_column_type(type);
            // The number made so far is the index, so the first column gets 0 and the next 1, in
            // the order of the list. A second call adds its links beside those of the first.
            c->setSource_column_index(int64_t(out.size()));
            c->setTable_link(link);
            out.push_back(c);
        }
        return out;
    }
    void show(const std::vector<DSExternalColumnLink *> &links)
    {
        // The query is set before the popover opens, because its rows are built from the query's
        // conditions or, without any, from the first column.
        controller->setTableQuery(query, links);
        controller->showPopoverRelativeToView(doc->document_window(), DSMaxYEdge);
        ASSERT_TRUE(controller->popover()->isShown());
    }
    static QStringList items(QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    DSStatDocument *doc = nullptr;
    DSExternalTableLink *link = nullptr;
    DSDatabaseTableQuery *query = nullptr;
    DSDatabaseTableQueryOptionsViewController *controller = nullptr;
};

// A query without conditions opens with one row on its first column; a bit
// column's row shows too (it has the operators a number 0 or 1 takes).
TEST_F(TableQueryOptions, TheDefaultRowIsOnTheFirstColumnOfEveryKind)
{
    // A column kind with the operator and value its default row must show.
    struct Case {
        int64_t type;
        const char *op;
        QString value;
    };
    // Taken in UTC like the default it is compared with; the local date can differ from it near
    // midnight.
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    const Case cases[] = {
        {DSSourceColumnNumber, "is greater than", QStringLiteral("0")},
        {DSSourceColumnText, "is", QString()},
        {DSSourceColumnBit, "is", QStringLiteral("1")},
        {DSSourceColumnBoolean, "is", QStringLiteral("true")},
        {DSSourceColumnDate, "is", today},
    };
    for (const Case &k : cases) {
        // The column under test stands first and a text column second, so a row that ignored the
        // order would show "other".
        show(columns({{"first", k.type}, {"other", DSSourceColumnText}}));
        ASSERT_EQ(controller->conditionRows().size(), 1u) << k.type;
        const auto &row = controller->conditionRows().front();
        EXPECT_EQ(row.column->currentText(), QStringLiteral("first")) << k.type;
        EXPECT_EQ(row.op->currentText(), QString::fromLatin1(k.op)) << k.type;
        EXPECT_EQ(row.value->text(), k.value) << k.type;
        if (k.type == DSSourceColumnBit)
            screenshot(controller->popover(), "table-query-options-bit");
        controller->popover()->closePopover();
        EXPECT_FALSE(controller->popover()->isShown()) << k.type;
        // Closing has written the default row as a condition. It is cleared, or the next round
        // would open with that condition and not with a default of its own.
        query->setPredicate(DSValue());
    }
    // A column of no known kind gets no row at all.
    show(columns({{"blob", DSSourceColumnUnsupported}}));
    EXPECT_TRUE(controller->conditionRows().empty());
    // The button is not a member of the controller, so it is found by its object name.
    QTest::mouseClick(controller->content_view->findChild<QPushButton *>(QStringLiteral("add_condition_button")),
                      Qt::LeftButton);
    EXPECT_TRUE(controller->conditionRows().empty()) << "no column takes a condition";
}

TEST_F(TableQueryOptions, OperatorsFollowTheColumnKind)
{
    const std::pair<int64_t, QStringList> cases[] = {
        {DSSourceColumnNumber,
         {"is", "is not", "is greater than", "is greater than or equal to", "is less than", "is less than or equal to"}},
        {DSSourceColumnText, {"is", "is not", "begins with", "contains", "ends with", "matches", "is like"}},
        {DSSourceColumnDateTime,
         {"is", "is not", "is greater than", "is greater than or equal to", "is less than", "is less than or equal to"}},
        {DSSourceColumnTimeOfDay, {"is less than", "is greater than or equal to"}},
        {DSSourceColumnBoolean, {"is"}},
        {DSSourceColumnBit, {"is", "is not"}},
    };
    // The supported columns get the same name, so the rows below tell them apart by their place in
    // the pop-up.
    std::vector<std::pair<const char *, int64_t>> kinds;
    for (const auto &[type, ops] : cases)
        kinds.emplace_back("c", type);
    // Added last, so that leaving it out does not shift the others: entry i of the pop-up is still
    // case i.
    kinds.emplace_back("unsupported", DSSourceColumnUnsupported);
    show(columns(kinds));
    const auto &row = controller->conditionRows().front();
    EXPECT_EQ(row.column->count(), int(std::size(cases))) << "the unsupported column is not offered";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // activated() follows by hand, because the row renews its operators on a user's choice.
        // The rows are then read again from the controller.
        row.column->setCurrentIndex(i);
        emit row.column->activated(i);
        const auto &current = controller->conditionRows().front();
        EXPECT_EQ(items(current.op), cases[i].second) << cases[i].first;
    }
}

// A row that cannot be read keeps the popover open and says which row;
// nothing is dropped. Mended, the conditions are written on close, even with
// the conditions box off.
TEST_F(TableQueryOptions, ARowThatCannotBeReadIsNamedAndKept)
{
    show(columns({{"weight", DSSourceColumnNumber}, {"flag", DSSourceColumnBit}}));
    ASSERT_EQ(controller->conditionRows().size(), 1u);
    // The second row sits on flag, as the message about it and the stored condition show further
    // down.
    controller->addConditionRow(1);
    ASSERT_EQ(controller->conditionRows().size(), 2u);
    controller->conditionRows()[0].value->setText(QStringLiteral("2.5"));
    controller->conditionRows()[1].value->setText(QStringLiteral("7"));
    // 2.5 is a good number and 7 is no bit. The close is refused for the second row, and the first
    // is not stored by itself either: the conditions are written together or not at all.
    controller->popover()->closePopover();
    EXPECT_TRUE(controller->popover()->isShown());
    EXPECT_TRUE(controller->conditions_error_field->isVisibleTo(controller->content_view));
    EXPECT_EQ(controller->conditions_error_field->text(), QStringLiteral("Condition 2: “7” is not 0 or 1."));
    EXPECT_TRUE(query->predicate().isNull()) << "nothing written yet";
    screenshot(controller->popover(), "table-query-options-error");
    // The other way round: now the first row is wrong and the second right. The messages count
    // from 1, while the rows here are indexed from 0.
    controller->conditionRows()[0].value->setText(QStringLiteral("heavy"));
    controller->conditionRows()[1].value->setText(QStringLiteral("0"));
    controller->popover()->closePopover();
    EXPECT_EQ(controller->conditions_error_field->text(), QStringLiteral("Condition 1: “heavy” is not a number."));
    controller->conditionRows()[0].value->setText(QStringLiteral("2.5"));
    controller->popover()->closePopover();
    EXPECT_FALSE(controller->popover()->isShown());
    ASSERT_FALSE(query->predicate().isNull());
    // The box that applies the conditions was not ticked. They are stored all the same, so the
    // user's typing is there when the box is ticked later.
    EXPECT_FALSE(query->apply_predicate());
    DSError error;
    // The conditions are stored as text in the predicate format, so they are parsed back to look
    // at their parts.
    DSPredicateRef stored = DSPredicate::predicateWithFormat(query->predicate().stringValue(), &error);
    ASSERT_TRUE(stored) << error.message;
    const DSCompoundPredicate *group = stored->asCompound();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->subpredicates().size(), 2u);
    const DSComparisonPredicate *first = group->subpredicates()[0]->asComparison();
    const DSComparisonPredicate *second = group->subpredicates()[1]->asComparison();
    ASSERT_TRUE(first && second);
    // The operator was not touched, so it is the default for a number column.
    EXPECT_EQ(first->predicateOperatorType(), DSComparisonPredicate::OperatorType::GreaterThan);
    EXPECT_EQ(first->rightExpression().constantValue().doubleValue(), 2.5);
    // The column's name is held as a constant on the left side of the comparison, not as a key
    // path.
    EXPECT_EQ(*second->leftExpression().constantValue().string(), "flag");
    EXPECT_EQ(second->rightExpression().constantValue().doubleValue(), 0.0);

    // Opened again, the rows are those written.
    show(controller->column_links.empty() ? link->sortedColumnLinks() : controller->column_links);
    // Two rows and not the single default one: the stored conditions take its place.
    ASSERT_EQ(controller->conditionRows().size(), 2u);
    EXPECT_EQ(controller->conditionRows()[1].column->currentText(), QStringLiteral("flag"));
    EXPECT_EQ(controller->conditionRows()[1].value->text(), QStringLiteral("0"));
}

TEST_F(TableQueryOptions, SortColumnDirectionWordsAndRowDisposition)
{
    show(columns({{"when", DSSourceColumnDate}, {"flag", DSSourceColumnBit}, {"name", DSSourceColumnText}}));
    controller->sort_by_checkbox->click();
    // The sort settings are written as soon as they change, while the conditions wait for the
    // close.
    EXPECT_TRUE(query->apply_sort());
    // A blank entry comes first, so entry 1 is the first column and entry 0 stands for no sort
    // column.
    EXPECT_EQ(items(controller->sort_by_button), (QStringList{QString(), "when", "flag", "name"}));
    // The words for the two directions follow the kind of the column: a date, a bit, a text, and
    // none. The descending one comes first each time. Entry 0 stands last, so that the check after
    // the loop finds the blank entry chosen.
    const std::pair<int, QStringList> cases[] = {
        {1, {"Newest first", "Oldest first"}},
        {2, {"Largest first", "Smallest first"}},
        {3, {"Z to A", "A to Z"}},
        {0, {"Descending", "Ascending"}},
    };
    for (const auto &[item, words] : cases) {
        controller->sort_by_button->setCurrentIndex(item);
        emit controller->sort_by_button->activated(item);
        EXPECT_EQ(items(controller->sort_ascending_matrix), words) << item;
    }
    EXPECT_FALSE(query->hasValueForKey("sort_by_column_name")) << "the blank item stores no sort column";
    controller->row_disposition_matrix->setCurrentIndex(1);
    emit controller->row_disposition_matrix->activated(1);
    // The place in the pop-up is what is stored, here 1 for the second choice.
    EXPECT_EQ(query->row_disposition().toInt64(), 1);
    screenshot(controller->popover(), "table-query-options-popover");
}

// The source box: a file by its name and icon, a server with the database
// icon and no password, a web address with the icon of its file type once
// the download tells it; a long address is shortened in its middle.
TEST(SourceBox, ShowsEachKindOfSource)
{
    // An address, the type reported for it by the download if there is one, and the text and icon
    // expected.
    struct Case {
        QString url;
        QString uti;
        QString text;
        QString image;
    };
    // A database address keeps its user and loses its password, so "ann:pw@" becomes "ann@". A web
    // address loses both. The web address with a type shows that type's icon instead of the
    // general one.
    const Case cases[] = {
        {QStringLiteral("/home/ann/data/fish.csv"), QString(), QStringLiteral("fish.csv"), QStringLiteral("file")},
        {QStringLiteral("pgsql://ann:pw@db.example:5433/fish"), QString(), QStringLiteral("pgsql://ann@db.example:5433/fish"),
         QStringLiteral("database")},
        {QStringLiteral("mysql://ann@db.example/fish"), QString(), QStringLiteral("mysql://ann@db.example/fish"),
         QStringLiteral("database")},
        {QStringLiteral("https://ann:pw@example.org/fish.csv"), QString(), QStringLiteral("https://example.org/fish.csv"),
         QStringLiteral("url")},
        {QStringLiteral("https://example.org/get?id=3"), QStringLiteral("org.openxmlformats.spreadsheetml.sheet"),
         QStringLiteral("https://example.org/get?id=3"), QStringLiteral("type:org.openxmlformats.spreadsheetml.sheet")},
        {QString(), QString(), QString(), QString()},
    };
    for (const Case &k : cases) {
        // A new box in each round, so a type set for one address cannot reach the next.
        DSURLBox box;
        box.setURL(k.url);
        if (!k.uti.isEmpty())
            box.setUTI(k.uti);
        EXPECT_EQ(box.text(), k.text) << k.url.toStdString();
        // Without an address the box is empty and has no icon either.
        EXPECT_EQ(box.hasImage(), !k.url.isEmpty()) << k.url.toStdString();
        if (box.hasImage()) {
            EXPECT_EQ(box.imageKind(), k.image) << k.url.toStdString();
        }
    }

    DSURLBox box;
    box.setURL(QStringLiteral("https://example.org/get"));
    box.setUTI(QStringLiteral("public.json"));
    // The same address set a second time, as when the sheet refreshes its view; the type learned
    // from the download must survive that.
    box.setURL(QStringLiteral("https://example.org/get"));
    EXPECT_EQ(box.UTI(), QStringLiteral("public.json")) << "the same address keeps its type";
    box.setURL(QStringLiteral("https://example.org/other"));
    EXPECT_TRUE(box.UTI().isEmpty()) << "another address drops it";

    const QString address = QStringLiteral("pgsql://ann@a-very-long-host-name.example.org:5433/a_very_long_database_name");
    box.setURL(address);
    // 160 is far too narrow for the address. The box is then shown, because the shortening depends
    // on the width the layout gives the label.
    box.resize(160, 44);
    box.show();
    QCoreApplication::processEvents();
    const QString shown = box.pathTextField()->text();
    EXPECT_NE(shown, address);
    // U+2026 is the ellipsis. With the start and the end checked as well, the cut must lie between
    // them.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("pg"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("name"))) << shown.toStdString();
}

TEST(DatabaseServerList, DropsMoveRowsAndIgnoreRowsThatDoNotExist)
{
    // Reads the hosts back from the stored list and not from the controller, so what is checked is
    // what was saved.
    auto hosts = [] {
        std::vector<std::string> out;
        for (const auto &[h, n] : ds_database_servers::serverArray())
            out.push_back(h);
        return out;
    };
    auto reset = [] { ds_database_servers::setServerArray({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}); };
    DSDatabaseServerListController list;
    // Drag text, the row it is dropped before, the order expected, and whether the drop counts as
    // a move. The text holds row numbers joined by dashes.
    struct Case {
        const char *text;
        int row;
        std::vector<std::string> expected;
        bool moved;
    };
    // Dropping 0-1 at 4 puts a and b before e, counted in the list as it was: c, d, a, b, e. In
    // "x-1-1" the x is passed over and the row 1 counts once. Rows 99 and 7 do not exist, and the
    // places 6 and -1 lie outside a list of five.
    const Case cases[] = {
        {"0-1", 4, {"c", "d", "a", "b", "e"}, true},
        {"3", 0, {"d", "a", "b", "c", "e"}, true},
        {"2", 2, {"a", "b", "c", "d", "e"}, false},
        {"4", 5, {}, true},
        {"99-7", 1, {"a", "b", "c", "d", "e"}, false},
        {"-1", 1, {"a", "b", "c", "d", "e"}, false},
        {"x-1-1", 0, {"b", "a", "c", "d", "e"}, true},
        {"0", 6, {"a", "b", "c", "d", "e"}, false},
        {"0", -1, {"a", "b", "c", "d", "e"}, false},
    };
    for (const Case &c : cases) {
        // Each case starts from a to e again, since an accepted drop changes the stored list.
        reset();
        // Moving the last row to the end leaves the order as it was.
        const std::vector<std::string> expected =
            c.expected.empty() ? std::vector<std::string>{"a", "b", "c", "d", "e"} : c.expected;
        EXPECT_EQ(list.acceptDrop({QString::fromLatin1(c.text)}, c.row), c.moved) << c.text << " at " << c.row;
        EXPECT_EQ(hosts(), expected) << c.text << " at " << c.row;
    }
    // The rows are given out of order and written in ascending order.
    EXPECT_EQ(DSDatabaseServerListController::pasteboardTextForRows({5, 0, 2}), QStringLiteral("0-2-5"));

    // Deleting every server leaves the computer's name standing for localhost.
    reset();
    list.showWindow();
    // With every row selected one click empties the list, which is the case the chooser below has
    // to cope with.
    list.table->selectAll();
    QTest::mouseClick(list.delete_button, Qt::LeftButton);
    EXPECT_TRUE(ds_database_servers::serverArray().empty());
    DSDatabaseServerChooserViewController chooser;
    chooser.awakeFromNib();
    chooser.updateServerList();
    // The one entry left is not a stored server. Its text may be the computer's name, but its data
    // is "localhost", which is what a connection uses.
    ASSERT_EQ(chooser.host_button->count(), 1);
    EXPECT_EQ(chooser.host_button->currentData().toString(), QStringLiteral("localhost"));
    list.closeWindow();
}

TEST(DatabaseServerList, FriendlyNames)
{
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("pgsql://ann@db.example:5433/"), "ann@db.example:5433 (PostgreSQL)");
    // The usual port, 5432 for PostgreSQL and 3306 for MySQL, is left out; 5433 is shown.
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("pgsql://ann@db.example:5432/"), "ann@db.example (PostgreSQL)");
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("mysql://db.example:3306/"), "db.example (MySQL)");
    // An address without a port is read as port 0, which is not the usual 3306, so it is shown.
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("mysql://db.example/"), "db.example:0 (MySQL)");
}

TEST(SQLHighlighter, ClassesColoursAndCompletions)
{
    QTextDocument text;
    SQLSyntaxHighlighter highlighter(&text);
    highlighter.setTableNames({QStringLiteral("fish")});
    highlighter.setColumnNames({QStringLiteral("weight")});
    // Reserved words are recognised in either case, while table names must match exactly: "fish"
    // is a table and "Fish" is plain text. "x1" contains a digit but does not count as a number.
    const std::pair<const char *, SQLSyntaxHighlighter::TokenClass> cases[] = {
        {"select", SQLSyntaxHighlighter::Reserved}, {"SELECT", SQLSyntaxHighlighter::Reserved},
        {"fish", SQLSyntaxHighlighter::Table},      {"Fish", SQLSyntaxHighlighter::Normal},
        {"weight", SQLSyntaxHighlighter::Column},   {"<=", SQLSyntaxHighlighter::Operator},
        {"3.14", SQLSyntaxHighlighter::Number},     {"x1", SQLSyntaxHighlighter::Normal},
    };
    for (const auto &[token, expected] : cases)
        EXPECT_EQ(highlighter.classifyToken(QString::fromLatin1(token)), expected) << token;
    EXPECT_EQ(SQLSyntaxHighlighter::reservedWords().size(), 219);
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QStringLiteral("sel")).contains(QStringLiteral("SELECT")));
    // One lower-case letter is enough to find a word, and the completion is given in capitals.
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QStringLiteral("x")).contains(QStringLiteral("XOR")));
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QStringLiteral("qq")).isEmpty());
    // An empty word gives nothing; as a prefix it would otherwise match the whole list.
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QString()).isEmpty());

    // The word at the end of the text keeps its colour until the next character.
    text.setPlainText(QStringLiteral("select"));
    highlighter.rehighlight();
    // While "select" ends the text it may still grow into a longer word, so it gets no colour yet.
    EXPECT_TRUE(text.firstBlock().layout()->formats().isEmpty());
    text.setPlainText(QStringLiteral("select "));
    highlighter.rehighlight();
    const auto formats = text.firstBlock().layout()->formats();
    // One coloured range, for the word; the space that completed it has none.
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].format.foreground().color(), SQLSyntaxHighlighter::colorForClass(SQLSyntaxHighlighter::Reserved));
}

} // namespace
