/*
 * Feeds and handles an outline whose top rows are a table's columns and whose child rows are a
 * column's non-empty categories. A reload starts when the root's children are counted: rows,
 * formatters and masks are renewed there, and later cell calls read statistics through those
 * masks. Edits, drops and deletions change the columns, have the session process its pending
 * changes, and then refresh the controller or document. The view turns keys, drags and clicks into
 * calls on the delegate, while a separate item delegate paints the thumbnails over the preview
 * cells.
 */
#include "DSStatsOutlineDelegate.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DSCachedImage.h"
#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnThumbnails.h"
#include "DSDateFormatterICU.h"
#include "DSIndicatorColumn.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSPictureText.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "ds_hue.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSValue.h"

namespace {

// Rows whose statistics a reload computes at once, about a window's worth:
// a table of many columns leaves the rest to the cells shown.
constexpr int64_t kRowsComputedAhead = 64;

QColor secondary_color()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

// Pieces of a "-"-joined payload read as integers; pieces that do not
// parse are left out.
std::vector<int64_t> integer_pieces(const QByteArray &payload)
{
    // Since '-' is the separator, a negative number cannot come out: "3-7-12" gives 3, 7 and 12,
    // and "3--x" gives just 3.
    std::vector<int64_t> out;
    for (const QByteArray &piece : payload.split('-')) {
        int64_t v = 0;
        const auto r = std::from_chars(piece.constData(), piece.constData() + piece.size(), v);
        // from_chars stops at the first character it cannot use, so the end pointer is compared
        // too; without that "12a" would count as 12.
        if (r.ec == std::errc() && r.ptr == piece.constData() + piece.size() && !piece.isEmpty())
            out.push_back(v);
    }
    return out;
}

// "column:category" pieces; false when any piece has another shape.
bool category_pieces(const QByteArray &payload, std::vector<std::pair<int64_t, int64_t>> *out)
{
    // Pieces read before a bad one stay in out, so callers may use it only after a true result.
    // "3:1-3:4" gives the pairs (3, 1) and (3, 4), while a plain "3-4" is refused because each
    // piece needs exactly one colon.
    for (const QByteArray &piece : payload.split('-')) {
        const QList<QByteArray> parts = piece.split(':');
        if (parts.size() != 2)
            return false;
        int64_t a = 0, b = 0;
        const auto ra = std::from_chars(parts[0].constData(), parts[0].constData() + parts[0].size(), a);
        const auto rb = std::from_chars(parts[1].constData(), parts[1].constData() + parts[1].size(), b);
        if (ra.ec != std::errc() || rb.ec != std::errc() || parts[0].isEmpty() || parts[1].isEmpty())
            return false;
        out->push_back({a, b});
    }
    return true;
}

bool is_one_of(const QString &s, std::initializer_list<const char *> list)
{
    for (const char *each : list)
        if (s == QLatin1String(each))
            return true;
    return false;
}

} // namespace

DSStatsOutlineDelegate::DSStatsOutlineDelegate(QObject *parent) : DSColumnRowsOutlineDelegate(parent)
{
    // The order of this list is also the model's column numbering: didSetValueForItem takes a
    // position in tableColumns() as a model column. The identifiers are the strings that the cell
    // methods compare against.
    for (const DSSummaryTableColumnInfo &info : ds_summary_table_columns())
        tableColumns().append(DSTableColumn{QString::fromLatin1(info.identifier), QString::fromUtf8(info.title),
                                            false});
}

DSStatsOutlineDelegate::~DSStatsOutlineDelegate() = default;

DSSummaryViewController *DSStatsOutlineDelegate::summary_controller() const
{
    // The cast gives null both when there is no owner and when the owner is of another class, so
    // callers have to allow for null.
    return qobject_cast<DSSummaryViewController *>(owner());
}

DSTable *DSStatsOutlineDelegate::active_table() const
{
    DSSummaryViewController *c = summary_controller();
    return c && c->document() ? c->document()->session().activeTable() : nullptr;
}

// Takes the session's current mask pointers and lengths; the bytes are not copied here. They have
// to be taken again when the masks change, which happens at each reload of the root. Without a
// document both pointers and lengths are cleared together, so no length outlives its mask.
void DSStatsOutlineDelegate::refreshMasks()
{
    DSSummaryViewController *c = summary_controller();
    DSStatDocument *doc = c ? c->document() : nullptr;
    if (!doc) {
        temp_include_mask = temp_zoom_mask = nullptr;
        temp_include_mask_len = temp_zoom_mask_len = 0;
        return;
    }
    temp_include_mask_len = doc->session().mask(&temp_include_mask);
    temp_zoom_mask_len = doc->session().zoomMask(&temp_zoom_mask);
}

// Bundles what every statistic of a reload depends on. It carries the include mask, not the zoom
// mask, and relies on refreshMasks having run.
DSSummaryTableContext DSStatsOutlineDelegate::context() const
{
    DSSummaryTableContext c;
    c.mask = temp_include_mask;
    c.length = int64_t(temp_include_mask_len);
    // A confidence level of 0.95 becomes a significance of 0.05. With no active table the context
    // keeps its own default.
    if (DSTable *table = active_table())
        c.significance = 1 - table->confidence_level();
    return c;
}

