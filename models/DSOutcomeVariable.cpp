#include "DSOutcomeVariable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnCondition.h"
#include "DSColumnStatistics.h"
#include "DSColumnSurvival.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericColumnCategory.h"
#include "DSRegression.h"
#include "DSRegressionDesign.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextColumnCategory.h"
#include "DSTimeColumn.h"
#include "ds_column_index.h"
#include "ds_parallel.h"
#include "store/DSManagedObjectContext.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string value_key(const DSValue &value)
{
    if (value.kind() == DSValue::Kind::String)
        return "s:" + value.stringValue();
    if (value.isNumber())
        return "n:" + DSNumericColumn::labelKey(value.toDouble());
    return {};
}
} // namespace

// The library's buffers are the variable's own: a variable freed with its
// context, never turned into a fault, lets them go here.
DSOutcomeVariable::~DSOutcomeVariable() { unloadBuffers(); }

DSColumn *DSOutcomeVariable::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSOutcomeVariable::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSRegressionModel *DSOutcomeVariable::model() const { return objectForKeyAs<DSRegressionModel>("model"); }
void DSOutcomeVariable::setModel(DSRegressionModel *model) { setObjectForKey("model", model); }

int64_t DSOutcomeVariable::recordCount() const
{
    const DSTable *table = column() ? column()->table() : nullptr;
    return table ? table->numberOfRecords() : 0;
}

// --- Role columns

DSManagedObject *DSOutcomeVariable::columnRelationWithTag(int64_t tag) const
{
    for (DSManagedObject *relation : objectsForKey("column_relations"))
        if (relation->int64ForKey("tag") == tag)
            return relation;
    return nullptr;
}

DSManagedObject *DSOutcomeVariable::fetchOrInsertColumnRelationWithTag(int64_t tag)
{
    if (DSManagedObject *found = columnRelationWithTag(tag))
        return found;
    DSManagedObject *relation = managedObjectContext()->insertNewObject("DSOutcomeColumnRelation");
    relation->setInt64ForKey("tag", tag);
    // An exposure is applied as soon as it is chosen; the other roles wait for their switch.
    relation->setBoolForKey("is_applied", tag == DSRoleExposure);
    relation->setObjectForKey("owner", this);
    return relation;
}

bool DSOutcomeVariable::roleIsApplied(int64_t tag) const
{
    DSManagedObject *relation = columnRelationWithTag(tag);
    return relation && relation->boolForKey("is_applied");
}

void DSOutcomeVariable::setRoleIsApplied(int64_t tag, bool flag)
{
    fetchOrInsertColumnRelationWithTag(tag)->setBoolForKey("is_applied", flag);
}

DSColumn *DSOutcomeVariable::roleColumn(int64_t tag) const
{
    DSManagedObject *relation = columnRelationWithTag(tag);
    return relation ? relation->objectForKeyAs<DSColumn>("column") : nullptr;
}

void DSOutcomeVariable::setRoleColumn(int64_t tag, DSColumn *column)
{
    fetchOrInsertColumnRelationWithTag(tag)->setObjectForKey("column", column);
}

DSNumericColumn *DSOutcomeVariable::weight_column() const
{
    return dynamic_cast<DSNumericColumn *>(roleColumn(DSRoleWeights));
}
DSNumericColumn *DSOutcomeVariable::exposure_column() const
{
    return dynamic_cast<DSNumericColumn *>(roleColumn(DSRoleExposure));
}

