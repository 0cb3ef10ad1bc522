#include "DSRegression.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "DSColumnCategory.h"
#include "DSExplanatoryVariable.h"
#include "DSModelFamilies.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Entries of libmlkern's iteration diagnostics.
constexpr int kDiagnosticsCount = MLK_DIAGNOSTICS_COUNT;
constexpr int kIterationCountEntry = 120;
constexpr int kAbsoluteErrorEntry = 40;
constexpr int kRelativeErrorEntry = 80;

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

DSRegression::DSRegression()
{
    constant_estimate.label = "constant";
    constant_estimate.is_constant = true;
}

DSRegression::~DSRegression() = default;

std::unique_ptr<DSRegression> DSRegression::regressionForOutcome(const DSOutcomeVariable *outcome)
{
    if (!outcome)
        return nullptr;
    if (outcome->is_binary_response()) {
        switch (outcome->binary_model()) {
        case DSBinaryProbit: return std::make_unique<DSProbitRegression>();
        case DSBinaryLogit: return std::make_unique<DSLogisticRegression>();
        case DSBinaryLinear: return std::make_unique<DSBinaryLinearRegression>();
        default: return nullptr;
        }
    }
    if (outcome->treat_as_categories()) {
        switch (outcome->category_model()) {
        case DSCategoryMultinomialLogit: return std::make_unique<DSMultinomialLogitRegression>();
        case DSCategoryOrderedProbit: return std::make_unique<DSOrderedProbitRegression>();
        case DSCategoryOrderedLogit: return std::make_unique<DSOrderedLogitRegression>();
        default: return nullptr;
        }
    }
    switch (outcome->cardinal_model()) {
    case DSCardinalNegativeBinomial: return std::make_unique<DSNegativeBinomialRegression>();
    case DSCardinalPoisson: return std::make_unique<DSPoissonRegression>();
    case DSCardinalGeometric: return std::make_unique<DSGeometricRegression>();
    case DSCardinalCox: return std::make_unique<DSCoxRegression>();
    case DSCardinalLinear: return std::make_unique<DSLinearRegression>();
    case DSCardinalLogLinear: return std::make_unique<DSLogLinearRegression>();
    default: return nullptr;
    }
}

void DSRegression::configureMLKRegression(MLKRegression_s *reg, DSOutcomeVariable *outcome, int64_t count)
{
    (void)count;
    configureCommonInputs(reg, outcome);
}

void DSRegression::configureCommonInputs(MLKRegression_s *reg, DSOutcomeVariable *outcome)
{
    // A setter that does not apply to the type answers 1 and changes nothing.
    mlk_set_reg_omitted_dependent_value(reg, double(outcome->base_category()));
    mlk_set_reg_dependent_values(reg, const_cast<double *>(outcome->category_lookup()), int(outcome->category_count));
    mlk_set_reg_analytic_weights(reg, outcome->weight_buf);
    mlk_set_reg_exposures(reg, outcome->exposure_buf);
}

uint32_t DSRegression::estimationOptionsForModel(const DSRegressionModel *model) const
{
    uint32_t options = 0;
    if (model->robust_standard_errors())
        options |= MLK_OPTION_ROBUST;
    if (model->hasClusters())
        options |= MLK_OPTION_CLUSTER;
    if (model->hasFixedEffects())
        options |= MLK_OPTION_FIXED_EFFECTS;
    else if (!model->include_constant())
        options |= MLK_OPTION_UNCENTERED_TSS;
    return options;
}

double DSRegression::adjustedRSquared() const { return kNaN; }
double DSRegression::unadjustedRSquared() const { return kNaN; }
int64_t DSRegression::coefficientDistribution() const { return 2; }
double DSRegression::conditionalVarianceForMean(double) const { return kNaN; }
double DSRegression::CDFValue(double) const { return kNaN; }
double DSRegression::PDFValue(double) const { return kNaN; }

double DSRegression::predictedValue(const DSPredictionQuery &query) const
{
    return isMeanExponentiated() ? std::exp(query.fitted) : query.fitted;
}

double DSRegression::nuisanceCoefficientAtIndex(int64_t i) const
{
    return i >= 0 && i < int64_t(nuisance_coefficients.size()) ? nuisance_coefficients[size_t(i)] : kNaN;
}

double DSRegression::nuisanceStandardErrorAtIndex(int64_t i) const
{
    return i >= 0 && i < int64_t(nuisance_std_errors.size()) ? nuisance_std_errors[size_t(i)] : kNaN;
}