int64_t DSStatsOutlineDelegate::numberOfChildrenOfItem(Item item)
{
    DSSummaryViewController *c = summary_controller();
    if (!c)
        return 0;
    if (!item) {
        // Counting the root's children is the start of a reload, so the old rows go first. The
        // formatters go with them because they are keyed by column pointer and hold a column's
        // format as it was when first asked for.
        clearRows();
        formatters_.clear();
        const int64_t n = c->refreshFilteredColumns();
        if (number_of_columns_label)
            number_of_columns_label->setText(
                n == 1 ? QStringLiteral("1 column")
                       : QStringLiteral("%1 columns")
                             .arg(ds_picture_string_from_number(DSStatDocumentTableDelegate::decimalFormatter(),
                                                                double(n))));
        // This has to come before context() is used below, or the statistics would be computed
        // with the masks of the previous load.
        refreshMasks();
        // The statistics of the first rows, computed together on the data
        // side rather than cell by cell.
        if (DSTable *table = active_table()) {
            std::vector<DSColumn *> first;
            // With 10 columns all ten are computed here; with 500 the first 64 are, and the others
            // follow when a cell asks for them.
            for (int64_t i = 0; i < n && i < kRowsComputedAhead; ++i)
                first.push_back(c->columnAtFilteredIndex(i));
            DSSummaryTableValues::refreshSummaryForColumns(first, table->summary_table_column_mask(), context());
        }
        return n;
    }
    Row *row = rowOf(item);
    if (row->category)
        return 0;
    // Counts the non-empty categories only, and childOfItem indexes the same list. A column
    // without a summary has no children.
    std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(row->column, context());
    return summary ? int64_t(summary->nonempty_categories.size()) : 0;
}

DSStatsOutlineDelegate::Item DSStatsOutlineDelegate::childOfItem(int64_t index, Item item)
{
    // The index counts the columns that pass the filter, not the table's own column indexes,
    // matching the count given for the root.
    if (!item)
        return makeRow(summary_controller()->columnAtFilteredIndex(index));
    DSColumn *column = rowOf(item)->column;
    std::shared_ptr<DSColumnCategory> category =
        categoryAt(DSSummaryTableValues::summaryOfColumn(column, context()).get(), index);
    // Drops the picture cached on the category whenever its row is made, so a reload does not go
    // on showing one drawn earlier.
    if (category)
        category->temp_image.reset();
    return makeRow(column, std::move(category));
}

bool DSStatsOutlineDelegate::isItemExpandable(Item item)
{
    // Nothing counts as expandable while a drag is over the outline. The flag is set in
    // dragEnterEvent and has to be cleared before the reload that follows a drop.
    if (!item || is_dragging)
        return false;
    Row *row = rowOf(item);
    return !row->category && DSSummaryTableValues::isExpandable(row->column);
}

// Builds a formatter once per column and style key and keeps it in formatters_, which owns it: the
// returned pointer holds until the next root reload clears the map. A null key has its own slot
// with the column's unchanged format.
const DSNumberFormatterICU *DSStatsOutlineDelegate::formatterFor(DSColumn *column, const char *styleKey)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    const std::string key = styleKey ? styleKey : "";
    auto &slot = formatters_[{column, key}];
    if (!slot) {
        slot = numeric ? ds_column_number_formatter(numeric) : ds_copy_number_formatter(nullptr);
        DSStyle *s = style();
        if (styleKey && s)
            if (const DSNumberFormatterICU *digits = s->numberFormatterForKey(styleKey)) {
                // Only the fraction digits come from the style. The rest of the format remains the
                // column's own, so a mean looks like the column's values but with its own
                // precision.
                slot->setMinimumFractionDigits(digits->minimumFractionDigits());
                slot->setMaximumFractionDigits(digits->maximumFractionDigits());
            }
    }
    return slot.get();
}

// Turns a cell's statistic into text in three steps: fetch the value for the column or category,
// choose a formatter, then lay the value out by its kind. An empty result means there is nothing
// to show; textForItem draws it as a dash and textColorForItem dims it.
std::optional<QString> DSStatsOutlineDelegate::formattedValue(Item item, const QString &identifier)
{
    if (!item)
        return std::nullopt;
    Row *row = rowOf(item);
    const std::string id = identifier.toStdString();
    const DSSummaryTableContext ctx = context();
    const DSSummaryCellValue v = row->category ? DSSummaryTableValues::valueForCategory(row->category, id, ctx)
                                               : DSSummaryTableValues::valueForColumn(row->column, id, ctx);
    if (v.isEmpty())
        return std::nullopt;
    const bool numeric_like =
        dynamic_cast<DSNumericColumn *>(row->column) || dynamic_cast<DSIndicatorColumn *>(row->column);
    // The formatter of the cell's numbers.
    const DSNumberFormatterICU *formatter = nullptr;
    if (row->category) {
        // For a category row these two cells use the style's proportion format instead of the
        // column's, since the column's number format describes its values. Without a style the
        // decimal fallback below applies.
        if (is_one_of(identifier, {"mean", "confidence-interval"}) && style())
            formatter = style()->numberFormatterForKey("SummaryProportionFormatter");
    } else if (numeric_like) {
        // These are shown with the column's own digits. The means, deviations and standard errors
        // below take their digits from the style, each through its own key.
        if (is_one_of(identifier, {"min", "max", "lower-quartile", "median", "upper-quartile", "range", "iqr"}))
            formatter = formatterFor(row->column, nullptr);
        else if (is_one_of(identifier, {"mean", "confidence-interval"}))
            formatter = formatterFor(row->column, "SummaryMeanFormatter");
        else if (is_one_of(identifier, {"mad", "stddev"}))
            formatter = formatterFor(row->column, "SummaryStandardDeviationFormatter");
        else if (identifier == QLatin1String("stderr"))
            formatter = formatterFor(row->column, "SummaryStandardErrorFormatter");
    }
    // Reached by text and time columns, by the category cells not named above and by a proportion
    // format the style lacks, so number() has a formatter to work with.
    if (!formatter)
        formatter = DSStatDocumentTableDelegate::decimalFormatter();
    const auto number = [&](double x) { return ds_picture_string_from_number(formatter, x); };
    // Brackets set two figures apart: the mean cell of the missing category and the standard
    // deviation of a column, so 2.5 reads "(2.5)". Only the Number kind looks at this flag.
    const bool parenthesize = (row->category && row->category->is_missing && identifier == QLatin1String("mean")) ||
                              (!row->category && identifier == QLatin1String("stddev"));
    switch (v.kind) {
    case DSSummaryCellValue::Number: {
        const QString text = number(v.number);
        return parenthesize ? QStringLiteral("(%1)").arg(text) : text;
    }
    case DSSummaryCellValue::Count:
        // Counts use the plain decimal format even in a numeric column, because a count has
        // nothing to do with the column's unit or digits.
        return ds_picture_string_from_number(DSStatDocumentTableDelegate::decimalFormatter(), double(v.count));
    case DSSummaryCellValue::NumberRange:
        return QStringLiteral("(%1, %2)").arg(number(v.number), number(v.last));
    case DSSummaryCellValue::TextRange:
        return QStringLiteral("%1 \u2013 %2").arg(QString::fromStdString(v.text), QString::fromStdString(v.last_text));
    case DSSummaryCellValue::Date: {
        auto *time = dynamic_cast<DSTimeColumn *>(row->column);
        // The column's smallest interval picks the date format. If the column is no time column,
        // or has no formatter for that interval, the raw number is shown instead.
        const DSDateFormatterICU *dates = time ? time->formatterForInterval(time->temp_time_stats().min_interval) : nullptr;
        return dates ? QString::fromStdString(dates->stringFromDate(v.number)) : QString::number(v.number);
    }
    case DSSummaryCellValue::Text:
        return QString::fromStdString(v.text);
    default:
        return std::nullopt;
    }
}

