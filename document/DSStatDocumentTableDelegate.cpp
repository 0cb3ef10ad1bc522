/*
 * Connects a Qt table view to overridable hooks that work on one cell, named by row and column
 * identifier. The view asks DSTableDelegateModel, which passes each question to its
 * DSStatDocumentTableDelegate; the delegate fetches the raw value from a hook and formats it. An
 * edit goes the other way: setData() to setObjectValue(), which parses the text, stores it through
 * setValue() and reports it with the key that ended the edit. The row count is cached, so
 * reloadData() must follow any change in the number of rows. Dragged rows travel as a list of row
 * numbers and are moved by removing and reinserting items.
 */
#include "DSStatDocumentTableDelegate.h"

#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"

#include "DSDateFormatterICU.h"
#include "DSNumberFormatterICU.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPalette>

#include <algorithm>
#include <bit>
#include <charconv>

#include "ds_cell_text.h"

namespace {

// Shared by all delegates and never reset, so a caller has to compare the count before and after.
int64_t beeps = 0;

// Goes by the stored type and not by whether the value converts: a QString "12" converts to a
// double but must still be treated as text.
bool is_number(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
           type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
}

} // namespace

// The functions keep the bare pointer, so the formatter must outlive every copy of the result. A
// null formatter gives two empty functions, which formatNumber() answers with the decimal
// formatter.
DSCellNumberFormat DSCellNumberFormat::fromFormatter(const DSNumberFormatterICU *formatter)
{
    DSCellNumberFormat f;
    if (!formatter)
        return f;
    f.format = [formatter](double v) { return formatter->stringFromNumber(v); };
    f.parse = [formatter](std::string_view text) { return formatter->numberFromString(text); };
    return f;
}

DSStatDocumentTableDelegate::DSStatDocumentTableDelegate(QObject *parent)
    : QObject(parent), model_(std::make_unique<DSTableDelegateModel>(this))
{
}

// The view may have been given another model since setTable(); only this delegate's own model,
// about to be destroyed with it, is taken away.
DSStatDocumentTableDelegate::~DSStatDocumentTableDelegate()
{
    if (table_ && table_->model() == model_.get())
        table_->setModel(nullptr);
}

// ---- Hooks: the base answers

QVariant DSStatDocumentTableDelegate::valueForRow(int64_t, const QString &) { return {}; }
// False means refused: setObjectValue() then reports no edit and the model emits no change.
bool DSStatDocumentTableDelegate::setValue(const QVariant &, int64_t, const QString &) { return false; }
void DSStatDocumentTableDelegate::didSetValueForRow(int64_t, const QString &, uint32_t) {}
// Cells are read-only until a subclass overrides this, although DSTableColumn::editable starts as
// true; flags() requires both.
bool DSStatDocumentTableDelegate::shouldEditRow(int64_t, const QString &) { return false; }
bool DSStatDocumentTableDelegate::isRowEnabled(int64_t, const QString &) { return true; }
QVariant DSStatDocumentTableDelegate::placeholderValueForColumnIdentifier(const QString &) { return {}; }
// No format has two meanings: formatNumber() falls back to the decimal formatter, while
// unformatStringValue() takes the column for text and returns what was typed. A numeric column
// that is edited must therefore supply a format.
std::optional<DSCellNumberFormat> DSStatDocumentTableDelegate::numberFormatterForRow(int64_t, const QString &,
                                                                                    DSStyle *)
{
    return std::nullopt;
}
// Without a formatter a date cell is shown empty, not as its raw seconds.
const DSDateFormatterICU *DSStatDocumentTableDelegate::dateFormatterForRow(int64_t, const QString &, DSStyle *)
{
    return nullptr;
}
std::function<QString(const QString &)> DSStatDocumentTableDelegate::textFormatterForRow(int64_t, const QString &,
                                                                                         DSStyle *)
{
    return {};
}
bool DSStatDocumentTableDelegate::shouldParenthesizeNumber(double, int64_t, const QString &) { return false; }
bool DSStatDocumentTableDelegate::shouldParenthesizeString(const QString &, int64_t, const QString &) { return false; }
bool DSStatDocumentTableDelegate::shouldFormatText(const QString &, int64_t, const QString &) { return true; }

