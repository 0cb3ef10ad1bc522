// Text columns made of several columns of a table: a concatenation of text
// columns with a separator, and a tuple "(North, 3, 1)" of columns of any
// kind whose categories are every combination of its inputs' categories.
// Both compute their texts on request into a buffer of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSTextColumn.h"

class DSTextConcatenationColumn : public DSTextColumn {
public:
    std::string separator() const { return stringForKey("separator"); }
    void setSeparator(const std::string &s) { setStringForKey("separator", s); }
    // The inputs' names joined by the separator, or by " + " without one.
    std::string suggestedName() const override;
    // Not treated as categories when an input is not.
    void setDefaultValues() override;
    // Never a null text: missing inputs add nothing.
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;
    using DSTextColumn::getTextValues;

protected:
    bool textsStayPut() const override { return false; }

private:
    std::vector<char> temp_text;
};

class DSTextTupleColumn : public DSTextColumn {
public:
    // "(a, b, c)" of the inputs' names.
    std::string suggestedName() const override;
    // The product of the numbers of categories of the inputs after it.
    int64_t widthForInput(const DSColumn *column);
    // Missing when any input is.
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTextColumn::getMissingMask;
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;
    // Each record's entry of the index.
    int64_t getTextValues(const char *const **values) override;
    // Every combination of the inputs' categories, the last input varying
    // fastest, unsorted; rebuilt on every request.
    int64_t getIndex(const char *const **index) override;
    // The sum over the inputs of widthForInput times the input's category.
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    // The categories of the index, those without records too: as many as
    // a model's matrix gets columns from the indexed values.
    int64_t numberOfUniqueValues() override { return getIndex(nullptr); }

    // Beyond this many combinations (or with a time input, or no records)
    // the categories are the distinct texts of the records.
    static constexpr int64_t kMaximumCombinations = int64_t(1) << 22;

protected:
    bool textsStayPut() const override { return false; }

private:
    // The number of combinations, or -1 when the tuple uses its texts.
    int64_t combinationCount();

    std::vector<char> temp_text;
    std::vector<char> index_buffer_;
    // Whether the index's pointers point into index_buffer_.
    bool index_holds_combinations_ = false;
};
