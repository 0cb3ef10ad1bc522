#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DSColumn;
class DSColumnAggregation;

// The records of one computation: the row of every record, the number of
// rows, the frequency weights (one per record up to weight_count, 1 beyond
// and without any) and the record mask (null keeps every record, a length
// of 0 none).
struct DSAggregationRecords {
    const int32_t *rows = nullptr;
    int64_t count = 0;
    int64_t row_count = 0;
    const int32_t *weights = nullptr;
    int64_t weight_count = 0;
    const uint8_t *mask = nullptr;
    int64_t length = 0;

    bool kept(int64_t i) const
    {
        return !mask || ((i >> 3) < length && ((mask[i >> 3] >> (i & 7)) & 1));
    }
    int64_t weight(int64_t i) const { return weights && i < weight_count ? weights[i] : 1; }
};

// Computes one statistic of one column for every pivot row in one pass and
// answers the per-row values until the next computation. Each column
// function owns one of every kind and uses the first that accepts it.
class DSColumnAggregator {
public:
    virtual ~DSColumnAggregator() = default;

    virtual std::string functionSymbolForAggregation(const DSColumnAggregation &aggregation) const;
    // Sets the number style of the kinds that have one.
    virtual void didChangeTagForAggregation(DSColumnAggregation &aggregation) const;
    // The function's numbers take the column's own number format.
    virtual bool shouldUseColumnFormatter() const { return false; }
    virtual bool hasMultipleHeadingsForAggregation(const DSColumnAggregation &) const { return false; }
    virtual bool hasStringValueForAggregation(const DSColumnAggregation &) const { return false; }
    virtual std::optional<std::string> stringValueAtIndex(int64_t row, const DSColumnAggregation &aggregation) const;
    virtual bool willComputeValuesForAggregation(const DSColumnAggregation &aggregation) const = 0;
    virtual void computeValuesForAggregation(DSColumnAggregation &aggregation, const DSAggregationRecords &records) = 0;
    // NaN for a row outside the last computation.
    virtual double doubleValueAtIndex(int64_t row, int64_t category) const;

    // The rows of the last computation; 0 before any.
    int64_t rowCount() const { return row_count_; }

protected:
    int64_t row_count_ = 0;
};

// The twenty kinds, one instance each, in the order in which they are asked.
std::vector<std::unique_ptr<DSColumnAggregator>> ds_make_column_aggregators();

// The position of a weighted percentile: the whole part of W x (p / 100),
// p / 100 rounded to a double first.
int64_t ds_percentile_position(int64_t total_weight, int64_t percent);
