#include "DSTableState.h"

#include "DSColumnSelection.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

// The table owns its working state; a faulted table has none and answers
// the initial values.
namespace {

DSTableWorkingState *state(const DSTable *table)
{
    return table ? table->workingState() : nullptr;
}

} // namespace

namespace ds_table_state {

uint64_t viewFlags(const DSTable *table) { return state(table) ? state(table)->viewFlags() : 0; }
void setViewFlags(DSTable *table, uint64_t flags)
{
    if (DSTableWorkingState *s = state(table))
        s->setViewFlags(flags);
}

bool showTable(const DSTable *table) { return state(table) && state(table)->showTable(); }
void setShowTable(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowTable(on);
}
bool showModel(const DSTable *table) { return state(table) && state(table)->showModel(); }
void setShowModel(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowModel(on);
}
bool showRecords(const DSTable *table) { return state(table) && state(table)->showRecords(); }
void setShowRecords(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowRecords(on);
}
bool showSummary(const DSTable *table) { return state(table) && state(table)->showSummary(); }
void setShowSummary(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowSummary(on);
}
bool showPivot(const DSTable *table) { return state(table) && state(table)->showPivot(); }
void setShowPivot(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowPivot(on);
}
bool showModeler(const DSTable *table) { return state(table) && state(table)->showModeler(); }
void setShowModeler(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowModeler(on);
}
bool showPredictor(const DSTable *table) { return state(table) && state(table)->showPredictor(); }
void setShowPredictor(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->setShowPredictor(on);
}

bool show_filters(const DSTable *table) { return state(table) && state(table)->show_filters.value_or(false); }
void setShow_filters(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->show_filters = on;
}
bool show_pivots(const DSTable *table) { return state(table) && state(table)->show_pivots.value_or(false); }
void setShow_pivots(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->show_pivots = on;
}
bool show_results(const DSTable *table) { return state(table) && state(table)->show_results.value_or(false); }
void setShow_results(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->show_results = on;
}
bool edit_data_unlocked(const DSTable *table) { return state(table) && state(table)->edit_data_unlocked; }
void setEdit_data_unlocked(DSTable *table, bool on)
{
    if (DSTableWorkingState *s = state(table))
        s->edit_data_unlocked = on;
}

bool isFiltering(const DSTable *table) { return state(table) && state(table)->isFiltering(); }

DSColumnSelection *column_selection(DSTable *table) { return table ? &state(table)->column_selection() : nullptr; }

DSColumn *active_column(DSTable *table) { return state(table) ? state(table)->active_column() : nullptr; }

void removeFaultedObjects(DSTable *table)
{
    if (DSTableWorkingState *s = state(table))
        s->removeFaultedObjects();
}

} // namespace ds_table_state
