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
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "DSColumn.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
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
#include "db_test_servers.h"
#include "ds_main_queue.h"

namespace {

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

bool spin_until(const std::function<bool()> &done, double seconds = 30)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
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
    const QByteArray dir = qgetenv("KORVID_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    widget->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A private home for the program: its user defaults, a session bus and a
// keyring, so that a saved password can be looked for. Made once, before
// any test, after the servers have started.
class SheetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        (void)DSTestServers::shared();
        char pattern[] = "/tmp/korvid-dbsheets.XXXXXX";
        home = ::mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        const std::string bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t newline = bus.find('\n');
        ASSERT_NE(newline, std::string::npos) << "no session bus could be started";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.substr(0, newline).c_str(), 1);
        bus_pid = std::atoi(bus.c_str() + newline + 1);
        run("printf unlock | gnome-keyring-daemon --unlock --components=secrets");
        const std::string pid = run("for p in $(pgrep -x gnome-keyring-d); do grep -qz '^HOME=" + home +
                                    "$' /proc/$p/environ && echo $p; done");
        keyring_pid = std::atoi(pid.c_str());
        ASSERT_GT(keyring_pid, 0) << "no keyring daemon could be started";

        static int argc = 1;
        static char name[] = "test_database_sheets";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    void TearDown() override
    {
        if (keyring_pid > 0)
            ::kill(keyring_pid, SIGKILL); // it ignores SIGTERM
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    std::string home;
    int bus_pid = 0;
    int keyring_pid = 0;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SheetsEnvironment);

class DatabaseSheets : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        doc = new DSStatDocument;
        DSError error;
        ASSERT_TRUE(doc->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
        doc->makeWindowControllers();
        doc->windowControllerDidLoadNib();
        doc->showWindows();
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
        doc->rebuildToolbar();
        for (QAction *a : doc->currentToolbar()->actions())
            if (a->objectName().startsWith(QLatin1String(prefix)))
                return a;
        return nullptr;
    }

    DSImportDatabaseSheetDelegate *sheet() const
    {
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
        ASSERT_FALSE(HasFatalFailure());
        screenshot(s->sheet(), pgsql() ? "database-server-chooser-pgsql" : "database-server-chooser-mysql");
        QTest::mouseClick(c->next_button, Qt::LeftButton);
        ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    }

    // Fills a server chooser as a user does: the kind, a new server, the
    // port, the user and the password.
    void fillChooser(DSDatabaseServerChooserViewController *c, const QString &password, bool save)
    {
        QTest::mouseClick(pgsql() ? c->pgsql_button.data() : c->mysql_button.data(), Qt::LeftButton);
        QTest::mouseClick(c->add_server_button, Qt::LeftButton);
        ASSERT_TRUE(c->host_text_field->isVisible());
        QTest::keyClicks(c->host_text_field, QString::fromStdString(server.host));
        QTest::mouseClick(c->save_new_server_button, Qt::LeftButton);
        ASSERT_EQ(c->host_button->currentData().toString().toStdString(), server.host);
        c->nonstandard_port_checkbox->click();
        ASSERT_TRUE(c->port_text_field->isEnabled());
        c->port_text_field->clear();
        QTest::keyClicks(c->port_text_field, QString::number(server.port));
        c->username_text_field->clear();
        QTest::keyClicks(c->username_text_field, QStringLiteral("korvid"));
        c->secure_password_text_field->clear();
        QTest::keyClicks(c->secure_password_text_field, password);
        if (save)
            c->save_password_checkbox->click();
        ASSERT_EQ(c->save_password, save);
    }

    // Step 2: the database chosen from the server's list, loaded.
    void chooseDatabase(const std::string &name)
    {
        DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
        QComboBox *names = step2->db_name_chooser_controller->database_name_button;
        ASSERT_TRUE(names->isVisibleTo(step2->step2_view));
        const int index = names->findText(QString::fromStdString(name));
        ASSERT_GT(index, 0) << name;
        names->setCurrentIndex(index);
        emit names->activated(index);
        ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
    }

