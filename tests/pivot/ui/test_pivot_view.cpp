// The Pivot module as a user drives it: R's warpbreaks (its write.csv, see
// reference/pivot_reference.R) imported into a document, pivots built by
// ticking input slots, choosing columns from their pop-ups, picking
// functions and pressing Add, the menus of the menu bar and of the function
// list, and undo. The result table's cells are read against the values R
// printed into reference/pivot_reference.txt (Rscript pivot_reference.R).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <charconv>
#include <cmath>
#include <map>

#include "DSApplicationMenus.h"
#include "DSColumnFormatController.h"
#include "DSDataImporterCSV.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSLocale.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSStyle.h"
#include "DSTableState.h"
#include "DSUndoManager.h"
#include "ds_main_queue.h"

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSNumericDataColumn.h"
#include "DSPivot.h"
#include "DSPivotControls.h"
#include "DSPivotFunctionListTableDelegate.h"
#include "DSPivotFunctionSelectMultipleViewController.h"
#include "DSPivotModule.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotTableDelegate.h"
#include "DSPivotViewController.h"
#include "DSPopover.h"
#include "DSTable.h"
#include "pivot_fixture.h"

namespace {

// The reference file is read once, on the first call, and the map is then shared by the tests.
// Keys look like "tension mean", and each vector holds one value per tension in the order L, M, H.
const std::map<std::string, std::vector<double>> &reference()
{
    static const auto values = read_r_reference("pivot_reference.txt");
    return values;
}

// Reads the leading number of a shown cell. from_chars ignores the locale and takes only a point
// as decimal sign, which suits the en_US locale set for the suite. Text that does not start with a
// number leaves NAN, and a NAN fails the comparisons made with it, so an empty cell cannot pass as
// zero.
double parse(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    double value = NAN;
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    return value;
}

// Each test gets a new fixture with its own application menus and a document holding the imported
// table. Tests act through the helpers below, which settle after each action, and then read the
// controller, the table or the result model. The helpers use fatal assertions, but these only
// leave the helper itself, so the calling test continues after a failure inside one.
class PivotView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need a QApplication and a process may have only one, so an existing instance is
        // reused. The arguments are static because Qt keeps referring to them.
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_pivot_view";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // Fixes the number format of the cells, so the decimal point that parse() and
        // expectShown() look for does not depend on the machine.
        DSLocale::setCurrentLocaleIdentifier("en_US");
        ds_install_subsystems(DSServices::shared());
    }
    // Leaves the test with warpbreaks imported and the Pivot module shown. A fatal failure here
    // makes gtest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        app = std::make_unique<DSApplicationMenus>();
        app->initializeControllers();
        DSError error;
        doc = app->documentController()->openUntitledDocumentAndDisplay(true, &error);
        ASSERT_TRUE(doc) << error.message;
        doc->document_window()->resize(1200, 760);
        auto importer = std::make_shared<DSDataImporterCSV>(std::string(KORVID_TEST_SOURCE_DIR) +
                                                            "/reference/warpbreaks.csv");
        ASSERT_TRUE(ds_document_import::beginImport(doc, importer, 0));
        // Returning from beginImport does not mean the rows are there. Running the main queue
        // until the import count is zero makes the table checks below meaningful.
        ASSERT_TRUE(ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30));
        settle();
        table = doc->active_table();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->name(), "warpbreaks");
        // R's warpbreaks has 54 rows, 9 for each pair of wool and tension. The row counts and
        // group values expected by the tests rest on the whole file having been read.
        ASSERT_EQ(table->numberOfRecords(), 54);
        choose(menu("View"), "Pivot");
        ASSERT_TRUE(controller());
        ASSERT_TRUE(ds_table_state::showPivot(table));
    }
    // Closes the documents while their controllers still exist, then tears down the controllers,
    // and frees the menus object last.
    void TearDown() override
    {
        for (DSStatDocument *each : app->documentController()->documents())
            each->close();
        app->teardownControllers();
        app.reset();
    }
    // Runs events first, then the pending model changes they caused, and finally ends the undo
    // event group. The last step keeps separate user actions in separate groups; without it one
    // Undo could take back more than the action a test means to undo.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        doc->processPendingChanges();
        doc->undoManager()->endEventGroup();
    }
    // Finds a submenu by title in the given menu, or in the menu bar when none is given, ignoring
    // the ampersands that mark keyboard shortcuts. Returns null if there is no such menu.
    QMenu *menu(const QString &title, QMenu *in = nullptr)
    {
        const QList<QAction *> items = in ? in->actions() : doc->document_window()->menuBar()->actions();
        for (QAction *top : items)
            if (top->menu() && QString(top->text()).remove(QLatin1Char('&')) == title) {
                // Stands in for opening the menu, so titles, ticks and enabled states are brought
                // up to date. This is why tests call menu() again after a change instead of
                // trusting what they read earlier.
                emit top->menu()->aboutToShow();
                return top->menu();
            }
        return nullptr;
    }
    // Accepts a null menu and then returns null, so a failed menu() lookup can be passed straight
    // in. The text must match exactly; ampersands are not removed here as they are in menu().
    QAction *item(QMenu *m, const QString &title)
    {
        for (QAction *each : m ? m->actions() : QList<QAction *>())
            if (each->text() == title)
                return each;
        return nullptr;
    }
    // Checks that the item is enabled before triggering it, because trigger() on a disabled action
    // silently does nothing and the failure would show up far from its cause.
    void choose(QMenu *m, const QString &title)
    {
        ASSERT_TRUE(m) << title.toStdString();
        QAction *found = item(m, title);
        ASSERT_TRUE(found) << title.toStdString();
        ASSERT_TRUE(found->isEnabled()) << title.toStdString();
        found->trigger();
        settle();
    }
    // Searches the loaded modules on each call and returns null while no Pivot module is loaded,
    // which SetUp uses to check that the View menu loaded it.
    DSPivotViewController *controller()
    {
        for (DSStatDocumentModule *each : doc->loadedModules())
            if (auto *pivot = dynamic_cast<DSPivotModule *>(each))
                return pivot->pivot_controller();
        return nullptr;
    }
    // Asks the table each time, since New Pivot, Delete Pivot and a click in the pivots list
    // change which pivot is active. Tests that need to compare pivots keep the returned pointer
    // themselves.
    DSPivot *pivot() { return dynamic_cast<DSPivot *>(table->active_pivot()); }
    // Slots count from 0 and the index is not checked. Controllers exist for slots that are not
    // shown too: slot(3) is valid while only three are visible.
    DSPivotSelectViewController *slot(int s) { return controller()->pivot_select_controllers()[s]; }
    // A pop-up's item as its menu shows it when it opens.
    void pick(DSPivotPopUpButton *button, const QString &title)
    {
        emit button->popUpMenu()->aboutToShow();
        choose(button->popUpMenu(), title);
    }
    // The click toggles the checkbox, so this is meant for a slot that is still unticked; on a
    // ticked one it would switch the slot off. The tick must settle before the pick, because the
    // pop-up is disabled until its slot is ticked.
    void useSlot(int s, const QString &column)
    {
        slot(s)->pivot_checkbox()->click();
        settle();
        pick(slot(s)->pivot_button(), column);
    }
    // Clicks the column's row in the column list (with Ctrl to extend).
    void clickColumn(const QString &name, bool extend = false)
    {
        // Column 1 of the list holds the name. The row is looked up by name, so the tests do not
        // depend on the list's sort order.
        QTableView *list = controller()->column_search_table();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 1).data().toString() != name)
                continue;
            const QRect cell = list->visualRect(list->model()->index(row, 1));
            // visualRect() gives viewport coordinates, so the click goes to the viewport and not
            // to the table view around it. A plain click replaces the selection; with Ctrl the row
            // is added to it.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, extend ? Qt::ControlModifier : Qt::NoModifier,
                              cell.center());
            settle();
            return;
        }
        FAIL() << "no column " << name.toStdString();
    }
    // Adds the functions ticked in the visible picker for the selected columns. The check comes
    // first because click() on a disabled button does nothing.
    void add()
    {
        ASSERT_TRUE(controller()->pivot_function_add_button()->isEnabled());
        controller()->pivot_function_add_button()->click();
        settle();
    }
    QAbstractItemModel *result() { return controller()->pivot_table()->model(); }
    // Returns the index in the model, not a position on screen, so it can be handed to cell().
    // Hidden columns are skipped, which lets tests take -1 to mean that the user does not see such
    // a column.
    int resultColumn(const QString &title)
    {
        for (int c = 0; c < result()->columnCount(); ++c)
            if (!controller()->pivot_table()->isColumnHidden(c) &&
                result()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
                return c;
        return -1;
    }
    QStringList visibleHeaders()
    {
        QStringList out;
        for (int c = 0; c < result()->columnCount(); ++c)
            if (!controller()->pivot_table()->isColumnHidden(c))
                out << result()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return out;
    }
    QString cell(int row, int column) { return result()->index(row, column).data().toString(); }
    // The R values of one tension row, L, M, H in R's order.
    static int rIndex(const QString &tension) { return tension == "L" ? 0 : tension == "M" ? 1 : 2; }
    // Compares a result column with R's values by tension: the number
    // behind the cell to 1e-9, the shown text to its last digit.
    void expectByTension(const QString &title, const std::string &key)
    {
        // The column is found by its title, then its model index is used to look up the identifier
        // in tableColumns(). This relies on the model and the delegate keeping their columns in
        // the same order.
        const int c = resultColumn(title);
        ASSERT_GE(c, 0) << title.toStdString();
        const int labels = resultColumn("tension");
        ASSERT_GE(labels, 0);
        // An unknown key makes at() throw, which gtest reports as a failure, so a misspelt key
        // cannot pass unnoticed.
        const std::vector<double> &expected = reference().at(key);
        // Three rows means grouping by tension alone. With wool as a second input there would be
        // 6, so this also catches a slot that still groups when it should not.
        ASSERT_EQ(result()->rowCount(), 3);
        const QString identifier = controller()->pivot_table_delegate()->tableColumns()[c].identifier;
        for (int row = 0; row < 3; ++row) {
            const double want = expected[size_t(rIndex(cell(row, labels)))];
            const double value = controller()->pivot_table_delegate()->valueForRow(row, identifier).toDouble();
            // The tolerance grows with the value: for 36 it is 3.6e-8, and for values below 1 it
            // stays at 1e-9.
            EXPECT_NEAR(value, want, 1e-9 * std::max(1.0, std::fabs(want))) << key << " row " << row;
            expectShown(cell(row, c), want);
        }
    }
    // A shown number agrees with the reference to its last digit.
    static void expectShown(const QString &shown, double want)
    {
        // The allowed error is half a unit of the last digit shown. For "18.5" there is 1 decimal,
        // so the tolerance is 0.05; for "18" there are none and it is 0.5. The tiny extra term
        // absorbs floating-point error when the value lies right on a rounding boundary.
        const int decimals = shown.contains('.') ? int(shown.size() - shown.indexOf('.') - 1) : 0;
        EXPECT_NEAR(parse(shown), want, 0.5 * std::pow(10.0, -decimals) + 1e-12) << "shows " << shown.toStdString();
    }

    // Held by the fixture, while the document and table below are plain pointers that SetUp fills
    // in and the fixture does not delete.
    std::unique_ptr<DSApplicationMenus> app;
    DSStatDocument *doc = nullptr;
    DSTable *table = nullptr;
};

