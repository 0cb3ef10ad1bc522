// The Predict module as a user works it, offscreen, against R: the
// multinomial logit race ~ age + lwt of MASS::birthwt and the Cox model of
// survival::lung's time on age and sex. The outcome, the prediction type
// and the confidence are chosen in their pop-ups; each category's chance
// and interval, the interval picture's bands, the predicted median and the
// predicted survival curve are R's (reference/make_predict_window_fixtures.R
// wrote reference/predict_window_expected.txt and lung_predict.csv).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QTest>

#include <cmath>

#include "DSCensoringPopovers.h"
#include "DSCoefficientPicturePainter.h"
#include "DSColumn.h"
#include "DSCompoundPredicate.h"
#include "DSIndicatorLocalColumn.h"
#include "DSDateFormatterICU.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectContext.h"
#include "DSResponseCategoryBarsPainter.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSModelPicturePane.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSPredictionViews.h"
#include "DSRegressionModel.h"
#include "DSResponsePictureView.h"
#include "DSResponseProportionsPainter.h"
#include "DSResponseValueCurvePainter.h"
#include "model_window_support.h"

namespace {

const std::vector<double> &predict_reference(const std::string &key)
{
    return window_reference("predict_window_expected.txt", key);
}

// The reference of a whole value x in a table keyed by "<table>s".
double at_whole(const std::string &table, const std::string &values, double x, size_t width = 1, size_t column = 0)
{
    const std::vector<double> &keys = predict_reference(table);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == x)
            return predict_reference(values)[i * width + column];
    ADD_FAILURE() << x << " is not among " << table;
    return NAN;
}

// A shown number equals the reference within half a unit of its last
// digit; a percentage is read as its share.
void expect_shown_value(const QString &text, double reference, const std::string &what)
{
    int decimals = 0;
    const double shown = parse_cell_number(text, &decimals);
    ASSERT_FALSE(std::isnan(shown)) << what << ": " << text.toStdString();
    const double scale = text.contains(QLatin1Char('%')) ? 100 : 1;
    EXPECT_NEAR(shown / scale, reference, 0.5 * std::pow(10.0, -decimals) / scale + 1e-12)
        << what << ": " << text.toStdString();
}

void type_values(SummaryWindowWorld &world, DSPredictViewController *p,
                 const std::vector<std::pair<const char *, const char *>> &values)
{
    for (auto [name, text] : values) {
        QLineEdit *field = nullptr;
        for (auto &[v, editor] : p->value_controls)
            if (v->name() == name)
                field = qobject_cast<QLineEdit *>(editor);
        ASSERT_TRUE(field) << name;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        QTest::keyClick(field, Qt::Key_Return);
        world.settle();
    }
}

DSExplanatoryColumnVariable *variable_named(DSPredictViewController *p, const std::string &name)
{
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == name)
            return v;
    return nullptr;
}

DSPredictViewController *open_predict(SummaryWindowWorld &world)
{
    if (!world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")))
        return nullptr;
    auto *predict = model_window_module<DSPredictModule>(world);
    return predict ? predict->predict_controller() : nullptr;
}

QAction *action_titled(QMenu *menu, const QString &title)
{
    emit menu->aboutToShow();
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

class PredictWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override { DSModelViewController::setProgressDelayForTesting(400); }
    void TearDown() override { world.close(); }
    SummaryWindowWorld world;
};

} // namespace

