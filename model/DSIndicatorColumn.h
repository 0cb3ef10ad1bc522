// Abstract kind of every true/false column: per record true (1), false (0)
// or missing, held by the concrete kinds as two record masks (value bits
// and missing bits). It builds the fixed index [0, 1, NaN], the per-record
// index and the missing mask on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DSColumn.h"
#include "DSColumnCaches.h"

class DSIndicatorColumn : public DSColumn {
public:
    ~DSIndicatorColumn() override;

    DSColumnCaches &caches() { return caches_.get(); }
    // A bit array kept for the concrete kinds.
    ds_cache_buffer<uint8_t> temp_bytes;

    // The value bits and the missing bits (null: none missing) and the
    // length of the arrays in bytes; the concrete kinds supply the ranged
    // form, the whole-column form forwards to it.
    virtual int64_t getBytes(const uint8_t **bytes, const uint8_t **missing);
    virtual int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit);

    void setDefaultValues() override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

    bool canBeTreatedAsRowMultiplier() const override { return true; }
    bool canBeSummed() const override { return true; }
    bool canBeTreatedAsCategories() const override { return false; }
    std::string joinedColumnEntityName() const override { return "DSIndicatorJoinedColumn"; }
    std::string stackedColumnEntityName() const override { return "DSIndicatorStackedColumn"; }
    std::optional<DSExpression> defaultValueExpression() const override;

    int64_t numberOfBins() override;
    int64_t numberOfUniqueValues() override;
    double doubleValueAtIndex(int64_t index, double referenceTime) override;
    int64_t getMissingMask(const uint8_t **mask) override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    int64_t getIndexedValueOrder(const int32_t **order) override;
    // [0, 1, NaN] as 32-bit floats; count 2 when no record is missing.
    int64_t getIndex(const float **index);
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    void replaceAllLabelsWithExternalLabels(const DSValue &labels) override;
    void purgeIndex() override;
    void purgeStats() override;
    void purgeImages() override;

    std::optional<std::string> SPSSFormatString() const override { return std::string("F1"); }
    std::optional<std::string> StataFormatString() const override { return std::string("%1.0g"); }
    std::optional<std::string> SASFormatString() const override { return std::string("1.0"); }

protected:
    DSLazyColumnCaches caches_;
    float temp_index[3] = {0, 1, std::nanf("")};
    int32_t order_[3] = {0, 1, 2};
};
