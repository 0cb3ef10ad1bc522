/*
 * Builds the product of two column variables: its cells, their labels and flags, and its matrix
 * columns. Cells are numbered row by row, with the second input's category running fastest, and
 * estimates, matrix columns and combined bins all share that numbering. The inputs must have
 * written their columns and had their ranges set first, because the products are computed from
 * those columns. Which cells count as regressors depends on the inputs' base categories and on
 * whether each input is in the model; the flags, the counts and the list of independent columns
 * each apply that rule and must be changed together.
 */
#include "DSExplanatoryInteractionVariable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DSColumn.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_column_index.h"
#include "ds_parallel.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int64_t unique_values(DSExplanatoryColumnVariable *input)
{
    // A non-categorical input counts as 1, so the product of the two counts is the number of cells
    // in every case.
    return input->hasCategories() && input->column() ? input->column()->numberOfUniqueValues() : 1;
}

int64_t range_length(const DSExplanatoryColumnVariable *input)
{
    // A numeric input may own several columns for its powers, but only its first enters the
    // product, hence 1 and not the range's length.
    return input->hasCategories() ? input->temp_matrix_col_range.length : 1;
}

int64_t records(const DSExplanatoryColumnVariable *input)
{
    const DSTable *table = input->column() ? input->column()->table() : nullptr;
    return table ? table->numberOfRecords() : 0;
}
} // namespace

std::vector<DSExplanatoryColumnVariable *> DSExplanatoryInteractionVariable::sortedInputs() const
{
    std::vector<DSExplanatoryColumnVariable *> list;
    for (DSManagedObject *o : inputs().toVector())
        if (auto *v = dynamic_cast<DSExplanatoryColumnVariable *>(o))
            list.push_back(v);
    // Callers need just one emptiness test: a list that is not empty holds exactly two column
    // variables.
    if (list.size() != 2)
        return {};
    // After the sort and the swap below, a categorical first input implies that both are. That is
    // why other methods may test the second input alone to find the mixed case.
    std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->index() < b->index(); });
    // A non-categorical input always comes first.
    if (list[0]->hasCategories() && !list[1]->hasCategories())
        std::swap(list[0], list[1]);
    return list;
}

DSExplanatoryColumnVariable *DSExplanatoryInteractionVariable::input1() const
{
    auto list = sortedInputs();
    return list.empty() ? nullptr : list[0];
}

DSExplanatoryColumnVariable *DSExplanatoryInteractionVariable::input2() const
{
    auto list = sortedInputs();
    return list.empty() ? nullptr : list[1];
}

std::string DSExplanatoryInteractionVariable::name() const
{
    auto list = sortedInputs();
    return list.empty() ? std::string() : list[0]->name() + " \u00D7 " + list[1]->name();
}

bool DSExplanatoryInteractionVariable::hasCategories() const
{
    auto list = sortedInputs();
    return !list.empty() && (list[0]->hasCategories() || list[1]->hasCategories());
}

bool DSExplanatoryInteractionVariable::isInDesign() const
{
    auto list = sortedInputs();
    return DSExplanatoryVariable::isInDesign() && !list.empty() && list[0]->is_included() && list[1]->is_included();
}

void DSExplanatoryInteractionVariable::forceSetUpEstimates()
{
    DSExplanatoryVariable::forceSetUpEstimates();
    auto list = sortedInputs();
    if (list.empty())
        return;
    std::vector<std::unique_ptr<DSRegressionEstimate>> sides[2];
    for (int s = 0; s < 2; s++) {
        if (list[s]->hasCategories()) {
            sides[s] = list[s]->estimatesForCategoryColumn(list[s]->column());
        } else {
            auto e = std::make_unique<DSRegressionEstimate>();
            e->variable = list[s];
            e->label = list[s]->name();
            sides[s].push_back(std::move(e));
        }
    }
    const int64_t K1 = int64_t(sides[0].size()), K2 = int64_t(sides[1].size());
    for (int64_t i = 0; i < K1; i++)
        for (int64_t j = 0; j < K2; j++) {
            DSRegressionEstimate *e = addEstimate();
            // With K1 = 2 and K2 = 3, the cell (1, 2) gets index 5. lda keeps the row length, so
            // the pair can be recovered from the index later.
            e->index = i * K2 + j;
            e->lda = K2;
            if (list[0]->hasCategories() && list[1]->hasCategories())
                e->label = "(" + sides[0][size_t(i)]->longValue().value_or("") + ", " +
                           sides[1][size_t(j)]->longValue().value_or("") + ")";
            else if (list[1]->hasCategories())
                e->label = list[0]->name() + " \u00D7 " + sides[1][size_t(j)]->longValue().value_or("");
            else
                e->label = name();
        }
    // Must come last, since it reads the index and lda of the finished estimates.
    refreshOmittedCells();
}

