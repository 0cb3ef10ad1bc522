/*
 * Runs a two-step sheet that imports from a database server: step 1 picks the server, step 2 picks
 * a database and then either ticked tables or one SQL query. The sheet delegate holds the current
 * step and the server; step 2 reads both through its owner_ pointer. Naming a database starts a
 * load on a worker thread, whose links come back on the main queue and are kept in
 * database_table_links. The outline's ticks are written straight into those links, and refreshView
 * redraws the controls from them. Importing validates the chosen links with the importer that
 * loaded them, closes the sheet and then starts the import.
 */
#include "DSImportDatabaseSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "DSColumnLink.h"
#include "DSDataImporterSQL.h"
#include "DSDatabaseQuery.h"
#include "DSDatabaseTableQueryOptions.h"
#include "DSServerURL.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSTableLink.h"
#include "DSUserDefaults.h"
#include "ds_main_queue.h"
#include "store/DSManagedObjectContext.h"

namespace {
// The newest server counts towards this limit, so at most ten older ones stay beside it.
constexpr size_t kMaxRecentServers = 11;
}

// ---- Step 2

DSImportDatabaseStep2ViewController::DSImportDatabaseStep2ViewController(DSImportDatabaseSheetDelegate *owner)
    : DSStatDocumentViewController(owner), owner_(owner)
{
    table_query_options_controller = new DSDatabaseTableQueryOptionsViewController(this);
    sql_query_input_controller = new DSDatabaseSQLQueryInputViewController(this);
    sql_query_input_controller->setDelegate(this);
    db_name_chooser_controller = new DSDatabaseNameChooserViewController(this);
    db_name_chooser_controller->setDelegate(this);
}

// The view is built without a parent and belongs to the sheet's step stack once it is added there.
// Only a view that never got a parent is deleted here; deleting it in both places would free it
// twice.
DSImportDatabaseStep2ViewController::~DSImportDatabaseStep2ViewController()
{
    if (step2_view && !step2_view->parent())
        delete step2_view;
}

QString DSImportDatabaseStep2ViewController::columnCountText(int64_t count)
{
    // Only exactly 1 takes the singular: 0 gives "0 columns" and 12 gives "12 columns".
    return count == 1 ? QStringLiteral("1 column") : QStringLiteral("%1 columns").arg(count);
}

// Fills the third column of the outline for column rows. A kind without a case gives an empty
// text, so the row still appears, just without a type.
QString DSImportDatabaseStep2ViewController::typeLabel(int64_t type)
{
    switch (type) {
    case DSSourceColumnNumber: return QStringLiteral("Numeric");
    case DSSourceColumnBoolean: return QStringLiteral("Boolean");
    case DSSourceColumnBit: return QStringLiteral("Bit");
    case DSSourceColumnText: return QStringLiteral("Text");
    case DSSourceColumnDate: return QStringLiteral("Date");
    case DSSourceColumnDateTime: return QStringLiteral("Date/Time");
    case DSSourceColumnTimeOfDay: return QStringLiteral("Time");
    default: return QString();
    }
}

void DSImportDatabaseStep2ViewController::didLoadNib()
{
    // The stored row limit is read before anything else is set up, so that any refresh during
    // loading already finds it.
    const DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    apply_row_limit = defaults.boolForKey("database_apply_row_limit");
    row_limit = defaults.integerForKey("database_row_limit");
    DSStatDocumentViewController::didLoadNib();
    db_name_chooser_controller->setDocument(document());
    // Each child controller gets its document first and then loads its view. The order matters
    // because main_view is put into the layout here and is tested right after the load; a view
    // that does not exist yet would be left out.
    db_name_chooser_controller->awakeFromNib();
    if (database_name_view && db_name_chooser_controller->main_view)
        database_name_view->layout()->addWidget(db_name_chooser_controller->main_view);
    sql_query_input_controller->setDocument(document());
    sql_query_input_controller->awakeFromNib();
    if (sql_view && sql_query_input_controller->main_view)
        sql_view->layout()->addWidget(sql_query_input_controller->main_view);
    table_query_options_controller->setDocument(document());
    table_query_options_controller->setOwner(this);
}

std::vector<std::string> DSImportDatabaseStep2ViewController::databaseNames()
{
    // While the server has given no list of databases, the name chooser gets an empty one instead
    // of an error.
    return owner_->server_databases().value_or(std::vector<std::string>());
}

// Runs each time step 2 is entered, also after Back and Next. A database name left from before is
// therefore loaded again, this time against the server that is chosen now.
void DSImportDatabaseStep2ViewController::show()
{
    awakeFromNib();
    refreshDatabaseTables();
    if (db_name_chooser_controller->database_name_text_field)
        db_name_chooser_controller->database_name_text_field->setFocus();
}

void DSImportDatabaseStep2ViewController::didSetDatabaseName(const std::string &name)
{
    server_database_name = name;
    refreshDatabaseTables();
}

// A missing name and an empty one both mean that no database is chosen. In that case the tables of
// the previous database are dropped, so they can be neither shown nor imported.
void DSImportDatabaseStep2ViewController::refreshDatabaseTables()
{
    if (server_database_name && !server_database_name->empty()) {
        loadDatabaseTables();
        return;
    }
    database_table_links.reset();
    refreshView();
}

