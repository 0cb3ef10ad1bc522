// The cell of every record of a table by one covariate, and the cells'
// labels. A categorical covariate: the counted categories (the chosen ones,
// or every non-empty one) get cells 0 ... d - 1 in the summary's order, the
// other non-missing categories the cell "Other" (d), and missing or absent
// categories a number past the cells. A time covariate: one cell per period
// between neighbouring cut-off times, earliest first. A text covariate: one
// cell per range of its partition. A record in no cell gets a number at or
// past the number of cells. The covariate pictures that split records into
// groups share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSRange.h"

class DSColumn;
class DSColumnCategory;
class DSColumnSummary;

// Fills index (one entry per record of the covariate) and, when given, the
// labels of the cells; answers the number of cells: d + 1 with chosen
// categories ("Other" last), else d.
int64_t ds_populate_category_cells(std::vector<int32_t> &index, std::vector<std::string> *labels,
                                   DSColumn *covariate,
                                   const std::vector<std::shared_ptr<DSColumnCategory>> &chosen,
                                   const DSColumnSummary &summary);

// The non-missing categories of the summary that hold records.
int64_t ds_nonmissing_category_count(const DSColumnSummary &summary);

// The include mask (null keeps every record) narrowed to the records in
// which the column has a value; one bit per record of the column's table.
std::vector<uint8_t> ds_nonmissing_mask(DSColumn *column, const uint8_t *mask, uint64_t length);

bool ds_is_time_column(DSColumn *column);
bool ds_is_text_column(DSColumn *column);

// All boundaries of the periods of a time covariate's partition over its
// values in the include mask; none without a partition.
std::vector<double> ds_time_covariate_cutoffs(DSColumn *covariate, const uint8_t *mask, uint64_t length);
// The index cut-offs of a text covariate's partition and their
// displayable ranges; none without a partition.
void ds_text_covariate_ranges(DSColumn *covariate, std::vector<double> &cutoffs, std::vector<DSRange> &ranges);

// cutoffs: the k boundaries of the k - 1 periods; records outside the mask
// or without a time get k - 1.
int64_t ds_populate_time_cells(std::vector<int32_t> &index, std::vector<std::string> *labels, DSColumn *covariate,
                               const std::vector<double> &cutoffs, const uint8_t *mask, uint64_t length);
// One cell per range; records outside the mask or missing get past them.
int64_t ds_populate_text_cells(std::vector<int32_t> &index, std::vector<std::string> *labels, DSColumn *covariate,
                               const std::vector<double> &cutoffs, const std::vector<DSRange> &ranges,
                               const uint8_t *mask, uint64_t length);
