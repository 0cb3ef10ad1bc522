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
    // The layouts settle first, as they do before the screen shows them.
    QCoreApplication::processEvents();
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
        std::string why;
        ASSERT_TRUE(service.start("dbsheets", &why)) << why;

        static int argc = 1;
        static char name[] = "test_database_sheets";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    void TearDown() override { service.stop(); }

    DSPrivateSecretService service;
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
    // A database without tables says so and keeps its name for a custom query.
    if (pgsql()) {
        step2->didSetDatabaseName("postgres");
        ASSERT_TRUE(spin_until([step2] { return step2->state == 0; }));
        EXPECT_EQ(step2->loading_error_string, QStringLiteral("The database “postgres” holds no tables."));
        EXPECT_TRUE(step2->loading_error_view->isVisibleTo(step2->step2_view));
        EXPECT_EQ(step2->server_database_name, std::optional<std::string>("postgres"));
        screenshot(sheet()->sheet(), "database-import-step2-no-tables-pgsql");
    }

    chooseDatabase("korvid");
    ASSERT_TRUE(tableItem(table));
    EXPECT_EQ(tableItem(table)->text(2), QStringLiteral("1 column"));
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

// The refresh's prompt keeps the password in the keyring when the box is
// ticked; the next session's refresh finds it there and asks nothing.
TEST_P(LinkSheets, APasswordSavedAtTheRefreshPromptIsFoundNextTime)
{
    const std::string table = std::string("prompt_saved_") + GetParam();
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id INTEGER); INSERT INTO " +
                    table + " VALUES (1), (2);"));
    const std::string keyless = ds_url_deleting_password(url("korvid"));
    ds_url_delete_password_in_keychain(keyless);
    auto importer = DSDataImporterSQL::importerForURL(url());
    DSError error;
    DSExternalTableLink *made = ds_test_table_link(*importer, url(), table, &error, doc->managedObjectModel());
    ASSERT_TRUE(made) << error.message;
    ASSERT_TRUE(ds_document_import::beginImportOfTableLinks(doc, importer, {made}, 0));
    ASSERT_TRUE(waitForImports());
    DSTable *imported = doc->active_table();
    ASSERT_TRUE(imported);
    auto *link = dynamic_cast<DSExternalTableLink *>(imported->external_link());
    ASSERT_TRUE(link);

    // A new session: not known, asked for; the box ticked.
    link->setSource_password(std::nullopt);
    ASSERT_EQ(link->source_password(), std::nullopt);
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (3);"));
    refresh();
    DSDatabasePasswordPromptSheetDelegate *prompt = promptSheet();
    ASSERT_TRUE(prompt && prompt->sheet() && prompt->sheet()->isVisible());
    DSDatabaseServerChooserViewController *pc = prompt->server_chooser();
    pc->secure_password_text_field->clear();
    QTest::keyClicks(pc->secure_password_text_field, QStringLiteral("secret pw"));
    pc->save_password_checkbox->click();
    QTest::mouseClick(pc->next_button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([pc] { return pc->connection_state == 0; }));
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(imported->numberOfRecords(), 3);
    EXPECT_EQ(ds_url_password_in_keychain(keyless), "secret pw") << "saved with consent";
    EXPECT_FALSE(link->hasValueForKey("source_password")) << "never in the document";

    // The next session: found in the keyring, so the refresh asks nothing.
    link->setSource_password(std::nullopt);
    EXPECT_EQ(link->source_password(), "secret pw");
    ASSERT_TRUE(sql("INSERT INTO " + table + " VALUES (4);"));
    refresh();
    EXPECT_FALSE(prompt->sheet() && prompt->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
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

    struct Case {
        std::string database;
        QString shown; // empty: no reason shown, tables offered
    };
    std::vector<Case> cases = {{"no_such_database", QStringLiteral("no_such_database")}, {"korvid", QString()}};
    // The database every PostgreSQL server has, without tables of the user's.
    if (pgsql())
        cases.push_back({"postgres", QStringLiteral("The database “postgres” holds no tables.")});
    for (const Case &k : cases) {
        step2->didSetDatabaseName(k.database);
        step2->refreshView();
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
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkSheets, ::testing::Values("pgsql", "mysql"));

// The link sheet's file and web sources, without a server.
class LinkSheetSources : public LinkSheets {
protected:
    void SetUp() override
    {
        LinkSheets::SetUp();
        files = std::filesystem::temp_directory_path() / ("korvid-linksources-" + std::to_string(::getpid()));
        std::filesystem::create_directories(files);
    }
    void TearDown() override
    {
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
        refresh();
        // A web source is downloaded in the progress sheet first.
        EXPECT_TRUE(spin_until([this] {
            auto *progress = qobject_cast<DSDataImporterSheetDelegate *>(
                doc->sheetDelegate(QStringLiteral("data_importer_sheet_delegate")));
            return ds_document_import::runningImportCount() == 0 &&
                   !(progress && progress->sheet() && progress->sheet()->isVisible());
        }));
        EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
        std::vector<double> values;
        if (target->sortedColumns().size() > column)
            for (int64_t r = 0; r < target->numberOfRecords(); ++r)
                values.push_back(target->sortedColumns()[column]->doubleValueAtIndex(r, 0));
        return values;
    }
    static void write(const std::filesystem::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path files;
};

TEST_P(LinkSheetSources, AFileChosenInTheOpenPanelIsLinkedAndRefreshed)
{
    const std::filesystem::path csv = files / "fish.csv";
    write(csv, "length,weight\n1.5,20\n2.5,30\n");
    auto &menu = DSServices::shared().fileMenu;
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
    menu.openFiles = kept;
    EXPECT_TRUE(panel_title.startsWith(QStringLiteral("Link to"))) << panel_title.toStdString();
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("File"));
    screenshot(linkSheet()->sheet(), "link-sheet-step1-file");
    saveLink(2, "link-sheet-step2-file");
    ASSERT_FALSE(HasFatalFailure());
    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isFileURL());
    EXPECT_FALSE(link->isWebURL());

    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{20, 30}));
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
    EXPECT_FALSE(step2->date_locale_button->isEnabled());
    QTest::mouseClick(s->cancel_button, Qt::LeftButton);
}

