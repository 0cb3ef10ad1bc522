// The recode, concatenate and composition sheets, opened from the Column
// and Table menus and filled in as a user does.
#include "derived_ui_fixture.h"

#include "DSCompositionSheets.h"
#include "DSRecodeConcatenateSheets.h"

#include "DSExplanatoryColumnVariable.h"
#include "DSNumericRecodeColumn.h"
#include "DSRegressionModel.h"
#include "DSTextCombinationColumns.h"
#include "DSTimeCompositionColumn.h"

#include "store/DSManagedObjectContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cmath>

namespace {

class RecodeConcatenateCompose : public DerivedWindow {
protected:
    // The base SetUp comes first because the columns are added to the table it prepares. The four
    // records of year, month and day form real dates, among them 29 February 2024, and the last
    // region is null to stand for a missing value.
    void SetUp() override
    {
        DerivedWindow::SetUp();
        region = addTexts("region", {"south", "north", "south", nullptr});
        town = addTexts("town", {"Ayr", "Bow", "Cly", "Dun"});
        year = addNumbers("year", {2020, 2021, 2024, 2023});
        month = addNumbers("month", {1, 6, 2, 12});
        day = addNumbers("day", {15, 30, 29, 31});
        // The recode tests work on region and town, so both are marked as categories. year is not,
        // and the first test expects the recode item to be disabled for it.
        region->setTreat_as_categories(true);
        town->setTreat_as_categories(true);
        settle();
    }
    // A column that is not text gives an empty vector. A null text becomes "<null>", so it can be
    // told apart from an empty string.
    static std::vector<std::string> textsOf(DSColumn *column)
    {
        auto *text = dynamic_cast<DSTextColumn *>(column);
        const char *const *texts = nullptr;
        const int64_t n = text ? text->getTextValues(&texts, 0, column->table()->numberOfRecords()) : 0;
        std::vector<std::string> out;
        for (int64_t i = 0; i < n; ++i)
            out.emplace_back(texts[i] ? texts[i] : "<null>");
        return out;
    }
    // Types into a cell of the recode sheet's table.
    static void type(DSRecodeVariableSheetDelegate *s, int row, int column, const QString &text)
    {
        // An ASSERT in a helper returns from the helper alone; the calling test runs on and is
        // still reported as failed.
        QTableWidgetItem *cell = s->table->item(row, column);
        ASSERT_TRUE(cell);
        // setText works on a read-only item too, so the flag is checked here. Without this a test
        // could fill a cell that a user cannot edit.
        ASSERT_TRUE(cell->flags() & Qt::ItemIsEditable);
        cell->setText(text);
        QApplication::processEvents();
    }
    // Finds a row by its input value, so the tests do not depend on how the sheet orders the
    // values. It returns -1 when the value is not listed.
    static int rowOf(DSRecodeVariableSheetDelegate *s, const QString &value)
    {
        for (int r = 0; r < s->table->rowCount(); ++r)
            if (s->table->item(r, DSRecodeVariableSheetDelegate::kInputValue)->text() == value)
                return r;
        return -1;
    }
    // The column buttons keep each column's index as item data. Searching by that rather than by
    // name finds the right entry wherever the sheet sorts it, and a column that is not offered
    // fails with its name.
    static void pick(QComboBox *button, DSColumn *column)
    {
        const int at = button->findData(qlonglong(column->index()));
        ASSERT_GE(at, 0) << column->name();
        button->setCurrentIndex(at);
    }
    DSColumn *region = nullptr, *town = nullptr, *year = nullptr, *month = nullptr, *day = nullptr;
};

TEST_F(RecodeConcatenateCompose, RecodeSheetGivesCodesToTheValues)
{
    selectColumns({year});
    EXPECT_FALSE(item(menu(QStringLiteral("Column")), QStringLiteral("Recode Column\u2026"))->isEnabled());
    selectColumns({region});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Recode Column\u2026"));
    auto *s = qobject_cast<DSRecodeVariableSheetDelegate *>(shownSheet("recode_variable_sheet_delegate"));
    ASSERT_TRUE(s);
    // One row for each distinct value and one for missing: south occurs twice in the data but is
    // listed once.
    ASSERT_EQ(s->table->rowCount(), 3);
    const int north = rowOf(s, QStringLiteral("north")), south = rowOf(s, QStringLiteral("south")),
              missing = rowOf(s, QStringLiteral("Missing"));
    ASSERT_GE(north, 0);
    ASSERT_GE(south, 0);
    ASSERT_GE(missing, 0);
    // Nothing to save before the first code; a label needs a code.
    EXPECT_FALSE(s->save_button->isEnabled());
    EXPECT_FALSE(s->table->item(south, DSRecodeVariableSheetDelegate::kOutputLabel)->flags() & Qt::ItemIsEditable);
    type(s, south, DSRecodeVariableSheetDelegate::kOutputValue, QStringLiteral("5"));
    EXPECT_TRUE(s->save_button->isEnabled());
    type(s, south, DSRecodeVariableSheetDelegate::kOutputLabel, QStringLiteral("Southern"));
    // Smart recode keeps 5 and numbers north after what comes before it.
    s->smart_recode_button->click();
    QApplication::processEvents();
    EXPECT_EQ(s->table->item(north, DSRecodeVariableSheetDelegate::kOutputValue)->text(), "1");
    EXPECT_EQ(s->table->item(north, DSRecodeVariableSheetDelegate::kOutputLabel)->text(), "north");
    // Smart recode gives no code to the missing row, which is why the fourth record is NaN in the
    // finished column.
    EXPECT_EQ(s->table->item(missing, DSRecodeVariableSheetDelegate::kOutputValue)->text(), "");
    // Not a number: the code goes, and comes back.
    type(s, north, DSRecodeVariableSheetDelegate::kOutputValue, QStringLiteral("x"));
    EXPECT_EQ(s->table->item(north, DSRecodeVariableSheetDelegate::kOutputValue)->text(), "");
    type(s, north, DSRecodeVariableSheetDelegate::kOutputValue, QStringLiteral("1"));
    accept(s);
    settle();

    // The new column is inserted directly after its source, so it is looked up by position instead
    // of at the end of the table.
    auto *made = dynamic_cast<DSNumericRecodeColumn *>(table->columnAtIndex(region->index() + 1));
    ASSERT_TRUE(made);
    // The records are south, north, south and null, which the codes above turn into 5, 1, 5 and
    // NaN.
    const std::vector<double> coded = values(made);
    ASSERT_EQ(coded.size(), 4u);
    EXPECT_EQ(coded[0], 5);
    EXPECT_EQ(coded[1], 1);
    EXPECT_EQ(coded[2], 5);
    EXPECT_TRUE(std::isnan(coded[3]));
    // Labels are keyed by the code written as text. at() throws if the key is absent, so a lost
    // label fails the test as well.
    EXPECT_EQ(made->category_labels().dictionaryValue().at("5").stringValue(), "Southern");
    EXPECT_EQ(doc->selectedColumns(), QList<DSColumn *>{made});

    // Edit Column... shows the codes; Cancel keeps them as they were.
    selectColumns({made});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    // The same delegate serves for making and for editing, so s stays usable after the sheet has
    // been closed.
    ASSERT_EQ(shownSheet("recode_variable_sheet_delegate"), s);
    EXPECT_EQ(s->table->item(rowOf(s, QStringLiteral("south")), DSRecodeVariableSheetDelegate::kOutputValue)->text(),
              "5");
    // Clearing removes the codes in the sheet, which again leaves nothing to save. The column must
    // keep its 5 after Cancel, which shows that the sheet's edits reach it on accept and not while
    // typing.
    s->clear_button->click();
    QApplication::processEvents();
    EXPECT_FALSE(s->save_button->isEnabled());
    cancel(s);
    settle();
    EXPECT_EQ(values(made)[0], 5);

    // One undo must remove the whole column. It would fall short if the codes had been recorded as
    // separate steps or if the cancelled edit had left a step of its own.
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"region", "town", "year", "month", "day"}));
}

