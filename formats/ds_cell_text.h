// The number that a text typed into a cell stands for, read the same way by
// every view that edits numbers.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

class DSNumberFormatterICU;

// A cell format's own reader: the number of the whole text, or none.
using DSCellTextReader = std::function<std::optional<double>(std::string_view)>;

// The number of a typed text: the cell format's reader first (when there is
// one), then the locale's plain decimal numbers of `decimal` (grouping
// allowed), then the C form of a number read without the locale (blanks
// around it allowed). The whole text must be the number: "12.5 kg" or
// "1:30" is no number. NaN for the empty text (the value is cleared); no
// value for a text that is no number (the caller refuses it).
std::optional<double> ds_number_from_cell_text(std::string_view text, const DSCellTextReader &read,
                                               const DSNumberFormatterICU *decimal);

// The C form of a number filling the whole text but for blanks around it
// (a leading '+' allowed), read without the locale; NaN when it is none.
double ds_scan_cell_double(std::string_view text);
