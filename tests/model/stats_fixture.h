#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSDataTable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTableWorkingState.h"
#include "DSTextDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// A finalised model with the table and column kinds of this layer and
// stand-ins for the conditions layer:
//   StatsTable           a data table that keeps its working state, so its
//                        columns get frequency weights
//   StatsIndicator       an indicator column over plain value and missing bits
//   DSColumnCondition    lhs_column, operator, index and a numeric "value";
//                        owner_column_right_censoring <-> right_censoring_conditions
//   DSJoinColumnCondition owner / local_column / foreign_column
// The censoring services compare the lhs column's value with "value".
const DSManagedObjectModel &stats_test_model();
void stats_install_condition_services();

class StatsTable : public DSDataTable {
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

class StatsIndicator : public DSIndicatorColumn {
public:
    // Values 1, 0 or -1 (missing), one per record.
    void setValues(const std::vector<int> &values);
    int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit) override;
    using DSIndicatorColumn::getBytes;

private:
    std::vector<uint8_t> bits_, missing_;
    bool any_missing_ = false;
};

struct StatsWorld {
    DSManagedObjectContext context{&stats_test_model()};

    StatsWorld();
    StatsTable *table(int64_t records, const std::string &name = "Table");
    DSNumericDataColumn *numeric(StatsTable *table, const std::vector<double> &values, const std::string &name);
    DSTextDataColumn *text(StatsTable *table, const std::vector<const char *> &values, const std::string &name);
    StatsIndicator *indicator(StatsTable *table, const std::vector<int> &values, const std::string &name);

    template <class T>
    T *add(StatsTable *table, const std::string &entity, const std::string &name)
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