TEST_F(PivotView, TheViewMenuShowsThePivotModuleWithItsMenu)
{
    EXPECT_TRUE(controller()->pivot_view()->isVisible());
    // menu("View") refreshes the ticks, so isChecked() reflects the module now shown.
    QAction *shown = item(menu("View"), "Pivot");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isChecked());
    EXPECT_TRUE(menu("Pivot"));
    // The toolbar's Pivot button comes back to it from Raw Data.
    choose(menu("View"), "Raw Data");
    EXPECT_FALSE(controller()->pivot_view()->isVisible());
    QAction *button = nullptr;
    // The button is recognised by the start of its object name, so the test does not depend on its
    // title or its place in the toolbar.
    for (QAction *each : doc->currentToolbar()->actions())
        if (each->objectName().startsWith("pivot"))
            button = each;
    ASSERT_TRUE(button && button->isEnabled());
    button->trigger();
    settle();
    EXPECT_TRUE(controller()->pivot_view()->isVisible());
    EXPECT_TRUE(ds_table_state::showPivot(table));
    // A fresh pivot: the hint shows, three unticked slots with empty pop-ups.
    EXPECT_TRUE(controller()->pivot_instruction_text()->isVisible());
    for (int s = 0; s < 3; ++s) {
        EXPECT_FALSE(slot(s)->pivot_checkbox()->isChecked());
        EXPECT_FALSE(slot(s)->pivot_button()->isEnabled());
        EXPECT_TRUE(slot(s)->pivot_button()->text().isEmpty());
        EXPECT_TRUE(slot(s)->select_view()->isVisible());
    }
    // Three slots are shown at the start, so the fourth has a controller but its view is hidden.
    EXPECT_FALSE(slot(3)->select_view()->isVisible());
    // Ticking the second slot makes its input and enables its pop-up; the
    // hint stays until an enabled input has a column.
    slot(1)->pivot_checkbox()->click();
    settle();
    ASSERT_TRUE(pivot()->inputAtIndex(1));
    EXPECT_TRUE(slot(1)->pivot_button()->isEnabled());
    EXPECT_TRUE(controller()->pivot_instruction_text()->isVisible());
    pick(slot(1)->pivot_button(), "wool");
    EXPECT_FALSE(controller()->pivot_instruction_text()->isVisible());
    EXPECT_EQ(slot(1)->pivot_button()->text(), "wool");
    // The count column appears without any function having been added: it is the table's own first
    // function, which later tests meet at index 0.
    EXPECT_EQ(visibleHeaders(), (QStringList{"wool", "count"}));
    // The column list shows every column with its thumbnail.
    QTableView *list = controller()->column_search_table();
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "breaks");
    // Searching narrows the list.
    QTest::keyClicks(controller()->column_search_text_field(), "ten");
    settle();
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "tension");
}

