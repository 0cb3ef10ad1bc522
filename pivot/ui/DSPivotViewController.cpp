/*
 * Builds the widgets of the pivot view, wires them to their delegates and keeps them in step with
 * the active table of the document and its active pivot. Actions change the model or the table's
 * working state first and then call refreshView, which reloads the lists, computes the pivot as
 * far as needed, lays out the result columns and sets the state of the buttons.
 * DSStatDocumentPivot_nib has to fill the controller's widget members before didLoadNib puts the
 * input slots into their strip. How much of the last computation a refresh reuses depends on two
 * levels: keeping_, raised for a scope by KeepingComputed, and kept_, set by didUndo for the
 * refreshes that follow an undo.
 */
#include "DSPivotViewController.h"

#include <QTimer>

#include "DSDataColumn.h"
#include "DSDocumentSession.h"
#include "store/DSEntityDescription.h"

#include "DSPivotControls.h"
#include "DSPivotFunctionListTableDelegate.h"
#include "DSPivotFunctionListTableMenuDelegate.h"
#include "DSPivotFunctionSelectMultipleViewController.h"
#include "DSPivotListTableDelegate.h"
#include "DSPivotPaneViews.h"
#include "DSPivotSearchTableDelegate.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotTableDelegate.h"

#include "DSDocumentServices.h"
#include "DSSplitViewDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSNumberFormatter.h"
#include "DSPivot.h"
#include "DSPropertyList.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

// One item of a function picker; tag -1 opens the checklist of several,
// tag -2 stands for a separator.
struct PickerItem {
    const char *title;
    // For a real function this is the number that newAggregations and setAggregationTagFromTable
    // pass to setTag, so changing one here changes what its title creates.
    int64_t tag;
};
constexpr int64_t kSeparator = -2;
constexpr int64_t kSeveral = -1;
// The one function that works without a column: newAggregations inserts it with a null column when
// nothing is selected, and refreshPickers then leaves Add enabled for it alone.
constexpr int64_t kCountTag = 20;

// This list also serves when no column is selected, because functionButtonForColumn falls back on
// the numeric picker. The count item has to stay in it, or a count without a column could not be
// added.
const PickerItem kNumericItems[] = {
    {"Mean", 0},           {"Sum", 1},           {"Minimum", 10},         {"Maximum", 11},
    {"Mode", 15},          {"", kSeparator},     {"Count", 20},           {"Count of Values", 21},
    {"Distinct Values", 22}, {"Zeroes", 23},     {"Positive Values", 24}, {"Negative Values", 25},
    {"", kSeparator},      {"Variance", 30},     {"Standard Deviation", 31}, {"Standard Error", 50},
    {"95% Confidence Interval", 95}, {"", kSeparator}, {"Median", 150},   {"First Quartile", 125},
    {"Third Quartile", 175}, {"10th Percentile", 110}, {"90th Percentile", 190}, {"", kSeparator},
    {"Select Multiple...", kSeveral},
};
// Mode, Median and others carry the same tags here as in the other lists, so a tag does not tell
// which picker it came from. The working state keeps a separate set of chosen tags for each
// picker.
const PickerItem kCategoryItems[] = {
    {"Count per Category", 40}, {"Proportion per Category", 41}, {"", kSeparator}, {"Mode", 15},
    {"Minimum", 10},          {"Maximum", 11},                 {"Median", 150},    {"Mean", 0},
    {"", kSeparator},         {"Count", 20},                   {"Count of Values", 21}, {"Distinct Values", 22},
    {"", kSeparator},         {"Select Multiple...", kSeveral},
};
const PickerItem kTimeItems[] = {
    {"Mode", 15},         {"Minimum", 10},         {"Maximum", 11},           {"Median", 150},
    {"First Quartile", 125}, {"Third Quartile", 175}, {"", kSeparator},       {"Count", 20},
    {"Count of Values", 21}, {"", kSeparator},     {"Select Multiple...", kSeveral},
};
const PickerItem kTextItems[] = {
    {"Count of Values", 21}, {"Count", 20},        {"Distinct Values", 22}, {"", kSeparator},
    {"Count per Category", 40}, {"Proportion per Category", 41}, {"", kSeparator},
    {"Select Multiple...", kSeveral},
};

// Taking the array by reference lets the compiler deduce its length, so the tables need no end
// marker and can grow without a change here.
template <size_t N> void fillPicker(DSPivotPopUpButton *button, const PickerItem (&items)[N])
{
    for (const PickerItem &item : items) {
        if (item.tag == kSeparator) {
            button->addSeparator();
            continue;
        }
        QAction *action = button->addItem(QString::fromUtf8(item.title), item.tag);
        // menuItemsForColumnAggregation copies this object name to its own item for several
        // functions, while the copies of ordinary items get another name.
        if (item.tag == kSeveral)
            action->setObjectName(QStringLiteral("selectPivotFunction:"));
    }
}

// The recomputation of a pivot runs inside this section: it is the one
// lock of the application.
std::mutex &pivotRecomputeLock()
{
    // The static is built on first use. The mutex is not recursive, so nothing that runs while it
    // is held may start a refresh that locks it again; within one controller the is_refreshing
    // flag sees to that.
    static std::mutex lock;
    return lock;
}

// Label and picker share one parent, so refreshPickers can hide both by hiding the returned view.
// The view has no parent until the caller adds it to a layout.
QWidget *optionsView(const QString &label, DSPivotPopUpButton *button)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(button);
    return view;
}

QToolButton *smallButton(const QString &text, const QString &tip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    return button;
}

// Keeps the input slots laid out across their strip.
class DSSlotStripWatcher : public QObject {
public:
    // The strip is the watcher's parent, so the watcher goes when the strip does. The controller
    // is a plain pointer and has to outlive the strip's events.
    DSSlotStripWatcher(QWidget *strip, DSPivotViewController *controller) : QObject(strip), controller_(controller) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The list of slots is read at each resize. It is empty before didLoadNib and after
        // teardown, and a resize then does nothing.
        if (event->type() == QEvent::Resize)
            for (DSPivotSelectViewController *slot : controller_->pivot_select_controllers())
                slot->refreshView(nullptr);
        // Returning false lets the strip handle the event as usual.
        return false;
    }

private:
    DSPivotViewController *controller_;
};

} // namespace

