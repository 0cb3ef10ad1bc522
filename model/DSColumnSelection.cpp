#include "DSColumnSelection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSTable.h"
#include "DSNumericColumn.h"
#include "DSTextColumn.h"

namespace {

// A time column holds times of day when its relative time unit is 1.
bool is_time_of_day(const DSColumn *column)
{
    return column->int64ForKey("relative_time_unit") == 1;
}

} // namespace

void DSColumnSelection::addColumn(DSColumn *column, const Categories *categories)
{
    columns_.push_back(column);
    categories_.push_back(categories ? *categories : Categories());
}

void DSColumnSelection::addCategory(const std::shared_ptr<DSColumnCategory> &category)
{
    if (!category)
        return;
    auto it = std::find(columns_.begin(), columns_.end(), category->column);
    if (it != columns_.end()) {
        categories_[size_t(it - columns_.begin())].push_back(category);
        return;
    }
    columns_.push_back(category->column);
    categories_.push_back(Categories{category});
}

void DSColumnSelection::resetWithColumn(DSColumn *column)
{
    removeAllColumns();
    addColumn(column);
}

void DSColumnSelection::removeAllColumns()
{
    columns_.clear();
    categories_.clear();
}

void DSColumnSelection::removeColumnAtIndex(size_t position)
{
    if (position >= columns_.size())
        return;
    columns_.erase(columns_.begin() + long(position));
    categories_.erase(categories_.begin() + long(position));
}

void DSColumnSelection::removeColumn(const DSColumn *column)
{
    auto it = std::find(columns_.begin(), columns_.end(), column);
    if (it != columns_.end())
        removeColumnAtIndex(size_t(it - columns_.begin()));
}

void DSColumnSelection::removeAllCategories()
{
    for (Categories &c : categories_)
        c.clear();
}

void DSColumnSelection::removeFaultedColumns()
{
    // From the last position down, so earlier positions stay valid.
    for (size_t p = columns_.size(); p-- > 0;)
        if (!columns_[p] || columns_[p]->isFault())
            removeColumnAtIndex(p);
}

void DSColumnSelection::unionWithColumnIndexes(const std::vector<int64_t> &indexes)
{
    if (columns_.empty())
        return;
    size_t p = 0, q = 0;
    while (p < columns_.size() && q < indexes.size()) {
        const int64_t index = columns_[p]->int64ForKey("index");
        if (index < indexes[q]) {
            removeColumnAtIndex(p);
        } else if (index == indexes[q]) {
            ++p;
            ++q;
        } else {
            ++q;
        }
    }
    while (columns_.size() > p)
        removeColumnAtIndex(columns_.size() - 1);
}

std::vector<std::string> DSColumnSelection::columnNames() const
{
    std::vector<std::string> names;
    for (DSColumn *c : columns_)
        names.push_back(c->name());
    return names;
}

DSTable *DSColumnSelection::table() const
{
    return columns_.empty() ? nullptr : columns_.front()->table();
}

bool DSColumnSelection::containsColumn(const DSColumn *column) const
{
    return std::find(columns_.begin(), columns_.end(), column) != columns_.end();
}

std::vector<std::pair<DSColumn *, DSColumn *>> DSColumnSelection::columnPairs() const
{
    std::vector<std::pair<DSColumn *, DSColumn *>> pairs;
    const size_t n = columns_.size();
    if (n < 2)
        return pairs;
    const DSTable *t = table();
    const int64_t r = t ? t->int64ForKey("paired_differences_relative_to") : 0;
    if (r == 2) {
        for (size_t i = 1; i < n; ++i)
            pairs.emplace_back(columns_[i - 1], columns_[i]);
    } else if (r == 0) {
        for (size_t i = 1; i < n; ++i)
            pairs.emplace_back(columns_[0], columns_[i]);
    } else {
        for (size_t i = 0; i + 1 < n; ++i)
            pairs.emplace_back(columns_[n - 1], columns_[i]);
    }
    return pairs;
}

bool DSColumnSelection::allKindOfEntity(const std::string &entityName) const
{
    return std::all_of(columns_.begin(), columns_.end(),
                       [&](const DSColumn *c) { return c->isKindOfEntity(entityName); });
}

bool DSColumnSelection::anyKindOfEntity(const std::string &entityName) const
{
    return std::any_of(columns_.begin(), columns_.end(),
                       [&](const DSColumn *c) { return c->isKindOfEntity(entityName); });
}

