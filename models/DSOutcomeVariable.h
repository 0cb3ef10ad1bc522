#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSError.h"
#include "DSExplanatoryVariable.h"
#include "DSPredicate.h"
#include "mlkern.h"
#include "store/DSManagedObject.h"

class DSColumn;
class DSColumnCategory;
class DSColumnCondition;
class DSColumnSummary;
class DSComparisonPredicate;
class DSNumericColumn;
class DSRegression;
class DSRegressionModel;

// Estimator codes of an outcome.
enum : int64_t {
    DSBinaryLinear = 0,
    DSBinaryLogit = 201,
    DSBinaryProbit = 210,
    DSCategoryMultinomialLogit = 300,
    DSCategoryOrderedLogit = 400,
    DSCategoryOrderedProbit = 410,
    DSCardinalLinear = 0,
    DSCardinalLogLinear = 10,
    DSCardinalPoisson = 100,
    DSCardinalGeometric = 120,
    DSCardinalNegativeBinomial = 132,
    DSCardinalCox = 600,
};

// Roles a column can take in an outcome's fit (the relations' tags).
enum : int64_t { DSRoleWeights = 0, DSRoleExposure = 1, DSRoleStrata = 2, DSRoleDefault = 3, DSRoleCause = 4 };

// One dependent variable of a model: its column, how it is modelled, its
// categories and base, its role columns and censoring, the mask and device
// vectors of its fit, and the estimator of its last fit.
class DSOutcomeVariable : public DSManagedObject {
public:
    ~DSOutcomeVariable() override;

