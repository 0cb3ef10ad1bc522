// The records table of the Raw Data module: the rows it shows, the label,
// cells through the value reporters, edits with undo, rows added and
// dropped, column moves, drags of records onto models, and the rows a
// scroll through a million records asks for.
#include "rawdata_test_support.h"

#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSStatDocument.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSModelError.h"
#include "DSLocale.h"
#include "DSNumberFormatter.h"
#include "DSRawDataValueReporter.h"
#include "DSNumericColumn.h"
#include "DSTimeColumn.h"
#include "DSTextDataColumn.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QMimeData>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Gives each test an empty active table, locked against edits. A test adds its columns first and
// then calls show(), which builds the view's columns from them; rows() and cell() then read what
// the table shows without going through the screen.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawdata_test_ensure_application();
        document = rawdata_test_new_document();
        ASSERT_TRUE(document);
        table = document->active_table();
        ASSERT_TRUE(table);
        module = rawdata_test_module(document.get());
        ASSERT_TRUE(module);
        // Locked, the cells show category labels and refuse edits; a test that edits unlocks the
        // table itself.
        ds_table_state::setEdit_data_unlocked(table, false);
    }
    void TearDown() override
    {
        if (document)
            document->close();
        document.reset();
    }
    // Shows the module for the table and rebuilds its columns.
    void show()
    {
        // The table must be the active one before the refresh, and the view's columns must be
        // rebuilt before the last refresh, which then fills them for the columns the test has
        // added.
        document->activateTable(table);
        document->refreshView(nullptr);
        controller()->rebuildRecordsTable();
        controller()->refreshView(nullptr);
    }
    DSRawDataViewController *controller() const { return module->raw_data_controller(); }
    DSRecordsTableDelegate *delegate() const { return controller()->table_delegate(); }
    // Lists the record shown at each row from the top. The index is rebuilt first, so a sort set
    // directly on the table counts without a refresh of the view.
    std::vector<int64_t> rows()
    {
        std::vector<int64_t> records;
        const int64_t n = controller()->rebuildRecordIndex();
        for (int64_t row = 0; row < n; ++row)
            records.push_back(controller()->convertRowToIndex(row));
        return records;
    }
    // Asks the model for the text as the view does. Column 0 is the record number, so the table's
    // column with index i is at i + 1.
    QString cell(int row, int column)
    {
        return delegate()->model()->data(delegate()->model()->index(row, column), Qt::DisplayRole).toString();
    }

    std::unique_ptr<DSStatDocument> document;
    DSTable *table = nullptr;
    DSRawDataModule *module = nullptr;
};

