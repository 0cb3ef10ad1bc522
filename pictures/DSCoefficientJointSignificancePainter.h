// The coefficient picture of a joint test: the Wald statistic of the
// selected estimates (or of every coefficient set of an outcome with
// several) for the model's null hypothesis, drawn on its reference
// distribution, chi-square for normal-based models and F otherwise, with
// the p-value's tail shaded.
#pragma once

#include <QPainterPath>

#include "DSCoefficientPicturePainter.h"

class DSCoefficientJointSignificancePainter : public DSCoefficientPicturePainter {
public:
    bool wantsToDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                            const DSEstimateList &estimates) override;
    std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                           const DSEstimateList &estimates) override;
    std::optional<DSCoefficientPictureLegend> legendForOutcome(DSOutcomeVariable *outcome,
                                                               DSExplanatoryVariable *variable,
                                                               const DSEstimateList &estimates,
                                                               DSStyle *style) override;
    void drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &estimates,
                     DSStyle *style, const QRectF &bounds, QPainter *context) override;

    int64_t numberOfCoefficientsForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                           const DSEstimateList &estimates);
    // The Wald statistic of the selected estimates; its restrictions in df.
    static double postEstimatedTestStatistic(int64_t nullHypothesis, DSOutcomeVariable *outcome,
                                             const DSEstimateList &estimates, int64_t *df);
    // The statistic drawn (W for chi-square, W / q for F), q through df.
    static double testStatistic(int64_t nullHypothesis, DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                const DSEstimateList &estimates, int64_t *df);

    static QString stringForJointStatistic(double statistic, const DSStyle &style);
    static DSCoefficientPictureLegend legendForJointStatistic(double statistic, const QString &name, double pValue,
                                                              const DSStyle &style);
    static QPainterPath chiSquareCurve(int64_t df, double max);
    static QPainterPath FCurve(int64_t df1, int64_t df2);
    // Answer their data-to-view transforms (the zero one when nothing was drawn).
    static QTransform drawChiSquareDistribution(double statistic, int64_t df, const DSStyle &style,
                                                const QRectF &bounds, QPainter *context);
    static QTransform drawFDistribution(double statistic, int64_t df1, int64_t df2, const DSStyle &style,
                                        const QRectF &bounds, QPainter *context);

private:
    // The model's code with estimates selected, else 2; the code tested is
    // 2 for a code outside 2 to 5.
    static int64_t hypothesisFor(DSOutcomeVariable *outcome, const DSEstimateList &estimates);
    static int64_t testedHypothesisFor(DSOutcomeVariable *outcome, const DSEstimateList &estimates);
};
