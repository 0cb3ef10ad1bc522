// The Model and Predict modules as a user works them, offscreen: a model
// built from the Summary's columns and covariates, its family and standard
// errors chosen with the controls, the coefficient table read as shown and
// compared with R (reference/make_model_window_fixtures.R wrote the CSV and
// the numbers), undo, a failing fit, predictions and the estimation command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <iostream>
#include <fstream>
#include <sstream>

#include "DSCensoringPopovers.h"
#include "DSColumnCategory.h"
#include "DSColumnCondition.h"
#include "DSColumn.h"
#include "DSColumnSurvival.h"
#include "DSIndicatorLocalColumn.h"
#include "store/DSManagedObjectContext.h"
#include "DSCompoundPredicate.h"
#include "DSEstimationCommandController.h"
#include "DSFilterViewController.h"
#include "DSUserDefaults.h"
#include "DSPopover.h"
#include "DSPredicateEditor.h"
#include <QPushButton>
#include "DSModelMenus.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSApplicationMenus.h"
#include "DSNumericDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSPredictionViews.h"
#include "DSRegressionDesign.h"
#include "DSRegressionModel.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTableWorkingState.h"
#include "model_window_support.h"

namespace {

// A shown number equals the reference within half a unit of its last digit.
void expect_shown(const QString &text, double reference, const std::string &what)
{
    // The parser also reports how many decimals the text shows, so the tolerance below follows the
    // text and not a fixed precision.
    int decimals = 0;
    const double shown = parse_cell_number(text, &decimals);
    // A text that is no number, such as the dash of a blank cell, stops here. A fatal assertion
    // returns from this helper alone; the calling test goes on with its next line.
    ASSERT_FALSE(std::isnan(shown)) << what << ": " << text.toStdString();
    // A cell reading 0.46 has two decimals, so the tolerance is 0.005 and references from 0.455 to
    // 0.465 pass. The 1e-12 allows for floating point error when the reference lies exactly on the
    // half unit.
    EXPECT_NEAR(shown, reference, 0.5 * std::pow(10.0, -decimals) + 1e-12) << what << ": " << text.toStdString();
}

// The order matters: expectColumn pairs the covariate at i with the reference value at i + 1, and
// the equation test expects its rows in this order too.
const QStringList kCovariates{"age", "lwt", "smoke", "ht", "ui"};
// The records the predictions are made for: age 25, lwt 130, smoke 1, ht 0, ui 0. The values are
// texts because they are typed into fields or looked up among the items of a pop-up.
const std::vector<std::pair<const char *, const char *>> kPredictValues{
    {"age", "25"}, {"lwt", "130"}, {"smoke", "1"}, {"ht", "0"}, {"ui", "0"}};

// Types or chooses each value in the control of its variable.
void enter_values(SummaryWindowWorld &world, DSPredictViewController *p,
                  const std::vector<std::pair<const char *, const char *>> &values)
{
    // The control is looked up afresh for each name, so no editor pointer is held across the
    // settle that ends the step before.
    for (auto [name, text] : values) {
        // Stays null when no variable has the name, which the assertion after the loop reports
        // with the name.
        QWidget *control = nullptr;
        for (auto &[v, editor] : p->value_controls)
            if (v->name() == name)
                control = editor;
        ASSERT_TRUE(control) << name;
        // The kind of editor decides how the value is entered: a combo box has its item chosen,
        // and a line edit is typed into further down.
        if (auto *box = qobject_cast<QComboBox *>(control)) {
            // A 0/1 column is chosen among its values.
            const int at = box->findText(QString::fromLatin1(text));
            // findText gives -1 for a value the pop-up doesn't list. Setting index -1 would clear
            // the choice instead of failing.
            ASSERT_GE(at, 0) << name;
            box->setCurrentIndex(at);
            // Qt sends activated for a choice by the user and not for setCurrentIndex, so it is
            // sent by hand to run what a real choice runs.
            emit box->activated(at);
            world.settle();
            continue;
        }
        auto *field = qobject_cast<QLineEdit *>(control);
        ASSERT_TRUE(field) << name;
        // Focus and selection come first so that the typed keys replace the old text. Without
        // selectAll, typing 25 into a field holding 30 would add to the 30.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        // Return ends the edit as a user would, which makes the field report its new text.
        QTest::keyClick(field, Qt::Key_Return);
        world.settle();
    }
}

// Opens the birthwt file for each test. A test calls build first: it fills module, c and model,
// which rowOf, cell and expectColumn read through and which are null until then.
class ModelWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override
    {
        // The delay is a static setting shared by the tests of the process, so it is set again for
        // each one and doesn't depend on which test ran before.
        DSModelViewController::setProgressDelayForTesting(400);
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        // The reference numbers belong to a file of 189 records. Checking the count here tells a
        // wrong or half-read file apart from a wrong fit.
        ASSERT_EQ(world.table->numberOfRecords(), 189);
    }
    // GoogleTest calls this even when SetUp stopped at a fatal assertion, so the world is closed
    // on that path too.
    void TearDown() override { world.close(); }

    // Builds the model through the Summary and then picks up the Model module's objects. The
    // optional prepare function gets the Summary's controller, so that a test can make further
    // choices there before the model exists.
    void build(const QString &outcome, const QStringList &covariates,
               const std::function<bool(DSSummaryViewController *)> &prepare = {})
    {
        ASSERT_TRUE(build_model_in_summary(world, outcome, covariates, OutcomeTreatment::Categories, prepare));
        module = model_window_module<DSModelModule>(world);
        ASSERT_TRUE(module);
        // These pointers are a snapshot. Tests that undo or redo read the controller and the
        // active model again afterwards instead of relying on them.
        c = module->model_controller();
        ASSERT_TRUE(c && c->explanatory_table && c->explanatory_table->isVisible());
        model = c->activeModel();
        ASSERT_TRUE(model);
    }
    // The explanatory rows in order: the covariates, then the constant.
    // A 0/1 column shows as its one estimate, "[smoke = 1]".
    int rowOf(const QString &name)
    {
        // Finds a row by what column 1 shows, either the plain name or the start of a category's
        // label. For example, "smoke" finds "[smoke = 1]", and the " = " in the prefix keeps a
        // name from matching a longer one that starts with it.
        QAbstractItemModel *items = c->explanatory_table->model();
        for (int r = 0; r < items->rowCount(); ++r) {
            const QString shown = items->index(r, 1).data().toString();
            if (shown == name || shown.startsWith(QStringLiteral("[%1 = ").arg(name)))
                return r;
        }
        // A name that isn't shown gives -1, so callers can tell a missing row from row 0.
        return -1;
    }
    // The column is found by its header title, so the tests don't depend on the order of the
    // table's columns.
    QString cell(int row, const QString &title) { return cell_text(c->explanatory_table, row, title); }
    // The shown coefficients (or errors) in R's order: constant first.
    void expectColumn(const QString &title, const std::vector<double> &reference, const std::string &what)
    {
        // Six values are the constant and the five of kCovariates, so this check suits models
        // built with that whole list and no other.
        ASSERT_EQ(reference.size(), 6u) << what;
        // R lists the intercept first while the table shows the constant last, so it is looked up
        // by name and compared with element 0.
        expect_shown(cell(rowOf(QStringLiteral("(Constant)")), title), reference[0], what + " (Intercept)");
        for (int i = 0; i < kCovariates.size(); ++i) {
            const int row = rowOf(kCovariates[i]);
            ASSERT_GE(row, 0) << kCovariates[i].toStdString();
            // The reference index is one ahead because of the intercept: age, at 0 in kCovariates,
            // is compared with reference[1], and ui, at 4, with reference[5].
            expect_shown(cell(row, title), reference[size_t(i) + 1], what + " " + kCovariates[i].toStdString());
        }
    }

    SummaryWindowWorld world;
    DSModelModule *module = nullptr;
    // The controller that was current when build or a later undo step read it. It belongs to the
    // module, not to the fixture.
    DSModelViewController *c = nullptr;
    DSRegressionModel *model = nullptr;
};