TEST_P(LinkSheetSources, AWebAddressIsDownloadedLinkedWithoutCredentialsAndRefreshed)
{
    DSTestHTTPServer web;
    web.route("/data/fish.csv", {200, "length,weight\n1.5,20\n2.5,30\n", {}});
    DSTable *target = openLinkSheet();
    ASSERT_TRUE(target);
    DSLinkToDataSourceStep1ViewController *step1 = linkSheet()->step1_controller;
    QTest::mouseClick(step1->web_button, Qt::LeftButton);
    ASSERT_TRUE(step1->web_popover->isShown());
    DSWebAddressChooserViewController *chooser = step1->web_chooser_controller;
    const std::string address = "http://ann:pw@127.0.0.1:" + std::to_string(web.port()) + "/data/fish.csv";
    chooser->web_address_text_field->selectAll();
    QTest::keyClicks(chooser->web_address_text_field, QString::fromStdString(address));
    ASSERT_TRUE(chooser->save_button->isEnabled());
    QTest::mouseClick(chooser->save_button, Qt::LeftButton);
    auto *link = dynamic_cast<DSExternalTableLink *>(target->external_link());
    ASSERT_TRUE(link);
    ASSERT_TRUE(spin_until([&] { return step1->link_state == 0 && !link->temporary_file_path().empty(); }))
        << "state " << step1->link_state << "; " << doc->presentedErrors().join("; ").toStdString();
    const std::string downloaded = link->temporary_file_path();
    EXPECT_TRUE(std::filesystem::exists(downloaded));
    EXPECT_EQ(step1->url_box->kindText(), QStringLiteral("Web address"));
    EXPECT_EQ(step1->url_box->text().indexOf(QStringLiteral("pw")), -1) << step1->url_box->text().toStdString();
    screenshot(linkSheet()->sheet(), "link-sheet-step1-web");
    saveLink(2, "link-sheet-step2-web");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(link->isWebURL());
    EXPECT_EQ(link->source_url(), web.url("/data/fish.csv")) << "stored without user and password";
    EXPECT_TRUE(link->temporary_file_path().empty());
    EXPECT_FALSE(std::filesystem::exists(downloaded)) << "the download is removed when the sheet ends";

    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{20, 30}));
    web.route("/data/fish.csv", {200, "length,weight\n1.5,21\n2.5,31\n3.5,46\n", {}});
    EXPECT_EQ(refreshedColumn(target, 1), (std::vector<double>{21, 31, 46}));
    EXPECT_TRUE(link->temporary_file_path().empty());
}

INSTANTIATE_TEST_SUITE_P(NoServer, LinkSheetSources, ::testing::Values("file"));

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
