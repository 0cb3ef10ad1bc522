#include "DSRecordsTableDelegate.h"

#include "DSDocumentServices.h"
#include "DSRawDataError.h"

#include "DSRawDataViewController.h"
#include "DSStatDocument.h"
#include "DSUndoManager.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSTable.h"
#include "DSTextFormatter.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QPalette>
#include <QTimer>

namespace {

// The number of a "column%d" identifier; -1 for any other.
int64_t column_number(const QString &identifier)
{
    if (!identifier.startsWith(QLatin1String("column")))
        return -1;
    bool ok = false;
    const int64_t n = identifier.mid(6).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

QString grouped(int64_t n)
{
    return DSStatDocumentTableDelegate::stringFromNumber(
        DSCellNumberFormat::fromFormatter(DSStatDocumentTableDelegate::decimalFormatter()), double(n));
}

} // namespace

DSRecordsTableDelegate::DSRecordsTableDelegate(QObject *parent) : DSStatDocumentTableDelegate(parent)
{
    reporters_.push_back(std::make_unique<DSRawDataNumericValueReporter>());
    reporters_.push_back(std::make_unique<DSRawDataIndicatorValueReporter>());
    reporters_.push_back(std::make_unique<DSRawDataTextValueReporter>());
    reporters_.push_back(std::make_unique<DSRawDataTimeValueReporter>());
}

const DSRawDataValueReporter *DSRecordsTableDelegate::valueReporterForColumn(DSColumn *column) const
{
    if (!column)
        return nullptr;
    for (const auto &reporter : reporters_)
        if (reporter->willReportValueForColumn(column))
            return reporter.get();
    return nullptr;
}

DSColumn *DSRecordsTableDelegate::columnForIdentifier(const QString &identifier) const
{
    const int64_t n = column_number(identifier);
    if (n < 0 || n >= int64_t(sorted_columns_.size()))
        return nullptr;
    return sorted_columns_[size_t(n)];
}

QColor DSRecordsTableDelegate::backgroundColorForRow(int64_t, const QString &identifier, DSStyle *)
{
    if (!controller_)
        return {};
    const QList<DSTableColumn> &all = tableColumns();
    for (int table_column : controller_->chosenTableColumns()) {
        if (table_column > 0 && table_column < all.size() && all[table_column].identifier == identifier) {
            QColor tint = QApplication::palette().color(QPalette::Highlight);
            tint.setAlpha(60);
            return tint;
        }
    }
    return {};
}

int64_t DSRecordsTableDelegate::recordForRow(int64_t row) const
{
    return controller_ ? controller_->convertRowToIndex(row) : -1;
}

bool DSRecordsTableDelegate::mouseDownInHeaderOfTableColumn(int table_column, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) {
        if (controller_ && table_column > 0) {
            controller_->selectTableColumns({table_column}, true);
            // The formatting panel edits the chosen columns.
            if (DSApplicationServices *app = DSApplicationServices::shared())
                app->refreshColumnFormatForDocument(controller_->document());
        }
        return true;
    }
    if (table_column < 0 || table_column >= tableColumns().size())
        return false;
    const QString key = table_column == 0 ? QStringLiteral("index") : tableColumns()[table_column].identifier;
    DSTable *table = active_table();
    if (!table)
        return false;
    // A second click on the sort column turns the direction around.
    DSColumn *current = table->sort_by_column();
    const QString current_key =
        current ? QStringLiteral("column%1").arg(current->index()) : QStringLiteral("index");
    const bool ascending = current_key == key ? !table->sort_ascending() : true;
    sortDescriptorsDidChange(key, ascending);
    return false;
}

void DSRecordsTableDelegate::sortDescriptorsDidChange(const QString &key, bool ascending)
{
    if (is_rebuilding_)
        return;
    DSTable *table = active_table();
    if (!table)
        return;
    const int64_t n = column_number(key);
    table->setSort_by_column(n >= 0 ? table->columnAtIndex(n) : nullptr);
    table->setSort_ascending(ascending);
    if (!controller_)
        return;
    const std::set<int64_t> records = controller_->selectedRecords();
    controller_->refreshView(nullptr);
    controller_->selectRecords(records);
    // With nothing selected to follow, the new order shows from its start.
    if (records.empty() && controller_->records_table())
        controller_->records_table()->scrollToTop();
}

QString DSRecordsTableDelegate::recordCountLabel(int64_t rows, int64_t selected)
{
    QString text = rows == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(grouped(rows));
    if (selected >= 2)
        text = QStringLiteral("%1 (%2)").arg(text, QStringLiteral("%1 selected").arg(grouped(selected)));
    return text;
}

int64_t DSRecordsTableDelegate::numberOfRowsInTableView()
{
    const int64_t rows = controller_ ? controller_->rebuildRecordIndex() : 0;
    const int64_t selected = controller_ ? controller_->numberOfSelectedRecords() : 0;
    if (label_)
        label_->setText(recordCountLabel(rows, selected));
    DSTable *table = active_table();
    sorted_columns_ = table ? table->sortedColumns() : std::vector<DSColumn *>();
    return rows;
}

