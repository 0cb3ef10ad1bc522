#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <span>
#include <vector>

#include "DSDate.h"
#include "store/DSManagedObject.h"

class DSAggregation;
class DSColumn;
class DSDataTable;
class DSManagedObjectContext;
class DSPivotInput;
class DSTable;

// What a materialised pivot writes for one label: a number, a text or a
// time with its length.
using DSPivotValue = std::variant<double, std::string, DSDate>;

// One row of a ranking.
struct ds_sortable_entry_s {
    int64_t label_index;
    int64_t value_index;
    int64_t group;
    double value;
};

// A pivot of a table: its records grouped by the labels of up to six input
// columns.
class DSPivot : public DSManagedObject {
public:
    DSPivot();
    ~DSPivot() override;

    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool sort_aggregation_ascending() const { return boolForKey("sort_aggregation_ascending"); }
    void setSort_aggregation_ascending(bool f) { setBoolForKey("sort_aggregation_ascending", f); }
    // -1 for a function with one heading, else the category index of the heading.
    int64_t sort_aggregation_category() const { return int64ForKey("sort_aggregation_category"); }
    void setSort_aggregation_category(int64_t c) { setInt64ForKey("sort_aggregation_category", c); }
    int64_t fixed_input_count() const { return int64ForKey("fixed_input_count"); }
    void setFixed_input_count(int64_t n) { setInt64ForKey("fixed_input_count", n); }
    DSTable *owner() const;
    void setOwner(DSTable *table);
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    DSAggregation *sort_by_aggregation() const;
    void setSort_by_aggregation(DSAggregation *aggregation);

    // Itself, then the dependencies of each input.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // Leaves the numbering of the table's pivots and the table's pivots.
    void prepareForDeletion() override;
    void didTurnIntoFault() override;

    // --- Inputs
    // The inputs of the slots the table shows, by slot; disabled ones and
    // ones without a column included.
    std::vector<DSPivotInput *> sortedInputs() const;
    // The first enabled input with a column, and the number of such inputs.
    DSPivotInput *firstEnabledInput() const;
    int64_t numberOfEnabledInputs() const;
    DSPivotInput *inputAtIndex(int64_t index) const;
    void moveInputAtIndex(int64_t from, int64_t to);

    // --- The engine. The results are caches, valid after recomputePivot
    // and then recomputeValuesWithMask for the current data and settings.
    // The label index of every record and the labels of every active input.
    void recomputePivot();
    // Rows, every function's values and the ranking under the record mask
    // (null keeps every record, a length of 0 none).
    void recomputeValuesWithMask(const uint8_t *mask, int64_t length);
    // Every function's values and the ranking over the rows the last
    // recomputeValuesWithMask found, which was given the same mask.
    void recomputeFunctionsWithMask(const uint8_t *mask, int64_t length);
    void recomputeNonEmptyRowsWithMask(const uint8_t *mask, int64_t length);
    void recomputeRanking();

    int64_t numberOfRows() const;
    // A displayed row to its row before ranking, and to its label index.
    int64_t convertRowToValueIndex(int64_t row) const;
    int64_t convertRowToLabelIndex(int64_t row) const;
    int64_t widthForPivot(int64_t slot) const;
    int64_t strideForPivot(int64_t slot) const;
    int64_t labelCountForPivot(int64_t slot) const;
    std::string labelForPivot(int64_t slot, int64_t label) const;
    std::string stringValueForPivot(int64_t slot, int64_t label) const;
    double doubleValueForPivot(int64_t slot, int64_t label) const;
    DSDate dateValueForPivot(int64_t slot, int64_t label) const;
    // The label number of slot in a label index.
    int64_t labelOfSlot(int64_t slot, int64_t labelIndex) const;
    bool wantsDittoMarksForPivot(int64_t slot) const;
    // The row of every record kept by the last mask; one entry per record.
    std::span<const int32_t> recordRows() const;

    // A new table of the pivot's rows in displayed order: a column per
    // active input, then the columns of every enabled function; named
    // "<table> Pivot". Null, with the error and nothing left behind, when
    // a column cannot be filled or stored.
    DSDataTable *insertDataTableInManagedObjectContext(DSManagedObjectContext *context, DSError *error = nullptr);

private:
    struct Engine;
    Engine &engine() const;
    mutable std::unique_ptr<Engine> engine_;
};

// One input slot of a pivot.
class DSPivotInput : public DSManagedObject {
public:
    // Slot 0 to 5.
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    // Width of its column in the result table.
    double display_width() const { return doubleForKey("display_width"); }
    void setDisplay_width(double width) { setDoubleForKey("display_width", width); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSPivot *owner() const;
    void setOwner(DSPivot *pivot);
    // Active: enabled with a column.
    bool isActive() const;

    // A new column holding the input's label for every displayed row; null,
    // with the error, when it cannot be filled.
    DSColumn *insertDataColumnInManagedObjectContext(DSManagedObjectContext *context, DSError *error = nullptr);
};
