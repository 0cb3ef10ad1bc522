#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DSExplanatoryVariable;

// One coefficient slot of an explanatory variable (a category, a power, an
// interaction cell or an indicator) or the constant term of a fit. A plain
// object, remade whenever the model's data matrix is built; the read-back of
// each fit fills its per-set values. Reads past what a fit wrote give NaN
// (0 for a collinear set), and 0 for a slot omitted by design.
class DSRegressionEstimate {
public:
    DSExplanatoryVariable *variable = nullptr; // not owned; none for the constant
    std::optional<int64_t> index;              // bin, power order or cell number
    std::optional<std::string> value;          // a category's value as text
    std::optional<std::string> label;
    int64_t lda = 1;                  // slots of the second input of an interaction cell
    int64_t coefficient_index = 0;    // position in one coefficient set
    std::vector<double> coefficients; // per model-wide coefficient set
    std::vector<double> std_errors;
    std::vector<int64_t> multicollinear_sets;
    std::vector<double> wald_statistics; // per outcome index
    bool is_omitted_category = false;
    bool is_omitted_interaction = false;
    bool is_omitted_constant = false;
    bool is_omitted_due_to_lack_of_data = false;
    bool is_omitted_due_to_fixed_effects = false;
    bool is_constant = false;

    double coefficientForCoefficientSet(int64_t set) const;
    double standardErrorForCoefficientSet(int64_t set) const;
    double waldStatisticForOutcomeIndex(int64_t index) const;
    int64_t multiCollinearSetForCoefficientSet(int64_t set) const;

    bool is_omitted() const
    {
        return is_omitted_category || is_omitted_interaction || is_omitted_constant ||
               is_omitted_due_to_lack_of_data || is_omitted_due_to_fixed_effects;
    }
    bool is_omitted_by_design() const { return is_omitted_category || is_omitted_constant || is_omitted_interaction; }

    // label when set, else value.
    std::optional<std::string> longValue() const;
    // "[variable = longValue]" for a category; else the label, else the
    // variable's name.
    std::string name() const;
    // The colour of the slot: the table's colour for longValue, else the hue
    // of the text; NaN without a text.
    double hue() const;
};
