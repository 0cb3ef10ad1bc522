// The filters pane and the indicator sheet's predicate editor, used as a
// user does: a condition typed into the editor makes an indicator column,
// a filter slot on it keeps the matching records, and Raw Data's record
// count and the Summary's numbers follow.
#include "derived_ui_fixture.h"

#include "DSFilterViewController.h"
#include "DSIndicatorVariableSheetDelegate.h"
#include "DSTableFilterSetViewController.h"

#include "DSRecordsTableDelegate.h"
#include "DSSummaryTableValues.h"

#include "DSIndicatorColumn.h"
#include "DSIndicatorLocalColumn.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

class FilterPane : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        x = addNumbers("x", {4, 9, 16, 25, 36, 49});
        g = addTexts("g", {"a", "b", "a", "b", "a", "c"});
        g->setTreat_as_categories(true);
        doc->refreshView(nullptr);
        settle();
    }
    DSFilterViewController *slot(int64_t index)
    {
        return qobject_cast<DSFilterViewController *>(doc->filterControllerAtIndex(index));
    }
    void showFilters()
    {
        ds_table_state::setShow_filters(table, true);
        doc->refreshView(nullptr);
        settle();
    }
    // Chooses the column in the slot's pop-up as a user does.
    void chooseColumn(DSFilterViewController *s, DSColumn *column)
    {
        const int item = s->filter_button->findData(qlonglong(column->index()));
        ASSERT_GE(item, 0);
        s->filter_button->setCurrentIndex(item);
        emit s->filter_button->activated(item);
        settle();
    }
    void clickRows(QListWidget *list, std::initializer_list<int> rows)
    {
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
        settle();
    }
    QString recordCount()
    {
        DSRawDataViewController *c = controller();
        c->rebuildRecordsTable();
        c->refreshView(nullptr);
        return c->number_of_records_label() ? c->number_of_records_label()->text() : QString();
    }
    double summaryMean(DSColumn *column)
    {
        DSSummaryTableContext context;
        context.length = int64_t(doc->getMask(&context.mask));
        doc->purgeStatsForAllColumns(nullptr);
        return DSSummaryTableValues::valueForColumn(column, "mean", context).number;
    }
    DSColumn *x = nullptr, *g = nullptr;
};

TEST_F(FilterPane, ACategoryRowKeepsItsRecords)
{
    showFilters();
    DSFilterViewController *s = slot(0);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->filter_view->isVisibleTo(doc->filters_pane));
    chooseColumn(s, g);
    ASSERT_EQ(s->filter_table->count(), 4); // All values, a, b, c
    EXPECT_EQ(s->filter_table->item(0)->text(), "All values");
    EXPECT_EQ(s->filter_table->item(1)->text(), "a (3 records)");
    EXPECT_EQ(recordCount(), "6 records");
    clickRows(s->filter_table, {2}); // b
    // The records table still shows the table's columns.
    EXPECT_FALSE(controller()->records_table()->isColumnHidden(1));
    EXPECT_FALSE(controller()->records_table()->isColumnHidden(2));
    EXPECT_EQ(controller()->records_table()->model()->rowCount(), 2);
    EXPECT_EQ(controller()->records_table()->model()->columnCount(), 3);
    EXPECT_EQ(recordCount(), "2 records");
    EXPECT_DOUBLE_EQ(summaryMean(x), (9.0 + 25.0) / 2);
    // Unticking the box lets every record through again.
    s->enable_checkbox->click();
    settle();
    EXPECT_EQ(recordCount(), "6 records");
}

TEST_F(FilterPane, NumericIntervalsListHighestFirst)
{
    showFilters();
    DSFilterViewController *s = slot(0);
    chooseColumn(s, x);
    ASSERT_GE(s->filter_table->count(), 3);
    EXPECT_EQ(s->filter_table->item(0)->text(), "All values");
    // Row 1 is the highest interval: choosing it keeps the largest values.
    clickRows(s->filter_table, {1});
    const QString count = recordCount();
    EXPECT_NE(count, "6 records");
    EXPECT_NE(count, "0 records");
    EXPECT_GT(summaryMean(x), 25.0);
}

TEST_F(FilterPane, PlusAddsASlotAndAnEmptyExtraSlotCanBeRemoved)
{
    showFilters();
    auto *set = dynamic_cast<DSTableFilterSet *>(table->active_filter_set());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->filter_count(), 3);
    EXPECT_FALSE(slot(3)->filter_view->isVisibleTo(doc->filters_pane));
    doc->filter_add_button->click();
    settle();
    EXPECT_EQ(set->filter_count(), 4);
    EXPECT_TRUE(slot(3)->filter_view->isVisibleTo(doc->filters_pane));
    // With four slots an empty one offers removal in place of grouping.
    EXPECT_TRUE(slot(3)->delete_button->isVisibleTo(doc->filters_pane));
    EXPECT_FALSE(slot(3)->configure_button->isVisibleTo(doc->filters_pane));
    slot(3)->delete_button->click();
    settle();
    EXPECT_EQ(set->filter_count(), 3);
}

TEST_F(FilterPane, PinKeepsTheFilterWhenThePaneIsHidden)
{
    showFilters();
    chooseColumn(slot(0), g);
    clickRows(slot(0)->filter_table, {1}); // a
    EXPECT_EQ(recordCount(), "3 records");
    doc->filter_pin_button->click();
    settle();
    EXPECT_TRUE(table->pin_table_filters());
    ds_table_state::setShow_filters(table, false);
    doc->refreshView(nullptr);
    settle();
    EXPECT_EQ(recordCount(), "3 records");
    doc->filter_pin_button->click();
    settle();
    doc->refreshView(nullptr);
    EXPECT_EQ(recordCount(), "6 records");
}

