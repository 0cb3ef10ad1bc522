#pragma once

#include <cstdint>

class DSColumn;
class DSColumnSelection;
class DSTable;

// The transient working state of a table that the document reads and sets:
// the view flags that choose the module, the filters, pivots and results
// panes, the editing padlock and the column selection. Three groups of
// view flags, one byte each; setting a member of a group clears the rest of
// its byte, so at most one member of a group is on.
namespace ds_table_state {

uint64_t viewFlags(const DSTable *table);
void setViewFlags(DSTable *table, uint64_t flags);
bool showTable(const DSTable *table);
void setShowTable(DSTable *table, bool flag);
bool showModel(const DSTable *table);
void setShowModel(DSTable *table, bool flag);
bool showRecords(const DSTable *table);
void setShowRecords(DSTable *table, bool flag);
bool showSummary(const DSTable *table);
void setShowSummary(DSTable *table, bool flag);
bool showPivot(const DSTable *table);
void setShowPivot(DSTable *table, bool flag);
bool showModeler(const DSTable *table);
void setShowModeler(DSTable *table, bool flag);
bool showPredictor(const DSTable *table);
void setShowPredictor(DSTable *table, bool flag);

bool show_filters(const DSTable *table);
void setShow_filters(DSTable *table, bool flag);
bool show_pivots(const DSTable *table);
void setShow_pivots(DSTable *table, bool flag);
bool show_results(const DSTable *table);
void setShow_results(DSTable *table, bool flag);
bool edit_data_unlocked(const DSTable *table);
void setEdit_data_unlocked(DSTable *table, bool flag);
// The filters apply: shown, or pinned to the table.
bool isFiltering(const DSTable *table);

DSColumnSelection *column_selection(DSTable *table);
// The only selected column; null unless exactly one is selected.
DSColumn *active_column(DSTable *table);

// Drops faulted members of the selections (after an undo).
void removeFaultedObjects(DSTable *table);

} // namespace ds_table_state
