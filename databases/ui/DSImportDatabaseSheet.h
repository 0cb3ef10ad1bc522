/*
 * Declares a two-step sheet that imports tables from a database server. The sheet delegate owns a
 * server chooser for step 1 and a second view controller for step 2, and it answers the chooser's
 * callbacks when a server is chosen or the choice is cancelled. Step 2 reaches the sheet through
 * its owner pointer, lists the tables of one database as table links, and takes a row limit or a
 * typed query. The list of databases is read straight from the chooser, so both steps see the same
 * one.
 */
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSDatabaseNameChooser.h"
#include "DSDatabaseSQLQueryInput.h"
#include "DSDatabaseServerChooser.h"
#include "DSStatDocumentSheetDelegate.h"

class DSDataImporterSQL;
class DSDatabaseTableQuery;
class DSDatabaseTableQueryOptionsViewController;
class DSExternalColumnLink;
class DSExternalTableLink;
class DSImportDatabaseSheetDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Step 2 of the database import sheet: the tables and columns of one
// database, checked for import, their query options, a row limit, or a
// custom query instead.
class DSImportDatabaseStep2ViewController : public DSStatDocumentViewController,
                                            public DSDatabaseNameChooserDelegate,
                                            public DSDatabaseSQLQueryInputDelegate {
    Q_OBJECT
public:
    explicit DSImportDatabaseStep2ViewController(DSImportDatabaseSheetDelegate *owner);
    ~DSImportDatabaseStep2ViewController() override;
    // The layout is looked up by this name, so it must equal the name ds_install_database_sheets()
    // registers DSImportDatabaseStep2_nib under.
    QString nibName() const override { return QStringLiteral("ImportDatabaseStep2"); }

    void show();
    void refreshView(QObject *sender = nullptr) override;
    void refreshErrorMessages();
    void closeSheet();
    void previousStep();
    void saveSheet();
    void refreshDatabaseTables();
    void loadDatabaseTables();
    void checkAllTables();
    void uncheckAllTables();
    bool canBeginImportingDatabase() const;
    DSDatabaseTableQuery *activeTableQuery() const;
    DSExternalTableLink *activeTableLink() const;
    void setImportWhat(int tag);
    void showConfigureSelectionPopover();
    void setApplyRowLimit(bool on);
    void setRowLimit(const QString &text);
    void saveRowLimit();
    // "%ld columns"
    static QString columnCountText(int64_t count);
    static QString typeLabel(int64_t type);

    void outlineItemChanged(QTreeWidgetItem *item, int column);
    std::vector<std::string> databaseNames() override;
    void didSetDatabaseName(const std::string &name) override;
    void willProcessEditing() override;
    // Gives an empty string while no database is chosen, so the name chooser sees an empty name
    // rather than a missing one.
    std::string nameOfActiveDatabase() override { return server_database_name.value_or(std::string()); }

    void didLoadNib() override;
    void teardown() override;

    bool show_custom_sql = false;
    // A plain int shared by the loading and cancelling code; compare it with the three values
    // given here and keep them in step.
    int state = 0; // 0 idle, 1 loading, 2 cancelling
    bool apply_row_limit = true;
    // Only meaningful while apply_row_limit is on; the two start out as a limit of 10000 rows that
    // applies.
    int64_t row_limit = 10000;
    QString loading_error_string;
    // An unset optional differs from an empty vector: unset means there is no listing, empty means
    // a listing with no table in it.
    std::optional<std::vector<DSExternalTableLink *>> database_table_links;
    // Unset until a database is picked; nameOfActiveDatabase() turns that into an empty string.
    std::optional<std::string> server_database_name;
    // Shared, because finishLoadingTables() is handed the importer that did the loading as well
    // and can compare it with this one.
    std::shared_ptr<DSDataImporterSQL> importer;
    DSDatabaseTableQueryOptionsViewController *table_query_options_controller = nullptr;
    DSDatabaseSQLQueryInputViewController *sql_query_input_controller = nullptr;
    DSDatabaseNameChooserViewController *db_name_chooser_controller = nullptr;

    // QPointer fields turn null by themselves when Qt destroys the widget, so a test for null is
    // enough after the layout is gone.
    QPointer<QWidget> step2_view;
    QPointer<QWidget> step2_box;
    QPointer<QWidget> database_name_view;
    QPointer<QTreeWidget> database_tables_table;
    QPointer<QWidget> check_tables_buttons_view;
    QPointer<QPushButton> check_all_tables_button;
    QPointer<QPushButton> uncheck_all_tables_button;
    QPointer<QWidget> import_tables_view;
    QPointer<QWidget> sql_view;
    QPointer<QComboBox> import_what_button;
    QPointer<QCheckBox> row_limit_checkbox;
    QPointer<QLineEdit> row_limit_text_field;
    QPointer<QPushButton> configure_selection_button;
    QPointer<QPushButton> import_button;
    QPointer<QPushButton> back_button;
    QPointer<QPushButton> cancel_button;
    QPointer<QLabel> loading_progress_indicator;
    QPointer<QWidget> loading_error_view;
    QPointer<QLabel> loading_error_text_field;

private:
    // Takes either the links or an error text, along with the importer they came from, so that a
    // result can be told apart from that of another load.
    void finishLoadingTables(std::optional<std::vector<DSExternalTableLink *>> links, const QString &error,
                             const std::shared_ptr<DSDataImporterSQL> &loaded_by);
    void rebuildOutline();

    DSImportDatabaseSheetDelegate *owner_;
    // Marks a refresh in progress, for code that widget changes may call back into.
    bool refreshing_ = false;
};