// Starts a load and returns at once; the result arrives in finishLoadingTables. State 1 is set
// before the refresh so that Back and Import are disabled and the progress text shows while the
// worker runs.
void DSImportDatabaseStep2ViewController::loadDatabaseTables()
{
    state = 1;
    loading_error_string.clear();
    refreshView();
    std::optional<DSServerURL> base = DSServerURL::parse(owner_->baseURL());
    if (!base) {
        // No importer exists for this attempt, so null is passed. finishLoadingTables skips its
        // check for outdated results when it gets null, which lets the error through.
        finishLoadingTables(std::nullopt, QStringLiteral("Unknown server"), nullptr);
        return;
    }
    const std::string url = base->withDatabase(*server_database_name).string();
    std::shared_ptr<DSDataImporterSQL> made = DSDataImporterSQL::importerForURL(url);
    // The newest importer is remembered here, and finishLoadingTables compares each result with it
    // to tell the current load from an older one.
    importer = made;
    const DSManagedObjectModel *model = document() ? document()->session().model() : nullptr;
    // The controller may be gone before the load ends. The worker only carries this guarded
    // pointer along, and it is tested on the main queue, where it is used.
    QPointer<DSImportDatabaseStep2ViewController> self(this);
    // The worker captures its own copy of the URL and a shared pointer to the importer. The
    // importer thus stays alive until the result is delivered, even if the controller has replaced
    // or dropped its own by then.
    std::thread([self, url, made, model] {
        std::optional<std::vector<DSExternalTableLink *>> links;
        QString message;
        if (made && model) {
            DSError error;
            links = made->tableLinksForURL(url, model, &error);
            if (links) {
                for (DSExternalTableLink *link : *links) {
                    DSError column_error;
                    auto columns = made->columnLinksForTableLink(link, url, model, &column_error);
                    // A failure to read one table's columns does not fail the whole load. Such a
                    // table is still listed, but with no column to enable it does not count as
                    // importable and saveSheet leaves it out.
                    if (!columns)
                        continue; // the table stays without column links
                    // Columns are numbered from 0 in the order the importer returned them, and
                    // each is tied to its table. This is done before the links are handed to the
                    // main queue, so the interface finds them complete.
                    int64_t i = 0;
                    for (DSExternalColumnLink *c : *columns) {
                        c->setIndex(i++);
                        c->setTable_link(link);
                    }
                }
            } else {
                message = QString::fromStdString(DSDataImporterSQL::shortStringForErrorCode(error.code));
            }
        } else {
            message = QStringLiteral("Unknown server");
        }
        ds_main_queue_async([self, links, message, made] {
            if (self)
                self->finishLoadingTables(links, message, made);
        });
    }).detach();
}

// Ends a load on the main queue, whether it succeeded, failed or was cancelled. Success keeps the
// links; failure shows the error and forgets the database name; cancelling drops the links but
// keeps the name and shows no error.
void DSImportDatabaseStep2ViewController::finishLoadingTables(std::optional<std::vector<DSExternalTableLink *>> links,
                                                              const QString &error,
                                                              const std::shared_ptr<DSDataImporterSQL> &loaded_by)
{
    // Drops the result of an older load. If "sales" is still loading when "stock" is named,
    // importer already belongs to "stock", so the late "sales" result returns here without
    // touching the state or the tables of the newer load.
    if (loaded_by && loaded_by != importer)
        return;
    // This must be read before state goes back to 0, as state 2 is the only sign that the user
    // pressed Cancel. Links that arrive after a cancel are dropped as well.
    const bool cancelled = state == 2;
    state = 0;
    if (links && !cancelled) {
        // A database without tables says so; its name stays for a custom query.
        if (links->empty() && server_database_name)
            loading_error_string =
                QStringLiteral("The database “%1” holds no tables.").arg(QString::fromStdString(*server_database_name));
        database_table_links = std::move(links);
    } else {
        database_table_links.reset();
        if (!cancelled) {
            loading_error_string = error;
            // The name that failed is forgotten; the user may type another.
            server_database_name.reset();
            db_name_chooser_controller->setDatabase_name(std::string());
        }
    }
    // The query input is told on failure too, with an empty list, so it does not go on working
    // with the tables of the previous database.
    sql_query_input_controller->loadTables(database_table_links.value_or(std::vector<DSExternalTableLink *>()));
    refreshView();
    // The first table is selected only after refreshView, because that call creates the tree
    // items. Selecting it emits currentItemChanged, which refreshes once more and sets the Query
    // Options button for that table.
    if (database_tables_table && database_tables_table->topLevelItemCount() > 0) {
        database_tables_table->setCurrentItem(database_tables_table->topLevelItem(0));
        database_tables_table->scrollToTop();
    }
}

// The first press during a load only cancels it: state becomes 2, the importer is asked to stop
// and the sheet stays open. Once finishLoadingTables has set state back to 0, another press closes
// the sheet.
void DSImportDatabaseStep2ViewController::closeSheet()
{
    if (state != 0) {
        state = 2;
        if (importer)
            importer->cancelOperation(nullptr);
        refreshView();
        return;
    }
    importer.reset();
    owner_->closeSheet(nullptr);
}

