// The model pictures in the Model and Predict modules, offscreen, as a user
// reaches them: a logit of MASS::birthwt built from the Summary, a row of
// the explanatory table clicked, the residual type chosen in its pop-up,
// and a value typed in the Predict view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <vector>

#include "DSCoefficientPictureView.h"
#include "DSModelPicturePane.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSResidualPictureView.h"
#include "DSResidualQQPlotPainter.h"
#include "DSResponsePictureView.h"
#include "model_window_support.h"

namespace {

class ModelPicturesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override
    {
        DSModelViewController::setProgressDelayForTesting(400);
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"),
                                           {QStringLiteral("age"), QStringLiteral("lwt"), QStringLiteral("smoke")},
                                           OutcomeTreatment::Categories));
        module = model_window_module<DSModelModule>(world);
        ASSERT_TRUE(module);
        c = module->model_controller();
        ASSERT_TRUE(c && c->hypothesis_tester && c->residual_scatterplot);
    }
    void TearDown() override { world.close(); }

    SummaryWindowWorld world;
    DSModelModule *module = nullptr;
    DSModelViewController *c = nullptr;
};

} // namespace

// A click on lwt's row draws its coefficient; the Q-Q item of the residual
// pop-up draws the Q-Q plot of the fit's residuals.
TEST_F(ModelPicturesWindow, TheModelModuleDrawsTheSelectedEstimateAndTheResiduals)
{
    auto *coefficients = qobject_cast<DSCoefficientPictureView *>(c->hypothesis_tester->pictureView());
    ASSERT_TRUE(coefficients);
    EXPECT_TRUE(coefficients->isVisible());
    const int row = row_of(c->explanatory_table, QStringLiteral("lwt"), 1);
    ASSERT_GE(row, 0);
    click_cell(c->explanatory_table, row, 1);
    world.settle();
    coefficients->grab();
    ASSERT_TRUE(coefficients->temp_title());
    EXPECT_TRUE(coefficients->temp_title()->startsWith(QStringLiteral("lwt estimated ")))
        << coefficients->temp_title()->toStdString();

    auto *residuals = qobject_cast<DSResidualPictureView *>(c->residual_scatterplot->pictureView());
    ASSERT_TRUE(residuals);
    QComboBox *against = c->plot_against_column_button;
    const int at = against->findText(QStringLiteral("Normal quantiles (Q-Q plot)"));
    ASSERT_GE(at, 0);
    against->setCurrentIndex(at);
    emit against->activated(at);
    world.settle();
    residuals->grab();
    DSOutcomeVariable *outcome = c->activeModel()->active_outcome;
    auto *qq = dynamic_cast<DSResidualQQPlotPainter *>(residuals->painterForOutcome(outcome));
    ASSERT_TRUE(qq);
    EXPECT_EQ(qq->qq_buckets(), 100); // 189 records: 100 quantiles
    EXPECT_NE(residuals->temp_transform().m11(), 0);
}

// Typing lwt in the Predict view draws the predicted low along lwt.
TEST_F(ModelPicturesWindow, ThePredictModuleDrawsTheResponseToTheActiveVariable)
{
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
    auto *predict = model_window_module<DSPredictModule>(world);
    DSPredictViewController *p = predict->predict_controller();
    ASSERT_TRUE(p && p->prediction_value_curve_view);
    auto *response = qobject_cast<DSResponsePictureView *>(p->prediction_value_curve_view->pictureView());
    ASSERT_TRUE(response);
    QWidget *control = nullptr;
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == "lwt")
            control = editor;
    auto *field = qobject_cast<QLineEdit *>(control);
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("130"));
    QTest::keyClick(field, Qt::Key_Return);
    world.settle();
    DSPrediction *prediction = p->activePrediction();
    ASSERT_TRUE(prediction);
    // The value typed made its variable the active one, drawn along.
    ASSERT_TRUE(prediction->active_explanatory);
    EXPECT_EQ(prediction->active_explanatory->name(), "lwt");
    response->grab();
    ASSERT_TRUE(response->temp_title());
    EXPECT_EQ(response->temp_title()->toStdString(), "predicted low by lwt");
    // Without an active variable the picture is empty.
    prediction->active_explanatory = nullptr;
    response->grab();
    EXPECT_FALSE(response->temp_title());
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == "lwt")
            prediction->active_explanatory = v;
    response->grab();
    ASSERT_TRUE(response->temp_title());
    EXPECT_EQ(response->temp_title()->toStdString(), "predicted low by lwt");
}

// Unticking age in the explanatory table fits the model again; the Model
// module asks for the residual picture again once the fit is marked and
// before it runs (its willRunRegressionsForTable), so the picture is drawn
// from the new fit, never left showing the residuals of the fit replaced.
TEST_F(ModelPicturesWindow, AFitAgainMarksTheResidualPictureBeforeTheFitRuns)
{
    DSRegressionModel *model = c->activeModel();
    ASSERT_TRUE(model);
    ASSERT_FALSE(model->needs_regression);
    // Whether the model was still to be fitted at each mark.
    std::vector<bool> marks;
    QObject::connect(c->residual_scatterplot, &DSModelPicturePane::pictureMarked,
                     [&] { marks.push_back(model->needs_regression); });
    const int row = row_of(c->explanatory_table, QStringLiteral("age"), 1);
    ASSERT_GE(row, 0);
    QAbstractItemModel *items = c->explanatory_table->model();
    items->setData(items->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
    world.settle();
    EXPECT_FALSE(model->needs_regression);
    EXPECT_TRUE(std::find(marks.begin(), marks.end(), true) != marks.end())
        << marks.size() << " marks, none before the fit";
}