bool DSColumnSelection::allNumeric() const { return allKindOfEntity("DSNumericColumn"); }
bool DSColumnSelection::anyNumeric() const { return anyKindOfEntity("DSNumericColumn"); }
bool DSColumnSelection::allText() const { return allKindOfEntity("DSTextColumn"); }
bool DSColumnSelection::anyText() const { return anyKindOfEntity("DSTextColumn"); }
bool DSColumnSelection::allTime() const { return allKindOfEntity("DSTimeColumn"); }
bool DSColumnSelection::anyTime() const { return anyKindOfEntity("DSTimeColumn"); }
bool DSColumnSelection::allIndicator() const { return allKindOfEntity("DSIndicatorColumn"); }
bool DSColumnSelection::anyIndicator() const { return anyKindOfEntity("DSIndicatorColumn"); }

bool DSColumnSelection::allTimeOfDay() const
{
    return allTime() && std::all_of(columns_.begin(), columns_.end(),
                                    [](const DSColumn *c) { return is_time_of_day(c); });
}

bool DSColumnSelection::anyTimeOfDay() const
{
    return allTime() && std::any_of(columns_.begin(), columns_.end(),
                                    [](const DSColumn *c) { return is_time_of_day(c); });
}

bool DSColumnSelection::allSurvivalTimes() const
{
    return std::all_of(columns_.begin(), columns_.end(),
                       [](const DSColumn *c) { return c->boolForKey("treat_as_survival_times"); });
}

bool DSColumnSelection::anySurvivalTimes() const
{
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const DSColumn *c) { return c->boolForKey("treat_as_survival_times"); });
}

bool DSColumnSelection::allCategories() const
{
    return std::all_of(columns_.begin(), columns_.end(),
                       [](const DSColumn *c) { return c->boolForKey("treat_as_categories"); });
}

bool DSColumnSelection::anyCategories() const
{
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const DSColumn *c) { return c->boolForKey("treat_as_categories"); });
}

bool DSColumnSelection::allConformableCategoriesOfCardinality(int64_t k) const
{
    if (columns_.empty())
        return k == -1 || k == 0;
    if (!allCategories() || anySurvivalTimes() || anyTime())
        return false;
    const DSValue first_labels = columns_[0]->valueForKey("category_labels");
    const DSValue::Dictionary &labels = first_labels.dictionaryValue();
    for (size_t p = 1; p < columns_.size(); ++p) {
        const DSValue other = columns_[p]->valueForKey("category_labels");
        const DSValue::Dictionary &d = other.dictionaryValue();
        if (d.size() != labels.size())
            return false;
        if (!labels.empty() && d != labels)
            return false;
    }
    if (allNumeric()) {
        auto distinct = [](DSColumn *c, const double **values) {
            int64_t n = static_cast<DSNumericColumn *>(c)->getIndex(values);
            if (n > 0 && std::isnan((*values)[n - 1]))
                --n;
            return n;
        };
        const double *first = nullptr;
        const int64_t c = distinct(columns_[0], &first);
        if (k != -1 && k != c)
            return false;
        for (size_t p = 1; p < columns_.size(); ++p) {
            const double *other = nullptr;
            if (distinct(columns_[p], &other) != c)
                return false;
            // The first column's index may move when another is asked.
            distinct(columns_[0], &first);
            if (c > 0 && std::memcmp(first, other, size_t(c) * sizeof(double)) != 0)
                return false;
        }
        return true;
    }
    if (allIndicator())
        return k == -1 || k == 2;
    if (allText()) {
        auto distinct = [](DSColumn *c, const char *const **texts) {
            int64_t n = static_cast<DSTextColumn *>(c)->getIndex(texts);
            if (n > 0 && !(*texts)[n - 1])
                --n;
            return n;
        };
        const char *const *first = nullptr;
        const int64_t c = distinct(columns_[0], &first);
        if (k != -1 && k != c)
            return false;
        for (size_t p = 1; p < columns_.size(); ++p) {
            const char *const *other = nullptr;
            if (distinct(columns_[p], &other) != c)
                return false;
            distinct(columns_[0], &first);
            for (int64_t j = 0; j < c; ++j)
                if (std::strcmp(first[j], other[j]) != 0)
                    return false;
        }
        return true;
    }
    return false;
}
