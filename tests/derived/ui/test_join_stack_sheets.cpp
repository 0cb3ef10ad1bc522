// The join sheet (Join To Table, the Summary's drop hook, Edit Column) and
// the stacked-table sheet (the Table menu), used as a user does.
#include "derived_ui_fixture.h"

#include "DSJoinStackSheets.h"

#include "DSPredicateEditor.h"
#include "DSSummaryModule.h"
#include "DSTableMenuDelegate.h"
#include "rawdata_test_support.h"

#include "DSColumnJoin.h"
#include "DSDataRoot.h"
#include "DSJoinedColumns.h"
#include "DSStackedTable.h"
#include "DSTextColumn.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>
#include <QStandardItemModel>
#include <QTableWidget>

#include <cmath>

namespace {

// The expected values in these tests follow from the rows built here. People has the keys a, b, c,
// b, and Towns has b, a, z with the values 20, 10, 99. The order differs, b repeats, c has no
// partner and z is never asked for, so matching by row position instead of by key would give
// visibly different results.
class JoinSheet : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        // People is kept in its own pointer because table is pointed at Towns further down.
        local = table;
        local->setStringForKey("name", "People");
        addTexts("key", {"a", "b", "c", "b"});
        addNumbers("x", {1, 2, 3, 4});
        foreign = ds_document_tables::createEmptyTable(doc);
        ASSERT_TRUE(foreign);
        foreign->setStringForKey("name", "Towns");
        KEY = rawdata_test_add_texts(foreign, "KEY", {"b", "a", "z"});
        value = rawdata_test_add_numbers(foreign, "value", {20, 10, 99});
        label = rawdata_test_add_texts(foreign, "label", {"bee", "ay", "zed"});
        settle();
        // The foreign table is active: its columns are joined into People.
        table = foreign;
        // The switch comes after the first settle, so both tables and their columns exist before
        // People stops being active. The cancel test relies on Towns being the active table from
        // here on.
        doc->activateTable(foreign);
        settle();
    }
    // qobject_cast gives null for an object of another class, so the tests assert on the result
    // before they touch the sheet.
    DSJoinedColumnSheetDelegate *sheet()
    {
        return qobject_cast<DSJoinedColumnSheetDelegate *>(shownSheet("joined_column_sheet_delegate"));
    }
    // A failed ASSERT leaves only this helper, not the test. The test then goes on to sheet() and
    // stops at its own assertion.
    void openFromMenu()
    {
        // The order counts: the joined columns are later expected as value, then label.
        selectColumns({value, label});
        QMenu *join = menu(QStringLiteral("Join To Table"), menu(QStringLiteral("Column")));
        ASSERT_TRUE(join);
        // Only the other table is offered.
        ASSERT_EQ(join->actions().size(), 1);
        choose(join, QStringLiteral("People..."));
    }
    // The names come in column order, so comparing the whole list checks positions as well as
    // presence.
    std::vector<std::string> localNames()
    {
        std::vector<std::string> out;
        for (DSColumn *column : local->sortedColumns())
            out.push_back(column->name());
        return out;
    }
    // The order of this list matters to the tests, which choose a left side by its position, such
    // as index 1 for "x (People)".
    static std::vector<std::string> lefts(const DSPredicateEditor *editor)
    {
        std::vector<std::string> out;
        for (const auto &t : editor->rowTemplates())
            out.push_back(t.left);
        return out;
    }
    DSTable *local = nullptr, *foreign = nullptr;
    DSColumn *KEY = nullptr, *value = nullptr, *label = nullptr;
};

