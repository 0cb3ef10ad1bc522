#include "DSTableWorkingState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"

DSTableWorkingState::DSTableWorkingState(DSTable *table) : table_(table)
{
    setup();
}

void DSTableWorkingState::setup()
{
    covariate_set_.clear();
    aggregation_selection_.clear();
    column_selection_ = DSColumnSelection();
    covariate_selection_ = DSColumnSelection();
    column_filter_summary.clear();
    column_filter_covariate.clear();
    column_filter_records.clear();
    column_filter_pivot.clear();
    view_flags_ = kInitialViewFlags;
    showSummaryCharts = true;
    edit_data_unlocked = false;
    build_model_unlocked = false;
    show_filters.reset();
    show_pivots.reset();
    show_results.reset();
    resetPivotFunctions();
}

void DSTableWorkingState::tearDown()
{
    covariate_set_.clear();
    aggregation_selection_.clear();
    column_selection_.removeAllColumns();
    covariate_selection_.removeAllColumns();
    weights_.release();
    nonmissing_mask_.release();
    pivot_numeric_functions.clear();
    pivot_category_functions.clear();
    pivot_time_functions.clear();
    pivot_text_functions.clear();
}

void DSTableWorkingState::resetPivotFunctions()
{
    // Mean, category count, mode, count of non-missing values.
    pivot_numeric_functions = {0};
    pivot_category_functions = {40};
    pivot_time_functions = {15};
    pivot_text_functions = {21};
}

void DSTableWorkingState::setFlag(uint64_t bit, bool on)
{
    // A setter clears its whole group, so at most one member is on.
    uint64_t group = 0xff;
    while (!(group & bit))
        group <<= 8;
    view_flags_ &= ~group;
    if (on)
        view_flags_ |= bit;
}

// --- Selections

DSColumn *DSTableWorkingState::active_column() const
{
    return column_selection_.count() == 1 ? column_selection_[0] : nullptr;
}

DSColumn *DSTableWorkingState::active_covariate() const
{
    return covariate_selection_.count() == 1 ? covariate_selection_[0] : nullptr;
}

std::shared_ptr<DSColumnCategory> DSTableWorkingState::active_column_category() const
{
    if (!active_column() || column_selection_.numberOfCategoriesAtIndex(0) != 1)
        return nullptr;
    return column_selection_.categoriesAtIndex(0)[0];
}

std::shared_ptr<DSColumnCategory> DSTableWorkingState::active_covariate_category() const
{
    if (!active_covariate() || covariate_selection_.numberOfCategoriesAtIndex(0) != 1)
        return nullptr;
    return covariate_selection_.categoriesAtIndex(0)[0];
}

void DSTableWorkingState::removeColumnFromSelections(DSColumn *column)
{
    removeColumnFromCovariateSet(column);
    column_selection_.removeColumn(column);
    covariate_selection_.removeColumn(column);
}

void DSTableWorkingState::removeFaultedObjects()
{
    column_selection_.removeFaultedColumns();
    covariate_selection_.removeFaultedColumns();
    std::erase_if(covariate_set_, [](DSColumn *c) { return c->isFault(); });
    std::erase_if(aggregation_selection_, [](DSManagedObject *a) { return a->isFault(); });
}

// --- Covariate set

void DSTableWorkingState::addColumnToCovariateSet(DSColumn *column)
{
    if (column && !covariateSetContainsColumn(column))
        covariate_set_.push_back(column);
}

void DSTableWorkingState::removeColumnFromCovariateSet(DSColumn *column)
{
    std::erase(covariate_set_, column);
}

bool DSTableWorkingState::covariateSetContainsColumn(const DSColumn *column) const
{
    return std::find(covariate_set_.begin(), covariate_set_.end(), column) != covariate_set_.end();
}

int64_t DSTableWorkingState::numberOfColumnsInCovariateSet() const
{
    return std::count_if(covariate_set_.begin(), covariate_set_.end(),
                         [](const DSColumn *c) { return c->canBeModeledAsExplanatory(); });
}

std::vector<DSColumn *> DSTableWorkingState::sortedCovariateSet() const
{
    std::vector<DSColumn *> out;
    for (DSColumn *c : covariate_set_)
        if (c->canBeModeledAsExplanatory())
            out.push_back(c);
    std::sort(out.begin(), out.end(), [](const DSColumn *a, const DSColumn *b) { return a->index() < b->index(); });
    return out;
}

bool DSTableWorkingState::covariateSetContainsOnlyNames(const std::vector<std::string> &names) const
{
    return std::all_of(covariate_set_.begin(), covariate_set_.end(), [&](const DSColumn *c) {
        return std::find(names.begin(), names.end(), c->name()) != names.end();
    });
}

// --- Aggregations

void DSTableWorkingState::selectAggregations(const std::vector<DSManagedObject *> &aggregations)
{
    aggregation_selection_.clear();
    for (DSManagedObject *a : aggregations)
        if (a && std::find(aggregation_selection_.begin(), aggregation_selection_.end(), a) ==
                     aggregation_selection_.end())
            aggregation_selection_.push_back(a);
}

