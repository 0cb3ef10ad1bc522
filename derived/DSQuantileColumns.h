// Computed columns over one input: the quantile group of a numeric value
// (1 lowest to k highest, cut by the input's present, frequency-weighted
// values) and the word and character counts of a text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DSComputedColumn.h"

class DSComputeQuantileColumn : public DSComputedColumn {
public:
    // At most this many groups.
    static constexpr int64_t kMaximumGroups = 199;

    int64_t quantile_count() const { return int64ForKey("quantile_count"); }
    void setQuantile_count(int64_t k) { setInt64ForKey("quantile_count", k); }
    // "quartile" for 4 and the other words of the kinds with one; none else.
    std::optional<std::string> quantile_name() const;
    std::string suggestedName() const override;
    // "Bottom quartile", "2nd quartile", ..., "Top quartile" as the labels
    // of the groups 1 to k.
    void generateCategoryLabels();
    // The k + 1 cut-offs from the input's present values; false when there
    // is none.
    bool setupQuantileValues();
    void didTurnIntoFault() override;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    double cutoff(int64_t i) const { return quantile_cutoffs_[i]; }

private:
    double quantile_cutoffs_[kMaximumGroups + 1] = {};
    ds_cache_buffer<int32_t> temp_weights;
    int64_t groupOf(double value) const;
};

// The number of words (runs of characters other than the space) of a text.
class DSComputeWordCountColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The number of characters (code points) of a text.
class DSComputeCharacterCountColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The counts of one UTF-8 text; the walk never passes its terminating NUL.
int64_t ds_word_count(const char *text);
int64_t ds_character_count(const char *text);
