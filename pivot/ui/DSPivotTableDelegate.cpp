/*
 * Feeds the pivot's result table and turns header actions into changes of the pivot. Nearly
 * everything goes through the column identifier, which is parsed into a label slot, a function or
 * one heading of a function; the parsed kind then decides where a value, format, width, sort or
 * move goes. Rows are converted by the pivot into separate label and value indexes. Sorting,
 * moving and the header menu change the model first and then have the owning controller refresh.
 * Number formatters are cached between row counts.
 */
#include "DSPivotTableDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QPalette>
#include <QRegularExpression>

#include <cmath>

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSPivot.h"
#include "DSStatDocumentViewController.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"

// The heading pattern must be tried first, because the function pattern also matches the start of
// a heading. "aggregation3-2" is function 3, category 2; "aggregation3" is function 3 alone;
// "pivot1" is label slot 1. The patterns are anchored only at the start, so text after the numbers
// is ignored. An identifier that matches none leaves the result at its defaults.
DSPivotColumnIdentifier DSPivotColumnIdentifier::parse(const QString &identifier)
{
    static const QRegularExpression heading(QStringLiteral("^aggregation(-?\\d+)-(-?\\d+)"));
    static const QRegularExpression function(QStringLiteral("^aggregation(-?\\d+)"));
    static const QRegularExpression label(QStringLiteral("^pivot(-?\\d+)"));
    DSPivotColumnIdentifier id;
    if (auto m = heading.match(identifier); m.hasMatch()) {
        id.kind = Kind::Heading;
        id.function = m.captured(1).toLongLong();
        id.category = m.captured(2).toLongLong();
    } else if (auto m = function.match(identifier); m.hasMatch()) {
        id.kind = Kind::Function;
        id.function = m.captured(1).toLongLong();
    } else if (auto m = label.match(identifier); m.hasMatch()) {
        id.kind = Kind::Label;
        id.slot = m.captured(1).toLongLong();
    }
    return id;
}

DSPivotTableDelegate::DSPivotTableDelegate(QObject *parent) : DSStatDocumentTableDelegate(parent) {}
DSPivotTableDelegate::~DSPivotTableDelegate() = default;

DSPivot *DSPivotTableDelegate::active_pivot() const
{
    DSTable *table = active_table();
    return table ? dynamic_cast<DSPivot *>(table->active_pivot()) : nullptr;
}

DSAggregation *DSPivotTableDelegate::functionAt(int64_t index) const
{
    DSTable *table = active_table();
    return table ? dynamic_cast<DSAggregation *>(table->aggregationAtIndex(index)) : nullptr;
}

// A position outside the columns gives an empty string, which parses as no column. Callers rely on
// this for -1 and for a drop past the last column.
QString DSPivotTableDelegate::identifierAt(int64_t position)
{
    const QList<DSTableColumn> &columns = tableColumns();
    return position >= 0 && position < columns.size() ? columns[int(position)].identifier : QString();
}

bool DSPivotTableDelegate::isSelectedRow(int64_t row) const
{
    QTableView *view = table();
    if (!view || !view->selectionModel())
        return false;
    // True only if the whole row is selected, not just some of its cells.
    return view->selectionModel()->isRowSelected(int(row), QModelIndex());
}

int64_t DSPivotTableDelegate::numberOfRowsInTableView()
{
    // The cache lives from one row count to the next, so a number format changed in between is
    // picked up on reload.
    formatters_.clear();
    DSPivot *pivot = active_pivot();
    return pivot ? pivot->numberOfRows() : 0;
}

std::optional<QString> DSPivotTableDelegate::stringValueForInput(int64_t slot, DSPivot *pivot, int64_t labelIndex,
                                                                 int64_t) const
{
    // A slot without a width or stride has no labels; the check comes before the label lookup and
    // gives no value rather than an empty label.
    if (!pivot || pivot->widthForPivot(slot) < 1 || pivot->strideForPivot(slot) < 1)
        return std::nullopt;
    std::string text = pivot->labelForPivot(slot, pivot->labelOfSlot(slot, labelIndex));
    DSPivotInput *input = pivot->inputAtIndex(slot);
    DSColumn *column = input ? input->column() : nullptr;
    if (column && column->text_formatter())
        text = column->text_formatter()->formatString(text).value_or(text);
    return QString::fromStdString(text);
}