bool DSOutcomeVariable::hasOptionalWeights() const
{
    if (treat_as_categories())
        return false;
    auto fresh = DSRegression::regressionForOutcome(this);
    return fresh && fresh->canHaveAnalyticWeights();
}
bool DSOutcomeVariable::doWeight() const
{
    return hasOptionalWeights() && roleIsApplied(DSRoleWeights) && weight_column();
}
bool DSOutcomeVariable::hasOptionalExposure() const
{
    if (treat_as_categories())
        return false;
    auto fresh = DSRegression::regressionForOutcome(this);
    return fresh && fresh->canHaveExposures();
}
bool DSOutcomeVariable::doExpose() const
{
    return hasOptionalExposure() && roleIsApplied(DSRoleExposure) && exposure_column();
}
bool DSOutcomeVariable::defaultApplies() const { return roleIsApplied(DSRoleDefault) && default_column(); }
bool DSOutcomeVariable::doCensor() const
{
    if (treat_as_categories() || cardinal_model() != DSCardinalCox)
        return false;
    return (apply_right_censoring() && !objectsForKey("right_censoring_conditions").empty()) ||
           (defaultApplies() && default_is_censored());
}
bool DSOutcomeVariable::doStratify() const
{
    return !treat_as_categories() && cardinal_model() == DSCardinalCox && roleIsApplied(DSRoleStrata) &&
           stratification_column();
}
bool DSOutcomeVariable::doCause() const
{
    return !treat_as_categories() && cardinal_model() == DSCardinalCox && roleIsApplied(DSRoleCause) &&
           cause_column();
}

std::vector<DSColumnCondition *> DSOutcomeVariable::sortedCensoringConditions() const
{
    std::vector<DSColumnCondition *> list;
    for (DSManagedObject *o : objectsForKey("right_censoring_conditions"))
        if (auto *c = dynamic_cast<DSColumnCondition *>(o))
            list.push_back(c);
    std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->index() < b->index(); });
    return list;
}

void DSOutcomeVariable::copyCensoringConditionsOfColumn(DSColumn *column)
{
    if (!column)
        return;
    for (DSManagedObject *source : DSColumnSurvival::sortedCensoringConditions(column)) {
        DSManagedObject *copy = duplicateManagedObject(source);
        if (!copy)
            continue;
        copy->setObjectForKey("owner_column_right_censoring", nullptr);
        copy->setObjectForKey("lhs_column", source->objectForKey("lhs_column"));
        addObjectForKey("right_censoring_conditions", copy);
    }
}

DSColumnCondition *DSOutcomeVariable::addCensoringCondition(DSColumn *column, int64_t op, double value)
{
    DSColumnCondition *condition =
        DSColumnCondition::insertNewConditionForColumn(column, DSPredicateValue(value), managedObjectContext());
    if (!condition)
        return nullptr;
    condition->setIndex(int64_t(objectsForKey("right_censoring_conditions").size()));
    condition->setOperator(op);
    addObjectForKey("right_censoring_conditions", condition);
    return condition;
}

// --- Categories

void DSOutcomeVariable::copyCategories(const std::vector<std::shared_ptr<DSColumnCategory>> &source, DSColumn *owner)
{
    std::vector<std::shared_ptr<DSColumnCategory>> kept;
    std::map<std::string, size_t> by_value;
    for (const auto &category : source)
        if (category && !category->is_missing && category->count != 0) {
            by_value[value_key(category->value())] = kept.size();
            kept.push_back(category);
        }
    if (kept.empty()) {
        category_count = 0;
        return;
    }
    std::vector<size_t> order;
    std::vector<bool> placed(kept.size(), false);
    const DSValue listed = ordered_values();
    for (const DSValue &value : listed.arrayValue()) {
        auto it = by_value.find(value_key(value));
        if (it != by_value.end() && !placed[it->second]) {
            order.push_back(it->second);
            placed[it->second] = true;
        }
    }
    for (size_t i = 0; i < kept.size(); i++)
        if (!placed[i])
            order.push_back(i);
    category_lookup_.assign(order.size(), 0.0);
    auto *numeric = dynamic_cast<DSNumericColumn *>(owner);
    // The active category points into the list about to be replaced: it
    // moves to the new category at its position, or goes.
    const int64_t active_position = active_category ? active_category->index : -1;
    active_category = nullptr;
    categories_.clear();
    for (size_t p = 0; p < order.size(); p++) {
        const auto &from = kept[order[p]];
        category_lookup_[p] = double(from->index);
        std::shared_ptr<DSColumnCategory> made;
        const DSValue value = from->value();
        if (value.kind() == DSValue::Kind::String) {
            auto text = std::make_shared<DSTextColumnCategory>();
            text->textValue = value.stringValue();
            made = text;
        } else {
            auto number = std::make_shared<DSNumericColumnCategory>(
                numeric ? numeric->NSNumberFormatter() : DSNumericColumnCategory::NumberFormatter{});
            number->numberValue = value.toDouble(kNaN);
            made = number;
        }
        made->label = from->label;
        made->count = from->count;
        made->index = int64_t(p);
        made->column = owner;
        categories_.push_back(made);
    }
    category_count = int64_t(order.size());
    if (active_position >= 0 && active_position < category_count)
        active_category = categories_[size_t(active_position)].get();
}

