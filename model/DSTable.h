#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"

// The most records a table can hold: record numbers travel as 32-bit
// integers in index orders, sort companions and frequency weights.
constexpr int64_t kDSMaxRecords = INT32_MAX;

// The most columns an imported table may have. Each column is a handful of
// objects (the column, its formats, its link) of a few kilobytes: past this
// a table costs more memory for its columns than any file of it needs, and
// no view can show it.
constexpr int64_t kDSMaxColumns = 100000;

class DSTableWorkingState;

class DSColumn;
class DSDataRoot;

// Abstract entity of one table of a document: a named, ordered collection
// of columns with the same number of records, with what the user builds on
// it (filter sets, pivots and pivot functions, regression models), the link
// to its source, its saved display settings and its frequency-weights
// column. Stored tables are DSDataTable; stacked tables derive from it too.
//
// The ordered collections (columns, filter sets, pivots, aggregations,
// regression models) number their members 0 to n - 1 by "index". Members of
// collections that higher layers own (filter sets, pivots, aggregations,
// models, links) are typed by the store's base class here.
class DSTable : public DSManagedObject {
public:
    DSTable();
    ~DSTable() override;

    // --- Stored attributes
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    std::string name() const { return stringForKey("name"); }
    void setName(const std::string &name) { setStringForKey("name", name); }
    // Category label to hue (0 up to 1); null when none was set.
    DSValue label_colors() const { return valueForKey("label_colors"); }
    void setLabel_colors(const DSValue &colors) { setValueForKey("label_colors", colors); }
    double confidence_level() const { return doubleForKey("confidence_level"); }
    void setConfidence_level(double level) { setDoubleForKey("confidence_level", level); }
    bool multiple_tests_adjust_p() const { return boolForKey("multiple_tests_adjust_p"); }
    void setMultiple_tests_adjust_p(bool f) { setBoolForKey("multiple_tests_adjust_p", f); }
    int64_t multiple_tests_count() const { return int64ForKey("multiple_tests_count"); }
    void setMultiple_tests_count(int64_t n) { setInt64ForKey("multiple_tests_count", n); }
    bool apply_frequency_weights() const { return boolForKey("apply_frequency_weights"); }
    void setApply_frequency_weights(bool f) { setBoolForKey("apply_frequency_weights", f); }
    bool pin_table_filters() const { return boolForKey("pin_table_filters"); }
    void setPin_table_filters(bool f) { setBoolForKey("pin_table_filters", f); }
    bool zoom_to_filtered_values() const { return boolForKey("zoom_to_filtered_values"); }
    void setZoom_to_filtered_values(bool f) { setBoolForKey("zoom_to_filtered_values", f); }
    bool show_category_labels() const { return boolForKey("show_category_labels"); }
    void setShow_category_labels(bool f) { setBoolForKey("show_category_labels", f); }
    bool show_missing_values() const { return boolForKey("show_missing_values"); }
    void setShow_missing_values(bool f) { setBoolForKey("show_missing_values", f); }
    bool repeated_measures() const { return boolForKey("repeated_measures"); }
    void setRepeated_measures(bool f) { setBoolForKey("repeated_measures", f); }
    bool show_paired_differences() const { return boolForKey("show_paired_differences"); }
    void setShow_paired_differences(bool f) { setBoolForKey("show_paired_differences", f); }
    int64_t paired_differences_relative_to() const { return int64ForKey("paired_differences_relative_to"); }
    void setPaired_differences_relative_to(int64_t v) { setInt64ForKey("paired_differences_relative_to", v); }
    int64_t paired_differences_graph_type() const { return int64ForKey("paired_differences_graph_type"); }
    void setPaired_differences_graph_type(int64_t v) { setInt64ForKey("paired_differences_graph_type", v); }
    int64_t covariate_graph_type() const { return int64ForKey("covariate_graph_type"); }
    void setCovariate_graph_type(int64_t v) { setInt64ForKey("covariate_graph_type", v); }
    int64_t bar_chart_type() const { return int64ForKey("bar_chart_type"); }
    void setBar_chart_type(int64_t v) { setInt64ForKey("bar_chart_type", v); }
    int64_t proportion_bar_type() const { return int64ForKey("proportion_bar_type"); }
    void setProportion_bar_type(int64_t v) { setInt64ForKey("proportion_bar_type", v); }
    int64_t show_best_fit_line_mode() const { return int64ForKey("show_best_fit_line_mode"); }
    void setShow_best_fit_line_mode(int64_t v) { setInt64ForKey("show_best_fit_line_mode", v); }
    bool show_constant_hazard_line() const { return boolForKey("show_constant_hazard_line"); }
    void setShow_constant_hazard_line(bool f) { setBoolForKey("show_constant_hazard_line", f); }
    bool show_survival_medians() const { return boolForKey("show_survival_medians"); }
    void setShow_survival_medians(bool f) { setBoolForKey("show_survival_medians", f); }
    bool sort_by_prevalence() const { return boolForKey("sort_by_prevalence"); }
    void setSort_by_prevalence(bool f) { setBoolForKey("sort_by_prevalence", f); }
    bool sort_by_lower_ci() const { return boolForKey("sort_by_lower_ci"); }
    void setSort_by_lower_ci(bool f) { setBoolForKey("sort_by_lower_ci", f); }
    bool sort_ascending() const { return boolForKey("sort_ascending"); }
    void setSort_ascending(bool f) { setBoolForKey("sort_ascending", f); }
    int64_t summary_table_column_mask() const { return int64ForKey("summary_table_column_mask"); }
    void setSummary_table_column_mask(int64_t m) { setInt64ForKey("summary_table_column_mask", m); }
    int64_t covariate_table_column_mask() const { return int64ForKey("covariate_table_column_mask"); }
    void setCovariate_table_column_mask(int64_t m) { setInt64ForKey("covariate_table_column_mask", m); }
    int64_t pivot_input_count() const { return int64ForKey("pivot_input_count"); }
    void setPivot_input_count(int64_t n) { setInt64ForKey("pivot_input_count", n); }

