/*
 * Answers reads of one coefficient slot after a fit: its values per coefficient set, its display
 * name and its colour. Numeric reads go through a bounds check, so a slot that no fit has filled
 * yet can still be queried. Name and hue both rest on longValue().
 */
#include "DSRegressionEstimate.h"

#include <cmath>
#include <limits>

#include "DSExplanatoryVariable.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "ds_hue.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN stands for "no value": with two stored sets, set 2 or -1 gives NaN instead of a read out of
// bounds.
double entry(const std::vector<double> &values, int64_t set)
{
    return set < 0 || set >= int64_t(values.size()) ? kNaN : values[size_t(set)];
}
} // namespace

double DSRegressionEstimate::coefficientForCoefficientSet(int64_t set) const
{
    // An omitted category is the reference level, so its coefficient is 0 by definition, whatever
    // the vector holds. Slots omitted for lack of data or through fixed effects still read the
    // vector.
    return is_omitted_by_design() ? 0.0 : entry(coefficients, set);
}

double DSRegressionEstimate::standardErrorForCoefficientSet(int64_t set) const
{
    return is_omitted_by_design() ? 0.0 : entry(std_errors, set);
}

double DSRegressionEstimate::waldStatisticForOutcomeIndex(int64_t index) const { return entry(wald_statistics, index); }

int64_t DSRegressionEstimate::multiCollinearSetForCoefficientSet(int64_t set) const
{
    return set < 0 || set >= int64_t(multicollinear_sets.size()) ? 0 : multicollinear_sets[size_t(set)];
}

std::optional<std::string> DSRegressionEstimate::longValue() const { return label ? label : value; }

std::string DSRegressionEstimate::name() const
{
    if (variable && variable->hasCategories())
        return "[" + variable->name() + " = " + longValue().value_or("") + "]";
    if (label)
        return *label;
    return variable ? variable->name() : std::string();
}

double DSRegressionEstimate::hue() const
{
    const std::optional<std::string> text = longValue();
    if (!text)
        return kNaN;
    // The constant has no variable, hence no model or table, and falls through to the text's hue.
    DSRegressionModel *model = variable ? variable->model() : nullptr;
    if (DSTable *table = model ? model->table() : nullptr) {
        const DSValue colors = table->label_colors();
        const auto &dictionary = colors.dictionaryValue();
        auto found = dictionary.find(*text);
        if (found != dictionary.end() && found->second.isNumber())
            return found->second.toDouble();
    }
    return ds_hue_for_string(text->c_str());
}
