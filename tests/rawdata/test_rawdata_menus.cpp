// The Raw Data module's menus and the formatting panel, reached through a
// document window's menu bar by their titles as a user does.
#include "rawdata_test_support.h"

#include "DSApplicationMenus.h"
#include "DSColumnFormatController.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSMissingValuesSheetDelegate.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "ds_column_index.h"
#include "DSExpression.h"
#include "DSCompoundPredicate.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSLocale.h"
#include "DSNumericDataColumn.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a real document window through its menu bar: a test finds a menu by title, triggers an
// item, then checks the table, the columns or the clipboard. SetUp opens an untitled document with
// two numeric columns of three rows, x = 1, 2, 99 and w = 1, 1, 2, and the expected figures below
// rest on those values. The usual order is selectColumn, menu, choose, because menu sends
// aboutToShow and the items should be read with the new selection in place. choose ends in settle,
// so one command's changes and undo group are finished before the next begins.
class RawDataMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rawdata_test_ensure_application(); }
    void SetUp() override
    {
        app = std::make_unique<DSApplicationMenus>();
        app->initializeControllers();
        DSError error;
        doc = app->documentController()->openUntitledDocumentAndDisplay(true, &error);
        ASSERT_TRUE(doc) << error.message;
        table = doc->active_table();
        ASSERT_TRUE(table);
        x = addNumbers("x", {1, 2, 99});
        w = addNumbers("w", {1, 1, 2});
        // The columns were added straight to the table, not by a command, so the view is refreshed
        // by hand before the first settle.
        doc->refreshView(nullptr);
        settle();
    }
    void TearDown() override
    {
        // Documents are closed while the controller that lists them still exists; only then are
        // the controllers torn down and the application object released.
        for (DSStatDocument *each : app->documentController()->documents())
            each->close();
        app->teardownControllers();
        app.reset();
    }
    DSColumn *addNumbers(const char *name, const std::vector<double> &values)
    {
        return rawdata_test_add_numbers(table, name, values);
    }
    // The order matters: queued Qt events run first, then the changes they left pending are
    // processed, and the undo group is ended last so that those changes fall inside it.
    void settle()
    {
        QApplication::processEvents();
        doc->processPendingChanges();
        doc->undoManager()->endEventGroup();
    }
    // Finds a menu by title among the items of another menu, or on the menu bar when none is
    // given. A null outer menu therefore also means the menu bar, so a nested lookup whose outer
    // menu is not found searches there. Returns null when no title matches.
    QMenu *menu(const QString &title, QMenu *in = nullptr)
    {
        const QList<QAction *> items = in ? in->actions() : doc->document_window()->menuBar()->actions();
        for (QAction *top : items) {
            // The mnemonic mark is removed before comparing, so a title such as "&View" matches
            // "View".
            if (top->menu() && QString(top->text()).remove(QLatin1Char('&')) == title) {
                // The menu is not really popped up, so the signal is sent by hand; whatever
                // updates the items on opening gets to run before the caller reads them.
                emit top->menu()->aboutToShow();
                return top->menu();
            }
        }
        return nullptr;
    }
    // Matches the whole text, with no mnemonic removed. A null menu counts as an empty one and
    // gives null, so a failed menu lookup can be passed straight in.
    QAction *item(QMenu *m, const QString &title)
    {
        for (QAction *each : m ? m->actions() : QList<QAction *>())
            if (each->text() == title)
                return each;
        return nullptr;
    }
    // Triggering a disabled action does nothing in Qt, so the enabled state is asserted first;
    // otherwise a dead command would show up only as a puzzling failure later. A failed assertion
    // here leaves this helper, not the calling test.
    void choose(QMenu *m, const QString &title)
    {
        QAction *found = item(m, title);
        ASSERT_TRUE(found) << title.toStdString();
        ASSERT_TRUE(found->isEnabled()) << title.toStdString();
        found->trigger();
        settle();
    }
    DSRawDataViewController *controller()
    {
        DSRawDataModule *module = rawdata_test_module(doc);
        return module ? module->raw_data_controller() : nullptr;
    }
    // Chooses one column as the sole selection. The records table is rebuilt first so that column
    // indices match the table's present columns. Only indices 0 to 9 are tried, and a column
    // outside them is left unselected without a failure, so tests must keep their tables small.
    void selectColumn(DSColumn *column)
    {
        DSRawDataViewController *c = controller();
        ASSERT_TRUE(c);
        c->rebuildRecordsTable();
        for (int i = 0; i < 10; ++i)
            if (c->columnForTableColumnIndex(uint64_t(i)) == column)
                c->selectTableColumns({i}, false);
    }

    // The fixture owns only the application object. The document, table and column pointers below
    // are borrowed and must not be used after TearDown has closed the documents.
    std::unique_ptr<DSApplicationMenus> app;
    DSStatDocument *doc = nullptr;
    DSTable *table = nullptr;
    DSColumn *x = nullptr, *w = nullptr;
};