// Follows the view's own palette, or the application's while no view is set. data() replaces this
// colour for a row that is not enabled, even when a subclass chose it.
QColor DSStatDocumentTableDelegate::textColorForRow(int64_t, const QString &, DSStyle *)
{
    const QPalette palette = table_ ? table_->palette() : QApplication::palette();
    const bool enabled = !table_ || table_->isEnabled();
    return palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
}

// An invalid colour makes data() return nothing for the background, which leaves it to the view.
QColor DSStatDocumentTableDelegate::backgroundColorForRow(int64_t, const QString &, DSStyle *) { return {}; }
bool DSStatDocumentTableDelegate::shouldBoldfaceRow(int64_t, const QString &) { return false; }
bool DSStatDocumentTableDelegate::shouldItalicizeRow(int64_t, const QString &) { return false; }
bool DSStatDocumentTableDelegate::shouldRearrange() { return false; }
// A delegate that answers true to shouldRearrange() has to name a type here, because the dragged
// rows are stored and recognised under it.
QString DSStatDocumentTableDelegate::pasteboardItemType() { return {}; }
// The value returned here is handed unchanged to insertItem() at the new place, so it must carry
// all that is needed to rebuild the row.
QVariant DSStatDocumentTableDelegate::removeItemAtIndex(int64_t) { return {}; }
void DSStatDocumentTableDelegate::insertItem(const QVariant &, int64_t) {}

void DSStatDocumentTableDelegate::didMoveItems()
{
    if (owner_)
        owner_->refreshView(table_);
}

bool DSStatDocumentTableDelegate::shouldBeginMovingTableColumnAtIndex(int64_t) { return false; }
bool DSStatDocumentTableDelegate::shouldMoveTableColumnAtIndex(int64_t, int64_t) { return false; }
void DSStatDocumentTableDelegate::moveTableColumnAtIndex(int64_t, int64_t) {}
void DSStatDocumentTableDelegate::didSetWidth(double, const QString &) {}
int64_t DSStatDocumentTableDelegate::numberOfRowsInTableView() { return 0; }

// ---- Formatting

const DSNumberFormatterICU *DSStatDocumentTableDelegate::decimalFormatter()
{
    // Created once on first use and never deleted, so pointers to it, such as those held by
    // fromFormatter(), stay valid until the program ends.
    static const DSNumberFormatterICU *formatter = [] {
        auto *f = new DSNumberFormatterICU();
        f->setNumberStyle(1);
        f->setUsesGroupingSeparator(true);
        f->setMaximumFractionDigits(3);
        return f;
    }();
    return formatter;
}

// Returns an empty string when there is no write function or when it gives no text.
QString DSStatDocumentTableDelegate::stringFromNumber(const DSCellNumberFormat &format, double number)
{
    if (!format.format)
        return QString();
    std::optional<std::string> text = format.format(number);
    if (!text)
        return QString();
    // A result equal to the formatted negative zero is the formatted zero.
    if (number == 0 || (std::isfinite(number) && std::fabs(number) < 1)) {
        // With three fraction digits a value such as -0.0001 may come out as "-0". That equals the
        // text of -0.0, so the text of 0.0 is used instead. Comparing texts works for any format,
        // whatever its sign or number of digits.
        std::optional<std::string> negative_zero = format.format(-0.0);
        if (negative_zero && *text == *negative_zero)
            text = format.format(0.0);
    }
    return QString::fromStdString(text.value_or(std::string()));
}

QString DSStatDocumentTableDelegate::formatNumber(double number, int64_t row, const QString &identifier,
                                                  DSStyle *style)
{
    std::optional<DSCellNumberFormat> format = numberFormatterForRow(row, identifier, style);
    if (!format || !format->format)
        format = DSCellNumberFormat::fromFormatter(decimalFormatter());
    // A missing number ends here, before the parentheses, so that it shows as nothing and not as
    // "()".
    if (std::isnan(number))
        return QString();
    QString text = stringFromNumber(*format, number);
    if (shouldParenthesizeNumber(number, row, identifier))
        text = QStringLiteral("(%1)").arg(text);
    return text;
}