// Each race's chance at age 25, lwt 130 and its delta-method interval at
// 95% and 90% are R's. The chance of race 2 or 3 was that of race 1 while
// the value was computed from the first category's coefficients.
TEST_F(PredictWindow, EveryCategoryOfAMultinomialLogitHasRsChanceAndInterval)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("race"), {QStringLiteral("age"), QStringLiteral("lwt")},
                                       OutcomeTreatment::Categories));
    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    type_values(world, p, {{"age", "25"}, {"lwt", "130"}});
    DSPrediction *prediction = p->activePrediction();
    ASSERT_EQ(prediction->outcome_variable()->category_model(), DSCategoryMultinomialLogit);
    ASSERT_EQ(p->predictor_outcome_popup_button->count(), 3);
    const std::vector<double> &chance = predict_reference("mlogit.chance");
    ASSERT_EQ(chance.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        const QString item = QStringLiteral("race = %1").arg(j + 1);
        const std::string what = item.toStdString();
        ASSERT_TRUE(choose_popup_item(world, p->predictor_outcome_popup_button, item)) << what;
        EXPECT_EQ(prediction->outcome_category(), j);
        ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Predicted Value")));
        expect_shown_value(predicted_text(p), chance[size_t(j)], what + " chance");
        EXPECT_EQ(p->prediction_value_view->temp_title, QStringLiteral("Predicted chance %1:").arg(item));
        // The stripe holds every race's chance, whichever is shown.
        const std::vector<DSPredictionBar> bars = DSPredictionValueView::valueBarsForPrediction(prediction);
        ASSERT_EQ(bars.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(bars[k].value, chance[k], 1e-6) << what << " bar " << k;
        ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Interval")));
        for (int level : {95, 90}) {
            ASSERT_TRUE(choose_popup_item(world, p->confidence_button, QStringLiteral("%1%").arg(level)));
            const auto [low, high] = parse_dash_interval(predicted_text(p));
            const std::string at = what + " " + std::to_string(level) + "%";
            const double scale = predicted_text(p).contains(QLatin1Char('%')) ? 100 : 1;
            EXPECT_NEAR(low / scale, predict_reference("mlogit.lower" + std::to_string(level))[size_t(j)], 0.0006) << at;
            EXPECT_NEAR(high / scale, predict_reference("mlogit.upper" + std::to_string(level))[size_t(j)], 0.0006)
                << at;
            auto range = DSPredictionValueView::rangeForPrediction(prediction,
                                                                   prediction->outcome_variable()->categoryAtIndex(j));
            ASSERT_TRUE(range) << at;
            EXPECT_NEAR(range->first, predict_reference("mlogit.lower" + std::to_string(level))[size_t(j)], 1e-6) << at;
            EXPECT_NEAR(range->second, predict_reference("mlogit.upper" + std::to_string(level))[size_t(j)], 1e-6) << at;
        }
    }

    // A click in the middle of race 1's bar of the stripe chooses race 1.
    ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Predicted Value")));
    DSPredictionValueView *value = p->prediction_value_view;
    (void)value->grab();
    ASSERT_FALSE(value->temp_stripe.isNull());
    const QRectF stripe = value->temp_stripe;
    const double x = stripe.left() + stripe.width() * chance[0] / 2;
    QTest::mouseClick(value, Qt::LeftButton, {}, QPoint(int(x), value->height() - int(stripe.center().y())));
    world.settle();
    EXPECT_EQ(prediction->outcome_category(), 0);
    EXPECT_EQ(p->predictor_outcome_popup_button->currentText(), QStringLiteral("race = 1"));

    // The interval picture along age at lwt 130: each band's coloured part
    // is R's 95% lower bound, the band its chance, at both ends of the axis.
    ASSERT_TRUE(choose_popup_item(world, p->prediction_type_button, QStringLiteral("Interval")));
    ASSERT_TRUE(choose_popup_item(world, p->confidence_button, QStringLiteral("95%")));
    DSExplanatoryColumnVariable *age = variable_named(p, "age");
    ASSERT_EQ(prediction->active_explanatory, age);
    auto *response = qobject_cast<DSResponsePictureView *>(p->prediction_value_curve_view->pictureView());
    ASSERT_TRUE(response);
    (void)response->grab();
    auto *painter = dynamic_cast<DSResponseProportionsPainter *>(
        response->painterForOutcome(prediction->outcome_variable(), age));
    ASSERT_TRUE(painter);
    const std::vector<double> &blobs = painter->temp_blobs();
    ASSERT_EQ(painter->temp_entries(), 9);
    const size_t grid = blobs.size() / 9;
    ASSERT_GT(grid, 100u);
    for (const auto &[j, x_value] : {std::pair<size_t, double>{0, painter->temp_axis().minimum},
                                     std::pair<size_t, double>{grid - 1, painter->temp_axis().maximum}}) {
        const double *point = blobs.data() + j * 9;
        for (size_t i = 0; i < 3; ++i) {
            const double before = i == 0 ? 0 : point[3 * i - 1];
            const std::string at = "age " + std::to_string(x_value) + " race " + std::to_string(i + 1);
            EXPECT_NEAR(point[3 * i + 1] - point[3 * i], at_whole("mlogit.ages", "mlogit.age.lower95", x_value, 3, i),
                        1e-6)
                << at;
            EXPECT_NEAR(point[3 * i + 2] - before, at_whole("mlogit.ages", "mlogit.age.chance", x_value, 3, i), 1e-6)
                << at;
            // The white above and below the coloured part are equal.
            EXPECT_NEAR(point[3 * i] - before, point[3 * i + 2] - point[3 * i + 1], 1e-12) << at;
        }
    }
    EXPECT_EQ(response->temp_title().value_or(QString()), QStringLiteral("predicted race by age"));
    // A click left of the plotting area assumes the axis's left end, and
    // age's field shows it.
    QTest::mouseClick(response, Qt::LeftButton, {}, QPoint(2, response->height() / 2));
    world.settle();
    EXPECT_EQ(prediction->assumptionForVariable(age)->numeric_value(), painter->temp_axis().minimum);
    QLineEdit *age_field = nullptr;
    for (auto &[v, editor] : p->value_controls)
        if (v == age)
            age_field = qobject_cast<QLineEdit *>(editor);
    ASSERT_TRUE(age_field);
    EXPECT_EQ(parse_cell_number(age_field->text()), painter->temp_axis().minimum);
    // Its context menu copies and saves the picture.
    QAction *copy = action_titled(response->export_menu, QStringLiteral("Copy Picture"));
    QAction *save = action_titled(response->export_menu, QStringLiteral("Save Picture..."));
    ASSERT_TRUE(copy && save);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    copy->trigger();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_FALSE(copied->data(QStringLiteral("image/png")).isEmpty());
}