// Record 1 has no value and sorts as the lowest. Ascending gives missing, 1, 2, 3, 3, that is
// records 1, 2, 4, 0, 3. Descending is not the reverse of that: the two 3s stay in the order 0, 3.
// With no sort column, descending simply turns the record order round.
TEST_F(RecordsTest, SortOrdersKeepEqualKeysInRecordOrder)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {3, NAN, 1, 3, 2});
    show();
    struct Case {
        DSColumn *sort;
        bool ascending;
        std::vector<int64_t> records;
    } cases[] = {
        {x, true, {1, 2, 4, 0, 3}},
        {x, false, {0, 3, 4, 2, 1}},
        {nullptr, true, {0, 1, 2, 3, 4}},
        {nullptr, false, {4, 3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        table->setSort_by_column(c.sort);
        table->setSort_ascending(c.ascending);
        EXPECT_EQ(rows(), c.records) << (c.sort ? "by x" : "by record") << (c.ascending ? " up" : " down");
    }
}

TEST_F(RecordsTest, SortColumnWithFewerValuesStillShowsEveryRecordOnce)
{
    // A sort column that answers fewer values than the table has records
    // (a derived column not yet computed for new rows): the rows beyond its
    // values must show the remaining records, not record 0 again.
    rawdata_test_add_numbers(table, "full", {5, 4, 3, 2, 1});
    // Records 2, 3 and 4 have no value in this column, while the longer column keeps the table at
    // five records.
    DSColumn *short_column = rawdata_test_add_numbers(table, "short", {9, 8});
    show();
    ASSERT_EQ(table->numberOfRecords(), 5);
    table->setSort_by_column(short_column);
    table->setSort_ascending(true);
    std::vector<int64_t> records = rows();
    ASSERT_EQ(records.size(), 5u);
    // Records without a value sort as missing: first when ascending.
    EXPECT_EQ(records, (std::vector<int64_t>{2, 3, 4, 1, 0}));
    // Descending puts 9 and 8 first, then the records without a value in record order. The result
    // looks like the unsorted order but comes from the values.
    table->setSort_ascending(false);
    EXPECT_EQ(rows(), (std::vector<int64_t>{0, 1, 2, 3, 4}));
}

// The selected count appears from two records up: 12 of 1,234 is shown, 1 of 5 is not. The word is
// singular for exactly one record, so zero takes the plural.
TEST_F(RecordsTest, RecordCountLabel)
{
    struct Case {
        int64_t rows, selected;
        const char *label;
    } cases[] = {
        {1, 0, "1 record"},
        {1, 1, "1 record"},
        {0, 0, "0 records"},
        {1234, 12, "1,234 records (12 selected)"},
        {5, 1, "5 records"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DSRecordsTableDelegate::recordCountLabel(c.rows, c.selected).toStdString(), c.label);
}

TEST_F(RecordsTest, CellsShowValuesLabelsAndPlaceholders)
{
    DSColumn *n = rawdata_test_add_numbers(table, "n", {1, 2, NAN});
    DSColumn *t = rawdata_test_add_texts(table, "t", {"a", nullptr, "b"});
    // Record 2 now holds an empty text, which is a value, unlike the missing text of record 1. The
    // two must look different in the cells below.
    EXPECT_TRUE(dynamic_cast<DSTextDataColumn *>(t)->replaceTextValueAtIndex(2, ""));
    n->setTreat_as_categories(true);
    n->setCategory_labels(DSValue::dictionary({{"1", DSValue::string("one")}}));
    t->setTreat_as_categories(true);
    t->setCategory_labels(DSValue::dictionary({{"a", DSValue::string("Alpha")}}));
    table->setShow_category_labels(true);
    show();
    // Record numbers count from 1 and end in a full stop, so record 0 shows as "1.".
    EXPECT_EQ(cell(0, 0), "1.");
    EXPECT_EQ(cell(0, 1), "one");
    // The value 2 has no label in the dictionary, so the cell falls back to the number.
    EXPECT_EQ(cell(1, 1), "2");
    EXPECT_EQ(cell(2, 1), "");
    EXPECT_EQ(cell(0, 2), "Alpha");
    // A missing text is drawn as a dash and an empty text as nothing, while a missing number,
    // above, is drawn as nothing.
    EXPECT_EQ(cell(1, 2), "-");
    EXPECT_EQ(cell(2, 2), "");
    // Unlocked, the stored values show.
    ds_table_state::setEdit_data_unlocked(table, true);
    controller()->refreshView(nullptr);
    EXPECT_EQ(cell(0, 1), "1");
    EXPECT_EQ(cell(0, 2), "a");
}

TEST_F(RecordsTest, EditStoresValueAndUndoRestoresIt)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {1, 2, 3});
    show();
    // Pending changes are processed and the group closed before the edit, so that the new column
    // stays in an earlier undo group and the undo below takes back just the edit.
    document->processPendingChanges();
    DSUndoManager *undo = document->undoManager();
    undo->endEventGroup();
    ds_table_state::setEdit_data_unlocked(table, true);
    controller()->refreshView(nullptr);
    auto *numeric = dynamic_cast<DSNumericColumn *>(x);
    QAbstractItemModel *model = delegate()->model();
    // Row 1 is record 1, and view column 1 is x, so this cell starts at 2.
    const QModelIndex second = model->index(1, 1);
    ASSERT_TRUE(model->flags(second) & Qt::ItemIsEditable);
    ASSERT_TRUE(model->setData(second, QStringLiteral("42.5"), Qt::EditRole));
    // The same order again: the edit is processed first, then its group is closed, which makes it
    // one undo step of its own.
    document->processPendingChanges();
    undo->endEventGroup();
    EXPECT_EQ(numeric->numberValueAtOffset(1).value_or(0), 42.5);
    EXPECT_EQ(cell(1, 1), "42.5");

    document->undoManager()->undo();
    document->processPendingChanges();
    EXPECT_EQ(numeric->numberValueAtOffset(1).value_or(0), 2);

    // Letters that make no number beep and change nothing; nothing at all
    // stores a missing value.
    const int64_t beeps = DSStatDocumentTableDelegate::beepCount();
    EXPECT_FALSE(model->setData(second, QStringLiteral("abc"), Qt::EditRole));
    EXPECT_EQ(DSStatDocumentTableDelegate::beepCount(), beeps + 1);
    EXPECT_EQ(numeric->numberValueAtOffset(1).value_or(0), 2);
    EXPECT_TRUE(model->setData(second, QString(), Qt::EditRole));
    // A column that answered no value at all would give 0 here and fail, so this passes only when
    // a NaN comes back.
    EXPECT_TRUE(std::isnan(numeric->numberValueAtOffset(1).value_or(0)));
}

