#pragma once

#include <map>
#include <string>
#include <vector>

#include "DSAggregation.h"
#include "DSPivot.h"
#include "derived_fixture.h"

// A table with a pivot in a document's context; inputs and functions are
// added to the table's own pivot.
struct PivotWorld : DerivedWorld {
    explicit PivotWorld(bool undoable = false) : DerivedWorld(undoable) {}
    DSPivot *pivotOf(DSTable *table);
    DSPivotInput *input(DSTable *table, int64_t slot, DSColumn *column, bool enabled = true);
    DSColumnAggregation *function(DSTable *table, int64_t tag, DSColumn *column);
    template <class T>
    T *computed(DSTable *table, const std::string &entity, const std::vector<DSAggregation *> &operands)
    {
        auto *f = context.insertNewObject<T>(entity);
        f->setIndex(int64_t(table->aggregations().size()));
        f->setTable(table);
        for (DSAggregation *operand : operands)
            f->addInputAggregation(operand);
        return f;
    }
};

// Recomputes the pivot under the mask (null: every record).
void ds_refresh(DSPivot *pivot, const std::vector<uint8_t> *mask = nullptr);
// A record mask keeping the records where keep is true.
std::vector<uint8_t> ds_mask(const std::vector<bool> &keep);
// The labels of every displayed row joined by "/".
std::vector<std::string> row_labels(DSPivot *pivot);
// The values of a function by displayed row.
std::vector<double> row_values(DSPivot *pivot, DSAggregation *function, int64_t category = -1);

// Lines "<group> <case> numbers..." of a reference file written by R.
std::map<std::string, std::vector<double>> read_r_reference(const std::string &file);
