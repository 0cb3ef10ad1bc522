#pragma once

#include <limits>

#include "DSRegression.h"

// The estimator families: which libmlkern model each fits, what it adds to
// the regression record, how its results are named, how many coefficient,
// prediction and nuisance sets it has, and how a linear index becomes a
// predicted value and a range.

class DSLinearRegression : public DSRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *outcome) const override;
    uint32_t estimationOptionsForModel(const DSRegressionModel *model) const override;
    std::string name() const override { return "linear"; }
    std::string ZScoreHeaderName() const override { return "T-statistic"; }
    bool canHaveAnalyticWeights() const override { return true; }
    int64_t coefficientDistribution() const override { return 1; }
    double adjustedRSquared() const override;
    double unadjustedRSquared() const override;
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;
    // The two-sided t critical value, cached per (df, significance).
    double criticalT(double significance) const;

private:
    mutable double last_t_stat_ = std::numeric_limits<double>::quiet_NaN();
    mutable int64_t last_t_stat_df_ = 0;
    mutable double last_t_stat_significance_ = 0;
};

class DSLogLinearRegression : public DSLinearRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *outcome) const override;
    std::string name() const override { return "log-linear"; }
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    bool isMeanExponentiated() const override { return true; }
};

class DSCountRegression : public DSRegression {
public:
    std::string oddsRatioHeaderName() const override { return "IRR"; }
    std::string oddsRatioFigureName() const override { return "incidence rate ratio"; }
    bool coefficientsCanBeExpressedAsOddsRatios() const override { return true; }
    bool isMeanExponentiated() const override { return true; }
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;
};

class DSPoissonRegression : public DSCountRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKPoisson; }
    std::string name() const override { return "poisson"; }
    bool canHaveExposures() const override { return true; }
    double conditionalVarianceForMean(double mean) const override { return mean; }
};

class DSGeometricRegression : public DSCountRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKGeometric; }
    std::string name() const override { return "geometric"; }
    double conditionalVarianceForMean(double mean) const override { return mean * (1 + mean); }
};

class DSNegativeBinomialRegression : public DSCountRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKNegativeBinomial; }
    std::string name() const override { return "negative binomial"; }
    bool canHaveExposures() const override { return true; }
    int64_t numberOfNuisanceParametersForOutcome(const DSOutcomeVariable *) const override { return 1; }
    // alpha = 1 / theta, the first nuisance parameter.
    double conditionalVarianceForMean(double mean) const override;
    // alpha and theta = 1 / alpha, as the peers print one or the other.
    std::vector<DSAncillaryEstimate> ancillaryEstimates(const DSOutcomeVariable *outcome) const override;
};

class DSBinaryRegression : public DSRegression {
public:
    void configureMLKRegression(MLKRegression_s *reg, DSOutcomeVariable *outcome, int64_t count) override;
    void extractCategoryCounts(const int64_t *counts, const double *logLikelihoods,
                               DSOutcomeVariable *outcome) override;
    double predictedValue(const DSPredictionQuery &query) const override;
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;
};

class DSLogisticRegression : public DSBinaryRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKLogit; }
    std::string name() const override { return "logit"; }
    bool coefficientsCanBeExpressedAsOddsRatios() const override { return true; }
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double CDFValue(double x) const override;
};

class DSProbitRegression : public DSBinaryRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKProbit; }
    std::string name() const override { return "probit"; }
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double CDFValue(double x) const override;
};

class DSBinaryLinearRegression : public DSBinaryRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKBinaryLinear; }
    uint32_t estimationOptionsForModel(const DSRegressionModel *model) const override;
    std::string name() const override { return "linear"; }
    std::string ZScoreHeaderName() const override { return "T-statistic"; }
    int64_t coefficientDistribution() const override { return 1; }
    double adjustedRSquared() const override;
    double unadjustedRSquared() const override;
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double CDFValue(double x) const override { return x; }
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;
};