// The database import sheet: step 1 chooses the server (the server
// chooser), step 2 the tables of one database.
class DSImportDatabaseSheetDelegate : public DSStatDocumentSheetDelegate, public DSDatabaseServerChooserDelegate {
    Q_OBJECT
public:
    explicit DSImportDatabaseSheetDelegate(QObject *parent = nullptr);
    ~DSImportDatabaseSheetDelegate() override;

    // The sheet reports that it makes no changes to the document while it is open.
    bool isMakingChanges() const override { return false; }
    // Only stores the address; nothing is loaded or redrawn here, so set it before the sheet is
    // shown.
    void setServer_url(const std::optional<std::string> &url) { server_url_ = url; }
    int step() const { return step_; }

    void didLoadNib() override;
    void willShowSheet() override;
    void didShowSheet() override;
    void didEndSheet() override;
    // Step 1 keeps the size limits the sheet was first shown with as its
    // largest size; step 2 may grow to the first maximum.
    void refreshWindowProperties();
    void teardown() override;
    void refreshView(QObject *sender = nullptr) override;
    void previousStep();
    void nextStep();

    // Reads through to the chooser, which holds the one copy of the address and of the database
    // list; a reference taken from server_databases() lives no longer than the chooser does.
    std::string baseURL() const { return chooser_->baseURL(); }
    const std::optional<std::vector<std::string>> &server_databases() const { return chooser_->server_databases; }
    void addBaseURLToRecents();

    QString titleForButton(QAbstractButton *button) override;
    void didCancelDatabaseChoice() override;
    void didChooseDatabaseServer(const std::string &url) override;

    DSDatabaseServerChooserViewController *server_chooser() const { return chooser_; }
    DSImportDatabaseStep2ViewController *step2() const { return step2_; }

    QPointer<QStackedWidget> steps_view;
    QPointer<QLabel> step1_title;
    QPointer<QLabel> step2_title;

    // The frame and size limits of the sheet when it was first shown; empty
    // until then.
    QRect orig_sheet_frame;
    QSize orig_min_size;
    QSize orig_max_size;

private:
    std::optional<std::string> server_url_;
    // Counts from 1, unlike the page index of a QStackedWidget, which counts from 0.
    int step_ = 1;
    DSDatabaseServerChooserViewController *chooser_;
    DSImportDatabaseStep2ViewController *step2_;
};

// Layout functions have one shape: they get the owner to fill in, append what they build to the
// list, and return whether it worked.
bool DSImportDatabaseSheet_nib(QObject *owner, QObjectList &top_level_objects);
bool DSImportDatabaseStep2_nib(QObject *owner, QObjectList &top_level_objects);

// Shows the import sheet on the document, on the server of the address
// when one is given.
void ds_show_import_database_sheet(DSStatDocument *document, const std::optional<std::string> &url);
