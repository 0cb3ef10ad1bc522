#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSDataTable.h"
#include "DSTableWorkingState.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// A finalised model with the formats, tables, the numeric, text and
// indicator kinds and the time kinds, and a table that keeps its working
// state so that its columns get frequency weights.
const DSManagedObjectModel &time_test_model();

class TimeTestTable : public DSDataTable {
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

struct TimeWorld {
    DSManagedObjectContext context{&time_test_model()};
    TimeTestTable *table = nullptr;

    explicit TimeWorld(int64_t records = 0);
    // A stored time column of the values with one interval for all (NaN
    // values are appended as empty).
    DSTimeDataColumn *time(const std::vector<double> &values, double interval = 86400,
                           const std::string &name = "t");
    DSTimeDataColumn *time(const std::vector<double> &values, const std::vector<double> &intervals,
                           const std::string &name = "t");
    class DSNumericDataColumn *numeric(const std::vector<double> &values, const std::string &name = "x");
    void setRecords(int64_t records) { table->setNum_records(records); }
};

// Seconds since 1 January 2001 GMT of a proleptic Gregorian date and time.
double gmt(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);

// Record mask of the given set records.
std::vector<uint8_t> time_mask(int64_t records, std::initializer_list<int64_t> set);