TEST_F(JoinSheet, JoinToTableMakesJoinedColumnsAtTheFrontAndUndoRemovesThem)
{
    openFromMenu();
    DSJoinedColumnSheetDelegate *s = sheet();
    ASSERT_TRUE(s);
    // This flag tells making columns from editing one; it is false when Edit Column reopens the
    // sheet.
    EXPECT_TRUE(s->columns_are_new);
    EXPECT_EQ(s->local_table, local);
    EXPECT_EQ(s->foreign_table, foreign);
    // Local columns on the left, foreign ones as the values; the first of
    // each is proposed.
    EXPECT_EQ(lefts(s->predicate_editor), (std::vector<std::string>{"key (People)", "x (People)"}));
    // The proposed row is already a complete condition, so the test can accept without touching
    // it.
    ASSERT_EQ(s->predicate_editor->numberOfRows(), 1);
    const auto &row = s->predicate_editor->rowAtIndex(0);
    EXPECT_EQ(row.template_button->currentText(), "key (People)");
    ASSERT_TRUE(row.value_button);
    // Three is the number of columns in Towns, so value and label, the columns being joined, can
    // also serve in the condition.
    EXPECT_EQ(row.value_button->count(), 3);
    EXPECT_EQ(row.value_button->currentText(), "KEY (Towns)");
    accept(s);
    settle();

    // Accepting moves the user to the table that received the columns, although Towns was active
    // when the sheet opened.
    EXPECT_EQ(doc->active_table(), local);
    EXPECT_EQ(localNames(), (std::vector<std::string>{"value", "label", "key", "x"}));
    DSColumn *joined_value = local->columnAtIndex(0);
    DSColumn *joined_label = local->columnAtIndex(1);
    // The kind of a joined column follows its foreign column: the numeric value gives a numeric
    // one, the text label a text one.
    ASSERT_TRUE(dynamic_cast<DSNumericJoinedColumn *>(joined_value));
    ASSERT_TRUE(dynamic_cast<DSTextJoinedColumn *>(joined_label));
    EXPECT_EQ(joined_value->input(), value);
    // Both carry the same condition.
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined_value)->predicateFormat(), "\"key (People)\" == \"KEY (Towns)\"");
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined_label)->predicateFormat(), "\"key (People)\" == \"KEY (Towns)\"");
    // a → 10, b → 20, c has no match, b → 20.
    const std::vector<double> got = values(joined_value);
    // The result has one value per record of People, not of Towns. The repeated key b fetches 20
    // twice and adds no record.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[1], 20);
    // A missing number is NaN, which is unequal even to itself, so it needs isnan instead of a
    // comparison.
    EXPECT_TRUE(std::isnan(got[2]));
    EXPECT_EQ(got[3], 20);
    auto *text = dynamic_cast<DSTextColumn *>(joined_label);
    const char *const *texts = nullptr;
    // The call points texts at the values and returns how many there are, so the count is asserted
    // before indexing. Record 2 is skipped below because its key c has no match and so no label.
    ASSERT_EQ(text->getTextValues(&texts, 0, 4), 4);
    EXPECT_STREQ(texts[0], "ay");
    EXPECT_STREQ(texts[1], "bee");
    EXPECT_STREQ(texts[3], "bee");

    // A single undo removes both columns, so accepting the sheet counts as one step however many
    // columns it makes.
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(localNames(), (std::vector<std::string>{"key", "x"}));
}

TEST_F(JoinSheet, CancelLeavesTheTablesAsTheyWere)
{
    openFromMenu();
    DSJoinedColumnSheetDelegate *s = sheet();
    ASSERT_TRUE(s);
    cancel(s);
    settle();
    EXPECT_EQ(localNames(), (std::vector<std::string>{"key", "x"}));
    // Unlike accepting, cancelling does not switch to People.
    EXPECT_EQ(doc->active_table(), foreign);
    EXPECT_EQ(foreign->sortedColumns().size(), 3u);
}

