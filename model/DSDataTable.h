#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSTable.h"

// The table of imported or created data, and of materialised pivots: its
// columns hold num_records records each.
class DSDataTable : public DSTable {
public:
    int64_t num_records() const
    {
        static const DSKey key("num_records");
        return int64ForKey(key);
    }
    void setNum_records(int64_t n) { setInt64ForKey("num_records", n); }

    int64_t numberOfRecords() const override { return num_records(); }
    // The record count lies in [0, kDSMaxRecords].
    bool validateStoredValues(std::string *problem) const override;
    // The columns append count empty records, then num_records grows by count.
    [[nodiscard]] bool addRows(int64_t count, DSError *error = nullptr) override;
    // The columns drop the records, then num_records shrinks by the number of
    // distinct record numbers given.
    [[nodiscard]] bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr) override;
};
