// The new data column sheet, opened by the records view's Add Column
// button: the column it makes for each type, its place, its missing values,
// the edit of its first cell, and undo.
#include "rawdata_test_support.h"

#include "DSCreateDataColumnSheetDelegate.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSStatDocument.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTable.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSTimeOfDayFormatter.h"
#include "DSUndoManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test starts from a table with two stored columns, a and b, of three records. A column made
// by the first sheet therefore gets index 2, one made by a second sheet index 3, and one undo must
// lead back to two columns.
class NewColumnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawdata_test_ensure_application();
        document = rawdata_test_new_document();
        ASSERT_TRUE(document);
        table = document->active_table();
        module = rawdata_test_module(document.get());
        rawdata_test_add_numbers(table, "a", {1, 2, 3});
        rawdata_test_add_texts(table, "b", {"x", "y", "z"});
        // The new column's first cell is opened for editing, which needs an unlocked table.
        ds_table_state::setEdit_data_unlocked(table, true);
        document->activateTable(table);
        document->refreshView(nullptr);
        controller()->rebuildRecordsTable();
        // Closes the undo group that holds the set-up's own changes. Left open, it would take in
        // the column a test creates, and the undo would remove a and b as well.
        document->undoManager()->endEventGroup();
    }
    void TearDown() override
    {
        // The document is null when SetUp stopped at its first assertion.
        if (document)
            document->close();
        document.reset();
    }
    DSRawDataViewController *controller() const { return module->raw_data_controller(); }
    DSCreateDataColumnSheetDelegate *openSheet()
    {
        controller()->addColumn(nullptr);
        QApplication::processEvents();
        auto *sheet = controller()->findChild<DSCreateDataColumnSheetDelegate *>();
        // An ASSERT cannot be used in a function that returns a value, so a sheet that did not
        // open is reported here and the caller gets whatever was found, null included.
        EXPECT_TRUE(sheet && sheet->sheet() && sheet->sheet()->isVisible());
        return sheet;
    }
    // Picks the pop-up item with that tag as a user does, by keys.
    static void pick(QComboBox *button, int tag)
    {
        // The tag must belong to an item that the keys can reach, since the loops end only when
        // the current index equals that item's.
        const int item = button->findData(tag);
        while (button->currentIndex() < item)
            QTest::keyClick(button, Qt::Key_Down);
        while (button->currentIndex() > item)
            QTest::keyClick(button, Qt::Key_Up);
    }
    DSColumn *create(DSCreateDataColumnSheetDelegate *sheet, const char *name)
    {
        QTest::keyClicks(sheet->name_field, name);
        auto *buttons = sheet->sheet()->findChild<QDialogButtonBox *>();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QApplication::processEvents();
        // Closing the group here makes the whole creation one undo step, apart from whatever the
        // test does next.
        document->undoManager()->endEventGroup();
        return sheet->created_column();
    }

    std::unique_ptr<DSStatDocument> document;
    DSTable *table = nullptr;
    DSRawDataModule *module = nullptr;
};

TEST_F(NewColumnTest, TextColumnComesLastAllMissingAndUndoes)
{
    DSCreateDataColumnSheetDelegate *sheet = openSheet();
    ASSERT_TRUE(sheet);
    pick(sheet->type_button, DSCreateDataColumnSheetDelegate::kText);
    // isVisibleTo asks about the widget's own state relative to the sheet, so the answer does not
    // depend on the sheet being on screen.
    EXPECT_FALSE(sheet->numeric_options->isVisibleTo(sheet->sheet()));
    DSColumn *column = create(sheet, "notes");
    auto *text = dynamic_cast<DSTextDataColumn *>(column);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name(), "notes");
    EXPECT_EQ(text->index(), 2);
    const uint8_t *mask = nullptr;
    EXPECT_GE(text->getMissingMask(&mask), 1);
    ASSERT_TRUE(mask);
    // One bit stands for a record, the first record in the lowest bit: three missing records give
    // 1 + 2 + 4 = 7. Higher bits are masked off because the table has no records for them.
    EXPECT_EQ(mask[0] & 7, 7);
    // The records table edits the new column's first cell.
    QApplication::processEvents();
    const QModelIndex current = controller()->records_table()->currentIndex();
    EXPECT_EQ(current.row(), 0);
    // The view's column 0 shows record numbers, so the column with index 2 is at 3.
    EXPECT_EQ(current.column(), 3);
    // Item views make an open editor a child of their viewport, so finding a line edit there shows
    // that editing has begun.
    EXPECT_TRUE(controller()->records_table()->viewport()->findChild<QLineEdit *>());

    document->undoManager()->undo();
    EXPECT_EQ(table->columns().size(), 2u);
}

TEST_F(NewColumnTest, EachTypeGetsItsFormat)
{
    DSCreateDataColumnSheetDelegate *sheet = openSheet();
    pick(sheet->type_button, DSCreateDataColumnSheetDelegate::kDuration);
    EXPECT_TRUE(sheet->duration_options->isVisibleTo(sheet->sheet()));
    // The examples: 93780 seconds in each units style.
    EXPECT_FALSE(sheet->duration_style_button->itemText(1).isEmpty());
    // 93780 seconds are 1 day, 2 hours and 3 minutes (86400 + 7200 + 180). The tag picked here is
    // the units style the formatter must report below.
    pick(sheet->duration_style_button, 1);
    auto *duration = dynamic_cast<DSNumericDataColumn *>(create(sheet, "wait"));
    ASSERT_TRUE(duration);
    auto *format = dynamic_cast<DSNumberFormatter *>(duration->number_formatter());
    EXPECT_EQ(format->number_style(), DSNumberFormatter::kDurationStyle);
    EXPECT_EQ(format->duration_units_style(), 1);

    sheet = openSheet();
    pick(sheet->type_button, DSCreateDataColumnSheetDelegate::kTimeOfDay);
    pick(sheet->time_of_day_format_button, 1);
    auto *time = dynamic_cast<DSTimeDataColumn *>(create(sheet, "when"));
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->isTimeOfDay());
    EXPECT_TRUE(time->time_of_day_formatter()->show_seconds());
    // The duration column above took index 2.
    EXPECT_EQ(time->index(), 3);
}

} // namespace