    QTreeWidgetItem *tableItem(const std::string &name) const
    {
        QTreeWidget *tree = sheet()->step2()->database_tables_table;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(1).toStdString() == name ||
                tree->topLevelItem(i)->text(1).endsWith(QStringLiteral(".") + QString::fromStdString(name)))
                return tree->topLevelItem(i);
        return nullptr;
    }

    bool waitForImports()
    {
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
    const std::string table = std::string("sheet_fish_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                    " (id INTEGER, weight DOUBLE PRECISION, label VARCHAR(10)); INSERT INTO " + table +
                    " VALUES (1, 2.5, 'a'), (2, 3.5, 'b');"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);

    // A wrong password is refused and shows why; nothing is saved.
    chooseServer(QStringLiteral("wrong pw"), true);
    ASSERT_FALSE(HasFatalFailure());
    DSDatabaseServerChooserViewController *c = sheet()->server_chooser();
    EXPECT_EQ(sheet()->step(), 1);
    EXPECT_TRUE(c->connection_error_view->isVisibleTo(c->main_view));
    EXPECT_FALSE(c->connection_error_text_field->text().isEmpty())
        << c->connection_error_short_string.toStdString() << " / " << c->connection_error_long_string.toStdString();
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt);
    c->closeSheet();
    EXPECT_FALSE(sheet()->sheet()->isVisible());

    // The right one, without consent: listed, not saved.
    chooseServer(QStringLiteral("secret pw"), false);
    ASSERT_EQ(sheet()->step(), 2) << c->connection_error_long_string.toStdString();
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
    ASSERT_TRUE(sheet()->server_databases());
    chooseDatabase("korvid");
    DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
    EXPECT_TRUE(step2->loading_error_string.isEmpty()) << step2->loading_error_string.toStdString();
    QTreeWidgetItem *item = tableItem(table);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(2), QStringLiteral("3 columns"));
    ASSERT_EQ(item->childCount(), 3);
    EXPECT_EQ(item->child(1)->text(2), QStringLiteral("Numeric"));
    EXPECT_EQ(item->child(2)->text(2), QStringLiteral("Text"));
    screenshot(sheet()->sheet(), pgsql() ? "database-import-step2-pgsql" : "database-import-step2-mysql");

    // Only this table, without its label column.
    QTest::mouseClick(step2->uncheck_all_tables_button, Qt::LeftButton);
    EXPECT_FALSE(step2->import_button->isEnabled());
    item = tableItem(table);
    item->setCheckState(0, Qt::Checked);
    item = tableItem(table);
    item->child(2)->setCheckState(0, Qt::Unchecked);
    item = tableItem(table);
    EXPECT_EQ(item->text(2), QStringLiteral("2 columns"));
    ASSERT_TRUE(step2->import_button->isEnabled());
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_FALSE(sheet()->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    DSTable *imported = doc->active_table();
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->numberOfRecords(), 2);
    EXPECT_EQ(imported->sortedColumns().size(), 2u);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->source_url().find("secret"), std::string::npos);
    EXPECT_FALSE(link->hasValueForKey("source_password"));
    // The server is remembered among the recent ones, without its password.
    const std::vector<std::string> recent = ds_database_servers::recentURLs();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front().find("secret"), std::string::npos);

    // Rows change on the server; Reload brings them.
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3, 4.5, 'c'); DELETE FROM " + table + " WHERE id = 1;"));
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
    ASSERT_EQ(sheet()->step(), 2);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), "secret pw") << "saved with consent";

    // A database that does not exist is named and forgotten.
    DSImportDatabaseStep2ViewController *step2 = sheet()->step2();
    step2->didSetDatabaseName("no_such_database");
    ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
    EXPECT_EQ(step2->loading_error_string, QStringLiteral("Unknown database"));
    EXPECT_FALSE(step2->server_database_name);
    EXPECT_FALSE(step2->import_button->isEnabled());

    chooseDatabase("korvid");
    step2->import_what_button->setCurrentIndex(1);
    emit step2->import_what_button->activated(1);
    QPlainTextEdit *text = step2->sql_query_input_controller->custom_sql_text_view;
    ASSERT_TRUE(text->isVisibleTo(step2->step2_view));
    // A query that the server refuses keeps the sheet open with its words.
    QTest::keyClicks(text, QStringLiteral("SELECT nothing FROM ") + QString::fromStdString(table));
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_TRUE(sheet()->sheet()->isVisible());
    EXPECT_FALSE(step2->loading_error_string.isEmpty());
    text->clear();
    QTest::keyClicks(text, QStringLiteral("SELECT id FROM ") + QString::fromStdString(table) +
                               QStringLiteral(" WHERE id > 1"));
    EXPECT_TRUE(step2->loading_error_string.isEmpty()) << "typing clears the error";
    QTest::mouseClick(step2->import_button, Qt::LeftButton);
    EXPECT_FALSE(sheet()->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_TRUE(doc->active_table());
    EXPECT_EQ(doc->active_table()->numberOfRecords(), 2);
    // The query is among the database's recent ones.
    const std::vector<std::string> recent = step2->sql_query_input_controller->recentQueries();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), "SELECT id FROM " + table + " WHERE id > 1");

    // A new session (no password kept in memory) finds it in the keyring.
    auto *link = dynamic_cast<DSExternalTableLink *>(doc->active_table()->external_link());
    ASSERT_TRUE(link);
    link->setSource_password(std::nullopt);
    EXPECT_EQ(link->source_password(), "secret pw");
    ds_url_delete_password_in_keychain(keyless);
}