// Follows one model from the default logit through the columns hidden at first to probit and back.
// Each number is read from the table as text, so formatting and column lookup are tested together
// with the fit.
TEST_F(ModelWindow, ALogitBuiltFromTheSummaryShowsRsCoefficients)
{
    build(QStringLiteral("low"), kCovariates);
    DSOutcomeVariable *outcome = model->active_outcome;
    ASSERT_TRUE(outcome && outcome->is_binary_response());
    // A two-valued outcome offers the binary families; logit is chosen.
    EXPECT_TRUE(c->binary_model_options_view->isVisible());
    EXPECT_FALSE(c->cardinal_model_options_view->isVisible());
    // The buttons of the matrix are addressed by id, and the ids are the model codes themselves:
    // 201 is the logit here, and 210 the probit chosen further down.
    ASSERT_TRUE(c->binary_model_matrix->button(201)->isChecked());
    EXPECT_TRUE(c->fit_message_label->isHidden());
    // Name and Count show by default: "[low = 1]" and the count of ones over the fit's records.
    const QString count = cell_text(c->outcome_table, 0, QStringLiteral("Count"));
    // The cell reads as ones over records. For a text such as "59/189", section 1 is the part
    // after the slash, 189, which must equal the number of records R used.
    EXPECT_EQ(count.section(QLatin1Char('/'), 1).toInt(), int(model_reference("logit.n")[0])) << count.toStdString();
    EXPECT_EQ(cell_text(c->outcome_table, 0, QStringLiteral("Name")), QStringLiteral("[low = 1]"));

    expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), "logit coefficient");
    expectColumn(QStringLiteral("Standard Error"), model_reference("logit.se"), "logit s.e.");
    // The columns hidden by default come from the header's column menu.
    auto *menus = world.document->active_module()->main_menu()->findChild<DSModelMenuDelegate *>();
    // The delegate owns the column menu used below, so a missing one has to stop the test before
    // it is followed.
    ASSERT_TRUE(menus);
    QMenu *columns = menus->explanatory_variable_table_menu;
    // Qt sends aboutToShow when a menu pops up. The item is chosen here without popping the menu
    // up, so the signal is sent by hand, and again before each later choice.
    emit columns->aboutToShow();
    ASSERT_TRUE(world.choose(columns, QStringLiteral("P-value")));
    emit columns->aboutToShow();
    ASSERT_TRUE(world.choose(columns, QStringLiteral("95% Confidence Interval")));
    // The index is searched by header text, because isColumnHidden needs a number and the position
    // isn't fixed by anything in this test.
    int p_column = -1;
    for (int i = 0; i < c->explanatory_table->model()->columnCount(); ++i)
        if (c->explanatory_table->model()->headerData(i, Qt::Horizontal).toString() == QLatin1String("P-value"))
            p_column = i;
    ASSERT_GE(p_column, 0);
    // Choosing the item must have shown the column. Reading the cells alone wouldn't prove it,
    // since a model also holds data for hidden columns.
    EXPECT_FALSE(c->explanatory_table->isColumnHidden(p_column));
    expectColumn(QStringLiteral("P-value"), model_reference("logit.p"), "logit p");
    const std::vector<double> &low = model_reference("logit.ci95.low");
    const std::vector<double> &high = model_reference("logit.ci95.high");
    for (int i = 0; i < kCovariates.size(); ++i) {
        // The cell holds both ends in brackets. A text like "(-0.10, 0.02)" loses its brackets and
        // splits at the comma and space into "-0.10" and "0.02", each then compared at its own
        // precision.
        const QStringList ends = cell(rowOf(kCovariates[i]), QStringLiteral("95% Confidence Interval"))
                                     .remove(QLatin1Char('(')).remove(QLatin1Char(')')).split(QStringLiteral(", "));
        // Fewer than two parts would make the reads of ends[0] and ends[1] below go out of range,
        // so this assertion is fatal.
        ASSERT_EQ(ends.size(), 2) << kCovariates[i].toStdString();
        // The reference ends start with the intercept, hence the same shift by one as in
        // expectColumn.
        expect_shown(ends[0], low[size_t(i) + 1], "95% low " + kCovariates[i].toStdString());
        expect_shown(ends[1], high[size_t(i) + 1], "95% high " + kCovariates[i].toStdString());
    }
    // The 90% interval replaces the 95% one: the three are exclusive.
    emit columns->aboutToShow();
    ASSERT_TRUE(world.choose(columns, QStringLiteral("90% Confidence Interval")));
    // 0x700 takes in the three bits 0x100, 0x200 and 0x400. Comparing the masked value with 0x100
    // checks at once that the 90% bit is set and that the other two are clear; other column bits
    // are ignored.
    EXPECT_EQ(model->int64ForKey("explanatory_table_column_mask") & 0x700, 0x100);

    // Probit, by its button.
    QTest::mouseClick(c->binary_model_matrix->button(210), Qt::LeftButton);
    world.settle();
    // The outcome stores the id of the button clicked, so the choice reached the model and not
    // just the control.
    EXPECT_EQ(outcome->binary_model(), 210);
    expectColumn(QStringLiteral("Coefficient"), model_reference("probit.coef"), "probit coefficient");
    QTest::mouseClick(c->binary_model_matrix->button(201), Qt::LeftButton);
    world.settle();
    // Going back to the logit must give the first numbers again, so nothing of the probit fit may
    // stay in the table.
    expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), "logit again");
}

TEST_F(ModelWindow, TheCategoryChosenInTheSummaryIsModelledAgainstTheOther)
{
    // low = 0 clicked under low in the statistics table: low = 1 becomes
    // the base and the fit is R's logit of 1 - low.
    build(QStringLiteral("low"), kCovariates, [this](DSSummaryViewController *s) {
        // This function runs in the Summary before the model is built, because the category active
        // at that moment decides what is modelled.
        QTreeView *stats = s->stats_table;
        QAbstractItemModel *items = stats->model();
        const QModelIndex low = items->index(row_of(stats, QStringLiteral("low"), 0), 0);
        // The categories are children of low's row. While the row is collapsed they have no place
        // on screen, and visualRect would give an empty rectangle to click on.
        stats->expand(low);
        world.settle();
        for (int r = 0; r < items->rowCount(low); ++r) {
            const QModelIndex category = items->index(r, 0, low);
            if (category.data().toString() != QLatin1String("0"))
                continue;
            // A mouse click goes to a point of the viewport, so the category must be scrolled into
            // it before its rectangle is taken.
            stats->scrollTo(category);
            QTest::mouseClick(stats->viewport(), Qt::LeftButton, Qt::NoModifier, stats->visualRect(category).center());
            world.settle();
        }
        // Reads the choice back from the table's working state rather than from the tree's
        // selection, since the state is what shows that the click was taken up.
        const std::shared_ptr<DSColumnCategory> chosen = world.table->workingState()->active_column_category();
        EXPECT_TRUE(chosen && chosen->formattedValue() == "0");
        return chosen != nullptr;
    });
    DSOutcomeVariable *outcome = model->active_outcome;
    ASSERT_TRUE(outcome && outcome->hasBaseCategory());
    // With 1 as the base the model describes the chance of low = 0.
    EXPECT_EQ(outcome->base_category(), 1);
    // Swapping the two outcomes of a logit turns the sign of each coefficient, so a fit that
    // ignored the clicked category would fail here.
    expectColumn(QStringLiteral("Coefficient"), model_reference("logit.base1.coef"), "logit of low = 0");
}

TEST_F(ModelWindow, RobustErrorsChangeTheTableAndUndoBringsThePlainOnesBack)
{
    build(QStringLiteral("low"), kCovariates);
    expectColumn(QStringLiteral("Standard Error"), model_reference("logit.se"), "plain s.e.");
    // Clustered errors can't be chosen while robust errors are off.
    EXPECT_FALSE(c->clustered_checkbox->isEnabled());
    c->robust_checkbox->click();
    world.settle();
    EXPECT_TRUE(model->robust_standard_errors());
    // The robust errors are compared with their own reference under "logit.hc0", so the column
    // must have been filled again after the click.
    expectColumn(QStringLiteral("Standard Error"), model_reference("logit.hc0"), "robust s.e.");
    // Robust errors change the variance estimate alone. The coefficients must still be those of
    // the plain logit.
    expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), "coefficients unchanged");

    // Edit > Undo, as the menu bar gives it.
    QMenu *edit = world.menu(QStringLiteral("Edit"));
    ASSERT_TRUE(edit);
    // The item is found by its action name and not by its text, so the test doesn't depend on how
    // the menu words it.
    QAction *undo = ds_menu_item_with_action(edit, QStringLiteral("undo:"));
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    world.settle();
    // The controller and the model are taken from the module again, because an undo may put other
    // objects in their place.
    c = module->model_controller();
    model = c->activeModel();
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->robust_standard_errors());
    // The checkbox must follow the model back. An undo that restored the model alone would leave
    // the control showing the wrong state.
    EXPECT_FALSE(c->robust_checkbox->isChecked());
    expectColumn(QStringLiteral("Standard Error"), model_reference("logit.se"), "s.e. after undo");
}