TEST_F(JoinSheet, EditingChangesTheConditionAndLeavesTheColumnOffTheLeft)
{
    openFromMenu();
    DSJoinedColumnSheetDelegate *s = sheet();
    ASSERT_TRUE(s);
    // Joined on x = value instead: x holds 1 to 4 and value 10, 20, 99, so
    // every record is missing.
    auto &row = s->predicate_editor->rowAtIndex(0);
    row.template_button->setCurrentIndex(1);
    // The left side is changed first and its events are handled before the right side is chosen.
    // The row and its value_button are then looked up afresh, so nothing relies on what was there
    // before the change.
    QApplication::processEvents();
    ASSERT_TRUE(s->predicate_editor->rowAtIndex(0).value_button);
    // Index 1 is value, the second column of Towns after KEY.
    s->predicate_editor->rowAtIndex(0).value_button->setCurrentIndex(1);
    accept(s);
    settle();
    DSColumn *joined_value = local->columnAtIndex(0);
    ASSERT_TRUE(dynamic_cast<DSNumericJoinedColumn *>(joined_value));
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined_value)->predicateFormat(), "\"x (People)\" == \"value (Towns)\"");
    for (double v : values(joined_value))
        EXPECT_TRUE(std::isnan(v));

    // Edit Column… reopens the sheet on it; its sibling is offered on the
    // left, the column itself is not.
    // The joined table shows its Summary now: the column is chosen there.
    table = local;
    doc->session().selectExistingColumns({joined_value});
    settle();
    // The menu title ends in the single ellipsis character, not in three full stops as "People..."
    // does, and the text given here has to match it.
    choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
    s = sheet();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->columns_are_new);
    // A condition on joined_value itself would make the column depend on its own result. The
    // sibling label has no such problem and, standing at the front of People, is listed first.
    EXPECT_EQ(lefts(s->predicate_editor),
              (std::vector<std::string>{"label (People)", "key (People)", "x (People)"}));
    ASSERT_EQ(s->predicate_editor->numberOfRows(), 1);
    // The sheet shows the stored condition on x, not the default proposal, which would be the
    // first column in the list.
    EXPECT_EQ(s->predicate_editor->rowAtIndex(0).template_button->currentText(), "x (People)");
    // Back to key = KEY.
    s->predicate_editor->rowAtIndex(0).template_button->setCurrentIndex(1);
    // Index 1 now means key, because label has taken index 0; in the first sheet the same index
    // meant x.
    QApplication::processEvents();
    s->predicate_editor->rowAtIndex(0).value_button->setCurrentIndex(0);
    accept(s);
    settle();
    // The same column pointer is read as before the edit, so the condition changed in place. The
    // count of four below (value, label, key, x) shows that no second column was made.
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined_value)->predicateFormat(), "\"key (People)\" == \"KEY (Towns)\"");
    EXPECT_EQ(values(joined_value)[1], 20);
    EXPECT_EQ(local->sortedColumns().size(), 4u);
}

TEST_F(JoinSheet, TheSummaryDropOpensTheSheet)
{
    // The opener is a callable that can be unset, so it is checked before the call. Calling it
    // directly stands in for a real drag and drop.
    ASSERT_TRUE(DSSummaryModule::joinSheetOpener());
    EXPECT_TRUE(DSSummaryModule::joinSheetOpener()(doc, local, foreign, {value}));
    DSJoinedColumnSheetDelegate *s = sheet();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->local_table, local);
    EXPECT_EQ(s->columns, (std::vector<DSColumn *>{value}));
    accept(s);
    settle();
    // Only value was handed over, so label is not joined this time.
    EXPECT_EQ(localNames(), (std::vector<std::string>{"value", "key", "x"}));
}

} // namespace