void DSExplanatoryInteractionVariable::refreshOmittedCells()
{
    auto list = sortedInputs();
    if (list.empty())
        return;
    DSExplanatoryColumnVariable *in1 = list[0], *in2 = list[1];
    const bool cat1 = in1->hasCategories(), cat2 = in2->hasCategories();
    for (auto &e : estimates()) {
        const int64_t index = e->index.value_or(0);
        int64_t a = 0, b = 0;
        if (cat1 && cat2) {
            // Undoes the numbering of forceSetUpEstimates: index 5 with lda 3 gives a = 1 and b =
            // 2.
            a = index / e->lda;
            b = index % e->lda;
        } else if (cat2) {
            b = index;
        }
        // The cat tests matter because a non-categorical side leaves its number at 0, which would
        // otherwise look like a base of 0.
        const bool c1 = cat1 && a == in1->omitted_category();
        const bool c2 = cat2 && b == in2->omitted_category();
        // A cell is dropped when it repeats a main effect that is in the
        // model; the cell of both bases always is.
        e->is_omitted_interaction = (c1 && c2) || (c1 && in2->is_included()) || (c2 && in1->is_included());
    }
}

int64_t DSExplanatoryInteractionVariable::numberOfRegressorsForInputs(DSExplanatoryColumnVariable *in1, int64_t c1,
                                                                      DSExplanatoryColumnVariable *in2, int64_t c2)
{
    const bool i1 = in1->is_included(), i2 = in2->is_included();
    // Closed form of the omission rule. For 3 by 4 categories there are 12 cells: both inputs
    // included leaves 12 - 2 - 4 = 6, only the first 12 - 2 - 1 = 9, only the second 12 - 4 = 8,
    // and neither 12 - 1 = 11.
    if (in1->hasCategories() && in2->hasCategories())
        return c1 * c2 + (i1 ? 1 - c1 : 0) + (i2 ? -c2 : -1);
    // Here c1 is 1. When the first input is in the model, the cells of all categories would add up
    // to its own column, so one is dropped: 4 categories give 3 terms, or 4 without that main
    // effect.
    if (in2->hasCategories())
        return i1 ? c1 * c2 - 1 : c1 * c2;
    return c1 * c2;
}

int64_t DSExplanatoryInteractionVariable::numberOfRegressors(bool all)
{
    auto list = sortedInputs();
    if (list.empty())
        return 0;
    // Counts distinct values in the columns and so needs no matrix, unlike
    // cachedNumberOfRegressors, which takes the widths of the inputs' matrix ranges.
    const int64_t c1 = unique_values(list[0]), c2 = unique_values(list[1]);
    return all ? c1 * c2 : numberOfRegressorsForInputs(list[0], c1, list[1], c2);
}

int64_t DSExplanatoryInteractionVariable::cachedNumberOfRegressors() const
{
    auto list = sortedInputs();
    if (list.empty())
        return 0;
    return numberOfRegressorsForInputs(list[0], range_length(list[0]), list[1], range_length(list[1]));
}