// Builds the widget tree, stores the widgets in the controller's members, creates the delegates
// and models, and connects the actions last, since a table's selection model is tied to the model
// set on it. Returns false and builds nothing when the owner is not a DSPivotViewController. The
// finished view has no parent and is handed over through top_level_objects.
bool DSStatDocumentPivot_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSPivotViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("pivot_view"));
    auto *view_layout = new QVBoxLayout(view);
    view_layout->setContentsMargins(0, 0, 0, 0);
    auto *main_split = new DSSplitViewDelegate(Qt::Horizontal);
    view_layout->addWidget(main_split);

    // ---- The function side: columns, pickers, function list.
    auto *function_side = new DSPivotAggregationPaneView;
    auto *function_layout = new QVBoxLayout(function_side);
    function_layout->setContentsMargins(4, 4, 4, 4);
    auto *function_split = new DSSplitViewDelegate(Qt::Vertical);
    function_layout->addWidget(function_split);

    auto *search_pane = new DSPivotAggregationSearchPaneView;
    auto *search_layout = new QVBoxLayout(search_pane);
    search_layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search columns"));
    field->setClearButtonEnabled(true);
    search_layout->addWidget(field);
    auto *columns = new DSPivotRowTableView;
    columns->setObjectName(QStringLiteral("column_search_table"));
    columns->verticalHeader()->hide();
    columns->horizontalHeader()->hide();
    columns->setShowGrid(false);
    columns->setIconSize(QSize(32, 24));
    columns->verticalHeader()->setDefaultSectionSize(28);
    columns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    search_layout->addWidget(columns, 1);
    auto *numeric = new DSPivotPopUpButton;
    auto *category = new DSPivotPopUpButton;
    auto *time = new DSPivotPopUpButton;
    auto *text = new DSPivotPopUpButton;
    numeric->setObjectName(QStringLiteral("numeric_aggregate_function_button"));
    category->setObjectName(QStringLiteral("category_aggregate_function_button"));
    time->setObjectName(QStringLiteral("time_aggregate_function_button"));
    text->setObjectName(QStringLiteral("text_aggregate_function_button"));
    fillPicker(numeric, kNumericItems);
    fillPicker(category, kCategoryItems);
    fillPicker(time, kTimeItems);
    fillPicker(text, kTextItems);
    QWidget *numeric_options = optionsView(QStringLiteral("Functions of numbers:"), numeric);
    QWidget *category_options = optionsView(QStringLiteral("Functions of categories:"), category);
    QWidget *time_options = optionsView(QStringLiteral("Functions of times:"), time);
    QWidget *text_options = optionsView(QStringLiteral("Functions of text:"), text);
    auto *options = new QWidget;
    auto *options_layout = new QVBoxLayout(options);
    options_layout->setContentsMargins(0, 0, 0, 0);
    // All four pickers are stacked in one place, and refreshPickers leaves only the one that suits
    // the selected columns visible, so Add sits beside a single picker.
    for (QWidget *each : {numeric_options, category_options, time_options, text_options})
        options_layout->addWidget(each);
    auto *add_row = new QHBoxLayout;
    add_row->addWidget(options, 1);
    auto *add = new QPushButton(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("pivot_function_add_button"));
    add->setToolTip(QStringLiteral("Add the chosen functions of the selected columns"));
    add_row->addWidget(add, 0, Qt::AlignBottom);
    search_layout->addLayout(add_row);
    function_split->addPane(search_pane);

    auto *list_pane = new DSPivotAggregationListPaneView;
    auto *list_layout = new QVBoxLayout(list_pane);
    list_layout->setContentsMargins(0, 0, 0, 0);
    auto *functions = new DSPivotRowTableView;
    functions->setObjectName(QStringLiteral("pivot_function_list_table"));
    functions->verticalHeader()->hide();
    functions->setShowGrid(false);
    list_layout->addWidget(functions, 1);
    auto *list_buttons = new QHBoxLayout;
    QToolButton *remove = smallButton(QStringLiteral("\u2212"), QStringLiteral("Delete the selected functions"));
    QToolButton *format = smallButton(QStringLiteral("Format"), QStringLiteral("Show or hide the formatting options"));
    QToolButton *check_all = smallButton(QStringLiteral("All"), QStringLiteral("Show every function"));
    QToolButton *uncheck_all = smallButton(QStringLiteral("None"), QStringLiteral("Hide every function"));
    for (QToolButton *b : {remove, format})
        list_buttons->addWidget(b);
    list_buttons->addStretch(1);
    list_buttons->addWidget(check_all);
    list_buttons->addWidget(uncheck_all);
    list_layout->addLayout(list_buttons);
    function_split->addPane(list_pane);
    main_split->addPane(function_side);

    // ---- The pivot side: input slots, result table, pivots pane.
    auto *pivot_side = new DSPivotPaneView;
    auto *pivot_layout = new QVBoxLayout(pivot_side);
    pivot_layout->setContentsMargins(4, 4, 4, 4);
    // No layout is set on the strip here. The slots are refreshed at each resize by the watcher
    // installed at the end of this function.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("pivot_input_select_view"));
    strip->setFixedHeight(58);
    pivot_layout->addWidget(strip);
    auto *controls = new QHBoxLayout;
    auto *sort_within = new QCheckBox(QStringLiteral("Rank within first pivot column"));
    controls->addWidget(sort_within);
    controls->addStretch(1);
    controls->addWidget(new QLabel(QStringLiteral("Pivot columns:")));
    auto *count = new DSPivotPopUpButton;
    count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The tag is the number of slots itself, so setNumberOfPivotInputs takes the selected tag
    // unchanged and refreshView finds the item from the stored count.
    for (int n = 1; n <= DSPivotViewController::kSlotCount; ++n)
        count->addItem(QString::number(n), n);
    controls->addWidget(count);
    auto *reveal = new QToolButton;
    reveal->setCheckable(true);
    reveal->setText(QStringLiteral("Pivots"));
    reveal->setToolTip(QStringLiteral("Show or hide the list of pivots"));
    controls->addWidget(reveal);
    pivot_layout->addLayout(controls);

    auto *splitter = new DSSplitViewDelegate(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("pivots_splitter"));
    auto *table_pane = new DSPivotTablePaneView;
    auto *table_layout = new QVBoxLayout(table_pane);
    table_layout->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QHBoxLayout;
    auto *arrow = new QLabel(QStringLiteral("\u2191"));
    auto *instruction = new QLabel(QStringLiteral("Tick a pivot column and choose a column to group the records by"));
    QFont hint_font = instruction->font();
    hint_font.setPointSizeF(hint_font.pointSizeF() * 1.2);
    instruction->setFont(hint_font);
    arrow->setFont(hint_font);
    hint->addWidget(arrow);
    hint->addWidget(instruction, 1);
    table_layout->addLayout(hint);
    auto *result = new DSTableView;
    result->setObjectName(QStringLiteral("pivot_table"));
    result->verticalHeader()->hide();
    result->setSelectionBehavior(QAbstractItemView::SelectRows);
    result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_layout->addWidget(result, 1);
    splitter->addPane(table_pane);
    auto *pivots_pane = new DSPivotListPaneView;
    auto *pivots_layout = new QVBoxLayout(pivots_pane);
    pivots_layout->setContentsMargins(0, 0, 0, 0);
    auto *pivots = new DSPivotRowTableView;
    pivots->setObjectName(QStringLiteral("pivot_list_table"));
    pivots->verticalHeader()->hide();
    pivots->setSelectionMode(QAbstractItemView::SingleSelection);
    pivots_layout->addWidget(pivots, 1);
    auto *pivot_buttons = new QHBoxLayout;
    QToolButton *delete_pivot = smallButton(QStringLiteral("\u2212"), QStringLiteral("Delete the active pivot"));
    pivot_buttons->addWidget(delete_pivot);
    pivot_buttons->addStretch(1);
    pivots_layout->addLayout(pivot_buttons);
    splitter->addPane(pivots_pane);
    pivot_layout->addWidget(splitter, 1);
    main_split->addPane(pivot_side);
    // Pane 1 is the pivot side, which takes the extra width when the view grows.
    main_split->setStretchFactor(1, 1);

    // The lambdas below that go through the controller read these members when they run, so the
    // members have to be set before the first signal arrives.
    c->pivot_view_ = view;
    c->column_search_table_ = columns;
    c->column_search_text_field_ = field;
    c->pivot_function_list_table_ = functions;
    c->numeric_button_ = numeric;
    c->category_button_ = category;
    c->time_button_ = time;
    c->text_button_ = text;
    c->numeric_options_ = numeric_options;
    c->category_options_ = category_options;
    c->time_options_ = time_options;
    c->text_options_ = text_options;
    c->pivot_instruction_text_ = instruction;
    c->pivot_instruction_arrow_ = arrow;
    c->pivot_function_add_button_ = add;
    c->pivot_function_delete_button_ = remove;
    c->pivot_function_format_button_ = format;
    c->pivot_list_table_ = pivots;
    c->pivot_delete_button_ = delete_pivot;
    c->pivot_input_count_button_ = count;
    c->pivot_table_ = result;
    c->pivots_splitter_ = splitter;
    c->pivots_pane_ = pivots_pane;
    c->pivots_reveal_button_ = reveal;
    c->check_all_button_ = check_all;
    c->uncheck_all_button_ = uncheck_all;
    c->pivot_input_select_view_ = strip;
    c->sort_within_checkbox_ = sort_within;

    // ---- Delegates
    auto *search = new DSPivotSearchTableDelegate(c);
    search->setOwner(c);
    // The order fixes the column numbers used below: the image is column 0 with its fixed width of
    // 40, and the column name comes last and stretches.
    search->tableColumns() = {DSTableColumn{QStringLiteral("image"), QString(), false},
                              DSTableColumn{QStringLiteral("column"), QString(), false}};
    search->setTable(columns);
    auto *search_proxy = new DSPivotCellProxyModel(search, c);
    search_proxy->image_identifier = QStringLiteral("image");
    search_proxy->image = [search](int64_t row) { return search->imageForRow(row); };
    columns->setModel(search_proxy);
    columns->setColumnWidth(0, 40);
    columns->horizontalHeader()->setStretchLastSection(true);
    // The column commands of the menu bar's Column menu, when it has one,
    // act on the clicked or selected columns.
    columns->setContextMenuSource([c]() -> QMenu * {
        // The menu is looked up at each request, so it is the one the window has at that moment.
        // Without a document, a window or a matching menu the result is null.
        DSStatDocument *doc = c->document();
        QMainWindow *window = doc ? doc->document_window() : nullptr;
        if (!window)
            return nullptr;
        // The ampersand that marks a keyboard mnemonic is removed before comparing, so "&Column"
        // matches as well. The match is on the title, so renaming that menu needs the same change
        // here.
        for (QAction *item : window->menuBar()->actions())
            if (item->menu() && QString(item->text()).remove(QLatin1Char('&')) == QLatin1String("Column"))
                return item->menu();
        return nullptr;
    });
    c->search_delegate_ = search;
    c->search_proxy_ = search_proxy;

    auto *list = new DSPivotFunctionListTableDelegate(c);
    list->setOwner(c);
    list->tableColumns() = {DSTableColumn{QStringLiteral("enabled"), QString(), true},
                            DSTableColumn{QStringLiteral("function"), QStringLiteral("Function"), false},
                            DSTableColumn{QStringLiteral("name"), QStringLiteral("Column"), false}};
    list->setTable(functions);
    auto *list_proxy = new DSPivotCellProxyModel(list, c);
    // This has to stay equal to the identifier of the first column above, or no column matches it.
    list_proxy->check_identifier = QStringLiteral("enabled");
    functions->setModel(list_proxy);
    functions->setColumnWidth(0, 28);
    functions->setColumnWidth(1, 110);
    functions->horizontalHeader()->setStretchLastSection(true);
    c->function_list_delegate_ = list;
    c->function_list_proxy_ = list_proxy;
    c->function_list_menu_delegate_ = new DSPivotFunctionListTableMenuDelegate(c, c);
    auto *function_menu = new QMenu(functions);
    functions->setContextMenu(function_menu);
    DSPivotFunctionListTableMenuDelegate *menus = c->function_list_menu_delegate_;
    QObject::connect(function_menu, &QMenu::aboutToShow, menus, [menus, function_menu] { menus->menuNeedsUpdate(function_menu); });
    // Deleting from the table goes through the button, so the enabled state that refreshView gives
    // the button governs both ways.
    functions->canDelete = [c] { return c->pivot_function_delete_button() && c->pivot_function_delete_button()->isEnabled(); };
    functions->performDelete = [c] { c->pivot_function_delete_button()->click(); };

    auto *pivot_list = new DSPivotListTableDelegate(c);
    pivot_list->setOwner(c);
    pivot_list->setTable(pivots);
    c->pivot_list_delegate_ = pivot_list;
    pivots->canDelete = [c] { return c->pivot_delete_button() && c->pivot_delete_button()->isEnabled(); };
    pivots->performDelete = [c] { c->pivot_delete_button()->click(); };

    auto *result_delegate = new DSPivotTableDelegate(c);
    result_delegate->setOwner(c);
    auto *header_menus = new DSPivotTableHeaderMenuDelegate(result_delegate, c);
    auto *header = new DSPivotTableHeaderView(header_menus, result);
    // Qt deletes the table's former header when a new one is set, so this comes before the
    // delegate gets the table and before the header's signals are connected.
    result->setHorizontalHeader(header);
    result_delegate->setTable(result);
    // Labels to the left; function values to the right under centred headers.
    auto *result_proxy = new DSPivotCellProxyModel(result_delegate, c);
    // rebuildPivotTable names label columns "pivot" plus the slot number and function columns
    // "aggregation" plus an index, so the prefix is enough to tell them apart.
    auto is_label = [](const QString &identifier) { return identifier.startsWith(QLatin1String("pivot")); };
    result_proxy->cell_alignment = [is_label](const QString &identifier) {
        return (is_label(identifier) ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    };
    result_proxy->header_alignment = [is_label](const QString &identifier) {
        return (is_label(identifier) ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    };
    result->setModel(result_proxy);
    result_delegate->setRebuildInputButtons([c] { c->rebuildPivotInputButtons(); });
    header_menus->setFunctionMenuFiller([menus](QMenu *menu, DSAggregation *function, int64_t category) {
        menus->updateMenu(menu, function, category, menus);
    });
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, result_delegate,
                     [result_delegate](int section, Qt::SortOrder order) {
                         result_delegate->sortDescriptorsDidChange(section, order);
                     });
    QObject::connect(header, &QHeaderView::sectionClicked, result_delegate,
                     [result_delegate](int section) { result_delegate->tableViewDidClickTableColumn(section); });
    c->pivot_table_delegate_ = result_delegate;
    c->pivot_table_menus_ = header_menus;
    c->pivot_table_header_ = header;

    c->picker_menu_delegate_ = new DSPivotFunctionListMenuDelegate(c, c);
    // One menu delegate serves all four pickers. Each connection captures its own picker by value,
    // so the handler knows whose menu opens and whose choice was made.
    for (DSPivotPopUpButton *picker : {numeric, category, time, text}) {
        DSPivotFunctionListMenuDelegate *d = c->picker_menu_delegate_;
        QObject::connect(picker->popUpMenu(), &QMenu::aboutToShow, d, [d, picker] { d->menuNeedsUpdate(picker->popUpMenu()); });
        QObject::connect(picker, &DSPivotPopUpButton::activated, c, [c, picker] { c->selectPivotFunction(picker); });
    }

    // ---- Actions
    QObject::connect(field, &QLineEdit::textEdited, c, [c](const QString &t) { c->updateFilter(t); });
    // The selection model belongs to the model set above. A later setModel would bring a new one,
    // and this connection would not follow it.
    QObject::connect(columns->selectionModel(), &QItemSelectionModel::selectionChanged, c, [c, columns] {
        // refreshView restores the selected rows after reloading the list, and that change must
        // not ask for another refresh.
        if (c->is_refreshing())
            return;
        // Selecting columns affects the pickers but not the pivot, so this refresh may keep the
        // whole computed table.
        const DSPivotViewController::KeepingComputed keeping(c, DSPivotViewController::Kept::Everything);
        c->refreshView(columns);
    });
    QObject::connect(functions->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                     [list] { list->tableViewSelectionDidChange(); });
    QObject::connect(pivots->selectionModel(), &QItemSelectionModel::selectionChanged, pivot_list,
                     [pivot_list] { pivot_list->tableViewSelectionDidChange(); });
    QObject::connect(add, &QPushButton::clicked, c, [c, add] { c->newAggregations(add); });
    QObject::connect(remove, &QToolButton::clicked, c, [c, remove] { c->deleteAggregations(remove); });
    QObject::connect(format, &QToolButton::clicked, c, [c, format] { c->showHideFormattingOptions(format); });
    QObject::connect(check_all, &QToolButton::clicked, c, [c, check_all] { c->checkAll(check_all); });
    QObject::connect(uncheck_all, &QToolButton::clicked, c, [c, uncheck_all] { c->uncheckAll(uncheck_all); });
    QObject::connect(delete_pivot, &QToolButton::clicked, c, [c, delete_pivot] { c->deletePivot(delete_pivot); });
    QObject::connect(count, &DSPivotPopUpButton::activated, c, [c, count] { c->setNumberOfPivotInputs(count->selectedTag()); });
    QObject::connect(reveal, &QToolButton::clicked, c, [c, reveal] { c->showHidePivots(reveal); });
    QObject::connect(sort_within, &QCheckBox::clicked, c, [c, sort_within] { c->setFixedInputCount(sort_within); });
    QObject::connect(splitter, &QSplitter::splitterMoved, c, [c] { c->pivotsSplitterDidMove(); });
    strip->installEventFilter(new DSSlotStripWatcher(strip, c));

    view->resize(1000, 600);
    top_level_objects << view;
    return true;
}

