#pragma once

#include <functional>
#include <optional>
#include <string>

class DSColumn;
class DSNumericColumn;
class DSNumericPartition;
class DSRange;

// How the bounds of a numeric partition's intervals are written: with the
// column's number format, and for a fixed width with the fraction digits
// the width needs (a width of 0.01 in a format of one digit shows two), so
// that neighbouring bounds never read the same. from and to are the range
// the intervals were cut over. A negative zero reads as zero.
std::function<std::string(double)> ds_partition_bound_format(const DSNumericColumn *column,
                                                             const DSNumericPartition *partition, double from,
                                                             double to);

// A cut-off typed by the user, read with the column's number format ("50%"
// in a percent column is 0.5); none when the format cannot read it.
std::optional<double> ds_read_with_column_format(const DSNumericColumn *column, const std::string &text);

// A range of a text partition as its column's text format writes it,
// shortened by the format: one text when both ends are equal, else both
// joined by an en dash.
std::string ds_text_range_label(DSColumn *column, const DSRange &range);