TEST_F(RecodeConcatenateCompose, CancellingANewRecodeLeavesNothing)
{
    // The fixture's own columns may already have filled the undo stack, so the state is compared
    // with what it was before the sheet opened, not with false.
    const bool could_undo = doc->undoManager()->canUndo();
    selectColumns({region});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Recode Column\u2026"));
    auto *s = qobject_cast<DSRecodeVariableSheetDelegate *>(shownSheet("recode_variable_sheet_delegate"));
    ASSERT_TRUE(s);
    // Gives the sheet some codes first, so that Cancel has real work to discard.
    s->smart_recode_button->click();
    QApplication::processEvents();
    cancel(s);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"region", "town", "year", "month", "day"}));
    EXPECT_EQ(doc->undoManager()->canUndo(), could_undo);
}

TEST_F(RecodeConcatenateCompose, ConcatenateSubmenuAndSheet)
{
    selectColumns({region, town});
    QMenu *concatenate = menu(QStringLiteral("Concatenate"), menu(QStringLiteral("Column")));
    ASSERT_TRUE(concatenate);
    // This entry makes the column at once, without a sheet; the result is checked straight after
    // the choice.
    choose(concatenate, QStringLiteral("With Hyphens"));
    DSColumn *hyphens = table->columnAtIndex(town->index() + 1);
    ASSERT_TRUE(dynamic_cast<DSTextConcatenationColumn *>(hyphens));
    // A missing part counts as empty but keeps its separator: the null region and "Dun" give
    // "-Dun", not "Dun" and not a null.
    EXPECT_EQ(textsOf(hyphens), (std::vector<std::string>{"south-Ayr", "north-Bow", "south-Cly", "-Dun"}));
    EXPECT_EQ(hyphens->name(), "region-town");
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"region", "town", "year", "month", "day"}));

    // Another separator through the sheet; Cancel makes nothing.
    selectColumns({region, town});
    choose(menu(QStringLiteral("Concatenate"), menu(QStringLiteral("Column"))), QStringLiteral("Other Separator\u2026"));
    auto *s = qobject_cast<DSConcatenateColumnsSheetDelegate *>(shownSheet("concatenate_columns_sheet_delegate"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text_field->text(), "");
    s->text_field->setText(QStringLiteral(" / "));
    // The separator was already typed, so five columns afterwards show that Cancel dropped a sheet
    // that was ready to be accepted.
    cancel(s);
    settle();
    EXPECT_EQ(names().size(), 5u);
    selectColumns({region, town});
    choose(menu(QStringLiteral("Concatenate"), menu(QStringLiteral("Column"))), QStringLiteral("Other Separator\u2026"));
    s->text_field->setText(QStringLiteral(" / "));
    accept(s);
    settle();
    DSColumn *slashes = table->columnAtIndex(town->index() + 1);
    ASSERT_TRUE(dynamic_cast<DSTextConcatenationColumn *>(slashes));
    // The spaces around the slash belong to the separator and must not be trimmed.
    EXPECT_EQ(textsOf(slashes)[0], "south / Ayr");

    // Edit Column... shows the separator and changes it.
    selectColumns({slashes});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    ASSERT_EQ(shownSheet("concatenate_columns_sheet_delegate"), s);
    EXPECT_EQ(s->text_field->text(), " / ");
    s->text_field->setText(QStringLiteral(":"));
    // Accepting an edit changes the existing column in place, so slashes still points to it both
    // here and after the undo.
    accept(s);
    settle();
    EXPECT_EQ(textsOf(slashes)[1], "north:Bow");
    // This undo takes back the edit alone: the column stays and its separator is " / " again.
    // Making the column and editing it are two separate steps.
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(textsOf(slashes)[1], "north / Bow");
}