QString DSStatsOutlineDelegate::textForItem(Item item, const QString &identifier)
{
    // The preview cell has no text, because its picture is painted by DSStatsPreviewDelegate;
    // returning a dash here would put one under the picture.
    if (identifier == QLatin1String("preview"))
        return QString();
    const std::optional<QString> text = formattedValue(item, identifier);
    if (!text)
        return QStringLiteral("-");
    return *text;
}

QVariant DSStatsOutlineDelegate::valueForItem(Item item, const QString &identifier)
{
    if (identifier == QLatin1String("preview"))
        return QVariant();
    return textForItem(item, identifier);
}

QColor DSStatsOutlineDelegate::textColorForItem(Item item, const QString &identifier, DSStyle *style)
{
    Row *row = item ? rowOf(item) : nullptr;
    if (row && row->category && row->category->is_missing)
        return secondary_color();
    // A cell without a value shows a dash, and the dash is dimmed. The test formats the value
    // again, so text and colour follow the same rule.
    if (identifier != QLatin1String("preview") && !formattedValue(item, identifier))
        return secondary_color();
    return DSStatDocumentOutlineDelegate::textColorForItem(item, identifier, style);
}

namespace {

bool is_kind(DSColumn *column, const char *entity)
{
    return column && column->isKindOfEntity(entity);
}

// Whether the recode maps the input category's value to the code.
bool recode_maps(DSColumn *recode, const DSColumnCategory &input, double code)
{
    // Tells by the recode's own dictionary whether one input value ends up as the code. With the
    // mapping {"1": 2, "3": 2} and code 2, the categories 1 and 3 match; with code 5 neither does.
    // Anything but a dictionary maps nothing.
    const DSValue mapping = recode->valueForKey("value_mapping");
    if (mapping.kind() != DSValue::Kind::Dictionary)
        return false;
    const DSValue value = input.nonNullValue();
    for (const auto &[key, mapped] : mapping.dictionaryValue()) {
        if (!mapped.isNumber() || mapped.toDouble() != code)
            continue;
        if (value.kind() == DSValue::Kind::String) {
            if (key == value.stringValue())
                return true;
        } else if (value.isNumber()) {
            // Keys are strings even for numeric inputs, so the key is parsed and compared as a
            // number: "1" and "1.0" both match the value 1, while "1x" matches nothing. Starting
            // from NaN means an unparsed key cannot equal any value.
            double k = std::nan("");
            const auto r = std::from_chars(key.data(), key.data() + key.size(), k);
            if (r.ec == std::errc() && r.ptr == key.data() + key.size() && k == value.toDouble())
                return true;
        }
    }
    return false;
}

} // namespace