// A value outside the range of the model's records is put back to their
// mean when the controls are made again; one inside stays.
TEST_F(PredictWindow, AnAssumedValueOutsideTheRecordsIsResetToTheirMean)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("race"), {QStringLiteral("age"), QStringLiteral("lwt")},
                                       OutcomeTreatment::Categories));
    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    type_values(world, p, {{"age", "25"}, {"lwt", "900"}});
    DSPrediction *prediction = p->activePrediction();
    DSPredictionAssumption *lwt = prediction->assumptionForVariable(variable_named(p, "lwt"));
    DSPredictionAssumption *age = prediction->assumptionForVariable(variable_named(p, "age"));
    EXPECT_EQ(lwt->numeric_value(), 900);
    p->rebuildPredictor();
    // Rscript -e 'print(mean(MASS::birthwt$lwt), digits = 15)'
    EXPECT_NEAR(lwt->numeric_value(), 129.814814814815, 1e-9);
    EXPECT_EQ(age->numeric_value(), 25);
}

// lung: the predicted median survival time along age at sex 1, and the
// predicted survival curve at age 60, are R's; a Cox model's median has no
// formula and no interval, so the type pop-up is not offered, and a
// prediction of intervals draws no band, its range 0 to 1.2 times the
// largest median.
TEST_F(PredictWindow, ACoxPredictionIsRsMedianAndSurvivalCurve)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("lung_predict.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("age"), QStringLiteral("sex")},
                                       OutcomeTreatment::SurvivalTimes));
    DSModelViewController *c = model_window_module<DSModelModule>(world)->model_controller();
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    ASSERT_TRUE(censor_when_status_is_zero(world, c->cox_model_controller));
    c->cox_model_controller->closePopover();
    world.document->refreshView(nullptr);
    world.settle();
    const std::vector<double> &b = predict_reference("cox.coef");
    // sex, of two values, is a category: its one estimate is R's slope of
    // sex's step from 1 to 2.
    auto row = [&](const QString &name) { return row_of(c->explanatory_table, name, 1); };
    expect_shown_value(cell_text(c->explanatory_table, row(QStringLiteral("age")), QStringLiteral("Coefficient")), b[0],
                       "age");
    expect_shown_value(cell_text(c->explanatory_table, row(QStringLiteral("[sex = 2]")), QStringLiteral("Coefficient")),
                       b[1], "sex");

    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    type_values(world, p, {{"age", "60"}});
    QComboBox *sex = nullptr;
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == "sex")
            sex = qobject_cast<QComboBox *>(editor);
    ASSERT_TRUE(choose_popup_item(world, sex, QStringLiteral("1")));
    DSPrediction *prediction = p->activePrediction();
    ASSERT_EQ(p->predictor_outcome_popup_button->count(), 1);
    EXPECT_EQ(p->predictor_outcome_popup_button->currentText(), QStringLiteral("time"));
    expect_shown_value(predicted_text(p), at_whole("cox.ages", "cox.age.median", 60), "median at age 60");
    EXPECT_EQ(p->prediction_value_view->temp_title, QStringLiteral("Predicted median time ="));

    // Without a formula or an interval the type pop-up is not offered; a
    // stored prediction of intervals draws the curve without a band.
    EXPECT_TRUE(p->prediction_value_controls_view->isHidden());
    EXPECT_FALSE(p->prediction_value_view->value_explanation);
    EXPECT_FALSE(p->prediction_value_view->prediction_interval);
    prediction->setPrediction_type(2);
    prediction->active_explanatory = variable_named(p, "age");
    world.document->refreshView(nullptr);
    world.settle();
    auto *response = qobject_cast<DSResponsePictureView *>(p->prediction_value_curve_view->pictureView());
    ASSERT_TRUE(response);
    (void)response->grab();
    auto *curve = dynamic_cast<DSResponseValueCurvePainter *>(
        response->painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
    ASSERT_TRUE(curve);
    const DSResponseAxis &axis = curve->temp_axis();
    ASSERT_EQ(curve->temp_curve().size(), 101u);
    EXPECT_EQ(curve->temp_curve().front().second, at_whole("cox.ages", "cox.age.median", axis.minimum));
    EXPECT_EQ(curve->temp_curve().back().second, at_whole("cox.ages", "cox.age.median", axis.maximum));
    // The median falls with age (R's coefficient is positive), so the top
    // of the range is 1.2 times the youngest's.
    EXPECT_EQ(curve->temp_low, 0);
    EXPECT_NEAR(curve->temp_high, 1.2 * at_whole("cox.ages", "cox.age.median", axis.minimum), 1e-9);

    // The survival curve at age 60, sex 1: R's survival at each failure time.
    prediction->assumptionForVariable(variable_named(p, "age"))->setNumeric_value(60);
    auto points = DSPredictionCoefficientDistributionView::curveForPrediction(prediction, p->style());
    ASSERT_TRUE(points);
    const std::vector<double> &times = predict_reference("cox.time");
    const std::vector<double> &surv = predict_reference("cox.surv");
    expect_survival_steps(points->points, times, surv);
}