// Walks the sheet from its opening state through the year and month choices to a finished column,
// then edits and cancels. The button ids carry meaning: in the year matrix 1 is a constant year, 2
// a two-digit and 4 a four-digit year; in the other matrix 0 is nothing and 12 a month.
TEST_F(RecodeConcatenateCompose, ComposedDateFromTheTableMenu)
{
    selectColumns({year, month, day});
    choose(menu(QStringLiteral("Table")), QStringLiteral("New Date Composition Column..."));
    auto *s = qobject_cast<DSComposeDateColumnSheetDelegate *>(shownSheet("compose_date_column_sheet_delegate"));
    ASSERT_TRUE(s);
    // A constant year, nothing within the year; the selection comes first.
    EXPECT_EQ(s->year_matrix->checkedId(), 1);
    EXPECT_EQ(s->subyear_matrix->checkedId(), 0);
    EXPECT_TRUE(s->constant_year_field->isEnabled());
    EXPECT_FALSE(s->four_digit_year_button->isEnabled());
    // Entry 1 is the first of the selected columns. A text column such as region cannot supply a
    // month and is not offered.
    EXPECT_EQ(s->month_button->itemText(1), "year");
    EXPECT_EQ(s->month_button->findText(QStringLiteral("region")), -1);
    // The two-digit window is 100 years long.
    s->year_matrix->button(2)->click();
    s->two_digit_year_start_field->setValue(1950);
    // Both ends count, so the other end lies 99 years away: 1950 + 99 = 2049, and in the other
    // direction 2010 - 99 = 1911.
    EXPECT_EQ(s->two_digit_year_end_field->value(), 2049);
    s->two_digit_year_end_field->setValue(2010);
    EXPECT_EQ(s->two_digit_year_start_field->value(), 1911);
    // Neither end leaves the years 1 to 9999.
    s->two_digit_year_end_field->setValue(50);
    // An end of 50 would need the start to be -49. The start stops at 1, and the end is pushed up
    // to 100 to keep the window's length.
    EXPECT_EQ(s->two_digit_year_end_field->value(), 100);
    EXPECT_EQ(s->two_digit_year_start_field->value(), 1);
    s->two_digit_year_start_field->setValue(9990);
    // The same at the top: a start of 9990 would need the end to be 10089, so the end stops at
    // 9999 and the start falls back to 9900.
    EXPECT_EQ(s->two_digit_year_end_field->value(), 9999);
    EXPECT_EQ(s->two_digit_year_start_field->value(), 9900);

    // Choosing the four-digit year enables its column button. Each choice has to come before the
    // button it unlocks can be used, as with the month and the day below.
    s->year_matrix->button(4)->click();
    EXPECT_TRUE(s->four_digit_year_button->isEnabled());
    pick(s->four_digit_year_button, year);
    s->subyear_matrix->button(12)->click();
    EXPECT_TRUE(s->month_button->isEnabled());
    EXPECT_FALSE(s->day_of_month_button->isEnabled());
    // The day has no button of its own in the matrix; it is a tick added to the month choice, and
    // the tick is what enables the day's column button.
    s->day_of_month_checkbox->setChecked(true);
    EXPECT_TRUE(s->day_of_month_button->isEnabled());
    pick(s->month_button, month);
    pick(s->day_of_month_button, day);
    accept(s);
    settle();
    auto *made = dynamic_cast<DSTimeCompositionColumn *>(table->columnAtIndex(day->index() + 1));
    ASSERT_TRUE(made);
    // The matrix says 12, and the ticked day box makes the stored type 13.
    EXPECT_EQ(made->subyear_input_type(), 13);
    EXPECT_EQ(made->name(), "date(year, month, day)");
    // 30 June 2021 and 29 February 2024 are dates; 31 December 2023 too.
    const ds_gregorian_date_s *g = nullptr;
    ASSERT_EQ(made->getGregorianDates(&g, 0, 4), 4);
    EXPECT_EQ(g[1].year, 2021);
    EXPECT_EQ(g[1].month, 6);
    EXPECT_EQ(g[1].day, 30);
    EXPECT_EQ(g[2].month, 2);
    EXPECT_EQ(g[2].day, 29);

    // Edit Column... shows month with the box ticked; Cancel keeps it.
    selectColumns({made});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    ASSERT_EQ(shownSheet("compose_date_column_sheet_delegate"), s);
    // The stored 13 is taken apart again into button 12 and the ticked box.
    EXPECT_EQ(s->subyear_matrix->checkedId(), 12);
    EXPECT_TRUE(s->day_of_month_checkbox->isChecked());
    EXPECT_EQ(s->month_button->currentText(), "month");
    // A real change is made before Cancel, so the unchanged 13 below shows that it was discarded.
    s->subyear_matrix->button(0)->click();
    cancel(s);
    settle();
    EXPECT_EQ(made->subyear_input_type(), 13);

    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"region", "town", "year", "month", "day"}));
}