// Tells whether a label repeats the one in the row above and is shown as a ditto mark. The first
// row has nothing above it, and a selected row spells its label out.
bool DSPivotTableDelegate::showsDittoMark(int64_t row, int64_t slot) const
{
    DSPivot *pivot = active_pivot();
    if (!pivot || row < 1 || !pivot->wantsDittoMarksForPivot(slot) || isSelectedRow(row))
        return false;
    const int64_t w = pivot->widthForPivot(slot);
    if (w < 1 || pivot->strideForPivot(slot) < 1)
        return false;
    // Label indexes fall into blocks of w that share a label. With w = 4, indexes 4 and 5 both
    // give 1, so the lower row gets the mark; 3 and 4 give 0 and 1, so a new label starts.
    return pivot->convertRowToLabelIndex(row) / w == pivot->convertRowToLabelIndex(row - 1) / w;
}

QVariant DSPivotTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    DSPivot *pivot = active_pivot();
    if (!pivot)
        return {};
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    // Values and labels have separate index conversions, and the two must not be mixed: v is for
    // the aggregations, while the label case converts the row anew.
    const int64_t v = pivot->convertRowToValueIndex(row);
    // NaN stands for no result and becomes an empty QVariant, so it never reaches a cell as a
    // number.
    auto number = [](double x) { return std::isnan(x) ? QVariant() : QVariant(x); };
    switch (id.kind) {
    case DSPivotColumnIdentifier::Kind::Label: {
        if (showsDittoMark(row, id.slot))
            return QString::fromUtf8(ds_ditto_mark);
        const auto text = stringValueForInput(id.slot, pivot, pivot->convertRowToLabelIndex(row), row);
        return text ? QVariant(*text) : QVariant();
    }
    case DSPivotColumnIdentifier::Kind::Heading: {
        DSAggregation *a = functionAt(id.function);
        return a ? number(a->doubleValueAtIndex(v, id.category)) : QVariant();
    }
    case DSPivotColumnIdentifier::Kind::Function: {
        DSAggregation *a = functionAt(id.function);
        if (!a)
            return {};
        // The order decides what is shown: a string wins over a date, and a date over the plain
        // number.
        if (a->hasStringValue()) {
            const auto s = a->formattedStringAtIndex(v);
            return s ? QVariant(QString::fromStdString(*s)) : QVariant();
        }
        if (a->hasDateValue()) {
            const auto d = a->dateValueAtIndex(v);
            // A missing date and one whose time is NaN both leave the cell empty.
            if (!d || std::isnan(d->timeIntervalSinceReferenceDate()))
                return {};
            return QVariant::fromValue(DSCellDate{d->timeIntervalSinceReferenceDate(), d->duration(), d->isTimeOfDay()});
        }
        return number(a->doubleValueAtIndex(v));
    }
    case DSPivotColumnIdentifier::Kind::None:
        break;
    }
    return {};
}

QColor DSPivotTableDelegate::textColorForRow(int64_t row, const QString &identifier, DSStyle *style)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    // The same test as in valueForRow, so the faint colour falls on just those cells that show the
    // mark.
    if (id.kind == DSPivotColumnIdentifier::Kind::Label && showsDittoMark(row, id.slot)) {
        QColor tertiary = QApplication::palette().color(QPalette::Text);
        // The palette's text colour is kept and only its opacity lowered to 26 percent, so the
        // mark suits light and dark palettes alike.
        tertiary.setAlphaF(0.26);
        return tertiary;
    }
    return DSStatDocumentTableDelegate::textColorForRow(row, identifier, style);
}

bool DSPivotTableDelegate::shouldBoldfaceRow(int64_t row, const QString &identifier)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    // Result columns are bold when their function works on the frequency weight column. A function
    // that is not tied to a column falls through to the base class.
    if (id.kind == DSPivotColumnIdentifier::Kind::Function || id.kind == DSPivotColumnIdentifier::Kind::Heading)
        if (auto *a = dynamic_cast<DSColumnAggregation *>(functionAt(id.function)))
            return a->column() && a->column()->isFrequencyWeight();
    return DSStatDocumentTableDelegate::shouldBoldfaceRow(row, identifier);
}