QVariant DSStatDocumentTableDelegate::formatValue(const QVariant &value, int64_t row, const QString &identifier,
                                                  DSStyle *style)
{
    if (is_number(value))
        return formatNumber(value.toDouble(), row, identifier, style);
    if (value.canConvert<DSCellDate>() && value.typeId() == qMetaTypeId<DSCellDate>()) {
        const DSCellDate date = value.value<DSCellDate>();
        const DSDateFormatterICU *formatter = dateFormatterForRow(row, identifier, style);
        if (!formatter)
            return QString();
        return QString::fromStdString(formatter->stringFromDate(date.seconds));
    }
    if (value.typeId() == qMetaTypeId<DSCellRange>()) {
        const DSCellRange range = value.value<DSCellRange>();
        // The first end decides for both. Two numbers such as 1 and 2.5 go through the cell's
        // number format and give "(1, 2.5)"; anything else is joined as plain text with a dash.
        if (is_number(range.first))
            return QStringLiteral("(%1, %2)")
                .arg(formatNumber(range.first.toDouble(), row, identifier, style),
                     formatNumber(range.last.toDouble(), row, identifier, style));
        return QStringLiteral("%1 \u2013 %2").arg(range.first.toString(), range.last.toString());
    }
    // The placeholder is returned unformatted, so a subclass supplies it in its final form.
    if (!value.isValid())
        return placeholderValueForColumnIdentifier(identifier);
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString string = value.toString();
    if (shouldParenthesizeString(string, row, identifier))
        return QStringLiteral("(%1)").arg(string);
    if (shouldFormatText(string, row, identifier)) {
        if (auto formatter = textFormatterForRow(row, identifier, style))
            return formatter(string);
    }
    return string;
}

double DSStatDocumentTableDelegate::scanDouble(std::string_view text)
{
    return ds_scan_cell_double(text);
}

void DSStatDocumentTableDelegate::didRefuseText(const QString &, int64_t, const QString &)
{
    beep();
}

QVariant DSStatDocumentTableDelegate::unformatStringValue(const QString &string, int64_t row,
                                                          const QString &identifier, DSStyle *style)
{
    std::optional<DSCellNumberFormat> format = numberFormatterForRow(row, identifier, style);
    // Typed text in a column without a format is taken as it is and can never be refused as
    // unreadable.
    if (!format)
        return string;
    const std::optional<double> value = ds_number_from_cell_text(string.toStdString(), format->parse, decimalFormatter());
    // An invalid result tells setObjectValue() to refuse the text. NaN is a valid result and is
    // stored.
    return value ? QVariant(*value) : QVariant();
}

QString DSStatDocumentTableDelegate::editTextForRow(int64_t row, const QString &identifier)
{
    const QVariant value = valueForRow(row, identifier);
    const QVariant shown_value = formatValue(value, row, identifier, style());
    const QString shown = shown_value.isValid() ? shown_value.toString() : QString();
    if (!is_number(value))
        return shown;
    const double stored = value.toDouble();
    if (std::isnan(stored))
        return shown;
    // Compares the bits and not the values, so that 0.0 does not pass for a stored -0.0. For a
    // stored 0.1234567 shown as "0.123" the bits differ, and the editor opens with the full
    // digits; accepting the short text would silently round the cell.
    auto reads_back = [&](const QString &text) {
        const QVariant back = unformatStringValue(text, row, identifier, style());
        return back.isValid() && is_number(back) && std::bit_cast<uint64_t>(back.toDouble()) == std::bit_cast<uint64_t>(stored);
    };
    if (!shown.isEmpty() && reads_back(shown))
        return shown;
    // Every digit the double needs, in the locale's decimal form first.
    char digits[64];
    // Without a precision to_chars() writes the shortest text that reads back as the same double,
    // whatever the process locale is. The longest such text, about two dozen characters, fits well
    // within the buffer.
    const auto written = std::to_chars(digits, digits + sizeof digits, stored);
    const QString plain = QString::fromLatin1(digits, int(written.ptr - digits));
    QString local = plain;
    // Where the decimal separator is a comma, "0.5" is offered as "0,5", but only if the cell's
    // own parser reads that back exactly; otherwise the form with the point is used.
    const QString point = QString::fromStdString(decimalFormatter()->decimalSeparator());
    if (!point.isEmpty() && point != QLatin1String("."))
        local.replace(QLatin1Char('.'), point);
    if (local != plain && reads_back(local))
        return local;
    return plain;
}

