// A table made of the records of several tables one after the other, in
// the order of the tables in the document, and its columns: each reads, for
// each input table in turn, the matching column of that table (missing for
// a table that has none), plus two columns that tell each record's origin.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

class DSStackedTable : public DSTable {
public:
    bool containsInputTable(const DSTable *table) const;
    // Removes the table and every stacked column's input from it.
    void removeInputTable(DSTable *table);
    int64_t numberOfRecords() const override;
    // By the tables' own index.
    std::vector<DSTable *> sortedInputTables() const;
    DSTable *inputTableAtIndex(int64_t position) const;
    int64_t getFrequencyWeights(const int32_t **weights) override;
    bool anyInputFrequencyWeighted() const;
    bool isFrequencyWeighted() const override { return anyInputFrequencyWeighted(); }
    bool is_stacked() const override { return true; }

private:
    std::vector<int32_t> temp_weights_;
};

// One stretch of a stacked request: records [localOffset, localOffset +
// count) of `table` go to entries [destination, destination + count).
struct DSStackedPiece {
    DSTable *table;
    int64_t tableIndex;
    int64_t localOffset;
    int64_t destination;
    int64_t count;
};
// The pieces of [offset, offset + limit) of a stacked column's table, and
// the clipped count.
int64_t ds_stacked_pieces(const DSColumn *column, int64_t offset, int64_t limit, std::vector<DSStackedPiece> &pieces);
// A stacked column's inputs in the order of their tables; tables without
// one are skipped.
std::vector<DSColumn *> ds_stacked_input_columns(const DSColumn *column);

// What pooling a stacked column's whole-column results from its inputs'
// needs: the accepted input of each input table (none where the table has
// none), and the summed weight of the records of the tables without one.
// usable is false when the pooled results would differ from those read
// over the stacked values: the column's own missing-value rules apply, or
// the stacked table weighs its records otherwise than its inputs do.
struct DSStackedInputs {
    std::vector<DSColumn *> accepted;
    int64_t uncoveredRecords = 0;
    int64_t uncoveredWeight = 0;
    bool usable = false;
};
DSStackedInputs ds_stacked_inputs(DSColumn *column);

class DSNumericStackedColumn : public DSNumericColumn {
public:
    bool canStackColumn(const DSColumn *column) const override;
    std::vector<DSColumn *> sortedInputColumns() const override { return ds_stacked_input_columns(this); }
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSNumericColumn::getMissingMask;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    // The inputs' distinct values merged, NaN last (also when a table has
    // no input).
    int64_t getIndex(const double **index) override;
    // Without a row mask, the inputs' counts merged by value.
    int64_t getCounts(const ds_num_counts_s **counts, const uint8_t *mask, int64_t length) override;
    // Without a row mask and with empty bins, the inputs' bins added.
    std::vector<DSBinInfo> binsForMask(const uint8_t *mask, int64_t length, int64_t binCount, double resolution,
                                       double min, double max, bool empty) override;
    // Extremes and moments pooled from the inputs' statistics.
    std::optional<ds_stats_s> pooledStatistics(unsigned options,
                                               const std::function<ds_stats_s(DSNumericColumn *)> &inputStats) override;
};

class DSTextStackedColumn : public DSTextColumn {
public:
    bool canStackColumn(const DSColumn *column) const override;
    std::vector<DSColumn *> sortedInputColumns() const override { return ds_stacked_input_columns(this); }
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTextColumn::getMissingMask;
    int64_t getTextValues(const char *const **values) override;
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;
    // The longest of the inputs' (0 without inputs).
    int64_t maximumTextValueLength() override;
    // The inputs' distinct texts merged in collation order, the missing
    // entry last.
    int64_t getIndex(const char *const **index) override;
    // Without a row mask, the inputs' counts merged by text.
    int64_t getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length) override;

private:
    // The index's texts, apart from the inputs' buffers.
    std::vector<std::string> index_texts_;
};

class DSTimeStackedColumn : public DSTimeColumn {
public:
    // Time columns of the same relative unit: dates and times of day never mix.
    bool canStackColumn(const DSColumn *column) const override;
    std::vector<DSColumn *> sortedInputColumns() const override { return ds_stacked_input_columns(this); }
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;
    int64_t getTimeValues(const double **values, const double **intervals) override;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;
};

class DSIndicatorStackedColumn : public DSIndicatorColumn {
public:
    bool canStackColumn(const DSColumn *column) const override;
    std::vector<DSColumn *> sortedInputColumns() const override { return ds_stacked_input_columns(this); }
    int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit) override;
    using DSIndicatorColumn::getBytes;
};

// The record's number within its input table, from 1.
class DSNumericSourceIndexColumn : public DSNumericColumn {
public:
    std::string suggestedName() const override { return "source index"; }
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSNumericColumn::getMissingMask;
    // 1 to the largest input table's record count.
    int64_t getIndex(const double **index) override;
    // Record S(k) + r is category r.
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
};

// The name of the record's input table.
class DSTextSourceNameColumn : public DSTextColumn {
public:
    std::string suggestedName() const override { return "source table"; }
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSTextColumn::getMissingMask;
    // The input tables' names in their order, one entry per table (a name
    // two tables share stands twice).
    int64_t getIndex(const char *const **index) override;
    // A record of input table k is category k.
    int64_t getIndexedValues(const int32_t **values, int64_t *bins) override;
    // One category per input table, as the indexed values count them.
    int64_t numberOfUniqueValues() override { return getIndex(nullptr); }
    int64_t getTextValues(const char *const **values) override;
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;

private:
    std::vector<std::string> names_;
    std::vector<std::string> index_names_;
};