TEST_F(FilterPane, FilterSetListAddsSelectsAndDeletesSets)
{
    showFilters();
    auto *sets = qobject_cast<DSTableFilterSetViewController *>(doc->filter_set_controller());
    ASSERT_TRUE(sets);
    doc->filter_drawer_button->click();
    settle();
    EXPECT_EQ(sets->filter_set_table->count(), 1);
    EXPECT_FALSE(sets->delete_button->isEnabled());
    chooseColumn(slot(0), g);
    clickRows(slot(0)->filter_table, {1});
    EXPECT_EQ(recordCount(), "3 records");
    DSManagedObject *first = table->active_filter_set();
    sets->add_button->click();
    settle();
    EXPECT_EQ(sets->filter_set_table->count(), 2);
    EXPECT_NE(table->active_filter_set(), first);
    EXPECT_EQ(recordCount(), "6 records"); // the new set filters nothing
    sets->filter_set_table->setCurrentRow(0);
    settle();
    EXPECT_EQ(table->active_filter_set(), first);
    EXPECT_EQ(recordCount(), "3 records");
    EXPECT_TRUE(sets->delete_button->isEnabled());
    sets->delete_button->click();
    settle();
    EXPECT_EQ(sets->filter_set_table->count(), 1);
    EXPECT_EQ(recordCount(), "6 records");
}

TEST_F(FilterPane, AConditionFromThePredicateEditorFiltersRawDataAndTheSummary)
{
    selectColumns({x});
    choose(menu(QStringLiteral("Column")), QStringLiteral("New Indicator Column\u2026"));
    auto *sheet = qobject_cast<DSIndicatorVariableSheetDelegate *>(shownSheet("indicator_variable_sheet_delegate"));
    ASSERT_TRUE(sheet);
    DSPredicateEditor *editor = sheet->predicate_editor;
    ASSERT_GE(editor->numberOfRows(), 1);
    // Row: x > 20.
    const DSPredicateEditor::Row &row = editor->rowAtIndex(0);
    row.template_button->setCurrentIndex(0);
    EXPECT_EQ(row.template_button->currentText().left(1), "x");
    row.operator_button->setCurrentIndex(row.operator_button->findData(int(DSComparisonPredicate::OperatorType::GreaterThan)));
    row.value_field->setText(QStringLiteral("20"));
    accept(sheet);
    settle();
    ASSERT_EQ(table->sortedColumns().size(), 3u);
    auto *indicator = dynamic_cast<DSIndicatorLocalColumn *>(table->sortedColumns()[1]);
    ASSERT_TRUE(indicator);

    showFilters();
    chooseColumn(slot(0), indicator);
    // All values, then the indicator's categories.
    QListWidget *list = slot(0)->filter_table;
    int true_row = -1;
    for (int r = 1; r < list->count(); ++r)
        if (list->item(r)->text().startsWith(QLatin1String("TRUE")))
            true_row = r;
    ASSERT_GT(true_row, 0) << (list->count() > 1 ? list->item(1)->text().toStdString() : std::string("no rows"))
                           << list->count();
    clickRows(list, {true_row});
    EXPECT_EQ(recordCount(), "3 records");
    EXPECT_DOUBLE_EQ(summaryMean(x), (25.0 + 36.0 + 49.0) / 3);

    // Editing the indicator from the Column menu shows its condition, and
    // cancelling leaves it as it was.
    selectColumns({indicator});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    ASSERT_TRUE(sheet->sheet()->isVisible());
    ASSERT_EQ(editor->numberOfRows(), 1);
    EXPECT_EQ(editor->rowAtIndex(0).value_field->text(), "20");
    editor->rowAtIndex(0).value_field->setText(QStringLiteral("40"));
    cancel(sheet);
    settle();
    doc->refreshView(nullptr);
    EXPECT_EQ(recordCount(), "3 records");
}

TEST_F(FilterPane, CancellingANewIndicatorLeavesTheTableAsItWas)
{
    selectColumns({x});
    choose(menu(QStringLiteral("Column")), QStringLiteral("New Indicator Column\u2026"));
    auto *sheet = qobject_cast<DSIndicatorVariableSheetDelegate *>(shownSheet("indicator_variable_sheet_delegate"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(table->sortedColumns().size(), 3u); // made while the sheet is open
    cancel(sheet);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "g"}));
}

// Durations show in the largest unit that divides them.
TEST(PredicateEditorDurations, NormalizeAndConvertBack)
{
    struct Case {
        double seconds;
        double shown;
        int unit;
    };
    for (const Case &c : {Case{7200, 2, DSPredicateEditor::kHours}, Case{90, 90, DSPredicateEditor::kSeconds},
                          Case{1209600, 2, DSPredicateEditor::kWeeks}, Case{0, 0, DSPredicateEditor::kSeconds},
                          Case{-60, -60, DSPredicateEditor::kSeconds}, Case{1.5, 1.5, DSPredicateEditor::kSeconds},
                          Case{259200, 3, DSPredicateEditor::kDays}}) {
        int unit = -1;
        EXPECT_EQ(DSPredicateEditor::normalizedValueForSeconds(c.seconds, &unit), c.shown) << c.seconds;
        EXPECT_EQ(unit, c.unit) << c.seconds;
        EXPECT_EQ(DSPredicateEditor::secondsForNormalizedValue(c.shown, unit), c.seconds);
    }
}

} // namespace