void DSImportDatabaseStep2ViewController::previousStep() { owner_->previousStep(); }

// Only the tables' own ticks change. The columns keep theirs, so a table whose columns are all
// unticked turns red after this and is still not imported.
void DSImportDatabaseStep2ViewController::checkAllTables()
{
    for (DSExternalTableLink *link : database_table_links.value_or(std::vector<DSExternalTableLink *>()))
        if (auto *q = dynamic_cast<DSDatabaseQuery *>(link->database_query()))
            q->setIsEnabled(true);
    refreshView();
}

void DSImportDatabaseStep2ViewController::uncheckAllTables()
{
    for (DSExternalTableLink *link : database_table_links.value_or(std::vector<DSExternalTableLink *>()))
        if (auto *q = dynamic_cast<DSDatabaseQuery *>(link->database_query()))
            q->setIsEnabled(false);
    refreshView();
}

namespace {

// A link without a query, or with one of another class, counts as not enabled, since the cast then
// gives null.
bool query_enabled(DSExternalTableLink *link)
{
    auto *q = dynamic_cast<DSDatabaseQuery *>(link->database_query());
    return q && q->isEnabled();
}

int64_t enabled_columns(DSExternalTableLink *link)
{
    int64_t n = 0;
    for (DSExternalColumnLink *c : link->sortedColumnLinks())
        if (c->is_enabled())
            ++n;
    return n;
}

} // namespace

// Decides whether the Import button is enabled and is checked again in saveSheet. A custom query
// needs only a database name here; its text is first judged by the importer's validation. For
// tables, one ticked table with at least one ticked column is enough, while a ticked table with no
// columns does not count.
bool DSImportDatabaseStep2ViewController::canBeginImportingDatabase() const
{
    if (!server_database_name || server_database_name->empty())
        return false;
    if (show_custom_sql)
        return true;
    for (DSExternalTableLink *link : database_table_links.value_or(std::vector<DSExternalTableLink *>()))
        if (query_enabled(link) && enabled_columns(link) > 0)
            return true;
    return false;
}

// Finds the table behind the selected row, going up to the parent when a column is selected. It
// relies on rebuildOutline keeping top-level items in the order of database_table_links. The range
// check covers the time when the links have been replaced but the tree has not been rebuilt yet.
// Null means there is nothing to configure, as is the case for a custom query.
DSExternalTableLink *DSImportDatabaseStep2ViewController::activeTableLink() const
{
    if (show_custom_sql || !database_tables_table || !database_table_links)
        return nullptr;
    QTreeWidgetItem *item = database_tables_table->currentItem();
    if (!item)
        return nullptr;
    if (item->parent())
        item = item->parent();
    const int row = database_tables_table->indexOfTopLevelItem(item);
    if (row < 0 || row >= int(database_table_links->size()))
        return nullptr;
    return (*database_table_links)[size_t(row)];
}

DSDatabaseTableQuery *DSImportDatabaseStep2ViewController::activeTableQuery() const
{
    DSExternalTableLink *link = activeTableLink();
    return link ? dynamic_cast<DSDatabaseTableQuery *>(link->database_query()) : nullptr;
}

void DSImportDatabaseStep2ViewController::setImportWhat(int tag)
{
    // The tag is the index in the import combo box, where 0 is Tables and 1 is Custom SQL Query.
    // The order of its items must stay in step with this test and with refreshView.
    show_custom_sql = tag == 1;
    refreshView();
    if (show_custom_sql && sql_query_input_controller->custom_sql_text_view)
        sql_query_input_controller->custom_sql_text_view->setFocus();
}

void DSImportDatabaseStep2ViewController::showConfigureSelectionPopover()
{
    DSDatabaseTableQuery *query = activeTableQuery();
    DSExternalTableLink *link = activeTableLink();
    if (!query || !link)
        return;
    table_query_options_controller->awakeFromNib();
    // The button works as a toggle: pressing it while the popover is open closes it. Otherwise the
    // popover gets the selected table's query and columns before it is shown, so it does not open
    // on the table used before.
    if (table_query_options_controller->popover() && table_query_options_controller->popover()->isShown()) {
        table_query_options_controller->closePopover();
        return;
    }
    table_query_options_controller->setTableQuery(query, link->sortedColumnLinks());
    table_query_options_controller->showPopoverRelativeToView(configure_selection_button, DSMaxYEdge);
}

void DSImportDatabaseStep2ViewController::setApplyRowLimit(bool on)
{
    apply_row_limit = on;
    refreshView();
    if (on && row_limit_text_field)
        row_limit_text_field->setFocus();
}

void DSImportDatabaseStep2ViewController::setRowLimit(const QString &text)
{
    // Text that is not a number, an empty field included, becomes 0. That is allowed while typing;
    // saveSheet refuses it if the limit is switched on.
    row_limit = text.toLongLong();
}

void DSImportDatabaseStep2ViewController::saveRowLimit()
{
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    (void)defaults.setBool(apply_row_limit, "database_apply_row_limit");
    // The number is stored only while the limit is on. Importing with the limit off after a stored
    // 500 saves the flag as off and leaves 500 in the defaults for the next time it is wanted.
    if (apply_row_limit)
        (void)defaults.setInteger(row_limit, "database_row_limit");
}