// Colours the name cells of the columns that feed the active column. The kind of the active column
// decides which relation is looked up, and each kind tested returns within its own branch, so the
// general rule at the end serves just the remaining kinds. An invalid colour means no highlight,
// which is also the result when the style lacks the key.
QColor DSStatsOutlineDelegate::backgroundColorForItem(Item item, const QString &identifier, DSStyle *style)
{
    // The inputs of the active column, for the name cells.
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSColumn *active = state ? state->active_column() : nullptr;
    if (!item || !active || !style || identifier != QLatin1String("name"))
        return {};
    Row *row = rowOf(item);
    auto color = [style](const char *key) { return style->colorForKey(key).value_or(QColor()); };
    const std::shared_ptr<DSColumnCategory> chosen = state->active_column_category();
    const bool recode = is_kind(active, "DSNumericRecodeColumn");
    if (row->category) {
        // The recode's source categories that feed the chosen code light up
        // in that code's colour.
        if (!recode || !chosen || row->column != active->input())
            return {};
        const DSValue code = chosen->nonNullValue();
        if (!code.isNumber() || !recode_maps(active, *row->category, code.toDouble()))
            return {};
        // Saturation and lightness are fixed, so just the hue ties the source categories to the
        // chosen code.
        const ds_color_s c = ds_hsl_to_rgb(chosen->hue(), 0.86, 0.7);
        return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f);
    }
    if (recode) {
        if (row->column != active->input())
            return {};
        const QModelIndex index = indexOfColumn(row->column);
        // When the input column is unfolded and a code is chosen, its category rows carry the
        // highlight, so the column's own row stays plain. Folded, or with no code chosen, the
        // column row is lit instead.
        if (chosen && this->table() && this->table()->isExpanded(index))
            return {};
        return color("ColumnRecodeHighlightColor");
    }
    if (is_kind(active, "DSIndicatorLocalColumn")) {
        for (DSManagedObject *condition : active->objectsForKey("conditions"))
            if (condition->objectForKey("lhs_column") == row->column)
                return color("ColumnJoinConditionHighlightColor");
        return {};
    }
    if (is_kind(active, "DSComputeDivisionColumn")) {
        // The second input is tested first, so a column divided by itself gets the divisor's
        // colour. The difference below treats its subtrahend the same way.
        if (row->column == active->inputColumnAtIndex(1))
            return color("ColumnDivisorHighlightColor");
        return row->column == active->inputColumnAtIndex(0) ? color("ColumnDividendHighlightColor") : QColor();
    }
    if (is_kind(active, "DSComputeDifferenceColumn")) {
        if (row->column == active->inputColumnAtIndex(1))
            return color("ColumnSubtrahendHighlightColor");
        return row->column == active->inputColumnAtIndex(0) ? color("ColumnMinuendHighlightColor") : QColor();
    }
    if (is_kind(active, "DSNumericJoinedColumn") || is_kind(active, "DSTextJoinedColumn") ||
        is_kind(active, "DSIndicatorJoinedColumn") || is_kind(active, "DSTimeJoinedColumn")) {
        // Only the local side of a join can be lit here, since the rows listed belong to the
        // active table.
        for (DSManagedObject *join : active->join_conditions())
            if (join->objectForKey("local_column") == row->column)
                return color("ColumnJoinConditionHighlightColor");
        return {};
    }
    // For the remaining kinds each input object names its column, and all of them share one colour
    // because their order has no special meaning here.
    for (DSManagedObject *input : active->inputs())
        if (input->objectForKey("column") == row->column)
            return color("ColumnSummandHighlightColor");
    return {};
}

bool DSStatsOutlineDelegate::shouldItalicizeItem(Item item, const QString &identifier)
{
    Row *row = item ? rowOf(item) : nullptr;
    return row && !row->category && identifier == QLatin1String("name") && !row->column->join_conditions().empty();
}

bool DSStatsOutlineDelegate::shouldBoldfaceItem(Item item, const QString &identifier)
{
    Row *row = item ? rowOf(item) : nullptr;
    DSTable *table = active_table();
    return row && !row->category && table && table->frequency_weights_column() == row->column &&
           (identifier == QLatin1String("name") || identifier == QLatin1String("title"));
}

bool DSStatsOutlineDelegate::shouldEditItem(Item item, const QString &identifier)
{
    DSSummaryViewController *c = summary_controller();
    // No cell can be edited while a tutorial is running. Otherwise titles can be changed on
    // columns and categories alike, but names only on columns, since a category's name stands for
    // its value in the data.
    if (!item || (c && c->document() && c->document()->tutorial_controller()))
        return false;
    if (identifier == QLatin1String("title"))
        return true;
    return identifier == QLatin1String("name") && !rowOf(item)->category;
}

// Writes an edited cell back. False is returned only for an empty column name, which leaves the
// column untouched; a missing item or document is answered with true and changes nothing.
bool DSStatsOutlineDelegate::setValue(const QVariant &value, Item item, const QString &identifier)
{
    DSSummaryViewController *c = summary_controller();
    DSStatDocument *doc = c ? c->document() : nullptr;
    if (!item || !doc)
        return true;
    Row *row = rowOf(item);
    const std::string text = value.toString().toStdString();
    if (!row->category && identifier == QLatin1String("name")) {
        if (text.empty())
            return false;
        row->column->setName(text);
        // The session is told of the new name before the filters and the column list are
        // refreshed, so those see the rename as done.
        doc->session().didChangeNameOfColumn(row->column);
        doc->refreshFiltersAndUpdateColumnList(nullptr);
    } else if (!row->category && identifier == QLatin1String("title")) {
        // Clearing the title stores an empty DSValue instead of an empty text.
        if (text.empty())
            row->column->setValueForKey("title", DSValue());
        else
            row->column->setTitle(text);
        doc->refreshFiltersAndUpdateColumnList(nullptr);
    } else if (row->category && identifier == QLatin1String("title")) {
        DSColumn *column = row->column;
        // An empty text removes the label.
        column->setCategoryLabel(text, row->category->stringValue());
        // The column's statistics are dropped so that the refresh below does not reuse a summary
        // made before the label changed.
        column->purgeStats();
    }
    // The pending changes are processed before the refresh reads the columns. The row must not be
    // used after that, because a reload clears the rows.
    doc->session().processPendingChanges();
    c->refreshView(nullptr);
    return true;
}

