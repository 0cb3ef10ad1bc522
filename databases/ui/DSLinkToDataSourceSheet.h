#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSDatabaseNameChooser.h"
#include "DSDatabaseSQLQueryInput.h"
#include "DSDatabaseServerChooser.h"
#include "DSStatDocumentPopoverViewController.h"
#include "DSSourceBox.h"
#include "DSStatDocumentSheetDelegate.h"
#include "DSWebAddressChooser.h"
#include "DSWebAddressDownloaderViewController.h"

class DSColumnLink;
class DSDataImporter;
class DSDatabaseSQLQuery;
class DSDatabaseTableQueryOptionsViewController;
class DSExternalColumnLink;
class DSExternalTableLink;
class DSLinkToDataSourceSheetDelegate;
class DSStatDocument;
class DSTableLink;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// A data source shown as its icon and text: a file (its name), a database
// server or a web address (the link keeps neither a password nor a web
// address's credentials). A uniform type set for a web address shows the
// icon of that file type.
class DSURLBox : public DSSourceBox {
    Q_OBJECT
public:
    explicit DSURLBox(QWidget *parent = nullptr);
    // A file is given by its path, other sources by their address.
    void setURL(const QString &url);
    QString URL() const { return url_; }
    // A different address drops the type set for the previous one.
    void setUTI(const QString &type);
    QString UTI() const { return uti_; }
    bool hasImage() const override { return !url_.isEmpty(); }
    bool hasStringValue() const override { return !url_.isEmpty(); }
    QIcon image() const override;
    QString stringValue() const override;
    // Which icon shows: "file", "database", "type:<uniform type>" or "url".
    QString imageKind() const;
    // "Web address", "PostgreSQL server", "File", "No source"
    QString kindText() const;

private:
    QString url_;
    QString uti_;
    QIcon database_icon_;
};

// The popover of the link sheet's linked columns: one row per source
// column, its check box and the table column it fills.
class DSLinkedColumnsViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    using DSStatDocumentPopoverViewController::DSStatDocumentPopoverViewController;
    QString nibName() const override { return QStringLiteral("LinkedColumns"); }

    int64_t display_columns = 0; // 0 all, 1 matched, 2 unmatched
    DSTableLink *table_link = nullptr;
    void setColumn_links(std::vector<DSExternalColumnLink *> links);
    const std::vector<DSExternalColumnLink *> &column_links() const { return column_links_; }
    const std::vector<DSExternalColumnLink *> &matched_column_links() const { return matched_; }
    const std::vector<DSExternalColumnLink *> &unmatched_column_links() const { return unmatched_; }
    void refreshColumnArrays();
    void refreshColumnArraysAndRefreshView();
    std::vector<DSExternalColumnLink *> visibleColumns() const;
    void selectVisibleColumns(int tag);
    void checkVisibleColumns();
    void uncheckVisibleColumns();
    // The destination pop-up: 0 none, else the column's index + 1.
    void setDestination(int row, int item);
    void setEnabled(int row, bool on);
    void popoverWillShow(DSPopover *popover) override;
    void refreshView(QObject *sender = nullptr) override;
    void teardown() override;

    QPointer<QTableWidget> linked_columns_table;
    QPointer<QComboBox> display_columns_button;
    QPointer<QPushButton> check_all_button;
    QPointer<QPushButton> uncheck_button;

private:
    std::vector<DSExternalColumnLink *> column_links_, matched_, unmatched_;
    bool refreshing_ = false;
};

