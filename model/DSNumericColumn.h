// Abstract kind of every numeric column: one 64-bit float per record, NaN
// for missing. It builds on the values a concrete kind supplies: the
// missing mask with the missing-values predicate, the unique-value index
// and what is built on it (per-record index, display order, counts,
// categories, hues), histogram bins and sorted values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSBinInfo.h"
#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSNumericColumnCategory.h"
#include "ds_column_index.h"

class DSNumericColumn : public DSColumn {
public:
    DSNumericColumn() = default;
    ~DSNumericColumn() override;

    // --- Caches of this kind
    DSColumnCaches &caches() { return caches_.get(); }
    // The write buffer of the stored kind and the output of computed kinds.
    ds_cache_buffer<double> temp_values;
    // The extremes and counts of every record, unweighted, and quantile
    // cut points by quantile count, as last computed; kept until the index
    // is purged. A column keeps them in a block made at the first one, so
    // that one never summarised (most of a wide table's) holds a null
    // pointer.
    struct Extremes {
        double min = std::nan("");
        double max = std::nan("");
        int64_t missing = 0;
        int64_t total = 0;
    };
    // Null when none are kept.
    const Extremes *keptExtremes() const;
    void keepExtremes(const Extremes &extremes);
    // Null when none are kept for quantile count n.
    const std::vector<double> *keptQuantiles(int64_t n) const;
    void keepQuantiles(int64_t n, std::vector<double> cuts);

    // --- Values; each concrete kind supplies one of the two
    virtual int64_t getValues(const double **values);
    virtual int64_t getValues(const double **values, int64_t offset, int64_t limit);
    double doubleValueAtIndex(int64_t index, double referenceTime) override;
    // The value of one record; none when there is none.
    std::optional<double> numberValueAtOffset(int64_t offset);

    // --- Life cycle and dependencies
    void setDefaultValues() override;
    void makeDependencies() override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;

    // --- Missing records
    int64_t setupMissingMaskAtOffset(int64_t offset, int64_t limit) override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSColumn::getMissingMask;

    // --- Index and categories
    // The distinct values ascending, NaN last; never empty.
    virtual int64_t getIndex(const double **index);
    int64_t getIndexedValueOrder(const int32_t **order) override;
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    int64_t numberOfBins() override;
    int64_t numberOfUniqueValues() override;
    std::vector<double> hueIndex();
    virtual int64_t getCounts(const ds_num_counts_s **counts, const uint8_t *mask, int64_t length);
    std::vector<std::shared_ptr<DSNumericColumnCategory>> categoriesForMask(const uint8_t *mask, int64_t length);
    void purgeIndex() override;
    void purgeStats() override;
    void purgeImages() override;

    // --- Bins
    virtual std::vector<DSBinInfo> binsForMask(const uint8_t *mask, int64_t length, int64_t binCount,
                                               double resolution, double min, double max, bool empty);
    std::vector<std::vector<DSBinInfo>> multipleBinsForMask(const uint8_t *mask, int64_t length,
                                                            const int32_t *byIndex, int64_t count,
                                                            int64_t binCount, double resolution, double min,
                                                            double max, bool empty);
    std::vector<DSBinInfo> binsForDifferencesOverColumn(DSNumericColumn *other, const uint8_t *mask,
                                                        int64_t length, int64_t binCount, double resolution,
                                                        double min, double max, bool empty);

    // --- Statistics
    // Whole-column statistics (no row mask) pooled from other columns'
    // own, which inputStats gives; none here, where the values are read.
    virtual std::optional<ds_stats_s> pooledStatistics(unsigned options,
                                                       const std::function<ds_stats_s(DSNumericColumn *)> &inputStats)
    {
        (void)options;
        (void)inputStats;
        return std::nullopt;
    }

    // --- Sorted values
    // Sorted values of the non-missing records, with their record numbers
    // when asked; cached.
    int64_t getSortedValues(const double **values, const int64_t **index) override;
    // Sorted record-wise differences to another column with their weights;
    // new arrays (malloc) for the caller to free.
    int64_t getSortedDifferences(double **differences, int32_t **weights, DSNumericColumn *other,
                                 const uint8_t *mask, int64_t length);
    // The distinct values of the masked records, sorted, with their summed
    // weights and the total weight; new arrays (malloc) for the caller.
    int64_t getSortedValues(double **values, int64_t **weights, int64_t *totalWeight, const uint8_t *mask,
                            int64_t length);

    // --- Capabilities and names
    bool categoriesCanBeReordered() const override { return true; }
    bool canBeTreatedAsRowMultiplier() const override { return true; }
    bool canBeTreatedAsSurvivalTimes() const override { return true; }
    bool canBeSummed() const override { return true; }
    bool wantsTextFormatting() const override { return treat_as_categories(); }
    std::string joinedColumnEntityName() const override { return "DSNumericJoinedColumn"; }
    std::string stackedColumnEntityName() const override { return "DSNumericStackedColumn"; }
    std::optional<DSExpression> defaultValueExpression() const override;
    std::string groupName() const override;
    void replaceAllLabelsWithExternalLabels(const DSValue &labels) override;

    // --- Number format
    DSManagedObject *number_formatter() const
    {
        static const DSKey key("number_formatter");
        return objectForKey(key);
    }
    double histogram_resolution_level() const { return doubleForKey("histogram_resolution_level"); }
    // The text of a number in the column's format.
    DSNumericColumnCategory::NumberFormatter NSNumberFormatter() const;
    // Step scheme of the number format: 0 decimal, 1 binary, 2 durations
    // in days, 3 durations with weeks.
    int64_t resolutionScheme() const;
    // The number format's style is 500 (duration).
    bool isDuration() const;
    std::optional<std::string> SPSSFormatString() const override;
    std::optional<std::string> StataFormatString() const override;
    std::optional<std::string> SASFormatString() const override;
    std::optional<std::string> ExcelFormatString() const override;
    void setSPSSFormatString(const std::string &format) override;
    void setStataFormatString(const std::string &format) override;
    void setSASFormatString(const std::string &format) override;
    void setExcelFormatString(const std::string &format) override;

    // The key of a value in category_labels and ordered_values: its
    // shortest decimal text, the empty string for NaN.
    static std::string labelKey(double value);

protected:
    // Whether a missing-values predicate applies; the kinds' masks add it.
    bool hasMissingValuesPredicate() const;
    // Marks, in the column's mask, the records of [offset, offset + n) that
    // the missing-values predicate holds for.
    void applyMissingValuesPredicate(const double *values, int64_t offset, int64_t n);

    DSLazyColumnCaches caches_;
    struct Kept {
        Extremes extremes;
        std::map<int64_t, std::vector<double>> quantiles;
    };
    std::unique_ptr<Kept> kept_;
    ds_index_buffer<double> temp_index;
    ds_cache_buffer<ds_num_counts_s> temp_counts;

private:
    void resetScalars();
};
