/*
 * Builds and runs the covariates pane: a filterable outline with statistics against the active
 * summary column, a picture beside it and option controls beneath. Selection, filter and model set
 * live in the table's working state; a user action writes there or to the table, then the widgets
 * are refreshed from it. When the outline asks for its top level, the filtered columns, the row
 * mask and the rows are rebuilt, and later calls read them. Two flags keep a refresh from
 * re-entering itself or being taken for a user's selection.
 */
#include "DSCovariateViewController.h"

#include <QScrollArea>

#include "DSSummaryPaneViews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSelection.h"
#include "DSColumnSummary.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSCovariatePicturePainter.h"
#include "DSCovariateValues.h"
#include "DSIndicatorColumn.h"
#include "DSMissingValuesSheetDelegate.h"
#include "DSNibRegistry.h"
#include "DSPairedDifferencesOptionsViewController.h"
#include "DSScatterplotOptionsViewController.h"
#include "DSCovariateSurvivalCurvePainter.h"
#include "DSNumericColumn.h"
#include "DSSmallNumberFormatter.h"
#include "DSStatDocument.h"
#include "DSStatsOutlineDelegate.h"
#include "DSStyle.h"
#include "DSSummaryTableValues.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "DSTutorialHooks.h"

namespace {

// Passes a null table on as a null state, so callers that need both can test the state alone: a
// state that is not null implies a table.
DSTableWorkingState *state_of(DSTable *table)
{
    return table ? table->workingState() : nullptr;
}

QColor secondary()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

// A lighter grey for statistics that are not significant.
QColor tertiary()
{
    QColor c = secondary();
    c.setAlphaF(0.55);
    return c;
}

} // namespace

// The place in this list is the column number in the view, and refreshView counts on the name
// standing at 1. The third value is the column's bit in the table's column mask; 0 means the mask
// has no say and the column follows the model lock instead.
const std::vector<DSCovariateTableColumnInfo> &ds_covariate_table_columns()
{
    static const std::vector<DSCovariateTableColumnInfo> columns = {
        {"enabled", "", 0},
        {"name", "Name", 1},
        {"correlation", "Correlation", 2},
        {"r-squared", "R\u00b2", 4},
        {"covariance", "Covariance", 8},
        {"p-value", "P-value", 16},
    };
    return columns;
}

// ---- Outline delegate

DSCovariateOutlineDelegate::DSCovariateOutlineDelegate(QObject *parent) : DSColumnRowsOutlineDelegate(parent)
{
    for (const DSCovariateTableColumnInfo &info : ds_covariate_table_columns())
        tableColumns().append(DSTableColumn{QString::fromLatin1(info.identifier), QString::fromUtf8(info.title),
                                            false});
}

DSCovariateViewController *DSCovariateOutlineDelegate::covariate_controller() const
{
    return qobject_cast<DSCovariateViewController *>(owner());
}

DSTable *DSCovariateOutlineDelegate::active_table() const
{
    DSCovariateViewController *c = covariate_controller();
    return c && c->document() ? c->document()->session().activeTable() : nullptr;
}

// The request for the top level must come first: it drops the old rows, refilters the columns and
// fetches the mask. The calls for categories and for cell values then use that same mask, so the
// figures of one load agree with each other.
int64_t DSCovariateOutlineDelegate::numberOfChildrenOfItem(Item item)
{
    DSCovariateViewController *c = covariate_controller();
    if (!c)
        return 0;
    if (!item) {
        clearRows();
        const int64_t n = c->refreshFilteredColumns();
        temp_mask_len = c->getMask(&temp_mask);
        return n;
    }
    Row *row = rowOf(item);
    if (row->category)
        return 0;
    // The last value is the significance level, 1 minus the confidence level: a confidence of 0.95
    // gives 0.05, which is also what is used when no table is active.
    DSSummaryTableContext context{temp_mask, int64_t(temp_mask_len),
                                  active_table() ? 1 - active_table()->confidence_level() : 0.05};
    std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(row->column, context);
    return summary ? int64_t(summary->nonempty_categories.size()) : 0;
}

// A top-level index counts within the filtered columns, not within the table. With filtered
// columns 2, 5 and 9, index 1 makes a row for table column 5. Below a column, the index counts the
// non-empty categories of its summary.
DSCovariateOutlineDelegate::Item DSCovariateOutlineDelegate::childOfItem(int64_t index, Item item)
{
    if (!item)
        return makeRow(covariate_controller()->columnAtFilteredIndex(index));
    DSColumn *column = rowOf(item)->column;
    DSSummaryTableContext context{temp_mask, int64_t(temp_mask_len),
                                  active_table() ? 1 - active_table()->confidence_level() : 0.05};
    // The summary pointer is a temporary that lives to the end of this statement. The category
    // comes back as a shared pointer of its own, so the new row keeps it alive even if the summary
    // is dropped later.
    return makeRow(column, categoryAt(DSSummaryTableValues::summaryOfColumn(column, context).get(), index));
}

// Indicator and time columns stay closed even when they are treated as categories. Category rows
// have no children, so the tree is at most two levels deep.
bool DSCovariateOutlineDelegate::isItemExpandable(Item item)
{
    if (!item)
        return false;
    Row *row = rowOf(item);
    return !row->category && row->column->treat_as_categories() && !dynamic_cast<DSIndicatorColumn *>(row->column) &&
           !dynamic_cast<DSTimeColumn *>(row->column);
}

// Besides giving the cell's value, this stores the row's p-value, which textColorForItem reads to
// grey the numbers. The name and the check box need no active column and return before that, so
// they work while nothing is selected in the summary table; the statistics are then empty.
QVariant DSCovariateOutlineDelegate::valueForItem(Item item, const QString &identifier)
{
    if (!item)
        return {};
    Row *row = rowOf(item);
    DSTableWorkingState *state = state_of(active_table());
    if (identifier == QLatin1String("name")) {
        if (row->category)
            return QString::fromStdString(row->category->longValue().value_or(std::string()));
        // A column named bp with the title Blood pressure reads "bp (Blood pressure)"; without a
        // title the bare name is shown.
        const std::string title = row->column->title();
        return title.empty() ? QString::fromStdString(row->column->name())
                             : QStringLiteral("%1 (%2)").arg(QString::fromStdString(row->column->name()),
                                                             QString::fromStdString(title));
    }
    if (identifier == QLatin1String("enabled"))
        return state && state->covariateSetContainsColumn(row->column);
    DSColumn *active = state ? state->active_column() : nullptr;
    if (!active)
        return {};
    std::shared_ptr<DSColumnCategory> a = state->active_column_category();
    // Both sides may be narrowed to one category. A null category on either side means the whole
    // column takes part.
    const ds_corr_s r = DSCovariateValues::correlationFor(active, a.get(), row->column, row->category.get(),
                                                          temp_mask, int64_t(temp_mask_len));
    const double significance = 1 - active_table()->confidence_level();
    const double p = DSCovariateValues::rowPValue(r, active, a.get(), row->column, row->category.get(), temp_mask,
                                                  int64_t(temp_mask_len), significance);
    // The p-value is stored before the identifier is looked at, so asking for the covariance alone
    // also settles the row's colour. A column without caches has nowhere to store it, and its row
    // then keeps the ordinary colour.
    if (row->category)
        row->category->temp_p_value = p;
    else if (DSColumnCaches *caches = DSColumnStatistics::caches(row->column))
        caches->temp_p_value = p;
    if (identifier == QLatin1String("covariance"))
        return r.covariance;
    if (identifier == QLatin1String("correlation"))
        return r.r;
    if (identifier == QLatin1String("r-squared"))
        return r.r_squared;
    if (identifier == QLatin1String("p-value"))
        return ds_p_value_to_show(p);
    return {};
}

// The four statistics take their number format from the style. Other columns, a missing style and
// a key the style has no formatter for fall through to the base class.
std::optional<DSCellNumberFormat> DSCovariateOutlineDelegate::numberFormatterForItem(Item item,
                                                                                    const QString &identifier,
                                                                                    DSStyle *style)
{
    const char *key = nullptr;
    if (identifier == QLatin1String("correlation"))
        key = "CovariateCorrelationFormatter";
    else if (identifier == QLatin1String("r-squared"))
        key = "CovariateRSquaredFormatter";
    else if (identifier == QLatin1String("covariance"))
        key = "CovariateCovarianceFormatter";
    else if (identifier == QLatin1String("p-value"))
        key = "CovariatePValueFormatter";
    if (key && style)
        if (const DSNumberFormatterICU *f = style->numberFormatterForKey(key))
            return DSCellNumberFormat::fromFormatter(f);
    return DSStatDocumentOutlineDelegate::numberFormatterForItem(item, identifier, style);
}