INSTANTIATE_TEST_SUITE_P(Servers, DatabaseSheets, ::testing::Values("pgsql", "mysql"));

// ---- Pieces without a server.

// ---- The link sheet and the refresh prompt.

class LinkSheets : public DatabaseSheets {
protected:
    DSLinkToDataSourceSheetDelegate *linkSheet() const
    {
        return qobject_cast<DSLinkToDataSourceSheetDelegate *>(
            doc->sheetDelegate(QStringLiteral("link_to_data_source_sheet_delegate")));
    }
    DSDatabasePasswordPromptSheetDelegate *promptSheet() const
    {
        return qobject_cast<DSDatabasePasswordPromptSheetDelegate *>(
            doc->sheetDelegate(QStringLiteral("database_password_prompt_sheet_delegate")));
    }
    // The Table menu of the document's window, brought up to date as when
    // it opens.
    QAction *tableItem(const QString &title)
    {
        if (!table_menu) {
            table_menu_delegate = std::make_unique<DSTableMenuDelegate>();
            table_menu_delegate->setWindow(doc->document_window());
            table_menu = std::make_unique<QMenu>();
            table_menu_delegate->populateMenu(table_menu.get());
        }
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
        QApplication::processEvents();
    }
    void TearDown() override
    {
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
    ds_url_delete_password_in_keychain(keyless);
    DSTable *target = ds_document_tables::createEmptyTable(doc);
    doc->processPendingChanges();
    ASSERT_EQ(doc->active_table(), target);
    EXPECT_FALSE(tableItem(QStringLiteral("Refresh Table Data"))->isEnabled());

    // Table > Create Link to Data Source...: step 1 has no source yet.
    QAction *create = tableItem(QStringLiteral("Create Link to Data Source..."));
    ASSERT_TRUE(create && create->isEnabled());
    create->trigger();
    DSLinkToDataSourceSheetDelegate *s = linkSheet();
    ASSERT_TRUE(s && s->sheet() && s->sheet()->isVisible());
    DSLinkToDataSourceStep1ViewController *step1 = s->step1_controller;
    EXPECT_EQ(s->state, 0);
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("No source"));
    EXPECT_FALSE(s->save_link_button->isEnabled());

