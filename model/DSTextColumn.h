// Abstract kind of every text column: one NUL-terminated UTF-8 string per
// record, a null pointer (or an empty string) when missing. It builds the
// missing mask with the missing-values predicate, the unique-value index
// (texts in the collation of the user's locale) and what is built on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSTextColumnCategory.h"
#include "ds_column_index.h"

class DSTextColumn : public DSColumn {
public:
    ~DSTextColumn() override;

    DSColumnCaches &caches() { return caches_.get(); }
    // The string pointers handed out by the stored kind.
    ds_cache_buffer<const char *> temp_pointers;

    // --- Values; each concrete kind supplies one of the two
    virtual int64_t getTextValues(const char *const **values);
    virtual int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit);
    // The record's text (none when missing); its label instead when asked
    // and the column is treated as categories.
    std::optional<std::string> stringValueAtOffset(int64_t offset, bool label);

    // --- Life cycle
    void setDefaultValues() override;
    void makeDependencies() override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

    // --- Missing records
    int64_t setupMissingMaskAtOffset(int64_t offset, int64_t limit) override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSColumn::getMissingMask;

    // --- Index and categories
    virtual int64_t getIndex(const char *const **index);
    int64_t getUncachedIndex(const char *const **index);
    int64_t numberOfUniqueValues() override;
    bool numberOfUniqueValuesIsLessThanOrEqualTo(int64_t bound);
    int64_t getIndexedValueOrder(const int32_t **order) override;
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    int64_t getUncachedIndexedValues(const int32_t **values, int64_t *bins);
    // The groups of a column used as a covariate while it is not treated as
    // categories: the ranges of its covariate partition's cut-offs, for the
    // records the row mask keeps (the others get the group count + 1).
    int64_t getCovariateIndexedValues(const int32_t **values, int64_t *bins, const uint8_t *mask, int64_t length);
    int64_t numberOfBins() override;
    virtual int64_t maximumTextValueLength();
    std::vector<double> hueIndex();
    virtual int64_t getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length);
    std::vector<std::shared_ptr<DSTextColumnCategory>> categoriesForMask(const uint8_t *mask, int64_t length);
    void purgeIndex() override;
    void purgeStats() override;
    void purgeImages() override;

    // --- Capabilities, names and formats
    bool canBeModeledAsOutcome() const override { return treat_as_categories(); }
    bool categoriesCanBeReordered() const override { return true; }
    bool show_missing_values_checkbox() const { return true; }
    std::string joinedColumnEntityName() const override { return "DSTextJoinedColumn"; }
    std::string stackedColumnEntityName() const override { return "DSTextStackedColumn"; }
    std::optional<DSExpression> defaultValueExpression() const override;
    void replaceAllLabelsWithExternalLabels(const DSValue &labels) override;
    std::optional<std::string> SPSSFormatString() const override { return std::string("A"); }
    std::optional<std::string> StataFormatString() const override { return std::string("%9s"); }
    std::optional<std::string> SASFormatString() const override;
    void setSASFormatString(const std::string &format) override;

protected:
    // Whether the texts the kind hands out stay where they are until the
    // column changes. A kind that writes them into a buffer of its own,
    // which the next request overwrites, answers false: its index keeps
    // copies of the texts.
    virtual bool textsStayPut() const { return true; }
    // Texts laid back to back with one little-endian 64-bit offset per
    // record (ds_txt_build_index_at_offsets), for a kind that keeps them so:
    // its index is built from them without the text pointers.
    struct TextOffsets {
        const char *texts = nullptr;
        int64_t text_end = 0;
        const uint8_t *offsets = nullptr;
        int64_t count = 0;
    };
    virtual std::optional<TextOffsets> textOffsets() { return std::nullopt; }

    DSLazyColumnCaches caches_;
    ds_index_buffer<const char *> temp_index;
    std::vector<char> index_copies_;
    bool has_index_ = false;
    ds_cache_buffer<ds_txt_counts_s> temp_counts;
    // The records at each index position, counted by the pass that built the
    // index and the per-record positions (empty when another way built
    // them), over index_counts_records_ records; purged with the index.
    std::vector<int64_t> index_counts_;
    int64_t index_counts_records_ = 0;
};