// Two rules apply. The name is greyed for rows that hold nothing to relate or that cannot join the
// model as they are; the other cells are greyed by the p-value stored when the row's values were
// last computed.
QColor DSCovariateOutlineDelegate::textColorForItem(Item item, const QString &identifier, DSStyle *style)
{
    DSTable *table = active_table();
    QTreeView *view = this->table();
    const bool disabled = view && !view->isEnabled();
    Row *row = item ? rowOf(item) : nullptr;
    if (identifier == QLatin1String("name")) {
        if (row && row->category && (row->category->is_missing || row->category->count == 0))
            return secondary();
        // A text column that is not treated as categories cannot be ticked while the model is
        // unlocked, as isItemEnabled decides, so its name is greyed to match.
        if (row && !row->category && dynamic_cast<DSTextColumn *>(row->column) && !row->column->treat_as_categories() &&
            state_of(table) && state_of(table)->build_model_unlocked)
            return secondary();
        if (disabled)
            return secondary();
        return DSStatDocumentOutlineDelegate::textColorForItem(item, identifier, style);
    }
    // NaN stands for no p-value known, and such a row is not judged: it goes on to the ordinary
    // colour.
    double p = NAN;
    if (row && row->category)
        p = row->category->temp_p_value;
    else if (row)
        if (DSColumnCaches *caches = DSColumnStatistics::caches(row->column))
            p = caches->temp_p_value;
    // The test is written as not below the level, so a p-value equal to it counts as not
    // significant. At a confidence of 0.95, a p of 0.2 is drawn in the lighter grey and a p of
    // 0.01 keeps the base colour.
    if (!std::isnan(p) && table && !(p < 1 - table->confidence_level()))
        return tertiary();
    if (!row && disabled)
        return tertiary();
    return DSStatDocumentOutlineDelegate::textColorForItem(item, identifier, style);
}

// Decides about the check box alone; other cells are enabled. A category has no box of its own to
// tick, since the covariate set takes whole columns, and a text column must be treated as
// categories first.
bool DSCovariateOutlineDelegate::isItemEnabled(Item item, const QString &identifier)
{
    if (identifier != QLatin1String("enabled") || !item)
        return true;
    Row *row = rowOf(item);
    DSTableWorkingState *state = state_of(active_table());
    const bool unlocked = state && state->build_model_unlocked;
    if (row->category)
        return false;
    if (dynamic_cast<DSTextColumn *>(row->column))
        return row->column->treat_as_categories() && unlocked;
    return unlocked;
}

bool DSCovariateOutlineDelegate::setValue(const QVariant &value, Item item, const QString &identifier)
{
    DSTableWorkingState *state = state_of(active_table());
    if (!item || !state || identifier != QLatin1String("enabled"))
        return false;
    Row *row = rowOf(item);
    if (value.toBool())
        state->addColumnToCovariateSet(row->column);
    else
        state->removeColumnFromCovariateSet(row->column);
    return true;
}

// The tick may change the statistics, the Uncheck count and the picture, so the whole pane is
// refreshed. That reload remakes the rows, and Row pointers taken before it are stale afterwards.
void DSCovariateOutlineDelegate::didSetValueForItem(Item, const QString &, uint32_t)
{
    if (DSCovariateViewController *c = covariate_controller())
        c->refreshView(nullptr);
}

// Copies the view's selection into the working state, which the rest of the program reads. It
// replaces the stored selection instead of applying the change to it.
void DSCovariateOutlineDelegate::outlineViewSelectionDidChange()
{
    DSCovariateViewController *c = covariate_controller();
    DSTableWorkingState *state = state_of(active_table());
    // Selecting rows from code emits the same signal as a click. Without the flag,
    // refreshCovariateTableSelection would cause the stored selection to be emptied and rebuilt
    // from the view while it is being shown there.
    if (!c || !state || c->is_refreshing_pane || !c->covariates_table)
        return;
    DSColumnSelection &selection = state->covariate_selection();
    selection.removeAllColumns();
    // The rows come top first, so the selection is filled in screen order whatever order they were
    // clicked in. A column that is already present, for instance through one of its categories, is
    // not added again as a whole.
    for (Row *row : c->covariates_table->selectedRows()) {
        if (row->category)
            selection.addCategory(row->category);
        else if (!selection.containsColumn(row->column))
            selection.addColumn(row->column);
    }
    DSSummaryViewController *summary = c->summary_controller;
    // The outline is not reloaded here, as that would remake its rows during its own selection
    // signal. Just the parts that depend on the selection follow: picture and buttons, bottom
    // line, tutorial. While the summary itself refreshes, they are left to it.
    if (summary && !summary->is_refreshing()) {
        c->refreshCovariateScatterplotAndButtons(nullptr);
        summary->refreshTheBottomLine(nullptr);
        summary->refreshTutorial(nullptr);
    }
}

// ---- Outline view

DSCovariatesTableView::DSCovariatesTableView(QWidget *parent) : QTreeView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
}

// Without a delegate there are no rows to speak of, and the list is empty. The pointers belong to
// the delegate and last until its next reload.
QList<DSCovariateOutlineDelegate::Row *> DSCovariatesTableView::selectedRows() const
{
    return outlineDelegate ? outlineDelegate->selectedRowsOf(this) : QList<DSCovariateOutlineDelegate::Row *>();
}

// The item view's own handlers would ask the model whether a drop fits at the place under the
// pointer. Going by the data format alone lets columns be dropped anywhere on the table, between
// rows or below them.
void DSCovariatesTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(ds_summary_types::ColumnsIndex)))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Qt asks again on moves after the drag has entered, so this must accept the same format as
// dragEnterEvent, or the drop would be refused half way.
void DSCovariatesTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(ds_summary_types::ColumnsIndex)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DSCovariatesTableView::dropEvent(QDropEvent *event)
{
    if (!controller || !event->mimeData()->hasFormat(QLatin1String(ds_summary_types::ColumnsIndex))) {
        event->ignore();
        return;
    }
    const QByteArray payload = event->mimeData()->data(QLatin1String(ds_summary_types::ColumnsIndex));
    // The action is set to copy so that a source which removes what was moved away keeps its
    // columns: a drop only selects them here.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    controller->acceptDropOfColumns(payload);
}

// The menu's actions and its enabling rules learn from clickedRow which row was meant, through
// clickedOrSelectedCovariates and its two relatives.
void DSCovariatesTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    clickedRow = index.isValid() && outlineDelegate
                     ? DSCovariateOutlineDelegate::rowOf(outlineDelegate->model()->itemForIndex(index))
                     : nullptr;
    if (context_menu) {
        emit context_menu->aboutToShow();
        context_menu->exec(event->globalPos());
    }
    // exec returns once the menu has closed and the chosen action has run. The action may have
    // reloaded the outline and so dropped the row, which is why the pointer is cleared and not
    // kept.
    clickedRow = nullptr;
}