// Hides the error without a full refresh. The row with Check All and Query Options, which an error
// replaces, is shown or hidden again by the next refresh.
void DSImportDatabaseStep2ViewController::willProcessEditing()
{
    loading_error_string.clear();
    if (loading_error_view)
        loading_error_view->hide();
}

void DSImportDatabaseStep2ViewController::rebuildOutline()
{
    // Items are updated in place (a check box being clicked is one of them);
    // the tree is made again only when its tables or columns changed.
    QTreeWidget *tree = database_tables_table;
    const std::vector<DSExternalTableLink *> links = database_table_links.value_or(std::vector<DSExternalTableLink *>());
    // The tree is reused when it has the same number of tables and each has the same name and
    // number of columns. With two tables of 3 and 5 columns, a change to 3 and 6 fails the test
    // for the second and rebuilds everything. Renamed columns need no rebuild, since the texts are
    // written again below.
    bool same = tree->topLevelItemCount() == int(links.size());
    for (size_t i = 0; same && i < links.size(); ++i)
        same = tree->topLevelItem(int(i))->childCount() == int(links[i]->column_links().size()) &&
               tree->topLevelItem(int(i))->text(1).toStdString() == links[i]->path_within_source();
    // Setting texts and check states would emit itemChanged, and clearing the tree would emit
    // currentItemChanged. Both lead back into this controller, so the tree's signals are held
    // until the method returns.
    const QSignalBlocker block(tree);
    if (!same) {
        tree->clear();
        for (DSExternalTableLink *link : links) {
            auto *item = new QTreeWidgetItem(tree);
            item->setText(1, QString::fromStdString(link->path_within_source()));
            for (size_t k = 0; k < link->column_links().size(); ++k)
                new QTreeWidgetItem(item);
        }
    }
    const QColor dimmed = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QColor normal = QApplication::palette().color(QPalette::Active, QPalette::Text);
    for (size_t i = 0; i < links.size(); ++i) {
        DSExternalTableLink *link = links[i];
        QTreeWidgetItem *item = tree->topLevelItem(int(i));
        const bool enabled = query_enabled(link);
        const int64_t columns = enabled_columns(link);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
        // This counts ticked columns, not all of them: a table with 8 columns of which 3 are
        // ticked shows "3 columns".
        item->setText(2, columnCountText(columns));
        // A ticked table with no column to import is red.
        item->setForeground(1, enabled && columns == 0 ? QColor(200, 0, 0) : normal);
        const std::vector<DSExternalColumnLink *> column_links = link->sortedColumnLinks();
        for (size_t k = 0; k < column_links.size() && int(k) < item->childCount(); ++k) {
            DSExternalColumnLink *c = column_links[k];
            QTreeWidgetItem *child = item->child(int(k));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Columns can be ticked only while their table is. An unticked table keeps the ticks
            // of its columns, shown dimmed, so they are as before when it is ticked again.
            if (enabled)
                flags |= Qt::ItemIsUserCheckable;
            child->setFlags(flags);
            child->setCheckState(0, c->is_enabled() ? Qt::Checked : Qt::Unchecked);
            child->setText(1, QString::fromStdString(c->source_column_name()));
            child->setText(2, typeLabel(c->source_column_type()));
            for (int col = 1; col < 3; ++col)
                child->setForeground(col, enabled ? normal : dimmed);
        }
    }
}

// Takes a clicked box in the outline over into the link it stands for. Only column 0 holds check
// boxes, so changes elsewhere are ignored. The refresh at the end updates the column count, the
// red marking and the Import button.
void DSImportDatabaseStep2ViewController::outlineItemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0 || refreshing_ || !database_table_links)
        return;
    const bool on = item->checkState(0) == Qt::Checked;
    QTreeWidgetItem *top = item->parent() ? item->parent() : item;
    const int row = database_tables_table->indexOfTopLevelItem(top);
    if (row < 0 || row >= int(database_table_links->size()))
        return;
    DSExternalTableLink *link = (*database_table_links)[size_t(row)];
    if (item->parent()) {
        // The row's position under its table serves as the column index. Rows are filled in the
        // order of sortedColumnLinks, so that order and columnLinkAtIndex must agree, or the wrong
        // column would be switched.
        const int index = top->indexOfChild(item);
        if (DSExternalColumnLink *c = link->columnLinkAtIndex(index))
            c->setIs_enabled(on);
    } else if (auto *q = dynamic_cast<DSDatabaseQuery *>(link->database_query())) {
        q->setIsEnabled(on);
    }
    refreshView();
}

void DSImportDatabaseStep2ViewController::refreshErrorMessages()
{
    if (!loading_error_view)
        return;
    // An error shows only while nothing is loading, and it takes the place of the button row below
    // the outline. That row also stays hidden for a custom query, which has no tables to check.
    const bool error = !loading_error_string.isEmpty() && state == 0;
    loading_error_view->setVisible(error);
    loading_error_text_field->setText(loading_error_string);
    loading_error_text_field->setToolTip(loading_error_string);
    check_tables_buttons_view->setVisible(!error && !show_custom_sql);
}