// Moves the editor on after an edit, depending on the key that ended it. Tab in a column's name
// goes to its title; Return in a column's title goes to the next column if that has no title yet;
// Return in a category's label goes to the next unlabelled category.
void DSStatsOutlineDelegate::didSetValueForItem(Item item, const QString &identifier, uint32_t movement)
{
    QTreeView *view = table();
    DSSummaryViewController *c = summary_controller();
    if (!item || !view || !c)
        return;
    Row *row = rowOf(item);
    const QModelIndex here = row->category ? indexOfCategory(row->column, row->category->index)
                                           : indexOfColumn(row->column);
    if (!here.isValid())
        return;
    const int title_column = int(std::find_if(tableColumns().begin(), tableColumns().end(),
                                              [](const DSTableColumn &t) { return t.identifier == QLatin1String("title"); }) -
                                 tableColumns().begin());
    if (!row->category && identifier == QLatin1String("name") && movement == DSTabTextMovement) {
        if (!view->isColumnHidden(title_column))
            delayedEdit(here.siblingAtColumn(title_column));
    } else if (!row->category && identifier == QLatin1String("title") && movement == DSReturnTextMovement) {
        // sibling() stays under the same parent, so for an unfolded column this is the next column
        // and not its first category.
        const QModelIndex next = here.sibling(here.row() + 1, title_column);
        auto *next_row = next.isValid() ? rowOf(model()->itemForIndex(next)) : nullptr;
        if (next_row && !next_row->category && next_row->column->title().empty())
            delayedEdit(next);
    } else if (row->category && identifier == QLatin1String("title") && movement == DSReturnTextMovement) {
        const QModelIndex next = here.sibling(here.row() + 1, title_column);
        auto *next_row = next.isValid() ? rowOf(model()->itemForIndex(next)) : nullptr;
        // There is no further category, so labelling is finished: the chosen categories are
        // cleared and the column's own row is scrolled back into view.
        if (!next_row || !next_row->category) {
            if (DSTable *t = active_table())
                t->workingState()->column_selection().removeAllCategories();
            view->scrollTo(indexOfColumn(row->column));
        } else {
            // Only a category still without a label is edited next.
            const DSValue labels = row->column->category_labels();
            bool labelled = false;
            if (labels.kind() == DSValue::Kind::Dictionary) {
                const auto &all = labels.dictionaryValue();
                const auto found = all.find(next_row->category->stringValue());
                labelled = found != all.end() && !found->second.stringValue().empty();
            }
            if (!labelled)
                delayedEdit(next);
        }
    }
}