// NoUpdate leaves the selection as it was, so a click the tutorial refuses has no effect. Calls
// without an event, which do not stem from the user, and clicks beside the rows are not put to the
// tutorial.
QItemSelectionModel::SelectionFlags DSCovariatesTableView::selectionCommand(const QModelIndex &index,
                                                                          const QEvent *event) const
{
    DSStatDocument *doc = controller ? controller->document() : nullptr;
    DSTutorialHooks *tutorial = doc ? doc->tutorial_controller() : nullptr;
    // Rows are no objects here: the tutorial decides by its step alone.
    if (tutorial && event && index.isValid() &&
        !tutorial->shouldSelectItem(nullptr, const_cast<DSCovariatesTableView *>(this)))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

// ---- Controller

DSCovariateViewController::DSCovariateViewController(QObject *parent) : DSStatDocumentViewController(parent) {}

// Makes the widgets by hand, wires them and stores them in the controller, whose refresh methods
// use most of them without a null test. A widget added to those methods must therefore also be
// assigned here. Layouts and panes become the parents of what is put into them; the root view
// alone is handed back through top_level_objects. An owner of another class gives false, and
// nothing is made.
bool DSStatDocumentCovariate_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSCovariateViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("covariate_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *title = new QLabel(QStringLiteral("Covariates"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *filter = new QLineEdit;
    filter->setObjectName(QStringLiteral("covariate_filter_field"));
    filter->setPlaceholderText(QStringLiteral("Search covariates"));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);
    // The covariates table beside the covariate's picture.
    auto *body = new DSSplitViewDelegate(Qt::Horizontal);
    body->setObjectName(QStringLiteral("covariate_splitter"));
    auto *table_pane = new DSCovariateTablePaneView;
    auto *table_layout = new QVBoxLayout(table_pane);
    table_layout->setContentsMargins(0, 0, 0, 0);
    auto *table = new DSCovariatesTableView;
    table->setObjectName(QStringLiteral("covariates_table"));
    auto *delegate = new DSCovariateOutlineDelegate(c);
    delegate->setOwner(c);
    delegate->setTable(table);
    table->setDragDropMode(QAbstractItemView::DropOnly);
    table->setAcceptDrops(true);
    table->outlineDelegate = delegate;
    table->controller = c;
    table_layout->addWidget(table);
    body->addPane(table_pane);
    auto *picture_area = new DSStatBivariatePicturePaneView;
    auto *picture_layout = new QVBoxLayout(picture_area);
    picture_layout->setContentsMargins(0, 0, 0, 0);
    // The picture's place holds two widgets, this label with a sentence and the scroll area with
    // the drawing. refreshCovariatePicture shows one and hides the other.
    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("covariate_picture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setWordWrap(true);
    picture->setFrameShape(QFrame::StyledPanel);
    picture->setMinimumSize(200, 100);
    picture->setEnabled(false);
    picture_layout->addWidget(picture, 1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("covariate_picture_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setMinimumSize(200, 100);
    auto *picture_view = new DSCovariatePictureView;
    picture_view->setOwner(c);
    picture_view->setPictureOwner(c);
    scroll->setWidget(picture_view);
    picture_layout->addWidget(scroll, 1);
    body->addPane(picture_area);
    body->setStretchFactor(0, 2);
    body->setStretchFactor(1, 3);
    layout->addWidget(body, 1);

    auto *buttons = new QHBoxLayout;
    auto *treat = new QCheckBox(QStringLiteral("Treat as categories"));
    treat->setObjectName(QStringLiteral("covariate_treat_as_categories_button"));
    // The third state stands for a selection in which some covariates are treated as categories
    // and others are not. A click does not pass the box's new state on; it calls
    // toggleTreatAsCategories.
    treat->setTristate(true);
    buttons->addWidget(treat);
    auto *select_view = new QWidget;
    auto *select_layout = new QHBoxLayout(select_view);
    select_layout->setContentsMargins(0, 0, 0, 0);
    auto *deselect = new QPushButton(QStringLiteral("Deselect"));
    deselect->setObjectName(QStringLiteral("covariate_deselect_button"));
    select_layout->addWidget(deselect);
    buttons->addWidget(select_view);
    auto *check_view = new QWidget;
    auto *check_layout = new QHBoxLayout(check_view);
    check_layout->setContentsMargins(0, 0, 0, 0);
    auto *check = new QPushButton(QStringLiteral("Check All"));
    auto *uncheck = new QPushButton(QStringLiteral("Uncheck"));
    check_layout->addWidget(check);
    check_layout->addWidget(uncheck);
    buttons->addWidget(check_view);
    // The option panes share one place; one shows at a time.
    auto pane = [&buttons](const char *name) {
        // A pane starts hidden and is shown when refreshCovariateScatterplotAndButtons picks it. A
        // new pane must also join the two lists of panes, there and in shownOptionPane, or it will
        // not be shown and hidden with the others.
        auto *w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        w->hide();
        buttons->addWidget(w);
        return w;
    };
    // Each entry carries a tag as its item data, and the tag, not the position, is what the table
    // stores. In the pop-up with Counts 0 and Rates with intervals 2, picking the second entry
    // gives index 1 and hands 2 to selectBarChartType.
    auto popup = [](QWidget *in, const char *label, const char *name,
                    std::initializer_list<std::pair<const char *, int>> items) {
        if (label)
            in->layout()->addWidget(new QLabel(QString::fromUtf8(label)));
        auto *b = new QComboBox;
        b->setObjectName(QString::fromLatin1(name));
        for (const auto &[title, tag] : items)
            b->addItem(QString::fromUtf8(title), tag);
        in->layout()->addWidget(b);
        return b;
    };
    auto check_box = [](QWidget *in, const char *title, const char *name) {
        auto *b = new QCheckBox(QString::fromUtf8(title));
        b->setObjectName(QString::fromLatin1(name));
        in->layout()->addWidget(b);
        return b;
    };
    QWidget *distribution_view = pane("continuous_distribution_options_view");
    QComboBox *distribution = popup(distribution_view, "Test against:", "continuous_distribution_button",
                                    {{"Uniform distribution", 0}, {"Normal distribution", 1}});
    QWidget *proportion_view = pane("proportion_bars_options_view");
    c->proportion_bar_type_button = popup(proportion_view, "Bars:", "proportion_bar_type_button",
                                          {{"Proportions", 0}, {"Lower confidence bounds", 1}});
    c->sort_by_lower_ci_button = check_box(proportion_view, "Sort by lower bound", "sort_by_lower_ci_button");
    QWidget *bar_view = pane("covariate_bar_chart_options_view");
    // This pop-up and the three for time bars, time covariates and survival covariates write one
    // and the same table value. Their tags must therefore keep a common meaning: 2 is the form
    // with intervals or bands in all four.
    c->bar_chart_type_button = popup(bar_view, "Show:", "bar_chart_type_button",
                                     {{"Counts", 0}, {"Proportions", 1}, {"Proportions with intervals", 2}});
    c->sort_by_prevalence_button = check_box(bar_view, "Sort by prevalence", "sort_by_prevalence_button");
    QWidget *time_bar_view = pane("time_column_bar_chart_options_view");
    c->time_bar_chart_type_button =
        popup(time_bar_view, "Show:", "time_bar_chart_type_button", {{"Counts", 0}, {"Rates with intervals", 2}});
    c->time_sort_by_prevalence_button =
        check_box(time_bar_view, "Sort by prevalence", "time_sort_by_prevalence_button");
    QWidget *time_covariate_view = pane("time_column_covariate_options_view");
    c->time_covariate_bar_chart_type_button =
        popup(time_covariate_view, "Show:", "time_covariate_bar_chart_type_button",
              {{"Timelines", 0}, {"Timelines with intervals", 2}});
    QWidget *survival_covariate_view = pane("survival_covariate_options_view");
    c->survival_covariate_bar_chart_type_button =
        popup(survival_covariate_view, "Show:", "survival_covariate_bar_chart_type_button",
              {{"Curves", 0}, {"Curves with bands", 2}});
    c->survival_show_medians_button = check_box(survival_covariate_view, "Show medians", "survival_show_medians_button");
    QWidget *survival_curve_view = pane("survival_curve_options_view");
    c->survival_show_constant_hazard_line_button = check_box(
        survival_curve_view, "Show constant-hazard line", "survival_show_constant_hazard_line_button");
    QWidget *multiple_curve_view = pane("survival_multiple_curve_options_view");
    c->survival_show_confidence_band_button =
        check_box(multiple_curve_view, "Show confidence bands", "survival_show_confidence_band_button");
    QWidget *graph_view = pane("continuous_covariates_options_view");
    auto *graph_buttons = new QWidget;
    graph_buttons->setObjectName(QStringLiteral("continuous_covariates_buttons_view"));
    graph_buttons->setLayout(new QHBoxLayout);
    graph_buttons->layout()->setContentsMargins(0, 0, 0, 0);
    graph_view->layout()->addWidget(graph_buttons);
    // Tag 1, Correlation, is the one enableScatterplotForColumn looks for, so changing the tags
    // here changes what the partition button opens.
    QComboBox *graph = popup(graph_buttons, "Compare:", "covariate_graph_type_button",
                             {{"Distributions", 0}, {"Correlation", 1}, {"Means", 2}, {"Ranks", 3}});
    auto *paired_buttons = new QWidget;
    paired_buttons->setObjectName(QStringLiteral("paired_differences_buttons_view"));
    paired_buttons->setLayout(new QHBoxLayout);
    paired_buttons->layout()->setContentsMargins(0, 0, 0, 0);
    graph_view->layout()->addWidget(paired_buttons);
    // Means and Ranks have the same tags as in the pop-up above, but the choice is stored in a
    // value of its own, so switching between the two sets of buttons loses neither.
    QComboBox *paired_graph = popup(paired_buttons, "Compare:", "paired_differences_graph_type_button",
                                    {{"Means", 2}, {"Ranks", 3}, {"Normality", 8}});
    // The partition button moves into whichever pane shows.
    auto *partition_view = new QWidget;
    // Starts in the pane for continuous covariates. addSubview later moves it, with its button, to
    // the pane in view.
    partition_view->setObjectName(QStringLiteral("covariate_partition_view"));
    partition_view->setLayout(new QHBoxLayout);
    partition_view->layout()->setContentsMargins(0, 0, 0, 0);
    auto *partition = new QPushButton(QStringLiteral("Groups\u2026"));
    partition->setObjectName(QStringLiteral("covariate_partition_button"));
    partition_view->layout()->addWidget(partition);
    graph_view->layout()->addWidget(partition_view);
    c->proportion_bars_options_view = proportion_view;
    c->covariate_bar_chart_options_view = bar_view;
    c->time_column_bar_chart_options_view = time_bar_view;
    c->time_column_covariate_options_view = time_covariate_view;
    c->survival_covariate_options_view = survival_covariate_view;
    c->survival_curve_options_view = survival_curve_view;
    c->survival_multiple_curve_options_view = multiple_curve_view;
    c->continuous_covariates_buttons_view = graph_buttons;
    c->paired_differences_buttons_view = paired_buttons;
    c->covariate_partition_view = partition_view;
    // The signal activated comes from a choice by the user and not from setCurrentIndex, so the
    // refresh can set the pop-ups without writing back to the table. The controller is the context
    // object, which ends the connection when it is destroyed.
    for (QComboBox *b : {c->bar_chart_type_button.data(), c->time_bar_chart_type_button.data(),
                         c->time_covariate_bar_chart_type_button.data(),
                         c->survival_covariate_bar_chart_type_button.data()})
        QObject::connect(b, &QComboBox::activated, c, [c, b](int i) { c->selectBarChartType(b->itemData(i).toInt()); });
    for (QCheckBox *b : {c->sort_by_prevalence_button.data(), c->time_sort_by_prevalence_button.data()})
        QObject::connect(b, &QCheckBox::clicked, c, [c](bool on) { c->toggleSortByPrevalence(on); });
    QObject::connect(c->sort_by_lower_ci_button, &QCheckBox::clicked, c,
                     [c](bool on) { c->setSortByLowerConfidenceBound(on); });
    QObject::connect(c->proportion_bar_type_button, &QComboBox::activated, c, [c](int i) {
        c->selectProportionBarType(c->proportion_bar_type_button->itemData(i).toInt());
    });
    QObject::connect(c->survival_show_constant_hazard_line_button, &QCheckBox::clicked, c,
                     [c](bool on) { c->setShowConstantHazardLine(on); });
    QObject::connect(c->survival_show_medians_button, &QCheckBox::clicked, c,
                     [c](bool on) { c->setShowSurvivalMedians(on); });
    QObject::connect(c->survival_show_confidence_band_button, &QCheckBox::clicked, c,
                     [c](bool on) { c->setShowConfidenceBands(on); });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The action strings given with the items are keys: menuNeedsUpdate compares them to decide
    // which item to enable or tick. A string changed here and not there leaves its item without a
    // rule.
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("covariates_menu"));
    auto *menu_delegate = new DSCovariateMenuDelegate(menu);
    menu_delegate->covariate_controller = c;
    menu_delegate->addItem(menu, QStringLiteral("Treat As Categories"), "setTreatAsCategories:",
                           [c] { c->toggleTreatAsCategories(); });
    menu_delegate->addItem(menu, QStringLiteral("Define Missing Values\u2026"), "defineMissingValues:",
                           [c] { c->defineMissingValues(); });
    menu->addSeparator();
    menu_delegate->addItem(menu, QStringLiteral("Swap With Summary Selection"), "swapSelection:",
                           [c] { c->swapSelection(); });
    menu_delegate->addItem(menu, QStringLiteral("Deselect Covariates"), "deselect:", [c] { c->deselectCovariates(); });
    menu_delegate->attachToMenu(menu);
    table->context_menu = menu;

    c->covariate_view = view;
    c->covariates_table = table;
    c->covariate_filter_field = filter;
    c->covariate_picture = picture;
    c->covariate_picture_view = picture_view;
    c->covariate_picture_scroll = scroll;
    c->covariate_treat_as_categories_button = treat;
    c->covariate_deselect_button = deselect;
    c->covariate_check_button = check;
    c->covariate_uncheck_button = uncheck;
    c->covariate_check_buttons_view = check_view;
    c->covariate_select_buttons_view = select_view;
    c->outline_delegate = delegate;
    c->continuous_distribution_options_view = distribution_view;
    c->continuous_distribution_button = distribution;
    c->continuous_covariates_options_view = graph_view;
    c->covariate_graph_type_button = graph;
    c->paired_differences_graph_type_button = paired_graph;
    c->covariate_partition_button = partition;
    QObject::connect(paired_graph, &QComboBox::activated, c, [c, paired_graph](int i) {
        c->setPairedDifferencesGraphType(paired_graph->itemData(i).toInt());
    });
    QObject::connect(partition, &QPushButton::clicked, c, [c, partition] { c->showPartitionPopover(partition); });
    QObject::connect(distribution, &QComboBox::activated, c,
                     [c, distribution](int i) { c->selectContinuousDistribution(distribution->itemData(i).toInt()); });
    QObject::connect(graph, &QComboBox::activated, c,
                     [c, graph](int i) { c->setCovariateGraphType(graph->itemData(i).toInt()); });
    // textEdited reports typing alone. When refreshView sets the text from the stored filter, no
    // signal comes, and the filter is not applied a second time.
    QObject::connect(filter, &QLineEdit::textEdited, c, [c] { c->updateFilter(); });
    QObject::connect(treat, &QCheckBox::clicked, c, [c] { c->toggleTreatAsCategories(); });
    QObject::connect(deselect, &QPushButton::clicked, c, [c] { c->deselectCovariates(); });
    QObject::connect(check, &QPushButton::clicked, c, [c] { c->selectAllVisible(); });
    QObject::connect(uncheck, &QPushButton::clicked, c, [c] { c->deselectAllVisible(); });
    // The root view carries the rest of the widgets as its descendants, so it is the single object
    // handed back.
    top_level_objects << view;
    return true;
}

// Runs after the nib function, whose table and delegate it needs. Setting a model on a view makes
// a new selection model, so the connection below lasts as long as the table keeps its present
// model.
void DSCovariateViewController::didLoadNib()
{
    QObject::connect(covariates_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { outline_delegate->outlineViewSelectionDidChange(); });
    // Both option controllers are children of this one and are made once. showPartitionPopover
    // chooses between them by what is selected.
    paired_differences_options_controller = new DSPairedDifferencesOptionsViewController(this);
    paired_differences_options_controller->setOwner(this);
    paired_differences_options_controller->awakeFromNib();
    scatterplot_options_controller = new DSScatterplotOptionsViewController(this);
    scatterplot_options_controller->setOwner(this);
    scatterplot_options_controller->awakeFromNib();
    // The model is reset on every reload; the selection model stays.
    DSStatDocumentViewController::didLoadNib();
}

// Fills the list that turns outline rows into table columns. It holds column indexes, not
// pointers, and columnAtFilteredIndex looks the column up at the time of use. Without a working
// state the list is left empty and the outline gets no rows. The stored selection is then given
// the new list, since the filter may have changed.
int64_t DSCovariateViewController::refreshFilteredColumns()
{
    filtered_columns.clear();
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return 0;
    for (DSColumn *column : state->columnsMatching(state->column_filter_covariate))
        filtered_columns.push_back(column->index());
    state->covariate_selection().unionWithColumnIndexes(filtered_columns);
    return int64_t(filtered_columns.size());
}

// An index outside the filtered list gives null, as does a missing table. The index is checked
// before it is converted to an unsigned one.
DSColumn *DSCovariateViewController::columnAtFilteredIndex(int64_t index) const
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table || index < 0 || index >= int64_t(filtered_columns.size()))
        return nullptr;
    return table->columnAtIndex(filtered_columns[size_t(index)]);
}