    // Database Server...: the chooser in its popover, filled as a user does.
    QTest::mouseClick(step1->db_button, Qt::LeftButton);
    ASSERT_TRUE(step1->db_popover->isShown());
    DSDatabaseServerChooserViewController *c = step1->db_chooser_controller;
    fillChooser(c, QStringLiteral("secret pw"), false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(c->next_button->text(), QStringLiteral("Save"));
    QTest::mouseClick(c->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([c] { return c->connection_state == 0; }));
    ASSERT_FALSE(step1->db_popover->isShown()) << c->connection_error_long_string.toStdString();
    EXPECT_EQ(step1->url_box->kindText(), pgsql() ? QStringLiteral("PostgreSQL server") : QStringLiteral("MySQL server"));
    EXPECT_EQ(step1->url_box->text().indexOf(QStringLiteral("secret")), -1) << step1->url_box->text().toStdString();
    ASSERT_TRUE(s->save_link_button->isEnabled());
    screenshot(s->sheet(), pgsql() ? "link-sheet-step1-pgsql" : "link-sheet-step1-mysql");

    // Next: the database and its table, the columns to link.
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    ASSERT_EQ(s->state, 1);
    DSLinkToDataSourceStep2ViewController *step2 = s->step2_controller;
    QComboBox *names = step2->db_name_chooser_controller->database_name_button;
    const int index = names->findText(QStringLiteral("korvid"));
    ASSERT_GT(index, 0);
    names->setCurrentIndex(index);
    emit names->activated(index);
    QComboBox *tables = step2->database_table_button;
    int found = -1;
    for (int i = 0; i < tables->count(); ++i)
        if (tables->itemText(i) == QString::fromStdString(table) ||
            tables->itemText(i).endsWith(QStringLiteral(".") + QString::fromStdString(table)))
            found = i;
    QStringList shown;
    for (int i = 0; i < tables->count(); ++i)
        shown << tables->itemText(i);
    ASSERT_GE(found, 0) << table << ": " << shown.join(", ").toStdString() << " / "
                        << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(tables->itemText(tables->count() - 1), QStringLiteral("Custom SQL..."));
    tables->setCurrentIndex(found);
    emit tables->activated(found);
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
    QTest::mouseClick(s->save_link_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();

    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isDatabaseURL());
    EXPECT_TRUE(link->path_within_source() == table || link->path_within_source() == "public." + table)
        << link->path_within_source();
    EXPECT_EQ(link->source_url().find("secret"), std::string::npos);
    EXPECT_FALSE(link->hasValueForKey("source_password"));
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
    EXPECT_EQ(tableItem(QStringLiteral("Edit Link to Data Source...")) != nullptr, true);

    // Refresh: the columns are made and the rows arrive.
    refresh();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_EQ(target->numberOfRecords(), 2);
    ASSERT_EQ(target->sortedColumns().size(), 2u);
    DSColumn *weight = target->sortedColumns()[1];
    EXPECT_EQ(weight->name(), "weight");
    EXPECT_EQ(weight->doubleValueAtIndex(1, 0), 3.5);

    // Rows change on the server; the refresh brings them.
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3, 4.5); DELETE FROM " + table + " WHERE id = 1;"));
    refresh();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    ASSERT_EQ(target->numberOfRecords(), 2);
    EXPECT_EQ(target->sortedColumns()[1]->doubleValueAtIndex(1, 0), 4.5);