// ---- Controller

DSPivotViewController::DSPivotViewController(QObject *parent) : DSStatDocumentViewController(parent)
{
    pivot_select_controllers_.reserve(3);
}

DSPivotViewController::~DSPivotViewController() = default;

// Runs once the builder has set the widget members. It creates the input slots inside the strip
// and the checklist of several functions, closes the pivots pane, and leaves the base class for
// last.
void DSPivotViewController::didLoadNib()
{
    for (int s = 0; s < kSlotCount; ++s) {
        auto *slot = new DSPivotSelectViewController(pivot_input_select_view_, s, 3, this);
        // The document and the controller are set before awakeFromNib, so that the slot has both
        // while it sets itself up.
        slot->setDocument(document());
        slot->setPivot_controller(this);
        slot->awakeFromNib();
        pivot_select_controllers_.append(slot);
    }
    select_multiple_controller_ = new DSPivotFunctionSelectMultipleViewController(this);
    select_multiple_controller_->setOwner(this);
    select_multiple_controller_->awakeFromNib();
    // The pivots pane starts closed.
    if (pivots_splitter_) {
        // A splitter that is not laid out yet can report a height of 0. Raised to 1, the sizes
        // become 1 and 0, which still name the upper pane as the open one, where 0 and 0 would
        // name neither.
        const int height = std::max(pivots_splitter_->height(), 1);
        pivots_splitter_->setSizes({height, 0});
    }
    // hidePivotsPane has not yet measured an open pane, so the height for the first opening has to
    // be given here.
    last_pivots_pane_height_ = kFirstPivotsPaneHeight;
    DSStatDocumentViewController::didLoadNib();
}