// Brings the whole pane in line with the working state. The order matters: first the filter text
// and the column visibility, then the reload that makes the rows, then the selection, which needs
// those rows, and last the picture and buttons.
void DSCovariateViewController::refreshView(QObject *)
{
    // Refreshing can lead back here through signals and other controllers. A nested call returns
    // at once, and the outer one finishes the work.
    if (is_refreshing() || !covariates_table)
        return;
    setIs_refreshing(true);
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSTableWorkingState *state = state_of(table);
    if (state) {
        // The text is set only when it differs. Setting it moves the cursor to the end, which
        // would disturb someone typing in the middle of the filter.
        if (covariate_filter_field->text().toStdString() != state->column_filter_covariate)
            covariate_filter_field->setText(QString::fromStdString(state->column_filter_covariate));
        // The mask is a sum of column bits. A mask of 19, that is 1 + 2 + 16, shows the name, the
        // correlation and the p-value and hides R² and the covariance. The check box column has no
        // bit and shows while the model is unlocked.
        const int64_t mask = table->covariate_table_column_mask();
        const auto &columns = ds_covariate_table_columns();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].bit)
                covariates_table->setColumnHidden(int(i), (mask & columns[i].bit) == 0);
            else
                covariates_table->setColumnHidden(int(i), !state->build_model_unlocked);
        }
    }
    // From here until the selection is restored, selection signals come from this code and must
    // not be written back to the working state.
    is_refreshing_pane = true;
    outline_delegate->reloadData();
    // A reload forgets which columns were open, so they are opened again. This also creates the
    // category rows, which indexOfCategory must find when the selection is restored.
    covariates_table->expandAll();
    // Column 0 (the model check boxes) is mostly hidden: the names carry the tree.
    covariates_table->setTreePosition(1);
    refreshCovariateTableSelection(nullptr);
    is_refreshing_pane = false;
    // Without an active column there is nothing to relate a covariate to, so the table is
    // disabled, unless the model is unlocked and its boxes can be ticked.
    covariates_table->setEnabled(state && (state->active_column() || state->build_model_unlocked));
    covariates_table->resizeColumnToContents(1);
    refreshCovariateScatterplotAndButtons(nullptr);
    // The flag is cleared before the tutorial is told, so a refresh the tutorial asks for in turn
    // is not swallowed.
    setIs_refreshing(false);
    if (summary_controller)
        summary_controller->refreshTutorial(nullptr);
}