TEST_F(PivotView, FunctionsChosenInThePickersMatchR)
{
    // Grouping by tension gives the three rows that expectByTension() needs, and clicking breaks
    // afterwards makes it the column the picked functions apply to.
    useSlot(0, "tension");
    clickColumn("breaks");
    // The numeric picker follows the selected column.
    EXPECT_TRUE(controller()->numeric_aggregate_options_view()->isVisible());
    EXPECT_FALSE(controller()->text_aggregate_options_view()->isVisible());
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    pick(controller()->numeric_aggregate_function_button(), "Median");
    add();
    // Two more at once through the checklist of several.
    pick(controller()->numeric_aggregate_function_button(), "Select Multiple...");
    DSPivotFunctionSelectMultipleViewController *several = controller()->pivot_function_select_multiple_controller();
    ASSERT_TRUE(several->popover()->isShown());
    // Clears the ticks already in the checklist, so that only the two set below are counted in "(2
    // Selected)".
    several->uncheck(several->uncheck_button());
    QAbstractItemModel *checklist = several->function_table()->model();
    // Functions are ticked by name, with the checkbox in column 0 and the name in column 1, so
    // their order in the checklist does not matter.
    for (int row = 0; row < checklist->rowCount(); ++row) {
        const QString name = checklist->index(row, 1).data().toString();
        if (name == "Variance" || name == "First Quartile")
            checklist->setData(checklist->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    settle();
    EXPECT_EQ(controller()->numeric_aggregate_function_button()->text(), "(2 Selected)");
    // The popover is closed before Add is pressed; the ticks made in it stay the picker's choice.
    several->closePopover();
    add();

    EXPECT_EQ(visibleHeaders(),
              (QStringList{"tension", "count", "mean(breaks)", "median(breaks)", "var(breaks)", "q1(breaks)"}));
    expectByTension("mean(breaks)", "tension mean");
    expectByTension("median(breaks)", "tension median");
    expectByTension("var(breaks)", "tension var");
    expectByTension("q1(breaks)", "tension q1");
    // The two added together are the selection of the function list.
    ASSERT_EQ(controller()->active_aggregations().size(), 2u);
    // Rows 0 to 2 are count, mean and median, so the variance and the first quartile added
    // together land in rows 3 and 4.
    EXPECT_EQ(controller()->pivot_function_list_table()->selectedRows(), (QList<int>{3, 4}));

    // Unticking a function in the list hides its column.
    QAbstractItemModel *functions = controller()->pivot_function_list_table()->model();
    // Row 2 is the median, and column 0 holds its checkbox. Setting the check state through the
    // model is what a click on the box would lead to.
    functions->setData(functions->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    settle();
    EXPECT_EQ(resultColumn("median(breaks)"), -1);
    // Ticking everything again must bring the median column back, which shows that unticking hid
    // the function and did not remove it.
    controller()->check_all_button()->click();
    settle();
    EXPECT_GE(resultColumn("median(breaks)"), 0);
}

TEST_F(PivotView, AddingWithoutAColumnNeedsCountAndTextColumnsTakeTheTextPicker)
{
    useSlot(0, "tension");
    // Nothing selected and the numeric picker on Mean: nothing to add.
    EXPECT_FALSE(controller()->pivot_function_add_button()->isEnabled());
    pick(controller()->numeric_aggregate_function_button(), "Count");
    add();
    const size_t before = table->aggregations().size();
    // Index 0 is the count the table starts with, and index 1 is the Count just added, which has
    // no column.
    EXPECT_EQ(before, 2u);
    auto *count = dynamic_cast<DSColumnAggregation *>(table->aggregationAtIndex(1));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->tag(), 20);
    EXPECT_EQ(count->column(), nullptr);
    // A numeric and then a text column: the last selected picks the picker,
    // and its ticked functions go to both, column by column.
    clickColumn("breaks");
    clickColumn("wool", true);
    ASSERT_EQ(controller()->selectedColumns().size(), 2);
    DSPivotPopUpButton *picker = controller()->visibleFunctionButton();
    // wool is clicked last, so it is at the back of the selection and decides the picker: the
    // category one if it is treated as categories, the text one otherwise. Asking the column keeps
    // the test valid for either setting.
    const bool categories = controller()->selectedColumns().back()->treat_as_categories();
    EXPECT_EQ(picker, categories ? controller()->category_aggregate_function_button()
                                 : controller()->text_aggregate_function_button());
    pick(picker, "Distinct Values");
    add();
    // One function for two selected columns adds two entries, so the total goes from 2 to 4, with
    // breaks at index 2 and wool at index 3.
    ASSERT_EQ(table->aggregations().size(), before + 2);
    auto *first = dynamic_cast<DSColumnAggregation *>(table->aggregationAtIndex(int64_t(before)));
    auto *second = dynamic_cast<DSColumnAggregation *>(table->aggregationAtIndex(int64_t(before) + 1));
    EXPECT_EQ(first->column()->name(), "breaks");
    EXPECT_EQ(second->column()->name(), "wool");
    EXPECT_EQ(first->tag(), 22);
    // warpbreaks has both wools at every tension.
    const int c = resultColumn("distinct(wool)");
    ASSERT_GE(c, 0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(parse(cell(row, c)), 2.0);
    // Delete removes the selected functions and selects the last one left.
    controller()->pivot_function_delete_button()->click();
    settle();
    EXPECT_EQ(table->aggregations().size(), before);
    // The two new functions were still selected, so Delete removes both. Two remain, and the last
    // of them is row 1.
    EXPECT_EQ(controller()->pivot_function_list_table()->selectedRows(), (QList<int>{int(before) - 1}));
}

TEST_F(PivotView, ContextMenuSubtractsOneFunctionFromAnotherAndHighlightsTheOperands)
{
    useSlot(0, "tension");
    clickColumn("breaks");
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    pick(controller()->numeric_aggregate_function_button(), "Median");
    add();
    // Right-click the mean's row (row 1; row 0 is the table's count).
    DSPivotRowTableView *list = controller()->pivot_function_list_table();
    const QPoint at = list->visualRect(list->model()->index(1, 2)).center();
    // The event carries the point twice: in viewport coordinates to find the row, and in screen
    // coordinates to place the menu. It is sent to the viewport because the row positions are
    // relative to it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    QMenu *context = list->contextMenu();
    // Hides the pop-up so it does not stay open over the window. Its actions can still be read and
    // triggered afterwards.
    context->hide();
    ASSERT_TRUE(item(context, "Change Function"));
    QMenu *subtract = item(context, "Subtract")->menu();
    // The submenu is read as it would be on opening, so its items are requested for the function
    // that was right-clicked.
    emit subtract->aboutToShow();
    // Every other function that can be an operand, never the mean itself.
    QStringList titles;
    for (QAction *each : subtract->actions())
        titles << each->text();
    EXPECT_EQ(titles, (QStringList{"count", "median(breaks)"}));
    choose(subtract, "median(breaks)");
    // The difference is placed right after the median's former neighbour, the mean: it takes index
    // 2 and the median moves to 3. The row numbers in the colour checks below follow from this.
    auto *difference = dynamic_cast<DSComputeDifferenceAggregation *>(table->aggregationAtIndex(2));
    ASSERT_TRUE(difference);
    // The new difference is now the only selected function, and this selection is what colours the
    // rows of its two operands.
    EXPECT_EQ(controller()->active_aggregations(), (std::vector<DSAggregation *>{difference}));
    const std::vector<double> &mean = reference().at("tension mean");
    const std::vector<double> &median = reference().at("tension median");
    const int c = resultColumn(QString::fromStdString(difference->name()));
    ASSERT_GE(c, 0);
    const int labels = resultColumn("tension");
    // Each row is matched to R by its tension label, then the shown number is compared with R's
    // mean minus R's median for that tension. Swapped operands would show the wrong sign.
    for (int row = 0; row < 3; ++row) {
        const size_t r = size_t(rIndex(cell(row, labels)));
        expectShown(cell(row, c), mean[r] - median[r]);
    }
    // The minuend and subtrahend rows are coloured.
    DSStyle *style = controller()->style();
    ASSERT_TRUE(style);
    DSPivotFunctionListTableDelegate *rows = controller()->function_list_delegate();
    EXPECT_EQ(rows->backgroundColorForRow(1, "name", style), style->colorForKey("ColumnMinuendHighlightColor").value());
    EXPECT_EQ(rows->backgroundColorForRow(3, "name", style),
              style->colorForKey("ColumnSubtrahendHighlightColor").value());
    // An invalid QColor means that no special background is set. The count in row 0 is no operand,
    // so it must stay uncoloured.
    EXPECT_FALSE(rows->backgroundColorForRow(0, "name", style).isValid());

    // Change Function turns the mean into a maximum, as the list then says.
    QApplication::sendEvent(list->viewport(), &event);
    context->hide();
    QMenu *change = item(context, "Change Function")->menu();
    emit change->aboutToShow();
    EXPECT_TRUE(item(change, "Mean")->isChecked());
    choose(change, "Maximum");
    // The function is still at index 1 with a new tag, so it was changed in place and did not
    // become an additional entry.
    EXPECT_EQ(dynamic_cast<DSColumnAggregation *>(table->aggregationAtIndex(1))->tag(), 11);
    EXPECT_EQ(list->model()->index(1, 1).data().toString(), "Maximum");
}

TEST_F(PivotView, UndoTakesBackAFunctionAndAnInputColumn)
{
    useSlot(0, "tension");
    clickColumn("breaks");
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    expectByTension("mean(breaks)", "tension mean");
    // Kept to check that two redos restore the same columns in the same order.
    const QStringList with_mean = visibleHeaders();
    QMenu *edit = menu("Edit");
    // Looked up by its action name and not by its text, so the test does not depend on how the
    // menu words the entry.
    QAction *undo = ds_menu_item_with_action(edit, "undo:");
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    settle();
    EXPECT_EQ(resultColumn("mean(breaks)"), -1);
    EXPECT_EQ(visibleHeaders(), (QStringList{"tension", "count"}));
    // Once more: the input's column goes back to none.
    emit edit->aboutToShow();
    undo->trigger();
    settle();
    EXPECT_EQ(resultColumn("tension"), -1);
    EXPECT_TRUE(slot(0)->pivot_button()->text().isEmpty());
    // Redo brings both back.
    emit edit->aboutToShow();
    // Redo runs in the opposite order of the undos: the first brings back the tension column, the
    // second the mean. The menu signal before each one refreshes the enabled state, since a
    // disabled action would ignore trigger().
    QAction *redo = ds_menu_item_with_action(edit, "redo:");
    redo->trigger();
    settle();
    emit edit->aboutToShow();
    redo->trigger();
    settle();
    EXPECT_EQ(visibleHeaders(), with_mean);
    expectByTension("mean(breaks)", "tension mean");
}

// A cell edited, then undone and redone with the Pivot shown: each table
// equals the one the pivot computes afresh, and the undone one R's.
TEST_F(PivotView, ASlotSwitchedOffWithItsColumnRegroupsTheTable)
{
    // Sets up three rows with R's means as the starting point, so each later call of
    // expectByTension() tells whether wool still has an effect on the grouping.
    useSlot(0, "tension");
    clickColumn("breaks");
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    expectByTension("mean(breaks)", "tension mean");
    // A ticked slot without a column changes nothing; given wool it splits
    // each tension, and unticked with wool it is no input again.
    slot(1)->pivot_checkbox()->click();
    settle();
    expectByTension("mean(breaks)", "tension mean");
    pick(slot(1)->pivot_button(), "wool");
    // Three tensions times two wools give 6 rows.
    EXPECT_EQ(result()->rowCount(), 6);
    slot(1)->pivot_checkbox()->click();
    settle();
    // The input object still exists after the slot is unticked; it is only disabled. Code that
    // groups must therefore look at is_enabled() and not just at whether an input is there.
    ASSERT_FALSE(pivot()->inputAtIndex(1)->is_enabled());
    expectByTension("mean(breaks)", "tension mean");
    // A function added after the switch must also be computed over the three tensions, not over
    // the six groups that were there before.
    pick(controller()->numeric_aggregate_function_button(), "Median");
    add();
    expectByTension("median(breaks)", "tension median");
}

TEST_F(PivotView, AfterAnUndoTheTableEqualsAFreshOne)
{
    useSlot(0, "tension");
    clickColumn("breaks");
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    expectByTension("mean(breaks)", "tension mean");
    // Collects the visible cells row by row as text, so two states of the table can be compared
    // with one equality. Hidden columns are left out because the user does not see them.
    auto cells = [&] {
        QStringList all;
        for (int r = 0; r < result()->rowCount(); ++r)
            for (int c = 0; c < result()->columnCount(); ++c)
                if (!controller()->pivot_table()->isColumnHidden(c))
                    all << cell(r, c);
        return all;
    };
    // Fetches the Edit menu for each step, which refreshes the enabled state of the entry. The
    // assertion leaves only this lambda, so the test goes on after a failed step.
    auto step = [&](const char *action) {
        QMenu *edit = menu("Edit");
        QAction *item = ds_menu_item_with_action(edit, action);
        ASSERT_TRUE(item && item->isEnabled()) << action;
        item->trigger();
        settle();
    };
    // Copies the cells as they stand, then makes the controller refresh and compares. A difference
    // means that the undo or redo had left the table showing outdated values.
    auto expectFresh = [&](const std::string &what) {
        const QStringList shown = cells();
        settle();
        controller()->refreshView(nullptr);
        EXPECT_EQ(cells(), shown) << what;
    };
    // w is none of the pivot's columns; breaks is its function's.
    for (const char *name : {"w", "breaks"}) {
        DSNumericDataColumn *stored = nullptr;
        for (DSColumn *column : table->sortedColumns())
            if (column->name() == name)
                stored = dynamic_cast<DSNumericDataColumn *>(column);
        ASSERT_TRUE(stored) << name;
        DSError error;
        // Writes straight to the stored column, not through a control of the window. R's first row
        // has 26 breaks at tension L, which has 18 rows, so 126 in breaks raises the L mean by 100
        // / 18, about 5.56.
        ASSERT_TRUE(stored->replaceNumericValueAtIndex(0, 126, &error)) << error.message;
        settle();
        // Refreshes the whole document so that the edit reaches the pivot before its cells are
        // recorded.
        doc->refreshView(nullptr);
        settle();
        const QStringList edited = cells();
        step("undo:");
        expectByTension("mean(breaks)", "tension mean");
        expectFresh(std::string(name) + " undone");
        step("redo:");
        EXPECT_EQ(cells(), edited) << name;
        expectFresh(std::string(name) + " redone");
        // Takes the redone edit back again, so the next column starts from R's values.
        step("undo:");
    }
}

TEST_F(PivotView, PivotMenuMakesDeletesAndMaterialisesPivots)
{
    useSlot(0, "tension");
    QMenu *pivots = menu("Pivot");
    // A table keeps at least one pivot, so its only one cannot be deleted. Ranking within the
    // first column needs two inputs, and there is only one so far.
    EXPECT_FALSE(item(pivots, "Delete Pivot")->isEnabled());
    EXPECT_FALSE(item(pivots, "Rank Within First Pivot Column")->isEnabled());
    DSPivot *first = pivot();
    choose(pivots, "New Pivot");
    ASSERT_EQ(table->pivots().size(), 2u);
    DSPivot *second = pivot();
    EXPECT_NE(second, first);
    // Pivot indexes start at 0, so the new one is placed after the first.
    EXPECT_EQ(second->index(), 1);
    EXPECT_TRUE(ds_table_state::show_pivots(table));
    EXPECT_FALSE(controller()->isPivotsPaneCollapsed());
    // The new pivot has no input: the pivots list says so for it.
    QAbstractItemModel *list = controller()->pivot_list_table()->model();
    ASSERT_EQ(list->rowCount(), 2);
    // The list has one row per pivot and one column per input. A pivot without inputs shows a
    // dash, so its row can still be seen and clicked.
    EXPECT_EQ(list->index(0, 0).data().toString(), "tension");
    EXPECT_EQ(list->index(1, 0).data().toString(), "-");
    EXPECT_EQ(list->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Pivot column 1");
    // Choosing the first row makes its pivot active again.
    controller()->pivot_list_table()->selectRows({0}, false);
    settle();
    EXPECT_EQ(pivot(), first);
    EXPECT_EQ(slot(0)->pivot_button()->text(), "tension");
    // Deleting the first pivot makes active the one that moved into its place.
    pivots = menu("Pivot");
    choose(pivots, "Delete Pivot");
    ASSERT_EQ(table->pivots().size(), 1u);
    EXPECT_EQ(pivot(), second);
    // Indexes close up after a deletion: the second pivot moves from 1 to 0 and becomes the active
    // one.
    EXPECT_EQ(second->index(), 0);
    pivots = menu("Pivot");
    EXPECT_FALSE(item(pivots, "Delete Pivot")->isEnabled());

    // Two inputs allow ranking within the first.
    useSlot(0, "tension");
    useSlot(1, "wool");
    pivots = menu("Pivot");
    QAction *rank = item(pivots, "Rank Within First Pivot Column");
    ASSERT_TRUE(rank->isEnabled());
    EXPECT_FALSE(rank->isChecked());
    choose(pivots, "Rank Within First Pivot Column");
    // Ranking within the first column is stored as one fixed input. The menu entry and the
    // checkbox in the view stand for this same setting, so both must follow it.
    EXPECT_EQ(pivot()->fixed_input_count(), 1);
    EXPECT_TRUE(controller()->sort_within_checkbox()->isChecked());

    // The pivot as a new table.
    const size_t tables = doc->data_root()->sortedTables().size();
    choose(menu("Pivot"), "Create Table From Pivot");
    const std::vector<DSTable *> all = doc->data_root()->sortedTables();
    ASSERT_EQ(all.size(), tables + 1);
    DSTable *made = nullptr;
    for (DSTable *each : all)
        if (each->name() == "warpbreaks Pivot")
            made = each;
    ASSERT_TRUE(made);
    // One record for each pivot row: 3 tensions times 2 wools is 6.
    EXPECT_EQ(made->numberOfRecords(), 6);
    // Making the table must leave the source pivot as it was, with both of its inputs.
    EXPECT_EQ(pivot()->numberOfEnabledInputs(), 2);
}

TEST_F(PivotView, SlotCountsDrawerAndSwapFollowTheirMenusAndButtons)
{
    // The Pivot Columns submenu sets the number of slots.
    QMenu *counts = menu("Pivot Columns", menu("Pivot"));
    ASSERT_TRUE(counts);
    EXPECT_TRUE(item(counts, "3")->isChecked());
    choose(counts, "5");
    EXPECT_EQ(table->pivot_input_count(), 5);
    // With 5 slots the last one is slot(4), and after reducing to 2 the first hidden one is
    // slot(2).
    EXPECT_TRUE(slot(4)->select_view()->isVisible());
    EXPECT_EQ(controller()->pivot_input_count_button()->text(), "5");
    // The same setting is now changed through the button in the view, which must have the same
    // effect as the menu.
    pick(controller()->pivot_input_count_button(), "2");
    EXPECT_EQ(table->pivot_input_count(), 2);
    EXPECT_FALSE(slot(2)->select_view()->isVisible());

    // The View menu's drawer entry, twice.
    QMenu *view = menu("View");
    ASSERT_TRUE(item(view, "Show Pivot Drawer"));
    choose(view, "Show Pivot Drawer");
    EXPECT_TRUE(ds_table_state::show_pivots(table));
    EXPECT_FALSE(controller()->isPivotsPaneCollapsed());
    // The first time it opens, the pane takes its default height. Two pixels are allowed for the
    // layout's rounding.
    EXPECT_NEAR(controller()->pivots_pane()->height(), DSPivotViewController::kFirstPivotsPaneHeight, 2);
    // The entry changes its title with the state of the drawer, so the menu must be refreshed
    // before "Hide Pivot Drawer" can be found.
    view = menu("View");
    choose(view, "Hide Pivot Drawer");
    EXPECT_FALSE(ds_table_state::show_pivots(table));
    EXPECT_TRUE(controller()->isPivotsPaneCollapsed());
    // The reveal button does the same.
    controller()->pivots_reveal_button()->click();
    settle();
    EXPECT_TRUE(ds_table_state::show_pivots(table));

    // Swapping slot 2 (wool) with slot 1 (tension).
    useSlot(0, "tension");
    useSlot(1, "wool");
    // The first slot has no slot before it to swap with, so it shows no swap button.
    EXPECT_FALSE(slot(0)->swap_button()->isVisible());
    ASSERT_TRUE(slot(1)->swap_button()->isEnabled());
    slot(1)->swap_button()->click();
    settle();
    EXPECT_EQ(slot(0)->pivot_button()->text(), "wool");
    EXPECT_EQ(slot(1)->pivot_button()->text(), "tension");
    // The result columns follow the order of the slots, so the swap reorders them too. Only the
    // first two headers are compared, which leaves out the count after them.
    EXPECT_EQ(visibleHeaders().mid(0, 2), (QStringList{"wool", "tension"}));
    // Text columns treated as categories cannot be configured.
    EXPECT_FALSE(slot(0)->configure_button()->isEnabled());
}

} // namespace

namespace {

// No slot is used here: a function can be added, selected and formatted without any input column.
TEST_F(PivotView, FormatButtonTitlesThePanelWithTheOneSelectedFunction)
{
    clickColumn("breaks");
    pick(controller()->numeric_aggregate_function_button(), "Mean");
    add();
    // One function selected: the panel is named after it.
    ASSERT_EQ(controller()->active_aggregations().size(), 1u);
    ASSERT_TRUE(controller()->pivot_function_format_button()->isEnabled());
    controller()->pivot_function_format_button()->click();
    settle();
    // The panel is fetched by name from the application's controllers, as it does not belong to
    // the document window.
    auto *panel = qobject_cast<DSColumnFormatController *>(app->controllerNamed("format"));
    ASSERT_TRUE(panel && panel->window());
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->window()->windowTitle(), "mean(breaks) Format");
    // Two selected: the panel's own title.
    controller()->pivot_function_list_table()->selectRows({0, 1}, false);
    settle();
    ASSERT_EQ(controller()->active_aggregations().size(), 2u);
    EXPECT_EQ(panel->window()->windowTitle(), "Column Format");
    // The button works as a toggle: pressed while the panel is visible, it hides it.
    controller()->pivot_function_format_button()->click();
    settle();
    EXPECT_FALSE(panel->window()->isVisible());
}

} // namespace

namespace {

TEST_F(PivotView, DraggingFunctionRowsReordersThemAndSelectsTheMovedOnes)
{
    clickColumn("breaks");
    for (const char *name : {"Mean", "Sum", "Minimum", "Maximum"}) {
        pick(controller()->numeric_aggregate_function_button(), name);
        add();
    }
    // The table's own count at index 0 plus the four functions added here.
    ASSERT_EQ(table->aggregations().size(), 5u);
    // Keeps the object pointers, so the later comparison shows that the same objects were moved
    // and not replaced by copies.
    std::vector<DSManagedObject *> before;
    for (int64_t i = 0; i < 5; ++i)
        before.push_back(table->aggregationAtIndex(i));
    // Rows 0 and 2 dropped above row 4 (below row 3), as the view's drag
    // hands them to its model.
    QAbstractItemModel *rows = controller()->pivot_function_list_table()->model();
    // mimeData() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(rows->mimeData({rows->index(0, 1), rows->index(2, 1)}));
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(dragged->hasFormat(DSPivotFunctionListTableDelegate::PasteboardType));
    // Row 4 with an invalid parent means a drop between top-level rows, just above row 4. The
    // position is counted in the old order, before the dragged rows are taken out.
    rows->dropMimeData(dragged.get(), Qt::MoveAction, 4, 0, QModelIndex());
    settle();
    std::vector<DSManagedObject *> after;
    for (int64_t i = 0; i < 5; ++i)
        after.push_back(table->aggregationAtIndex(i));
    // Old rows 1 and 3 close up to 0 and 1, the dragged rows 0 and 2 follow them in their old
    // order as 2 and 3, and row 4 stays where it was.
    EXPECT_EQ(after, (std::vector<DSManagedObject *>{before[1], before[3], before[0], before[2], before[4]}));
    // The selection goes with the moved functions to their new rows and does not stay on the old
    // row numbers.
    EXPECT_EQ(controller()->pivot_function_list_table()->selectedRows(), (QList<int>{2, 3}));
}

} // namespace