class DSOrderedChoiceRegression : public DSRegression {
public:
    int64_t numberOfNuisanceParametersForOutcome(const DSOutcomeVariable *outcome) const override;
    int64_t numberOfPredictedValueSetsForOutcome(const DSOutcomeVariable *outcome) const override;
    void extractNuisanceParameters(const double *values, const double *errors, int64_t count,
                                   DSOutcomeVariable *outcome) override;
    virtual std::string CDFSymbol() const { return "F"; }
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double predictedValue(const DSPredictionQuery &query) const override;
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;

    // Upper cut point of each outcome category, +inf for the last.
    std::vector<double> upper_cut_points;
    // For each outcome category, the position of its upper cut point among
    // the fitted cut points kappa_0 .. kappa_b after the coefficients: the
    // variance holds only the categories that have records.
    std::vector<int64_t> cut_point_parameter;
    int64_t fitted_cut_point_count = 0;
    // The standard error of each upper cut point.
    std::vector<double> upper_cut_point_errors;
    // The cut points after the first, measured from it (the constant is
    // minus the first), one per category boundary with records on both sides.
    std::vector<DSAncillaryEstimate> ancillaryEstimates(const DSOutcomeVariable *outcome) const override;
};

class DSOrderedLogitRegression : public DSOrderedChoiceRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKOrderedLogit; }
    std::string name() const override { return "ordered logit"; }
    std::string CDFSymbol() const override { return "\u039B"; }
    double CDFValue(double x) const override;
    double PDFValue(double x) const override;
};

class DSOrderedProbitRegression : public DSOrderedChoiceRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKOrderedProbit; }
    std::string name() const override { return "ordered probit"; }
    std::string CDFSymbol() const override { return "\u03A6"; }
    double CDFValue(double x) const override;
    double PDFValue(double x) const override;
};

class DSMultinomialLogitRegression : public DSRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKMultinomialLogit; }
    std::string name() const override { return "multinomial logit"; }
    std::string oddsRatioHeaderName() const override { return "RRR"; }
    std::string oddsRatioFigureName() const override { return "relative risk ratio"; }
    bool coefficientsCanBeExpressedAsOddsRatios() const override { return true; }
    int64_t numberOfCoefficientSetsForOutcome(const DSOutcomeVariable *outcome) const override;
    int64_t numberOfFreeCoefficientSetsForOutcome(const DSOutcomeVariable *outcome) const override;
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double predictedValue(const DSPredictionQuery &query) const override;
    std::optional<std::pair<double, double>> predictedRange(const DSPredictionQuery &query) const override;
};

class DSCoxRegression : public DSRegression {
public:
    int MLKRegressionModelForOutcome(const DSOutcomeVariable *) const override { return DSMLKCox; }
    void configureMLKRegression(MLKRegression_s *reg, DSOutcomeVariable *outcome, int64_t count) override;
    std::string name() const override { return "proportional hazards"; }
    std::string oddsRatioHeaderName() const override { return "Haz. Ratio"; }
    std::string oddsRatioFigureName() const override { return "hazard ratio"; }
    bool listsConstant() const override { return false; }
    bool coefficientsCanBeExpressedAsOddsRatios() const override { return true; }
    int64_t numberOfCoefficientSetsForOutcome(const DSOutcomeVariable *outcome) const override;
    // The median survival time of the query's stratum and cause.
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, DSPrediction *prediction,
                                                            int64_t category,
                                                            const DSNumberText &formatter) const override;
    double predictedValue(const DSPredictionQuery &query) const override;

    int64_t failureTimeOffsetForStratum(int64_t stratum, int64_t cause) const;
    int64_t failureTimeCountForStratum(int64_t stratum, int64_t cause) const;
    int64_t getFailureTimes(const double **times, int64_t stratum, int64_t cause) const;
    int64_t getHazardFunction(const double **hazards, int64_t stratum, int64_t cause) const;
    int64_t getStratumValues(const double **values) const;
    int64_t censor_count() const { return censor_count_; }
    int64_t stratum_count() const { return stratum_count_; }

private:
    std::vector<double> failure_times_, hazard_function_, stratum_values_, cause_values_;
    std::vector<int> stratum_rows_;
    int stratum_count_ = 0;
    int64_t censor_count_ = 0;
    int64_t causes_ = 1;
};
