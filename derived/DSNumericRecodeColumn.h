// A numeric column treated as categories that maps each distinct value of
// its input (text, numeric or indicator) to a whole-number code; values
// without a code are missing. Only the mapping is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DSNumericColumn.h"

class DSNumericRecodeColumn : public DSNumericColumn {
public:
    // Input value -> code. Keys are the texts of a text input, and the
    // shortest decimal texts of the values of a numeric input (the empty
    // text for the missing value) or of 0 and 1 for an indicator input.
    DSValue value_mapping() const { return valueForKey("value_mapping"); }
    void setValue_mapping(const DSValue &mapping) { setValueForKey("value_mapping", mapping); }
    // The integer part of the code under the key; no code (or NaN) removes
    // the key.
    void setValueMapping(std::optional<double> code, const std::string &key);

    void setDefaultValues() override;
    // "recode<number of distinct codes>(<input name>)".
    std::string suggestedName() const override;
    bool needsDeletion() const override { return input() == nullptr; }
    // The distinct codes of the mapping ascending, then NaN when a category
    // of the input has no code; rebuilt on every request.
    int64_t getIndex(const double **index) override;
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    int64_t numberOfUniqueValues() override;
    // Each distinct input value is mapped once (an indicator input reads
    // its bits).
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;

private:
    // The code of each entry of the input's index (NaN without one).
    std::vector<double> inputCategoryCodes();
};
