/*
 * Turns a covariate column into one cell number per record, so that records can be grouped by
 * category, by period or by range of text values. Categories are numbered from a column summary,
 * while periods and text ranges need boundaries first: ds_time_covariate_cutoffs or
 * ds_text_covariate_ranges derives them from the covariate's partition, and the matching populate
 * function then assigns the records. The populate functions clear their outputs, fill the index
 * and optional labels, and return the number of cells. The record mask is applied for periods and
 * text ranges through ds_nonmissing_mask, but category cells ignore it.
 */
#include "DSCovariateCellIndex.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"
#include "ds_bins.h"
#include "ds_time_units.h"

namespace {

std::string label_of(DSColumn *covariate, const DSColumnCategory &category)
{
    // A numeric category without a label reads "name = value".
    if (!category.label && dynamic_cast<DSNumericColumn *>(covariate))
        return covariate->name() + " = " + category.formattedValue();
    // A null covariate also ends here, since the cast of a null pointer yields null.
    return category.formattedValue();
}

} // namespace

// Uses the same test as the numbering in ds_populate_category_cells when nothing is chosen. The
// two must agree, or cell numbers there could run past the count returned.
int64_t ds_nonmissing_category_count(const DSColumnSummary &summary)
{
    int64_t n = 0;
    for (const auto &category : summary.nonempty_categories)
        n += !category->is_missing && category->count > 0 ? 1 : 0;
    return n;
}

// With nothing chosen, each non-missing category with records gets its own cell. With a choice,
// the other non-missing categories share one further cell. Missing records get the number equal to
// the returned count, so an array sized by that count has no slot for them.
int64_t ds_populate_category_cells(std::vector<int32_t> &index, std::vector<std::string> *labels,
                                   DSColumn *covariate,
                                   const std::vector<std::shared_ptr<DSColumnCategory>> &chosen,
                                   const DSColumnSummary &summary)
{
    index.clear();
    if (labels)
        labels->clear();
    const int32_t *values = nullptr;
    int64_t bins = 0;
    // Without a covariate the index stays empty, but the count and labels still follow the
    // summary.
    const int64_t n = covariate ? covariate->getIndexedValues(&values, &bins) : 0;
    // The chosen categories that count: present among the non-empty ones
    // and not missing.
    std::vector<int64_t> counted;
    for (const auto &c : chosen) {
        // Matching is by category index, not by pointer, so the chosen objects need not be the
        // summary's own.
        const auto it = std::find_if(summary.nonempty_categories.begin(), summary.nonempty_categories.end(),
                                     [&](const auto &s) { return s->index == c->index; });
        if (it != summary.nonempty_categories.end() && !(*it)->is_missing)
            counted.push_back(c->index);
    }
    const bool some_chosen = !chosen.empty();
    const int32_t d = int32_t(some_chosen ? counted.size() : size_t(ds_nonmissing_category_count(summary)));
    // With two counted choices, they take cells 0 and 1, the rest 2 and missing records 3, and 3
    // is returned. With no choice and three categories, the cells are 0 to 2, missing is 3, and 3
    // is returned again.
    const int32_t missing_cell = some_chosen ? d + 1 : d;
    // Starting from the missing cell covers codes that have no entry among the non-empty
    // categories.
    std::vector<int32_t> map(size_t(std::max<int64_t>(bins, 0)), missing_cell);
    int32_t next = 0;
    for (const auto &category : summary.nonempty_categories) {
        // An index outside the bins would write beyond the map.
        if (category->index < 0 || category->index >= bins)
            continue;
        int32_t cell;
        if (category->is_missing)
            cell = missing_cell;
        else if (!some_chosen)
            cell = category->count > 0 ? next++ : missing_cell;
        else if (std::find(counted.begin(), counted.end(), category->index) != counted.end())
            cell = next++;
        else
            cell = d;
        map[size_t(category->index)] = cell;
        // Cells are handed out in this loop's order, so here each label lands at the position of
        // its cell number.
        if (labels && !some_chosen && cell < d)
            labels->push_back(label_of(covariate, *category));
    }
    if (labels && some_chosen) {
        // The chosen categories' labels in the order they were chosen.
        for (const auto &c : chosen)
            if (std::find(counted.begin(), counted.end(), c->index) != counted.end())
                labels->push_back(label_of(covariate, *c));
        labels->push_back("Other");
    }
    index.resize(size_t(std::max<int64_t>(n, 0)));
    // Codes outside the bins, negative ones included, count as missing.
    for (int64_t i = 0; i < n; ++i)
        index[size_t(i)] = values[i] >= 0 && values[i] < bins ? map[size_t(values[i])] : missing_cell;
    return some_chosen ? d + 1 : d;
}

