// What the recode sheet does to a recoded column, without a window: the
// rows of its input's distinct values, the code and labels of each row, a
// numbering of the values in order and the clearing of every code. Codes
// and labels are written as they are edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DSColumn;
class DSNumericRecodeColumn;

namespace ds_recode_editing {

// One distinct value of the input.
struct Row {
    std::string key;   // the value's key in the mapping and in the input's labels
    std::string shown; // the value as the sheet shows it
    bool missing = false;
};

// A new recode of the input, titled "New Recode of <name>" and treated as
// categories; it goes into the table only when saved (insert).
DSNumericRecodeColumn *newRecode(DSColumn *input);
// After its input, in the input's table.
void insert(DSNumericRecodeColumn *column);

// Numbers: their distinct values (the missing one as the empty key); texts:
// their distinct texts (a missing text as the empty text); an indicator: 0
// and 1. No rows for an input of another kind.
std::vector<Row> rows(DSNumericRecodeColumn *column);

std::optional<int64_t> code(DSNumericRecodeColumn *column, const Row &row);
// A number stores its integer part; none (what is not a number) or NaN
// removes the value's code.
void setCode(DSNumericRecodeColumn *column, const Row &row, std::optional<double> code);
// The input's label of the value, and of the code on the recoded column.
std::string inputLabel(DSNumericRecodeColumn *column, const Row &row);
void setInputLabel(DSNumericRecodeColumn *column, const Row &row, const std::string &label);
std::string outputLabel(DSNumericRecodeColumn *column, const Row &row);
// False, changing nothing, for a value without a code.
bool setOutputLabel(DSNumericRecodeColumn *column, const Row &row, const std::string &label);

// Numbers the values 1, 2, ... in row order, skipping the missing row; a
// value that has a code keeps it and the numbering goes on after it. A new
// code is labelled with the input's label of the value, or a text value
// itself.
void smartRecode(DSNumericRecodeColumn *column, const std::vector<Row> &rows);
// Every code and every label of the recoded column go.
void clear(DSNumericRecodeColumn *column);
// Whether there is a code to save.
bool hasCodes(DSNumericRecodeColumn *column);

// The sheet's columns, left to right.
enum Column : int { InputValue = 0, InputLabel = 1, OutputValue = 2, OutputLabel = 3 };
// How an edit of a cell ended.
enum class Movement { Tab, Return, Other };
// Where editing goes after an edit of a cell: on to a cell (after the
// sheet's refresh, which makes a new code's label editable), nowhere, or
// the table's own way (an edit this does not speak of).
struct NextEdit {
    enum Kind { Default, Stop, Cell } kind = Default;
    int row = -1;
    int column = -1;
};
// Tab after a code goes to its label; Tab after a label to the next row's
// code; Return to the same column of the next row. The last row stops.
NextEdit nextEdit(int row, int column, Movement movement, int rows);

} // namespace ds_recode_editing
