#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSDataTable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTableWorkingState.h"
#include "DSTextDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// A finalised model with the formats, tables and the column kinds of this
// layer, plus stand-ins for kinds of higher layers:
//   ColumnsTestTable      a data table that keeps its working state, so its
//                         columns get frequency weights
//   ColumnsTestIndicator  an indicator whose bits are stored in "bits" and
//                         "missing" (compressed), as a stored kind would
//   ColumnsTestPlusOne    a computed numeric column: its input plus one
const DSManagedObjectModel &columns_test_model();

class ColumnsTestTable : public DSDataTable {
public:
    DSTableWorkingState &state()
    {
        if (!state_)
            state_ = std::make_unique<DSTableWorkingState>(this);
        return *state_;
    }
    int64_t getFrequencyWeights(const int32_t **weights) override { return state().getFrequencyWeights(weights); }

private:
    std::unique_ptr<DSTableWorkingState> state_;
};

class ColumnsTestIndicator : public DSIndicatorColumn {
public:
    // Values 1, 0 or -1 (missing), one per record.
    void setValues(const std::vector<int> &values);
    int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit) override;
    using DSIndicatorColumn::getBytes;

private:
    std::vector<uint8_t> bits_, missing_;
    bool loaded_ = false;
};

class ColumnsTestPlusOne : public DSNumericColumn {
public:
    int index_purges = 0;
    int64_t getValues(const double **values) override;
    using DSNumericColumn::getValues;
    void purgeIndex() override
    {
        DSNumericColumn::purgeIndex();
        ++index_purges;
        temp_values.release();
    }
};

// A stored numeric column that refuses to add or drop records, as one
// would when its buffer cannot grow.
class ColumnsTestRefusing : public DSNumericDataColumn {
public:
    bool addRows(int64_t count, DSError *error = nullptr) override;
    bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr) override;
};

// A column of a stacked table: its inputs are the columns of the tables
// stacked.
class ColumnsTestStacked : public DSNumericColumn {
public:
    bool canStackColumn(const DSColumn *column) const override
    {
        return dynamic_cast<const DSNumericColumn *>(column) != nullptr;
    }
    int64_t getValues(const double **values) override
    {
        if (values)
            *values = nullptr;
        return 0;
    }
    using DSNumericColumn::getValues;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override
    {
        const int64_t length = setupMissingMaskAtOffset(offset, limit);
        ds_mark_stacked_missing(this, missingMaskBytes(), offset, limit);
        if (mask)
            *mask = missingMaskBytes();
        return length;
    }
    using DSNumericColumn::getMissingMask;
};

// A context on the test model with a table of the given records.
struct ColumnsWorld {
    DSManagedObjectContext context{&columns_test_model()};
    ColumnsTestTable *table = nullptr;

    explicit ColumnsWorld(int64_t records = 0);
    DSNumericDataColumn *numeric(const std::vector<double> &values, const std::string &name = "x");
    DSTextDataColumn *text(const std::vector<const char *> &values, const std::string &name = "t");
    ColumnsTestIndicator *indicator(const std::vector<int> &values, const std::string &name = "i");
    void setRecords(int64_t records) { table->setNum_records(records); }

    template <class T>
    T *add(const std::string &entity, const std::string &name)
    {
        T *column = context.insertNewObject<T>(entity);
        column->setDefaultValues();
        column->setName(name);
        column->setTable(table);
        column->setIndex(int64_t(table->columns().size()) - 1);
        column->makeDependencies();
        return column;
    }
};

// Record mask of the given set records.
std::vector<uint8_t> columns_mask(int64_t records, std::initializer_list<int64_t> set);