// Builds a bit mask over the table's records, lowest bit first, with a bit set where the record is
// in the mask and has a value. The column must not be null; without a table the result is empty.
std::vector<uint8_t> ds_nonmissing_mask(DSColumn *column, const uint8_t *mask, uint64_t length)
{
    DSTable *table = column->table();
    const int64_t records = table ? table->numberOfRecords() : 0;
    // Rounds up to whole bytes: 10 records need 2.
    std::vector<uint8_t> out(size_t((records + 7) / 8), 0);
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    for (int64_t i = 0; i < records; ++i) {
        // A null mask keeps every record, but a mask that is too short drops the records beyond
        // its end.
        const bool kept = !mask || ((i >> 3) < int64_t(length) && ((mask[i >> 3] >> (i & 7)) & 1));
        // Records beyond the end of the missing mask count as present.
        const bool absent = missing && (i >> 3) < missing_length && ((missing[i >> 3] >> (i & 7)) & 1);
        if (kept && !absent)
            out[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
    }
    return out;
}


// A null column answers false, here and in the text test below.
bool ds_is_time_column(DSColumn *column) { return dynamic_cast<DSTimeColumn *>(column) != nullptr; }

bool ds_is_text_column(DSColumn *column) { return dynamic_cast<DSTextColumn *>(column) != nullptr; }

// Returns no boundaries when the covariate is not a time column or lacks a time partition;
// ds_populate_time_cells then makes no cells.
std::vector<double> ds_time_covariate_cutoffs(DSColumn *covariate, const uint8_t *mask, uint64_t length)
{
    auto *time = dynamic_cast<DSTimeColumn *>(covariate);
    auto *partition = time ? dynamic_cast<DSTimePartition *>(time->covariate_partition()) : nullptr;
    if (!partition)
        return {};
    return partition->cutoffsForStats(time->calculateStatsForMask(mask, int64_t(length), 1));
}

void ds_text_covariate_ranges(DSColumn *covariate, std::vector<double> &cutoffs, std::vector<DSRange> &ranges)
{
    cutoffs.clear();
    ranges.clear();
    auto *partition = covariate ? dynamic_cast<DSTextPartition *>(covariate->covariate_partition()) : nullptr;
    if (!partition)
        return;
    // The ranges are derived from these cutoffs, so the cutoffs must be set first and the two
    // passed on together.
    cutoffs = partition->indexCutoffValues(nullptr).value_or(std::vector<double>());
    ranges = partition->displayableTextRangesForIndexCutoffValues(cutoffs);
}

int64_t ds_populate_time_cells(std::vector<int32_t> &index, std::vector<std::string> *labels, DSColumn *covariate,
                               const std::vector<double> &cutoffs, const uint8_t *mask, uint64_t length)
{
    auto *time = dynamic_cast<DSTimeColumn *>(covariate);
    index.clear();
    if (labels)
        labels->clear();
    const double *values = nullptr;
    const int64_t n = time ? time->getTimeValues(&values, nullptr) : 0;
    const int64_t k = int64_t(cutoffs.size());
    // k boundaries make k - 1 periods; fewer than two make none.
    if (n <= 0 || !values || k < 2)
        return 0;
    index.resize(size_t(n));
    const std::vector<uint8_t> kept = ds_nonmissing_mask(covariate, mask, length);
    ds_assign_time_buckets(values, index.data(), n, kept.data(), int64_t(kept.size()), cutoffs.data(), k);
    // Each label spans two neighbouring boundaries: four cutoffs give three labels, for periods 0
    // to 2.
    if (labels)
        for (int64_t b = 0; b + 1 < k; ++b)
            labels->push_back(time->stringFromTime(cutoffs[size_t(b)], cutoffs[size_t(b) + 1]).value_or(std::string()));
    return k - 1;
}

int64_t ds_populate_text_cells(std::vector<int32_t> &index, std::vector<std::string> *labels, DSColumn *covariate,
                               const std::vector<double> &cutoffs, const std::vector<DSRange> &ranges,
                               const uint8_t *mask, uint64_t length)
{
    auto *text = dynamic_cast<DSTextColumn *>(covariate);
    index.clear();
    if (labels)
        labels->clear();
    const int32_t *values = nullptr;
    int64_t bins = 0;
    const int64_t n = text ? text->getIndexedValues(&values, &bins) : 0;
    // Returning before the resize leaves index and labels empty along with the zero count.
    if (n <= 0 || !values || ranges.empty())
        return 0;
    index.resize(size_t(n));
    const std::vector<uint8_t> kept = ds_nonmissing_mask(covariate, mask, length);
    // Missing records and those outside the mask get past the last range.
    ds_assign_int_cutoff_bins(values, index.data(), n, kept.data(), int64_t(kept.size()),
                              std::span<const double>(cutoffs));
    if (labels) {
        DSTextFormatter *format = text->text_formatter();
        for (const DSRange &range : ranges) {
            const std::string &first = range.firstValue().stringValue(), &last = range.lastValue().stringValue();
            // Without a formatter, a range whose ends are equal shows that value once instead of a
            // dash between two copies.
            labels->push_back(format ? format->formatAndTruncateRange(range.firstValue(), range.lastValue())
                                     : first == last ? first : first + " \u2013 " + last);
        }
    }
    return int64_t(ranges.size());
}