// Odds ratios hide the coefficient labels; a model that absorbs fixed
// effects (by ftv) shows the notice in place of the type and confidence.
TEST_F(PredictWindow, OddsRatiosHideTheCoefficientLabelsAndFixedEffectsShowTheNotice)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"), {QStringLiteral("age"), QStringLiteral("lwt")},
                                       OutcomeTreatment::Categories));
    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    type_values(world, p, {{"age", "25"}, {"lwt", "130"}});
    DSRegressionModel *model = p->activePrediction()->model();
    EXPECT_FALSE(p->predictor_mid_coefficient_label->isHidden());
    EXPECT_FALSE(p->prediction_value_controls_view->isHidden());
    EXPECT_TRUE(p->prediction_value_notice_view->isHidden());
    model->setReport_odds_ratios(true);
    world.document->refreshView(nullptr);
    world.settle();
    for (QLabel *label : {p->predictor_min_coefficient_label.data(), p->predictor_mid_coefficient_label.data(),
                          p->predictor_max_coefficient_label.data()})
        EXPECT_TRUE(label->isHidden()) << label->objectName().toStdString();
    DSColumn *ftv = nullptr;
    for (DSColumn *column : world.table->sortedColumns())
        if (column->name() == "ftv")
            ftv = column;
    ASSERT_TRUE(ftv);
    model->setPanel_column(ftv);
    model->setFixed_effects(true);
    model->needs_regression = true;
    world.document->refreshView(nullptr);
    world.settle();
    ASSERT_TRUE(model->hasFixedEffects());
    EXPECT_FALSE(p->prediction_value_notice_view->isHidden());
    EXPECT_TRUE(p->prediction_value_controls_view->isHidden());
}