void DSPivotViewController::unregisterObservers()
{
    // The null slot drops all connections of this signal to the controller, so a splitter moved
    // from now on no longer writes show_pivots to the table.
    if (pivots_splitter_)
        QObject::disconnect(pivots_splitter_, &QSplitter::splitterMoved, this, nullptr);
    DSStatDocumentViewController::unregisterObservers();
}

void DSPivotViewController::teardown()
{
    for (DSPivotSelectViewController *slot : pivot_select_controllers_) {
        slot->teardown();
        delete slot;
    }
    // refreshView, rebuildPivotInputButtons and the strip's watcher walk this list, so it must not
    // keep pointers to the deleted slots.
    pivot_select_controllers_.clear();
    if (select_multiple_controller_) {
        select_multiple_controller_->teardown();
        delete select_multiple_controller_;
        select_multiple_controller_ = nullptr;
    }
    // The tables let go of their models before the base class is torn down, so that a late repaint
    // asks no delegate for a cell. A table that is already gone is passed over.
    for (QTableView *view : {static_cast<QTableView *>(column_search_table_.data()), static_cast<QTableView *>(pivot_function_list_table_.data()),
                             static_cast<QTableView *>(pivot_list_table_.data()), pivot_table_.data()})
        if (view)
            view->setModel(nullptr);
    DSStatDocumentViewController::teardown();
}

DSTable *DSPivotViewController::activeTable() const
{
    return document() ? document()->session().activeTable() : nullptr;
}

// Asking has a side effect: a table without an active pivot first gets the pivot at index 0 as its
// active one. The result is null without a table or when the active object is not a DSPivot.
DSPivot *DSPivotViewController::activePivot() const
{
    DSTable *table = activeTable();
    if (!table)
        return nullptr;
    if (!table->active_pivot())
        table->setActive_pivot(table->pivotAtIndex(0));
    return dynamic_cast<DSPivot *>(table->active_pivot());
}

// ---- Refresh

