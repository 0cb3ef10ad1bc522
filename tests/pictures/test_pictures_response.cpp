// The response pictures of the birthwt models against R's predict: the
// value curve of bwt along lwt, the stacked proportions of low along lwt,
// the bars of both outcomes by race; clicks and drags set the assumed
// value, one undo step per drag. Reference values:
// tests/fixtures/pictures/make_model_fixtures.R.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "DSExplanatoryColumnVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSResponseCategoryBarsPainter.h"
#include "DSResponsePictureView.h"
#include "DSResponseValueCurvePainter.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSUndoManager.h"
#include "model_pictures_fixture.h"
#include "pictures_fixture.h"

namespace {

void draw(DSStatDocumentSubview &view, QSizeF size)
{
    view.setPictureSize(size);
    QImage image(int(size.width()), int(size.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(0, size.height());
    p.scale(1, -1);
    view.drawRect(QRectF(QPointF(0, 0), size), view.style(), false, &p);
}

struct StubPredictOwner : DSResponsePictureViewOwner {
    int updates = 0, refreshes = 0;
    void updateControlForAssumption(DSPredictionAssumption *) override { updates++; }
    void refreshView(const void *) override { refreshes++; }
};

class ResponsePictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.setDocument(world.document);
        view.setOwner(&controller);
        view.setResponseOwner(&owner);
    }

    DSPrediction *predict(DSRegressionModel *model, int64_t category, const std::string &column)
    {
        return models.predict(model, category, column);
    }

    PicturesWorld &world = PicturesWorld::shared();
    BirthwtModels &models = BirthwtModels::shared();
    DSStatDocumentViewController controller;
    StubPredictOwner owner;
    DSResponsePictureView view;
};

} // namespace