TEST_F(RecodeConcatenateCompose, ComposedTimeFromTheTableMenu)
{
    DSColumn *hour = addNumbers("hour", {9, 12, 0, 23});
    DSColumn *minute = addNumbers("minute", {5, 30, 0, 59});
    // With no selection there is no column to insert after, so the new column is expected at the
    // end of the table.
    selectColumns({});
    choose(menu(QStringLiteral("Table")), QStringLiteral("New Time Composition Column..."));
    auto *s = qobject_cast<DSComposeTimeColumnSheetDelegate *>(shownSheet("compose_time_column_sheet_delegate"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->hour_matrix->checkedId(), 24);
    EXPECT_FALSE(s->am_pm_button->isEnabled());
    EXPECT_FALSE(s->date_button->isEnabled());
    // A text column is offered for AM/PM, never for the hours.
    EXPECT_GE(s->am_pm_button->findText(QStringLiteral("region")), 0);
    EXPECT_EQ(s->hour24_button->findText(QStringLiteral("region")), -1);
    pick(s->hour24_button, hour);
    pick(s->minute_button, minute);
    accept(s);
    settle();
    auto *made = dynamic_cast<DSTimeCompositionColumn *>(table->sortedColumns().back());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTimeOfDay());
    EXPECT_TRUE(made->has_minute_input());
    // No column was picked for the seconds, so that input stays unset and the times below are
    // whole minutes.
    EXPECT_FALSE(made->has_second_input());
    const double *v = nullptr, *iv = nullptr;
    ASSERT_EQ(made->getTimeValues(&v, &iv, 0, 4), 4);
    // Times of day are seconds since midnight: 9:05 is 32700 and 23:59 is 86340.
    EXPECT_EQ(v[0], 9 * 3600 + 5 * 60);
    EXPECT_EQ(v[3], 23 * 3600 + 59 * 60);
    doc->undoManager()->undo();
    settle();
    // Seven is the fixture's five columns plus hour and minute; the undo removes the composed
    // column and nothing else.
    EXPECT_EQ(names().size(), 7u);
}

