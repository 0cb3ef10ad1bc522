#include "DSCovariateCellIndex.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSNumericColumn.h"

namespace {

std::string label_of(DSColumn *covariate, const DSColumnCategory &category)
{
    // A numeric category without a label reads "name = value".
    if (!category.label && dynamic_cast<DSNumericColumn *>(covariate))
        return covariate->name() + " = " + category.formattedValue();
    return category.formattedValue();
}

} // namespace

int64_t ds_nonmissing_category_count(const DSColumnSummary &summary)
{
    int64_t n = 0;
    for (const auto &category : summary.nonempty_categories)
        n += !category->is_missing && category->count > 0 ? 1 : 0;
    return n;
}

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
    const int64_t n = covariate ? covariate->getIndexedValues(&values, &bins) : 0;
    // The chosen categories that count: present among the non-empty ones
    // and not missing.
    std::vector<int64_t> counted;
    for (const auto &c : chosen) {
        const auto it = std::find_if(summary.nonempty_categories.begin(), summary.nonempty_categories.end(),
                                     [&](const auto &s) { return s->index == c->index; });
        if (it != summary.nonempty_categories.end() && !(*it)->is_missing)
            counted.push_back(c->index);
    }
    const bool some_chosen = !chosen.empty();
    const int32_t d = int32_t(some_chosen ? counted.size() : size_t(ds_nonmissing_category_count(summary)));
    const int32_t missing_cell = some_chosen ? d + 1 : d;
    std::vector<int32_t> map(size_t(std::max<int64_t>(bins, 0)), missing_cell);
    int32_t next = 0;
    for (const auto &category : summary.nonempty_categories) {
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
    for (int64_t i = 0; i < n; ++i)
        index[size_t(i)] = values[i] >= 0 && values[i] < bins ? map[size_t(values[i])] : missing_cell;
    return some_chosen ? d + 1 : d;
}