QVariant DSPivotTableDelegate::placeholderValueForColumnIdentifier(const QString &)
{
    return QStringLiteral("-");
}

// Gives the format and parse functions for a result column, or none for labels and for functions
// without a number format. The headings of one function share a formatter, since the cache is
// keyed by function index alone.
std::optional<DSCellNumberFormat> DSPivotTableDelegate::numberFormatterForRow(int64_t, const QString &identifier,
                                                                              DSStyle *)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    if (id.kind != DSPivotColumnIdentifier::Kind::Function && id.kind != DSPivotColumnIdentifier::Kind::Heading)
        return std::nullopt;
    DSAggregation *a = functionAt(id.function);
    auto *format = a ? dynamic_cast<DSNumberFormatter *>(a->numberFormatter()) : nullptr;
    if (!format)
        return std::nullopt;
    // The lookup adds an empty entry when there is none. If no formatter can be made the entry
    // stays empty, and the next call tries again.
    auto &cached = formatters_[id.function];
    if (!cached)
        cached = std::shared_ptr<DSNumberFormatterICU>(format->NSNumberFormatter());
    if (!cached)
        return std::nullopt;
    DSCellNumberFormat f;
    // The lambdas hold their own reference, so a format already handed out keeps working after
    // numberOfRowsInTableView clears the cache.
    std::shared_ptr<DSNumberFormatterICU> keep = cached;
    f.format = [keep](double v) { return keep->stringFromNumber(v); };
    f.parse = [keep](std::string_view text) { return keep->numberFromString(text); };
    return f;
}

// Only a function over a time column has a date formatter; the function's time unit picks which
// one. Heading columns get none, in step with valueForRow, which gives them numbers only.
const DSDateFormatterICU *DSPivotTableDelegate::dateFormatterForRow(int64_t, const QString &identifier, DSStyle *)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    if (id.kind != DSPivotColumnIdentifier::Kind::Function)
        return nullptr;
    auto *a = dynamic_cast<DSColumnAggregation *>(functionAt(id.function));
    auto *time = a ? dynamic_cast<DSTimeColumn *>(a->column()) : nullptr;
    return time ? time->formatterForTimeUnit(a->timeUnit()) : nullptr;
}

// Keeps a width the user has set with the object behind the column: the input for a label, the
// function for a result. A function stores one width per category, and its plain column uses
// category 0.
void DSPivotTableDelegate::didSetWidth(double width, const QString &identifier)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifier);
    if (id.kind == DSPivotColumnIdentifier::Kind::Label) {
        DSPivot *pivot = active_pivot();
        if (DSPivotInput *input = pivot ? pivot->inputAtIndex(id.slot) : nullptr)
            input->setDisplay_width(width);
    } else if (id.kind != DSPivotColumnIdentifier::Kind::None) {
        if (DSAggregation *a = functionAt(id.function))
            a->setDisplayWidth(width, id.kind == DSPivotColumnIdentifier::Kind::Heading ? id.category : 0);
    }
}

// Clicking a label column ends sorting by a function. The indicator is taken off the header, and
// the call with column -1 then clears the sort in the pivot.
void DSPivotTableDelegate::tableViewDidClickTableColumn(int column)
{
    if (DSPivotColumnIdentifier::parse(identifierAt(column)).kind != DSPivotColumnIdentifier::Kind::Label)
        return;
    if (QTableView *view = table())
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    sortDescriptorsDidChange(-1, Qt::AscendingOrder);
}