// Shows the stored selection in the view, the reverse of outlineViewSelectionDidChange. It can be
// called alone or from refreshView.
void DSCovariateViewController::refreshCovariateTableSelection(QObject *)
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    QItemSelectionModel *selection_model = covariates_table ? covariates_table->selectionModel() : nullptr;
    if (!state || !selection_model)
        return;
    // The old value is put back at the end instead of false: when refreshView is the caller, its
    // own flag must still stand after this returns.
    const bool was = is_refreshing_pane;
    is_refreshing_pane = true;
    QItemSelection rows;
    const DSColumnSelection &selection = state->covariate_selection();
    const int last_column = outline_delegate->model()->columnCount() - 1;
    for (size_t i = 0; i < selection.count(); ++i) {
        // No categories listed means the column is selected as a whole, so its own row is marked.
        // Otherwise the rows of the listed categories are marked and the column's row is not.
        if (selection.numberOfCategoriesAtIndex(i) == 0) {
            const QModelIndex index = outline_delegate->indexOfColumn(selection[i]);
            // A column or category without a row at present is passed over. It stays in the stored
            // selection and is just not marked.
            if (index.isValid())
                rows.select(index, index.siblingAtColumn(last_column));
        } else {
            for (const auto &category : selection.categoriesAtIndex(i)) {
                const QModelIndex index = outline_delegate->indexOfCategory(selection[i], category->index);
                if (index.isValid())
                    rows.select(index, index.siblingAtColumn(last_column));
            }
        }
    }
    // The ranges are gathered first and applied in one call that also clears the old ones, so the
    // view does not pass through a state with nothing selected.
    selection_model->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    is_refreshing_pane = was;
}

// The sentence shown where no picture is drawn. It names the first thing that is missing: an
// active column, then a covariate; if both are there, the combination has no picture.
QString DSCovariateViewController::pictureStateText() const
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state || !state->active_column())
        return QStringLiteral("Select one column in the summary table to relate it to covariates.");
    if (state->covariate_selection().count() == 0)
        return QStringLiteral("Select a covariate to test %1 against it.")
            .arg(QString::fromStdString(state->active_column()->name()));
    QStringList names;
    for (DSColumn *column : state->covariate_selection().columns())
        names << QString::fromStdString(column->name());
    // Both names go into one arg call, which fills the places in a single pass, so a column name
    // that itself contains %2 is left as it is. For Weight with Age and Sex the result is "No
    // picture shows Weight by Age and Sex."
    return QStringLiteral("No picture shows %1 by %2.")
        .arg(QString::fromStdString(state->active_column()->name()), names.join(QStringLiteral(" and ")));
}

// Shows either the drawing or the sentence. With the model unlocked the picture view is shown even
// if it has no painter for the selection.
void DSCovariateViewController::refreshCovariatePicture()
{
    if (!covariate_picture_view || !covariate_picture)
        return;
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    // The size is worked out before the scroll area is shown, so the view has its new minimum size
    // when it appears.
    covariate_picture_view->calculateMinimumFrame(style());
    const bool shows = state && (state->build_model_unlocked || covariate_picture_view->currentPainter());
    covariate_picture->setText(pictureStateText());
    covariate_picture->setVisible(!shows);
    covariate_picture_scroll->setVisible(shows);
    covariate_picture_view->update();
}

// A click in the picture can change what other panes show, so the whole summary is refreshed; a
// pane without a summary controller refreshes itself.
void DSCovariateViewController::refreshAfterPictureClick(QObject *sender)
{
    if (summary_controller)
        summary_controller->refreshView(sender);
    else
        refreshView(sender);
}

void DSCovariateViewController::showHideFormattingOptions(QObject *sender)
{
    if (summary_controller)
        summary_controller->showHideFormattingOptions(sender);
}

void DSCovariateViewController::scrollToCovariate(DSColumn *covariate)
{
    if (!covariates_table || !outline_delegate)
        return;
    const QModelIndex index = outline_delegate->indexOfColumn(covariate);
    if (index.isValid())
        covariates_table->scrollTo(index);
}

