// Columns whose values are looked up in another table: for each local
// record, its join key (the values of the local condition columns) is
// matched with the keys of the foreign records, and the record takes the
// input's value of the first foreign record with an equal key. A record
// without one, or whose first match has a missing value, is missing. Every
// path (one record, a stretch, values, the missing mask) follows that rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_join_key.h"

struct ck_hash_table_s;

// The foreign keys of a joined column, each with its first record; kept
// until the column's purgeIndex.
class DSJoinLookup {
public:
    ~DSJoinLookup() { release(); }
    void release();
    // The local key material of [offset, offset + limit) and, when the index
    // is absent, the index. Answers the local count L (0 without conditions
    // or foreign records).
    int64_t prepare(DSColumn *column, int64_t offset, int64_t limit);
    // The first foreign record whose key equals local record i of the
    // prepared stretch; -1 for none. key is the caller's buffer.
    int64_t firstMatch(int64_t i, std::string &key) const;

private:
    ck_hash_table_s *table_ = nullptr;
    ds_join_key_arrays_s local_, foreign_;
    int64_t foreign_count_ = 0;
};

// "<input name> (<input table name>)".
std::string ds_joined_column_name(const DSColumn *column);

class DSNumericJoinedColumn : public DSNumericColumn {
public:
    std::string suggestedName() const override { return ds_joined_column_name(this); }
    void purgeIndex() override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSNumericColumn::getMissingMask;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;

private:
    DSJoinLookup lookup_;
};

class DSTextJoinedColumn : public DSTextColumn {
public:
    std::string suggestedName() const override { return ds_joined_column_name(this); }
    void purgeIndex() override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTextColumn::getMissingMask;
    int64_t getTextValues(const char *const **values) override;
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;
    // The foreign input's.
    int64_t maximumTextValueLength() override;

private:
    DSJoinLookup lookup_;
};

class DSTimeJoinedColumn : public DSTimeColumn {
public:
    std::string suggestedName() const override { return ds_joined_column_name(this); }
    void purgeIndex() override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;
    int64_t getTimeValues(const double **values, const double **intervals) override;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;

private:
    DSJoinLookup lookup_;
};

class DSIndicatorJoinedColumn : public DSIndicatorColumn {
public:
    std::string suggestedName() const override { return ds_joined_column_name(this); }
    void purgeIndex() override;
    int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit) override;
    using DSIndicatorColumn::getBytes;

private:
    DSJoinLookup lookup_;
};