// Brings the controls in line with the stored state. The refreshing_ flag stops calls that come
// back in while controls are being set. Only step2_view is tested, as the nib function sets it
// together with the other widgets used here.
void DSImportDatabaseStep2ViewController::refreshView(QObject *)
{
    if (refreshing_ || !step2_view)
        return;
    refreshing_ = true;
    step2_view->setVisible(owner_->step() == 2);
    db_name_chooser_controller->setDatabase_name(server_database_name.value_or(std::string()));
    db_name_chooser_controller->refreshView();
    back_button->setEnabled(state == 0);
    import_button->setEnabled(state == 0 && canBeginImportingDatabase());
    loading_progress_indicator->setVisible(state != 0);
    loading_progress_indicator->setText(state == 2 ? QStringLiteral("Cancelling...")
                                                   : QStringLiteral("Loading tables..."));
    rebuildOutline();
    const bool named = server_database_name && !server_database_name->empty();
    step2_box->setEnabled(named || true);
    import_tables_view->setEnabled(named);
    // Without a database the limit controls are blanked, but apply_row_limit and row_limit keep
    // their values. setChecked does not emit clicked and clear does not emit textEdited, so the
    // handlers do not run, and the old limit returns once a database is named.
    if (!named) {
        row_limit_checkbox->setChecked(false);
        row_limit_text_field->clear();
        row_limit_text_field->setEnabled(false);
    } else {
        database_tables_table->setEnabled(database_table_links.has_value());
        row_limit_checkbox->setChecked(apply_row_limit);
        row_limit_text_field->setEnabled(apply_row_limit);
        const QString limit = row_limit > 0 ? QString::number(row_limit) : QString();
        // The field is left alone while the user is typing in it, since replacing its text would
        // move the cursor and undo a half-typed number.
        if (row_limit_text_field->text() != limit && !row_limit_text_field->hasFocus())
            row_limit_text_field->setText(limit);
    }
    sql_view->setVisible(show_custom_sql);
    database_tables_table->setVisible(!show_custom_sql);
    import_what_button->setCurrentIndex(show_custom_sql ? 1 : 0);
    if (show_custom_sql)
        sql_query_input_controller->refreshView();
    DSDatabaseTableQuery *query = activeTableQuery();
    configure_selection_button->setEnabled(query && query->isEnabled());
    if (query)
        table_query_options_controller->refreshView();
    refreshErrorMessages();
    refreshing_ = false;
}

// Collects the links to import, has the importer check them and starts the import. Every check
// comes before the sheet closes, so a failure leaves it open with a message. It needs the importer
// from the last load, and because that is released at the end, a second call does nothing until
// tables are loaded again.
void DSImportDatabaseStep2ViewController::saveSheet()
{
    if (!canBeginImportingDatabase() || !importer)
        return;
    std::optional<DSServerURL> base = DSServerURL::parse(owner_->baseURL());
    if (!base)
        return;
    const std::string url = base->withDatabase(*server_database_name).string();
    std::vector<DSExternalTableLink *> links;
    const DSManagedObjectModel *model = document()->session().model();
    if (show_custom_sql) {
        // A typed query is wrapped in a table link of its own, so it goes through the same
        // validation, count estimate and import as ticked tables do.
        DSManagedObjectContext *context = importer->scratchContext(model);
        auto *link = context->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
        auto *query = context->insertNewObject<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
        link->setPath_within_source("");
        query->setQuery_string(sql_query_input_controller->query_string().toStdString());
        // Typed in this sheet: the user has seen it.
        query->setIsConfirmed(true);
        query->setOwner(link);
        link->setDatabase_query(query);
        link->setDatabaseURL(url);
        link->setRelative_size(1);
        links.push_back(link);
    } else {
        if (apply_row_limit) {
            // The limit is read from the field again and checked here, because the field's
            // validator lets unfinished input such as an empty text stand. An empty field gives 0
            // and stops the import with the text selected for correction.
            setRowLimit(row_limit_text_field->text());
            if (row_limit <= 0) {
                loading_error_string = QStringLiteral("The row limit must be a whole number above 0.");
                refreshErrorMessages();
                row_limit_text_field->setFocus();
                row_limit_text_field->selectAll();
                return;
            }
        }
        for (DSExternalTableLink *link : database_table_links.value_or(std::vector<DSExternalTableLink *>())) {
            if (!query_enabled(link))
                continue;
            link->setApply_row_limit(apply_row_limit);
            link->setRow_limit(row_limit);
            if (enabled_columns(link) > 0)
                links.push_back(link);
        }
    }
    if (links.empty()) {
        owner_->saveSheet(nullptr);
        return;
    }
    DSError error;
    // The count estimates are asked for only if validation succeeded, and both report through the
    // same error. Recent servers, recent queries and the row limit are saved after this point, so
    // a rejected attempt leaves no trace in them.
    if (!importer->validateTableLinks(links, &error) || !importer->populateCountEstimatesForTableLinks(links, &error)) {
        loading_error_string = QString::fromStdString(error.message);
        refreshErrorMessages();
        return;
    }
    owner_->addBaseURLToRecents();
    if (show_custom_sql)
        sql_query_input_controller->addQueryStringToRecents();
    saveRowLimit();
    // The importer and the document are taken into locals before the sheet closes, so starting the
    // import does not depend on what closing does to this controller. The import gets its own
    // share of the importer, and the member can then be released.
    std::shared_ptr<DSDataImporterSQL> running = importer;
    DSStatDocument *doc = document();
    owner_->saveSheet(nullptr);
    if (!ds_document_import::beginImportOfTableLinks(doc, running, links, 0))
        QApplication::beep();
    importer.reset();
}