TEST_F(RecodeConcatenateCompose, IncludeInModelAddsTheColumnsToTheChosenModel)
{
    selectColumns({year});
    // There is no model yet, so the submenu has nothing to offer and is disabled.
    EXPECT_FALSE(item(menu(QStringLiteral("Column")), QStringLiteral("Include in Model"))->isEnabled());
    auto *model = doc->managedObjectContext()->insertNewObject<DSRegressionModel>("DSRegressionModel");
    ASSERT_TRUE(model);
    model->setDefaultValues();
    model->setIndex(0);
    model->setObjectForKey("table", table);
    model->setName("day model");
    model->insertNewOutcomeVariableWithColumn(day);
    // month starts in the model but switched off, so the menu has to deal with a variable that
    // already exists as well as with new ones.
    model->insertNewExplanatoryVariableWithColumn(month)->setIs_included(false);
    settle();

    selectColumns({year, month, region});
    // The menu is looked up again after settle(), so that it reflects the model that has just been
    // added.
    QMenu *include = menu(QStringLiteral("Include in Model"), menu(QStringLiteral("Column")));
    ASSERT_TRUE(include);
    // One entry for the single model; the choice below goes by the model's name.
    ASSERT_EQ(include->actions().size(), 1);
    choose(include, QStringLiteral("day model"));
    // month, left out before, is included again; region and year are new, in
    // the order of the table.
    std::vector<std::pair<std::string, bool>> variables;
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
        if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v))
            variables.emplace_back(cv->column()->name(), cv->is_included());
    // month keeps its first place and is not added twice.
    EXPECT_EQ(variables, (std::vector<std::pair<std::string, bool>>{{"month", true}, {"region", true}, {"year", true}}));
    // A single undo takes back the whole choice: the two new variables disappear and month is
    // switched off again.
    doc->undoManager()->undo();
    settle();
    ASSERT_EQ(model->sortedExplanatoryVariables().size(), 1u);
    EXPECT_FALSE(dynamic_cast<DSExplanatoryColumnVariable *>(model->sortedExplanatoryVariables()[0])->is_included());
}