void DSPivotViewController::refreshView(QObject *sender)
{
    // The refresh sets texts, selections and splitter sizes, whose signals can lead back here, and
    // the flag ends such a call at once. Without a view there is nothing to refresh.
    if (is_refreshing() || !pivot_view_)
        return;
    // The flag is cleared only at the very end, so a return added in between would block all later
    // refreshes.
    setIs_refreshing(true);
    DSStatDocument *doc = document();
    const uint8_t *mask = nullptr;
    const uint64_t length = doc ? doc->session().mask(&mask) : 0;
    DSTable *table = activeTable();
    DSPivot *pivot = activePivot();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;

    // Maps rows of the column list to column indices: when the filter leaves columns 1 and 3, row
    // 1 stands for column 3. It is rebuilt before refreshPickers asks selectedColumns, which reads
    // through it.
    filtered_column_indices_.clear();
    if (state)
        for (DSColumn *column : state->columnsMatching(state->column_filter_pivot))
            filtered_column_indices_.push_back(column->index());

    if (table && ds_table_state::show_pivots(table))
        showPivotsPane();
    else
        hidePivotsPane();
    // A click has already flipped this checkable button by itself; here it is set to what the
    // table has stored.
    pivots_reveal_button_->setChecked(table && ds_table_state::show_pivots(table));

    int64_t active_inputs = 0;
    if (pivot)
        for (DSManagedObject *object : pivot->inputs())
            if (auto *input = dynamic_cast<DSPivotInput *>(object); input && input->isActive())
                ++active_inputs;
    // Without a pivot the count stays 0, so the hint shows then too. A document with a tutorial
    // controller does without it.
    const bool hint = active_inputs == 0 && !(doc && doc->tutorial_controller());
    pivot_instruction_arrow_->setVisible(hint);
    pivot_instruction_text_->setVisible(hint);

    const bool has_functions = table && !table->aggregations().empty();
    check_all_button_->setEnabled(has_functions);
    uncheck_all_button_->setEnabled(has_functions);

    const QString filter = state ? QString::fromStdString(state->column_filter_pivot) : QString();
    // setText moves the cursor to the end even when the text is the same, which would disturb
    // someone typing in the middle of the field.
    if (column_search_text_field_->text() != filter)
        column_search_text_field_->setText(filter);
    {
        // The column list keeps its selection across the reload.
        const QList<int> rows = column_search_table_.data()->selectedRows();
        QItemSelectionModel *selection = column_search_table_->selectionModel();
        search_delegate_->reloadData();
        column_search_table_.data()->selectRows(rows, false);
        (void)selection;
    }
    function_list_delegate_->reloadData();
    // This selection comes from the working state and not from the rows selected before the
    // reload, so functions that newAggregations has just added show as selected.
    selectFunctionRows(active_aggregations());

    if (pivot) {
        // After an undo that left it alone, the table computed before stands
        // for the same pivot, settings and records.
        const Computed now = computedFrom(table, pivot);
        // The comparisons below need the levels in the order Nothing, Labels, Rows, Everything.
        // The higher of the two requests counts, but only while computedFrom gives the same result
        // as at the last computation.
        Kept keep = now == computed_ ? std::max(kept_, keeping_) : Kept::Nothing;
        // The values and the rows depend on which records the mask lets through. A mask that
        // appeared, vanished or changed therefore lowers the level to Labels. The lengths are
        // compared first, so std::equal stays within the stored copy.
        if (keep >= Kept::Rows &&
            ((mask != nullptr) != computed_masked_ ||
             (mask && (length != computed_mask_.size() || !std::equal(mask, mask + length, computed_mask_.begin())))))
            keep = Kept::Labels;
        std::lock_guard<std::mutex> section(pivotRecomputeLock());
        // Each level saves more work: Nothing runs recomputePivot and then
        // recomputeValuesWithMask, Labels runs the second alone, Rows runs only
        // recomputeFunctionsWithMask, and Everything runs none of them.
        if (keep == Kept::Nothing)
            pivot->recomputePivot();
        if (keep <= Kept::Labels)
            pivot->recomputeValuesWithMask(mask, int64_t(length));
        else if (keep == Kept::Rows)
            pivot->recomputeFunctionsWithMask(mask, int64_t(length));
        computed_ = now;
        computed_masked_ = mask != nullptr;
        // The bytes are copied because the session's mask may change before the next refresh
        // compares them. For a null mask both ends are null and the copy becomes empty, which is
        // why the presence of a mask is remembered separately.
        computed_mask_.assign(mask, mask ? mask + length : mask);
        // The other refreshes of the undo find the table as it now is.
        if (kept_ != Kept::Nothing)
            kept_ = Kept::Everything;
    }
    // The columns are rebuilt before the reload, so that the cells are asked for by the new
    // identifiers.
    rebuildPivotTable();
    pivot_table_delegate_->reloadData();

    {
        QHeaderView *header = pivot_table_->horizontalHeader();
        // Setting the indicator emits sortIndicatorChanged, which leads to
        // sortDescriptorsDidChange. Held back, the restored arrow is not taken for a new choice of
        // ranking.
        const QSignalBlocker blocker(header);
        int sorted = -1;
        if (pivot && pivot->sort_by_aggregation()) {
            const int64_t index = pivot->sort_by_aggregation()->index();
            // The key has to be spelled as in rebuildPivotTable: function 3 ranked by category 2
            // gives "aggregation3-2", and category -1 gives plain "aggregation3". A disabled
            // function has no column, so sorted stays -1 and no arrow shows.
            const QString key = pivot->sort_aggregation_category() == -1
                                    ? QStringLiteral("aggregation%1").arg(index)
                                    : QStringLiteral("aggregation%1-%2").arg(index).arg(pivot->sort_aggregation_category());
            const QList<DSTableColumn> &columns = pivot_table_delegate_->tableColumns();
            for (int i = 0; i < columns.size(); ++i)
                if (columns[i].identifier == key)
                    sorted = i;
        }
        header->setSortIndicator(sorted, pivot && pivot->sort_aggregation_ascending() ? Qt::AscendingOrder
                                                                                       : Qt::DescendingOrder);
    }

    rebuildPivotsList(table, pivot);
    if (table)
        pivot_input_count_button_->selectItemWithTag(table->pivot_input_count());

    // Read from the list after selectFunctionRows has run, so a selection that came from the
    // working state counts as well.
    const bool has_selection = !pivot_function_list_table_->selectedRows().isEmpty();
    pivot_function_delete_button_->setEnabled(has_selection);
    pivot_function_format_button_->setEnabled(has_selection);

    refreshPickers(table);

    for (DSPivotSelectViewController *slot : pivot_select_controllers_)
        slot->refreshView(sender);
    if (select_multiple_controller_)
        select_multiple_controller_->refreshView(sender);

    // A table keeps at least one pivot; deletePivot checks the same limit.
    pivot_delete_button_->setEnabled(table && table->pivots().size() > 1);
    // Ranking within the first pivot column only differs from ranking over the whole table when a
    // second input divides its groups.
    sort_within_checkbox_->setEnabled(pivot && pivot->numberOfEnabledInputs() > 1);
    sort_within_checkbox_->setChecked(pivot && pivot->fixed_input_count() != 0);

    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshColumnFormatForDocument(doc);
    setIs_refreshing(false);
}

// Raises the level for the refreshes made inside a scope. The higher level wins, so a Rows scope
// inside an Everything scope leaves Everything in force. A null controller is accepted and has no
// effect.
DSPivotViewController::KeepingComputed::KeepingComputed(DSPivotViewController *controller, Kept kept)
    : controller_(controller), was_(controller ? controller->keeping_ : Kept::Nothing)
{
    if (controller_)
        controller_->keeping_ = std::max(was_, kept);
}

DSPivotViewController::KeepingComputed::~KeepingComputed()
{
    // Puts back the former level instead of Nothing, so an enclosing scope keeps its effect.
    if (controller_)
        controller_->keeping_ = was_;
}

// Collects what the computed table was built from, so that two refreshes can be compared. It
// covers the choice of objects and the number of records but no cell values: an edited cell leaves
// the result equal. Reuse therefore also needs a level granted by code that knows what changed.
// Without a table or a pivot the result is empty.
DSPivotViewController::Computed DSPivotViewController::computedFrom(DSTable *table, DSPivot *pivot)
{
    Computed c;
    if (!table || !pivot)
        return c;
    c.pivot = pivot;
    c.table = table;
    c.records = table->numberOfRecords();
    c.input_count = table->pivot_input_count();
    // Null for an unweighted table, so a weights column that is set but not in use makes no
    // difference.
    c.weights = table->isFrequencyWeighted() ? table->frequency_weights_column() : nullptr;
    // Inputs are taken in sorted order, so equal choices compare equal. The slot index is stored
    // with the column, so moving a column to another slot counts as a change, while inactive slots
    // do not count at all.
    for (DSPivotInput *input : pivot->sortedInputs())
        if (input->isActive())
            c.inputs.emplace_back(input->index(), input->column());
    return c;
}

namespace {

// A pivot, one of its inputs, a function or an operand, or an object whose
// to-one relationships lead to one.
bool isPartOfPivots(const DSManagedObject *object, int depth = 2)
{
    if (dynamic_cast<const DSPivot *>(object) || dynamic_cast<const DSPivotInput *>(object) ||
        dynamic_cast<const DSAggregation *>(object) || dynamic_cast<const DSAggregationInput *>(object))
        return true;
    // The depth allows two steps from the starting object and also ends cycles, since to-one
    // relationships can point back. A fault is not followed.
    if (depth == 0 || object->isFault())
        return false;
    // Tables are left out because a table has an active pivot: through its table nearly any object
    // would count as part of one. To-many relationships are not followed.
    for (const DSRelationshipDescription *r : object->entity()->relationships())
        if (!r->toMany)
            if (const DSManagedObject *next = object->objectForKey(r->name);
                next && !dynamic_cast<const DSTable *>(next) && isPartOfPivots(next, depth - 1))
                return true;
    return false;
}

} // namespace

void DSPivotViewController::didUndo(const DSUndoReach &reach)
{
    // Starts from the worst case. Each early return below leaves Nothing in place, so the refresh
    // after such an undo computes the pivot anew unless a KeepingComputed scope raises the level.
    kept_ = Kept::Nothing;
    DSTable *table = activeTable();
    DSPivot *pivot = activePivot();
    // The test for a fault comes before computedFrom, which reads the inputs of the pivot.
    if (reach.everything || !pivot || pivot->isFault() || computedFrom(table, pivot) != computed_)
        return;
    for (const DSManagedObject *object : reach.objects)
        if (isPartOfPivots(object))
            return;
    // A computed column may read columns through links the reach does not
    // follow: it counts as reached when any column is.
    auto reached = [&reach](DSColumn *column) {
        // An undo that reaches data column A counts for A and for each column that is not a
        // DSDataColumn, but not for data column B. A null column is not reached.
        return column && (reach.columns.count(column) || (!reach.columns.empty() && !dynamic_cast<DSDataColumn *>(column)));
    };
    // The labels come from the input columns, so a change in one of them means that nothing can be
    // kept. computed_ equals what computedFrom has just built, so its column pointers belong to
    // objects the pivot uses now.
    for (const auto &[slot, column] : computed_.inputs)
        if (reached(column))
            return;
    kept_ = Kept::Everything;
    // A function's column feeds its values but not the labels, so the labels can stay while the
    // values are computed again.
    for (DSManagedObject *object : table->sortedColumnAggregations())
        if (auto *function = dynamic_cast<DSColumnAggregation *>(object); function && reached(function->column()))
            kept_ = Kept::Labels;
    // Weights change the values under the same labels, so they lower the level in the same way.
    if (reached(computed_.weights))
        kept_ = Kept::Labels;
    // The timer fires when control is back in the event loop, so the level holds for the refreshes
    // that directly follow the undo and then lapses. With the controller as context, the call is
    // dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { kept_ = Kept::Nothing; });
}

