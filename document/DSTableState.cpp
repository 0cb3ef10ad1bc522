#include "DSTableState.h"

#include "DSColumnSelection.h"
#include "DSTable.h"

#include <memory>
#include <unordered_map>

namespace {

struct State {
    uint64_t view_flags = ds_table_state::initial_view_flags;
    bool show_filters = false;
    bool show_pivots = false;
    bool show_results = false;
    bool edit_data_unlocked = false;
    std::unique_ptr<DSColumnSelection> column_selection;
};

std::unordered_map<const DSTable *, State> &states()
{
    static std::unordered_map<const DSTable *, State> map;
    return map;
}

State &state(const DSTable *table)
{
    return states()[table];
}

bool flag(const DSTable *table, uint64_t bit)
{
    return table && (ds_table_state::viewFlags(table) & bit) != 0;
}

// Clears the byte of the group, then sets the member's bit when asked.
void setFlag(DSTable *table, uint64_t bit, uint64_t byte_mask, bool on)
{
    if (!table)
        return;
    uint64_t flags = ds_table_state::viewFlags(table) & ~byte_mask;
    if (on)
        flags |= bit;
    ds_table_state::setViewFlags(table, flags);
}

} // namespace

namespace ds_table_state {

uint64_t viewFlags(const DSTable *table)
{
    return table ? state(table).view_flags : 0;
}

void setViewFlags(DSTable *table, uint64_t flags)
{
    if (table)
        state(table).view_flags = flags;
}

bool showTable(const DSTable *table) { return flag(table, 1); }
void setShowTable(DSTable *table, bool on) { setFlag(table, 1, 0xFF, on); }
bool showModel(const DSTable *table) { return flag(table, 2); }
void setShowModel(DSTable *table, bool on) { setFlag(table, 2, 0xFF, on); }
bool showRecords(const DSTable *table) { return flag(table, 256); }
void setShowRecords(DSTable *table, bool on) { setFlag(table, 256, 0xFF00, on); }
bool showSummary(const DSTable *table) { return flag(table, 512); }
void setShowSummary(DSTable *table, bool on) { setFlag(table, 512, 0xFF00, on); }
bool showPivot(const DSTable *table) { return flag(table, 1024); }
void setShowPivot(DSTable *table, bool on) { setFlag(table, 1024, 0xFF00, on); }
bool showModeler(const DSTable *table) { return flag(table, 65536); }
void setShowModeler(DSTable *table, bool on) { setFlag(table, 65536, 0xFF0000, on); }
bool showPredictor(const DSTable *table) { return flag(table, 131072); }
void setShowPredictor(DSTable *table, bool on) { setFlag(table, 131072, 0xFF0000, on); }

bool show_filters(const DSTable *table) { return table && state(table).show_filters; }
void setShow_filters(DSTable *table, bool on)
{
    if (table)
        state(table).show_filters = on;
}
bool show_pivots(const DSTable *table) { return table && state(table).show_pivots; }
void setShow_pivots(DSTable *table, bool on)
{
    if (table)
        state(table).show_pivots = on;
}
bool show_results(const DSTable *table) { return table && state(table).show_results; }
void setShow_results(DSTable *table, bool on)
{
    if (table)
        state(table).show_results = on;
}
bool edit_data_unlocked(const DSTable *table) { return table && state(table).edit_data_unlocked; }
void setEdit_data_unlocked(DSTable *table, bool on)
{
    if (table)
        state(table).edit_data_unlocked = on;
}

bool isFiltering(const DSTable *table)
{
    return table && (show_filters(table) || table->pin_table_filters());
}

DSColumnSelection *column_selection(DSTable *table)
{
    if (!table)
        return nullptr;
    State &s = state(table);
    if (!s.column_selection)
        s.column_selection = std::make_unique<DSColumnSelection>();
    return s.column_selection.get();
}

DSColumn *active_column(DSTable *table)
{
    DSColumnSelection *selection = column_selection(table);
    if (!selection || selection->count() != 1)
        return nullptr;
    return (*selection)[0];
}

void forget(const DSTable *table)
{
    states().erase(table);
}

} // namespace ds_table_state