// A cell edited in Raw Data, then undone and redone with the Model shown:
// the fit is made again only when the undo reached one of the model's
// columns, and each fit equals one made afresh.
TEST_F(ModelWindow, AnUndoRefitsTheModelOnlyWhenItReachedOneOfItsColumns)
{
    build(QStringLiteral("low"), kCovariates);
    // Changes the first record of a column with Raw Data in view, then returns to the Model view,
    // so the later undo and redo happen with the model shown.
    auto edit = [&](const char *name, double value) {
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Raw Data")));
        // Stays null for an unknown name and also for a column that isn't numeric, since the
        // dynamic_cast then fails. The assertion covers both.
        DSNumericDataColumn *stored = nullptr;
        for (DSColumn *column : world.table->sortedColumns())
            if (column->name() == name)
                stored = dynamic_cast<DSNumericDataColumn *>(column);
        ASSERT_TRUE(stored) << name;
        DSError error;
        ASSERT_TRUE(stored->replaceNumericValueAtIndex(0, value, &error)) << error.message;
        // The edit is worked off before the view changes, so it is complete by the time the Model
        // view comes up.
        world.settle();
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Model")));
        world.settle();
    };
    // Triggers Undo or Redo and reads the controller and model again. An item that is disabled
    // fails the step, so a missing undo entry isn't mistaken for an undo without effect.
    auto step = [&](const char *action) {
        QAction *item = ds_menu_item_with_action(world.menu(QStringLiteral("Edit")), QString::fromLatin1(action));
        ASSERT_TRUE(item && item->isEnabled()) << action;
        item->trigger();
        world.settle();
        c = module->model_controller();
        model = c->activeModel();
        ASSERT_TRUE(model && model->active_outcome);
    };
    // Takes the whole column as shown text in row order, so two states compare equal when the user
    // would see the same table.
    auto coefficients = [&] {
        QStringList shown;
        for (int r = 0; r < c->explanatory_table->model()->rowCount(); ++r)
            shown << cell(r, QStringLiteral("Coefficient"));
        return shown;
    };
    // The same coefficients as a fit made again from the data as it is.
    auto expectFresh = [&](const std::string &what) {
        // The texts are saved first, because the forced fit below replaces what the table shows.
        const QStringList kept = coefficients();
        // Setting both flags makes the refresh fit the model and fill its panels again from the
        // current data. If the kept fit was out of date, the two lists of texts differ.
        model->needs_regression = model->needs_panels_rebuilt = true;
        world.document->refreshView(nullptr);
        world.settle();
        EXPECT_EQ(coefficients(), kept) << what;
    };

    // bwt is none of the model's columns: its fit stays.
    edit("bwt", 1234);
    // The address of the regression object serves as its identity, which tells a fit that was kept
    // from one made again with equal numbers.
    const DSRegression *fit = model->active_outcome->temp_regression();
    ASSERT_TRUE(fit);
    // The order matters: Redo is enabled only after the undo before it.
    for (const char *action : {"undo:", "redo:"}) {
        step(action);
        EXPECT_FALSE(model->needs_regression) << action;
        EXPECT_EQ(model->active_outcome->temp_regression(), fit) << action;
        // The table must still show R's numbers: bwt isn't in the model, so neither its edit nor
        // the undo may change them.
        expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), std::string("bwt ") + action);
    }

    // age is: the undo brings back R's fit of the file, the redo the edited one's.
    edit("age", 90);
    // There is no R reference for the data with this edit, so the shown texts themselves become
    // the expected result of the redo.
    const QStringList edited = coefficients();
    step("undo:");
    expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), "age undone");
    step("redo:");
    EXPECT_EQ(coefficients(), edited);
    // Matching the earlier texts shows that the redo brought back the same table. This shows as
    // well that the table fits the data as they are now.
    expectFresh("age redone");
}

TEST_F(ModelWindow, AnUndoneFilterPutsBackTheFitOfTheRecordsBefore)
{
    build(QStringLiteral("low"), kCovariates);
    // A filter on race (not in the model) keeping one of its values.
    ds_table_state::setShow_filters(world.table, true);
    // The flag alone changes the table's state; the refresh brings up the filter controls that the
    // next lines look for.
    world.document->refreshView(nullptr);
    world.settle();
    auto *slot = qobject_cast<DSFilterViewController *>(world.document->filterControllerAtIndex(0));
    ASSERT_TRUE(slot);
    // The column is searched by name in the table because it isn't among the model's variables.
    DSColumn *race = nullptr;
    for (DSColumn *column : world.table->sortedColumns())
        if (column->name() == "race")
            race = column;
    ASSERT_TRUE(race);
    // As categories, so that the filter lists its values.
    race->setTreat_as_categories(true);
    world.settle();
    // The pop-up keeps each column's index as item data, so the index is wrapped in the same
    // integer type for findData to match it.
    const int choice = slot->filter_button->findData(qlonglong(race->index()));
    ASSERT_GE(choice, 0);
    slot->filter_button->setCurrentIndex(choice);
    // As with the other pop-ups, activated is sent by hand because setCurrentIndex doesn't send
    // it.
    emit slot->filter_button->activated(choice);
    world.settle();
    // The list must hold several values before item 1 is used. With a single value the filter
    // would have nothing to leave out.
    ASSERT_GE(slot->filter_table->count(), 3);
    // Clearing first leaves item 1 as the single value selected, whatever the list had selected
    // when it was filled.
    slot->filter_table->clearSelection();
    slot->filter_table->item(1)->setSelected(true);
    world.settle();
    c = module->model_controller();
    model = c->activeModel();
    ASSERT_TRUE(model && model->active_outcome);
    // Fetched after the filter has settled; a null here means the filtered model was never fitted,
    // and the comparisons below would be meaningless.
    const DSRegression *filtered = model->active_outcome->temp_regression();
    ASSERT_TRUE(filtered);
    // The filtered fit has no R reference here, so its shown coefficients are kept as the text
    // each redo must bring back.
    QStringList shown;
    for (int r = 0; r < c->explanatory_table->model()->rowCount(); ++r)
        shown << cell(r, QStringLiteral("Coefficient"));

    auto step = [&](const char *action) {
        QAction *item = ds_menu_item_with_action(world.menu(QStringLiteral("Edit")), QString::fromLatin1(action));
        ASSERT_TRUE(item && item->isEnabled()) << action;
        item->trigger();
        world.settle();
        c = module->model_controller();
        model = c->activeModel();
        ASSERT_TRUE(model && model->active_outcome);
    };
    // Undone: R's fit of every record, without a new matrix; redone, the
    // filtered one as shown before. From the second round on, each is the
    // fit kept from the round before.
    const DSRegression *undone = nullptr, *redone = nullptr;
    // Counts how often the design matrix was uploaded. It is read once, before the loop, so from
    // round 1 on the check after an undo also covers the redo of the round before.
    const int64_t uploads = model->design().matrixUploadCount();
    // Round 0 stores the two fits, round 1 compares them for the first time, and round 2 shows
    // that the fits are kept for more than one use.
    for (int round = 0; round < 3; ++round) {
        step("undo:");
        // The undo must leave nothing marked to be fitted.
        EXPECT_FALSE(model->needs_regression) << round;
        EXPECT_EQ(model->design().matrixUploadCount(), uploads) << round;
        if (round > 0) {
            EXPECT_EQ(model->active_outcome->temp_regression(), undone) << round;
        }
        // Stored after the comparison, so each round is measured against the one before it.
        undone = model->active_outcome->temp_regression();
        expectColumn(QStringLiteral("Coefficient"), model_reference("logit.coef"), "filter undone");
        step("redo:");
        if (round > 0) {
            EXPECT_EQ(model->active_outcome->temp_regression(), redone) << round;
        }
        redone = model->active_outcome->temp_regression();
        QStringList again;
        for (int r = 0; r < c->explanatory_table->model()->rowCount(); ++r)
            again << cell(r, QStringLiteral("Coefficient"));
        // The address shows that the same fit came back; the texts show that the table was filled
        // from it.
        EXPECT_EQ(again, shown) << round;
    }
}

TEST_F(ModelWindow, UncheckingAVariableRefitsWithoutIt)
{
    build(QStringLiteral("low"), kCovariates);
    const int row = rowOf(QStringLiteral("age"));
    // Column 0 holds the checkbox of the variable, and column 1 its name.
    QStandardItem *check = c->explanatory_items->item(row, 0);
    ASSERT_TRUE(check && check->isCheckable());
    check->setCheckState(Qt::Unchecked);
    world.settle();
    // Index 0 is age, the first covariate given to build.
    EXPECT_FALSE(model->explanatoryVariableAtIndex(0)->is_included());
    // Excluded: the row stays, blank.
    EXPECT_EQ(cell(rowOf(QStringLiteral("age")), QStringLiteral("Coefficient")), QStringLiteral("-"));
    // The others must have kept an estimate, so the model was fitted without age and didn't fail
    // altogether.
    EXPECT_NE(cell(rowOf(QStringLiteral("lwt")), QStringLiteral("Coefficient")), QStringLiteral("-"));
}

TEST_F(ModelWindow, AColumnChosenToPlotAgainstIsAddedToTheModel)
{
    // smoke is left out on purpose so that it can be added below.
    build(QStringLiteral("low"), {QStringLiteral("age"), QStringLiteral("lwt")});
    // The outcome's own column and an included column can't be added.
    QComboBox *against = c->plot_against_column_button;
    // Chooses a column in the plot-against pop-up as a user does, by setting the index and then
    // sending activated.
    auto choose = [&](const char *name) {
        const int at = against->findText(QString::fromLatin1(name));
        ASSERT_GE(at, 0) << name;
        against->setCurrentIndex(at);
        emit against->activated(at);
        world.settle();
    };
    // low and age test the two reasons for refusing a column, being the outcome and being in the
    // model already. smoke is neither, so the button must be enabled for it.
    choose("low");
    EXPECT_FALSE(c->add_to_model_button->isEnabled());
    choose("age");
    EXPECT_FALSE(c->add_to_model_button->isEnabled());
    choose("smoke");
    ASSERT_TRUE(c->add_to_model_button->isEnabled());
    QTest::mouseClick(c->add_to_model_button, Qt::LeftButton);
    world.settle();
    ASSERT_GE(rowOf(QStringLiteral("smoke")), 0);
    // The new row must show a number and not the dash, which means that adding the column also
    // fitted the model again.
    EXPECT_NE(cell(rowOf(QStringLiteral("smoke")), QStringLiteral("Coefficient")), QStringLiteral("-"));
    // smoke is still chosen in the pop-up but is now in the model, so the rule that refused age
    // refuses it too.
    EXPECT_FALSE(c->add_to_model_button->isEnabled());
}

TEST_F(ModelWindow, AFailingFitShowsItsMessageInTheResultsPane)
{
    // bwt separates low perfectly (low is bwt < 2500): R's glm warns so too.
    build(QStringLiteral("low"), {QStringLiteral("bwt")});
    // The controller must have a message for this model before its label is checked, so a failure
    // here means that the fit gave no error and not that the label is wrong.
    ASSERT_FALSE(c->fitErrorMessage(model).isEmpty());
    EXPECT_TRUE(c->fit_message_label->isVisible());
    EXPECT_TRUE(c->fit_message_label->text().contains(QStringLiteral("separation"), Qt::CaseInsensitive))
        << c->fit_message_label->text().toStdString();
    // The pane must be open, or the message would be there without the user seeing it.
    EXPECT_FALSE(c->isResultsPaneCollapsed());
    // No estimate may be shown for a fit that failed; the dash is the same blank that an excluded
    // variable shows.
    EXPECT_EQ(cell(rowOf(QStringLiteral("bwt")), QStringLiteral("Coefficient")), QStringLiteral("-"));
}