TEST_F(RawDataMenus, ModuleMenuIsOnTheMenuBar)
{
    QMenu *raw = menu(QStringLiteral("Raw Data"));
    ASSERT_TRUE(raw);
    // Without a chosen column the column commands cannot act.
    EXPECT_FALSE(item(raw, QStringLiteral("Missing Values\u2026"))->isEnabled());
    EXPECT_FALSE(item(raw, QStringLiteral("Drop Selected Rows"))->isEnabled());
    // The command returns while its dialog is still open, which is why the dialog can be looked up
    // as the active modal widget on the next line.
    choose(raw, QStringLiteral("New Column\u2026"));
    QDialog *new_column = QApplication::activeModalWidget() ? qobject_cast<QDialog *>(QApplication::activeModalWidget())
                                                            : nullptr;
    ASSERT_TRUE(new_column);
    EXPECT_EQ(new_column->objectName(), "CreateDataColumnSheet");
    // Rejecting ends the modal state without making a column, so the later steps meet no open
    // dialog and a table that still has just x and w.
    new_column->reject();
    settle();

    selectColumn(x);
    // The menu is fetched again after the selection changed, because its items were last updated
    // when no column was chosen.
    raw = menu(QStringLiteral("Raw Data"));
    choose(raw, QStringLiteral("Missing Values\u2026"));
    auto *sheet = qobject_cast<DSMissingValuesSheetDelegate *>(
        doc->sheetDelegate(QStringLiteral("missing_values_sheet_delegate")));
    ASSERT_TRUE(sheet && sheet->sheet());
    EXPECT_TRUE(sheet->sheet()->isVisible());
    // The sheet must hold exactly the chosen column; an extra or stale column would make its rule
    // land in the wrong place.
    EXPECT_EQ(sheet->columns, QList<DSColumn *>{x});
    sheet->closeSheet();

    // Treat As > Categories, then back to plain numbers. A refresh of the
    // records forgets the chosen columns, so each command chooses again.
    selectColumn(x);
    QMenu *treat = menu(QStringLiteral("Treat As"), menu(QStringLiteral("Raw Data")));
    ASSERT_TRUE(treat);
    choose(treat, QStringLiteral("Categories"));
    EXPECT_TRUE(x->treat_as_categories());
    // Chosen again before the menu is read, so that the check mark speaks for x and not for an
    // empty selection.
    selectColumn(x);
    treat = menu(QStringLiteral("Treat As"), menu(QStringLiteral("Raw Data")));
    EXPECT_TRUE(item(treat, QStringLiteral("Categories"))->isChecked());
    choose(treat, QStringLiteral("Numeric Data"));
    EXPECT_FALSE(x->treat_as_categories());

    // Row Multiplier > w, then None.
    QMenu *multiplier = menu(QStringLiteral("Row Multiplier"), menu(QStringLiteral("Raw Data")));
    ASSERT_TRUE(multiplier);
    // One choice has two effects: it names w as the weights column and switches weighting on. None
    // has to undo both, hence the paired checks after each command.
    choose(multiplier, QStringLiteral("w"));
    EXPECT_EQ(table->frequency_weights_column(), w);
    EXPECT_TRUE(table->apply_frequency_weights());
    multiplier = menu(QStringLiteral("Row Multiplier"), menu(QStringLiteral("Raw Data")));
    choose(multiplier, QStringLiteral("None"));
    EXPECT_EQ(table->frequency_weights_column(), nullptr);
    EXPECT_FALSE(table->apply_frequency_weights());
}