// Updates everything below and beside the table from the working state and the table's options,
// without touching the outline. That makes it fit to be called from a selection change as well as
// from refreshView.
void DSCovariateViewController::refreshCovariateScatterplotAndButtons(QObject *)
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state || !covariate_treat_as_categories_button)
        return;
    const DSColumnSelection &covariates = state->covariate_selection();
    // Two counts over the selected covariates: how many are treated as categories now, and how
    // many could be.
    int64_t treated = 0, can = 0;
    for (DSColumn *column : covariates.columns()) {
        treated += column->treat_as_categories() ? 1 : 0;
        can += column->canBeTreatedAsCategories() ? 1 : 0;
    }
    const int64_t n = int64_t(covariates.count());
    // With three covariates of which one is treated as categories, the box is partly checked; with
    // all three it is checked. It can be clicked when every selected covariate allows the
    // treatment, so one that does not disables it for the group.
    covariate_treat_as_categories_button->setCheckState(treated == n   ? Qt::Checked
                                                        : treated == 0 ? Qt::Unchecked
                                                                       : Qt::PartiallyChecked);
    covariate_treat_as_categories_button->setEnabled(n > 0 && can == n);
    // The two button groups take turns: Check All and Uncheck while the model is unlocked,
    // Deselect otherwise.
    const bool unlocked = state->build_model_unlocked;
    covariate_check_buttons_view->setVisible(unlocked);
    covariate_select_buttons_view->setVisible(!unlocked);
    covariate_check_button->setEnabled(unlocked);
    const int64_t in_set = state->numberOfColumnsInCovariateSet();
    covariate_uncheck_button->setEnabled(unlocked && in_set > 0);
    covariate_uncheck_button->setText(QStringLiteral("Uncheck %1").arg(in_set));
    covariate_deselect_button->setEnabled(n > 0);
    refreshCovariatePicture();

    // The option pane of the kind in view, and where the partition button goes.
    DSTable *table = document()->session().activeTable();
    // The starting answer for the partition button. The branch for several numeric columns below
    // replaces it, since the button then opens the paired differences.
    const DSColumnSelection &columns = state->column_selection();
    bool partition_enabled = enablePartitionForColumns(columns, covariates);
    QWidget *shown = nullptr;
    bool paired_buttons = false;
    DSColumn *active = state->active_column();
    // An indicator column counts as categories here whatever its own setting says.
    auto is_categories = [](DSColumn *column) {
        return column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column);
    };
    auto survival_pane = [&](const DSColumnSelection &cols, const DSColumnSelection &covs) -> QWidget * {
        // The painter that draws several curves is asked whether it would take this selection, so
        // the pane offered agrees with the picture drawn. One static object is enough for the
        // question.
        static const DSCovariateMultipleSurvivalCurvePainter multiple;
        return multiple.willDrawColumns(cols, covs) ? survival_multiple_curve_options_view.data()
                                                    : survival_covariate_options_view.data();
    };
    // The order of the tests decides. A numeric column treated as categories also passes the later
    // numeric test, but is caught first: with no covariate it gets the bar chart pane and not the
    // distribution pane. Three or more covariates leave no pane chosen, and so none is shown.
    if (unlocked) {
        shown = nullptr;
    } else if (active && is_categories(active)) {
        // The options for proportions need the summary of the active column; until the caches hold
        // one, no pane is offered.
        DSColumnCaches *caches = DSColumnStatistics::caches(active);
        if (n == 0)
            shown = covariate_bar_chart_options_view;
        else if ((n == 1 || n == 2) && caches && caches->temp_summary)
            shown = proportion_bars_options_view;
    } else if (active && active->treat_as_survival_times()) {
        if (n == 0)
            shown = survival_curve_options_view;
        else if (n == 1 || n == 2)
            shown = survival_pane(columns, covariates);
    } else if (active && dynamic_cast<DSNumericColumn *>(active)) {
        if (n == 0)
            shown = continuous_distribution_options_view;
        else if (n == 1 || n == 2)
            shown = continuous_covariates_options_view;
    } else if (active && dynamic_cast<DSTimeColumn *>(active)) {
        if (n == 0)
            shown = time_column_bar_chart_options_view;
        else if (n == 1 || n == 2)
            shown = time_column_covariate_options_view;
    } else if (!active && columns.count() > 0) {
        // Several summary columns and none active. All must be of one kind to have a pane; a
        // mixture, such as one numeric and one time column, shows none.
        if (columns.allNumeric() && !columns.anyCategories() && !columns.anySurvivalTimes()) {
            shown = continuous_covariates_options_view;
            // The pop-up for paired differences needs exactly two columns and the table's setting.
            // The partition button is enabled from two columns up.
            paired_buttons = table->show_paired_differences() && columns.count() == 2;
            partition_enabled = columns.count() >= 2;
        } else if (columns.allCategories()) {
            shown = proportion_bars_options_view;
        } else if (columns.allTime() && !columns.anySurvivalTimes()) {
            shown = time_column_covariate_options_view;
        } else if (columns.allSurvivalTimes()) {
            shown = survival_pane(columns, covariates);
        }
    }
    for (QWidget *pane : {continuous_distribution_options_view.data(), proportion_bars_options_view.data(),
                          covariate_bar_chart_options_view.data(), time_column_bar_chart_options_view.data(),
                          time_column_covariate_options_view.data(), survival_covariate_options_view.data(),
                          survival_curve_options_view.data(), survival_multiple_curve_options_view.data(),
                          continuous_covariates_options_view.data()})
        pane->setVisible(pane == shown);
    // The two sets of buttons sit in the same pane, so showing one means hiding the other.
    continuous_covariates_buttons_view->setVisible(!paired_buttons);
    paired_differences_buttons_view->setVisible(paired_buttons);
    if (paired_buttons) {
        // Anything but Ranks (3) and Normality (8) is Means, as the bottom
        // line tests the means then.
        const int64_t type = table->paired_differences_graph_type();
        paired_differences_graph_type_button->setCurrentIndex(
            paired_differences_graph_type_button->findData(type == 3 || type == 8 ? int(type) : 2));
    }
    // The box for sorting by the lower bound makes sense for one active category whose bars show
    // the bounds. With bar type 0, plain proportions, or without a category it is hidden.
    const bool sort_hidden = !state->active_column_category() || table->proportion_bar_type() == 0;
    sort_by_lower_ci_button->setVisible(!sort_hidden);
    // Looks for the pane that gets the partition button: the one shown, if it is among these four.
    // The proportions pane takes it only while the sort box is hidden. With an active category and
    // bar type 1, the sort box shows, no home is found and the button is hidden.
    QWidget *partition_home = nullptr;
    for (QWidget *pane : {survival_covariate_options_view.data(), time_column_covariate_options_view.data(),
                          proportion_bars_options_view.data(), continuous_covariates_options_view.data()}) {
        if (pane != shown || (pane == proportion_bars_options_view && !sort_hidden))
            continue;
        partition_home = pane;
        break;
    }
    if (partition_home)
        addSubview(covariate_partition_view, partition_home);
    else
        covariate_partition_view->hide();
    covariate_partition_button->setEnabled(partition_enabled);
    // What the button opens decides its title.
    const bool scatterplot = active && enableScatterplotForColumn(active, state->active_covariate());
    covariate_partition_button->setText(scatterplot                                  ? QStringLiteral("Options\u2026")
                                        : !active && columns.count() >= 2 ? QStringLiteral("Paired Differences\u2026")
                                                                          : QStringLiteral("Groups\u2026"));

    // The controls from the table.
    const QSignalBlocker blocks[] = {
        QSignalBlocker(sort_by_lower_ci_button), QSignalBlocker(sort_by_prevalence_button),
        QSignalBlocker(time_sort_by_prevalence_button), QSignalBlocker(survival_show_constant_hazard_line_button),
        QSignalBlocker(survival_show_medians_button), QSignalBlocker(survival_show_confidence_band_button)};
    // The blockers live until the end of the method, so setting the check boxes below emits
    // nothing. The pop-ups need none, as their handlers listen to the user's choice alone.
    sort_by_lower_ci_button->setChecked(table->sort_by_lower_ci());
    // findData gives -1 for a value the pop-up does not have, which would leave it blank; the
    // first entry is shown instead.
    proportion_bar_type_button->setCurrentIndex(
        std::max(0, proportion_bar_type_button->findData(int(table->proportion_bar_type()))));
    sort_by_prevalence_button->setChecked(table->sort_by_prevalence());
    time_sort_by_prevalence_button->setChecked(table->sort_by_prevalence());
    for (QComboBox *b : {bar_chart_type_button.data(), time_bar_chart_type_button.data(),
                         time_covariate_bar_chart_type_button.data(), survival_covariate_bar_chart_type_button.data()}) {
        // A type a pop-up does not offer shows as its nearest: rates and
        // bands are on for 2 only.
        const int index = b->findData(int(table->bar_chart_type()));
        b->setCurrentIndex(index >= 0 ? index : 0);
    }
    survival_show_constant_hazard_line_button->setChecked(table->show_constant_hazard_line());
    survival_show_medians_button->setChecked(table->show_survival_medians());
    // This box has no value of its own. It shows whether the shared chart type is 2, the same
    // value the pop-ups use.
    survival_show_confidence_band_button->setChecked(table->bar_chart_type() == 2);
    if (active && dynamic_cast<DSNumericColumn *>(active))
        continuous_distribution_button->setCurrentIndex(
            continuous_distribution_button->findData(int(active->continuous_distribution())));
    covariate_graph_type_button->setCurrentIndex(covariate_graph_type_button->findData(int(table->covariate_graph_type())));
}

// Asks isHidden and not isVisible: a pane meant to be shown counts even while its window is not on
// screen. Null means no option pane applies.
QWidget *DSCovariateViewController::shownOptionPane() const
{
    for (QWidget *pane : {continuous_distribution_options_view.data(), proportion_bars_options_view.data(),
                          covariate_bar_chart_options_view.data(), time_column_bar_chart_options_view.data(),
                          time_column_covariate_options_view.data(), survival_covariate_options_view.data(),
                          survival_curve_options_view.data(), survival_multiple_curve_options_view.data(),
                          continuous_covariates_options_view.data()})
        if (pane && !pane->isHidden())
            return pane;
    return nullptr;
}

// Moves a widget into a container's row. Adding it to the new layout also makes the container its
// parent and takes it out of the old row. If it is there already it is just shown, as adding it
// again would move it to the end of the row.
void DSCovariateViewController::addSubview(QWidget *view, QWidget *container)
{
    if (!view || !container)
        return;
    view->show();
    if (view->parentWidget() == container)
        return;
    // The panes lay out left to right: the end of the row is the right edge.
    container->layout()->addWidget(view);
}