void DSImportDatabaseStep2ViewController::teardown()
{
    table_query_options_controller->teardown();
    sql_query_input_controller->teardown();
    db_name_chooser_controller->teardown();
    DSStatDocumentViewController::teardown();
}

// Builds step 2's widgets, connects them and hands their pointers to the controller. Everything
// hangs under one view that has no parent yet; the sheet adds it to its step stack later. An owner
// of another class gives false before any widget is made.
bool DSImportDatabaseStep2_nib(QObject *owner, QObjectList &)
{
    auto *c = qobject_cast<DSImportDatabaseStep2ViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("step2_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(view);
    auto *box_layout = new QVBoxLayout(box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    auto *name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Database:"), box));
    auto *name_view = new QWidget(box);
    auto *name_layout = new QHBoxLayout(name_view);
    name_layout->setContentsMargins(0, 0, 0, 0);
    name_row->addWidget(name_view, 1);
    box_layout->addLayout(name_row);

    auto *import_view = new QWidget(box);
    auto *import_layout = new QVBoxLayout(import_view);
    import_layout->setContentsMargins(0, 0, 0, 0);
    auto *what_row = new QHBoxLayout;
    what_row->addWidget(new QLabel(QStringLiteral("Import:"), import_view));
    auto *what = new QComboBox(import_view);
    what->setObjectName(QStringLiteral("import_what_button"));
    what->addItems({QStringLiteral("Tables"), QStringLiteral("Custom SQL Query")});
    what_row->addWidget(what);
    what_row->addStretch(1);
    import_layout->addLayout(what_row);
    auto *tree = new QTreeWidget(import_view);
    tree->setObjectName(QStringLiteral("database_tables_table"));
    tree->setColumnCount(3);
    tree->setHeaderLabels({QString(), QStringLiteral("Name"), QStringLiteral("Type")});
    tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tree->setColumnWidth(0, 60);
    tree->setMinimumSize(420, 220);
    import_layout->addWidget(tree, 1);
    auto *sql = new QWidget(import_view);
    sql->setObjectName(QStringLiteral("sql_view"));
    auto *sql_layout = new QVBoxLayout(sql);
    sql_layout->setContentsMargins(0, 0, 0, 0);
    sql->hide();
    import_layout->addWidget(sql, 1);
    auto *checks = new QWidget(import_view);
    auto *checks_layout = new QHBoxLayout(checks);
    checks_layout->setContentsMargins(0, 0, 0, 0);
    auto *all = new QPushButton(QStringLiteral("Check All"), checks);
    all->setObjectName(QStringLiteral("check_all_tables_button"));
    auto *none = new QPushButton(QStringLiteral("Uncheck All"), checks);
    none->setObjectName(QStringLiteral("uncheck_all_tables_button"));
    auto *configure = new QPushButton(QStringLiteral("Query Options..."), checks);
    configure->setObjectName(QStringLiteral("configure_selection_button"));
    checks_layout->addWidget(all);
    checks_layout->addWidget(none);
    checks_layout->addStretch(1);
    checks_layout->addWidget(configure);
    import_layout->addWidget(checks);
    auto *error = new QWidget(import_view);
    auto *error_layout = new QHBoxLayout(error);
    error_layout->setContentsMargins(0, 0, 0, 0);
    auto *error_text = new QLabel(error);
    error_text->setObjectName(QStringLiteral("loading_error_text_field"));
    error_text->setStyleSheet(QStringLiteral("color: #b00020;"));
    error_text->setWordWrap(true);
    error_layout->addWidget(error_text, 1);
    error->hide();
    import_layout->addWidget(error);
    auto *limit_row = new QHBoxLayout;
    auto *limit = new QCheckBox(QStringLiteral("Import at most"), import_view);
    limit->setObjectName(QStringLiteral("row_limit_checkbox"));
    auto *limit_field = new QLineEdit(import_view);
    limit_field->setObjectName(QStringLiteral("row_limit_text_field"));
    // The upper bound fits the 32-bit int that the validator works with, whose largest value is
    // 2147483647.
    limit_field->setValidator(new QIntValidator(1, 2000000000, limit_field));
    limit_field->setMaximumWidth(100);
    limit_row->addWidget(limit);
    limit_row->addWidget(limit_field);
    limit_row->addWidget(new QLabel(QStringLiteral("rows per table"), import_view));
    limit_row->addStretch(1);
    import_layout->addLayout(limit_row);
    box_layout->addWidget(import_view, 1);
    layout->addWidget(box, 1);

    auto *buttons = new QHBoxLayout;
    auto *progress = new QLabel(QStringLiteral("Loading tables..."), view);
    progress->setObjectName(QStringLiteral("loading_progress_indicator"));
    progress->hide();
    buttons->addWidget(progress);
    buttons->addStretch(1);
    auto *back = new QPushButton(QStringLiteral("Back"), view);
    back->setObjectName(QStringLiteral("back_button"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), view);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    auto *import = new QPushButton(QStringLiteral("Import"), view);
    import->setObjectName(QStringLiteral("import_button"));
    import->setDefault(true);
    buttons->addWidget(back);
    buttons->addWidget(cancel);
    buttons->addWidget(import);
    layout->addLayout(buttons);

    // activated, clicked and textEdited are emitted for user actions and not when refreshView sets
    // the controls. Using currentIndexChanged, toggled or textChanged instead would call the
    // handlers on each refresh.
    QObject::connect(what, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setImportWhat(i); });
    QObject::connect(all, &QPushButton::clicked, c, [c] { c->checkAllTables(); });
    QObject::connect(none, &QPushButton::clicked, c, [c] { c->uncheckAllTables(); });
    QObject::connect(configure, &QPushButton::clicked, c, [c] { c->showConfigureSelectionPopover(); });
    QObject::connect(limit, &QCheckBox::clicked, c, [c](bool on) { c->setApplyRowLimit(on); });
    QObject::connect(limit_field, &QLineEdit::textEdited, c, [c](const QString &t) { c->setRowLimit(t); });
    QObject::connect(back, &QPushButton::clicked, c, [c] { c->previousStep(); });
    QObject::connect(cancel, &QPushButton::clicked, c, [c] { c->closeSheet(); });
    QObject::connect(import, &QPushButton::clicked, c, [c] { c->saveSheet(); });
    // Unlike the signals above, these two are also emitted when code changes the tree. The blocker
    // in rebuildOutline and the refreshing_ flag keep that from turning into a loop.
    QObject::connect(tree, &QTreeWidget::itemChanged, c,
                     [c](QTreeWidgetItem *item, int column) { c->outlineItemChanged(item, column); });
    QObject::connect(tree, &QTreeWidget::currentItemChanged, c, [c] { c->refreshView(); });

    // refreshView uses most of these pointers without testing them, so a control added to it must
    // be assigned here too.
    c->step2_view = view;
    c->step2_box = box;
    c->database_name_view = name_view;
    c->database_tables_table = tree;
    c->check_tables_buttons_view = checks;
    c->check_all_tables_button = all;
    c->uncheck_all_tables_button = none;
    c->import_tables_view = import_view;
    c->sql_view = sql;
    c->import_what_button = what;
    c->row_limit_checkbox = limit;
    c->row_limit_text_field = limit_field;
    c->configure_selection_button = configure;
    c->import_button = import;
    c->back_button = back;
    c->cancel_button = cancel;
    c->loading_progress_indicator = progress;
    c->loading_error_view = error;
    c->loading_error_text_field = error_text;
    return true;
}

// ---- The sheet

DSImportDatabaseSheetDelegate::DSImportDatabaseSheetDelegate(QObject *parent)
    : DSStatDocumentSheetDelegate(parent), chooser_(new DSDatabaseServerChooserViewController(this)),
      step2_(new DSImportDatabaseStep2ViewController(this))
{
    chooser_->setDelegate(this);
}

DSImportDatabaseSheetDelegate::~DSImportDatabaseSheetDelegate() = default;

void DSImportDatabaseSheetDelegate::didLoadNib()
{
    DSStatDocumentSheetDelegate::didLoadNib();
    chooser_->setDocument(document());
    step2_->setDocument(document());
    // Both steps load their views before they go into the stack. The order of adding is fixed:
    // refreshView shows index 0 for step 1 and index 1 for step 2.
    chooser_->awakeFromNib();
    step2_->awakeFromNib();
    if (steps_view) {
        steps_view->addWidget(chooser_->main_view);
        steps_view->addWidget(step2_->step2_view);
    }
}

// Resets the sheet to step 1 and clears the database, tables, error and query mode of the previous
// use before the first refresh, so none of it shows again. The row limit settings are not reset.
// The second refresh follows the chooser's own preparation.
void DSImportDatabaseSheetDelegate::willShowSheet()
{
    step_ = 1;
    step2_->server_database_name.reset();
    step2_->database_table_links.reset();
    step2_->loading_error_string.clear();
    step2_->show_custom_sql = false;
    refreshView();
    chooser_->willShowSheet(sheet(), server_url_, QString(), QString());
    refreshView();
    // The sheet opens as it first opened, whatever step 2 grew it to.
    if (sheet() && orig_sheet_frame.isValid())
        sheet()->resize(orig_sheet_frame.size());
    refreshWindowProperties();
}

void DSImportDatabaseSheetDelegate::didShowSheet()
{
    // The sizes are taken once, the first time the sheet is shown, because its final geometry is
    // not known earlier. Later showings find a valid frame and keep the first measurements, even
    // if step 2 has enlarged the sheet since.
    if (sheet() && !orig_sheet_frame.isValid()) {
        orig_sheet_frame = sheet()->geometry();
        // A layout without a minimum of its own counts its first frame as one.
        orig_min_size = sheet()->minimumSize().isEmpty() ? orig_sheet_frame.size() : sheet()->minimumSize();
        orig_max_size = sheet()->maximumSize();
    }
    refreshWindowProperties();
}

// Step 1 is held at the sheet's original minimum size by making that its maximum; step 2 gets the
// original maximum back and can grow. The choice depends on step_, so callers set that first. An
// empty size leaves the current maximum as it is.
void DSImportDatabaseSheetDelegate::refreshWindowProperties()
{
    if (!sheet())
        return;
    const QSize limit = step_ == 1 ? orig_min_size : orig_max_size;
    if (!limit.isEmpty())
        sheet()->setMaximumSize(limit);
}

void DSImportDatabaseSheetDelegate::didEndSheet()
{
    chooser_->willCloseSheet();
    DSStatDocumentSheetDelegate::didEndSheet();
}

void DSImportDatabaseSheetDelegate::teardown()
{
    chooser_->teardown();
    step2_->teardown();
    DSStatDocumentSheetDelegate::teardown();
}

void DSImportDatabaseSheetDelegate::refreshView(QObject *)
{
    if (steps_view)
        steps_view->setCurrentIndex(step_ == 1 ? 0 : 1);
    if (step1_title && step2_title) {
        // Both fonts are derived from the first title, so the two labels differ only in weight.
        // The current step is bold, and the second title is greyed out during step 1.
        QFont bold = step1_title->font();
        bold.setBold(true);
        QFont plain = bold;
        plain.setBold(false);
        step1_title->setFont(step_ == 1 ? bold : plain);
        step2_title->setFont(step_ == 2 ? bold : plain);
        step2_title->setEnabled(step_ != 1);
    }
    if (chooser_->main_view)
        chooser_->main_view->setVisible(step_ == 1);
    chooser_->refreshView();
    step2_->refreshView();
}

void DSImportDatabaseSheetDelegate::nextStep()
{
    // The step is changed before anything else because the size limit, the visible page and step
    // 2's own visibility all depend on it. show then loads the tables if a database name is
    // already set.
    step_ = 2;
    refreshWindowProperties();
    refreshView();
    step2_->show();
    refreshView();
}

void DSImportDatabaseSheetDelegate::previousStep()
{
    step_ = 1;
    // Back to the frame step 1 had, then held there.
    if (sheet() && orig_sheet_frame.isValid())
        sheet()->resize(orig_sheet_frame.size());
    refreshWindowProperties();
    refreshView();
}

// Puts the current server first and keeps the older ones in their order without repeating it. With
// 11 stored servers, a new one pushes out the last, while choosing the fifth again just moves it
// to the front. The list is stored, so it takes the URL from baseURLWithoutPassword and not the
// one used for loading.
void DSImportDatabaseSheetDelegate::addBaseURLToRecents()
{
    const std::string newest = chooser_->baseURLWithoutPassword();
    std::vector<std::string> list{newest};
    for (const std::string &old : ds_database_servers::recentURLs()) {
        if (list.size() >= kMaxRecentServers)
            break;
        if (old != newest)
            list.push_back(old);
    }
    ds_database_servers::setRecentURLs(list);
}

QString DSImportDatabaseSheetDelegate::titleForButton(QAbstractButton *) { return QStringLiteral("Next"); }
void DSImportDatabaseSheetDelegate::didCancelDatabaseChoice() { closeSheet(nullptr); }
// The URL passed in is not used; step 2 asks for baseURL() each time it loads tables.
void DSImportDatabaseSheetDelegate::didChooseDatabaseServer(const std::string &) { nextStep(); }

// Makes the dialog with its two titles and an empty step stack. The pages are added in didLoadNib,
// once both step controllers have built their views.
bool DSImportDatabaseSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSImportDatabaseSheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("ImportDatabaseSheet"));
    sheet->setWindowTitle(QStringLiteral("Import From Database Server"));
    auto *layout = new QVBoxLayout(sheet);
    auto *titles = new QHBoxLayout;
    auto *one = new QLabel(QStringLiteral("1. Choose a server"), sheet);
    one->setObjectName(QStringLiteral("step1_title"));
    auto *two = new QLabel(QStringLiteral("2. Choose tables"), sheet);
    two->setObjectName(QStringLiteral("step2_title"));
    titles->addWidget(one);
    titles->addSpacing(24);
    titles->addWidget(two);
    titles->addStretch(1);
    layout->addLayout(titles);
    auto *steps = new QStackedWidget(sheet);
    layout->addWidget(steps, 1);
    delegate->steps_view = steps;
    delegate->step1_title = one;
    delegate->step2_title = two;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}

// Does nothing without a document or when the document has no sheet delegate of this class. The
// URL, which may be absent, is set before the sheet is shown because willShowSheet passes it on to
// the server chooser.
void ds_show_import_database_sheet(DSStatDocument *document, const std::optional<std::string> &url)
{
    if (!document)
        return;
    auto *sheet = qobject_cast<DSImportDatabaseSheetDelegate *>(
        document->sheetDelegate(QStringLiteral("import_database_sheet_delegate")));
    if (!sheet)
        return;
    sheet->setServer_url(url);
    sheet->showSheet(document->document_window());
}