bool DSRecordsTableDelegate::shouldFormatText(const QString &, int64_t, const QString &)
{
    DSTable *table = active_table();
    return table && !ds_table_state::edit_data_unlocked(table);
}

std::function<QString(const QString &)> DSRecordsTableDelegate::textFormatterForRow(int64_t row,
                                                                                     const QString &identifier,
                                                                                     DSStyle *)
{
    DSColumn *column = columnForIdentifier(identifier);
    if (!column || recordForRow(row) < 0)
        return {};
    DSTextFormatter *formatter = column->text_formatter();
    if (!formatter)
        return {};
    return [formatter](const QString &s) {
        return QString::fromStdString(formatter->formatString(s.toStdString()).value_or(std::string()));
    };
}

QVariant DSRecordsTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    ++value_requests_;
    const int64_t record = recordForRow(row);
    if (record < 0)
        return {};
    if (identifier == QLatin1String("index"))
        return QStringLiteral("%1.").arg(record + 1);
    DSColumn *column = columnForIdentifier(identifier);
    const DSRawDataValueReporter *reporter = valueReporterForColumn(column);
    return reporter ? reporter->valueForColumn(column, record) : QVariant();
}

QVariant DSRecordsTableDelegate::placeholderValueForColumnIdentifier(const QString &identifier)
{
    DSColumn *column = columnForIdentifier(identifier);
    if (const DSRawDataValueReporter *reporter = valueReporterForColumn(column))
        return reporter->placeholderValueForColumn(column);
    return DSStatDocumentTableDelegate::placeholderValueForColumnIdentifier(identifier);
}

std::optional<DSCellNumberFormat> DSRecordsTableDelegate::numberFormatterForRow(int64_t row,
                                                                               const QString &identifier, DSStyle *)
{
    const int64_t record = recordForRow(row);
    DSColumn *column = columnForIdentifier(identifier);
    const DSRawDataValueReporter *reporter = valueReporterForColumn(column);
    if (record < 0 || !reporter)
        return std::nullopt;
    return reporter->numberFormatterForColumn(column, record);
}

const DSDateFormatterICU *DSRecordsTableDelegate::dateFormatterForRow(int64_t row, const QString &identifier,
                                                                      DSStyle *)
{
    const int64_t record = recordForRow(row);
    DSColumn *column = columnForIdentifier(identifier);
    const DSRawDataValueReporter *reporter = valueReporterForColumn(column);
    if (record < 0 || !reporter)
        return nullptr;
    return reporter->dateFormatterForColumn(column, record);
}

bool DSRecordsTableDelegate::shouldBeginMovingTableColumnAtIndex(int64_t index)
{
    DSTable *table = active_table();
    return index != 0 && table && DSRawDataViewController::column_filter_records(table).empty();
}

bool DSRecordsTableDelegate::shouldMoveTableColumnAtIndex(int64_t from, int64_t to)
{
    return from > 0 && to > 0;
}

void DSRecordsTableDelegate::moveTableColumnAtIndex(int64_t from, int64_t to)
{
    DSTable *table = active_table();
    if (!table || from < 1 || to < 1)
        return;
    table->moveColumnAtIndex(from - 1, to - 1);
    if (controller_) {
        if (DSStatDocument *document = controller_->document())
            document->didReorderColumns();
        controller_->rebuildRecordsTable();
        controller_->refreshView(nullptr);
    }
}

bool DSRecordsTableDelegate::setValue(const QVariant &value, int64_t row, const QString &identifier)
{
    if (is_rebuilding_)
        return false;
    const int64_t record = recordForRow(row);
    if (record < 0)
        return false;
    DSColumn *column = columnForIdentifier(identifier);
    const DSRawDataValueReporter *reporter = valueReporterForColumn(column);
    DSError error;
    if (reporter && reporter->replaceValueAtIndex(uint64_t(record), value, column, &error)) {
        DSStatDocument *document = controller_ ? controller_->document() : nullptr;
        // An edit that changed nothing opened no group: the last step keeps its name.
        DSUndoManager *undo = document ? document->undoManager() : nullptr;
        if (undo && undo->groupingLevel() > 0)
            undo->setActionName("Edit Cell");
        return true;
    }
    beep();
    DSStatDocument *document = controller_ ? controller_->document() : nullptr;
    if (document && !error.message.empty())
        document->presentError(error);
    return false;
}

void DSRecordsTableDelegate::didRefuseText(const QString &text, int64_t, const QString &identifier)
{
    beep();
    DSColumn *column = columnForIdentifier(identifier);
    DSStatDocument *document = controller_ ? controller_->document() : nullptr;
    if (!document || !column)
        return;
    document->presentError(ds_make_error(DSRawDataError::UnreadableValue,
                                         "“" + text.toStdString() + "” is not a value that the column “" +
                                             column->name() + "” can read in its format; the cell keeps its value."));
}

