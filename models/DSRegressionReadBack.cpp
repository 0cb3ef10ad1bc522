#include <cmath>
#include <limits>

#include "DSColumnCategory.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether set i of a fit with S sets is the base category's (skipped by the tests).
bool is_base_set(const DSOutcomeVariable *outcome, int64_t S, int64_t i)
{
    return S > 1 && outcome->isBaseCategoryEqualToCategoryIndex(i);
}
} // namespace

void DSRegression::extractCoefficients(const double *coefficients, const double *errors, const double *fixedEffects,
                                       int64_t panelCount, DSOutcomeVariable *outcome,
                                       const std::vector<DSExplanatoryVariable *> &variables)
{
    DSRegressionModel *model = outcome->model();
    const bool with_fe = panelCount >= 1 && model->fixed_effects();
    const bool constant = model->hasConstantTerm();
    const int64_t S = numberOfCoefficientSetsForOutcome(outcome);
    const int64_t off = outcome->coefficient_offset;
    int64_t p = 0;
    for (int64_t c = 0; c < S; c++) {
        if (constant) {
            constant_estimate.coefficients.push_back(coefficients[p]);
            constant_estimate.std_errors.push_back(errors[p]);
            p++;
        } else if (with_fe) {
            // The constant shown is the mean of the panels' effects.
            double sum = 0;
            int64_t count = 0;
            for (int64_t j = 0; fixedEffects && j < panelCount; j++) {
                const double e = fixedEffects[c * panelCount + j];
                if (!std::isnan(e)) {
                    sum += e;
                    count++;
                }
            }
            constant_estimate.coefficients.push_back(count ? sum / double(count) : kNaN);
            constant_estimate.std_errors.push_back(kNaN);
        }
        for (DSExplanatoryVariable *v : variables) {
            const int64_t nv = v->cachedNumberOfRegressors();
            v->setTemp_std_errors(errors + p, nv, c, off);
            v->setTemp_coefficients(coefficients + p, nv, c, off);
            p += nv;
        }
    }
    constant_estimate.is_omitted_due_to_fixed_effects = with_fe;
    constant_estimate.is_omitted_constant = !with_fe && !model->include_constant();
    int64_t index = constant ? 1 : 0;
    for (DSExplanatoryVariable *v : variables) {
        const int64_t nv = v->cachedNumberOfRegressors();
        v->setCoefficientIndexes(index, nv);
        index += nv;
    }
}

void DSRegression::extractMultiCollinearSets(const int64_t *sets, DSOutcomeVariable *outcome,
                                             const std::vector<DSExplanatoryVariable *> &variables, bool constant)
{
    const int64_t S = numberOfCoefficientSetsForOutcome(outcome);
    int64_t p = 0;
    for (int64_t i = 0; i < S; i++) {
        if (constant)
            p++;
        for (DSExplanatoryVariable *v : variables) {
            const int64_t nv = v->cachedNumberOfRegressors();
            v->temp_number_of_restrictions = nv;
            v->setTemp_multicollinear_sets(sets + p, nv, outcome->coefficient_offset + i);
            p += nv;
        }
    }
}

void DSRegression::extractNuisanceParameters(const double *values, const double *errors, int64_t count,
                                             DSOutcomeVariable *)
{
    for (int64_t i = 0; i < count; i++) {
        nuisance_coefficients.push_back(values[i]);
        nuisance_std_errors.push_back(errors[i]);
    }
}

void DSRegression::extractCategoryCounts(const int64_t *counts, const double *logLikelihoods,
                                         DSOutcomeVariable *outcome)
{
    for (int64_t i = 0; i < outcome->category_count; i++)
        if (DSColumnCategory *category = outcome->categoryAtIndex(i)) {
            category->temp_log_likelihood = logLikelihoods[i];
            category->count = counts[i];
        }
}