void DSPivotTableDelegate::sortDescriptorsDidChange(int column, Qt::SortOrder order)
{
    DSStatDocumentViewController *controller = owner();
    DSPivot *pivot = active_pivot();
    // A refresh may itself set the header's sort indicator; ignoring changes during one keeps it
    // from starting another.
    if (!pivot || (controller && controller->is_refreshing()))
        return;
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifierAt(column));
    if (column >= 0 && id.kind == DSPivotColumnIdentifier::Kind::Heading) {
        pivot->setSort_by_aggregation(functionAt(id.function));
        pivot->setSort_aggregation_category(id.category);
    } else if (column >= 0 && id.kind == DSPivotColumnIdentifier::Kind::Function) {
        pivot->setSort_by_aggregation(functionAt(id.function));
        // Category -1 means the function as a whole, not one of its headings.
        pivot->setSort_aggregation_category(-1);
    } else {
        // A label column or no column clears the sorting function. The direction below is stored
        // in either case.
        pivot->setSort_by_aggregation(nullptr);
    }
    pivot->setSort_aggregation_ascending(order == Qt::AscendingOrder);
    if (controller)
        controller->refreshView(this);
}

// Labels can be dragged, and so can a function shown in a single column. A function spread over
// several headings stays put, as one of its columns cannot leave the others.
bool DSPivotTableDelegate::shouldBeginMovingTableColumnAtIndex(int64_t index)
{
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(identifierAt(index));
    if (id.kind == DSPivotColumnIdentifier::Kind::Label)
        return true;
    if (id.kind == DSPivotColumnIdentifier::Kind::Function) {
        DSAggregation *a = functionAt(id.function);
        return a && !a->hasMultipleHeadings();
    }
    return false;
}

// Keeps labels and results apart: the label columns come first, one per input. With two inputs a
// label may be dropped at 0 to 2, and a function only at 2 or beyond.
bool DSPivotTableDelegate::shouldMoveTableColumnAtIndex(int64_t from, int64_t to)
{
    DSPivot *pivot = active_pivot();
    if (!pivot)
        return false;
    const int64_t n = int64_t(pivot->inputs().size());
    const DSPivotColumnIdentifier moving = DSPivotColumnIdentifier::parse(identifierAt(from));
    if (moving.kind == DSPivotColumnIdentifier::Kind::Label)
        return to <= n;
    if (moving.kind != DSPivotColumnIdentifier::Kind::Function)
        return false;
    DSAggregation *a = functionAt(moving.function);
    if (!a || a->hasMultipleHeadings() || to < n)
        return false;
    // A drop past the last column is tested first, because that position has no identifier and
    // would be refused below.
    if (to == int64_t(tableColumns().size()))
        return true;
    const DSPivotColumnIdentifier there = DSPivotColumnIdentifier::parse(identifierAt(to));
    if (there.kind == DSPivotColumnIdentifier::Kind::Label)
        return false;
    if (there.kind == DSPivotColumnIdentifier::Kind::Function) {
        DSAggregation *b = functionAt(there.function);
        return b && !b->hasMultipleHeadings();
    }
    if (there.kind == DSPivotColumnIdentifier::Kind::Heading) {
        DSAggregation *b = functionAt(there.function);
        if (!b)
            return false;
        // A group of headings is never split.
        return there.category == (to > from ? b->lastCategoryIndex() : b->firstCategoryIndex());
    }
    return false;
}

// Carries out a move that shouldMoveTableColumnAtIndex has allowed. Label positions serve directly
// as input indexes, which holds because labels stand first; function positions are translated
// through the identifiers, since one function may take up several columns.
void DSPivotTableDelegate::moveTableColumnAtIndex(int64_t from, int64_t to)
{
    DSPivot *pivot = active_pivot();
    DSTable *table = active_table();
    if (!pivot || !table)
        return;
    const DSPivotColumnIdentifier moving = DSPivotColumnIdentifier::parse(identifierAt(from));
    if (moving.kind == DSPivotColumnIdentifier::Kind::Label) {
        pivot->moveInputAtIndex(from, to);
    } else if (moving.kind == DSPivotColumnIdentifier::Kind::Function) {
        const DSPivotColumnIdentifier there = DSPivotColumnIdentifier::parse(identifierAt(to));
        int64_t target = there.function;
        // With no function at the target, the moved one goes to the end of the list. If there are
        // no aggregations the target is -1 and nothing moves.
        if (there.kind == DSPivotColumnIdentifier::Kind::None || there.kind == DSPivotColumnIdentifier::Kind::Label)
            target = int64_t(table->aggregations().size()) - 1;
        if (target >= 0)
            table->moveAggregationAtIndex(moving.function, target);
    }
    if (DSStatDocumentViewController *controller = owner())
        controller->refreshView(this);
    // Moving an input changes which slot shows which column, so the slots' pop-ups are rebuilt if
    // a callback was given.
    if (rebuild_input_buttons_)
        rebuild_input_buttons_();
}

