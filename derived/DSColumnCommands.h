// What the column menu and the arithmetic sheets do to a table, without a
// window: each command makes its new columns in the table's context, gives
// them their defaults and inputs and inserts each right after its own input
// (the input's index read afresh for every insertion), or changes a column of
// the command's kind in place. Each answers the new and changed columns, in
// the order of the columns it was given, for the window to select.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DSColumn;
class DSTable;

namespace ds_column_commands {

// ---- Item tags of the choice submenus
// Raise to power: |t| > 10 stands for t / 100 (50 is a square root), else t
// itself; 0 opens the sheet.
double exponentForTag(int64_t tag);
// Take logarithm: the base is t / 10 and the last decimal digit is the
// increment flag (0 natural logarithm, 1 of 1 + x, 20 base 2, 100 base 10,
// 101 base 10 of 1 + x).
void logarithmForTag(int64_t tag, double *base, bool *increment);
// Whether a column's parameter matches an item (the check marks).
bool powerMatchesTag(double exponent, int64_t tag);
bool logarithmMatchesTag(double base, bool increment, int64_t tag);

// ---- Choice submenus and the power sheet
std::vector<DSColumn *> power(const std::vector<DSColumn *> &columns, double exponent);
std::vector<DSColumn *> logarithm(const std::vector<DSColumn *> &columns, double base, bool increment);
std::vector<DSColumn *> rounded(const std::vector<DSColumn *> &columns, int64_t method);
std::vector<DSColumn *> quantiles(const std::vector<DSColumn *> &columns, int64_t count);

// ---- Column-list submenus and the scale sheets
// dividend / divisor for every numeric column.
std::vector<DSColumn *> divideBy(const std::vector<DSColumn *> &columns, DSColumn *divisor);
std::vector<DSColumn *> multiplyBy(const std::vector<DSColumn *> &columns, DSColumn *factor);
std::vector<DSColumn *> subtract(const std::vector<DSColumn *> &columns, DSColumn *subtrahend);
// A scaled column over every numeric column (invert divides); with
// only_new false a scaled column of the same direction gets the scalar.
std::vector<DSColumn *> scale(const std::vector<DSColumn *> &columns, double scalar, bool invert, bool change_existing);

// ---- The column menu's own actions
// One sum over the summable columns, after the last column given.
std::vector<DSColumn *> sum(const std::vector<DSColumn *> &columns);
std::vector<DSColumn *> standardized(const std::vector<DSColumn *> &columns);
std::vector<DSColumn *> leadingDigits(const std::vector<DSColumn *> &columns);
std::vector<DSColumn *> wordCounts(const std::vector<DSColumn *> &columns);
std::vector<DSColumn *> characterCounts(const std::vector<DSColumn *> &columns);
// One tuple of all the columns, after the last one.
std::vector<DSColumn *> tuple(const std::vector<DSColumn *> &columns);
// ---- Concatenations of the text columns among those given
// The separator of a Concatenate item: 30 ", ", 32 and above the character
// of that code, any other tag none; false for -1, which opens the sheet.
bool separatorForConcatenateTag(int64_t tag, std::string *separator);
// One concatenation after the last column given; nothing without a text
// column.
std::vector<DSColumn *> concatenate(const std::vector<DSColumn *> &columns, const std::string &separator);
// Sets a concatenation's separator and purges what follows from it.
std::vector<DSColumn *> setSeparator(DSColumn *concatenation, const std::string &separator);
// ---- Conversions of stored columns
// Whether the column holds its own values (numbers, texts or times).
bool isStoredColumn(const DSColumn *column);
// Each stored column made anew as stored numbers (from texts) or dates (texts
// read with the date pattern): same name, place, settings, text format and
// source link; the old column and what is computed from it go. A column
// whose values can't be carried over (or already of the kind) stays as it
// was and is counted in failed.
std::vector<DSColumn *> convertToNumbers(const std::vector<DSColumn *> &columns, int64_t *failed);
std::vector<DSColumn *> convertToDates(const std::vector<DSColumn *> &columns, const std::string &pattern,
                                       int64_t *failed);
// Deep copies of stored columns, each right after its original.
std::vector<DSColumn *> duplicate(const std::vector<DSColumn *> &columns);
// Deletes the columns (what is computed from them follows); answers the
// former index of a single column, else -1.
int64_t remove(const std::vector<DSColumn *> &columns);

// ---- Constant columns, after the table's active column (or last)
DSColumn *numericConstant(DSTable *table, double value);
DSColumn *textConstant(DSTable *table, const std::string &value);
// A date: the start of the day of the local time (seconds since 2001 GMT
// plus the zone's offset); a time of day: the hour of t.
DSColumn *dateConstant(DSTable *table, double local_time);
DSColumn *timeOfDayConstant(DSTable *table, double seconds_since_midnight);
// Where a new constant goes: after the active column, else last.
int64_t constantInsertionIndex(DSTable *table);

} // namespace ds_column_commands