// Step 1 of the link sheet: the source (a file, a web address downloaded
// at once, or a database server).
class DSLinkToDataSourceStep1ViewController : public DSStatDocumentViewController,
                                              public DSDatabaseServerChooserDelegate,
                                              public DSWebAddressChooserDelegate,
                                              public DSWebAddressDownloaderDelegate,
                                              public DSPopoverDelegate {
    Q_OBJECT
public:
    explicit DSLinkToDataSourceStep1ViewController(DSLinkToDataSourceSheetDelegate *owner);
    QString nibName() const override { return QString(); }

    int32_t link_state = 0; // 0 idle, 1 listing databases, 2 downloading, 3 cancelled, 4 download failed
    void show();
    void refreshView(QObject *sender = nullptr) override;
    bool isNextEnabled() const;
    bool save();
    bool back();
    void chooseLocalFile();
    void chooseWebURL();
    void chooseDatabaseServer();
    void cancelWebDownload();
    // The listing of the link's server that Next started has ended.
    void finishLoadingDatabases();

    // Server chooser.
    QString titleForButton(QAbstractButton *button) override;
    void didCancelDatabaseChoice() override;
    void didChooseDatabaseServer(const std::string &url) override;
    // Web chooser.
    QString titleForButton(QAbstractButton *button, bool is_save) override;
    void didChooseWebAddress(const std::optional<QUrl> &url) override;
    void didCancelWebAddressChoice() override {}
    bool validateWebAddress(const QString &text) override;
    // Downloader.
    void downloadWillHavePathExtension(const QUrl &url, const QString &extension) override;
    void downloadDidSucceedWithPath(const QUrl &url, const QString &path) override;
    void downloadDidFailWithError(const QUrl &url, const DSError &error) override;
    // Popovers.
    void popoverWillShow(DSPopover *popover) override;
    bool popoverShouldClose(DSPopover *popover) override;
    void popoverDidClose(DSPopover *popover) override;

    void build(QWidget *into);
    void teardown() override;

    DSURLBox *url_box = nullptr;
    QPointer<QWidget> main_view;
    QPointer<QPushButton> file_button;
    QPointer<QPushButton> web_button;
    QPointer<QPushButton> db_button;
    QPointer<DSPopover> db_popover;
    QPointer<DSPopover> web_popover;
    DSDatabaseServerChooserViewController *db_chooser_controller = nullptr;
    DSWebAddressChooserViewController *web_chooser_controller = nullptr;

private:
    bool saveDatabaseURLForLink(DSExternalTableLink *link);
    bool saveFileURLForLink(DSExternalTableLink *link);
    DSLinkToDataSourceSheetDelegate *owner_;
};