    // --- Relationships
    DSDataRoot *data_root() const;
    void setData_root(DSDataRoot *root);
    const DSObjectSet &columns() const { return objectsForKey("columns"); }
    const DSObjectSet &filter_sets() const { return objectsForOptionalKey("filter_sets"); }
    const DSObjectSet &pivots() const { return objectsForOptionalKey("pivots"); }
    const DSObjectSet &aggregations() const { return objectsForOptionalKey("aggregations"); }
    const DSObjectSet &regression_models() const { return objectsForOptionalKey("regression_models"); }
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    DSManagedObject *data_link() const { return objectForOptionalKey("data_link"); }
    void setData_link(DSManagedObject *link) { setObjectForKey("data_link", link); }
    DSColumn *frequency_weights_column() const;
    // Stores the column, then purges the statistics of every column.
    void setFrequency_weights_column(DSColumn *column);
    DSColumn *sort_by_column() const;
    void setSort_by_column(DSColumn *column);

    // --- Creation
    // The two column masks from the user defaults of the same names.
    virtual void setDefaultValues();
    // Gives the table what every table has (one record-count aggregation,
    // one pivot and one filter set, each when it has none), then sends
    // makeDependencies to every column.
    virtual void makeDependencies();

    // --- Columns
    std::vector<DSColumn *> sortedColumns() const;
    // The column at position i through the lookup table; null outside 0 to
    // n - 1 and for a slot no column fills.
    DSColumn *columnAtIndex(int64_t index);
    // Column name to the columns of that name in index order.
    std::map<std::string, std::vector<DSColumn *>> columnsByName() const;
    // Numbers the column in at position; the caller attaches it (setTable).
    void insertColumn(DSColumn *column, int64_t index);
    // Shifts the columns at or after index by the number of new columns,
    // numbers the new ones in from index, attaches each and sends it
    // makeDependencies.
    void insertNewColumns(const std::vector<DSColumn *> &columns, int64_t index);
    void moveColumnAtIndex(int64_t from, int64_t to);
    // Takes the column at index out of the numbering (index -1, still
    // attached) and returns it.
    DSColumn *removeColumnFromIndex(int64_t index);
    void setupColumnArray();
    void rebuildColumnArray();
    void tearDownColumnArray();
    // While set, a deleted column leaves the numbering of its siblings
    // alone; the caller renumbers, clears the flag and drops the lookup table.
    bool suppressColumnIndexUpdates() const { return suppress_column_index_updates_; }
    void setSuppressColumnIndexUpdates(bool flag) { suppress_column_index_updates_ = flag; }