int DSRegression::run(DSOutcomeVariable *outcome, MLKMatrixBuffer_s *data, MLKVectorBuffer_s *frequencyWeights,
                      MLKContext_s *context, DSError *error)
{
    const double start = now_ms();
    DSRegressionModel *model = outcome->model();
    double loglik = kNaN, rss = kNaN, tss = kNaN;
    int64_t n = 0, free_count = 0;
    std::vector<double> diagnostics(kDiagnosticsCount, 0.0);
    for (int64_t i = 0; i < outcome->category_count; i++)
        if (DSColumnCategory *category = outcome->categoryAtIndex(i)) {
            category->temp_log_likelihood = kNaN;
            category->count = 0;
        }

    std::vector<DSExplanatoryVariable *> variables;
    int status = 0;
    auto finish = [&]() {
        if (status != 0) {
            observation_count = 0;
            residual_sum_of_squares = log_likelihood = total_sum_of_squares = kNaN;
            running_time = now_ms() - start;
            for (DSExplanatoryVariable *v : variables)
                v->purgeEstimates();
        }
        error_code = status;
        return status;
    };

    if (!data || !model) {
        status = DSFitNoData;
        ds_set_error(error, DSRegressionError::NoData,
                     "No data! Try using a broader set of filters, or delete variables that have a lot of missing "
                     "values.");
        return finish();
    }

    const uint32_t options = estimationOptionsForModel(model);
    if ((options & MLK_OPTION_CLUSTER) && !canCluster()) {
        status = DSFitRefused;
        ds_set_error(error, DSRegressionError::ClusteringRefused,
                     "Clustered standard errors are not available for the " + name() + " model.");
        return finish();
    }
    const bool with_fe = data->panel_count > 0 && model->fixed_effects();
    const bool constant = model->hasConstantTerm();
    constant_estimate.coefficients.clear();
    constant_estimate.std_errors.clear();
    constant_estimate.wald_statistics.clear();
    nuisance_coefficients.clear();
    nuisance_std_errors.clear();
    variables = model->sortedIncludedExplanatoryVariables();
    std::vector<int32_t> columns(size_t(std::max(1, data->cols)));
    int64_t m = 0;
    if (constant)
        columns[size_t(m++)] = 0;
    for (DSExplanatoryVariable *v : variables)
        m += v->populateIndependentColumnsBuffer(columns.data() + m);

    const int64_t N = data->rows;
    const int64_t S = numberOfCoefficientSetsForOutcome(outcome);
    const int64_t P = numberOfPredictedValueSetsForOutcome(outcome);
    const int64_t q = numberOfNuisanceParametersForOutcome(outcome);
    const int64_t k = S * m;
    if (k == 0) {
        status = DSFitNoRegressors;
        return finish();
    }

    std::vector<double> coefficients, errors, variance, fixed_effects, nuisance, nuisance_errors, choice_loglik;
    std::vector<int64_t> sets, choice_counts;
    std::vector<std::vector<int64_t>> tests;
    try {
        if (int64_t(residual_values.size()) < S * N)
            residual_values.resize(size_t(S * N));
        if (int64_t(predicted_values.size()) < P * N)
            predicted_values.resize(size_t(P * N));
        coefficients.assign(size_t(k), kNaN);
        errors.assign(size_t(k), kNaN);
        variance.assign(size_t((k + q) * (k + q)), 0.0);
        // libmlkern writes collinear-set numbers as 64-bit integers.
        sets.assign(size_t(k), 0);
        if (with_fe)
            fixed_effects.assign(size_t(data->panel_count * S), kNaN);
        if (q > 0) {
            nuisance.assign(size_t(q), kNaN);
            nuisance_errors.assign(size_t(q), kNaN);
        }
        tests = testRestrictionsForVariables(variables, outcome, constant, k);
        choice_loglik.assign(size_t(std::max<int64_t>(outcome->category_count, 2)), 0.0);
        choice_counts.assign(size_t(std::max<int64_t>(outcome->category_count, 2)), 0);
    } catch (const std::bad_alloc &) {
        status = DSFitOutOfMemory;
        ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory: the results of the fit do not fit.");
        return finish();
    }

    MLKRegression_s *reg = mlk_init_regression(context, MLKRegressionModelForOutcome(outcome));
    if (!reg) {
        status = DSFitOutOfMemory;
        ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory: the regression could not be set up.");
        return finish();
    }
    configureMLKRegression(reg, outcome, N);
    double *nuisance_out = q > 0 ? nuisance.data() : nullptr;
    double *nuisance_se_out = q > 0 ? nuisance_errors.data() : nullptr;
    mlk_set_reg_out_nuisance_coefficients(reg, nuisance_out);
    mlk_set_reg_out_nuisance_standard_errors(reg, nuisance_se_out);
    mlk_set_reg_out_per_choice_log_likelihood(reg, choice_loglik.data());
    mlk_set_reg_out_per_cause_log_likelihood(reg, choice_loglik.data());
    mlk_set_reg_out_per_choice_observation_count(reg, choice_counts.data());
    mlk_set_reg_out_per_cause_observation_count(reg, choice_counts.data());
    mlk_set_reg_data(reg, data);
    mlk_set_reg_frequency_weights(reg, frequencyWeights);
    mlk_set_reg_dependent_column(reg, int(outcome->temp_matrix_col_range.location));
    mlk_set_reg_constant_column(reg, constant ? 0 : -1);
    mlk_set_reg_independent_columns(reg, columns.data(), m);
    mlk_set_reg_options(reg, options);
    mlk_set_reg_out_coefficients(reg, coefficients.data());
    mlk_set_reg_out_standard_errors(reg, errors.data());
    mlk_set_reg_out_variance_matrix(reg, variance.data());
    mlk_set_reg_out_fixed_effects(reg, with_fe ? fixed_effects.data() : nullptr);
    mlk_set_reg_out_free_parameter_count(reg, &free_count);
    mlk_set_reg_out_residuals(reg, residual_values.data());
    mlk_set_reg_out_predicted_values(reg, predicted_values.data());
    mlk_set_reg_out_log_likelihood(reg, &loglik);
    mlk_set_reg_out_residual_sum_of_squares(reg, &rss);
    mlk_set_reg_out_total_sum_of_squares(reg, &tss);
    mlk_set_reg_out_observation_count(reg, &n);
    mlk_set_reg_out_multicollinear_sets(reg, sets.data());

    if (ds_load_mlkern_code_families(reg->families, context, error) != 0) {
        status = DSFitCodeNotLoaded;
    } else {
        const int fit = mlk_run_regression(reg, diagnostics.data());
        int64_t iterations = 0;
        std::memcpy(&iterations, &diagnostics[kIterationCountEntry], sizeof iterations);
        iteration_count = iterations;
        if (fit == MLK_STATUS_COLLINEAR) {
            extractMultiCollinearSets(sets.data(), outcome, variables, constant);
            status = DSFitCollinear;
        } else if (fit == MLK_STATUS_OUT_OF_MEMORY) {
            status = DSFitOutOfMemory;
            ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory during the regression.");
        } else if (fit != 0) {
            std::fprintf(stderr, "Error during regression: %d\n", fit);
            ds_set_error(error, DSRegressionError::RegressionFailed, "Error during regression");
            status = DSFitFailed;
        } else if (iterations >= kDSMaxIterations) {
            std::fprintf(stderr, "Warning: reached max iterations without converging\n");
            for (int64_t i = 0; i < iterations && i < kDSMaxIterations; i++) {
                std::fprintf(stderr, "Absolute error in iteration #%d: %lf\n", int(i),
                             diagnostics[size_t(kAbsoluteErrorEntry + i)]);
                std::fprintf(stderr, "Relative error in iteration #%d: %lf\n", int(i),
                             diagnostics[size_t(kRelativeErrorEntry + i)]);
            }
            ds_set_error(error, DSRegressionError::RegressionFailed, "Error during regression");
            status = DSFitNotConverged;
        } else {
            df = n - free_count;
            observation_count = n;
            residuals_count = N;
            total_sum_of_squares = tss;
            residual_sum_of_squares = rss;
            log_likelihood = loglik;
            running_time = now_ms() - start;
            extractCoefficients(coefficients.data(), errors.data(), with_fe ? fixed_effects.data() : nullptr,
                                data->panel_count, outcome, variables);
            extractMultiCollinearSets(sets.data(), outcome, variables, constant);
            extractCategoryCounts(choice_counts.data(), choice_loglik.data(), outcome);
            if (q > 0)
                extractNuisanceParameters(nuisance.data(), nuisance_errors.data(), q, outcome);
            post_estimator = std::make_unique<DSRegressionPostEstimator>();
            // The ordered models' variance holds the cut points of the
            // categories that occur only; their nuisance output repeats a
            // held cut point for a category without records.
            int64_t fitted_q = q;
            std::vector<double> fitted_nuisance = nuisance;
            if (auto *ordered = dynamic_cast<DSOrderedChoiceRegression *>(this)) {
                fitted_q = ordered->fitted_cut_point_count;
                fitted_nuisance.assign(size_t(fitted_q), kNaN);
                fitted_nuisance[0] = nuisance.empty() ? kNaN : nuisance[0];
                for (size_t i = 0; i < ordered->cut_point_parameter.size(); i++)
                    if (ordered->cut_point_parameter[i] >= 0)
                        fitted_nuisance[size_t(ordered->cut_point_parameter[i])] = ordered->upper_cut_points[i];
                fitted_nuisance[size_t(fitted_q - 1)] = std::numeric_limits<double>::infinity();
                // libmlkern packs that variance at its own dimension.
                variance.resize(size_t((k + fitted_q) * (k + fitted_q)));
            }
            post_estimator->setCoefficients(coefficients.data(), k, fitted_nuisance.data(), fitted_q,
                                            variance.data());
            if (!tests.empty())
                extractWaldStatisticsFromTests(tests, outcome, variables, constant);
            if (data->panel_count > 0) {
                unsortValues(residual_values, S, outcome, with_fe ? fixed_effects.data() : nullptr,
                             data->panel_count);
                unsortValues(predicted_values, P, outcome, with_fe ? fixed_effects.data() : nullptr,
                             data->panel_count);
            }
            status = DSFitOK;
        }
    }
    mlk_free_regression(reg);
    return finish();
}