// Opens the editor on the next turn of the event loop, so the edit now ending can finish first.
// The view may be destroyed or the row removed by then, hence the guarded pointer and the
// persistent index, both tested before use.
void DSStatsOutlineDelegate::delayedEdit(const QModelIndex &index)
{
    QPointer<QTreeView> view = table();
    const QPersistentModelIndex target(index);
    QTimer::singleShot(0, this, [view, target] {
        if (!view || !target.isValid())
            return;
        view->selectionModel()->select(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->setCurrentIndex(target);
        view->edit(target);
    });
}

void DSStatsOutlineDelegate::outlineViewSelectionDidChange()
{
    DSSummaryViewController *c = summary_controller();
    DSTable *t = active_table();
    auto *view = qobject_cast<DSStatsOutlineView *>(table());
    // Changes of selection made by a refresh must not be written back as if the user had chosen
    // them. The delegate's own flag also stops this method from entering itself while the
    // refreshes below run.
    if (!c || !t || !view || c->is_refreshing() || c->is_refreshing_selection || is_refreshing)
        return;
    is_refreshing = true;
    DSColumnSelection &selection = t->workingState()->column_selection();
    // The stored selection is rebuilt from the selected rows each time, so anything no longer
    // selected drops out without being compared.
    selection.removeAllColumns();
    for (Row *row : view->selectedRows()) {
        if (row->category)
            selection.addCategory(row->category);
        else if (!selection.containsColumn(row->column))
            selection.addColumn(row->column);
    }
    c->refreshTutorial(nullptr);
    c->refreshSummaryViewNoTable(nullptr);
    view->viewport()->update();
    // A joined column's source tables are drawn with it in the sidebar.
    if (DSStatDocument *doc = c->document(); doc && doc->tables_table())
        doc->tables_table()->viewport()->update();
    is_refreshing = false;
}

void DSStatsOutlineDelegate::outlineViewItemWillCollapse(const QModelIndex &index)
{
    DSTable *t = active_table();
    DSTableWorkingState *state = t ? t->workingState() : nullptr;
    Item item = model() ? model()->itemForIndex(index) : nullptr;
    Row *row = item ? rowOf(item) : nullptr;
    // Only folding the active column matters; folding any other column, or having no active table,
    // leaves the chosen categories as they are.
    if (!state || !row || row->category || row->column != state->active_column())
        return;
    // The categories of a column folded away are no longer chosen.
    state->column_selection().removeAllCategories();
}

// Selects the rows of the given columns. Columns hidden by the filter have no valid index and are
// passed over; if none is found and extend is false, the selection ends up empty.
void DSStatsOutlineDelegate::selectColumns(const QList<DSColumn *> &columns, bool extend)
{
    QTreeView *view = table();
    if (!view)
        return;
    QItemSelection rows;
    for (DSColumn *column : columns) {
        const QModelIndex i = indexOfColumn(column);
        if (i.isValid())
            rows.select(i, i.siblingAtColumn(model()->columnCount() - 1));
    }
    // All rows go into one call, so the view's selection changes once and not column by column.
    view->selectionModel()->select(rows, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                             QItemSelectionModel::Rows);
}

// Packs the dragged rows by index. Columns 2 and 5 become "2-5"; categories 1 and 4 of column 3
// become "3:1-3:4". No rows, or a mix of columns and categories, gives null and so no drag. The
// caller owns the result.
QMimeData *DSStatsOutlineDelegate::writeRows(const QList<Row *> &rows)
{
    if (rows.isEmpty())
        return nullptr;
    const bool all_columns = std::all_of(rows.begin(), rows.end(), [](Row *r) { return !r->category; });
    const bool all_categories = std::all_of(rows.begin(), rows.end(), [](Row *r) { return r->category != nullptr; });
    QStringList pieces;
    auto *data = new QMimeData;
    if (all_columns) {
        for (Row *r : rows)
            pieces << QString::number(r->column->index());
        data->setData(QLatin1String(ds_summary_types::ColumnsIndex), pieces.join(QLatin1Char('-')).toUtf8());
    } else if (all_categories) {
        DSColumn *column = rows.front()->column;
        // Categories can travel only within one column whose order may be changed, because the
        // drop rewrites that single column's order.
        if (!column->categoriesCanBeReordered() ||
            !std::all_of(rows.begin(), rows.end(), [column](Row *r) { return r->column == column; })) {
            delete data;
            return nullptr;
        }
        for (Row *r : rows)
            pieces << QStringLiteral("%1:%2").arg(column->index()).arg(r->category->index);
        data->setData(QLatin1String(ds_summary_types::CategoriesIndex), pieces.join(QLatin1Char('-')).toUtf8());
    } else {
        delete data;
        return nullptr;
    }
    return data;
}

// Works out where a drop would land. A null target means between columns, with child_index counted
// in the filtered list; otherwise child_index is a place among the target's non-empty categories.
// Both outputs mean something only when true is returned.
bool DSStatsOutlineDelegate::validateDrop(const QMimeData *data, QObject *source, Row *proposed, bool lowerHalf,
                                          bool expanded, DSColumn **target, int64_t *child_index)
{
    DSSummaryViewController *c = summary_controller();
    // The payload holds bare indexes that make sense only in this outline, so drags from any other
    // widget are refused.
    if (!data || !c || source != table())
        return false;
    if (!proposed) {
        *target = nullptr;
        *child_index = c->numberOfFilteredColumns();
    } else if (!proposed->category) {
        *target = nullptr;
        *child_index = c->filteredIndexOfColumnIndex(proposed->column->index());
        // The lower half of a folded column at place 4 means place 5. An unfolded column stays at
        // 4, because its categories lie directly beneath it. A negative index is left alone, since
        // adding 1 to -1 would turn "not listed" into place 0.
        if (*child_index >= 0 && lowerHalf && !expanded)
            *child_index += 1;
    } else {
        *target = proposed->column;
        *child_index = proposed->category->nonempty_index + (lowerHalf ? 1 : 0);
    }
    if (*child_index < 0)
        return false;
    // Columns cannot be dropped among categories, so a category row under the pointer refuses
    // them.
    if (data->hasFormat(QLatin1String(ds_summary_types::ColumnsIndex)))
        return *target == nullptr;
    if (data->hasFormat(QLatin1String(ds_summary_types::CategoriesIndex))) {
        std::vector<std::pair<int64_t, int64_t>> pieces;
        if (!*target || !category_pieces(data->data(QLatin1String(ds_summary_types::CategoriesIndex)), &pieces))
            return false;
        // Every dragged category has to belong to the column it is dropped in.
        return std::all_of(pieces.begin(), pieces.end(),
                           [target](const auto &p) { return p.first == (*target)->index(); });
    }
    return false;
}

bool DSStatsOutlineDelegate::acceptDrop(const QMimeData *data, DSColumn *target, int64_t child_index)
{
    // Cleared before the drop is carried out, because that reloads the outline and
    // isItemExpandable answers false for as long as the flag is set.
    is_dragging = false;
    if (target)
        return acceptDropOfCategoriesFromPasteboard(data->data(QLatin1String(ds_summary_types::CategoriesIndex)),
                                                    target, child_index);
    return acceptDropOfColumnsFromPasteboard(data->data(QLatin1String(ds_summary_types::ColumnsIndex)), child_index);
}

// Moves columns by taking them out and putting them back as a block. With A B C D E, dropping 1
// and 2 before 4 removes B and C, leaves A D E, and inserts at 4 - 2 = 2 and then 3, giving A D B
// C E.
bool DSStatsOutlineDelegate::acceptDropOfColumnsFromPasteboard(const QByteArray &payload, int64_t t)
{
    DSSummaryViewController *c = summary_controller();
    DSTable *table_ = active_table();
    if (!c || !table_)
        return false;
    const int64_t listed = c->numberOfFilteredColumns();
    // The drop place counts filtered columns, while the table wants its own index. A drop past the
    // last listed column goes to the very end of the table, behind columns the filter hides.
    const int64_t b = t >= listed ? int64_t(table_->sortedColumns().size()) : c->columnIndexAtFilteredIndex(t);
    std::vector<DSColumn *> held;
    int64_t removed = 0, before = 0;
    for (int64_t piece : integer_pieces(payload)) {
        if (piece >= 0 && piece != b) {
            // Each removal moves the later columns down by one, so the payload's index is lowered
            // by the number already removed. This needs the pieces in ascending order.
            if (DSColumn *column = table_->removeColumnFromIndex(piece - removed)) {
                held.push_back(column);
                ++removed;
            }
        }
        // Columns that stood ahead of the drop place shift it to the left once removed, so they
        // are counted for the insertion below.
        if (piece < b)
            ++before;
    }
    for (size_t k = 0; k < held.size(); ++k)
        table_->insertColumn(held[k], b - before + int64_t(k));
    DSStatDocument *doc = c->document();
    doc->session().processPendingChanges();
    doc->didReorderColumns();
    doc->refreshView(nullptr);
    return true;
}

// Writes a new value order for the column: the non-empty categories in their present order, with
// the dragged ones lifted out and put in at t. For a b c d, dragging a to place 3 gives b c a d.
bool DSStatsOutlineDelegate::acceptDropOfCategoriesFromPasteboard(const QByteArray &payload, DSColumn *column,
                                                                  int64_t t)
{
    std::vector<std::pair<int64_t, int64_t>> pieces;
    if (!category_pieces(payload, &pieces))
        return false;
    std::vector<int64_t> dragged;
    for (const auto &p : pieces)
        if (p.first == column->index())
            dragged.push_back(p.second);
    std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(column, context());
    if (!summary)
        return false;
    // The payload carries a category's index and not its position among the non-empty ones, so it
    // is looked up by that field in the full list.
    auto by_index = [&](int64_t index) -> std::shared_ptr<DSColumnCategory> {
        for (const auto &category : summary->categories)
            if (category->index == index)
                return category;
        return nullptr;
    };
    DSValue::Array order;
    const int64_t n = int64_t(summary->nonempty_categories.size());
    auto append_dragged = [&] {
        for (int64_t index : dragged)
            if (auto category = by_index(index))
                order.push_back(category->nonNullValue());
    };
    for (int64_t j = 0; j < n; ++j) {
        // t counts places in the old list, dragged categories included, so it needs no correction
        // for those that were lifted out.
        if (j == t)
            append_dragged();
        const auto &category = summary->nonempty_categories[size_t(j)];
        if (std::find(dragged.begin(), dragged.end(), category->index) == dragged.end())
            order.push_back(category->nonNullValue());
    }
    // The loop never reaches a place at or past the end, so a drop below the last category is
    // appended here.
    if (t >= n)
        append_dragged();
    column->setOrdered_values(DSValue::array(order));
    // Index and statistics both depend on the value order, so they are dropped after it is set and
    // before the refresh asks for them again.
    column->purgeIndex();
    column->purgeStats();
    DSSummaryViewController *c = summary_controller();
    if (c && c->document()) {
        c->document()->session().processPendingChanges();
        c->document()->refreshView(nullptr);
    }
    return true;
}

void DSStatsOutlineDelegate::deleteSelectedColumns()
{
    DSSummaryViewController *c = summary_controller();
    auto *view = qobject_cast<DSStatsOutlineView *>(table());
    DSTable *t = active_table();
    DSStatDocument *doc = c ? c->document() : nullptr;
    if (!view || !t || !doc)
        return;
    // Columns cannot be deleted during a tutorial; the beep tells the user that the key was heard
    // but refused.
    if (doc->tutorial_controller()) {
        DSStatDocumentTableDelegate::beep();
        return;
    }
    // The columns are gathered before anything is deleted, because deletion changes the selection
    // that the rows come from. Selected category rows are ignored.
    std::vector<DSColumn *> columns;
    for (Row *row : view->selectedRows())
        if (!row->category)
            columns.push_back(row->column);
    if (columns.empty()) {
        DSStatDocumentTableDelegate::beep();
        return;
    }
    doc->session().willDeleteColumns();
    // Index updates are held back during the loop, and the remaining columns are numbered once
    // afterwards.
    t->setSuppressColumnIndexUpdates(true);
    int64_t last = -1;
    for (DSColumn *column : columns) {
        // The index is read while the column still exists, and the column leaves the selections
        // before its object is deleted, so that no selection keeps a deleted column.
        last = column->index();
        t->removeColumnFromSelections(column);
        doc->session().context()->deleteObject(column);
    }
    t->setSuppressColumnIndexUpdates(false);
    // Closes the gaps: if 1 and 3 of the columns 0 to 4 were deleted, the remaining 0, 2 and 4
    // become 0, 1 and 2.
    int64_t i = 0;
    for (DSColumn *column : t->sortedColumns())
        column->setIndex(i++);
    t->tearDownColumnArray();
    doc->session().processPendingChanges();
    // A single deletion reports the index the column had; for several there is no one place to
    // report, so -1 is passed.
    doc->didDeleteColumnAtIndex(columns.size() == 1 ? last : -1);
    doc->refreshView(nullptr);
}

// ---- View

DSStatsOutlineView::DSStatsOutlineView(QWidget *parent) : QTreeView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // With this set, Qt takes one row's height for all rows, which keeps long outlines quick but
    // requires column and category rows to be equally high.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
}