// An indicator (heavy = lwt > 130) is chosen as false or true in its
// pop-up, storing 0 or 1 as its value; the chance is R's either way, and
// the response picture's two bars are R's chances at false and true.
TEST_F(PredictWindow, AnIndicatorIsAssumedFalseOrTrueFromItsPopup)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
    auto *heavy =
        world.document->managedObjectContext()->insertNewObject<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
    heavy->setDefaultValues();
    heavy->makeDependencies();
    heavy->setName("heavy");
    world.table->insertNewColumns(std::vector<DSColumn *>{heavy}, int64_t(world.table->sortedColumns().size()));
    using Comparison = DSComparisonPredicate;
    heavy->setPredicate(DSCompoundPredicate::andPredicateWithSubpredicates(
        {Comparison::predicateWithLeftExpression(DSExpression::expressionForConstantValue(std::string("lwt")),
                                                 DSExpression::expressionForConstantValue(DSPredicateValue(130.0)),
                                                 Comparison::Modifier::Direct, Comparison::OperatorType::GreaterThan)}));
    world.document->processPendingChanges();
    world.document->refreshView(nullptr);
    world.settle();
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"), {QStringLiteral("age"), QStringLiteral("heavy")},
                                       OutcomeTreatment::Categories));
    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    type_values(world, p, {{"age", "25"}});
    ASSERT_TRUE(choose_popup_item(world, p->predictor_outcome_popup_button, QStringLiteral("low = 1")));
    QComboBox *box = nullptr;
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == "heavy")
            box = qobject_cast<QComboBox *>(editor);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("heavy = false"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("heavy = true"));
    DSPrediction *prediction = p->activePrediction();
    DSPredictionAssumption *a = prediction->assumptionForVariable(variable_named(p, "heavy"));
    const std::vector<double> &chance = predict_reference("heavy.chance");
    for (int value : {1, 0}) {
        ASSERT_TRUE(choose_popup_item(world, box, box->itemText(value)));
        EXPECT_EQ(a->category_value(), value);
        EXPECT_EQ(a->numeric_value(), value);
        expect_shown_value(predicted_text(p), chance[size_t(value)], "heavy " + std::to_string(value));
    }
    prediction->active_explanatory = variable_named(p, "heavy");
    world.document->refreshView(nullptr);
    world.settle();
    auto *response = qobject_cast<DSResponsePictureView *>(p->prediction_value_curve_view->pictureView());
    ASSERT_TRUE(response);
    (void)response->grab();
    auto *bars = dynamic_cast<DSResponseIndicatorBarsPainter *>(
        response->painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->temp_bars().size(), 2u);
    EXPECT_EQ(bars->temp_bars()[0].label, "false");
    EXPECT_NEAR(bars->temp_bars()[0].value, chance[0], 1e-6);
    EXPECT_NEAR(bars->temp_bars()[1].value, chance[1], 1e-6);
}