TEST_F(RecordsTest, LockedTableRefusesEdits)
{
    rawdata_test_add_numbers(table, "x", {1});
    show();
    // The view opens an editor only for cells with this flag, so leaving it out is what keeps a
    // locked table from being typed into.
    EXPECT_FALSE(delegate()->model()->flags(delegate()->model()->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(RecordsTest, TimeEditsReadYearsAndRefuseOtherText)
{
    DSColumn *when = rawdata_test_add_times(table, "when", {0, 86400}, 86400);
    show();
    // parseTime answers a start, in seconds since 1 January 2001 GMT, and a length in seconds. It
    // answers nothing when the text is refused, which differs from a missing value, where the
    // start is NaN.
    auto year = DSRawDataTimeValueReporter::parseTime(when, "2005");
    ASSERT_TRUE(year);
    // 1 January 2005 GMT, a year of 365 days.
    EXPECT_EQ(year->first, 126230400.0);
    EXPECT_EQ(year->second, 365 * 86400.0);
    // A year at the start is not enough; the rest of the text has to be read too.
    EXPECT_FALSE(DSRawDataTimeValueReporter::parseTime(when, "2005 and more words"));
    auto empty = DSRawDataTimeValueReporter::parseTime(when, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::isnan(empty->first));
    auto iso = DSRawDataTimeValueReporter::parseTime(when, "2001-01-02");
    ASSERT_TRUE(iso);
    // One day after the reference date, so 86400 seconds.
    EXPECT_EQ(iso->first, 86400.0);
}

// After an edit the delegate either moves the editor itself, and takeMovementHandled answers true,
// or leaves the move to the view and answers false. The names "column0" to "column2" count the
// table's own columns, without the record number.
TEST_F(RecordsTest, EditorMovesAfterReturnTabAndBacktab)
{
    // Columns a (stored), b (stored, holding values) and c (stored).
    rawdata_test_add_numbers(table, "a", {1, NAN});
    rawdata_test_add_numbers(table, "b", {5, 6});
    rawdata_test_add_numbers(table, "c", {7, 8});
    show();
    ds_table_state::setEdit_data_unlocked(table, true);
    controller()->refreshView(nullptr);
    DSRecordsTableDelegate *d = delegate();
    // Return in column a: the cell below is empty, so the editor moves.
    d->didSetValueForRow(0, "column0", DSReturnTextMovement);
    EXPECT_TRUE(d->takeMovementHandled());
    // Return in column b: the cell below holds a value.
    d->didSetValueForRow(0, "column1", DSReturnTextMovement);
    EXPECT_FALSE(d->takeMovementHandled());
    // Tab inside the row is the view's.
    d->didSetValueForRow(0, "column0", DSTabTextMovement);
    EXPECT_FALSE(d->takeMovementHandled());
    // Backtab in the first editable column of row 1 goes to the row above.
    d->didSetValueForRow(1, "column0", DSBacktabTextMovement);
    EXPECT_TRUE(d->takeMovementHandled());
    // Row 0 has no row above it, so the move is left to the view.
    d->didSetValueForRow(0, "column0", DSBacktabTextMovement);
    EXPECT_FALSE(d->takeMovementHandled());
    // Tab in the last cell of the last row adds a record.
    d->didSetValueForRow(1, "column2", DSTabTextMovement);
    EXPECT_TRUE(d->takeMovementHandled());
    // The table had two records, and the Tab has added the third.
    EXPECT_EQ(table->numberOfRecords(), 3);
}

TEST_F(RecordsTest, AddAndDropRows)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {10, 11, 12, 13, 14});
    show();
    ds_table_state::setEdit_data_unlocked(table, true);
    // A descending sort is in force when the row is added. addRow must clear it, so that rows are
    // in record order again and the new record, the last one, sits at row 5.
    table->setSort_by_column(x);
    table->setSort_ascending(false);
    controller()->addRow(nullptr);
    EXPECT_EQ(table->numberOfRecords(), 6);
    EXPECT_EQ(table->sort_by_column(), nullptr);
    const QModelIndexList selected = controller()->records_table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 5);
    // The added record has no value in x yet.
    EXPECT_EQ(cell(5, 1), "");

    // Drop the rows showing records 1 and 3.
    QItemSelectionModel *selection = controller()->records_table()->selectionModel();
    // addRow left the new record selected; without this it would be dropped along with the other
    // two.
    selection->clearSelection();
    for (int row : {1, 3})
        selection->select(delegate()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    controller()->dropSelectedRows(nullptr);
    // Six records less two. The rows below show 10, 12 and 14, and the added record without a
    // value stays last.
    EXPECT_EQ(table->numberOfRecords(), 4);
    EXPECT_EQ(cell(0, 1), "10");
    EXPECT_EQ(cell(1, 1), "12");
    EXPECT_EQ(cell(2, 1), "14");
}

TEST_F(RecordsTest, ColumnMovesFollowTheRules)
{
    rawdata_test_add_numbers(table, "a", {1});
    rawdata_test_add_numbers(table, "b", {2});
    rawdata_test_add_numbers(table, "c", {3});
    show();
    // View column 0 holds the record numbers. It cannot be dragged, and no other column may be put
    // in its place.
    EXPECT_FALSE(delegate()->shouldBeginMovingTableColumnAtIndex(0));
    EXPECT_TRUE(delegate()->shouldBeginMovingTableColumnAtIndex(1));
    EXPECT_FALSE(delegate()->shouldMoveTableColumnAtIndex(2, 0));
    // A move through the header: c before a.
    QHeaderView *header = controller()->records_table()->horizontalHeader();
    // Both numbers are visual positions: c goes from 3 to 1, and a and b each shift one to the
    // right.
    header->moveSection(3, 1);
    std::vector<std::string> names;
    for (DSColumn *column : table->sortedColumns())
        names.push_back(column->name());
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
    // The model has been renumbered as well: its column 1 is now c, not just drawn there.
    EXPECT_EQ(cell(0, 1), "3");
    // Logical and visual positions agree again after the move, so a further move does not start
    // from an order the header has merely displaced.
    EXPECT_EQ(header->visualIndex(1), 1);
    // No moves while a column search is set.
    DSRawDataViewController::setColumn_filter_records(table, "a");
    EXPECT_FALSE(delegate()->shouldBeginMovingTableColumnAtIndex(1));
}

// The words may stand in any order and in either case, so "MASS body" finds "body mass". The
// record number column is not part of the search and stays shown.
TEST_F(RecordsTest, ColumnSearchHidesColumnsWithoutEveryWord)
{
    rawdata_test_add_numbers(table, "body mass", {1});
    rawdata_test_add_numbers(table, "height", {2});
    show();
    delegate()->updateFilter(QStringLiteral("MASS body"));
    EXPECT_FALSE(controller()->records_table()->isColumnHidden(0));
    EXPECT_FALSE(controller()->records_table()->isColumnHidden(1));
    EXPECT_TRUE(controller()->records_table()->isColumnHidden(2));
}

TEST_F(RecordsTest, RecordsDropOntoModelMakeOnePrediction)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    DSManagedObject *model = rawdata_test_add_model(table);
    DSManagedObjectContext *context = document->managedObjectContext();
    // The model needs a variable tied to x, since a prediction takes its assumed value for that
    // column from the dropped record.
    DSManagedObject *variable = context->insertNewObject("DSExplanatoryColumnVariable");
    variable->setObjectForKey("model", model);
    variable->setObjectForKey("column", x);
    show();
    QMimeData dragged;
    // The payload lists record numbers, counted from 0 and joined by hyphens, in the form
    // writeRowsWithIndexes makes.
    dragged.setData(DSRawDataModule::RecordsIndexType, "7-2-9");
    QObject *source = controller()->records_table();
    // A drop counts when it lands on the model itself, given as index -1, and comes from the
    // records table. The three checks after this change one condition each: a position among the
    // model's children, no source, and a table as the target.
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, model, -1, source), DSRawDataModule::DragOperationEvery);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, model, 0, source), 0);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, model, -1, nullptr), 0);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, table, -1, source), 0);

    EXPECT_TRUE(module->acceptDropOfPasteboardItem(&dragged, model, -1));
    ASSERT_EQ(model->objectsForKey("predictions").size(), 1u);
    DSManagedObject *prediction = model->objectsForKey("predictions")[0];
    ASSERT_EQ(prediction->objectsForKey("prediction_assumptions").size(), 1u);
    // Three records were dropped, but the prediction comes from the first one listed: record 7,
    // where x is 8.
    EXPECT_EQ(prediction->objectsForKey("prediction_assumptions")[0]->doubleForKey("numeric_value"), 8.0);
    EXPECT_NE(model->objectForKey("active_outcome"), nullptr);

    // A record number from the clipboard that the table does not have, or
    // no number at all, changes nothing.
    for (const char *payload : {"10", "99999999999", "-3", "x-1", ""}) {
        QMimeData foreign;
        foreign.setData(DSRawDataModule::RecordsIndexType, payload);
        EXPECT_TRUE(module->acceptDropOfPasteboardItem(&foreign, model, -1)) << payload;
        EXPECT_EQ(model->objectsForKey("predictions").size(), 1u) << payload;
    }
}

