#include "DSTableState.h"

#include "DSColumnSelection.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

#include <memory>
#include <unordered_map>

// The working state of each table the document shows, kept here until the
// table keeps its own.
namespace {

std::unordered_map<const DSTable *, std::unique_ptr<DSTableWorkingState>> &states()
{
    static std::unordered_map<const DSTable *, std::unique_ptr<DSTableWorkingState>> map;
    return map;
}

DSTableWorkingState *state(const DSTable *table)
{
    if (!table)
        return nullptr;
    std::unique_ptr<DSTableWorkingState> &slot = states()[table];
    if (!slot) {
        slot = std::make_unique<DSTableWorkingState>(const_cast<DSTable *>(table));
        slot->setup();
    }
    return slot.get();
}

} // namespace

namespace ds_table_state {

uint64_t viewFlags(const DSTable *table) { return table ? state(table)->viewFlags() : 0; }
void setViewFlags(DSTable *table, uint64_t flags)
{
    if (table)
        state(table)->setViewFlags(flags);
}

bool showTable(const DSTable *table) { return table && state(table)->showTable(); }
void setShowTable(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowTable(on);
}
bool showModel(const DSTable *table) { return table && state(table)->showModel(); }
void setShowModel(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowModel(on);
}
bool showRecords(const DSTable *table) { return table && state(table)->showRecords(); }
void setShowRecords(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowRecords(on);
}
bool showSummary(const DSTable *table) { return table && state(table)->showSummary(); }
void setShowSummary(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowSummary(on);
}
bool showPivot(const DSTable *table) { return table && state(table)->showPivot(); }
void setShowPivot(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowPivot(on);
}
bool showModeler(const DSTable *table) { return table && state(table)->showModeler(); }
void setShowModeler(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowModeler(on);
}
bool showPredictor(const DSTable *table) { return table && state(table)->showPredictor(); }
void setShowPredictor(DSTable *table, bool on)
{
    if (table)
        state(table)->setShowPredictor(on);
}

bool show_filters(const DSTable *table) { return table && state(table)->show_filters.value_or(false); }
void setShow_filters(DSTable *table, bool on)
{
    if (table)
        state(table)->show_filters = on;
}
bool show_pivots(const DSTable *table) { return table && state(table)->show_pivots.value_or(false); }
void setShow_pivots(DSTable *table, bool on)
{
    if (table)
        state(table)->show_pivots = on;
}
bool show_results(const DSTable *table) { return table && state(table)->show_results.value_or(false); }
void setShow_results(DSTable *table, bool on)
{
    if (table)
        state(table)->show_results = on;
}
bool edit_data_unlocked(const DSTable *table) { return table && state(table)->edit_data_unlocked; }
void setEdit_data_unlocked(DSTable *table, bool on)
{
    if (table)
        state(table)->edit_data_unlocked = on;
}

bool isFiltering(const DSTable *table) { return table && state(table)->isFiltering(); }

DSColumnSelection *column_selection(DSTable *table) { return table ? &state(table)->column_selection() : nullptr; }

DSColumn *active_column(DSTable *table) { return table ? state(table)->active_column() : nullptr; }

void removeFaultedObjects(DSTable *table)
{
    auto found = states().find(table);
    if (found != states().end())
        found->second->removeFaultedObjects();
}

void forget(const DSTable *table)
{
    states().erase(table);
}

} // namespace ds_table_state