// Each item's title states the action it would take, so the tests read the state first, choose the
// matching title and expect the state to flip.
TEST_F(RawDataMenus, ViewMenuLocksAndShowsTheFormattingPanel)
{
    QMenu *view = menu(QStringLiteral("View"));
    ASSERT_TRUE(view);
    // The item says what it will do, and does it.
    for (int i = 0; i < 2; ++i) {
        // Two passes try both titles whichever state the table starts in, and leave it in that
        // starting state for the steps after the loop.
        const bool unlocked = ds_table_state::edit_data_unlocked(table);
        choose(view, unlocked ? QStringLiteral("Lock Table From Editing") : QStringLiteral("Unlock Table For Editing"));
        EXPECT_EQ(ds_table_state::edit_data_unlocked(table), !unlocked);
        view = menu(QStringLiteral("View"));
    }
    choose(view, QStringLiteral("Show Category Labels"));
    EXPECT_TRUE(table->show_category_labels());
    // Fetched anew, since the same command must now offer the opposite action.
    view = menu(QStringLiteral("View"));
    EXPECT_TRUE(item(view, QStringLiteral("Hide Category Labels")));

    selectColumn(x);
    view = menu(QStringLiteral("View"));
    choose(view, QStringLiteral("Show Formatting Options"));
    auto *panel = qobject_cast<DSColumnFormatController *>(app->controllerNamed("format"));
    ASSERT_TRUE(panel && panel->window());
    EXPECT_TRUE(panel->window()->isVisible());
    // The panel's title is built from the chosen column's name, so it also proves that the panel
    // follows the selection.
    EXPECT_EQ(panel->window()->windowTitle(), "x Format");
    view = menu(QStringLiteral("View"));
    choose(view, QStringLiteral("Hide Formatting Options"));
    EXPECT_FALSE(panel->window()->isVisible());
}

// x is the source throughout and w, selected before every menu lookup, is the column that
// receives. Each part gives x one more property, then copies it to w.
TEST_F(RawDataMenus, CopyMenusGiveLabelsAndRulesToTheChosenColumns)
{
    x->setTreat_as_categories(true);
    x->setCategoryLabel("one", "1");
    x->setCategoryLabel("two", "2");
    // The rule is "value equals 99", a single comparison inside an OR compound. It is stored in
    // the column as text, which lets the copy be compared as a string further down.
    const DSPredicateRef rule = DSCompoundPredicate::orPredicateWithSubpredicates(
        {DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(DSPredicateValue("value")),
            DSExpression::expressionForConstantValue(DSPredicateValue(99.0)), DSComparisonPredicate::Modifier::Direct,
            DSComparisonPredicate::OperatorType::EqualTo)});
    x->setMissing_values_predicate(DSValue::predicate(rule->storedString()));
    x->setApply_missing_values_predicate(true);
    settle();

    selectColumn(w);
    QMenu *labels = menu(QStringLiteral("Copy Category Labels"), menu(QStringLiteral("Raw Data")));
    ASSERT_TRUE(labels);
    // One table: its categorical columns, no submenus.
    ASSERT_EQ(labels->actions().size(), 1);
    choose(labels, QStringLiteral("x (2 labels)"));
    EXPECT_EQ(w->category_labels().dictionaryValue().size(), 2u);

    selectColumn(w);
    QMenu *rules = menu(QStringLiteral("Copy Missing Values"), menu(QStringLiteral("Raw Data")));
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->actions().size(), 1);
    EXPECT_TRUE(rules->actions().front()->text().startsWith(QStringLiteral("x [")));
    // Only the start of the title is checked, so the action is triggered directly instead of
    // through choose, which needs the full text. settle then has to be called here.
    rules->actions().front()->trigger();
    settle();
    EXPECT_EQ(w->missing_values_predicate().stringValue(), x->missing_values_predicate().stringValue());
    // The rule is given; whether it applies stays the column's own choice.
    EXPECT_FALSE(w->apply_missing_values_predicate());

    // The order 2, 1 is deliberately not ascending: if the copy sorted the values, the first would
    // be 1 and the last check would fail.
    x->setOrdered_values(DSValue::array({DSValue::real(2), DSValue::real(1)}));
    settle();
    selectColumn(w);
    QMenu *order = menu(QStringLiteral("Copy Category Order"), menu(QStringLiteral("Raw Data")));
    ASSERT_TRUE(order);
    choose(order, QStringLiteral("x (2 categories)"));
    ASSERT_EQ(w->ordered_values().arrayValue().size(), 2u);
    EXPECT_EQ(w->ordered_values().arrayValue().front().toDouble(), 2.0);
}

