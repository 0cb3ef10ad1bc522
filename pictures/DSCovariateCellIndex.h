// The cell of every record of a table by a categorical covariate: the
// counted categories (the chosen ones, or every non-empty one) get cells
// 0 ... d - 1 in the summary's order, the other non-missing categories the
// cell "Other" (d), and missing or absent categories a number past the
// cells. The covariate pictures that split records into groups share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
