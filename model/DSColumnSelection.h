// The columns of one table that the user selected, in the order of
// selection, each with the categories of it that are selected; with tests
// on the kinds of columns it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DSColumn;
class DSColumnCategory;
class DSTable;

class DSColumnSelection {
public:
    using Categories = std::vector<std::shared_ptr<DSColumnCategory>>;

    DSColumnSelection() = default;

    // --- Editing
    void addColumn(DSColumn *column, const Categories *categories = nullptr);
    // Appends to the categories of the category's column, selecting the
    // column first when it is not selected.
    void addCategory(const std::shared_ptr<DSColumnCategory> &category);
    void resetWithColumn(DSColumn *column);
    void removeAllColumns();
    void removeColumnAtIndex(size_t position);
    // Removes the first position holding the column.
    void removeColumn(const DSColumn *column);
    void removeAllCategories();
    // Drops columns that have become faults (after an undo).
    void removeFaultedColumns();
    // Keeps only the columns whose index is in the ascending list.
    void unionWithColumnIndexes(const std::vector<int64_t> &indexes);

    // --- Reading
    size_t count() const { return columns_.size(); }
    DSColumn *operator[](size_t position) const { return columns_[position]; }
    DSColumn *objectAtIndexedSubscript(size_t position) const { return columns_[position]; }
    DSColumn *lastObject() const { return columns_.empty() ? nullptr : columns_.back(); }
    const std::vector<DSColumn *> &columns() const { return columns_; }
    std::vector<std::string> columnNames() const;
    DSTable *table() const;
    bool containsColumn(const DSColumn *column) const;
    size_t numberOfCategoriesAtIndex(size_t position) const { return categories_[position].size(); }
    const Categories &categoriesAtIndex(size_t position) const { return categories_[position]; }
    // Pairs for paired differences, as the table's
    // paired_differences_relative_to says.
    std::vector<std::pair<DSColumn *, DSColumn *>> columnPairs() const;

    // --- Kind tests; every "all" test holds for an empty selection
    bool allKindOfEntity(const std::string &entityName) const;
    bool anyKindOfEntity(const std::string &entityName) const;
    bool allNumeric() const;
    bool anyNumeric() const;
    bool allText() const;
    bool anyText() const;
    bool allTime() const;
    bool anyTime() const;
    bool allIndicator() const;
    bool anyIndicator() const;
    bool allTimeOfDay() const;
    bool anyTimeOfDay() const;
    bool allSurvivalTimes() const;
    bool anySurvivalTimes() const;
    bool allCategories() const;
    bool anyCategories() const;
    // The columns share the same k categories (-1: any number).
    bool allConformableCategoriesOfCardinality(int64_t k) const;
    bool allConformableCategories() const { return allConformableCategoriesOfCardinality(-1); }
    bool allBinaryConformableCategories() const { return allConformableCategoriesOfCardinality(2); }

private:
    std::vector<DSColumn *> columns_;
    std::vector<Categories> categories_;
};