// Step 2 of the link sheet: which table of the source, its options and
// the matching of its columns.
class DSLinkToDataSourceStep2ViewController : public DSStatDocumentViewController,
                                              public DSDatabaseNameChooserDelegate,
                                              public DSDatabaseSQLQueryInputDelegate,
                                              public DSPopoverDelegate {
    Q_OBJECT
public:
    explicit DSLinkToDataSourceStep2ViewController(DSLinkToDataSourceSheetDelegate *owner);
    QString nibName() const override { return QString(); }

    void show();
    bool back();
    bool save();
    void refreshView(QObject *sender = nullptr) override;
    bool isSaveEnabled() const;

    DSExternalTableLink *tableLinkMatchingPath(const std::string &path) const;
    void chooseInitialTableLink();
    void chooseTableLink(DSExternalTableLink *table_link);
    void refreshColumnLinksUsingTableLink(DSExternalTableLink *link);
    void selectPathToData(int index);
    void selectDatabaseTable(int index); // the last item is "Custom SQL..."
    void showCustomSQLPopover();
    // The custom query's columns, learned from the server with the query
    // lent to the link for the time of the question.
    void learnCustomQueryColumns();
    void popoverWillClose(DSPopover *popover) override;
    void setFieldDelimiterFromButton(int index);
    void setFieldDelimiterFromTextField(const QString &text);
    void toggleDetectDates(bool on);
    void selectDateLocale(int index);
    void toggleCreateColumnsIfNeeded(bool on);
    void toggleGrowTableIfNeeded(bool on);
    void toggleApplyRowLimit(bool on);
    void setRowLimit(const QString &text);
    void showConfigureColumnsPopover();
    void showConfigureSelectionPopover();
    QString unmatchedText() const;
    // The label of the sheet-path pop-up by the kind of source; empty for a
    // source without one.
    static QString sheetPathLabel(const DSExternalTableLink *link);

    std::vector<std::string> databaseNames() override;
    void didSetDatabaseName(const std::string &name) override;
    void willProcessEditing() override {}
    std::string nameOfActiveDatabase() override;

    void build(QWidget *into);
    void teardown() override;

    int matched_column_count = 0;
    int unmatched_column_count = 0;
    std::string shadow_sql_query;
    bool custom_sql = false;
    // Why the database offers no table (a failed listing, or none there).
    QString table_listing_error;
    // Why the source's columns could not be listed; the link's column links
    // then stay as they are on save.
    QString column_listing_error;
    DSLinkedColumnsViewController *linked_columns_controller = nullptr;
    DSDatabaseTableQueryOptionsViewController *table_query_options_controller = nullptr;
    DSDatabaseSQLQueryInputViewController *sql_query_input_controller = nullptr;
    DSDatabaseNameChooserViewController *db_name_chooser_controller = nullptr;

    QPointer<QWidget> main_view;
    QPointer<QWidget> default_options_view;
    QPointer<QWidget> spreadsheet_options_view;
    QPointer<QLabel> spreadsheet_path_text_field;
    QPointer<QComboBox> spreadsheet_path_button;
    QPointer<QWidget> database_options_view;
    QPointer<QComboBox> database_table_button;
    QPointer<QLabel> database_tables_error_text_field;
    QPointer<DSPopover> sql_popover;
    QPointer<QWidget> plain_text_options_view;
    QPointer<QComboBox> plain_text_delimiter_button;
    QPointer<QLineEdit> plain_text_custom_delimiter_text_field;
    QPointer<QCheckBox> detect_dates_checkbox;
    QPointer<QComboBox> date_locale_button;
    QPointer<QPushButton> column_options_configure_button;
    QPointer<QCheckBox> refresh_can_create_columns_checkbox;
    QPointer<QLabel> unmatched_columns_text_field;
    QPointer<QPushButton> row_options_configure_button;
    QPointer<QCheckBox> grow_existing_table_checkbox;
    QPointer<QCheckBox> apply_row_limit_checkbox;
    QPointer<QLineEdit> row_limit_text_field;

private:
    DSLinkToDataSourceSheetDelegate *owner_;
    bool refreshing_ = false;
};

// The sheet that ties the active table to a data source, or edits the tie.
class DSLinkToDataSourceSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    explicit DSLinkToDataSourceSheetDelegate(QObject *parent = nullptr);
    ~DSLinkToDataSourceSheetDelegate() override;

    int state = 0; // 0 step 1, 1 step 2
    bool should_reload_immediately = false;
    std::optional<std::vector<std::string>> server_databases;
    std::vector<DSExternalTableLink *> table_links;
    std::shared_ptr<DSDataImporter> importer;
    std::string importer_url;

    DSExternalTableLink *link() const;
    void didLoadNib() override;
    void willShowSheet() override;
    void refreshView(QObject *sender = nullptr) override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    bool willCloseSheet() override;
    void didCloseSheet() override;
    void didEndSheet() override;
    void teardown() override;

    DSLinkToDataSourceStep1ViewController *step1_controller = nullptr;
    DSLinkToDataSourceStep2ViewController *step2_controller = nullptr;
    DSWebAddressDownloaderViewController *download_controller = nullptr;
    QPointer<QPushButton> save_link_button;
    QPointer<QPushButton> cancel_button;
    QPointer<QStackedWidget> step_view;
    QPointer<QWidget> progress_view;
};

bool DSLinkToDataSourceSheet_nib(QObject *owner, QObjectList &top_level_objects);
bool DSLinkedColumns_nib(QObject *owner, QObjectList &top_level_objects);

// Shows the document's link sheet on its active table in the Refresh mode:
// saving it refreshes the table. False when there is no sheet or table.
bool ds_show_link_sheet_for_refresh(DSStatDocument *document);