void DSRecordsTableDelegate::startEditing(int64_t row, int64_t table_column)
{
    setMovementHandled();
    QPointer<QTableView> view = table();
    // After the closing editor has gone.
    QTimer::singleShot(0, this, [this, view, row, table_column] {
        if (!view)
            return;
        const QModelIndex index = model()->index(int(row), int(table_column));
        if (!index.isValid())
            return;
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->setCurrentIndex(index);
        view->scrollTo(index);
        view->edit(index);
    });
}

void DSRecordsTableDelegate::didSetValueForRow(int64_t row, const QString &identifier, uint32_t movement)
{
    if (is_rebuilding_ || !controller_)
        return;
    QTableView *view = table();
    const int64_t rows = controller_->rebuildRecordIndex();
    const QList<DSTableColumn> &columns = tableColumns();
    const int64_t k = columns.size();
    int64_t c = -1;
    for (int64_t i = 0; i < k; ++i)
        if (columns[i].identifier == identifier)
            c = i;
    if (c < 0)
        return;
    int64_t first = -1, last = -1, rightmost = 0;
    for (int64_t i = 0; i < k; ++i) {
        const bool visible = !view || !view->isColumnHidden(int(i));
        if (visible)
            rightmost = i;
        if (visible && shouldEditRow(row, columns[i].identifier)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        first = 1;
    if (last < 0)
        last = k - 1;

    switch (movement) {
    case DSReturnTextMovement: {
        if (row + 1 >= rows)
            return;
        // The editor does not move onto a cell that already holds a value.
        const QVariant below = valueForRow(row + 1, QStringLiteral("column%1").arg(c - 1));
        if (below.isValid() && !(below.typeId() == QMetaType::QString && below.toString().isEmpty()))
            return;
        startEditing(row + 1, c);
        return;
    }
    case DSBacktabTextMovement:
        if (row >= 1 && c == first)
            startEditing(row - 1, last);
        return;
    case DSTabTextMovement: {
        if (c != rightmost)
            return;
        if (row + 1 >= rows) {
            DSTable *table = active_table();
            if (!table)
                return;
            DSError error;
            if (!table->addRows(1, &error)) {
                if (DSStatDocument *document = controller_ ? controller_->document() : nullptr)
                    document->presentError(error);
                return;
            }
            setMovementHandled();
            QTimer::singleShot(0, this, [this] { reloadData(); });
        }
        startEditing(row + 1, first);
        return;
    }
    default:
        return;
    }
}

QColor DSRecordsTableDelegate::textColorForRow(int64_t row, const QString &identifier, DSStyle *)
{
    const int64_t record = recordForRow(row);
    DSColumn *column = columnForIdentifier(identifier);
    DSTable *table = active_table();
    if (record < 0 || !column || !table)
        return {};
    const QColor tertiary = QApplication::palette().color(QPalette::PlaceholderText);
    if (ds_table_state::edit_data_unlocked(table)) {
        if (!column->isEditable())
            return tertiary;
        return {};
    }
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask, record, 1);
    if (mask && (record >> 3) < length && (mask[record >> 3] & (1u << (record & 7))))
        return tertiary;
    return {};
}

bool DSRecordsTableDelegate::shouldBoldfaceRow(int64_t row, const QString &identifier)
{
    DSColumn *column = columnForIdentifier(identifier);
    return column && recordForRow(row) >= 0 && column->isFrequencyWeight();
}

bool DSRecordsTableDelegate::shouldEditRow(int64_t, const QString &identifier)
{
    DSColumn *column = columnForIdentifier(identifier);
    DSTable *table = active_table();
    return column && table && column->isEditable() && ds_table_state::edit_data_unlocked(table);
}

void DSRecordsTableDelegate::didSetWidth(double width, const QString &identifier)
{
    if (is_rebuilding_)
        return;
    if (DSColumn *column = columnForIdentifier(identifier))
        column->setDisplay_width(width);
}

QMimeData *DSRecordsTableDelegate::writeRowsWithIndexes(const QList<int> &rows)
{
    DSTable *table = active_table();
    if (!table || table->regression_models().size() == 0)
        return nullptr;
    QStringList records;
    for (int row : rows) {
        const int64_t record = recordForRow(row);
        if (record >= 0)
            records.append(QString::number(record));
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(RecordsIndexType), records.join(QLatin1Char('-')).toUtf8());
    return data;
}

void DSRecordsTableDelegate::tableViewSelectionDidChange()
{
    if (!is_rebuilding_ && controller_) {
        if (label_)
            label_->setText(recordCountLabel(controller_->recordIndex().rows, controller_->numberOfSelectedRecords()));
        controller_->refreshView(table());
    }
}

void DSRecordsTableDelegate::updateFilter(const QString &text)
{
    if (DSTable *table = active_table())
        DSRawDataViewController::setColumn_filter_records(table, text.toStdString());
    if (controller_)
        controller_->refreshView(nullptr);
}