// Duplicates a table whose x column declares 99 missing, and checks that the copy carries the
// stored numbers without the rule. The new table must come second in order, become the active one,
// and vanish again with a single undo.
TEST_F(RawDataMenus, DuplicateTableDataGivesTheRawValuesInANewTableAfterTheActiveOne)
{
    table->setStringForKey("name", "Survey");
    const DSPredicateRef rule = DSCompoundPredicate::orPredicateWithSubpredicates(
        {DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(DSPredicateValue("value")),
            DSExpression::expressionForConstantValue(DSPredicateValue(99.0)), DSComparisonPredicate::Modifier::Direct,
            DSComparisonPredicate::OperatorType::EqualTo)});
    x->setMissing_values_predicate(DSValue::predicate(rule->storedString()));
    x->setApply_missing_values_predicate(true);
    settle();
    // Clears the steps left by the setup, so the undo at the end can only concern the duplication.
    doc->undoManager()->removeAllActions();

    choose(menu(QStringLiteral("Raw Data")), QStringLiteral("Duplicate Table Data"));
    const std::vector<DSTable *> tables = doc->data_root()->sortedTables();
    ASSERT_EQ(tables.size(), 2u);
    DSTable *copy = tables[1];
    EXPECT_EQ(doc->active_table(), copy);
    EXPECT_EQ(copy->name(), "Survey (raw)");
    EXPECT_EQ(copy->numberOfRecords(), 3);
    ASSERT_EQ(copy->sortedColumns().size(), 2u);
    auto *cx = dynamic_cast<DSNumericColumn *>(copy->sortedColumns()[0]);
    ASSERT_TRUE(cx);
    EXPECT_EQ(cx->name(), "x");
    // The code the rule declared missing is an ordinary value in the copy.
    EXPECT_TRUE(cx->missing_values_predicate().isNull());
    // getMissingMask sets the pointer to the mask and returns its length. Bit 2 stands for the
    // third row, which holds 99: set in x, where the rule applies, and clear in the copy. The
    // pointer and length are reused, so each must be read before the next call.
    const uint8_t *missing = nullptr;
    int64_t length = dynamic_cast<DSNumericColumn *>(x)->getMissingMask(&missing);
    EXPECT_TRUE(ds_mask_bit(missing, length, 2));
    length = cx->getMissingMask(&missing);
    EXPECT_FALSE(ds_mask_bit(missing, length, 2));
    // A missing value would come back as 0 here, so 99 shows that the number is both present and
    // unchanged.
    EXPECT_EQ(cx->numberValueAtOffset(2).value_or(0), 99);
    EXPECT_EQ(dynamic_cast<DSNumericColumn *>(copy->sortedColumns()[1])->numberValueAtOffset(2).value_or(0), 2);

    QAction *undo = nullptr;
    for (QAction *each : menu(QStringLiteral("Edit"))->actions())
        if (each->text() == QStringLiteral("Undo Duplicate Table Data"))
            undo = each;
    ASSERT_TRUE(undo);
    // One undo must take away the table, its columns and their values together, leaving the single
    // original table.
    undo->trigger();
    settle();
    EXPECT_EQ(doc->data_root()->sortedTables().size(), 1u);
}