std::vector<DSManagedObject *> DSTableWorkingState::active_aggregations() const
{
    std::vector<DSManagedObject *> out = aggregation_selection_;
    std::sort(out.begin(), out.end(), [](const DSManagedObject *a, const DSManagedObject *b) {
        return a->int64ForKey("index") < b->int64ForKey("index");
    });
    return out;
}

void DSTableWorkingState::removeAggregationFromSelection(DSManagedObject *aggregation)
{
    std::erase(aggregation_selection_, aggregation);
}

// --- Record-level answers

bool DSTableWorkingState::isFiltering() const
{
    return show_filters.value_or(false) || table_->pin_table_filters();
}

int64_t DSTableWorkingState::multipleTestsCount() const
{
    return table_->multiple_tests_adjust_p() ? table_->multiple_tests_count() : 1;
}

int64_t DSTableWorkingState::getFrequencyWeights(const int32_t **weights)
{
    if (weights)
        *weights = nullptr;
    const int64_t n = table_->numberOfRecords();
    DSColumn *column = table_->frequency_weights_column();
    if (!table_->apply_frequency_weights() || n <= 0 || !column)
        return 0;
    if (!weights_.reserve(n))
        return 0;
    weights_.used = n;
    int32_t *w = weights_.entries;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const double *values = nullptr;
        const int64_t m = numeric->getValues(&values);
        if (m <= 0 || !values)
            return 0;
        for (int64_t i = 0; i < n; ++i) {
            const double v = i < m ? values[i] : std::nan("");
            // Only positive whole numbers weigh; a weight beyond 32 bits
            // would wrap, so it weighs nothing instead.
            w[i] = (v > 0 && v == std::trunc(v) && v <= 2147483647.0) ? static_cast<int32_t>(v) : 0;
        }
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        const uint8_t *bytes = nullptr, *missing = nullptr;
        const int64_t length = indicator->getBytes(&bytes, &missing);
        for (int64_t i = 0; i < n; ++i)
            w[i] = (bytes && length > 0 && !ds_mask_bit(missing, length, i) && ds_mask_bit(bytes, length, i)) ? 1 : 0;
    } else {
        return 0;
    }
    if (weights)
        *weights = w;
    return n;
}

int64_t DSTableWorkingState::getNonmissingMask(const uint8_t **mask, const std::vector<DSColumn *> &columns,
                                               const uint8_t *rowMask, int64_t length)
{
    (void)length;
    if (mask)
        *mask = nullptr;
    const int64_t n = table_->numberOfRecords();
    if (n <= 0)
        return 0;
    const int64_t bytes = (n + 7) / 8;
    uint8_t *result = nullptr;
    if (rowMask) {
        if (!nonmissing_mask_.reserve(bytes))
            return 0;
        std::memcpy(nonmissing_mask_.entries, rowMask, size_t(bytes));
        result = nonmissing_mask_.entries;
    }
    for (DSColumn *column : columns) {
        const uint8_t *missing = nullptr;
        const int64_t m = column->getMissingMask(&missing);
        if (!missing)
            continue;
        if (!result) {
            if (!nonmissing_mask_.reserve(bytes))
                return 0;
            std::memset(nonmissing_mask_.entries, 255, size_t(bytes));
            result = nonmissing_mask_.entries;
        }
        const int64_t common = std::min(m, bytes);
        for (int64_t j = 0; j < common; ++j)
            result[j] = static_cast<uint8_t>(result[j] & ~missing[j]);
    }
    if (mask)
        *mask = result;
    return bytes;
}

namespace {

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether term occurs in text, ignoring ASCII case.
bool contains_ignoring_ascii_case(const std::string &text, const std::string &term)
{
    if (term.empty())
        return true;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    return std::search(text.begin(), text.end(), term.begin(), term.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

} // namespace

std::vector<DSColumn *> DSTableWorkingState::columnsMatching(const std::string &text) const
{
    size_t first = 0, last = text.size();
    while (first < last && is_space(text[first]))
        ++first;
    while (last > first && is_space(text[last - 1]))
        --last;
    if (first == last)
        return table_->sortedColumns();
    // Every white-space character splits; runs give empty terms, which
    // match everything.
    std::vector<std::string> terms(1);
    for (size_t i = first; i < last; ++i) {
        if (is_space(text[i]))
            terms.emplace_back();
        else
            terms.back().push_back(text[i]);
    }
    if (terms.size() > 32)
        return {};
    std::vector<DSColumn *> out;
    for (DSColumn *column : table_->sortedColumns()) {
        const std::string name = column->name();
        const std::string title = column->title();
        const bool match = std::all_of(terms.begin(), terms.end(), [&](const std::string &term) {
            return contains_ignoring_ascii_case(name, term) || (!title.empty() && contains_ignoring_ascii_case(title, term));
        });
        if (match)
            out.push_back(column);
    }
    return out;
}
