// What a loaded table keeps besides what it stores, rebuilt on every load:
// the module view flags, the two padlocks, the selections, the covariate
// set, the selected pivot functions, the search texts of the column lists;
// and the record-level answers every statistic asks for: frequency weights,
// the mask of records no column of a list is missing in, and the number of
// tests of a multiple-test adjustment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"

class DSColumn;
class DSManagedObject;
class DSTable;

class DSTableWorkingState {
public:
    // View flags: one byte per group, at most one member of a group set.
    static constexpr uint64_t kShowTable = 1, kShowModel = 2;
    static constexpr uint64_t kShowRecords = 256, kShowSummary = 512, kShowPivot = 1024;
    static constexpr uint64_t kShowModeler = 65536, kShowPredictor = 131072;
    static constexpr uint64_t kInitialViewFlags = 65793;

    explicit DSTableWorkingState(DSTable *table);
    DSTableWorkingState(const DSTableWorkingState &) = delete;
    DSTableWorkingState &operator=(const DSTableWorkingState &) = delete;

    DSTable *table() const { return table_; }

    // Every property back to its initial value.
    void setup();
    // Releases the sets, selections and scratch buffers (the table's fault).
    void tearDown();
    void resetPivotFunctions();

    // --- View flags
    uint64_t viewFlags() const { return view_flags_; }
    void setViewFlags(uint64_t flags) { view_flags_ = flags; }
    bool showTable() const { return view_flags_ & kShowTable; }
    bool showModel() const { return view_flags_ & kShowModel; }
    bool showRecords() const { return view_flags_ & kShowRecords; }
    bool showSummary() const { return view_flags_ & kShowSummary; }
    bool showPivot() const { return view_flags_ & kShowPivot; }
    bool showModeler() const { return view_flags_ & kShowModeler; }
    bool showPredictor() const { return view_flags_ & kShowPredictor; }
    void setShowTable(bool flag) { setFlag(kShowTable, flag); }
    void setShowModel(bool flag) { setFlag(kShowModel, flag); }
    void setShowRecords(bool flag) { setFlag(kShowRecords, flag); }
    void setShowSummary(bool flag) { setFlag(kShowSummary, flag); }
    void setShowPivot(bool flag) { setFlag(kShowPivot, flag); }
    void setShowModeler(bool flag) { setFlag(kShowModeler, flag); }
    void setShowPredictor(bool flag) { setFlag(kShowPredictor, flag); }

    // --- Plain state
    bool showSummaryCharts = true;
    bool edit_data_unlocked = false;
    bool build_model_unlocked = false;
    // Pane switches: none (nil) is off.
    std::optional<bool> show_filters, show_pivots, show_results;
    std::string column_filter_summary, column_filter_covariate, column_filter_records, column_filter_pivot;
    std::set<int64_t> pivot_numeric_functions, pivot_category_functions, pivot_time_functions,
        pivot_text_functions;

    DSColumnSelection &column_selection() { return column_selection_; }
    DSColumnSelection &covariate_selection() { return covariate_selection_; }
    // The only selected column (covariate), or null.
    DSColumn *active_column() const;
    DSColumn *active_covariate() const;
    // The only selected category of the active column (covariate), or null.
    std::shared_ptr<DSColumnCategory> active_column_category() const;
    std::shared_ptr<DSColumnCategory> active_covariate_category() const;
    void removeColumnFromSelections(DSColumn *column);
    // Drops faulted members of the selections and sets (after an undo).
    void removeFaultedObjects();

    // --- Covariate set
    void addColumnToCovariateSet(DSColumn *column);
    void removeColumnFromCovariateSet(DSColumn *column);
    bool covariateSetContainsColumn(const DSColumn *column) const;
    // Members that can be modelled as explanatory variables.
    int64_t numberOfColumnsInCovariateSet() const;
    std::vector<DSColumn *> sortedCovariateSet() const;
    bool covariateSetContainsOnlyNames(const std::vector<std::string> &names) const;

    // --- Aggregation selection
    void selectAggregations(const std::vector<DSManagedObject *> &aggregations);
    std::vector<DSManagedObject *> active_aggregations() const;
    void removeAggregationFromSelection(DSManagedObject *aggregation);

    // --- Record-level answers
    bool isFiltering() const;
    int64_t multipleTestsCount() const;
    // One weight per record from the table's weights column, or none (0).
    // The buffer stays the table's until the next call.
    int64_t getFrequencyWeights(const int32_t **weights);
    // The row mask (or every record) less the records missing in any of
    // the columns; none when neither a row mask nor a missing record took
    // part. Answers the mask length in bytes; the buffer stays the table's.
    int64_t getNonmissingMask(const uint8_t **mask, const std::vector<DSColumn *> &columns,
                              const uint8_t *rowMask, int64_t length);
    // The columns whose name or title holds every word of the text.
    std::vector<DSColumn *> columnsMatching(const std::string &text) const;

private:
    void setFlag(uint64_t bit, bool on);

    DSTable *table_;
    uint64_t view_flags_ = kInitialViewFlags;
    DSColumnSelection column_selection_, covariate_selection_;
    std::vector<DSColumn *> covariate_set_;
    std::vector<DSManagedObject *> aggregation_selection_;
    ds_cache_buffer<int32_t> weights_;
    ds_cache_buffer<uint8_t> nonmissing_mask_;
};