void DSStatDocumentTableDelegate::beep()
{
    ++beeps;
    QApplication::beep();
}

int64_t DSStatDocumentTableDelegate::beepCount()
{
    return beeps;
}

// ---- Platform callbacks

QVariant DSStatDocumentTableDelegate::objectValueForTableColumn(const QString &identifier, int64_t row)
{
    return formatValue(valueForRow(row, identifier), row, identifier, style());
}

// Text is parsed first, while a value of another type goes to setValue() as it is. False means
// that nothing was stored, either because the text could not be read or because the hook refused
// it. In both cases didSetValueForRow() is not called.
bool DSStatDocumentTableDelegate::setObjectValue(const QVariant &value, const QString &identifier, int64_t row)
{
    QVariant stored = value;
    // The text the editor opened with, unchanged, is no edit: the cell
    // keeps its value and nothing is registered to undo.
    const bool unchanged = value.typeId() == QMetaType::QString && value.toString() == editTextForRow(row, identifier);
    if (unchanged) {
    } else if (value.typeId() == QMetaType::QString) {
        stored = unformatStringValue(value.toString(), row, identifier, style());
        if (!stored.isValid()) {
            didRefuseText(value.toString(), row, identifier);
            return false;
        }
    }
    // Unchanged text skips only the store. The report below still happens, so a hook that reacts
    // to Tab or Return also gets its call when nothing was typed.
    if (!unchanged && !setValue(stored, row, identifier))
        return false;
    // An edit from the view's editor is reported when the editor closes,
    // with the movement that closed it; any other edit (a test, a paste) at
    // once with the last movement.
    if (editor_commit_) {
        // There is room for one edit, which waits for textDidEndEditing(); a second commit before
        // that replaces it.
        pending_edit_ = PendingEdit{row, identifier};
    } else {
        didSetValueForRow(row, identifier, text_movement_);
    }
    return true;
}

// Submitting the model cache stands for Return and reverting it for Escape. NoHint falls to the
// default, as when an editor closes without a key that moves on.
DSTextMovement ds_text_movement_for_end_hint(QAbstractItemDelegate::EndEditHint hint)
{
    switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
        return DSTabTextMovement;
    case QAbstractItemDelegate::EditPreviousItem:
        return DSBacktabTextMovement;
    case QAbstractItemDelegate::SubmitModelCache:
        return DSReturnTextMovement;
    case QAbstractItemDelegate::RevertModelCache:
        return DSCancelTextMovement;
    default:
        return DSOtherTextMovement;
    }
}

// The movement is stored even when no edit is waiting, because setObjectValue() passes it on with
// later edits made outside an editor.
void DSStatDocumentTableDelegate::textDidEndEditing(QAbstractItemDelegate::EndEditHint hint)
{
    text_movement_ = ds_text_movement_for_end_hint(hint);
    if (pending_edit_) {
        const PendingEdit edit = *pending_edit_;
        // Cleared before the hook is called: the hook may open or close another editor, and the
        // same edit must not be reported twice.
        pending_edit_.reset();
        didSetValueForRow(edit.row, edit.identifier, text_movement_);
    }
}

// Reading the flag clears it, so it applies to one finished edit and a second call returns false.
bool DSStatDocumentTableDelegate::takeMovementHandled()
{
    const bool handled = movement_handled_;
    movement_handled_ = false;
    return handled;
}