namespace {

// The three tables cover the ways columns can match. More has an x of the same name and kind, a
// "name" of another kind, and a text column nom under a different name; Third has only nom. Their
// 2, 3 and 1 records make it plain which table a stacked record came from.
class StackSheet : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        people = table;
        people->setStringForKey("name", "People");
        addTexts("name", {"a", "b"});
        addNumbers("x", {1, 2});
        more = ds_document_tables::createEmptyTable(doc);
        ASSERT_TRUE(more);
        more->setStringForKey("name", "More");
        rawdata_test_add_numbers(more, "x", {3, 4, 5});
        // Same name, other kind: never stacked under the text column.
        rawdata_test_add_numbers(more, "name", {7, 8, 9});
        rawdata_test_add_texts(more, "nom", {"c", "d", "e"});
        third = ds_document_tables::createEmptyTable(doc);
        ASSERT_TRUE(third);
        third->setStringForKey("name", "Third");
        rawdata_test_add_texts(third, "nom", {"f"});
        settle();
        // A new stacked table starts from the active table, so People is activated once the other
        // two exist.
        doc->activateTable(people);
        settle();
    }
    DSStackedTableSheetDelegate *open()
    {
        choose(menu(QStringLiteral("Table")), QStringLiteral("New Stacked Table..."));
        return qobject_cast<DSStackedTableSheetDelegate *>(shownSheet("stacked_table_sheet_delegate"));
    }
    // The pop-up of a row under the stacked column of that name.
    static QComboBox *popUp(DSStackedTableSheetDelegate *s, int row, const QString &column)
    {
        // The search starts after the check box and table name columns. The result is null both
        // when no header matches and when the cell holds no pop-up, as in an unchecked row.
        for (int at = DSStackedTableSheetDelegate::kFirstStackedColumn; at < s->tables_table->columnCount(); ++at)
            if (s->tables_table->horizontalHeaderItem(at)->text() == column)
                return qobject_cast<QComboBox *>(s->tables_table->cellWidget(row, at));
        return nullptr;
    }
    // Setting the item's check state stands in for a click on the box; the events are then run so
    // that the sheet can respond.
    static void check(DSStackedTableSheetDelegate *s, int row)
    {
        s->tables_table->item(row, DSStackedTableSheetDelegate::kEnabledColumn)->setCheckState(Qt::Checked);
        QApplication::processEvents();
    }
    static std::vector<std::string> texts(DSColumn *column)
    {
        auto *text = dynamic_cast<DSTextColumn *>(column);
        const char *const *v = nullptr;
        // INT64_MAX asks for everything, and the returned count bounds the loop. A column that is
        // not text gives an empty list.
        const int64_t n = text ? text->getTextValues(&v, 0, INT64_MAX) : 0;
        std::vector<std::string> out;
        // A missing text can be a null pointer, which must not be passed to std::string, so it is
        // replaced by a visible marker.
        for (int64_t i = 0; i < n; ++i)
            out.push_back(v[i] ? v[i] : "<missing>");
        return out;
    }
    size_t tableCount() { return doc->data_root()->sortedTables().size(); }
    DSTable *people = nullptr, *more = nullptr, *third = nullptr;
};