TEST_F(RecodeConcatenateCompose, ConvertToNumbersFromTheColumnMenu)
{
    // The empty text is the edge case: it must become a missing number, not zero.
    DSColumn *typed = addTexts("typed", {"4", "5.5", "", "7"});
    selectColumns({typed});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Convert to Numbers"));
    // The conversion takes the place of the text column and keeps its name. The result is looked
    // up in the table again, and typed is not used from here on.
    DSColumn *made = table->sortedColumns().back();
    ASSERT_TRUE(dynamic_cast<DSNumericColumn *>(made));
    EXPECT_EQ(made->name(), "typed");
    const std::vector<double> v = values(made);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1], 5.5);
    EXPECT_TRUE(std::isnan(v[2]));
    doc->undoManager()->undo();
    settle();
    EXPECT_TRUE(dynamic_cast<DSTextColumn *>(table->sortedColumns().back()));
    // The undo must bring back the texts themselves, not just the column's type.
    EXPECT_EQ(textsOf(table->sortedColumns().back())[1], "5.5");
}

} // namespace

namespace {

// Tab goes from a code to its label and from a label to the next row's
// code; Return goes down the same column; the last row stops.
TEST_F(RecodeConcatenateCompose, RecodeTableTabAndReturnCarryEditingOn)
{
    selectColumns({town});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Recode Column\u2026"));
    auto *s = qobject_cast<DSRecodeVariableSheetDelegate *>(shownSheet("recode_variable_sheet_delegate"));
    ASSERT_TRUE(s);
    QTableWidget *t = s->table;
    // town has four different values and no null, so there is no row for missing values.
    ASSERT_EQ(t->rowCount(), 4);
    // The open editor: the visible line edit in the table.
    auto editor = [t]() -> QLineEdit * {
        // Line edits of finished cells may still be children of the table until Qt deletes them,
        // so visibility decides which one is open.
        for (QLineEdit *field : t->findChildren<QLineEdit *>())
            if (field->isVisible())
                return field;
        return nullptr;
    };
    auto at = [t] { return std::make_pair(t->currentRow(), t->currentColumn()); };
    auto press = [&](const char *typed, Qt::Key key) {
        // The editor is looked up on each press because moving to another cell opens a different
        // line edit.
        QLineEdit *field = editor();
        ASSERT_TRUE(field && field->isVisible());
        // Selecting all first makes the typed text replace the cell's content instead of adding to
        // it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(typed));
        QTest::keyClick(field, key);
        // Pending events are run here, so the next cell's editor can be open by the time the
        // caller checks for it or presses again.
        QApplication::processEvents();
        QApplication::processEvents();
    };
    const int code = DSRecodeVariableSheetDelegate::kOutputValue, label = DSRecodeVariableSheetDelegate::kOutputLabel;
    // The first editor is opened by hand. From then on the table itself has to open the next one,
    // and a press without an open editor fails.
    t->setCurrentCell(0, code);
    t->editItem(t->item(0, code));
    press("7", Qt::Key_Tab);
    EXPECT_EQ(t->item(0, code)->text(), "7");
    EXPECT_EQ(at(), std::make_pair(0, label));
    EXPECT_TRUE(editor());
    press("Seven", Qt::Key_Tab);
    EXPECT_EQ(t->item(0, label)->text(), "Seven");
    EXPECT_EQ(at(), std::make_pair(1, code));
    press("8", Qt::Key_Return);
    EXPECT_EQ(t->item(1, code)->text(), "8");
    EXPECT_EQ(at(), std::make_pair(2, code));
    EXPECT_TRUE(editor());
    press("9", Qt::Key_Return);
    EXPECT_EQ(at(), std::make_pair(3, code));
    // The last row: Return ends the editing there.
    press("10", Qt::Key_Return);
    // The text must be stored even though there is no further row to move to.
    EXPECT_EQ(t->item(3, code)->text(), "10");
    EXPECT_EQ(at(), std::make_pair(3, code));
    EXPECT_FALSE(editor());
    cancel(s);
}

} // namespace