// Removes the rows one by one, then inserts them as a block. With A B C D E F, rows 1 and 3 and
// target 5, the destination falls from 5 to 3, B and D are taken out at indexes 1 and 2, and
// inserting at 3 and 4 gives A C E B D F.
bool DSStatDocumentTableDelegate::acceptDropOfRows(const QList<int64_t> &rows, int64_t to)
{
    int64_t destination = to;
    int64_t removed = 0;
    QList<QVariant> items;
    for (int64_t i : rows) {
        // Each row taken from above the target moves the target up by one; rows from below it do
        // not.
        if (i < to)
            --destination;
        // The index is corrected by the rows already removed, which is right only if those all lay
        // above it. This is why the rows must arrive in ascending order.
        items.append(removeItemAtIndex(i - removed));
        ++removed;
    }
    QList<int64_t> inserted;
    for (const QVariant &item : items) {
        insertItem(item, destination);
        inserted.append(destination++);
    }
    didMoveItems();
    // Selecting comes after didMoveItems(), because a model reset made there would drop the
    // selection. The moved rows end up selected at their new places.
    if (table_ && table_->selectionModel()) {
        table_->selectionModel()->clearSelection();
        for (int64_t row : inserted)
            table_->selectionModel()->select(model_->index(int(row), 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

// ---- Served table

DSTable *DSStatDocumentTableDelegate::active_table() const
{
    // Null without an owner or a document, so hooks that use the active table have to test it.
    DSStatDocument *document = owner_ ? owner_->document() : nullptr;
    return document ? document->active_table() : nullptr;
}

DSStyle *DSStatDocumentTableDelegate::style() const
{
    return owner_ ? owner_->style() : nullptr;
}

void DSStatDocumentTableDelegate::setTable(QTableView *table)
{
    // Passing null only forgets the view; its model and connections are left as they are.
    table_ = table;
    if (!table)
        return;
    table->setModel(model_.get());
    QHeaderView *header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionMoved, this, &DSStatDocumentTableDelegate::columnMoved);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int old_size, int new_size) {
        // tableColumns() lets the list change before the view is told, so a section number may lie
        // beyond its end.
        if (old_size == new_size || logical < 0 || logical >= model_->columns.size())
            return;
        if (table_ && table_->isColumnHidden(logical))
            return;
        didSetWidth(double(new_size), model_->columns[logical].identifier);
    });
    // Asked once here to set up dragging, so a subclass must know its answer before setTable() is
    // called. The model asks again for each flag and drop.
    if (shouldRearrange()) {
        table->setDragEnabled(true);
        table->setAcceptDrops(true);
        table->setDragDropMode(QAbstractItemView::InternalMove);
        table->setDropIndicatorShown(true);
    }
}

void DSStatDocumentTableDelegate::columnMoved(int, int old_visual, int new_visual)
{
    // The moveSection() below emits sectionMoved again and re-enters this method; the flag stops
    // that second call.
    if (moving_back_ || !table_)
        return;
    // The view keeps its columns in model order; the hook decides what
    // moves, and a refused move goes back.
    QHeaderView *header = table_->horizontalHeader();
    moving_back_ = true;
    // The header has already moved the section when the signal arrives. A drag from position 2 to
    // 0 is undone by moving 0 back to 2, and only then are the hooks asked. An accepted move thus
    // becomes visible only through what moveTableColumnAtIndex() changes.
    header->moveSection(new_visual, old_visual);
    moving_back_ = false;
    if (!shouldBeginMovingTableColumnAtIndex(old_visual) || !shouldMoveTableColumnAtIndex(old_visual, new_visual))
        return;
    moveTableColumnAtIndex(old_visual, new_visual);
}

// Changes made through this reference are not announced to the view; call columnsChanged()
// afterwards, or use the model's setColumns().
QList<DSTableColumn> &DSStatDocumentTableDelegate::tableColumns()
{
    return model_->columns;
}

void DSStatDocumentTableDelegate::reloadData()
{
    model_->reloadData();
}

// ---- Model adapter

void DSTableDelegateModel::reloadData()
{
    beginResetModel();
    // Counted inside the reset and then kept, because a model may not change its row count without
    // telling the view. A negative count is taken as 0.
    rows_ = std::max<int64_t>(0, delegate_->numberOfRowsInTableView());
    endResetModel();
}

void DSTableDelegateModel::columnsChanged()
{
    // Keeps the cached row count, unlike reloadData().
    beginResetModel();
    endResetModel();
}

void DSTableDelegateModel::setColumns(QList<DSTableColumn> replacement)
{
    beginResetModel();
    columns = std::move(replacement);
    endResetModel();
}

int DSTableDelegateModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, hence 0 under a valid parent. The count is held in 64 bits and
    // capped at the largest int that Qt can take.
    return parent.isValid() ? 0 : int(std::min<int64_t>(rows_, INT32_MAX));
}

int DSTableDelegateModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns.size());
}