    // --- The other ordered collections
    DSManagedObject *filterSetAtIndex(int64_t index) const;
    void insertFilterSet(DSManagedObject *filterSet, int64_t index);
    void moveFilterSetAtIndex(int64_t from, int64_t to);
    DSManagedObject *removeFilterSetFromIndex(int64_t index);

    DSManagedObject *aggregationAtIndex(int64_t index) const;
    void insertAggregation(DSManagedObject *aggregation, int64_t index);
    void moveAggregationAtIndex(int64_t from, int64_t to);
    DSManagedObject *removeAggregationFromIndex(int64_t index);
    std::vector<DSManagedObject *> sortedAggregations() const;
    // The column aggregations (entity DSColumnAggregation and kinds) and
    // the computed ones (DSComputedAggregation and kinds), each in order.
    std::vector<DSManagedObject *> sortedColumnAggregations() const;
    std::vector<DSManagedObject *> sortedComputedAggregations() const;

    DSManagedObject *pivotAtIndex(int64_t index) const;
    void insertPivot(DSManagedObject *pivot, int64_t index);
    void movePivotAtIndex(int64_t from, int64_t to);
    DSManagedObject *removePivotFromIndex(int64_t index);
    std::vector<DSManagedObject *> sortedPivots() const;

    DSManagedObject *regressionModelAtIndex(int64_t index) const;
    void insertRegressionModel(DSManagedObject *model, int64_t index);
    void moveRegressionModelAtIndex(int64_t from, int64_t to);
    DSManagedObject *removeRegressionModelFromIndex(int64_t index);
    std::vector<DSManagedObject *> sortedRegressionModels() const;

    // --- Records
    virtual int64_t numberOfRecords() const { return 0; }
    virtual bool is_stacked() const { return false; }
    // Every column appends count empty records. False, with the error of
    // the column that failed, when one cannot store them: the columns
    // already changed are put back, so every column keeps its records.
    [[nodiscard]] virtual bool addRows(int64_t count, DSError *error = nullptr);
    // Every column drops those records (record numbers, ascending); a
    // failure as for addRows.
    [[nodiscard]] virtual bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr);

    // --- Links, inputs and colours
    // data_link when it is an external table link, else null.
    DSManagedObject *external_link() const;
    void addInputTable(DSTable *table);
    // The table of one input (meant for tables with a single input).
    DSTable *input() const;
    // Removes and deletes every input, then adds table unless null.
    void setInput(DSTable *table);
    void replaceHueForLabel(const std::string &label, double hue);

    // --- Working state: the references the document and modules set
    DSManagedObject *active_model() const { return active_model_; }
    void setActive_model(DSManagedObject *model) { active_model_ = model; }
    DSManagedObject *active_pivot() const { return active_pivot_; }
    void setActive_pivot(DSManagedObject *pivot) { active_pivot_ = pivot; }
    DSManagedObject *active_filter_set() const { return active_filter_set_; }
    void setActive_filter_set(DSManagedObject *set) { active_filter_set_ = set; }
    // Applies frequency weights and has a weights column.
    virtual bool isFrequencyWeighted() const;
    // What the table keeps besides what it stores; made when the table is
    // set up and released with its fault. Null only while it is a fault.
    DSTableWorkingState *workingState() const { return working_state_.get(); }
    // One weight per record, or none (0); filled in by the working state.
    virtual int64_t getFrequencyWeights(const int32_t **weights);
    // A deleted column leaves the selections and the covariate set.
    virtual void removeColumnFromSelections(DSColumn *column);
    // Builds the lookup table, then the working state.
    virtual void setupTable();
    // Releases the working state.
    virtual void tearDownTable();

    // --- Document life cycle
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // A table must not be among the tables it is made from: a damaged file
    // could make counting its records recurse without end.
    bool validateStoredValues(std::string *problem) const override;
    void transferTransientRelationshipsFromObject(DSManagedObject *source) override;
    void removeFaultedObjects() override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    void prepareForDeletion() override;

private:
    std::vector<DSColumn *> column_array_;
    bool has_column_array_ = false;
    bool suppress_column_index_updates_ = false;
    DSManagedObject *active_model_ = nullptr;
    DSManagedObject *active_pivot_ = nullptr;
    DSManagedObject *active_filter_set_ = nullptr;
    std::unique_ptr<DSTableWorkingState> working_state_;
};