TEST_F(ModelWindow, TheModelMenuAndViewMenuAct)
{
    build(QStringLiteral("low"), kCovariates);
    // View > Show Predictions opens the predictions table.
    QMenu *view = world.menu(QStringLiteral("View"));
    ASSERT_TRUE(world.choose(view, QStringLiteral("Show Predictions")));
    EXPECT_FALSE(c->isResultsPaneCollapsed());
    // The choice is kept on the table as well, not just in the pane on screen.
    EXPECT_TRUE(ds_table_state::show_results(world.table));
    EXPECT_EQ(c->results_items->rowCount(), 1);
    QMenu *menu = world.menu(QStringLiteral("Model"));
    ASSERT_TRUE(menu);
    // The count is taken before copying and compared with greater than, so the test doesn't fix
    // how many columns the copy adds.
    const int64_t before = int64_t(world.table->sortedColumns().size());
    ASSERT_TRUE(world.choose(menu, QStringLiteral("Copy Residuals to Table")));
    EXPECT_GT(int64_t(world.table->sortedColumns().size()), before);
    // The model stays in view.
    EXPECT_EQ(world.document->active_module(), module);
    // Duplicating makes a second model, the active one.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Model")));
    // The menu is asked for again after the view was chosen instead of reusing the earlier
    // pointer.
    menu = world.menu(QStringLiteral("Model"));
    ASSERT_TRUE(world.choose(menu, QStringLiteral("Duplicate Model")));
    EXPECT_EQ(world.table->regression_models().size(), 2u);
}