// bwt along lwt: the axis is lwt's range widened to whole steps and the
// 101 samples are R's predictions there.
TEST_F(ResponsePictures, ValueCurveIsPredictOverTheAxis)
{
    DSPrediction *prediction = predict(models.linear, 0, "lwt");
    draw(view, QSizeF(500, 360));
    auto *painter = dynamic_cast<DSResponseValueCurvePainter *>(
        view.painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
    ASSERT_TRUE(painter);
    const std::vector<double> &axis = model_reference("lwt.axis");
    EXPECT_DOUBLE_EQ(painter->temp_axis().minimum, axis[0]);
    EXPECT_DOUBLE_EQ(painter->temp_axis().maximum, axis[1]);
    const std::vector<double> &curve = model_reference("lm.curve");
    ASSERT_EQ(painter->temp_curve().size(), curve.size());
    for (size_t k = 0; k < curve.size(); k++)
        EXPECT_NEAR(painter->temp_curve()[k].second, curve[k], 1e-6 * std::fabs(curve[k])) << k;
    ASSERT_TRUE(view.temp_title());
    EXPECT_EQ(view.temp_title()->toStdString(), "predicted bwt vs. lwt");
    EXPECT_EQ(view.suggestedFileName()->toStdString(), "predicted bwt");
}

// low along lwt in a picture 300 points wide: 238 grid points, the band of
// low = 0 ending at R's 1 - p and the last band at 1.
TEST_F(ResponsePictures, ProportionsAreRsFittedProbabilities)
{
    DSPrediction *prediction = predict(models.logit, 1, "lwt");
    draw(view, QSizeF(300, 300));
    auto *painter = dynamic_cast<DSResponseProportionsPainter *>(
        view.painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
    ASSERT_TRUE(painter);
    ASSERT_FALSE(dynamic_cast<DSResponseValueCurvePainter *>(painter));
    const std::vector<double> &band0 = model_reference("logit.band0");
    ASSERT_EQ(painter->temp_entries(), 2);
    ASSERT_EQ(painter->temp_blobs().size(), 2 * band0.size());
    for (size_t j = 0; j < band0.size(); j++) {
        EXPECT_NEAR(painter->temp_blobs()[2 * j], band0[j], 1e-6) << j;
        EXPECT_DOUBLE_EQ(painter->temp_blobs()[2 * j + 1], 1.0) << j;
    }
    EXPECT_EQ(view.temp_title()->toStdString(), "predicted low by lwt");
}

// Bars by race: R's predictions at races 1, 2 and 3, top bar first; a click
// on the bottom bar assumes race 3.
TEST_F(ResponsePictures, BarsAreRsPredictionsAndClicksChooseTheCategory)
{
    struct Case {
        DSRegressionModel *model;
        int64_t category;
        const char *key;
    };
    for (const Case &c : {Case{models.linear, 0, "lm.bars"}, Case{models.logit, 1, "logit.bars"}}) {
        SCOPED_TRACE(c.key);
        DSPrediction *prediction = predict(c.model, c.category, "race");
        draw(view, QSizeF(500, 300));
        auto *painter = dynamic_cast<DSResponseCategoryBarsPainter *>(
            view.painterForOutcome(prediction->outcome_variable(), prediction->active_explanatory));
        ASSERT_TRUE(painter);
        const std::vector<double> &bars = model_reference(c.key);
        ASSERT_EQ(painter->temp_bars().size(), bars.size());
        for (size_t k = 0; k < bars.size(); k++) {
            EXPECT_NEAR(painter->temp_bars()[k].value, bars[k], 1e-6 * std::fabs(bars[k])) << k;
            EXPECT_EQ(painter->temp_bars()[k].label, std::to_string(k + 1));
        }
        // The bottom bar's band is 0 to 1.
        const QPointF bottom = view.transform().map(QPointF(0, 0.5));
        owner.updates = 0;
        view.mouseDownAtPoint(bottom);
        view.mouseUp();
        DSPredictionAssumption *race = prediction->active_assumption();
        EXPECT_EQ(race->category_value(), 2);
        EXPECT_EQ(owner.updates, 1);
        // Below the lowest bar nothing changes.
        view.mouseDownAtPoint(view.transform().map(QPointF(0, -0.5)));
        view.mouseUp();
        EXPECT_EQ(race->category_value(), 2);
        race->setCategory_value(1);
    }
}

// A drag on the value curve moves lwt with the pointer, clamped to the
// axis on the left; one undo restores the value from before the drag.
TEST_F(ResponsePictures, ADragIsOneUndoStep)
{
    DSPrediction *prediction = predict(models.linear, 0, "lwt");
    draw(view, QSizeF(500, 360));
    DSUndoManager *undo = world.document->undoManager();
    ASSERT_TRUE(undo);
    world.document->processPendingChanges();
    DSPredictionAssumption *lwt = prediction->active_assumption();
    lwt->setNumeric_value(130);
    world.document->processPendingChanges();
    undo->endEventGroup(); // the event of the setting ends
    view.mouseDownAtPoint(view.transform().map(QPointF(150, 3000)));
    EXPECT_NEAR(lwt->numeric_value(), 150, 1e-9);
    view.mouseDownAtPoint(view.transform().map(QPointF(200, 3000)));
    EXPECT_NEAR(lwt->numeric_value(), 200, 1e-9);
    view.mouseDownAtPoint(QPointF(1, 100)); // left of the plot
    EXPECT_NEAR(lwt->numeric_value(), model_reference("lwt.axis")[0], 1e-9);
    view.mouseUp();
    EXPECT_FALSE(view.is_dragging());
    world.document->processPendingChanges();
    undo->endEventGroup();
    undo->undo();
    EXPECT_NEAR(lwt->numeric_value(), 130, 1e-9);
}

// With intervals the bands are (gap, lower bound, gap) per category: the
// lower bounds are R's 95 % bounds of the fitted probabilities, and the two
// gaps of a band are equal.
TEST_F(ResponsePictures, IntervalBandsAreRsLowerBounds)
{
    DSPrediction *prediction = predict(models.logit, 1, "lwt");
    prediction->setPrediction_type(2);
    const std::vector<double> blobs = DSResponseProportionsPainter::rangeBlobs(
        prediction->active_assumption(), model_reference("lwt.axis")[0], model_reference("lwt.axis")[1], 238);
    const std::vector<double> &lower0 = model_reference("logit.lower0"), &lower1 = model_reference("logit.lower1");
    ASSERT_EQ(blobs.size(), 238u * 6);
    for (size_t j = 0; j < 238; j++) {
        EXPECT_NEAR(blobs[j * 6 + 1], lower0[j], 1e-6) << j;
        EXPECT_NEAR(blobs[j * 6 + 4], lower1[j], 1e-6) << j;
        EXPECT_DOUBLE_EQ(blobs[j * 6 + 0], blobs[j * 6 + 2]);
        EXPECT_DOUBLE_EQ(blobs[j * 6 + 3], blobs[j * 6 + 5]);
    }
    prediction->setPrediction_type(0);
}

// A variable of one value among the model's records (here the first
// record's lwt, 182, in birthwt.csv) gets an axis from 1 below to 1 above
// it, and the value curve over it has a finite transform.
TEST_F(ResponsePictures, AnAxisOfOneValueReachesOneEitherSide)
{
    DSPrediction *prediction = predict(models.linear, 0, "lwt");
    DSPredictionAssumption *assumption = prediction->active_assumption();
    ASSERT_TRUE(assumption);
    const uint8_t first_only[] = {1};
    const DSResponseAxis axis =
        DSResponseProportionsPainter::axisForVariable(assumption->explanatory_variable(), first_only, 1);
    EXPECT_EQ(axis.minimum, 181);
    EXPECT_EQ(axis.maximum, 183);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    DSResponseValueCurvePainter painter;
    const QTransform T = painter.drawValueCurve(assumption, first_only, 1, prediction->outcome_variable()->coefficient_offset,
                                                QRectF(20, 20, 200, 150), view.style(), &p);
    for (double v : {T.m11(), T.m22(), T.dx(), T.dy()})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(painter.temp_curve().size(), 101u);
}

// Three range bars need 3 x 37.5 + 50 points: in a superview 60 points high
// the picture takes that height from the superview's top; in a taller one
// it fills the superview.
TEST_F(ResponsePictures, TheMinimumFrameKeepsThePicturesTopAtItsSuperviewsTop)
{
    DSPrediction *prediction = predict(models.linear, 0, "race");
    prediction->setPrediction_type(2);
    QWidget superview;
    for (int height : {60, 400}) {
        superview.resize(300, height);
        view.setParent(&superview);
        view.setGeometry(0, 0, 300, height);
        view.calculateMinimumFrame(view.style());
        EXPECT_DOUBLE_EQ(view.min_size().height(), 3 * 37.5 + 50) << height;
        EXPECT_EQ(view.y(), 0) << height;
        EXPECT_EQ(view.height(), std::max(height, int(std::ceil(3 * 37.5 + 50)))) << height;
    }
    view.setParent(nullptr);
    prediction->setPrediction_type(0);
}