int64_t DSExplanatoryInteractionVariable::addDataToMatrix(double *matrix, int64_t offset, const int32_t *,
                                                          int64_t stride)
{
    auto list = sortedInputs();
    if (list.empty())
        return 0;
    DSExplanatoryColumnVariable *in1 = list[0], *in2 = list[1];
    // The row count comes from the first input's table. The lookup argument goes unused because
    // the inputs' columns are already in matrix row order.
    const int64_t N = records(in1);
    double *out = matrix + offset;
    // A non-categorical input stands by its first matrix column, the value itself.
    const double *first1 = matrix + in1->temp_matrix_col_range.location * stride;
    const double *first2 = matrix + in2->temp_matrix_col_range.location * stride;
    int64_t written = 0;
    // Rows in chunks at once, as the inputs' columns were written.
    auto rows = [N](auto &&body) {
        ds_parallel_for(24, uint64_t(N), [&](unsigned, int64_t from, int64_t to) { body(from, to); });
    };
    if (in1->hasCategories() && in2->hasCategories()) {
        const int64_t B1 = in1->temp_matrix_col_range.length, B2 = in2->temp_matrix_col_range.length;
        rows([&](int64_t from, int64_t to) {
            for (int64_t i = 0; i < B1; i++)
                for (int64_t j = 0; j < B2; j++) {
                    // Both factors are 0 or 1, so the product is 1 just where a record belongs to
                    // both categories. The base cells are written too and are left out later by
                    // populateIndependentColumnsBuffer.
                    double *column = out + (i * B2 + j) * stride;
                    const double *a = first1 + i * stride, *b = first2 + j * stride;
                    for (int64_t r = from; r < to; r++)
                        column[r] = a[r] * b[r];
                }
        });
        written = B1 * B2;
    } else if (in2->hasCategories()) {
        const int64_t B2 = in2->temp_matrix_col_range.length;
        rows([&](int64_t from, int64_t to) {
            for (int64_t j = 0; j < B2; j++) {
                double *column = out + j * stride;
                const double *b = first2 + j * stride;
                // The 0/1 column acts as a switch for the value: 2.5 in bin 1 of 3 gives the row
                // 0, 2.5, 0.
                for (int64_t r = from; r < to; r++)
                    column[r] = b[r] != 0.0 ? first1[r] : 0.0;
            }
        });
        written = B2;
    } else {
        rows([&](int64_t from, int64_t to) {
            for (int64_t r = from; r < to; r++)
                out[r] = first1[r] * first2[r];
        });
        written = 1;
    }
    forceSetUpEstimates();
    return written;
}

int64_t DSExplanatoryInteractionVariable::populateIndependentColumnsBuffer(int32_t *columns)
{
    auto list = sortedInputs();
    if (list.empty())
        return 0;
    DSExplanatoryColumnVariable *in1 = list[0], *in2 = list[1];
    const int64_t L = temp_matrix_col_range.location;
    int64_t count = 0;
    // The loop order and the skip test must agree with refreshOmittedCells and
    // numberOfRegressorsForInputs. With L = 10, sizes 2 and 3, both bases 0 and both inputs
    // included, columns 14 and 15 remain, matching the count 6 - 1 - 3 = 2.
    if (in1->hasCategories() && in2->hasCategories()) {
        const int64_t s1 = range_length(in1), s2 = range_length(in2);
        const int64_t o1 = in1->omitted_category(), o2 = in2->omitted_category();
        for (int64_t i = 0; i < s1; i++)
            for (int64_t j = 0; j < s2; j++) {
                if ((i == o1 && j == o2) || (i == o1 && in2->is_included()) || (j == o2 && in1->is_included()))
                    continue;
                columns[count++] = int32_t(L + i * s2 + j);
            }
    } else if (in2->hasCategories()) {
        const int64_t s2 = range_length(in2);
        // Without the first input's main effect the base category's column stays in, since nothing
        // else in this pair carries that slope.
        for (int64_t j = 0; j < s2; j++)
            if (!(j == in2->omitted_category() && in1->is_included()))
                columns[count++] = int32_t(L + j);
    } else {
        columns[count++] = int32_t(L);
    }
    return count;
}

bool DSExplanatoryInteractionVariable::addDataToVector(double *values, int64_t count)
{
    auto list = sortedInputs();
    if (list.empty())
        return false;
    DSExplanatoryColumnVariable *in1 = list[0], *in2 = list[1];
    // A category paired with a measured value has no single number per record, so the mixed case
    // is refused.
    if (in1->hasCategories() != in2->hasCategories())
        return false;
    std::vector<double> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    // Both inputs are read into temporaries, so values is untouched when either of them fails.
    if (!in1->addDataToVector(a.data(), count) || !in2->addDataToVector(b.data(), count))
        return false;
    if (in1->hasCategories()) {
        const int32_t *bins = nullptr;
        int64_t B2 = 0;
        // Only the number of bins is needed from this call; the bins themselves are already in b.
        in2->column()->getIndexedValues(&bins, &B2);
        // Combines two bins into one cell number: bins 1 and 2 with B2 = 3 give 5, the index of
        // that cell's estimate. A NaN on either side makes the result NaN, so a record missing in
        // one input has no cell.
        for (int64_t i = 0; i < count; i++)
            values[i] = a[size_t(i)] * double(B2) + b[size_t(i)];
    } else {
        for (int64_t i = 0; i < count; i++)
            values[i] = 1.0 * a[size_t(i)] * b[size_t(i)];
    }
    return true;
}
