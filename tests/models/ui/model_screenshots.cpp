// Pictures of the Model and Predict modules on a virtual display, written
// into this build folder: a logit on MASS::birthwt, a fit that fails, the
// Predict view of the logit and that of a stratified Cox model.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "DSStatDocumentWindow.h"
#include "model_window_support.h"

namespace {

// Writes the document window as name.png. It settles, waits 200 ms and settles again, so that work
// started late is drawn before the grab. A picture that can't be written fails the test without
// stopping it, so the later ones are still made.
void save(SummaryWindowWorld &world, const char *name)
{
    world.settle();
    QTest::qWait(200);
    world.settle();
    const QString path = QStringLiteral(KORVID_TEST_BINARY_DIR "/%1.png").arg(QString::fromLatin1(name));
    EXPECT_TRUE(world.document->document_window()->grab().save(path)) << path.toStdString();
}

TEST(ModelScreenshots, LogitFailureAndPredict)
{
    summary_window_ensure_application();
    {
        // Each picture series has a world of its own in a block, closed at its end, so no model or
        // selection carries over into the next.
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"),
                                           {QStringLiteral("age"), QStringLiteral("lwt"), QStringLiteral("smoke"),
                                            QStringLiteral("ht"), QStringLiteral("ui")},
                                           OutcomeTreatment::Categories));
        save(world, "model_logit_birthwt");
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
        // The lookup goes through the document's loaded modules and gives null for one not loaded,
        // so it comes after the menu has opened Predict.
        auto *predict = model_window_module<DSPredictModule>(world);
        DSPredictViewController *p = predict->predict_controller();
        // The controls pair a variable with its editor, which need not be a text field; the cast
        // picks out those that are. The old value is selected first so that typing replaces it,
        // and Return enters the 25 as a user would.
        for (auto &[v, editor] : p->value_controls)
            if (auto *field = qobject_cast<QLineEdit *>(editor); field && v->name() == "age") {
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("25"));
                QTest::keyClick(field, Qt::Key_Return);
                world.settle();
            }
        save(world, "predict_logit_birthwt");
        world.close();
    }
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        // In these data low marks a bwt under 2500 g, so bwt separates the two outcomes completely
        // and the logit has no finite estimate. That is what makes this fit fail.
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"), {QStringLiteral("bwt")}, OutcomeTreatment::Categories));
        save(world, "model_failed_fit");
        world.close();
    }
    {
        // A stratified Cox model's prediction: the stratum pop-up and the
        // predicted survival curve of stratum b.
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(KORVID_MODELS_TEST_SOURCE_DIR "/reference/model_fits_data.csv"));
        ASSERT_TRUE(build_stratified_cox_in_window(world));
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
        DSPredictViewController *p = model_window_module<DSPredictModule>(world)->predict_controller();
        const int at = p->stratum_button->findText(QStringLiteral("b"));
        ASSERT_GE(at, 0);
        // Setting the index in code doesn't send activated, which Qt keeps for a user's choice, so
        // the signal is sent by hand on the next line.
        p->stratum_button->setCurrentIndex(at);
        emit p->stratum_button->activated(at);
        world.settle();
        // The first row chosen, as by a click.
        QTest::mouseClick(p->prediction_equation_view, Qt::LeftButton, {}, QPoint(30, 20));
        save(world, "predict_cox_strata");
        world.close();
    }
}