void DSPivotViewController::refreshPickers(DSTable *table)
{
    DSPivotPopUpButton *button = visibleFunctionButton();
    const std::set<int64_t> visible = table ? visiblePivotFunctions() : std::set<int64_t>();
    if (visible.size() == 1) {
        button->selectItemWithTag(*visible.begin());
    } else if (visible.size() > 1) {
        if (QAction *several = button->itemWithTag(kSeveral)) {
            // The item that opens the checklist also displays the choice: with three functions
            // chosen it reads "(3 Selected)". An empty set leaves the picker as it was.
            several->setText(QStringLiteral("(%1 Selected)").arg(qulonglong(visible.size())));
            button->selectItem(several);
        }
    }
    const bool any_selected = !selectedColumns().isEmpty();
    // With no column selected only the count can be added. The test reads the picker's tag, so it
    // has to follow the selection made above.
    pivot_function_add_button_->setEnabled(table &&
                                           (any_selected || (!any_selected && button->selectedTag() == kCountTag)));
    const std::pair<QWidget *, DSPivotPopUpButton *> views[] = {{numeric_options_, numeric_button_},
                                                                {category_options_, category_button_},
                                                                {time_options_, time_button_},
                                                                {text_options_, text_button_}};
    for (const auto &[options, picker] : views)
        options->setVisible(picker == button);
}

void DSPivotViewController::selectFunctionRows(const std::vector<DSAggregation *> &functions)
{
    QList<int> rows;
    // A function's index is also its row in the list, so no search is needed.
    for (DSAggregation *function : functions)
        rows.append(int(function->index()));
    pivot_function_list_table_->selectRows(rows, false);
}

void DSPivotViewController::rebuildPivotsList(DSTable *table, DSPivot *pivot)
{
    QList<DSTableColumn> &columns = pivot_list_delegate_->tableColumns();
    columns.clear();
    const int64_t count = table ? table->pivot_input_count() : 0;
    // These identifiers count from 1, unlike the label columns of the result table, which start at
    // "pivot0".
    for (int64_t k = 1; k <= count; ++k)
        columns.push_back({QStringLiteral("input%1").arg(k), QStringLiteral("Pivot column %1").arg(k), false});
    // The column list was changed in place, so the model has to be told before the cells are
    // reloaded and the widths are set.
    pivot_list_delegate_->model()->columnsChanged();
    pivot_list_delegate_->reloadData();
    for (int k = 0; k < columns.size(); ++k)
        pivot_list_table_->setColumnWidth(k, 100);
    pivot_list_table_->horizontalHeader()->setStretchLastSection(true);
    if (pivot)
        pivot_list_table_->selectRows({int(pivot->index())}, false);
}

void DSPivotViewController::rebuildPivotTable()
{
    DSTable *table = activeTable();
    DSPivot *pivot = activePivot();
    QList<DSTableColumn> &columns = pivot_table_delegate_->tableColumns();
    columns.clear();
    struct Layout {
        bool hidden;
        double width;
        Qt::Alignment header;
    };
    // Entry i belongs to column i, so each column pushed needs one entry here. Width and
    // visibility wait in this list because they can be applied only after the model has learned of
    // the new columns.
    std::vector<Layout> layout;
    const int64_t count = table ? table->pivot_input_count() : 0;
    for (int64_t k = 0; k < count; ++k) {
        DSPivotInput *input = pivot ? pivot->inputAtIndex(k) : nullptr;
        const bool shown = input && input->isActive();
        // An unused slot still gets a column, which is hidden and has no title. Slot k thus stays
        // at position k, and the function columns begin right after the last slot.
        columns.push_back({QStringLiteral("pivot%1").arg(k),
                           shown ? QString::fromStdString(input->column()->name()) : QString(), false});
        layout.push_back({!shown, shown ? input->display_width() : 0, Qt::AlignLeft | Qt::AlignVCenter});
    }
    if (table) {
        for (DSManagedObject *object : table->sortedAggregations()) {
            auto *function = dynamic_cast<DSAggregation *>(object);
            // A disabled function gets no column, so the position of a column does not give the
            // function's index; the identifier carries it.
            if (!function || !function->is_enabled())
                continue;
            if (function->hasMultipleHeadings()) {
                for (const DSAggregationHeading &heading : function->headings()) {
                    // A function with index 2 and headings for categories 0 and 1 gives
                    // "aggregation2-0" and "aggregation2-1", the form that DSPivotColumnIdentifier
                    // reads.
                    columns.push_back({QStringLiteral("aggregation%1-%2").arg(function->index()).arg(heading.category),
                                       QString::fromStdString(heading.full_name), false});
                    layout.push_back({false, function->displayWidthAtIndex(heading.category), Qt::AlignCenter});
                }
            } else {
                columns.push_back({QStringLiteral("aggregation%1").arg(function->index()),
                                   QString::fromStdString(function->name()), false});
                layout.push_back({false, function->displayWidthAtIndex(0), Qt::AlignCenter});
            }
        }
    }
    pivot_table_delegate_->model()->columnsChanged();
    // Widths are set with the header's signals held, so that laying the
    // columns out does not store them as the user's widths.
    QHeaderView *header = pivot_table_->horizontalHeader();
    const QSignalBlocker blocker(header);
    for (int i = 0; i < int(layout.size()); ++i) {
        pivot_table_->setColumnHidden(i, layout[size_t(i)].hidden);
        // A stored width of 0 or less gives way to 100. Hidden columns are left alone.
        if (!layout[size_t(i)].hidden)
            pivot_table_->setColumnWidth(i, layout[size_t(i)].width > 0 ? int(layout[size_t(i)].width) : 100);
    }
}

void DSPivotViewController::rebuildPivotInputButtons()
{
    for (DSPivotSelectViewController *slot : pivot_select_controllers_)
        slot->rebuildPivotInputButton();
}

// ---- Pickers

DSPivotPopUpButton *DSPivotViewController::functionButtonForColumn(DSColumn *column) const
{
    // The flag is tested before the type, because a text or time column treated as categories
    // belongs to the category picker. A null column fails all the casts and ends at the numeric
    // picker.
    if (column && column->treat_as_categories())
        return category_button_;
    if (dynamic_cast<DSTimeColumn *>(column))
        return time_button_;
    if (dynamic_cast<DSTextColumn *>(column))
        return text_button_;
    return numeric_button_;
}

QMenu *DSPivotViewController::functionMenuForColumn(DSColumn *column) const
{
    DSPivotPopUpButton *button = functionButtonForColumn(column);
    return button ? button->popUpMenu() : nullptr;
}

DSPivotPopUpButton *DSPivotViewController::visibleFunctionButton() const
{
    const QList<DSColumn *> columns = selectedColumns();
    // The last of the selected columns decides, so in a mixed selection the kinds of the others
    // have no influence. With none selected, the null column leads to the numeric picker.
    return functionButtonForColumn(columns.isEmpty() ? nullptr : columns.back());
}