// Chances 0.2, 0.5 and 0.3 across a stripe 300 points wide: bars of 60,
// 150 and 90 points, the focused one dark (saturation and lightness 0.6),
// the others pale (0.8 and 0.92); a gap without a hue stays unpainted.
TEST_F(PredictWindow, TheValueViewsBarsShareTheStripeByChance)
{
    QImage image(300, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const std::vector<DSPredictionBar> bars{{0.2, 0.1}, {0.5, 0.4}, {0.3, 0.7}};
    const QTransform T = DSPredictionValueView::drawBars(bars, 1, QRectF(0, 0, 300, 10), &painter);
    painter.end();
    EXPECT_EQ(T.map(QPointF(0.7, 0)).x(), 210);
    const struct {
        int x;
        QColor color;
    } samples[] = {{1, ds_hue_color(0.1, 0.8, 0.92)},  {58, ds_hue_color(0.1, 0.8, 0.92)},
                   {62, ds_hue_color(0.4, 0.6, 0.6)},  {208, ds_hue_color(0.4, 0.6, 0.6)},
                   {212, ds_hue_color(0.7, 0.8, 0.92)}, {298, ds_hue_color(0.7, 0.8, 0.92)}};
    for (const auto &s : samples)
        EXPECT_EQ(image.pixelColor(s.x, 5).rgb(), s.color.rgb()) << s.x;
    // Range bars: gap, lower bound, gap per category; the focus counts the
    // painted bars, so it is still the second category.
    image.fill(Qt::white);
    painter.begin(&image);
    DSPredictionValueView::drawBars({{0.1, std::nullopt}, {0.2, 0.1}, {0.1, std::nullopt}, {0.6, 0.4}}, 1,
                                    QRectF(0, 0, 300, 10), &painter);
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 5).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixelColor(60, 5).rgb(), ds_hue_color(0.1, 0.8, 0.92).rgb());
    EXPECT_EQ(image.pixelColor(250, 5).rgb(), ds_hue_color(0.4, 0.6, 0.6).rgb());
}

// A date outcome by group (reference/dates_predict.csv): each bar of the
// response picture is labelled with the date R predicts for its group, and
// the value view writes the prediction as that date. R's times are seconds
// since 1970, ours since 2001: 978307200 seconds apart.
TEST_F(PredictWindow, ADateOutcomesBarsAndValueAreDates)
{
    constexpr double kSeconds1970To2001 = 978307200;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("dates_predict.csv"), true));
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("when"), {QStringLiteral("g")}, OutcomeTreatment::AsIs));
    DSPredictViewController *p = open_predict(world);
    ASSERT_TRUE(p);
    QComboBox *g = nullptr;
    for (auto &[v, editor] : p->value_controls)
        if (v->name() == "g")
            g = qobject_cast<QComboBox *>(editor);
    ASSERT_TRUE(g);
    ASSERT_TRUE(choose_popup_item(world, g, QStringLiteral("a")));
    DSPrediction *prediction = p->activePrediction();
    auto *when = dynamic_cast<DSTimeColumn *>(prediction->outcome_variable()->column());
    ASSERT_TRUE(when);
    const DSDateFormatterICU *dates = DSPredictViewController::dateFormatterForPrediction(prediction, p->style());
    ASSERT_TRUE(dates);
    const std::vector<double> &predicted = predict_reference("dates.predicted");
    ASSERT_EQ(predicted.size(), 3u);
    auto date_of = [&](double r) { return QString::fromStdString(dates->stringFromDate(r - kSeconds1970To2001)); };
    EXPECT_EQ(predicted_text(p), date_of(predicted[0]));
    auto *response = qobject_cast<DSResponsePictureView *>(p->prediction_value_curve_view->pictureView());
    ASSERT_TRUE(response);
    (void)response->grab();
    auto *bars = dynamic_cast<DSResponseCategoryBarsPainter *>(
        response->painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->temp_bars().size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(bars->temp_bars()[k].label, std::string(1, char('a' + k)));
        EXPECT_EQ(QString::fromStdString(bars->temp_bars()[k].value_label), date_of(predicted[k])) << k;
    }
}