// The Visualization column pictures each estimate that has a coefficient;
// the column menu hides it.
TEST_F(ModelWindow, TheVisualizationColumnPicturesEachEstimate)
{
    build(QStringLiteral("low"), kCovariates);
    QAbstractItemModel *items = c->explanatory_table->model();
    // Found by its title, and still valid after the column is hidden at the end, since hiding a
    // column in the view doesn't renumber the model.
    int column = -1;
    for (int i = 0; i < items->columnCount(); ++i)
        if (items->headerData(i, Qt::Horizontal).toString() == QLatin1String("Visualization"))
            column = i;
    ASSERT_GE(column, 0);
    ASSERT_FALSE(c->explanatory_table->isColumnHidden(column));
    // Reads the picture as the view does, through the decoration role. Without a picture there the
    // result is a null QImage, which the check on the excluded variable relies on.
    auto picture = [&](int row) { return items->index(row, column).data(Qt::DecorationRole).value<QImage>(); };
    // Counts the pixels that aren't fully transparent: the comparison is true or false and adds 1
    // or 0.
    auto drawn_pixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    for (const QString &name : kCovariates + QStringList{QStringLiteral("(Constant)")}) {
        const QImage image = picture(rowOf(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // The size is in device pixels. At a ratio of 2 the picture takes up 105 by 13 points in
        // the cell.
        EXPECT_EQ(image.size(), QSize(210, 26));
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        // A curve, not a blank or a filled box.
        const int n = drawn_pixels(image);
        // The bounds are wide on purpose: more than 210 pixels is over one for each of the 210
        // columns on average, and fewer than 210 * 26 = 5460 leaves part of the picture empty.
        EXPECT_GT(n, 210) << name.toStdString();
        EXPECT_LT(n, 210 * 26) << name.toStdString();
        // The cell must have no text that would be drawn along with the picture.
        EXPECT_TRUE(items->index(rowOf(name), column).data().toString().isEmpty()) << name.toStdString();
    }
    // An excluded variable has none.
    items->setData(items->index(rowOf(QStringLiteral("age")), 0), Qt::Unchecked, Qt::CheckStateRole);
    world.settle();
    EXPECT_TRUE(picture(rowOf(QStringLiteral("age"))).isNull());
    // Excluding age must take away its own picture and leave that of lwt.
    EXPECT_FALSE(picture(rowOf(QStringLiteral("lwt"))).isNull());
    // View > Explanatory Table Columns > Visualization hides the column.
    QMenu *columns = world.menu(QStringLiteral("Explanatory Table Columns"), world.menu(QStringLiteral("View")));
    ASSERT_TRUE(columns);
    ASSERT_TRUE(world.choose(columns, QStringLiteral("Visualization")));
    EXPECT_TRUE(c->explanatory_table->isColumnHidden(column));
}

TEST_F(ModelWindow, PredictShowsRsPredictionAndInterval)
{
    build(QStringLiteral("low"), kCovariates);
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
    auto *predict = model_window_module<DSPredictModule>(world);
    // The menu choice must have made Predict the active module, not merely created it.
    ASSERT_EQ(world.document->active_module(), predict);
    DSPredictViewController *p = predict->predict_controller();
    ASSERT_TRUE(p->predictor_view && p->predictor_view->isVisible());
    // One control for each covariate; the constant has no value to enter.
    ASSERT_EQ(p->value_controls.size(), 5u);
    enter_values(world, p, kPredictValues);
    // The chance of low = 1, chosen in the outcome pop-up.
    ASSERT_TRUE(choose_popup_item(world, p->predictor_outcome_popup_button, QStringLiteral("low = 1")));
    // The title must name the category chosen, so that the number below it can't be read as the
    // chance of low = 0.
    EXPECT_EQ(p->prediction_value_view->temp_title, QStringLiteral("Predicted chance low = 1:"));
    // The prediction made with the model asks for a 90% interval.
    const std::vector<double> &r90 = model_reference("predict_logit.90");
    const QString value = predicted_text(p);
    const bool percent = value.contains(QLatin1Char('%'));
    // The chance may be shown as a percentage or as a fraction. Dividing by the scale brings both
    // to R's fraction: 37.4% becomes 0.374.
    const double scale = percent ? 100.0 : 1.0;
    // The tolerance follows the form shown. 0.0006 is 0.06 of a percentage point, just above the
    // half unit 0.05 of a percentage with one decimal; 0.00006 does the same for a fraction with
    // four decimals.
    EXPECT_NEAR(parse_cell_number(value) / scale, r90[0], percent ? 0.0006 : 0.00006) << value.toStdString();
    // The formula is that of the chance shown, of low = 1: 1/(1 + exp(-x))
    // with R's linear predictor x.
    ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Formula")));
    const QString formula = predicted_text(p);
    EXPECT_EQ(p->prediction_value_view->temp_text_style, "PredictionOutputFormulaTextStyle");
    ASSERT_TRUE(formula.startsWith(QStringLiteral("1/(1 + exp("))) << formula.toStdString();
    // Takes the number between "exp(" and the next bracket: from "1/(1 + exp(0.52))" it reads
    // 0.52. The formula has exp(-x), so the number is compared with R's linear predictor with its
    // sign turned.
    EXPECT_NEAR(parse_cell_number(formula.section(QStringLiteral("exp("), 1).section(QLatin1Char(')'), 0, 0)),
                -model_reference("predict_logit.link")[0], 0.0006)
        << formula.toStdString();
    ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Interval")));
    const QString interval = predicted_text(p);
    EXPECT_EQ(p->prediction_value_view->temp_text_style, "PredictionOutputIntervalTextStyle");
    const auto [a, b] = parse_dash_interval(interval);
    // The ends are divided by the scale found for the predicted value, so the interval must be
    // shown in the same unit as that value.
    EXPECT_NEAR(a / scale, r90[1], 0.0006) << interval.toStdString();
    EXPECT_NEAR(b / scale, r90[2], 0.0006) << interval.toStdString();
    // 95%, chosen in the pop-up.
    ASSERT_TRUE(p->confidence_button->isEnabled());
    ASSERT_TRUE(choose_popup_item(world, p->confidence_button, QStringLiteral("95%")));
    const std::vector<double> &r95 = model_reference("predict_logit.95");
    // The text is read again after the choice, since the view now holds the ends for 95%.
    const auto [a95, b95] = parse_dash_interval(predicted_text(p));
    EXPECT_NEAR(a95 / scale, r95[1], 0.0006);
    EXPECT_NEAR(b95 / scale, r95[2], 0.0006);
    // A text that is no number is refused with a message, the value kept.
    ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Predicted Value")));
    // A single predicted value has no confidence level, so the pop-up works with intervals alone.
    EXPECT_FALSE(p->confidence_button->isEnabled());
    // The first control is that of age, as the controls follow the order of the covariates.
    QLineEdit *age = qobject_cast<QLineEdit *>(p->value_controls.front().second);
    age->setFocus();
    age->selectAll();
    QTest::keyClicks(age, QStringLiteral("old"));
    QTest::keyClick(age, Qt::Key_Return);
    world.settle();
    // The refused text must be reported to the user, and back() below needs the list not to be
    // empty.
    ASSERT_FALSE(world.document->presentedErrors().isEmpty());
    EXPECT_TRUE(world.document->presentedErrors().back().contains(QStringLiteral("not a number")));
    // The prediction itself doesn't depend on the confidence level, so r95[0] is the same number
    // as before. Matching it shows that age is still 25.
    EXPECT_NEAR(parse_cell_number(predicted_text(p)) / scale, r95[0], 0.0006);
    // Predict > New Prediction adds a second; Delete Prediction is then enabled.
    QMenu *menu = world.menu(QStringLiteral("Predict"));
    ASSERT_TRUE(world.choose(menu, QStringLiteral("New Prediction")));
    EXPECT_EQ(model->sortedPredictions().size(), 2u);
    // The refresh brings the window in line with the added prediction before the menu is asked for
    // again.
    world.document->refreshView(nullptr);
    world.settle();
    menu = world.menu(QStringLiteral("Predict"));
    ASSERT_TRUE(world.choose(menu, QStringLiteral("Delete Prediction")));
    EXPECT_EQ(model->sortedPredictions().size(), 1u);
    // The last prediction can't be deleted.
    menu = world.menu(QStringLiteral("Predict"));
    // The item is looked up without being chosen, because what is tested is that it is disabled.
    QAction *remove = ds_menu_item_with_action(menu, QStringLiteral("deletePrediction:"));
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());
}


// The equation as the Predict view draws it: one row per variable with R's
// coefficient and the assumed value, the constant last; clicks choose a
// row, the arrow keys and the space bar step the values as the prediction
// then shows.
TEST_F(ModelWindow, TheDrawnEquationReadsRsCoefficientsAndItsKeysStepTheValues)
{
    build(QStringLiteral("low"), kCovariates);
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
    DSPredictViewController *p = model_window_module<DSPredictModule>(world)->predict_controller();
    enter_values(world, p, kPredictValues);
    DSPrediction *prediction = p->activePrediction();
    ASSERT_TRUE(prediction);
    // The rows are values computed at this moment. Their variable pointers are used throughout,
    // but their texts go out of date with each step and are computed again where they are needed.
    std::vector<DSPredictionEquationRow> rows = ds_prediction_equation::rows(prediction, p->style());
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<double> &b = model_reference("logit.coef");
    // A number is shown in round brackets and a category in square ones, which is also how the
    // explanatory table writes a category.
    const char *values[] = {"(age = 25)", "(lwt = 130)", "[smoke = 1]", "[ht = 0]", "[ui = 0]"};
    for (size_t i = 0; i < 5; ++i) {
        // A category's term is its own coefficient: 0 for the base category.
        expect_shown(rows[i].coefficient, i < 3 ? b[i + 1] : 0.0, "equation row " + std::to_string(i));
        // The joiner stands before its row, so the first one has none.
        EXPECT_EQ(rows[i].joiner, i == 0 ? QString() : QStringLiteral("+"));
        EXPECT_EQ(rows[i].op, QStringLiteral("\u00d7"));
        EXPECT_EQ(rows[i].value, QString::fromUtf8(values[i])) << i;
    }
    // The constant is the last row here but the first value in R, hence row 5 against b[0].
    expect_shown(rows[5].coefficient, b[0], "equation constant");
    // The constant's row has no variable. The click on it further down relies on this to clear the
    // choice.
    EXPECT_EQ(rows[5].variable, nullptr);
    EXPECT_TRUE(rows[5].value.isEmpty());
    // Five variable rows and the constant's, 40 points each.
    ASSERT_TRUE(p->prediction_equation_view->isVisible());
    // Six rows of 40 points make 240. The view needs at least that height for the constant's row
    // to be seen and clicked.
    EXPECT_EQ(p->prediction_view->min_height(), 240);
    EXPECT_GE(p->prediction_view->height(), 240);
    // The coefficient picture of every row is drawn.
    (void)p->prediction_hypothesis_view->grab();
    // grab paints the widget and so fills the record of rows drawn. It has five entries, one for
    // each variable and none for the constant.
    EXPECT_EQ(p->prediction_hypothesis_view->temp_drawn_rows(), std::vector<bool>(5, true));

    // A click on the first row makes age the active variable.
    QTest::mouseClick(p->prediction_equation_view, Qt::LeftButton, {}, QPoint(30, 20));
    world.settle();
    auto *age = rows[0].variable;
    auto *lwt = rows[1].variable;
    EXPECT_EQ(prediction->active_explanatory, age);
    EXPECT_EQ(p->prediction_view->highlightedRow(), 0);
    // Two values from R: the mean of lwt at 0, and at 1 the prediction after all the key steps
    // below.
    const std::vector<double> &keys = model_reference("predict_logit.keys");
    ASSERT_EQ(keys.size(), 2u);
    // Right arrow: age up by a twentieth of its range, still within it;
    // left arrow: back to where it was.
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Right);
    world.settle();
    const double stepped = prediction->assumptionForVariable(age)->numeric_value();
    EXPECT_GT(stepped, 25);
    // Age runs from 14 to 45, a range of 31, so a twentieth is 1.55. The bound allows a tenth,
    // 3.1, which leaves room for a step that isn't exactly a twentieth but still catches a jump.
    EXPECT_LT(stepped, 25 + 0.1 * (45 - 14) + 1e-9);
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Left);
    world.settle();
    // The left arrow must undo the right one exactly, with no drift from rounding the displayed
    // value.
    EXPECT_NEAR(prediction->assumptionForVariable(age)->numeric_value(), 25, 1e-9);
    // Down arrow: lwt; the space bar: its mean (R's mean(lwt)).
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Down);
    world.settle();
    EXPECT_EQ(prediction->active_explanatory, lwt);
    // The highlighted row and the active variable are two separate states that have to move
    // together.
    EXPECT_EQ(p->prediction_view->highlightedRow(), 1);
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Space);
    world.settle();
    // The stored value is compared closely here, because it must be the full mean and not the
    // rounded text of the field.
    EXPECT_NEAR(prediction->assumptionForVariable(lwt)->numeric_value(), keys[0], 1e-9);
    // Two rows down, ht: the right arrow chooses its next category, whose
    // coefficient the row then shows; a second one is ignored at the last.
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Down);
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Down);
    world.settle();
    EXPECT_EQ(prediction->active_explanatory, rows[3].variable);
    // ht has the two categories 0 and 1. The first key moves from 0 to 1, and the second finds no
    // further category and must not wrap round to 0.
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Right);
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Right);
    world.settle();
    EXPECT_EQ(prediction->assumptionForVariable(rows[3].variable)->category_value(), 1);
    // Computed again because the earlier rows still hold the texts for ht = 0.
    rows = ds_prediction_equation::rows(prediction, p->style());
    // ht is row 3, so with the intercept in front its coefficient is b[4]. Before the key the same
    // row showed 0 as the base category.
    expect_shown(rows[3].coefficient, b[4], "equation row of ht = 1");
    EXPECT_EQ(rows[3].value, QStringLiteral("[ht = 1]"));
    // The prediction is R's at age 25, lwt's mean, smoke 1, ht 1, ui 0.
    ASSERT_TRUE(choose_popup_item(world, p->predictor_outcome_popup_button, QStringLiteral("low = 1")));
    const QString shown = predicted_text(p);
    const double scale = shown.contains(QLatin1Char('%')) ? 100.0 : 1.0;
    // The one prediction checks all the key steps together, since a wrong lwt or ht would move it
    // away from R's number.
    EXPECT_NEAR(parse_cell_number(shown) / scale, keys[1], scale == 100 ? 0.0006 : 0.00006) << shown.toStdString();
    // The controls show the values the keys set.
    for (auto &[v, editor] : p->value_controls) {
        if (v == lwt) {
            // The field shows a rounded text of the mean, so it is compared less closely than the
            // stored value.
            EXPECT_NEAR(parse_cell_number(qobject_cast<QLineEdit *>(editor)->text()), keys[0], 0.01);
        }
        if (v == rows[3].variable) {
            EXPECT_EQ(qobject_cast<QComboBox *>(editor)->currentText(), QStringLiteral("1"));
        }
    }
    // A click on the constant's row clears the choice.
    QTest::mouseClick(p->prediction_equation_view, Qt::LeftButton, {}, QPoint(30, 5 * 40 + 20));
    world.settle();
    EXPECT_EQ(prediction->active_explanatory, nullptr);
    EXPECT_EQ(p->prediction_view->highlightedRow(), -1);
    // Up arrow with no choice: the last row.
    QTest::keyClick(p->prediction_equation_view, Qt::Key_Up);
    world.settle();
    // The last row that can be chosen is ui, in row 4. The constant's row below it is passed over.
    EXPECT_EQ(prediction->active_explanatory, rows[4].variable);

    // Odds ratios, chosen in the Model view: the terms multiply.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Model")));
    ASSERT_TRUE(c->odds_ratio_button->isVisible());
    c->odds_ratio_button->setCurrentIndex(1);
    // The choice is made in the Model view, yet the equation in Predict must follow, so the
    // setting is kept with the model and not with the view.
    emit c->odds_ratio_button->activated(1);
    world.settle();
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
    rows = ds_prediction_equation::rows(p->activePrediction(), p->style());
    ASSERT_EQ(rows.size(), 6u);
    // The exponential of the log-odds coefficient is the odds ratio; b[2] is lwt, the second
    // covariate after the intercept.
    expect_shown(rows[1].coefficient, std::exp(b[2]), "odds ratio of lwt");
    // On this scale a sum of products becomes a product of powers: exp(b1 * x1 + b2 * x2) is
    // exp(b1)^x1 times exp(b2)^x2. Both signs in the row change for that reason.
    EXPECT_EQ(rows[1].joiner, QStringLiteral("\u00d7"));
    EXPECT_EQ(rows[1].op, QStringLiteral("^"));
    expect_shown(rows[5].coefficient, std::exp(b[0]), "odds of the constant");
}

