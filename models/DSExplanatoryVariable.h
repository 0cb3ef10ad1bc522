#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSRegressionEstimate.h"
#include "store/DSManagedObject.h"

class DSOutcomeVariable;
class DSRegressionModel;

// Columns of a variable in the model's data matrix.
struct DSMatrixColumnRange {
    int64_t location = 0;
    int64_t length = 0;
};

// Exclusion bits of estimateAtIndex and its kin.
enum : int64_t {
    DSExcludeOmittedCategory = 1,
    DSExcludeOmittedInteraction = 2,
    DSExcludeLackOfData = 4,
    // The estimates that have a coefficient in the design.
    DSExcludeOmittedByDesign = DSExcludeOmittedCategory | DSExcludeOmittedInteraction,
};

// Distribution bits of the p-values: t and F, or normal and chi-square.
enum : int64_t { DSDistributionT = 1, DSDistributionNormal = 2, DSDistributionOddsRatios = 16 };

// Abstract: one regressor of a model, a column variable or an interaction.
// It keeps the estimates of its coefficient slots and the results of the
// last fit (per model-wide coefficient set), and answers the hooks through
// which the model builds its data matrix and the estimators their design.
class DSExplanatoryVariable : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_included() const { return boolForKey("is_included"); }
    void setIs_included(bool flag) { setBoolForKey("is_included", flag); }
    bool is_expanded() const { return boolForKey("is_expanded"); }
    void setIs_expanded(bool flag) { setBoolForKey("is_expanded", flag); }
    // Side of the single coefficient's test: 0 two-sided, else its sign.
    int64_t null_hypothesis() const { return int64ForKey("null_hypothesis"); }
    void setNull_hypothesis(int64_t side) { setInt64ForKey("null_hypothesis", side); }
    DSRegressionModel *model() const;
    void setModel(DSRegressionModel *model);

    // --- Estimates
    // Makes the estimates when there are none, then refreshes their omission
    // flags, which follow the omitted category and the inputs' inclusion.
    void setUpEstimates();
    virtual void forceSetUpEstimates();
    virtual void refreshOmissionFlags() {}
    int64_t number_of_estimates();
    DSRegressionEstimate *estimateAtIndex(int64_t index);
    DSRegressionEstimate *estimateAtIndex(int64_t index, int64_t excluding);
    int64_t numberOfEstimatesExcluding(int64_t excluding);
    int64_t indexOfEstimate(const DSRegressionEstimate *estimate, int64_t excluding);

    // --- Results of a fit; estimates are addressed under DSExcludeOmittedByDesign
    void setCoefficientIndexes(int64_t first, int64_t count);
    int64_t setTemp_coefficients(const double *values, int64_t count, int64_t set, int64_t relativeTo);
    int64_t setTemp_std_errors(const double *values, int64_t count, int64_t set, int64_t relativeTo);
    int64_t setTemp_multicollinear_sets(const int64_t *values, int64_t count, int64_t set);
    void setTemp_multicollinearity_count(int64_t count, int64_t set);
    void setTemp_wald_statistic(double statistic, int64_t set);
    double waldStatisticForCoefficientSet(int64_t set) const;
    void setTemp_multinomial_wald_statistic(double statistic, int64_t outcomeIndex);
    double multipleWaldStatisticsForOutcomeIndex(int64_t outcomeIndex) const;
    void setIndividualWaldStatistics(const double *values, int64_t count, int64_t outcomeIndex);
    // The count for a set (0 when none); set -1 sums every set.
    int64_t multiCollinearityCountForCoefficientSet(int64_t set) const;
    void purgeEstimates();
    void purgeDiagnostics();

    // What the read-back of a fit left in the variable and its estimates,
    // copied out so that a fit kept for later can be put back.
    struct FitResults {
        struct Estimate {
            std::vector<double> coefficients, std_errors, wald_statistics;
            std::vector<int64_t> multicollinear_sets;
            bool lack_of_data = false;
        };
        std::vector<Estimate> estimates;
        std::vector<double> wald_statistics, multinomial_wald_statistics;
        std::vector<int64_t> multicollinearity_counts;
        int64_t restrictions = 0;
    };
    FitResults fitResults() const;
    // False, leaving the variable as it is, when the results were taken
    // from another set of estimates (another count).
    bool canRestoreFitResults(const FitResults &results) const;
    void restoreFitResults(const FitResults &results);

    // distribution: DSDistributionT or DSDistributionNormal bits; df the
    // fit's residual degrees of freedom.
    double tempPValueForCoefficientSet(int64_t set, int64_t distribution, int64_t df);
    double tempPValueForAllCoefficientSetsForOutcome(DSOutcomeVariable *outcome);

    // --- Hooks of the kinds
    virtual std::string name() const { return {}; }
    virtual std::string longName() const { return name(); }
    virtual int64_t cachedNumberOfRegressors() const { return 0; }
    virtual int64_t numberOfRegressors(bool all) { (void)all; return 0; }
    // Writes the variable's columns (N doubles each, stride doubles from
    // one column to the next) from offset on; row r holds record lookup[r].
    // Answers the number of columns written.
    virtual int64_t addDataToMatrix(double *matrix, int64_t offset, const int32_t *lookup, int64_t stride)
    {
        (void)matrix, (void)offset, (void)lookup, (void)stride;
        return 0;
    }
    virtual bool addDataToVector(double *values, int64_t count) { (void)values, (void)count; return false; }
    // Data-matrix columns of the design columns, in estimate order.
    virtual int64_t populateIndependentColumnsBuffer(int32_t *columns) { (void)columns; return 0; }
    virtual bool hasCategories() const { return false; }
    virtual bool hasHigherOrderTerms() const { return false; }
    virtual int64_t numberOfHigherOrderTerms() const { return 0; }
    virtual bool isIncludedAsFixedEffects() const { return false; }
    // Takes part in the design of the fits: included, not absorbed by the
    // fixed effects, and (an interaction) with every input included.
    virtual bool isInDesign() const { return is_included() && !isIncludedAsFixedEffects(); }
    virtual bool hasOnlyOneMeaningfulEstimate() { return false; }

    // --- Transient state
    int64_t temp_number_of_restrictions = 0;
    DSMatrixColumnRange temp_matrix_col_range;
    DSRegressionEstimate *active_estimate = nullptr;
    double temp_reference_date = 0;
    double temp_time_divisor = 0;
    double results_display_width = 100;

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    void prepareForDeletion() override;

protected:
    std::vector<std::unique_ptr<DSRegressionEstimate>> &estimates() { return estimates_; }
    DSRegressionEstimate *addEstimate();

private:
    std::vector<std::unique_ptr<DSRegressionEstimate>> estimates_;
    bool estimates_made_ = false;
    std::vector<double> wald_statistics_;
    std::vector<double> multinomial_wald_statistics_;
    std::vector<int64_t> multicollinearity_counts_;
};

// Writes value at index, first filling the array up with NaN.
void ds_set_double_number(std::vector<double> &array, double value, int64_t index);
// The same for counts, filled with 0.
void ds_set_long_number(std::vector<int64_t> &array, int64_t value, int64_t index);