QList<DSStatsOutlineDelegate::Row *> DSStatsOutlineView::selectedRows() const
{
    return outlineDelegate ? outlineDelegate->selectedRowsOf(this) : QList<DSStatsOutlineDelegate::Row *>();
}

bool DSStatsOutlineView::isRowSelected(DSStatsOutlineDelegate::Row *row) const
{
    return row && selectedRows().contains(row);
}

DSStatsOutlineDelegate::Row *DSStatsOutlineView::rowAt(const QPoint &point) const
{
    const QModelIndex i = indexAt(point);
    return i.isValid() && outlineDelegate ? DSStatsOutlineDelegate::rowOf(outlineDelegate->model()->itemForIndex(i))
                                          : nullptr;
}

void DSStatsOutlineView::deleteSelection()
{
    if (outlineDelegate)
        outlineDelegate->deleteSelectedColumns();
}

void DSStatsOutlineView::keyPressEvent(QKeyEvent *event)
{
    // While a cell is being edited these keys belong to its text, so they go on to the base class
    // and delete no column.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
        deleteSelection();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Replaces Qt's own drag, which would carry the model's data and could remove the source rows
// after a move. Here the drop handler does the whole move, so the result of exec is not needed.
void DSStatsOutlineView::startDrag(Qt::DropActions)
{
    if (!outlineDelegate)
        return;
    QMimeData *data = outlineDelegate->writeRows(selectedRows());
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, so it is not deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

bool DSStatsOutlineView::targetFor(QDropEvent *event, DSColumn **target, int64_t *child_index)
{
    if (!outlineDelegate)
        return false;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    DSStatsOutlineDelegate::Row *row = rowAt(at);
    const QRect rect = visualRect(index);
    // The half of the row under the pointer decides between before and after. Below the last row
    // the index is invalid, and validateDrop then gets a null row, which means the end of the
    // list.
    const bool lower = index.isValid() && at.y() > rect.center().y();
    return outlineDelegate->validateDrop(event->mimeData(), event->source(), row, lower,
                                         index.isValid() && isExpanded(index.siblingAtColumn(0)), target,
                                         child_index);
}

void DSStatsOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Set as soon as a drag enters, whether or not it can be dropped here, so that no item counts
    // as expandable while it hovers.
    if (outlineDelegate)
        outlineDelegate->is_dragging = true;
    DSColumn *target = nullptr;
    int64_t child = 0;
    if (targetFor(event, &target, &child))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DSStatsOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    DSColumn *target = nullptr;
    int64_t child = 0;
    if (targetFor(event, &target, &child))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DSStatsOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (outlineDelegate)
        outlineDelegate->is_dragging = false;
    QTreeView::dragLeaveEvent(event);
}

void DSStatsOutlineView::dropEvent(QDropEvent *event)
{
    DSColumn *target = nullptr;
    int64_t child = 0;
    // The place is worked out again from the drop's own position and not remembered from the last
    // move event. Success also implies that the delegate exists, so it is used below without a
    // test.
    if (!targetFor(event, &target, &child)) {
        event->ignore();
        return;
    }
    // Copy the payload first: accepting reloads the outline.
    auto *copy = new QMimeData;
    for (const QString &format : event->mimeData()->formats())
        copy->setData(format, event->mimeData()->data(format));
    // The drop is answered as a move, whatever action was proposed, and before the reordering
    // starts.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    outlineDelegate->acceptDrop(copy, target, child);
    delete copy;
}

// The application's Column menu, as the window's menu bar holds it, so that
// every column command (derived columns too) works on the clicked rows.
QMenu *DSStatsOutlineView::columnMenu() const
{
    // Compares menu titles with the mnemonic mark taken out, so "&Column" is found as well.
    // Without a main window or such a menu it falls back to context_menu, which the caller tests
    // for null.
    auto *window = qobject_cast<QMainWindow *>(this->window());
    QMenuBar *bar = window ? window->menuBar() : nullptr;
    for (QAction *item : bar ? bar->actions() : QList<QAction *>())
        if (item->menu() && QString(item->text()).remove(QLatin1Char('&')) == QLatin1String("Column"))
            return item->menu();
    return context_menu;
}

void DSStatsOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // exec returns only when the menu has closed, so commands chosen from it can read clickedRow
    // meanwhile. It is cleared afterwards because a reload discards the rows and would leave it
    // pointing at a dead one.
    clickedRow = rowAt(viewport()->mapFrom(this, event->pos()));
    if (QMenu *menu = columnMenu())
        menu->exec(event->globalPos());
    clickedRow = nullptr;
}