    // A new session: the password is not known; the refresh asks for it in
    // the prompt sheet. A wrong one is refused there; the right one (not
    // saved) refreshes.
    link->setSource_password(std::nullopt);
    ASSERT_EQ(link->source_password(), std::nullopt);
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (4, 5.5);"));
    refresh();
    DSDatabasePasswordPromptSheetDelegate *prompt = promptSheet();
    ASSERT_TRUE(prompt && prompt->sheet() && prompt->sheet()->isVisible());
    EXPECT_TRUE(prompt->explanation_text_field->text().contains(QString::fromStdString(server.host)))
        << prompt->explanation_text_field->text().toStdString();
    DSDatabaseServerChooserViewController *pc = prompt->server_chooser();
    EXPECT_EQ(pc->next_button->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(pc->username_text_field->text(), QStringLiteral("korvid"));
    EXPECT_FALSE(pc->save_password_checkbox->isChecked());
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("wrong pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    EXPECT_TRUE(prompt->sheet()->isVisible());
    EXPECT_TRUE(pc->connection_error_view->isVisibleTo(pc->main_view));
    screenshot(prompt->sheet(), pgsql() ? "database-password-prompt-pgsql" : "database-password-prompt-mysql");
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    EXPECT_FALSE(prompt->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(target->numberOfRecords(), 3);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), std::nullopt) << "kept only with consent";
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
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(s->sheet()->isVisible());
    doc->processPendingChanges();
    EXPECT_EQ(target->data_link(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkSheets, ::testing::Values("pgsql", "mysql"));

TEST(DatabaseServerList, DropsMoveRowsAndIgnoreRowsThatDoNotExist)
{
    auto hosts = [] {
        std::vector<std::string> out;
        for (const auto &[h, n] : ds_database_servers::serverArray())
            out.push_back(h);
        return out;
    };
    auto reset = [] { ds_database_servers::setServerArray({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}); };
    DSDatabaseServerListController list;
    struct Case {
        const char *text;
        int row;
        std::vector<std::string> expected;
        bool moved;
    };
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
        reset();
        // Moving the last row to the end leaves the order as it was.
        const std::vector<std::string> expected =
            c.expected.empty() ? std::vector<std::string>{"a", "b", "c", "d", "e"} : c.expected;
        EXPECT_EQ(list.acceptDrop({QString::fromLatin1(c.text)}, c.row), c.moved) << c.text << " at " << c.row;
        EXPECT_EQ(hosts(), expected) << c.text << " at " << c.row;
    }
    EXPECT_EQ(DSDatabaseServerListController::pasteboardTextForRows({5, 0, 2}), QStringLiteral("0-2-5"));

    // Deleting every server leaves the computer's name standing for localhost.
    reset();
    list.showWindow();
    list.table->selectAll();
    QTest::mouseClick(list.delete_button, Qt::LeftButton);
    EXPECT_TRUE(ds_database_servers::serverArray().empty());
    DSDatabaseServerChooserViewController chooser;
    chooser.awakeFromNib();
    chooser.updateServerList();
    ASSERT_EQ(chooser.host_button->count(), 1);
    EXPECT_EQ(chooser.host_button->currentData().toString(), QStringLiteral("localhost"));
    list.closeWindow();
}

TEST(DatabaseServerList, FriendlyNames)
{
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("pgsql://ann@db.example:5433/"), "ann@db.example:5433 (PostgreSQL)");
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("pgsql://ann@db.example:5432/"), "ann@db.example (PostgreSQL)");
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("mysql://db.example:3306/"), "db.example (MySQL)");
    EXPECT_EQ(ds_database_servers::friendlyNameForURL("mysql://db.example/"), "db.example:0 (MySQL)");
}

TEST(SQLHighlighter, ClassesColoursAndCompletions)
{
    QTextDocument text;
    SQLSyntaxHighlighter highlighter(&text);
    highlighter.setTableNames({QStringLiteral("fish")});
    highlighter.setColumnNames({QStringLiteral("weight")});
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
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QStringLiteral("x")).contains(QStringLiteral("XOR")));
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QStringLiteral("qq")).isEmpty());
    EXPECT_TRUE(SQLSyntaxHighlighter::completionsForPartialWord(QString()).isEmpty());

    // The word at the end of the text keeps its colour until the next character.
    text.setPlainText(QStringLiteral("select"));
    highlighter.rehighlight();
    EXPECT_TRUE(text.firstBlock().layout()->formats().isEmpty());
    text.setPlainText(QStringLiteral("select "));
    highlighter.rehighlight();
    const auto formats = text.firstBlock().layout()->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].format.foreground().color(), SQLSyntaxHighlighter::colorForClass(SQLSyntaxHighlighter::Reserved));
}

} // namespace
