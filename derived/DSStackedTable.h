// A table made of the records of several tables one after the other, in
// the order of the tables in the document, and its columns: each reads, for
// each input table in turn, the matching column of that table (missing for
// a table that has none), plus two columns that tell each record's origin.
#pragma once

#include <cstdint>
#include <functional>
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

class DSNumericStackedColumn : public DSNumericColumn {
public:
    bool canStackColumn(const DSColumn *column) const override;
    std::vector<DSColumn *> sortedInputColumns() const override { return ds_stacked_input_columns(this); }
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSNumericColumn::getMissingMask;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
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
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
};

// The name of the record's input table.
class DSTextSourceNameColumn : public DSTextColumn {
public:
    std::string suggestedName() const override { return "source table"; }
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSTextColumn::getMissingMask;
    int64_t getTextValues(const char *const **values) override;
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;

private:
    std::vector<std::string> names_;
};