namespace {

// Returns a pointer into the working state, so that setVisiblePivotFunctions can write through it;
// it is null without a state. A button that is none of the three tested falls to the numeric set.
std::set<int64_t> *visibleSetFor(DSTableWorkingState *state, const DSPivotViewController *c, DSPivotPopUpButton *b)
{
    if (!state)
        return nullptr;
    if (b == c->time_aggregate_function_button())
        return &state->pivot_time_functions;
    if (b == c->category_aggregate_function_button())
        return &state->pivot_category_functions;
    if (b == c->text_aggregate_function_button())
        return &state->pivot_text_functions;
    return &state->pivot_numeric_functions;
}

} // namespace

std::set<int64_t> DSPivotViewController::visiblePivotFunctions() const
{
    DSTable *table = activeTable();
    std::set<int64_t> *set = visibleSetFor(table ? table->workingState() : nullptr, this, visibleFunctionButton());
    return set ? *set : std::set<int64_t>();
}

void DSPivotViewController::setVisiblePivotFunctions(const std::set<int64_t> &tags)
{
    DSTable *table = activeTable();
    // The set written is that of the picker visible now. A change of the selected columns before
    // the call can make it a different one.
    if (std::set<int64_t> *set = visibleSetFor(table ? table->workingState() : nullptr, this, visibleFunctionButton()))
        *set = tags;
}

QList<QAction *> DSPivotViewController::menuItemsForColumnAggregation(DSColumnAggregation *function, QObject *parent)
{
    // The items are copies owned by the given parent, so the picker keeps its own and the two
    // menus can differ in check marks and handlers. Without a function or a menu the list is
    // empty.
    QList<QAction *> items;
    QMenu *menu = function ? functionMenuForColumn(function->column()) : nullptr;
    if (!menu)
        return items;
    for (QAction *source : menu->actions()) {
        auto *copy = new QAction(source->text(), parent);
        if (source->isSeparator()) {
            copy->setSeparator(true);
            items.append(copy);
            continue;
        }
        const int64_t tag = ds_menu_item_tag(source);
        ds_set_menu_item_tag(copy, tag);
        copy->setObjectName(source->objectName());
        if (tag != kSeveral) {
            // A function without a column can only be a count, so the other choices are disabled
            // for it.
            copy->setEnabled(tag == kCountTag || function->column() != nullptr);
            copy->setObjectName(QStringLiteral("setAggregationTagFromTable:"));
            // The handler finds the function through the index in the action's data, which this
            // method does not set, so the caller has to.
            connect(copy, &QAction::triggered, this, [this, copy] { setAggregationTagFromTable(copy); });
        }
        copy->setCheckable(true);
        // The mark shows the function's present kind. It compares tags, so the item for several,
        // whose tag is -1, is marked only if the function has that tag.
        copy->setChecked(tag == function->tag());
        items.append(copy);
    }
    return items;
}

// ---- Selections

QList<DSColumn *> DSPivotViewController::selectedColumns() const
{
    QList<DSColumn *> out;
    DSTable *table = activeTable();
    auto *view = column_search_table_.data();
    if (!table || !view)
        return out;
    for (int row : view->selectedRows()) {
        // The view's selection and the filtered list are not updated in one step, so a row that
        // has no entry in the list is passed over.
        if (row < 0 || row >= int(filtered_column_indices_.size()))
            continue;
        if (DSColumn *column = table->columnAtIndex(filtered_column_indices_[size_t(row)]))
            out.append(column);
    }
    return out;
}

QList<DSColumn *> DSPivotViewController::clickedOrSelectedColumns() const
{
    auto *view = column_search_table_.data();
    DSTable *table = activeTable();
    // A click outside the selection acts on the clicked row alone, a click inside it on the whole
    // selection. With rows 1 and 2 selected, a click on row 4 gives that one column and a click on
    // row 2 gives both.
    if (view && table && view->clickedRow() != -1 && !view->selectedRows().contains(view->clickedRow())) {
        const int row = view->clickedRow();
        if (row >= 0 && row < int(filtered_column_indices_.size()))
            if (DSColumn *column = table->columnAtIndex(filtered_column_indices_[size_t(row)]))
                return {column};
        // The clicked row has no column. Falling back on the selection here would act on columns
        // that were not clicked.
        return {};
    }
    return selectedColumns();
}

std::vector<DSAggregation *> DSPivotViewController::active_aggregations() const
{
    std::vector<DSAggregation *> out;
    DSTable *table = activeTable();
    if (!table || !table->workingState())
        return out;
    // Objects that are no DSAggregation or have turned into faults are left out, so callers can
    // read or delete what they get.
    for (DSManagedObject *object : table->workingState()->active_aggregations())
        if (auto *function = dynamic_cast<DSAggregation *>(object); function && !function->isFault())
            out.push_back(function);
    return out;
}

// ---- Actions

void DSPivotViewController::newPivot(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = activeTable();
    if (!doc || !table)
        return;
    auto *pivot = doc->session().context()->insertNewObject<DSPivot>("DSPivot");
    if (!pivot)
        return;
    // The size is read before setOwner ties the pivot to the table, so beside pivots 0 and 1 the
    // new one gets index 2.
    pivot->setIndex(int64_t(table->pivots().size()));
    pivot->setOwner(table);
    table->setActive_pivot(pivot);
    doc->session().processPendingChanges();
    refreshView(this);
    rebuildPivotInputButtons();
}

void DSPivotViewController::deletePivot(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = activeTable();
    DSPivot *pivot = activePivot();
    if (!doc || !table || !pivot || table->pivots().size() < 2)
        return;
    const int64_t i = pivot->index();
    // The table lets go of the pivot before it is deleted, so that its active pivot does not point
    // to a deleted object.
    table->setActive_pivot(nullptr);
    doc->session().context()->deleteObject(pivot);
    doc->session().processPendingChanges();
    // Counted after the pending changes are processed, so the deleted pivot is no longer included.
    const int64_t remaining = int64_t(table->pivots().size());
    // Of pivots 0, 1 and 2, deleting 2 leaves two, so the index equals the count and pivot 1
    // becomes active. Deleting 1 activates the one that followed it, which relies on later pivots
    // having moved down by one.
    table->setActive_pivot(table->pivotAtIndex(i == remaining ? i - 1 : i));
    refreshView(this);
    rebuildPivotInputButtons();
}

void DSPivotViewController::setNumberOfPivotInputs(int64_t count)
{
    DSTable *table = activeTable();
    // The limits match the items of the count picker; other numbers leave the table unchanged.
    if (!table || count < 1 || count > kSlotCount)
        return;
    table->setPivot_input_count(count);
    refreshView(this);
}

void DSPivotViewController::updateFilter(const QString &text)
{
    DSTable *table = activeTable();
    if (!table || !table->workingState())
        return;
    // refreshView filters by the text in the working state and not by the field, so it has to be
    // stored before the refresh. Each table keeps a filter of its own this way.
    table->workingState()->column_filter_pivot = text.toStdString();
    refreshView(column_search_text_field_);
}

void DSPivotViewController::selectPivotFunction(DSPivotPopUpButton *sender)
{
    const int64_t tag = sender->selectedTag();
    // This tag stands for the checklist and is not a function, so it must not get into the set of
    // chosen functions. The refresh below then makes the picker show the set again.
    if (tag == kSeveral) {
        if (select_multiple_controller_)
            select_multiple_controller_->showPopoverRelativeToView(sender, DSMaxYEdge);
    } else {
        // A single choice replaces the whole set, including several functions chosen before.
        setVisiblePivotFunctions({tag});
    }
    refreshView(sender);
    refreshTutorial(sender);
}