// The Edit menu of the window, its items by title.
TEST_F(RawDataMenus, EditCopyAndSelectAllGiveTheRecordsAsTabSeparatedText)
{
    // The three texts cover the awkward cases: a tab that would split a field, a missing text, and
    // a plain one.
    DSColumn *name = rawdata_test_add_texts(table, "name", {"a\tb", nullptr, "c"});
    // 0.1 + 0.2 needs 17 significant digits to be written exactly, 1e-300 needs an exponent, and
    // NAN stands for a missing number.
    DSColumn *ratio = addNumbers("ratio", {0.1 + 0.2, 1e-300, NAN});
    (void)name;
    (void)ratio;
    doc->refreshView(nullptr);
    settle();
    DSRawDataViewController *c = controller();
    ASSERT_TRUE(c);
    c->rebuildRecordsTable();
    c->refreshView(nullptr);
    DSRecordsTableView *records = c->records_table();
    ASSERT_TRUE(records);
    // The window is shown and its events run so that the focus is in place before the Edit menu is
    // read, and so that the rows are laid out for the mouse click further down.
    doc->document_window()->show();
    records->setFocus();
    QApplication::processEvents();
    // Emptied first, so text found later must come from the copies made here.
    QApplication::clipboard()->clear();

    // Nothing chosen: nothing to copy, but everything can be selected.
    EXPECT_FALSE(item(menu(QStringLiteral("Edit")), QStringLiteral("Copy"))->isEnabled());
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Select All"));
    EXPECT_EQ(c->numberOfSelectedRecords(), 3);
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Copy"));
    // Every digit a number needs, a missing value as an empty field, a tab
    // inside a text turned into a space.
    const QString all = QStringLiteral("x\tw\tname\tratio\n"
                                       "1\t1\ta b\t0.30000000000000004\n"
                                       "2\t1\t\t1e-300\n"
                                       "99\t2\tc\t\n");
    EXPECT_EQ(QApplication::clipboard()->text(), all);

    // One row clicked in a table sorted by w downwards: that record only.
    table->setSort_by_column(w);
    // Sorted by w downwards the records appear as 2, 0, 1: w is 2 in the last record and 1 in the
    // others, which keep their own order.
    table->setSort_ascending(false);
    c->refreshView(nullptr);
    // Table column 1 holds x, so the click lands on a value cell of the first shown row.
    const QRect first = records->visualRect(records->model()->index(0, 1));
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, first.center());
    // Selected records are numbered by their place in the data and not by the row on screen: shown
    // row 0 is record 2.
    EXPECT_EQ(c->selectedRecords(), std::set<int64_t>{2});
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x\tw\tname\tratio\n99\t2\tc\t\n"));
    // Without models the records' own type stays off the clipboard.
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("org.quillfen.korvid.records-index")));

    // Chosen columns (Ctrl-click on their headers) with no row selected:
    // those columns of every shown record, in the order shown.
    records->selectionModel()->clearSelection();
    selectColumn(w);
    // Passing true adds x to the selection instead of replacing w. w was chosen first, yet x comes
    // first in the text because the shown order decides.
    c->selectTableColumns({1}, true);
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x\tw\n99\t2\n1\t1\n2\t1\n"));

    // With a model the records' type rides beside the text.
    rawdata_test_add_model(table);
    settle();
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Select All"));
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Copy"));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // The record numbers are listed in shown order, joined by hyphens, and agree with the text:
    // record 2, with x = 99, leads both.
    EXPECT_EQ(data->data(QStringLiteral("org.quillfen.korvid.records-index")), QByteArray("2-0-1"));
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("x\tw\tname\tratio\n99\t2\tc\t\n")));
}

