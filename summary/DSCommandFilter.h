// The records a command must select so that it computes on what the panel
// computes on: the filters of the table's active filter set, written in
// the command's language where their conditions can be, and comments for
// what cannot (filters on time, indicator or computed columns, text
// intervals) and for computed columns the command names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DSColumn;
class DSTable;

struct ds_command_filter {
    // Lines before the command (comments, then the selection).
    std::string before;
    // Lines after it (Stata's restore).
    std::string after;
    // The columns the selection names, for the rename lines.
    std::vector<DSColumn *> columns;
};

ds_command_filter ds_command_filter_for_table(DSTable *table, const std::vector<DSColumn *> &named, int64_t syntax);