void DSOutcomeVariable::updateCategories()
{
    DSColumn *c = column();
    if (!c)
        return;
    auto summary = DSColumnStatistics::summaryWithSignificance(c, kNaN);
    copyCategories(summary ? summary->categories : std::vector<std::shared_ptr<DSColumnCategory>>{}, c);
}

DSColumnCategory *DSOutcomeVariable::categoryAtIndex(int64_t position) const
{
    return position >= 0 && position < int64_t(categories_.size()) ? categories_[size_t(position)].get() : nullptr;
}

bool DSOutcomeVariable::isBaseCategoryEqualToCategoryIndex(int64_t position) const
{
    return treat_as_categories() && position >= 0 && position < int64_t(category_lookup_.size()) &&
           double(base_category()) == category_lookup_[size_t(position)];
}

DSColumnCategory *DSOutcomeVariable::baseCategory() const
{
    for (int64_t i = 0; i < category_count; i++)
        if (isBaseCategoryEqualToCategoryIndex(i))
            return categoryAtIndex(i);
    return nullptr;
}

DSColumnCategory *DSOutcomeVariable::nonBaseCategory() const
{
    for (int64_t i = 0; i < category_count; i++)
        if (!isBaseCategoryEqualToCategoryIndex(i))
            return categoryAtIndex(i);
    return nullptr;
}

bool DSOutcomeVariable::is_binary_response() const
{
    if (treat_as_categories() && category_count == 2)
        return true;
    return dynamic_cast<DSIndicatorColumn *>(column()) != nullptr;
}

// --- Coefficient sets

int64_t DSOutcomeVariable::coefficientSetForCategory(const DSColumnCategory *category) const
{
    return category ? coefficientSetForCategoryIndex(category->index) : -1;
}

int64_t DSOutcomeVariable::active_coefficient_set() const
{
    if (!hasMultipleCoefficientSets())
        return coefficient_offset;
    return active_category ? coefficientSetForCategory(active_category) : -1;
}

bool DSOutcomeVariable::hasMultipleCoefficientSets() const
{
    return (treat_as_categories() && category_count > 2 && category_model() == DSCategoryMultinomialLogit) ||
           doCause();
}

bool DSOutcomeVariable::hasMultiplePredictionSets() const
{
    return (treat_as_categories() && category_count > 2) || doCause();
}

int64_t DSOutcomeVariable::temp_number_of_restrictions() const
{
    return doCause() ? temp_cause_count : category_count - 1;
}

double DSOutcomeVariable::constantCoefficientForCoefficientSet(int64_t set) const
{
    return regression_ ? regression_->constantCoefficientAtIndex(set - coefficient_offset) : 0.0;
}

double DSOutcomeVariable::constantStandardErrorForCoefficientSet(int64_t set) const
{
    return regression_ ? regression_->constantStandardErrorAtIndex(set - coefficient_offset) : 0.0;
}

// --- Names

std::string DSOutcomeVariable::name() const { return column() ? column()->name() : std::string(); }

std::string DSOutcomeVariable::modelName() const
{
    if (is_binary_response() && binary_model() == DSBinaryLogit && displayOddsRatios())
        return "logistic";
    return regression_ ? regression_->name() : std::string();
}

bool DSOutcomeVariable::hasOptionalOddsRatios() const
{
    auto fresh = DSRegression::regressionForOutcome(this);
    return fresh && fresh->coefficientsCanBeExpressedAsOddsRatios();
}

bool DSOutcomeVariable::displayOddsRatios() const
{
    return hasOptionalOddsRatios() && model() && model()->report_odds_ratios();
}