// --- Header menu

DSPivotTableHeaderMenuDelegate::DSPivotTableHeaderMenuDelegate(DSPivotTableDelegate *table, QObject *parent)
    : QObject(parent), table_(table)
{
}

void DSPivotTableHeaderMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const QList<DSTableColumn> &columns = table_->tableColumns();
    // The menu stays empty for a click outside the columns or on one without an identifier, and
    // contextMenuEvent then does not open it.
    if (clicked_column_ < 0 || clicked_column_ >= columns.size() || columns[clicked_column_].identifier.isEmpty())
        return;
    const DSPivotColumnIdentifier id = DSPivotColumnIdentifier::parse(columns[clicked_column_].identifier);
    if (id.kind == DSPivotColumnIdentifier::Kind::Label) {
        DSPivot *pivot = table_->active_pivot();
        DSPivotInput *input = pivot ? pivot->inputAtIndex(id.slot) : nullptr;
        DSColumn *column = input ? input->column() : nullptr;
        QAction *item = menu->addAction(QStringLiteral("Treat as Categories"));
        item->setCheckable(true);
        // The choice is offered for numeric and text columns only; for others, or with no column
        // in the slot, the item shows greyed out.
        item->setEnabled(column && (dynamic_cast<DSNumericColumn *>(column) || dynamic_cast<DSTextColumn *>(column)));
        item->setChecked(column && column->treat_as_categories());
        // The item carries the column's index, not a pointer, and the handler looks it up again in
        // the active table. -1 stands for no column.
        item->setData(QVariant::fromValue<qlonglong>(column ? column->index() : -1));
        connect(item, &QAction::triggered, this, [this, item] { treatPivotColumnAsCategories(item); });
        return;
    }
    DSTable *table = table_->active_table();
    auto *a = table ? dynamic_cast<DSAggregation *>(table->aggregationAtIndex(id.function)) : nullptr;
    // The menu's contents come from a callback, which gets the clicked heading's category, or -1
    // when the column stands for the whole function.
    if (a && fill_function_menu_)
        fill_function_menu_(menu, a, id.kind == DSPivotColumnIdentifier::Kind::Heading ? id.category : -1);
}

void DSPivotTableHeaderMenuDelegate::treatPivotColumnAsCategories(QAction *item)
{
    DSTable *table = table_->active_table();
    DSColumn *column = table ? table->columnAtIndex(item->data().toLongLong()) : nullptr;
    if (!column)
        return;
    // The item's check mark has already flipped when it is triggered: it
    // now says what the column becomes.
    column->setTreat_as_categories(item->isChecked());
    // Statistics gathered under the old treatment are dropped before the refresh, so that it does
    // not show them again.
    column->purgeStats();
    if (DSStatDocumentViewController *controller = table_->owner())
        controller->refreshView(this);
}

// --- Header view

DSPivotTableHeaderView::DSPivotTableHeaderView(DSPivotTableHeaderMenuDelegate *menuDelegate, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), menu_delegate_(menuDelegate), menu_(new QMenu(this))
{
    // A QHeaderView made on its own starts with these three off. Clicking is needed for sorting
    // and moving for dragging columns.
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
}

void DSPivotTableHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    // The clicked column must be set before the menu is filled, since menuNeedsUpdate reads it.
    // logicalIndexAt gives -1 beyond the last section, which leads to an empty menu.
    menu_delegate_->setClickedColumn(logicalIndexAt(event->pos()));
    menu_delegate_->menuNeedsUpdate(menu_);
    if (!menu_->isEmpty())
        menu_->popup(event->globalPos());
    // Accepted even when no menu opens, so the event does not travel on to the parent widget.
    event->accept();
}

bool DSPivotTableHeaderView::viewportEvent(QEvent *event)
{
    // Reporting the event as handled keeps the header from showing tool tips; everything else goes
    // to QHeaderView.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QHeaderView::viewportEvent(event);
}