TEST_F(RecordsTest, DragOfRecordsNeedsAModel)
{
    rawdata_test_add_numbers(table, "x", {1, 2, 3});
    show();
    // Without a model in the table there is nothing to drop records on, so no drag data is made.
    EXPECT_EQ(delegate()->writeRowsWithIndexes({0, 2}), nullptr);
    rawdata_test_add_model(table);
    // The caller owns the returned data, so the test holds it in a unique_ptr.
    std::unique_ptr<QMimeData> data(delegate()->writeRowsWithIndexes({0, 2}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(DSRawDataModule::RecordsIndexType), QByteArray("0-2"));
}

TEST_F(RecordsTest, ScrollingAMillionRecordsAsksOnlyForVisibleRows)
{
    std::vector<double> values(1000000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i);
    rawdata_test_add_numbers(table, "x", values);
    show();
    QWidget *window = controller()->records_view()->window();
    window->resize(900, 600);
    QApplication::processEvents();
    DSRecordsTableView *view = controller()->records_table();
    // The rows that fit in the viewport, plus two for rows cut off at its top and bottom.
    const int visible = view->viewport()->height() / view->verticalHeader()->defaultSectionSize() + 2;
    ASSERT_GT(visible, 2);
    // Showing the table has already asked for values; those must not count towards the scroll.
    delegate()->resetValueRequests();
    QScrollBar *bar = view->verticalScrollBar();
    for (int step = 1; step <= 10; ++step) {
        bar->setValue(bar->maximum() / 10 * step);
        // repaint paints at once. Waiting for the event loop would let Qt merge the ten positions
        // into one paint, and nine of them would go uncounted.
        view->viewport()->repaint();
    }
    QApplication::processEvents();
    // Two columns (record number and x) of each visible row, for each of
    // the ten positions, with room for a repaint or two.
    EXPECT_GT(delegate()->valueRequests(), 0);
    // With 30 visible rows the limit is 30 × 2 × 10 × 4 = 2400 requests, while asking for all the
    // cells would take two million.
    EXPECT_LT(delegate()->valueRequests(), int64_t(visible) * 2 * 10 * 4);
    // The row index still covers all the records; what is limited is the number of values fetched.
    EXPECT_EQ(controller()->recordIndex().rows, 1000000);
}

namespace {

// A left-button press, moves and a release on the header, as a mouse sends them.
void dragHeader(QHeaderView *header, QPoint from, QPoint to)
{
    // Events go to the viewport, because that is where a header view receives its mouse input.
    // Sending them directly makes the whole gesture finish before dragHeader returns.
    auto send = [header](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, header->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The moves come in eight equal parts, the last exactly at the target. A header starts to drag
    // a section only once the pointer has gone a certain distance, so one jump would not be like a
    // real drag.
    for (int step = 1; step <= 8; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 8, Qt::LeftButton);
    // At the release no button is held any more, hence the empty set of buttons.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Reads the order stored in the table, which a move in the header has to reach, not the order the
// header draws.
std::vector<std::string> columnNames(DSTable *table)
{
    std::vector<std::string> names;
    for (DSColumn *column : table->sortedColumns())
        names.push_back(column->name());
    return names;
}

} // namespace

TEST_F(RecordsTest, AHeaderClickSortsAndADroppedHeaderOnlyMoves)
{
    // Column a is out of order on purpose: sorting by it would show records 1, 0, 2, so a drag
    // wrongly taken for a click could not pass as the record order.
    rawdata_test_add_numbers(table, "a", {2, 1, 3});
    rawdata_test_add_numbers(table, "b", {6, 5, 4});
    rawdata_test_add_numbers(table, "c", {7, 8, 9});
    show();
    QWidget *window = controller()->records_view()->window();
    window->resize(900, 600);
    // The window is shown so that the sections have their real sizes and positions before the
    // points are worked out.
    window->show();
    QApplication::processEvents();
    QHeaderView *header = controller()->records_table()->horizontalHeader();
    // Takes a logical section number and gives a point in the viewport's coordinates. It is worked
    // out at each call, as sections move during the test.
    auto centre = [header](int section) {
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    };

    // Column a dragged past c and dropped there: moved, not sorted by.
    dragHeader(header, centre(1), centre(3) + QPoint(header->sectionSize(3) / 3, 0));
    QApplication::processEvents();
    EXPECT_EQ(columnNames(table), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(table->sort_by_column(), nullptr);
    EXPECT_EQ(rows(), (std::vector<int64_t>{0, 1, 2}));

    // A click on b's header sorts by it, a second click turns the order
    // round; the header's indicator shows the table's sort.
    controller()->rebuildRecordsTable();
    // Visual position 1 is the first column after the record numbers, which is b now that a has
    // gone to the end.
    const int b = header->logicalIndexAt(centre(header->logicalIndex(1)));
    ASSERT_EQ(controller()->columnForTableColumnIndex(uint64_t(b))->name(), "b");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre(b));
    ASSERT_TRUE(table->sort_by_column());
    EXPECT_EQ(table->sort_by_column()->name(), "b");
    EXPECT_TRUE(table->sort_ascending());
    // b holds 6, 5, 4, so ascending order shows the records from last to first, and the second
    // click brings back 0, 1, 2.
    EXPECT_EQ(rows(), (std::vector<int64_t>{2, 1, 0}));
    EXPECT_EQ(header->sortIndicatorSection(), b);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre(b));
    EXPECT_FALSE(table->sort_ascending());
    EXPECT_EQ(rows(), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The two clicks have left the column order as the drag made it.
    EXPECT_EQ(columnNames(table), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(RecordsTest, RecordNumbersOfAMillionRecordsAreShownWhole)
{
    std::vector<double> values(1234567, 1.0);
    rawdata_test_add_numbers(table, "x", values);
    show();
    DSRecordsTableView *view = controller()->records_table();
    // The last row has the longest record number, so a column that holds it holds them all.
    const int last = int(values.size()) - 1;
    const QString text = cell(last, 0);
    // No thousands separators: seven digits and the full stop.
    EXPECT_EQ(text, QStringLiteral("1234567."));
    // The column holds the text with the margins the style draws it with.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    EXPECT_GE(view->columnWidth(0), view->fontMetrics().horizontalAdvance(text) + margins);
}

} // namespace

namespace {

// A number format for a column, as the format panel stores it.
void setNumberFormat(DSColumn *column, int64_t style, bool grouping, int64_t units = 0)
{
    // The column must be a numeric one, since the cast to it is unchecked. A failed assertion
    // below leaves this helper but not the test that called it.
    auto *format = dynamic_cast<DSNumberFormatter *>(static_cast<DSNumericColumn *>(column)->number_formatter());
    ASSERT_TRUE(format);
    format->setNumber_style(style);
    format->setShow_grouping_separator(grouping);
    format->setShow_fractional_digits(true);
    format->setMaximum_fractional_digits(3);
    // With the default of 0 the duration settings are left alone, so the other styles need not
    // pass them.
    if (units) {
        format->setDuration_allowed_units(units);
        format->setDuration_units_style(0);
    }
}

} // namespace

TEST_F(RecordsTest, TypedTextsAreReadWithTheColumnsOwnFormat)
{
    // Seconds since 1 January 2001 GMT from Python:
    //   python3 -c "import datetime as d; r=d.datetime(2001,1,1);
    //     print((d.datetime(2026,12,17)-r).total_seconds(), (d.datetime(1999,3,4)-r).total_seconds())"
    //   819158400.0 -57801600.0
    constexpr double dec17 = 819158400.0;
    // 669 days before the reference date: 303 left in 1999 from 4 March on, and the 366 of 2000.
    constexpr double mar4_1999 = -57801600.0;
    // A mark to be compared exactly, so no case may really store it. NaN would not do, because in
    // this table it means a missing value was stored.
    constexpr double refused = -1e300; // the edit is refused, the cell keeps its value
    struct Case {
        const char *column;
        const char *typed;
        double stored;
    };
    // The stored numbers are plain seconds for durations and clock times. "90:00" is read as
    // minutes and seconds, 90 × 60 = 5400, the same as "1:30:00". "3:45 PM" is 15 × 3600 + 45 × 60
    // = 56700, and "3/4/1999" is read month first. Percentages are stored as fractions, so "50%"
    // becomes 0.5.
    const Case cases[] = {
        {"grouped", "1,234", 1234},        {"grouped", "1234.5", 1234.5},  {"grouped", "-2,000.25", -2000.25},
        {"plain", "1,234", 1234},          {"plain", "12abc", refused},    {"plain", "", NAN},
        {"percent", "50%", 0.5},           {"percent", "12.5%", 0.125},    {"currency", "$1,234.50", 1234.5},
        {"scientific", "1.5E3", 1500},     {"duration", "1:30:00", 5400},  {"duration", "90:00", 5400},
        {"duration", "1 h 30 min", 5400},  {"duration", "soon", refused},
        {"numeric date", "12/17/2026", dec17}, {"numeric date", "3/4/1999", mar4_1999},
        {"numeric date", "1999-03-04", mar4_1999}, {"numeric date", "next week", refused},
        {"long date", "December 17, 2026", dec17}, {"medium date", "Dec 17, 2026", dec17},
        {"clock", "3:45 PM", 56700},       {"clock", "15:45", 56700},      {"seconds clock", "9:05:30 AM", 32730},
    };
    const char *numeric[] = {"grouped", "plain", "percent", "currency", "scientific", "duration"};
    std::map<std::string, DSColumn *> columns;
    for (const char *name : numeric)
        columns[name] = rawdata_test_add_numbers(table, name, {7});
    setNumberFormat(columns["grouped"], 1, true);
    setNumberFormat(columns["plain"], 1, false);
    setNumberFormat(columns["percent"], 3, false);
    setNumberFormat(columns["currency"], 2, true);
    setNumberFormat(columns["scientific"], 4, false);
    setNumberFormat(columns["duration"], DSNumberFormatter::kDurationStyle, false, 32 | 64 | 128);
    for (const auto &[name, style] : {std::pair{"numeric date", 100}, {"long date", 3}, {"medium date", 2}}) {
        DSColumn *when = rawdata_test_add_times(table, name, {0}, 86400);
        static_cast<DSTimeColumn *>(when)->date_formatter()->setDate_style(style);
        columns[name] = when;
    }
    for (const auto &[name, seconds] : {std::pair{"clock", false}, {"seconds clock", true}}) {
        DSColumn *clock = rawdata_test_add_times(table, name, {3600}, 60);
        clock->setInt64ForKey("relative_time_unit", 1);
        static_cast<DSTimeColumn *>(clock)->time_of_day_formatter()->setShow_seconds(seconds);
        columns[name] = clock;
    }
    ds_table_state::setEdit_data_unlocked(table, true);
    show();
    QAbstractItemModel *model = delegate()->model();
    // Reads the first record's value past the formatters, so that the check does not depend on how
    // the cell is shown. A missing number and an absent one both come back as NaN.
    auto stored = [](DSColumn *column) {
        if (auto *number = dynamic_cast<DSNumericColumn *>(column))
            return number->numberValueAtOffset(0).value_or(NAN);
        const double *values = nullptr;
        const double *intervals = nullptr;
        static_cast<DSTimeColumn *>(column)->getTimeValues(&values, &intervals, 0, 1);
        return values ? values[0] : NAN;
    };
    for (const Case &c : cases) {
        // at() throws for a name that was not set up, where [] would quietly add a null column.
        DSColumn *column = columns.at(c.column);
        const QModelIndex cell = model->index(0, int(column->index()) + 1);
        // Cases for the same column follow one another in the same cell, so the value to keep is
        // the one the previous case left, not the 7 the column began with.
        const double before = stored(column);
        // The document keeps the errors of earlier cases, so a refusal is recognised by the list
        // growing by one.
        const qsizetype errors = document->presentedErrors().size();
        const bool accepted = model->setData(cell, QString::fromUtf8(c.typed), Qt::EditRole);
        SCOPED_TRACE(std::string(c.column) + " ← “" + c.typed + "”");
        if (c.stored == refused) {
            EXPECT_FALSE(accepted);
            // NaN is not equal to itself, so a refused case has to come before the case that
            // empties its column, as "12abc" does before the empty text for "plain".
            EXPECT_EQ(stored(column), before);
            // The user is told why.
            ASSERT_EQ(document->presentedErrors().size(), errors + 1);
            // The message must quote the typed text, so that it names the entry that was refused.
            EXPECT_TRUE(document->presentedErrors().last().contains(QString::fromUtf8(c.typed)));
        } else if (std::isnan(c.stored)) {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(std::isnan(stored(column)));
        } else {
            EXPECT_TRUE(accepted);
            EXPECT_DOUBLE_EQ(stored(column), c.stored);
        }
    }
}

// The reporters are called directly, without the model, to check their own answer. Both columns
// hold record 0 alone, so a write to record 5 must return false and fill in the error.
TEST_F(RecordsTest, AFailedStoreIsReportedNotAnsweredTrue)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {1});
    DSColumn *t = rawdata_test_add_texts(table, "t", {"a"});
    // A record the column does not hold: the write fails and says so.
    DSError error;
    EXPECT_FALSE(DSRawDataNumericValueReporter().replaceValueAtIndex(5, 2.0, x, &error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::NoSuchRecord));
    // Cleared, so that the message checked below cannot be left over from the numeric column.
    error = DSError();
    EXPECT_FALSE(DSRawDataTextValueReporter().replaceValueAtIndex(5, QStringLiteral("b"), t, &error));
    EXPECT_FALSE(error.message.empty());
}

namespace {

TEST_F(RecordsTest, ANewOrResortedTableShowsItsFirstRecord)
{
    std::vector<double> values(2000);
    // The values fall from 2000 to 1, so an ascending sort reverses all the rows and the first row
    // shows record 1999.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(values.size() - i);
    rawdata_test_add_numbers(table, "x", values);
    show();
    controller()->records_view()->window()->resize(900, 600);
    QApplication::processEvents();
    QScrollBar *bar = controller()->records_table()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The view must really be away from the top here, or finding 0 later would prove nothing.
    ASSERT_GT(bar->value(), 0);

    // Sorting by x with nothing selected: the new order from its start.
    delegate()->sortDescriptorsDidChange(QStringLiteral("column0"), true);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // A second table made active as a new table opens at its first record.
    bar->setValue(bar->maximum());
    // The second table gets its default values and its data root before any column is added to it,
    // and it becomes the active table only after the pending changes are processed.
    auto *second = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
    second->setDefaultValues();
    second->setObjectForKey("data_root", document->data_root());
    second->makeDependencies();
    rawdata_test_add_numbers(second, "y", values);
    document->processPendingChanges();
    document->activateTable(second);
    ds_table_state::setShowTable(second, true);
    ds_table_state::setShowRecords(second, true);
    // The will and did calls stand on either side of the refresh and both name the new table. This
    // is the path a new table takes, and it must end at the first record.
    document->willRefreshViewForNewTable(second);
    document->refreshView(nullptr);
    document->didRefreshViewForNewTable(second);
    QApplication::processEvents();
    EXPECT_EQ(controller()->records_table()->verticalScrollBar()->value(), 0);
}

} // namespace

namespace {

TEST_F(RecordsTest, ScientificCellsShowASignedExponentOfTwoDigitsInEveryLocale)
{
    // 709 and 0.000123 have a positive and a negative exponent, 7 needs its fraction filled up,
    // -7.09e-5 adds a sign, and 1e300 shows that two exponent digits are the least, not the limit.
    DSColumn *x = rawdata_test_add_numbers(table, "x", {709, 0.000123, 7, -7.09e-5, 1e300});
    auto *format = dynamic_cast<DSNumberFormatter *>(static_cast<DSNumericColumn *>(x)->number_formatter());
    ASSERT_TRUE(format);
    format->setNumber_style(4);
    format->setShow_fractional_digits(true);
    format->setMaximum_fractional_digits(2);
    // With the minimum applied and equal to the maximum, the fraction has exactly two digits, so 7
    // becomes 7.00E+00.
    format->setApply_minimum_fractional_digits(true);
    format->setMinimum_fractional_digits(2);
    show();
    // The POSIX locale's own pattern is "0.000000E+000", the others' "#E0".
    struct Case {
        const char *locale;
        std::vector<QString> cells;
    };
    // The locales may differ in the decimal separator, a comma in German, but not in the exponent:
    // 709 ends in E+02 in all three.
    const Case cases[] = {
        {"en_US_POSIX", {"7.09E+02", "1.23E-04", "7.00E+00", "-7.09E-05", "1.00E+300"}},
        {"en_US", {"7.09E+02", "1.23E-04", "7.00E+00", "-7.09E-05", "1.00E+300"}},
        {"de_DE", {"7,09E+02", "1,23E-04", "7,00E+00", "-7,09E-05", "1,00E+300"}},
    };
    // The locale is shared by the whole process. It is put back after the loop, or later tests
    // would format and read numbers the German way.
    const std::string previous = DSLocale::currentLocaleIdentifier();
    for (const Case &c : cases) {
        DSLocale::setCurrentLocaleIdentifier(c.locale);
        controller()->refreshView(nullptr);
        // EXPECT lets the loop go on after a failed cell, so the line that restores the locale is
        // still reached.
        for (int row = 0; row < int(c.cells.size()); ++row)
            EXPECT_EQ(cell(row, 1), c.cells[size_t(row)]) << c.locale << " row " << row;
    }
    DSLocale::setCurrentLocaleIdentifier(previous);
}

} // namespace