int64_t DSOutcomeVariable::coefficientDistribution() const
{
    auto fresh = DSRegression::regressionForOutcome(this);
    int64_t d = fresh ? fresh->coefficientDistribution() : 0;
    if (displayOddsRatios() && (d == 1 || d == 2))
        d |= DSDistributionOddsRatios;
    return d;
}

std::string DSOutcomeVariable::ZScoreHeaderName() const
{
    auto fresh = DSRegression::regressionForOutcome(this);
    return fresh ? fresh->ZScoreHeaderName() : std::string();
}

std::string DSOutcomeVariable::coefficientHeaderName() const
{
    auto fresh = DSRegression::regressionForOutcome(this);
    return displayOddsRatios() && fresh ? fresh->oddsRatioHeaderName() : std::string("Coefficient");
}

std::string DSOutcomeVariable::coefficientFigureName() const
{
    auto fresh = DSRegression::regressionForOutcome(this);
    return displayOddsRatios() && fresh ? fresh->oddsRatioFigureName() : std::string("coefficient");
}

bool DSOutcomeVariable::hasPredictionDistribution() const
{
    return !treat_as_categories() && cardinal_model() == DSCardinalCox;
}

// --- The fit

int64_t DSOutcomeVariable::addDataToMatrix(double *out, const int32_t *lookup,
                                           std::unique_ptr<DSRegression> *estimator)
{
    const int64_t N = recordCount();
    DSColumn *c = column();
    // The estimator is chosen once the categories are known; the sets it
    // counts for this outcome number the next outcome's.
    auto sets = [this, estimator]() {
        std::unique_ptr<DSRegression> made = DSRegression::regressionForOutcome(this);
        const int64_t count = made ? made->numberOfCoefficientSetsForOutcome(this) : int64_t(1);
        if (estimator)
            *estimator = std::move(made);
        return count;
    };
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(c)) {
        category_count = 2;
        const uint8_t *bits = nullptr, *missing = nullptr;
        const int64_t length = indicator->getBytes(&bits, &missing);
        for (int64_t i = 0; i < N; i++)
            out[i] = bits && ds_mask_bit(bits, length, lookup[i]) ? 1.0 : 0.0;
        return sets();
    }
    if (treat_as_categories() && c) {
        updateCategories();
        const int32_t *bins = nullptr;
        int64_t B = 0;
        const int64_t count = c->getIndexedValues(&bins, &B);
        for (int64_t i = 0; i < N; i++)
            out[i] = bins && lookup[i] < count ? double(bins[lookup[i]]) : 0.0;
        if (!baseCategory() && category_count > 0)
            setBase_category(int64_t(category_lookup_[0]));
        return sets();
    }
    DSColumn *fallback = defaultApplies() ? default_column() : nullptr;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        const double *values = nullptr, *defaults = nullptr;
        const int64_t count = numeric->getValues(&values);
        int64_t default_count = 0;
        if (auto *d = dynamic_cast<DSNumericColumn *>(fallback))
            default_count = d->getValues(&defaults);
        const uint8_t *missing = nullptr;
        const int64_t missing_length = numeric->getMissingMask(&missing);
        ds_parallel_for(24, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
            for (int64_t i = from; i < to; i++) {
                const int64_t r = lookup[i];
                double v = values && r < count ? values[r] : kNaN;
                if (missing && ds_mask_bit(missing, missing_length, r))
                    v = defaults && r < default_count ? defaults[r] : kNaN;
                out[i] = std::isnan(v) ? 0.0 : v;
            }
        });
        return sets();
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        const double divisor = time->isTimeOfDay() ? 3600.0 : 86400.0;
        const double *starts = nullptr, *intervals = nullptr, *defaults = nullptr, *default_intervals = nullptr;
        const int64_t count = time->getTimeValues(&starts, &intervals);
        int64_t default_count = 0;
        if (auto *d = dynamic_cast<DSTimeColumn *>(fallback))
            default_count = d->getTimeValues(&defaults, &default_intervals);
        double minimum = kNaN;
        for (int64_t i = 0; i < N; i++) {
            const int64_t r = lookup[i];
            double v = starts && r < count ? starts[r] : kNaN;
            if (std::isnan(v) && defaults && r < default_count)
                v = defaults[r];
            if (std::isnan(v))
                v = 0.0;
            minimum = std::isnan(minimum) ? v : std::min(minimum, v);
            out[i] = v / divisor;
        }
        const double reference = std::floor(minimum / divisor) * divisor;
        temp_reference_date = reference / divisor;
        temp_time_divisor = divisor;
        return sets();
    }
    std::fill(out, out + N, 0.0);
    return 0;
}