std::vector<std::vector<int64_t>> DSRegression::testRestrictionsForVariables(
    const std::vector<DSExplanatoryVariable *> &variables, DSOutcomeVariable *outcome, bool constant, int64_t k) const
{
    std::vector<std::vector<int64_t>> tests;
    const int64_t S = numberOfCoefficientSetsForOutcome(outcome);
    const int64_t per = S > 0 ? k / S : 0;
    // One test per categorical variable and set: its categories are all 0.
    int64_t d = 0;
    for (int64_t i = 0; i < S; i++) {
        if (is_base_set(outcome, S, i)) {
            d += per;
            continue;
        }
        if (constant)
            d++;
        for (DSExplanatoryVariable *v : variables) {
            const int64_t nv = v->cachedNumberOfRegressors();
            if (v->hasCategories()) {
                std::vector<int64_t> test;
                for (int64_t j = 0; j < nv; j++)
                    test.push_back(d + j);
                tests.push_back(std::move(test));
            }
            d += nv;
        }
    }
    if (S <= 1)
        return tests;
    const int64_t first = constant ? 1 : 0;
    // Each categorical variable across every non-base set.
    int64_t e = first;
    for (DSExplanatoryVariable *v : variables) {
        const int64_t nv = v->cachedNumberOfRegressors();
        if (v->hasCategories()) {
            std::vector<int64_t> test;
            for (int64_t h = 0; h < S; h++)
                if (!is_base_set(outcome, S, h))
                    for (int64_t j = 0; j < nv; j++)
                        test.push_back(e + h * per + j);
            tests.push_back(std::move(test));
        }
        e += nv;
    }
    // The constant across the sets.
    if (constant) {
        std::vector<int64_t> test;
        for (int64_t h = 0; h < S; h++)
            if (!is_base_set(outcome, S, h))
                test.push_back(h * per);
        tests.push_back(std::move(test));
    }
    // Each design column across the sets.
    int64_t g = first;
    for (DSExplanatoryVariable *v : variables)
        for (int64_t j = 0; j < v->cachedNumberOfRegressors(); j++, g++) {
            std::vector<int64_t> test;
            for (int64_t i = 0; i < S; i++)
                if (!is_base_set(outcome, S, i))
                    test.push_back(g + i * per);
            tests.push_back(std::move(test));
        }
    return tests;
}

void DSRegression::extractWaldStatisticsFromTests(const std::vector<std::vector<int64_t>> &tests,
                                                  DSOutcomeVariable *outcome,
                                                  const std::vector<DSExplanatoryVariable *> &variables, bool constant)
{
    std::vector<double> statistics(tests.size(), kNaN);
    std::vector<int64_t> restrictions(tests.size(), 0);
    for (size_t t = 0; t < tests.size(); t++)
        statistics[t] = post_estimator->waldStatisticForNullHypothesis(DSNullAllZero, tests[t], &restrictions[t]);
    const int64_t S = numberOfCoefficientSetsForOutcome(outcome);
    const int64_t off = outcome->coefficient_offset;
    size_t u = 0;
    for (int64_t i = 0; i < S; i++) {
        if (S >= 2 && is_base_set(outcome, S, i))
            continue;
        for (DSExplanatoryVariable *v : variables) {
            if (v->hasCategories() && u < tests.size()) {
                v->setTemp_wald_statistic(statistics[u], off + i);
                v->temp_number_of_restrictions = restrictions[u];
                u++;
            } else if (!v->hasCategories()) {
                v->temp_number_of_restrictions = 1;
            }
        }
    }
    if (S <= 1)
        return;
    const int64_t index = outcome->index();
    for (DSExplanatoryVariable *v : variables)
        if (v->hasCategories() && u < tests.size())
            v->setTemp_multinomial_wald_statistic(statistics[u++], index);
    if (constant && u < tests.size())
        constant_estimate.wald_statistics.push_back(statistics[u++]);
    for (DSExplanatoryVariable *v : variables) {
        const int64_t nv = v->cachedNumberOfRegressors();
        if (u + size_t(nv) <= statistics.size())
            v->setIndividualWaldStatistics(statistics.data() + u, nv, index);
        u += size_t(nv);
    }
}

void DSRegression::unsortValues(std::vector<double> &values, int64_t sets, DSOutcomeVariable *outcome,
                                const double *fixedEffects, int64_t panelCount) const
{
    DSRegressionModel *model = outcome->model();
    const int64_t N = residuals_count;
    const int32_t *sizes = model->temp_panel_sizes();
    const int32_t *lookup = model->temp_panel_lookup();
    if (!sizes || !lookup || int64_t(values.size()) < sets * N)
        return;
    std::vector<double> scratch(size_t(sets * N), 0.0);
    for (int64_t i = 0; i < sets; i++) {
        int64_t r = 0;
        for (int64_t j = 0; j < panelCount && j < model->temp_panel_count(); j++) {
            if (sizes[j] <= 0)
                continue;
            // A panel the fit dropped has no effect, and its records no values.
            const bool dropped = fixedEffects && std::isnan(fixedEffects[j]);
            for (int32_t s = 0; s < sizes[j] && r < N; s++, r++)
                scratch[size_t(i * N + lookup[r])] = dropped ? kNaN : values[size_t(i * N + r)];
        }
    }
    std::copy(scratch.begin(), scratch.end(), values.begin());
}