// A fit that takes a while shows its progress window; Cancel stops it while
// the only outcome is being fitted, the results pane says so, and Fit Again
// fits it in full.
TEST(ModelWindowStop, CancelStopsAFitOfOneOutcomePartWay)
{
    summary_window_ensure_application();
    // 400,000 records of a logit, written as a CSV of numbers.
    const std::string path = ::testing::TempDir() + "/korvid_model_stop-" + std::to_string(getpid()) + ".csv";
    {
        // The inner block ends the stream's life before the file is opened, so the last buffered
        // records are written out by then.
        std::ofstream out(path);
        out << "y,x1,x2\n";
        // A fixed start makes the same file on each run, so the fit doesn't vary between runs.
        uint64_t state = 12345;
        auto uniform = [&state] {
            // A linear congruential step; unsigned arithmetic wraps at 2^64, which is the modulus
            // meant here.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The upper 53 bits divided by 2^53 fill a double's precision and give a number from 0
            // up to but not including 1.
            return double(state >> 11) / double(1ULL << 53);
        };
        for (int i = 0; i < 400000; ++i) {
            const double x1 = uniform() * 4 - 2, x2 = uniform() * 4 - 2;
            // Draws y from the logit: with x1 = 1 and x2 = -1 the linear part is 0.5 + 0.3 = 0.8
            // and the chance of a 1 about 0.69. A third uniform number below it gives y = 1.
            const int y = uniform() < 1 / (1 + std::exp(-(0.5 * x1 - 0.3 * x2))) ? 1 : 0;
            out << y << ',' << x1 << ',' << x2 << '\n';
        }
    }
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(path));
    // No delay before the progress window, restored however the test ends.
    struct NoProgressDelay {
        // The destructor puts the delay back even when a fatal assertion leaves the test early, so
        // later tests don't run with a delay of 0.
        NoProgressDelay() { DSModelViewController::setProgressDelayForTesting(0); }
        ~NoProgressDelay() { DSModelViewController::setProgressDelayForTesting(400); }
    } no_delay;
    // Cancel, as soon as the progress window shows.
    bool cancelled = false;
    // Declared after the flag its function refers to, so it is destroyed before the flag. The
    // timer fires when events are processed, which must happen during the fit for the cancel to
    // arrive.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QProgressDialog *>(w);
                dialog && dialog->objectName() == QLatin1String("fit_progress") && dialog->isVisible() && !cancelled) {
                // Its Cancel button, as a click on it.
                if (auto *button = dialog->findChild<QPushButton *>()) {
                    // Set before the click, so that a timeout arriving while the click is being
                    // handled doesn't press the button a second time.
                    cancelled = true;
                    button->click();
                }
            }
    });
    // Started before the model is built, because the fit runs inside that call and the progress
    // window may be gone when it returns.
    clicker.start(1);
    const bool built = build_model_in_summary(world, QStringLiteral("y"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                              OutcomeTreatment::Categories);
    clicker.stop();
    ASSERT_TRUE(built) << "records " << world.table->numberOfRecords() << ", module "
                       << (world.document->active_module() ? world.document->active_module()->name().toStdString()
                                                            : std::string("none"))
                       << ", cancelled " << cancelled;
    // Without this a fit that ended before the timer saw its window would pass unnoticed as a
    // stopped one.
    ASSERT_TRUE(cancelled);
    auto *module = model_window_module<DSModelModule>(world);
    DSModelViewController *c = module->model_controller();
    DSRegressionModel *model = c->activeModel();
    ASSERT_TRUE(model);
    // A stopped fit leaves the model marked as still to be fitted, so no partial result counts as
    // finished.
    EXPECT_TRUE(model->needs_regression);
    EXPECT_TRUE(c->fit_message_label->isVisible());
    EXPECT_TRUE(c->fit_message_label->text().contains(QStringLiteral("stopped"))) << c->fit_message_label->text().toStdString();
    ASSERT_TRUE(c->fit_again_button->isVisible());
    // The timer has been stopped by now, so this second fit runs to its end although its progress
    // window may show again.
    QTest::mouseClick(c->fit_again_button, Qt::LeftButton);
    world.settle();
    EXPECT_FALSE(model->needs_regression);
    EXPECT_FALSE(c->fit_message_label->isVisible());
    world.close();
    // The file is removed after the window is closed, when the document no longer needs it.
    std::remove(path.c_str());
}

// The models tests' reference values (reference/model_fits.R).
std::vector<double> fits_reference(const std::string &key)
{
    // A different file from the one behind model_reference: these values belong to the data set
    // that the Cox tests open.
    std::ifstream in(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string k, v;
        words >> k;
        // The first word must equal the key exactly, so "cox.coef" doesn't pick up a longer key. A
        // blank line leaves the word empty and is skipped.
        if (k != key)
            continue;
        std::vector<double> out;
        while (words >> v) {
            // from_chars doesn't depend on the locale, so a decimal point is read the same
            // everywhere. It leaves the 0 in place when a word isn't a number.
            double number = 0;
            std::from_chars(v.data(), v.data() + v.size(), number);
            out.push_back(number);
        }
        return out;
    }
    // An unknown key or a file that can't be opened gives an empty list, which is why the callers
    // check the size before reading elements.
    return {};
}

// Sets the censoring after the model is built, in the model's own popover. The test below that
// copies the column's censoring covers the other way, where it is set in the Summary first.
TEST(CoxModelWindow, TheOptionsPopoverSetsTheCensoringAndTheFitFollowsR)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                       OutcomeTreatment::SurvivalTimes));
    auto *module = model_window_module<DSModelModule>(world);
    DSModelViewController *c = module->model_controller();
    DSRegressionModel *model = c->activeModel();
    DSOutcomeVariable *outcome = model->active_outcome;
    // Building with survival times must have chosen the Cox model, code 600. The censoring options
    // below belong to it.
    ASSERT_EQ(outcome->cardinal_model(), 600);
    // A survival time offers the Cox options; the popover opens from its button.
    ASSERT_TRUE(c->censoring_options_view->isVisible());
    // The popover is opened before its controller is used, since the editor and the checkbox are
    // inside it.
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    DSCoxModelOptionsViewController *cox = c->cox_model_controller;
    ASSERT_TRUE(cox->popover() && cox->popover()->isShown());
    // Censored when status = 0, as Surv(time, status) reads it.
    if (!cox->censoring_checkbox->isChecked()) {
        // Clicked only when it is off, because a click on a checked box would switch the censoring
        // off again.
        cox->censoring_checkbox->click();
        world.settle();
    }
    EXPECT_TRUE(outcome->apply_right_censoring());
    EXPECT_TRUE(cox->censoring_predicate_editor->isEnabled());
    using Comparison = DSComparisonPredicate;
    // An "or" with a single comparison, status equal to 0. This fills the editor alone; the
    // outcome receives its condition when the popover's apply button is clicked.
    cox->censoring_predicate_editor->setObjectValue(DSCompoundPredicate::orPredicateWithSubpredicates(
        {Comparison::predicateWithLeftExpression(DSExpression::expressionForConstantValue(std::string("status")),
                                                 DSExpression::expressionForConstantValue(DSPredicateValue(0.0)),
                                                 Comparison::Modifier::Direct, Comparison::OperatorType::EqualTo)}));
    auto *set = cox->popover()->findChild<QPushButton *>(QStringLiteral("censoring_apply_button"));
    ASSERT_TRUE(set);
    QTest::mouseClick(set, Qt::LeftButton);
    world.settle();
    // One comparison in the editor becomes one stored condition.
    ASSERT_EQ(outcome->sortedCensoringConditions().size(), 1u);
    // The document is refreshed before the popover's controller, so the count in the label is
    // taken from the model as fitted with the new censoring.
    world.document->refreshView(nullptr);
    world.settle();
    cox->refreshView(nullptr);
    EXPECT_EQ(cox->censoring_count_label->text(),
              QStringLiteral("%1 censored").arg(int(model_reference("fits.censored")[0])));
    // These coefficients hold for the censored data, so they also show that setting the condition
    // made the model fit again.
    const std::vector<double> b = fits_reference("cox.coef");
    ASSERT_EQ(b.size(), 2u);
    auto row = [&](const char *name) { return row_of(c->explanatory_table, QString::fromLatin1(name), 1); };
    expect_shown(cell_text(c->explanatory_table, row("x1"), QStringLiteral("Coefficient")), b[0], "cox x1");
    expect_shown(cell_text(c->explanatory_table, row("x2"), QStringLiteral("Coefficient")), b[1], "cox x2");
    // Censoring off: the editor is disabled, its condition kept.
    cox->censoring_checkbox->click();
    world.settle();
    EXPECT_FALSE(outcome->apply_right_censoring());
    EXPECT_FALSE(cox->censoring_predicate_editor->isEnabled());
    // The condition is kept while unused, so switching the censoring on again needs no new input.
    EXPECT_EQ(outcome->sortedCensoringConditions().size(), 1u);
    cox->closePopover();
    world.close();
}

// The Cox options' help button opens the page on the Cox model.
TEST(CoxModelWindow, TheOptionsHelpButtonOpensTheCoxModelsPage)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("x1")},
                                       OutcomeTreatment::SurvivalTimes));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    DSCoxModelOptionsViewController *cox = c->cox_model_controller;
    ASSERT_TRUE(cox->popover() && cox->popover()->isShown());
    // The button is found by its object name among the popover's children, as the controller isn't
    // asked for it.
    auto *help = cox->popover()->findChild<QToolButton *>(QStringLiteral("proportional_hazards_help_button"));
    ASSERT_TRUE(help && help->isVisible());
    // Created before the click, so that it records the address instead of missing it. Exactly one
    // is expected.
    OpenedURLs opened;
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls.back(), help_page_url("cox-model.html", "Korvid_models_cox_about"));
    cox->closePopover();
    world.close();
}

