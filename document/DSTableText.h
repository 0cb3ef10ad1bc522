#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DSColumn;
class DSTable;

// Records of a table as tab-separated text, the form spreadsheets and
// editors paste: a header line of the column names, then one line per
// record, each line ending in "\n". Numbers are written with every digit
// they need to read back the same (no locale, no grouping), indicators as
// 0 or 1, dates and times in GMT as "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or
// "HH:mm:ss" (times of day), texts as they are with tabs and line breaks
// turned into spaces; a missing value is an empty field.
//
//   std::string text = ds_tab_separated_text(table->sortedColumns(), {0, 4, 17});
std::string ds_tab_separated_text(const std::vector<DSColumn *> &columns, const std::vector<int64_t> &records);
// Every record of the table, every column in order.
std::string ds_tab_separated_text(DSTable *table);
// One field: the value of the column at a record.
std::string ds_tab_separated_field(DSColumn *column, int64_t record);
