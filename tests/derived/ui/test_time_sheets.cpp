// The date and time component submenus and the time-difference and
// elapsed-time sheets, used through the menus as a user does.
#include "derived_ui_fixture.h"

#include "DSTimeColumnSheets.h"

#include "DSTimeComponentColumns.h"

#include <QComboBox>
#include <QDateTimeEdit>

namespace {

constexpr double kDay = 86400;

class TimeSheets : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        start = addTimes("start", {0, 10 * kDay, 20 * kDay}, kDay);
        // Taken against start, the differences are 14, 21 and 21 days, the figures the difference
        // sheet has to produce below.
        end = addTimes("end", {14 * kDay, 31 * kDay, 41 * kDay}, kDay);
        seconds = addNumbers("seconds", {0, 60, 3600});
    }
    DSColumn *start = nullptr, *end = nullptr, *seconds = nullptr;
};

TEST_F(TimeSheets, DateComponentFromTheColumnMenu)
{
    selectColumns({end});
    QMenu *column = menu(QStringLiteral("Column"));
    // An item that makes no sense for a date is hidden, whereas the hour item further down stays
    // visible but disabled.
    EXPECT_FALSE(item(column, QStringLiteral("Standardize"))->isVisible());
    QMenu *dates = menu(QStringLiteral("Extract Date Component"), column);
    ASSERT_TRUE(dates);
    EXPECT_TRUE(item(dates, QStringLiteral("Day of Month"))->isEnabled());
    QMenu *times = menu(QStringLiteral("Extract Time Component"), menu(QStringLiteral("Column")));
    // The end column was added with kDay as its last argument and holds whole days, so it has no
    // hour to extract.
    EXPECT_FALSE(item(times, QStringLiteral("Hour of Day"))->isEnabled());
    choose(menu(QStringLiteral("Extract Date Component"), menu(QStringLiteral("Column"))), QStringLiteral("Day of Month"));
    // The new column goes directly after the selected one, not to the end of the table.
    DSColumn *made = table->columnAtIndex(end->index() + 1);
    ASSERT_TRUE(dynamic_cast<DSComputeDayOfMonthColumn *>(made));
    // 15 January, 1 February, 11 February 2001.
    EXPECT_EQ(values(made), (std::vector<double>{15, 1, 11}));
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"start", "end", "seconds"}));
}

TEST_F(TimeSheets, SubtractingADateOpensTheDifferenceSheet)
{
    selectColumns({end});
    choose(menu(QStringLiteral("Subtract"), menu(QStringLiteral("Column"))), QStringLiteral("start"));
    auto *sheet = qobject_cast<DSComputeTimeDifferenceColumnSheetDelegate *>(
        shownSheet("compute_time_difference_column_sheet_delegate"));
    ASSERT_TRUE(sheet);
    // The column chosen in the Subtract submenu is the start and the selected one the end, so the
    // result is end minus start.
    EXPECT_EQ(sheet->start_time_button->currentText(), "start");
    EXPECT_EQ(sheet->end_time_button->currentText(), "end");
    // Units are found by their item data, here 12, which gives days: 14 * 86400 seconds become 14.
    sheet->time_units_button->setCurrentIndex(sheet->time_units_button->findData(qlonglong(12)));
    accept(sheet);
    settle();
    DSColumn *made = table->columnAtIndex(end->index() + 1);
    ASSERT_TRUE(dynamic_cast<DSComputeTimeDifferenceColumn *>(made));
    EXPECT_EQ(values(made), (std::vector<double>{14, 21, 21}));

    // Edited again it shows Days; Cancel changes nothing.
    selectColumns({made});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    EXPECT_EQ(sheet->time_units_button->currentData().toLongLong(), 12);
    // Another unit is picked before Cancel, so the unchanged values below show that the choice was
    // dropped.
    sheet->time_units_button->setCurrentIndex(sheet->time_units_button->findData(qlonglong(13)));
    cancel(sheet);
    settle();
    EXPECT_EQ(values(made), (std::vector<double>{14, 21, 21}));
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"start", "end", "seconds"}));
}

TEST_F(TimeSheets, ElapsedSheetFromTheTableMenu)
{
    choose(menu(QStringLiteral("Table")), QStringLiteral("New Time Elapsed Column..."));
    auto *sheet = qobject_cast<DSComputeTimeElapsedColumnSheetDelegate *>(
        shownSheet("compute_time_elapsed_column_sheet_delegate"));
    ASSERT_TRUE(sheet);
    // The Unix epoch in GMT is proposed; nothing to save without a column.
    EXPECT_EQ(sheet->date_picker->dateTime().toUTC().date(), QDate(1970, 1, 1));
    // The first entry stands for no column, and Save must follow that choice.
    sheet->input_column_button->setCurrentIndex(0);
    EXPECT_FALSE(sheet->save_button->isEnabled());
    sheet->input_column_button->setCurrentIndex(sheet->input_column_button->findData(qlonglong(seconds->index())));
    EXPECT_TRUE(sheet->save_button->isEnabled());
    // The picker is set in UTC so that the result does not depend on the machine's time zone.
    sheet->date_picker->setDateTime(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    accept(sheet);
    settle();
    // No column was selected, so the new one is looked up at the end of the table.
    auto *made = dynamic_cast<DSTimeElapsedColumn *>(table->sortedColumns().back());
    ASSERT_TRUE(made);
    const double *v = nullptr, *iv = nullptr;
    ASSERT_EQ(made->getTimeValues(&v, &iv, 0, 3), 3);
    // Times count from 1 January 2001 GMT, so the chosen 2 January is 86400. Adding the third
    // record's 3600 seconds gives 90000.
    EXPECT_EQ(v[0], kDay);
    EXPECT_EQ(v[2], kDay + 3600);
}

} // namespace