TEST(CoxModelWindow, TheColumnsCensoringIsCopiedIntoTheBuiltModel)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    // Set inside the function below and used after the model is built, to compare the column's own
    // condition with the outcome's copy.
    DSColumn *time = nullptr;
    // The time column censored when status = 0 in the Summary's censoring
    // popover, before the model is built.
    auto censor = [&](DSSummaryViewController *s) {
        // The column active at this moment in the Summary is the one whose censoring the popover
        // edits.
        time = world.table->workingState()->active_column();
        QTest::mouseClick(s->censoring_configure_button, Qt::LeftButton);
        world.settle();
        DSCensoringOptionsViewController *options = s->censoring_options_controller;
        if (!censor_when_status_is_zero(world, options))
            return false;
        // Closed before returning, so the popover isn't in the way when the model is built.
        options->closePopover();
        // True when the column itself holds exactly one condition and applies it; this is the
        // state that the model has to copy.
        return time && time->apply_right_censoring() && DSColumnSurvival::sortedCensoringConditions(time).size() == 1;
    };
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                       OutcomeTreatment::SurvivalTimes, censor));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    DSOutcomeVariable *outcome = c->activeModel()->active_outcome;
    ASSERT_EQ(outcome->cardinal_model(), 600);
    EXPECT_TRUE(outcome->apply_right_censoring());
    const std::vector<DSManagedObject *> own = DSColumnSurvival::sortedCensoringConditions(time);
    const std::vector<DSColumnCondition *> copied = outcome->sortedCensoringConditions();
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(copied.size(), 1u);
    // Both are cast to the common base so that the addresses compare. They must differ: a shared
    // object would let a change in the model alter the column.
    EXPECT_NE(static_cast<DSManagedObject *>(copied[0]), own[0]);
    // The copy refers to the same status column as the original. Only the condition is duplicated,
    // not the data it tests.
    EXPECT_EQ(copied[0]->objectForKey("lhs_column"), own[0]->objectForKey("lhs_column"));
    // The copy must not count as one of the column's own conditions, or the column would end up
    // with two.
    EXPECT_EQ(copied[0]->objectForKey("owner_column_right_censoring"), nullptr);
    // The fit is R's coxph(Surv(time, status) ~ x1 + x2).
    const std::vector<double> b = fits_reference("cox.coef");
    ASSERT_EQ(b.size(), 2u);
    auto row = [&](const char *name) { return row_of(c->explanatory_table, QString::fromLatin1(name), 1); };
    expect_shown(cell_text(c->explanatory_table, row("x1"), QStringLiteral("Coefficient")), b[0], "cox x1");
    expect_shown(cell_text(c->explanatory_table, row("x2"), QStringLiteral("Coefficient")), b[1], "cox x2");
    // The outcome's copy changed: the column keeps its own condition.
    copied[0]->setOperator(5);
    EXPECT_EQ(own[0]->int64ForKey("operator"), 4);
    EXPECT_EQ(DSColumnSurvival::sortedCensoringConditions(time).size(), 1u);
    world.close();
}

// reference/censoring_large.R: 1,500 times, censored when status = 0 on
// 1,200 of them. Both censoring popovers offer each column by its name with
// the operators of its kind (a text column every text operator) and write
// the censored count in the document's decimal format.
TEST(CoxModelWindow, TheCensoringPopoversOfferEachColumnsOperatorsAndCountInTheDocumentsFormat)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/censoring_large.csv"));
    using Op = DSComparisonPredicate::OperatorType;
    // Shared by both popovers; the second argument says in a failure message which of them was
    // wrong.
    auto expect_rows = [](DSPredicateEditor *editor, const char *where) {
        // Keyed by the column on the left of the comparison, so the order of the row templates
        // doesn't matter.
        std::map<std::string, std::vector<Op>> offered;
        for (const DSPredicateEditorRowTemplate &t : editor->rowTemplates())
            offered[t.left] = t.operators;
        // Checked before the lookups below, since operator[] on a map adds an empty entry for a
        // missing key.
        ASSERT_EQ(offered.size(), 3u) << where;
        // The whole list is compared, so both the choice of operators and their order in the
        // pop-up are fixed.
        EXPECT_EQ(offered["arm"], (std::vector<Op>{Op::EqualTo, Op::NotEqualTo, Op::BeginsWith, Op::Contains,
                                                   Op::EndsWith}))
            << where;
        EXPECT_EQ(offered["status"].size(), 6u) << where;
    };
    auto censor = [&](DSSummaryViewController *s) {
        QTest::mouseClick(s->censoring_configure_button, Qt::LeftButton);
        world.settle();
        DSCensoringOptionsViewController *options = s->censoring_options_controller;
        expect_rows(options->censoring_predicate_editor, "column");
        if (!censor_when_status_is_zero(world, options))
            return false;
        // The label is written on a refresh, so it is asked for before the count is read.
        options->refreshView(nullptr);
        // The comma shows that the number went through the document's format. The small data set
        // of the other tests couldn't show this, as it takes a count of at least 1,000.
        EXPECT_EQ(options->censoring_label->text(), QStringLiteral("1,200 censored"));
        options->closePopover();
        return true;
    };
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("arm")},
                                       OutcomeTreatment::SurvivalTimes, censor));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    ASSERT_EQ(c->activeModel()->active_outcome->cardinal_model(), 600);
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    DSCoxModelOptionsViewController *cox = c->cox_model_controller;
    ASSERT_TRUE(cox->popover() && cox->popover()->isShown());
    expect_rows(cox->censoring_predicate_editor, "cox");
    cox->refreshView(nullptr);
    // The Cox popover counts through the model's copied condition, and must arrive at the same
    // 1,200 in the same format.
    EXPECT_EQ(cox->censoring_count_label->text(), QStringLiteral("1,200 censored"));
    world.close();
}