    // --- Stored attributes
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_expanded() const { return boolForKey("is_expanded"); }
    void setIs_expanded(bool flag) { setBoolForKey("is_expanded", flag); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSRegressionModel *model() const;
    void setModel(DSRegressionModel *model);
    bool treat_as_categories() const { return boolForKey("treat_as_categories"); }
    void setTreat_as_categories(bool flag) { setBoolForKey("treat_as_categories", flag); }
    bool hasBaseCategory() const { return hasValueForKey("base_category"); }
    int64_t base_category() const { return int64ForKey("base_category"); }
    void setBase_category(int64_t bin) { setInt64ForKey("base_category", bin); }
    int64_t binary_model() const { return int64ForKey("binary_model"); }
    void setBinary_model(int64_t code) { setInt64ForKey("binary_model", code); }
    int64_t category_model() const { return int64ForKey("category_model"); }
    void setCategory_model(int64_t code) { setInt64ForKey("category_model", code); }
    int64_t cardinal_model() const { return int64ForKey("cardinal_model"); }
    void setCardinal_model(int64_t code) { setInt64ForKey("cardinal_model", code); }
    DSValue ordered_values() const { return valueForKey("ordered_values"); }
    void setOrdered_values(const DSValue &values) { setValueForKey("ordered_values", values); }
    bool default_is_censored() const { return boolForKey("default_is_censored"); }
    void setDefault_is_censored(bool flag) { setBoolForKey("default_is_censored", flag); }
    bool apply_right_censoring() const { return boolForKey("apply_right_censoring"); }
    void setApply_right_censoring(bool flag) { setBoolForKey("apply_right_censoring", flag); }
    int64_t right_censoring_predicate_type() const { return int64ForKey("right_censoring_predicate_type"); }
    void setRight_censoring_predicate_type(int64_t type) { setInt64ForKey("right_censoring_predicate_type", type); }
    std::vector<DSColumnCondition *> sortedCensoringConditions() const;
    // The conditions as an and-compound (type 1) or or-compound of
    // comparisons "column name op value"; with none, the outcome column
    // equal to its default value when it has one.
    DSPredicateRef right_censoring_predicate() const;
    // Replaces every condition by those of the predicate's comparisons.
    void setRight_censoring_predicate(const DSPredicateRef &predicate);
    // A new condition for a comparison whose left constant names a column of
    // the model's table; null when none does or there is no value.
    DSColumnCondition *conditionForComparisonPredicate(const DSComparisonPredicate &predicate);
    // Copies of the column's right-censoring conditions, in their order,
    // owned by this outcome alone: editing them leaves the column's own.
    void copyCensoringConditionsOfColumn(DSColumn *column);
    // A new censoring condition "column op value" at the end of the list.
    DSColumnCondition *addCensoringCondition(DSColumn *column, int64_t op, double value);

    // --- Role columns
    DSManagedObject *columnRelationWithTag(int64_t tag) const;
    DSManagedObject *fetchOrInsertColumnRelationWithTag(int64_t tag);
    bool roleIsApplied(int64_t tag) const;
    void setRoleIsApplied(int64_t tag, bool flag);
    DSColumn *roleColumn(int64_t tag) const;
    void setRoleColumn(int64_t tag, DSColumn *column);
    DSNumericColumn *weight_column() const;
    DSNumericColumn *exposure_column() const;
    DSColumn *stratification_column() const { return roleColumn(DSRoleStrata); }
    DSColumn *default_column() const { return roleColumn(DSRoleDefault); }
    DSColumn *cause_column() const { return roleColumn(DSRoleCause); }
    bool hasOptionalWeights() const;
    bool doWeight() const;
    bool hasOptionalExposure() const;
    bool doExpose() const;
    bool doCensor() const;
    bool doStratify() const;
    bool doCause() const;
    bool defaultApplies() const;

    // --- Categories
    void copyCategories(const std::vector<std::shared_ptr<DSColumnCategory>> &categories, DSColumn *source);
    void updateCategories();
    DSColumnCategory *categoryAtIndex(int64_t position) const;
    int64_t category_count = 0;
    const double *category_lookup() const { return category_lookup_.data(); }
    bool isBaseCategoryEqualToCategoryIndex(int64_t position) const;
    DSColumnCategory *baseCategory() const;
    DSColumnCategory *nonBaseCategory() const;
    bool is_binary_response() const;

    // --- Coefficient sets
    int64_t coefficient_offset = 0;
    int64_t coefficientSetForCategoryIndex(int64_t position) const { return position + coefficient_offset; }
    int64_t coefficientSetForCategory(const DSColumnCategory *category) const;
    DSColumnCategory *active_category = nullptr;
    int64_t active_coefficient_set() const;
    bool hasMultipleCoefficientSets() const;
    bool hasMultiplePredictionSets() const;
    int64_t temp_number_of_restrictions() const;
    double constantCoefficientForCoefficientSet(int64_t set) const;
    double constantStandardErrorForCoefficientSet(int64_t set) const;

    // --- Names and display
    std::string name() const;
    std::string modelName() const;
    bool hasOptionalOddsRatios() const;
    bool displayOddsRatios() const;
    int64_t coefficientDistribution() const;
    std::string ZScoreHeaderName() const;
    std::string coefficientHeaderName() const;
    std::string coefficientFigureName() const;
    bool hasPredictionDistribution() const;

    // --- The fit
    // Writes the outcome's column (one double per matrix row), makes the
    // estimator of its fit into estimator (when given) and answers the
    // number of coefficient sets that estimator counts for it.
    int64_t addDataToMatrix(double *column, const int32_t *lookup, std::unique_ptr<DSRegression> *estimator);
    DSMatrixColumnRange temp_matrix_col_range;
    double temp_reference_date = 0;
    double temp_time_divisor = 0;
    int runRegressionWithFrequencyWeights(MLKVectorBuffer_s *weights, MLKContext_s *context, DSError *error);
    DSRegression *temp_regression() const { return regression_.get(); }
    void setTemp_regression(std::unique_ptr<DSRegression> regression);
    // What a fit left in the outcome: its estimator (moved out, as it holds
    // a value per record) and its categories' counts and estimates.
    struct FitResults {
        struct Category {
            int64_t count = 0;
            double log_likelihood = 0, coefficient = 0, std_error = 0;
        };
        std::unique_ptr<DSRegression> regression;
        std::vector<Category> categories;
    };
    FitResults takeFitResults();
    // False when the results were taken from another list of categories.
    bool canRestoreFitResults(const FitResults &results) const;
    void restoreFitResults(FitResults &&results);

    // --- Columns from the last fit: new stored columns (the caller inserts
    // them into the table), missing outside the fit's mask.
    // Empty with error filled when a column could not be made (none is then left).
    std::vector<DSColumn *> insertColumnsFromResidualsForMask(const uint8_t *rows, int64_t length,
                                                              DSError *error = nullptr);
    std::vector<DSColumn *> insertColumnsFromPredictedValuesForMask(const uint8_t *rows, int64_t length,
                                                                    DSError *error = nullptr);
    // Null with error filled when the column's values could not be stored.
    class DSNumericDataColumn *insertNumericColumnFromBuffer(const double *values, int64_t count, const uint8_t *mask,
                                                             int64_t length, DSError *error = nullptr);
    // The buffer's values in matrix units (times temp_time_divisor gives
    // seconds): whole seconds of a day, or whole days.
    class DSTimeDataColumn *insertTimeOfDayColumnFromBuffer(const double *values, int64_t count, const uint8_t *mask,
                                                            int64_t length, DSError *error = nullptr);
    class DSTimeDataColumn *insertDateColumnFromBuffer(const double *values, int64_t count, const uint8_t *mask,
                                                       int64_t length, DSError *error = nullptr);

    // --- Masks (the pointer stays the outcome's until its next mask call)
    int64_t getModelMask(const uint8_t **mask, const uint8_t *rows, int64_t length);
    int64_t getPredictionMask(const uint8_t **mask, const uint8_t *rows, int64_t length);
    int64_t getRemainingMask(const uint8_t **mask, bool includingSelf, const uint8_t *rows, int64_t length);

    // --- Device vectors
    int rebuildBuffers(const int32_t *panelSizes, int64_t panelCount, const int32_t *lookup, MLKContext_s *context);
    void unloadBuffers();
    MLKVectorBuffer_s *exposure_buf = nullptr;
    MLKVectorBuffer_s *weight_buf = nullptr;
    MLKVectorBuffer_s *censoring_buf = nullptr;
    MLKVectorBuffer_s *stratum_buf = nullptr;
    MLKVectorBuffer_s *cause_buf = nullptr;
    bool secondary_buffers_need_reload = true;
    // Changes each time the vectors above are let go (so made again).
    uint64_t buffers_generation = 0;
    int64_t temp_cause_count = 1;
    int64_t temp_stratum_max_count = 1;

    // --- Strata of the last fit: the stratification column's categories in
    // the order of the fit's strata; none without strata.
    std::optional<std::vector<std::shared_ptr<DSColumnCategory>>> stratumCategories();
    std::shared_ptr<DSColumnSummary> temp_stratum_summary() const { return stratum_summary_; }
    void setTemp_stratum_summary(std::shared_ptr<DSColumnSummary> summary) { stratum_summary_ = std::move(summary); }

    // --- Life cycle
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    void prepareForDeletion() override;
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;

private:
    int64_t recordCount() const;
    // The per-record censoring bits of the censoring conditions and the default role.
    std::vector<uint8_t> censoringBits();

    std::vector<std::shared_ptr<DSColumnCategory>> categories_;
    std::vector<double> category_lookup_;
    std::vector<uint8_t> include_mask_;
    std::unique_ptr<DSRegression> regression_;
    std::shared_ptr<DSColumnSummary> stratum_summary_;
};