DSStatsPreviewDelegate::DSStatsPreviewDelegate(DSStatsOutlineDelegate *outline, QObject *parent)
    : QStyledItemDelegate(parent), outline_(outline)
{
}

void DSStatsPreviewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // The base class paints first, so that background and selection lie beneath the picture.
    QStyledItemDelegate::paint(painter, option, index);
    auto *row = DSStatsOutlineDelegate::rowOf(outline_->model()->itemForIndex(index));
    if (!row)
        return;
    DSSummaryViewController *c = outline_->summary_controller();
    DSStatDocument *doc = c ? c->document() : nullptr;
    if (!doc)
        return;
    std::shared_ptr<DSCachedImage> image;
    if (row->category) {
        // A category row: the column's bar with this category dark.
        if (const auto summary = DSSummaryTableValues::summaryOfColumn(row->column, outline_->context()))
            image = ds_category_thumbnail(*summary, *row->category, c->previewStyle());
    } else {
        image = ds_column_thumbnail(row->column);
    }
    if (!image && !row->category) {
        // A column without a thumbnail asks the document for one, passing the session's masks as
        // they are now and not those kept since the last reload.
        const uint8_t *include = nullptr, *zoom = nullptr;
        const uint64_t include_length = doc->session().mask(&include);
        const uint64_t zoom_length = doc->session().zoomMask(&zoom);
        // The callback may run after the view is gone, so the viewport is held by a guarded
        // pointer. It repaints the viewport, and the new picture is then found by the next paint.
        QPointer<QWidget> viewport = outline_->table() ? outline_->table()->viewport() : nullptr;
        doc->refreshImageForColumn(row->column, c->previewStyle(), include, include_length, zoom, zoom_length,
                                   [viewport] {
                                       if (viewport)
                                           viewport->update();
                                   });
        // Looks again in case the request has already left a picture; otherwise the cell stays
        // empty until the repaint.
        image = ds_column_thumbnail(row->column);
    }
    if (image && !image->image().isNull()) {
        const QSize size(DSPictureImageGenerator::kWidth / 2, DSPictureImageGenerator::kHeight / 2);
        // Fits the picture to the cell without distortion, growing or shrinking it. A size of 100
        // by 40 in a cell of 60 by 40 becomes 60 by 24, and is then centred.
        QRect target(QPoint(0, 0), size.scaled(option.rect.size(), Qt::KeepAspectRatio));
        target.moveCenter(option.rect.center());
        painter->drawImage(target, image->image());
    }
}

QSize DSStatsPreviewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Asks for at least half the generated picture's width plus 8 for a margin, and keeps the base
    // class's width if that is larger.
    size.setWidth(std::max(size.width(), DSPictureImageGenerator::kWidth / 2 + 8));
    return size;
}