TEST_F(StackSheet, NewStackedTableFromTheTableMenu)
{
    DSStackedTableSheetDelegate *s = open();
    ASSERT_TRUE(s);
    // The table already exists while the sheet is open, before anything is accepted.
    ASSERT_TRUE(s->stacked_table);
    EXPECT_TRUE(s->table_is_new);
    // One stacked column per column of the active table, which is the only
    // input; a row per table.
    ASSERT_EQ(s->tables_table->rowCount(), 3);
    // Four columns are the check box, the table name, and one each for the stacked columns name
    // and x.
    ASSERT_EQ(s->tables_table->columnCount(), 4);
    EXPECT_EQ(s->tables_table->horizontalHeaderItem(2)->text(), "name");
    EXPECT_EQ(s->tables_table->horizontalHeaderItem(3)->text(), "x");
    EXPECT_EQ(s->tables_table->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(s->tables_table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(s->tables_table->item(1, 1)->text(), "More");
    EXPECT_FALSE(popUp(s, 1, QStringLiteral("x")));

    // Checking More brings its x in by name, not its numeric "name".
    check(s, 1);
    settle();
    // Third is checked before a choice is made for More, so that it is already an input when nom
    // is chosen and can be filled along with it.
    check(s, 2);
    settle();
    QComboBox *x_more = popUp(s, 1, QStringLiteral("x"));
    ASSERT_TRUE(x_more);
    EXPECT_EQ(x_more->currentText(), "x");
    QComboBox *name_more = popUp(s, 1, QStringLiteral("name"));
    ASSERT_TRUE(name_more);
    EXPECT_EQ(name_more->currentText(), "");
    // A plain QComboBox keeps its items in a QStandardItemModel, which is where the enabled state
    // of one entry can be read. The numeric "name" stays in the list but is disabled.
    auto *items = qobject_cast<QStandardItemModel *>(name_more->model());
    EXPECT_FALSE(items->item(name_more->findText(QStringLiteral("name")))->isEnabled());
    EXPECT_TRUE(items->item(name_more->findText(QStringLiteral("nom")))->isEnabled());
    // Choosing nom for More fills Third's nom too.
    name_more->setCurrentIndex(name_more->findText(QStringLiteral("nom")));
    settle();
    EXPECT_EQ(popUp(s, 2, QStringLiteral("name"))->currentText(), "nom");
    // The blank item takes More's x out.
    QComboBox *x_again = popUp(s, 1, QStringLiteral("x"));
    x_again->setCurrentIndex(0);
    settle();
    EXPECT_EQ(popUp(s, 1, QStringLiteral("x"))->currentText(), "");

    // The pointer is taken before accepting, so the checks that follow do not need the closed
    // sheet.
    DSStackedTable *stacked = s->stacked_table;
    accept(s);
    settle();
    ASSERT_EQ(tableCount(), 4u);
    EXPECT_EQ(doc->data_root()->sortedTables().back(), stacked);
    EXPECT_EQ(doc->active_table(), stacked);
    EXPECT_EQ(stacked->name(), "New Stacked Table");
    const std::vector<DSColumn *> columns = stacked->sortedColumns();
    // Two origin columns come first, followed by the stacked name and x.
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_TRUE(dynamic_cast<DSTextSourceNameColumn *>(columns[0]));
    EXPECT_TRUE(dynamic_cast<DSNumericSourceIndexColumn *>(columns[1]));
    EXPECT_EQ(texts(columns[0]), (std::vector<std::string>{"People", "People", "More", "More", "More", "Third"}));
    // The source index counts from 1 and starts again with each table: 1, 2 for People, 1, 2, 3
    // for More and 1 for Third.
    EXPECT_EQ(values(columns[1]), (std::vector<double>{1, 2, 1, 2, 3, 1}));
    EXPECT_EQ(columns[2]->name(), "name");
    EXPECT_EQ(texts(columns[2]), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    const std::vector<double> xs = values(columns[3]);
    // Only People still supplies x. The three records of More and the one of Third keep their
    // places as missing values, so the columns stay the same length.
    ASSERT_EQ(xs.size(), 6u);
    EXPECT_EQ(xs[0], 1);
    EXPECT_EQ(xs[1], 2);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_TRUE(std::isnan(xs[i])) << i;

    // The edit item opens the sheet on it, without the origin columns.
    choose(menu(QStringLiteral("Table")), QStringLiteral("Edit Stacked Table..."));
    s = qobject_cast<DSStackedTableSheetDelegate *>(shownSheet("stacked_table_sheet_delegate"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->table_is_new);
    EXPECT_EQ(s->stacked_table, stacked);
    EXPECT_EQ(s->tables_table->rowCount(), 3);
    // With the two origin columns included this would be six.
    EXPECT_EQ(s->tables_table->columnCount(), 4);
    cancel(s);
    settle();
    // So does Raw Data's padlock, which stays locked.
    QAbstractButton *padlock = controller()->edit_table_button();
    ASSERT_TRUE(padlock && padlock->isEnabled());
    QTest::mouseClick(padlock, Qt::LeftButton);
    s = qobject_cast<DSStackedTableSheetDelegate *>(shownSheet("stacked_table_sheet_delegate"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stacked_table, stacked);
    EXPECT_FALSE(s->table_is_new);
    // The click opens the sheet instead of toggling the button, so it must not be left checked.
    EXPECT_FALSE(padlock->isChecked());
    cancel(s);
    settle();
    EXPECT_EQ(doc->active_table(), stacked);
    EXPECT_EQ(stacked->sortedColumns().size(), 4u);

    // One undo removes the whole table even though two edit sheets were opened and cancelled
    // since, so cancelling left no undo step of its own.
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(tableCount(), 3u);
}

TEST_F(StackSheet, CancelMakesNoTable)
{
    DSStackedTableSheetDelegate *s = open();
    ASSERT_TRUE(s);
    s->select_all_button->click();
    settle();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(s->tables_table->item(row, 0)->checkState(), Qt::Checked);
    s->deselect_all_button->click();
    settle();
    // Even the active table, which starts out checked, can be cleared, so the cancel below happens
    // with its row unchecked.
    EXPECT_EQ(s->tables_table->item(0, 0)->checkState(), Qt::Unchecked);
    cancel(s);
    settle();
    EXPECT_EQ(tableCount(), 3u);
    EXPECT_EQ(doc->active_table(), people);
    EXPECT_EQ(people->sortedColumns().size(), 2u);
}

} // namespace