// Makes two commands on w in a row and checks that undoing the second leaves the first in force,
// which would fail if both fell into one undo group.
TEST_F(RawDataMenus, CopyFromItemsAreUndoStepsOfTheirOwn)
{
    x->setTreat_as_categories(true);
    x->setCategoryLabel("one", "1");
    settle();
    doc->undoManager()->removeAllActions();
    // Finds the undo item by its object name, because its text changes with every step. Going
    // through menu each time updates that text first. An empty string means there is no such item.
    auto undoTitle = [this] {
        for (QAction *each : menu(QStringLiteral("Edit"))->actions())
            if (each->objectName() == QLatin1String("undo:"))
                return each->text();
        return QString();
    };
    // Treat As, then a copy of labels: two steps, each with its name.
    selectColumn(w);
    choose(menu(QStringLiteral("Treat As"), menu(QStringLiteral("Raw Data"))), QStringLiteral("Categories"));
    EXPECT_EQ(undoTitle(), QStringLiteral("Undo Treat As Categories"));
    selectColumn(w);
    choose(menu(QStringLiteral("Copy Category Labels"), menu(QStringLiteral("Raw Data"))), QStringLiteral("x (1 label)"));
    EXPECT_EQ(w->category_labels().dictionaryValue().size(), 1u);
    EXPECT_EQ(undoTitle(), QStringLiteral("Undo Copy Category Labels"));
    // Only the label copy is taken back: the labels go, w stays categorical, and the earlier step
    // becomes the next one to undo.
    choose(menu(QStringLiteral("Edit")), QStringLiteral("Undo Copy Category Labels"));
    EXPECT_TRUE(w->category_labels().dictionaryValue().empty());
    EXPECT_TRUE(w->treat_as_categories());
    EXPECT_EQ(undoTitle(), QStringLiteral("Undo Treat As Categories"));
}