// The Model view's options: a coefficient's null hypothesis, the joint one
// of two coefficients, the ROC picture of a logit and an ordered outcome
// after a category drop.
TEST(ModelScreenshots, HypothesisOptionsROCAndCategoryDrop)
{
    summary_window_ensure_application();
    // Clicks a coefficient's row, found by the name in column 1, with the modifiers held. A failed
    // assertion in here leaves only the lambda, not the test that called it.
    auto click_row = [](SummaryWindowWorld &world, DSModelViewController *c, const QString &name,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const int row = row_of(c->explanatory_table, name, 1);
        ASSERT_GE(row, 0) << name.toStdString();
        click_cell(c->explanatory_table, row, 1, modifiers);
        world.settle();
    };
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("bwt"),
                                           {QStringLiteral("age"), QStringLiteral("lwt"), QStringLiteral("smoke")},
                                           OutcomeTreatment::AsIs));
        DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
        click_row(world, c, QStringLiteral("lwt"));
        c->scalar_null_hypothesis_matrix->button(2)->click(); // beta >= 0
        save(world, "model_scalar_null_hypothesis");
        // The plain click makes age the only chosen row in place of lwt; the Control click then
        // adds lwt to it. The joint hypothesis needs both rows chosen.
        click_row(world, c, QStringLiteral("age"));
        click_row(world, c, QStringLiteral("lwt"), Qt::ControlModifier);
        const int at = c->vector_null_hypothesis_button->findText(QStringLiteral("The coefficients sum to zero"));
        c->vector_null_hypothesis_button->setCurrentIndex(at);
        emit c->vector_null_hypothesis_button->activated(at);
        save(world, "model_joint_null_hypothesis");
        world.close();
    }
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"),
                                           {QStringLiteral("age"), QStringLiteral("lwt"), QStringLiteral("smoke")},
                                           OutcomeTreatment::Categories));
        DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
        // low is treated as categories and has two of them, the binary outcome that this curve is
        // drawn for.
        QTest::mouseClick(c->residual_graph_binary_roc_curve_button, Qt::LeftButton);
        save(world, "model_roc_curve");
        world.close();
    }
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("race"), {QStringLiteral("lwt"), QStringLiteral("smoke")},
                                           OutcomeTreatment::Categories));
        DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
        QTest::mouseClick(c->category_model_matrix->button(400), Qt::LeftButton);
        world.settle();
        QAbstractItemModel *items = c->outcome_table->model();
        const QModelIndex outcome = items->index(0, 0);
        // The categories are children of the outcome's row, so it is opened for them to show in
        // the picture.
        c->outcome_table->expand(outcome);
        // The drag is made and dropped through the item model, without mouse events. mimeData
        // hands its object to the caller, hence the unique_ptr.
        std::unique_ptr<QMimeData> drag(items->mimeData({items->index(2, 0, outcome)}));
        ASSERT_TRUE(drag);
        // Row 0 under the outcome means before its first category. The dragged one is the third,
        // at row 2, so categories in the order 1, 2, 3 are asked to become 3, 1, 2.
        items->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, outcome);
        save(world, "model_category_drop");
        world.close();
    }
}

// The results table's pop-up cell and the Estimation Command window.
TEST(ModelScreenshots, ResultsPopUpAndEstimationCommand)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("bwt"), {QStringLiteral("lwt"), QStringLiteral("smoke")},
                                       OutcomeTreatment::AsIs));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    QTest::mouseClick(c->results_drawer_button, Qt::LeftButton);
    world.settle();
    // The column is found by its header, so its place among the results doesn't matter. A
    // persistent editor stays open without focus, which keeps the pop-up in the picture.
    for (int k = 0; k < c->results_items->columnCount(); ++k)
        if (c->results_items->horizontalHeaderItem(k)->text() == QLatin1String("smoke"))
            c->results_table->openPersistentEditor(c->results_items->index(0, k));
    save(world, "model_results_popup");
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Estimation Command")));
    world.settle();
    QTest::qWait(200);
    QWidget *command = nullptr;
    // The command has a window of its own, which save() would miss as it grabs only the
    // document's. Qt lists hidden top-level windows as well, so the name alone isn't enough and
    // the window must also be visible.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("estimation_command_window") && w->isVisible())
            command = w;
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->grab().save(QStringLiteral(KORVID_TEST_BINARY_DIR "/model_estimation_command.png")));
    // Being a separate window, it is put away here before the document is closed.
    command->hide();
    world.close();
}

} // namespace