// Groups can be formed for exactly one covariate and at most one summary column. A time covariate
// qualifies in any case; others do if they are neither indicators nor treated as categories, since
// those come with groups already.
bool DSCovariateViewController::enablePartitionForColumns(const DSColumnSelection &columns,
                                                          const DSColumnSelection &covariates)
{
    if (columns.count() > 1 || covariates.count() != 1)
        return false;
    DSColumn *covariate = covariates[0];
    return dynamic_cast<DSTimeColumn *>(covariate) ||
           (!dynamic_cast<DSIndicatorColumn *>(covariate) && !covariate->treat_as_categories());
}

// The scatterplot stands for graph type 1, Correlation. The covariate must not be text, and the
// column must be numeric and used as plain numbers, neither as categories nor as survival times.
// Null arguments give false, so callers may pass an absent covariate.
bool DSCovariateViewController::enableScatterplotForColumn(DSColumn *column, DSColumn *covariate)
{
    DSTable *table = column ? column->table() : nullptr;
    return table && covariate && table->covariate_graph_type() == 1 && !dynamic_cast<DSTextColumn *>(covariate) &&
           dynamic_cast<DSNumericColumn *>(column) && !column->treat_as_categories() &&
           !column->treat_as_survival_times();
}

// The pop-ups of four panes end here with the tag of the entry chosen. A new picture and new
// controls are enough, so the table is not reloaded.
void DSCovariateViewController::selectBarChartType(int tag)
{
    setTableOption([tag](DSTable *t) { t->setBar_chart_type(tag); }, false);
}

void DSCovariateViewController::toggleSortByPrevalence(bool on)
{
    setTableOption([on](DSTable *t) { t->setSort_by_prevalence(on); }, false);
}

void DSCovariateViewController::setSortByLowerConfidenceBound(bool on)
{
    setTableOption([on](DSTable *t) { t->setSort_by_lower_ci(on); }, false);
}

void DSCovariateViewController::setShowConstantHazardLine(bool on)
{
    setTableOption([on](DSTable *t) { t->setShow_constant_hazard_line(on); }, false);
}

void DSCovariateViewController::setShowSurvivalMedians(bool on)
{
    setTableOption([on](DSTable *t) { t->setShow_survival_medians(on); }, false);
}

// Writes the same value as selectBarChartType. Switching the bands off stores 0, so an earlier
// choice of 1 is not brought back.
void DSCovariateViewController::setShowConfidenceBands(bool on)
{
    setTableOption([on](DSTable *t) { t->setBar_chart_type(on ? 2 : 0); }, false);
}

// The one option here that refreshes the whole pane, outline included, and not just the picture
// and controls.
void DSCovariateViewController::selectProportionBarType(int tag)
{
    setTableOption([tag](DSTable *t) { t->setProportion_bar_type(tag); }, true);
}

// The common path of the option handlers: write to the active table, let the session take in the
// change, then refresh. The order matters, as the refresh reads the controls' values back from the
// table. Without a table nothing is written.
void DSCovariateViewController::setTableOption(const std::function<void(DSTable *)> &write, bool wholeView)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    write(table);
    document()->session().processPendingChanges();
    if (wholeView)
        refreshView(nullptr);
    else
        refreshCovariateScatterplotAndButtons(nullptr);
}

// The distribution belongs to the column and not to the table, so the choice is written to every
// numeric column in the summary selection; others are passed over. The bottom line follows, since
// the distribution tested against has changed.
void DSCovariateViewController::selectContinuousDistribution(int tag)
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return;
    for (DSColumn *column : state->column_selection().columns())
        if (dynamic_cast<DSNumericColumn *>(column))
            column->setContinuous_distribution(tag);
    document()->session().processPendingChanges();
    if (summary_controller)
        summary_controller->refreshTheBottomLine(nullptr);
}

// The graph type also decides which comparison is made, so the change goes through the summary
// controller and is not limited to this pane's picture.
void DSCovariateViewController::setCovariateGraphType(int tag)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    table->setCovariate_graph_type(tag);
    document()->session().processPendingChanges();
    if (summary_controller)
        summary_controller->refreshSummaryViewNoTable(nullptr);
}

// Stores the tag as it comes: 2 for Means, 3 for Ranks, 8 for Normality. It is kept apart from the
// covariate graph type.
void DSCovariateViewController::setPairedDifferencesGraphType(int tag)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    table->setPaired_differences_graph_type(tag);
    document()->session().processPendingChanges();
    if (summary_controller)
        summary_controller->refreshSummaryViewNoTable(nullptr);
}

// One button, three targets, tried in order: the scatterplot options, the groups of the covariate
// when fewer than two columns are selected, and otherwise the options for paired differences.
void DSCovariateViewController::showPartitionPopover(QWidget *sender)
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return;
    DSColumn *active = state->active_column(), *covariate = state->active_covariate();
    if (active && enableScatterplotForColumn(active, covariate)) {
        if (scatterplot_options_controller)
            scatterplot_options_controller->showPopoverRelativeToView(sender, DSMaxXEdge);
        return;
    }
    if (state->column_selection().count() < 2) {
        // A covariate without a partition has no groups to edit, and nothing opens.
        if (!covariate || !covariate->covariate_partition())
            return;
        // A time covariate's groups count the records the filters keep.
        document()->showPopoverForPartition(covariate->covariate_partition(),
                                            dynamic_cast<DSTimeColumn *>(covariate) != nullptr, sender, DSMaxXEdge);
        return;
    }
    if (paired_differences_options_controller)
        paired_differences_options_controller->showPopoverRelativeToView(sender, DSMaxXEdge);
}

// A lighter refresh for a changed confidence level. Selection and rows stay as they are;
// repainting the table is enough, because its values and greys are worked out with the level read
// at that time.
void DSCovariateViewController::refreshViewsWithConfidence()
{
    if (covariates_table)
        covariates_table->viewport()->update();
    DSCovariatePicturePainter *painter = covariate_picture_view ? covariate_picture_view->currentPainter() : nullptr;
    if (!painter)
        return;
    // Size and drawing are asked about separately, so a picture that does not depend on the
    // confidence level is neither measured nor drawn again.
    if (painter->confidenceAffectsMinimumSize())
        covariate_picture_view->calculateMinimumFrame(style());
    if (painter->confidenceAffectsDrawing())
        covariate_picture_view->update();
}

// Brings the first selected row the selection model lists into view. With nothing selected the
// table stays where it is.
void DSCovariateViewController::scrollCovariateTableToSelectedRows(QObject *)
{
    if (!covariates_table)
        return;
    const QModelIndexList rows = covariates_table->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        covariates_table->scrollTo(rows.front());
}

// The text goes to the working state first, because refreshView reads the filter from there and
// would otherwise put the old text back into the field.
void DSCovariateViewController::updateFilter()
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return;
    state->column_filter_covariate = covariate_filter_field->text().toStdString();
    refreshView(nullptr);
    if (summary_controller)
        summary_controller->refreshTheBottomLine(nullptr);
    // Looked up after the refresh, as the rows were remade by it. If the filter has hidden the
    // active covariate the index is invalid and the table does not scroll.
    if (DSColumn *covariate = state->active_covariate()) {
        const QModelIndex index = outline_delegate->indexOfColumn(covariate);
        if (index.isValid())
            covariates_table->scrollTo(index);
    }
}

// Ticks boxes and leaves the selection alone: the columns that pass the filter and can serve as
// explanatory variables join the covariate set. Those already hidden by the filter are not
// touched.
void DSCovariateViewController::selectAllVisible()
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return;
    for (int64_t i : filtered_columns)
        if (DSColumn *column = table->columnAtIndex(i); column && column->canBeModeledAsExplanatory())
            state->addColumnToCovariateSet(column);
    refreshView(nullptr);
}

// Takes out the columns that pass the filter. With five ticked and two of them in view, three stay
// in the set.
void DSCovariateViewController::deselectAllVisible()
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return;
    for (int64_t i : filtered_columns)
        if (DSColumn *column = table->columnAtIndex(i))
            state->removeColumnFromCovariateSet(column);
    refreshView(nullptr);
}

void DSCovariateViewController::toggleTreatAsCategories()
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state || state->covariate_selection().count() == 0)
        return;
    QList<DSColumn *> columns;
    for (DSColumn *column : clickedOrSelectedCovariates())
        columns << column;
    document()->toggleTreatAsCategoriesForColumns(columns);
}