QVariant DSTableDelegateModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index made before the column list became shorter.
    if (!index.isValid() || index.column() >= columns.size())
        return {};
    const QString &identifier = columns[index.column()].identifier;
    const int64_t row = index.row();
    DSStyle *style = delegate_->style();
    switch (role) {
    case Qt::DisplayRole: {
        QVariant v = delegate_->objectValueForTableColumn(identifier, row);
        // Nil without a placeholder becomes an empty string, so the display role always answers
        // with text.
        return v.isValid() ? QVariant(v.toString()) : QVariant(QString());
    }
    case Qt::EditRole:
        return delegate_->editTextForRow(row, identifier);
    case Qt::ForegroundRole: {
        QColor color = delegate_->textColorForRow(row, identifier, style);
        if (!delegate_->isRowEnabled(row, identifier))
            color = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::BackgroundRole: {
        QColor color = delegate_->backgroundColorForRow(row, identifier, style);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::FontRole: {
        const bool bold = delegate_->shouldBoldfaceRow(row, identifier);
        const bool italic = delegate_->shouldItalicizeRow(row, identifier);
        // Returning nothing leaves the cell in the view's own font; a font is built only for bold
        // or italic.
        if (!bold && !italic)
            return {};
        QFont font = delegate_->table() ? delegate_->table()->font() : QApplication::font();
        font.setBold(bold);
        font.setItalic(italic);
        return font;
    }
    default:
        return {};
    }
}

bool DSTableDelegateModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= columns.size())
        return false;
    const bool stored = delegate_->setObjectValue(value, columns[index.column()].identifier, index.row());
    // Storing may reload the table with fewer rows, in which case the index no longer names a row
    // and no change is announced for it.
    if (stored && index.row() < rows_)
        emit dataChanged(index, index);
    return stored;
}

Qt::ItemFlags DSTableDelegateModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the table itself. Only it accepts drops, and the cells below do
    // not, so rows can be dropped between others but not onto one.
    if (!index.isValid())
        return delegate_->shouldRearrange() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    const QString &identifier = columns[index.column()].identifier;
    const bool table_enabled = !delegate_->table() || delegate_->table()->isEnabled();
    if (table_enabled && delegate_->isRowEnabled(index.row(), identifier))
        f |= Qt::ItemIsEnabled;
    if (columns[index.column()].editable && delegate_->shouldEditRow(index.row(), identifier))
        f |= Qt::ItemIsEditable;
    if (delegate_->shouldRearrange())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QVariant DSTableDelegateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return columns[section].title;
    return {};
}

QStringList DSTableDelegateModel::mimeTypes() const
{
    const QString type = delegate_->pasteboardItemType();
    return type.isEmpty() ? QStringList() : QStringList{type};
}

QMimeData *DSTableDelegateModel::mimeData(const QModelIndexList &indexes) const
{
    if (!delegate_->shouldRearrange())
        return nullptr;
    QList<int> rows;
    // The view passes one index per selected cell, so a row of five cells arrives five times and
    // is kept once.
    for (const QModelIndex &index : indexes)
        if (!rows.contains(index.row()))
            rows.append(index.row());
    // The indexes come in no promised order, while acceptDropOfRows() relies on ascending rows.
    // Rows 4 and 1 are written as "1" and "4" on separate lines.
    std::sort(rows.begin(), rows.end());
    // One row number per line: the pasteboard holds one item per row.
    QStringList lines;
    for (int row : rows)
        lines.append(QString::number(row));
    auto *data = new QMimeData;
    data->setData(delegate_->pasteboardItemType(), lines.join(QLatin1Char('\n')).toUtf8());
    return data;
}

bool DSTableDelegateModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                           const QModelIndex &parent) const
{
    // Qt reports a drop onto a cell or onto empty space with row -1, which names no position
    // between rows and is refused.
    return delegate_->shouldRearrange() && data && data->hasFormat(delegate_->pasteboardItemType()) &&
           row >= 0 && !parent.isValid();
}

bool DSTableDelegateModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                        const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QList<int64_t> rows;
    // Reads back the lines that mimeData() wrote; a line that is not a whole number is skipped.
    for (const QByteArray &line : data->data(delegate_->pasteboardItemType()).split('\n')) {
        bool ok = false;
        const int64_t r = line.trimmed().toLongLong(&ok);
        if (ok)
            rows.append(r);
    }
    delegate_->acceptDropOfRows(rows, row);
    // The move is done here; the view must not remove the dragged rows.
    return false;
}