// Checks the locked table first, then unlocks it through the View menu and makes a column, while a
// message handler gathers whatever Qt prints on the way.
TEST_F(RawDataMenus, NewColumnOnALockedTableIsDisabledAndNothingIsPrintedWhenItIsMade)
{
    // Qt's own warnings (such as a failed cell edit) are collected.
    static QStringList warnings;
    // The list is static because a Qt message handler is a plain function pointer and its lambda
    // cannot capture. It outlives the test body, so it is emptied for a repeated run.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            // The offscreen platform's own notices are not the program's.
            if (type != QtDebugMsg && !text.startsWith(QLatin1String("This plugin does not support")))
                warnings << text;
        });
    // The lock is set directly on the table's state, so the view is refreshed by hand before the
    // menu is asked.
    ds_table_state::setEdit_data_unlocked(table, false);
    doc->refreshView(nullptr);
    QMenu *raw = menu(QStringLiteral("Raw Data"));
    EXPECT_FALSE(item(raw, QStringLiteral("New Column\u2026"))->isEnabled());
    // The hidden Add Column button's command does nothing either.
    controller()->addColumn(nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    choose(menu(QStringLiteral("View")), QStringLiteral("Unlock Table For Editing"));
    raw = menu(QStringLiteral("Raw Data"));
    choose(raw, QStringLiteral("New Column\u2026"));
    auto *sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    ASSERT_TRUE(sheet);
    auto *buttons = sheet->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    // Accepts the sheet as it opens, with nothing typed. The table then has three columns: x, w
    // and the new one.
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    settle();
    EXPECT_EQ(table->sortedColumns().size(), 3u);
    // The former handler goes back before the final check, so the test's own failure output is not
    // collected.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RawDataMenus, TreatAsListsTheClickedColumnsChoicesAndTheKeysReachIt)
{
    DSRawDataViewController *c = controller();
    ASSERT_TRUE(c);
    c->rebuildRecordsTable();
    c->refreshView(nullptr);
    DSRecordsTableView *records = c->records_table();
    doc->document_window()->show();
    QApplication::processEvents();
    // Nothing chosen: Treat As has nothing to offer and says so.
    QMenu *raw = menu(QStringLiteral("Raw Data"));
    // The action that carries the submenu is kept, not just the menu, because the enabled state
    // and the keyboard highlight both belong to the action.
    QAction *carrier = nullptr;
    for (QAction *each : raw->actions())
        if (each->menu() && each->text() == QStringLiteral("Treat As"))
            carrier = each;
    ASSERT_TRUE(carrier);
    EXPECT_FALSE(carrier->isEnabled());

    // A click on a cell of w: the menu lists w's choices.
    int w_column = -1;
    for (int i = 1; i < records->model()->columnCount(); ++i)
        if (c->columnForTableColumnIndex(uint64_t(i)) == w)
            w_column = i;
    ASSERT_GT(w_column, 0);
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {},
                      records->visualRect(records->model()->index(1, w_column)).center());
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{w});

    // By keys, as a user without a mouse: the menu opens, Down moves to
    // Treat As, Right opens it, Return chooses its first item.
    raw->popup(doc->document_window()->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    ASSERT_TRUE(carrier->isEnabled());
    QStringList titles;
    for (QAction *each : carrier->menu()->actions())
        if (!each->isSeparator())
            titles << each->text();
    EXPECT_EQ(titles, (QStringList{"Categories", "Numeric Data", "Survival Times", "Row Multiplier"}));
    // Presses Down until Treat As is highlighted. The limit of 20 keeps the loop from running for
    // ever if it is never reached.
    for (int i = 0; i < 20 && raw->activeAction() != carrier; ++i)
        QTest::keyClick(raw, Qt::Key_Down);
    ASSERT_EQ(raw->activeAction(), carrier);
    QTest::keyClick(raw, Qt::Key_Right);
    QApplication::processEvents();
    QMenu *treat = carrier->menu();
    ASSERT_TRUE(treat->isVisible());
    // Opening a submenu by key may already highlight its first item; a further Down would then
    // move past Categories, so it is sent only when nothing is highlighted.
    if (!treat->activeAction())
        QTest::keyClick(treat, Qt::Key_Down);
    ASSERT_TRUE(treat->activeAction());
    EXPECT_EQ(treat->activeAction()->text(), QStringLiteral("Categories"));
    QTest::keyClick(treat, Qt::Key_Return);
    settle();
    EXPECT_TRUE(w->treat_as_categories());
    EXPECT_FALSE(x->treat_as_categories());

    // The header's context menu is the menu bar's Column menu, for the
    // column clicked.
    auto *header = qobject_cast<DSRecordsTableHeaderView *>(records->horizontalHeader());
    ASSERT_TRUE(header);
    int x_column = -1;
    for (int i = 1; i < records->model()->columnCount(); ++i)
        if (c->columnForTableColumnIndex(uint64_t(i)) == x)
            x_column = i;
    // A point five pixels inside the left edge of x's header section and halfway down it.
    const QPoint on_x(header->sectionViewportPosition(x_column) + 5, header->height() / 2);
    QMenu *column_menu = menu(QStringLiteral("Column"));
    ASSERT_TRUE(column_menu);
    EXPECT_EQ(header->menuForEvent(on_x), column_menu);
    // menu already sent this signal once, before the header was asked. It is sent again so that
    // the menu is updated for the clicked header: x is now the column, although w's cell was
    // clicked earlier.
    emit column_menu->aboutToShow();
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{x});
    // Pairs with the aboutToShow sent by hand, as a menu that really opened and closed would send
    // both.
    emit column_menu->aboutToHide();
}

} // namespace