int DSOutcomeVariable::runRegressionWithFrequencyWeights(MLKVectorBuffer_s *weights, MLKContext_s *context,
                                                         DSError *error)
{
    DSRegressionModel *m = model();
    // The matrix first: writing it reads the outcome's categories, which
    // choose the estimator it makes for this outcome.
    DSError matrix_error;
    MLKMatrixBuffer_s *data = m ? m->dataBuffer(context, &matrix_error) : nullptr;
    std::unique_ptr<DSRegression> regression =
        m ? m->design().takeEstimator(this) : DSRegression::regressionForOutcome(this);
    if (!regression) {
        regression_.reset();
        return 0;
    }
    if (!data && matrix_error.code != 0) {
        // Said as it is (memory, a vector that could not be loaded), not
        // that there were no data.
        ds_set_error(error, matrix_error);
        regression->error_code = ds_error_is(matrix_error, DSRegressionError::OutOfMemory) ? DSFitOutOfMemory
                                                                                           : DSFitFailed;
        const int status = int(regression->error_code);
        regression_ = std::move(regression);
        return status;
    }
    const int status = regression->run(this, data, weights, context, error);
    regression_ = std::move(regression);
    return status;
}

void DSOutcomeVariable::setTemp_regression(std::unique_ptr<DSRegression> regression)
{
    regression_ = std::move(regression);
}

DSOutcomeVariable::FitResults DSOutcomeVariable::takeFitResults()
{
    FitResults results;
    results.regression = std::move(regression_);
    for (int64_t i = 0; i < category_count; i++) {
        const DSColumnCategory *c = categoryAtIndex(i);
        results.categories.push_back(c ? FitResults::Category{c->count, c->temp_log_likelihood, c->temp_coefficient,
                                                              c->temp_std_error}
                                       : FitResults::Category{});
    }
    return results;
}

bool DSOutcomeVariable::canRestoreFitResults(const FitResults &results) const
{
    return int64_t(results.categories.size()) == category_count;
}

void DSOutcomeVariable::restoreFitResults(FitResults &&results)
{
    regression_ = std::move(results.regression);
    for (int64_t i = 0; i < category_count && i < int64_t(results.categories.size()); i++)
        if (DSColumnCategory *c = categoryAtIndex(i)) {
            const FitResults::Category &from = results.categories[size_t(i)];
            c->count = from.count;
            c->temp_log_likelihood = from.log_likelihood;
            c->temp_coefficient = from.coefficient;
            c->temp_std_error = from.std_error;
        }
}

// --- Life cycle

void DSOutcomeVariable::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    secondary_buffers_need_reload = true;
}

void DSOutcomeVariable::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    secondary_buffers_need_reload = true;
}

void DSOutcomeVariable::didTurnIntoFault()
{
    DSManagedObject::didTurnIntoFault();
    include_mask_.clear();
    include_mask_.shrink_to_fit();
    categories_.clear();
    category_count = 0;
    category_lookup_.clear();
    active_category = nullptr;
    unloadBuffers();
}

void DSOutcomeVariable::prepareForDeletion()
{
    DSManagedObject::prepareForDeletion();
    if (DSRegressionModel *m = model()) {
        if (index() >= 0)
            m->removeOutcomeVariableFromIndex(index());
        if (m->active_outcome == this)
            m->active_outcome = nullptr;
    }
    unloadBuffers();
}

void DSOutcomeVariable::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *relation : objectsForKey("column_relations").toVector())
        appendDependencies(list, relation);
    for (DSManagedObject *condition : objectsForKey("right_censoring_conditions").toVector())
        appendDependencies(list, condition);
}