// The stored selection is emptied and the view redrawn from it, not the other way round. The
// bottom line follows, since its test depended on the covariates.
void DSCovariateViewController::deselectCovariates()
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return;
    state->covariate_selection().removeAllColumns();
    refreshView(nullptr);
    if (summary_controller)
        summary_controller->refreshTheBottomLine(nullptr);
}

// The filters change places together with the selections. Otherwise a column could arrive in a
// table whose filter hides it.
void DSCovariateViewController::swapSelection()
{
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return;
    std::swap(state->column_selection(), state->covariate_selection());
    std::swap(state->column_filter_summary, state->column_filter_covariate);
    // Both tables have new contents, so the whole document is refreshed; after that the selected
    // rows exist and can be scrolled to.
    document()->refreshView(nullptr);
    if (summary_controller)
        summary_controller->scrollSummaryTablesToSelectedRows(nullptr);
}

// Works on the clicked column or, failing that, the selected ones. With no column the sheet does
// not open.
void DSCovariateViewController::defineMissingValues()
{
    const QList<DSColumn *> columns = clickedOrSelectedCovariates();
    if (columns.isEmpty())
        return;
    // The clicked or selected categories are proposed as the missing values.
    std::vector<DSPredicateValue> proposed;
    for (const DSValue &v : categoryValuesOfClickedOrSelectedRows()) {
        // Dates, numbers and strings become predicate values of their own kind; other kinds are
        // left out. If nothing remains, the sheet is given no proposal at all instead of an empty
        // list.
        if (v.kind() == DSValue::Kind::Date)
            proposed.push_back(DSPredicateValue::date(v.dateValue()));
        else if (v.isNumber())
            proposed.push_back(DSPredicateValue(v.toDouble()));
        else if (v.kind() == DSValue::Kind::String)
            proposed.push_back(DSPredicateValue(v.stringValue()));
    }
    ds_show_missing_values_sheet(document(), columns,
                                 proposed.empty() ? std::nullopt : std::optional(std::move(proposed)));
}

// The payload lists table column indexes joined by hyphens: "3-7-12" names columns 3, 7 and 12.
// Returns false and changes nothing if no piece leads to a column.
bool DSCovariateViewController::acceptDropOfColumns(const QByteArray &payload)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return false;
    std::vector<DSColumn *> columns;
    for (const QByteArray &piece : payload.split('-')) {
        int64_t v = 0;
        const auto r = std::from_chars(piece.constData(), piece.constData() + piece.size(), v);
        // Empty pieces, pieces that do not begin with a number and indexes without a column are
        // skipped, so "3--7" still gives columns 3 and 7.
        if (r.ec == std::errc() && !piece.isEmpty())
            if (DSColumn *column = table->columnAtIndex(v))
                columns.push_back(column);
    }
    if (columns.empty())
        return false;
    // A dropped column passes the filter so it can show as selected.
    for (DSColumn *column : columns)
        if (std::find(filtered_columns.begin(), filtered_columns.end(), column->index()) == filtered_columns.end())
            state->column_filter_covariate.clear();
    // The drop replaces the selection and does not add to it. By now the filter has been cleared
    // if it hid one of the columns, and refreshView below rebuilds the filtered list from it
    // before the rows are marked.
    state->covariate_selection().removeAllColumns();
    for (DSColumn *column : columns)
        state->covariate_selection().addColumn(column);
    refreshView(nullptr);
    if (summary_controller)
        summary_controller->refreshTheBottomLine(nullptr);
    return true;
}

// Decides what a menu command applies to. A row clicked outside the selection stands for itself
// alone; a click on a selected row, or no click, means the whole selection. A clicked category
// gives its column.
QList<DSColumn *> DSCovariateViewController::clickedOrSelectedCovariates() const
{
    QList<DSColumn *> out;
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return out;
    DSCovariateOutlineDelegate::Row *clicked = covariates_table ? covariates_table->clickedRow : nullptr;
    if (clicked && !covariates_table->selectedRows().contains(clicked)) {
        out << clicked->column;
        return out;
    }
    for (DSColumn *column : state->covariate_selection().columns())
        out << column;
    return out;
}

// Follows the same rule as clickedOrSelectedCovariates, but collects category values. A clicked
// column row has none, so the list is then empty.
std::vector<DSValue> DSCovariateViewController::categoryValuesOfClickedOrSelectedRows() const
{
    std::vector<DSValue> out;
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return out;
    DSCovariateOutlineDelegate::Row *clicked = covariates_table ? covariates_table->clickedRow : nullptr;
    if (clicked && !covariates_table->selectedRows().contains(clicked)) {
        if (clicked->category)
            out.push_back(clicked->category->nonNullValue());
        return out;
    }
    const DSColumnSelection &selection = state->covariate_selection();
    for (size_t i = 0; i < selection.count(); ++i)
        if (selection.numberOfCategoriesAtIndex(i) > 0) {
            for (const auto &category : selection.categoriesAtIndex(i))
                out.push_back(category->nonNullValue());
            // Stops after the first column that has categories selected, so values of different
            // columns are not mixed. With two categories of Age and then one of Sex selected, the
            // two Age values are returned.
            break;
        }
    return out;
}

// The same choice of rows as categoryValuesOfClickedOrSelectedRows, with the values given as text.
// The two must be changed together if the rule for clicked rows changes.
QVariantList DSCovariateViewController::valuesOfClickedOrSelectedCategories() const
{
    QVariantList out;
    DSTableWorkingState *state = state_of(document() ? document()->session().activeTable() : nullptr);
    if (!state)
        return out;
    DSCovariateOutlineDelegate::Row *clicked = covariates_table ? covariates_table->clickedRow : nullptr;
    if (clicked && !covariates_table->selectedRows().contains(clicked)) {
        if (clicked->category)
            out << QString::fromStdString(clicked->category->stringValue());
        return out;
    }
    const DSColumnSelection &selection = state->covariate_selection();
    for (size_t i = 0; i < selection.count(); ++i)
        if (selection.numberOfCategoriesAtIndex(i) > 0) {
            for (const auto &category : selection.categoriesAtIndex(i))
                out << QString::fromStdString(category->nonNullValue().stringValue());
            break;
        }
    return out;
}

// Hands the quantiles to the picture view and asks for a repaint, which Qt carries out later,
// after this call has returned.
void DSCovariateViewController::setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count)
{
    if (!covariate_picture_view)
        return;
    covariate_picture_view->setQQPlotQuantiles(values, weights, count);
    covariate_picture_view->update();
}

// Sets the state of each menu item from the columns a command would act on now, using the same
// choice of columns as the commands themselves.
void DSCovariateMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    const QList<DSColumn *> s = covariate_controller ? covariate_controller->clickedOrSelectedCovariates()
                                                     : QList<DSColumn *>();
    int64_t treated = 0;
    bool any_time = false;
    for (DSColumn *column : s) {
        treated += column->treat_as_categories() ? 1 : 0;
        any_time = any_time || dynamic_cast<DSTimeColumn *>(column);
    }
    // Missing values can be defined for several columns at once if they are of one kind. Two
    // numeric columns are both kind 0 and pass; a numeric and a text column, 0 and 1, do not. An
    // empty list fails, which also protects the use of front below.
    auto same_kind = [&s] {
        if (s.isEmpty())
            return false;
        auto kind = [](DSColumn *c) {
            if (dynamic_cast<DSNumericColumn *>(c))
                return 0;
            if (dynamic_cast<DSTextColumn *>(c))
                return 1;
            if (auto *t = dynamic_cast<DSTimeColumn *>(c))
                return t->isTimeOfDay() ? 3 : 2;
            return 4;
        };
        const int k = kind(s.front());
        // Kind 4 gathers whatever fits none of the classes above; such columns need not resemble
        // each other, so it is refused even when all of them have it.
        return k != 4 && std::all_of(s.begin(), s.end(), [&](DSColumn *c) { return kind(c) == k; });
    };
    for (QAction *item : menu->actions()) {
        const QString action = ds_menu_item_action(item);
        if (action == QLatin1String("setTreatAsCategories:")) {
            item->setEnabled(!s.isEmpty() && !any_time);
            item->setCheckable(true);
            // The tick needs every column to be treated as categories. A mixed group shows no tick
            // here, while the check box below the table shows it as partly checked.
            item->setChecked(!s.isEmpty() && treated == int64_t(s.size()));
        } else if (action == QLatin1String("swapSelection:") || action == QLatin1String("deselect:")) {
            item->setEnabled(!s.isEmpty());
        } else if (action == QLatin1String("defineMissingValues:")) {
            item->setEnabled(same_kind());
        }
    }
}