void DSPivotViewController::newAggregations(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = activeTable();
    if (!doc || !table)
        return;
    DSManagedObjectContext *context = doc->session().context();
    const QList<DSColumn *> columns = selectedColumns();
    std::vector<DSManagedObject *> added;
    auto insert = [&](DSColumn *column, int64_t tag) -> DSColumnAggregation * {
        auto *function = context->insertNewObject<DSColumnAggregation>("DSColumnAggregation");
        if (!function)
            return nullptr;
        function->setIs_enabled(true);
        // The size is read before setTable adds the function, so with three functions present the
        // new ones get 3, 4 and so on in the order of insertion.
        function->setIndex(int64_t(table->aggregations().size()));
        function->setTable(table);
        function->setColumn(column);
        function->setTag(tag);
        added.push_back(function);
        return function;
    };
    if (columns.isEmpty()) {
        insert(nullptr, kCountTag);
    } else {
        // The functions of the one visible picker are applied to all selected columns, whatever
        // their kinds: two columns and three functions give six new entries.
        const std::set<int64_t> tags = visiblePivotFunctions();
        const std::optional<DSPropertyList::Dictionary> options =
            DSUserDefaults::standardUserDefaults().dictionaryForKey("number_format_options");
        // Points into options, which has to live as long as the loop below. It stays null when the
        // defaults hold no such dictionary, and the new formatters then keep their own digits.
        const DSPropertyList::Dictionary *percentages = nullptr;
        if (options)
            if (auto found = options->find("percentages"); found != options->end())
                percentages = found->second.dictionary();
        for (DSColumn *column : columns) {
            for (int64_t tag : tags) {
                DSColumnAggregation *function = insert(column, tag);
                if (!function || tag != 0 || !column->treat_as_categories() || !percentages)
                    continue;
                // A mean of categories is a share: it takes the digits of percentages.
                auto *formatter = dynamic_cast<DSNumberFormatter *>(function->number_formatter());
                if (!formatter)
                    continue;
                // Each key is looked up separately, so a missing one leaves that setting of the
                // formatter as it is.
                if (auto v = percentages->find("minimum_decimal_digits"); v != percentages->end())
                    formatter->setMinimum_fractional_digits(v->second.integerValue());
                if (auto v = percentages->find("apply_minimum_decimal_digits"); v != percentages->end())
                    formatter->setApply_minimum_fractional_digits(v->second.boolValue());
                if (auto v = percentages->find("maximum_decimal_digits"); v != percentages->end())
                    formatter->setMaximum_fractional_digits(v->second.integerValue());
            }
        }
    }
    if (table->workingState())
        table->workingState()->selectAggregations(added);
    // New functions leave the labels and rows as they were, so only the functions are computed.
    // The object has to stay alive across the document's refresh, as its destructor takes the
    // level back.
    const KeepingComputed keeping(this, Kept::Rows);
    doc->refreshView(this);
}

void DSPivotViewController::deleteAggregations(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = activeTable();
    if (!doc || !table)
        return;
    // active_aggregations returns a list of its own, so deleting does not disturb the loop.
    for (DSAggregation *function : active_aggregations())
        doc->session().context()->deleteObject(function);
    doc->session().processPendingChanges();
    // The selection still names the deleted functions, so it is emptied before refreshView reads
    // it.
    if (table->workingState())
        table->workingState()->selectAggregations({});
    refreshView(this);
    const int rows = int(table->aggregations().size());
    // With nothing selected the last function is chosen, so a further deletion can follow at once;
    // with four left that is index 3. The second refresh brings this choice into the list and the
    // buttons.
    if (pivot_function_list_table_->selectedRows().isEmpty() && rows > 0) {
        if (table->workingState())
            table->workingState()->selectAggregations({table->aggregationAtIndex(rows - 1)});
        refreshView(this);
    }
}

void DSPivotViewController::setAggregationTagFromTable(QAction *item)
{
    DSTable *table = activeTable();
    if (!table)
        return;
    // The action carries two numbers: its data is the index of the function to change, its tag the
    // kind to give it. A function that is not a DSColumnAggregation is left unchanged.
    if (auto *function = dynamic_cast<DSColumnAggregation *>(table->aggregationAtIndex(item->data().toLongLong())))
        function->setTag(ds_menu_item_tag(item));
    refreshView(this);
}

void DSPivotViewController::checkAll(QObject *)
{
    if (DSTable *table = activeTable())
        for (DSManagedObject *object : table->aggregations())
            if (auto *function = dynamic_cast<DSAggregation *>(object))
                function->setIs_enabled(true);
    // No level of keeping is requested here, so the refresh does not rely on values computed while
    // some functions were disabled.
    refreshView(this);
}

void DSPivotViewController::uncheckAll(QObject *)
{
    if (DSTable *table = activeTable())
        for (DSManagedObject *object : table->aggregations())
            if (auto *function = dynamic_cast<DSAggregation *>(object))
                function->setIs_enabled(false);
    refreshView(this);
}

void DSPivotViewController::setFixedInputCount(QAbstractButton *sender)
{
    // With 1 the first input stays fixed and the ranking orders the rows within it; with 0 no
    // input is fixed.
    if (DSPivot *pivot = activePivot())
        pivot->setFixed_input_count(sender->isChecked() ? 1 : 0);
    refreshView(sender);
}

void DSPivotViewController::showHidePivots(QObject *sender)
{
    DSTable *table = activeTable();
    if (!table)
        return;
    // The present state gives the new one: a collapsed pane stores true. Nothing moves here, as
    // refreshView opens or closes the pane from the stored value.
    ds_table_state::setShow_pivots(table, isPivotsPaneCollapsed());
    refreshView(sender);
}

void DSPivotViewController::showHideFormattingOptions(QObject *sender)
{
    if (DSStatDocument *doc = document())
        doc->showHideFormattingOptions(sender);
}

// ---- Pivots pane

bool DSPivotViewController::isPivotsPaneCollapsed() const
{
    // value(1) gives 0 when there is no second pane, so a missing pane, like a missing splitter,
    // counts as collapsed.
    return !pivots_splitter_ || pivots_splitter_->sizes().value(1) == 0;
}

void DSPivotViewController::showPivotsPane()
{
    // An open pane is left alone, so that a refresh does not undo the height it was dragged to.
    if (!isPivotsPaneCollapsed())
        return;
    const int total = pivots_splitter_->height();
    const int pane = int(last_pivots_pane_height_);
    const QSignalBlocker blocker(pivots_splitter_);
    // A height of 400 and a remembered pane of 150 give 250 and 150. If the splitter is lower than
    // the pane, the upper part is held at 0 instead of going negative.
    pivots_splitter_->setSizes({std::max(total - pane, 0), pane});
}

void DSPivotViewController::hidePivotsPane()
{
    if (!pivots_splitter_ || isPivotsPaneCollapsed())
        return;
    // The height is read before the pane is closed, so that showPivotsPane can restore it. The
    // check above keeps a pane that is already closed from replacing it with 0.
    last_pivots_pane_height_ = pivots_splitter_->sizes().value(1);
    const QSignalBlocker blocker(pivots_splitter_);
    pivots_splitter_->setSizes({pivots_splitter_->height(), 0});
}

void DSPivotViewController::pivotsSplitterDidMove()
{
    DSTable *table = activeTable();
    // A move is stored only while the table's state has both the table and the pivot showing.
    if (!table || !ds_table_state::showTable(table) || !ds_table_state::showPivot(table))
        return;
    const bool collapsed = isPivotsPaneCollapsed();
    // A collapsed pane measures 0, which would be useless as the height for the next opening.
    if (!collapsed)
        last_pivots_pane_height_ = pivots_splitter_->sizes().value(1);
    // Only a disagreement between the pane and the stored state leads to a change, so resizing an
    // open pane causes no refresh. The new state is stored first, because refreshView would
    // otherwise move the pane back to the old one.
    if (ds_table_state::show_pivots(table) && collapsed) {
        ds_table_state::setShow_pivots(table, false);
        refreshView(pivots_splitter_);
    } else if (!ds_table_state::show_pivots(table) && !collapsed) {
        ds_table_state::setShow_pivots(table, true);
        refreshView(pivots_splitter_);
    }
}
