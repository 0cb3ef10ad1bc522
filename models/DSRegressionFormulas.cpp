// The formula texts of predicted values, one per estimator family.
#include <cmath>

#include "DSModelFamilies.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "ds_number_text.h"

namespace {
constexpr const char *kMinus = "\u2212";

// False as well when the prediction or its outcome is missing, so the formulas then use the exp()
// form.
bool showsOddsRatios(const DSPrediction *prediction)
{
    const DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    return outcome && outcome->displayOddsRatios();
}

// Splits the fitted value into the constant and everything else. With a constant of 1.5 and a
// fitted value of 4 the text reads 1.5 + 2.5.
std::string sum_text(const DSRegression &regression, double fitted, const DSNumberText &formatter)
{
    const double c0 = regression.constantCoefficientAtIndex(0);
    return ds_string_from_number(formatter, c0) + " + " + ds_string_from_number(formatter, fitted - c0);
}
} // namespace

// Binary models fit one linear predictor, for the category that is not the base. The base
// category's probability is the complement, which the logistic and probit formulas obtain by
// flipping the sign of the fitted value.
bool DSRegression::shouldInvertPrediction(const DSPrediction *prediction, int64_t category) const
{
    const DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    return outcome && outcome->isBaseCategoryEqualToCategoryIndex(category);
}

std::optional<std::string> DSRegression::explanationForPredictedValue(double, double fitted, DSPrediction *prediction,
                                                                      int64_t, const DSNumberText &formatter) const
{
    // Fallback for families without an override. A text appears only when the mean is the
    // exponential of the fitted value and odds ratios are not being shown; nullopt means there is
    // no formula to show.
    if (showsOddsRatios(prediction) || !isMeanExponentiated())
        return std::nullopt;
    return "exp(" + ds_string_from_number(formatter, fitted) + ")";
}

std::optional<std::string> DSLinearRegression::explanationForPredictedValue(double, double fitted, DSPrediction *,
                                                                            int64_t, const DSNumberText &formatter) const
{
    return sum_text(*this, fitted, formatter);
}

std::optional<std::string> DSLogLinearRegression::explanationForPredictedValue(double, double fitted, DSPrediction *,
                                                                               int64_t, const DSNumberText &formatter) const
{
    // The outcome was fitted in logarithms, so the sum is the exponent: constant and remainder add
    // inside exp().
    return "exp(" + sum_text(*this, fitted, formatter) + ")";
}

std::optional<std::string> DSBinaryLinearRegression::explanationForPredictedValue(
    double, double fitted, DSPrediction *, int64_t, const DSNumberText &formatter) const
{
    return sum_text(*this, fitted, formatter);
}

std::optional<std::string> DSLogisticRegression::explanationForPredictedValue(double, double fitted,
                                                                              DSPrediction *prediction, int64_t category,
                                                                              const DSNumberText &formatter) const
{
    // The logistic probability is 1/(1 + exp(-fitted)). For a fitted value of 2, y is -2 and the
    // result about 0.88; for the base category y is 2 and the result about 0.12, so the two add up
    // to 1.
    const double y = shouldInvertPrediction(prediction, category) ? fitted : -fitted;
    // With odds ratios on display the exponential is worked out first, so the reader sees a plain
    // number: for y = -2, about 0.135 in place of exp(-2).
    if (showsOddsRatios(prediction))
        return "1/(1 + " + ds_string_from_number(formatter, std::exp(y)) + ")";
    return "1/(1 + exp(" + ds_string_from_number(formatter, y) + "))";
}

std::optional<std::string> DSProbitRegression::explanationForPredictedValue(double, double fitted,
                                                                            DSPrediction *prediction, int64_t category,
                                                                            const DSNumberText &formatter) const
{
    return "\u03A6(" + ds_string_from_number(formatter, shouldInvertPrediction(prediction, category) ? -fitted : fitted) + ")";
}

// Category j lies between two cut points, so its probability is F(upper - x) - F(lower - x). With
// upper cut points -1, 1 and infinity and x = 0.5, category 0 gives F(-1 - 0.5), category 1 gives
// F(1 - 0.5) - F(-1 - 0.5), and category 2 gives 1 - F(1 - 0.5).
std::optional<std::string> DSOrderedChoiceRegression::explanationForPredictedValue(
    double, double fitted, DSPrediction *, int64_t j, const DSNumberText &formatter) const
{
    // Also covers an estimator that holds no cut points yet, where the vector is empty.
    if (j < 0 || j >= int64_t(upper_cut_points.size()))
        return std::nullopt;
    const std::string F = CDFSymbol();
    const std::string x = ds_string_from_number(formatter, fitted);
    auto term = [&](double cut) { return F + "(" + ds_string_from_number(formatter, cut) + " " + kMinus + " " + x + ")"; };
    const double u = upper_cut_points[size_t(j)];
    if (j > 0) {
        const double l = upper_cut_points[size_t(j - 1)];
        // F at plus infinity is 1, so the last category is written as "1 minus" rather than with
        // an infinite argument.
        if (std::isinf(u) && u > 0)
            return std::string("1 ") + kMinus + " " + term(l);
        // F at minus infinity is 0, so an infinite lower cut drops out and only the upper term
        // remains.
        if (!(std::isinf(l) && l < 0))
            return term(u) + " " + kMinus + " " + term(l);
    }
    return term(u);
}

// The denominator adds one term per category. With fitted values 0, 1.2 and minus infinity the
// text ends in / (1 + exp(1.2)).
std::optional<std::string> DSMultinomialLogitRegression::explanationForPredictedValue(
    double, double fitted, DSPrediction *prediction, int64_t, const DSNumberText &formatter) const
{
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome)
        return std::nullopt;
    const bool odds = outcome->displayOddsRatios();
    std::string terms;
    for (int64_t i = 0; i < outcome->category_count; i++) {
        const double d = prediction->fittedValueForCoefficientSet(outcome->coefficientSetForCategoryIndex(i));
        // exp of minus infinity is 0, so such a category adds nothing to the sum.
        if (std::isinf(d) && d < 0)
            continue;
        // exp(0) is 1, written as such. The comparison is exact on purpose: a value merely close
        // to 0 keeps its own term.
        const std::string t = d == 0 ? std::string("1")
                              : odds ? ds_string_from_number(formatter, std::exp(d))
                                     : "exp(" + ds_string_from_number(formatter, d) + ")";
        terms += (terms.empty() ? "" : " + ") + t;
    }
    if (odds)
        return ds_string_from_number(formatter, std::exp(fitted)) + " / (" + terms + ")";
    return "exp(" + ds_string_from_number(formatter, fitted) + ") / (" + terms + ")";
}

std::optional<std::string> DSCoxRegression::explanationForPredictedValue(double, double, DSPrediction *, int64_t,
                                                                         const DSNumberText &) const
{
    // Overrides the fallback, which could otherwise offer an exp() text for this family.
    return std::nullopt;
}