// A stratified Cox model in the Predict view: the stratum pop-up lists the
// strata, and the predicted survival curve of the chosen one is R's
// survfit at the assumed values.
// An indicator (event: status = 1) has its own row in the Cox censoring
// editor, "is" with a pop-up of true and false. Censored when event is
// false, chosen in the row as a user does, reads as Surv(time, status): the
// censored count and the coefficients are R's (reference/model_fits.R).
TEST(CoxModelWindow, AnIndicatorsOwnRowCensorsWhenItIsFalse)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    // The indicator is created directly in the document's context and not through a dialog; what
    // is tested here is the editor's row for it.
    auto *event =
        world.document->managedObjectContext()->insertNewObject<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
    event->setDefaultValues();
    event->makeDependencies();
    event->setName("event");
    // The index equals the current number of columns, so the new one goes to the end and the
    // others keep their places.
    world.table->insertNewColumns(std::vector<DSColumn *>{event}, int64_t(world.table->sortedColumns().size()));
    using Comparison = DSComparisonPredicate;
    // Makes event true where status = 1. Its false records are then the ones with status = 0, the
    // same set the other Cox tests censor.
    event->setPredicate(DSCompoundPredicate::andPredicateWithSubpredicates(
        {Comparison::predicateWithLeftExpression(DSExpression::expressionForConstantValue(std::string("status")),
                                                 DSExpression::expressionForConstantValue(DSPredicateValue(1.0)),
                                                 Comparison::Modifier::Direct, Comparison::OperatorType::EqualTo)}));
    // The changes are processed and the views refreshed before the Summary builds the model, so
    // that the new column is known by then.
    world.document->processPendingChanges();
    world.document->refreshView(nullptr);
    world.settle();
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                       OutcomeTreatment::SurvivalTimes));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    DSOutcomeVariable *outcome = c->activeModel()->active_outcome;
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    DSCoxModelOptionsViewController *cox = c->cox_model_controller;
    ASSERT_TRUE(cox->popover() && cox->popover()->isShown());
    if (!cox->censoring_checkbox->isChecked()) {
        cox->censoring_checkbox->click();
        world.settle();
    }
    DSPredicateEditor *editor = cox->censoring_predicate_editor;
    // Removes the first row until none is left, so the row added next is the single one whatever
    // the editor started with.
    while (editor->numberOfRows() > 0)
        editor->removeRowAtIndex(0);
    auto *add = editor->findChild<QPushButton *>(QStringLiteral("add_row_button"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(editor->numberOfRows(), 1);
    QComboBox *columns = editor->rowAtIndex(0).template_button;
    const int at = columns->findText(QStringLiteral("event"));
    ASSERT_GE(at, 0);
    columns->setCurrentIndex(at);
    emit columns->activated(at);
    // The reference is taken after the column was chosen, because that choice decides which
    // controls the row has.
    const DSPredicateEditor::Row &row = editor->rowAtIndex(0);
    ASSERT_TRUE(row.operator_button && row.value_button);
    // "is" is the single operator offered, so the row has nothing else to choose than true or
    // false.
    EXPECT_EQ(row.operator_button->count(), 1);
    // An indicator's value is picked from the pop-up, so the row has no text field.
    EXPECT_EQ(row.value_field, nullptr);
    ASSERT_EQ(row.value_button->count(), 2);
    EXPECT_EQ(row.value_button->itemText(0), QStringLiteral("true"));
    EXPECT_EQ(row.value_button->itemText(1), QStringLiteral("false"));
    // Item 1 is "false", as checked just above: records where event is false are censored.
    row.value_button->setCurrentIndex(1);
    emit row.value_button->activated(1);
    auto *set = cox->popover()->findChild<QPushButton *>(QStringLiteral("censoring_apply_button"));
    ASSERT_TRUE(set);
    QTest::mouseClick(set, Qt::LeftButton);
    world.settle();
    ASSERT_EQ(outcome->sortedCensoringConditions().size(), 1u);
    world.document->refreshView(nullptr);
    world.settle();
    cox->refreshView(nullptr);
    // The same count as for status = 0 shows that the indicator's row selects the same records.
    EXPECT_EQ(cox->censoring_count_label->text(),
              QStringLiteral("%1 censored").arg(int(model_reference("fits.censored")[0])));
    const std::vector<double> b = fits_reference("cox.coef");
    ASSERT_EQ(b.size(), 2u);
    auto coefficient = [&](const char *name) {
        return cell_text(c->explanatory_table, row_of(c->explanatory_table, QString::fromLatin1(name), 1),
                         QStringLiteral("Coefficient"));
    };
    expect_shown(coefficient("x1"), b[0], "cox x1");
    expect_shown(coefficient("x2"), b[1], "cox x2");
    cox->closePopover();
    world.close();
}

TEST(CoxModelWindow, TheStratumPopupChoosesTheSurvivalCurveRDraws)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    ASSERT_TRUE(build_stratified_cox_in_window(world));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    // Makes sure that the fit below is the stratified one before its numbers are compared.
    ASSERT_TRUE(c->activeModel()->active_outcome->doStratify());
    const std::vector<double> b = model_reference("cox_strata.coef");
    ASSERT_EQ(b.size(), 2u);
    auto row = [&](const char *name) { return row_of(c->explanatory_table, QString::fromLatin1(name), 1); };
    expect_shown(cell_text(c->explanatory_table, row("x1"), QStringLiteral("Coefficient")), b[0], "strata x1");
    expect_shown(cell_text(c->explanatory_table, row("x2"), QStringLiteral("Coefficient")), b[1], "strata x2");

    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
    DSPredictViewController *p = model_window_module<DSPredictModule>(world)->predict_controller();
    enter_values(world, p, {{"x1", "0.5"}, {"x2", "-0.25"}});
    ASSERT_TRUE(p->stratum_view->isVisible());
    // The data have three strata, and each has its own baseline curve to choose.
    ASSERT_EQ(p->stratum_button->count(), 3);
    const int at = p->stratum_button->findText(QStringLiteral("b"));
    ASSERT_GE(at, 0);
    p->stratum_button->setCurrentIndex(at);
    emit p->stratum_button->activated(at);
    world.settle();
    DSPrediction *prediction = p->activePrediction();
    // The pop-up keeps each stratum's code as item data, and the prediction must store that code
    // and not the position in the list.
    EXPECT_EQ(prediction->outcome_stratum(), p->stratum_button->itemData(at).toLongLong());
    // The distribution pane holds the survival picture.
    auto *view = qobject_cast<DSPredictionCoefficientDistributionView *>(
        p->prediction_distribution_view->pictureView());
    ASSERT_TRUE(view);
    // The curve is computed from the prediction without painting, so its points can be compared
    // with R as numbers.
    auto curve = DSPredictionCoefficientDistributionView::curveForPrediction(prediction, p->style());
    ASSERT_TRUE(curve);
    // Both the times and the heights of the steps are compared. The reference is that of stratum
    // b, so a curve of another stratum would fail.
    expect_survival_steps(curve->points, model_reference("cox_strata.b.time"), model_reference("cox_strata.b.surv"));
    EXPECT_EQ(view->suggestedFileName().value_or(QString()), QStringLiteral("time survival curve"));
    // Its context menu copies the picture.
    emit view->export_menu->aboutToShow();
    QAction *copy = nullptr;
    for (QAction *action : view->export_menu->actions())
        if (action->text() == QLatin1String("Copy Picture"))
            copy = action;
    ASSERT_TRUE(copy && copy->isEnabled());
    // Emptied first, so whatever is found afterwards was put there by the copy.
    QApplication::clipboard()->clear();
    copy->trigger();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    // Either form counts as the picture; on failure the formats found are printed.
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("application/pdf")) || copied->hasImage())
        << copied->formats().join(QLatin1Char(' ')).toStdString();
    world.close();
}

// The R section of a command file of the models tests (commands/*.txt),
// which commands/check_commands.R runs in R and checks against R's fits.
std::string r_command_of(const std::string &key)
{
    std::ifstream in(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/commands/" + key + ".txt");
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        // The heading itself isn't part of the command, so reading starts with the next line.
        if (line == "## R") {
            inside = true;
            continue;
        }
        // rfind with position 0 tests whether the line starts with "## ", the next heading. A
        // comment line with a single "#" stays in the text.
        if (inside && line.rfind("## ", 0) == 0)
            break;
        // Each line gets its newline back, the last one included, and the panel's text must match
        // to the character. Without an R section the result is empty.
        if (inside)
            out += line + "\n";
    }
    return out;
}

TEST(EstimationCommandWindow, ShowsTheRCommandTheModelsTestsRun)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(std::string(KORVID_MODELS_TEST_SOURCE_DIR) + "/reference/model_fits_data.csv"));
    // The commands name the data frame Fits.
    world.table->setName("Fits");
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("yb"),
                                       {QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("h")}, OutcomeTreatment::Categories));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Estimation Command")));
    // The panel belongs to the application and not to the document, so it is fetched by name.
    auto *panel = qobject_cast<DSEstimationCommandController *>(world.app->controllerNamed("estimation_command"));
    ASSERT_TRUE(panel && panel->window && panel->window->isVisible());
    // The first refresh chooses R.
    EXPECT_EQ(panel->syntax, 1);
    ASSERT_TRUE(panel->syntax_matrix->button(1)->isChecked());
    EXPECT_EQ(panel->commandText().toStdString(), r_command_of("logit"));
    EXPECT_TRUE(panel->clipboard_copy_button->isEnabled());
    // SAS, by its button: the same model's SAS command at once.
    panel->syntax_matrix->button(2)->click();
    // The text must change through the click alone, without another refresh from the test.
    world.settle();
    EXPECT_EQ(panel->syntax, 2);
    EXPECT_TRUE(panel->commandText().startsWith(QStringLiteral("proc logistic data=Fits;")))
        << panel->commandText().toStdString();
    EXPECT_EQ(panel->syntax_matrix->buttons().size(), 4);
    // Copy puts the text on the clipboard.
    QTest::mouseClick(panel->clipboard_copy_button, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), panel->commandText());
    // The Raw Data module has no command: empty text, no copy.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Raw Data")));
    // The panel is told directly to follow the document after the change of module, so that the
    // emptied text can be checked at once.
    world.app->refreshEstimationCommandForDocument(world.document);
    EXPECT_TRUE(panel->commandText().isEmpty());
    EXPECT_FALSE(panel->clipboard_copy_button->isEnabled());
    world.close();
}

} // namespace

namespace {

// The Estimation Command window is a normal window with its title, opened
// beside the document the first time and where the user left it after.
TEST(EstimationCommandWindow, OpensBesideTheDocumentThenWhereItWasLeft)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"), {QStringLiteral("age")}, OutcomeTreatment::Categories));
    auto *panel = qobject_cast<DSEstimationCommandController *>(world.app->controllerNamed("estimation_command"));
    // An earlier test may have left the panel open. It is hidden so that the menu choice below
    // really shows it anew.
    if (panel && panel->window)
        panel->window->hide();
    // Removing the stored position and size puts the panel back to its first opening, whatever was
    // saved by an earlier run.
    for (const char *key : {"estimation_command_window_x", "estimation_command_window_y",
                            "estimation_command_window_width", "estimation_command_window_height"})
        (void)DSUserDefaults::standardUserDefaults().removeObjectForKey(key);
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Estimation Command")));
    // Fetched again because the first lookup may have found no panel before the menu item was
    // chosen.
    panel = qobject_cast<DSEstimationCommandController *>(world.app->controllerNamed("estimation_command"));
    ASSERT_TRUE(panel && panel->window && panel->window->isVisible());
    QWidget *window = panel->window;
    // The mask leaves the window type without its hint bits; a dialog or tool window would give a
    // different value.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Estimation Command"));
    const QRect area = window->screen()->availableGeometry();
    const QRect document = world.document->document_window()->frameGeometry();
    EXPECT_TRUE(area.contains(QRect(window->pos(), window->size()))) << window->x() << "," << window->y();
    // QRect's right is left + width - 1: a document at 0 and 800 wide ends at 799, so the panel
    // starts at 811. The place beside it is checked only where the screen has room; otherwise
    // being inside the screen is enough.
    if (document.right() + 12 + window->width() <= area.right()) {
        EXPECT_EQ(window->x(), document.right() + 12);
    }
    // Moved by the user, closed and shown again: where it was left.
    const QPoint left_at(area.left() + 30, area.top() + 40);
    window->move(left_at);
    // The move is worked off before the window is hidden, so the new place is known when it
    // closes.
    world.settle();
    window->hide();
    world.settle();
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Estimation Command")));
    // The same window object is compared, now placed where the user left it and not beside the
    // document again.
    EXPECT_EQ(window->pos(), left_at);
    window->hide();
    world.close();
}

} // namespace
