#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "DSExpression.h"
#include "DSComparisonPredicate.h"
#include "store/DSManagedObject.h"

class DSColumnInput;
class DSTable;
class DSTextFormatter;

// Abstract base of every column of every table. It holds what all column
// kinds share: the stored attributes and relationships, the creation hooks,
// the deletion cascade that removes or repairs what is built on a column,
// names and category labels, the input records through which derived
// columns read other columns, the capability tests and the overridable
// operations through which callers reach kind-specific behaviour.
//
// Creators send setDefaultValues, then makeDependencies, then, for an
// imported column, makeDataLink. Every override of a creation, fault or
// purge hook calls the base first.
//
// Relationships to objects of higher layers (partitions, links, conditions,
// join conditions) are typed by the store's base class here; those layers
// declare them on the column's entity.
class DSColumn : public DSManagedObject {
public:
    // --- Stored attributes
    int64_t index() const { return int64ForKey(indexKey()); }
    void setIndex(int64_t index) { setInt64ForKey(indexKey(), index); }
    // The stored name, or suggestedName() when none is stored.
    std::string name() const;
    bool hasStoredName() const { return hasValueForKey("name"); }
    void setName(const std::string &name) { setValueForKey(nameKey(), DSValue::string(name)); }
    void clearName() { setValueForKey("name", DSValue()); }
    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string &title) { setStringForKey("title", title); }
    bool is_edited() const { return boolForKey(isEditedKey()); }
    void setIs_edited(bool flag) { setBoolForKey(isEditedKey(), flag); }
    bool treat_as_categories() const { return boolForKey(categoriesKey()); }
    void setTreat_as_categories(bool flag) { setBoolForKey(categoriesKey(), flag); }
    bool treat_as_survival_times() const { return boolForKey("treat_as_survival_times"); }
    void setTreat_as_survival_times(bool flag) { setBoolForKey("treat_as_survival_times", flag); }
    // Value key (string) to label (string); null when none was set.
    DSValue category_labels() const { return valueForKey("category_labels"); }
    void setCategory_labels(const DSValue &labels) { setValueForKey("category_labels", labels); }
    DSValue ordered_values() const { return valueForKey("ordered_values"); }
    void setOrdered_values(const DSValue &values) { setValueForKey("ordered_values", values); }
    int64_t category_distribution() const { return int64ForKey("category_distribution"); }
    void setCategory_distribution(int64_t d) { setInt64ForKey("category_distribution", d); }
    int64_t continuous_distribution() const { return int64ForKey("continuous_distribution"); }
    void setContinuous_distribution(int64_t d) { setInt64ForKey("continuous_distribution", d); }
    double display_width() const { return doubleForKey("display_width"); }
    void setDisplay_width(double width) { setDoubleForKey("display_width", width); }
    // A compound predicate in its stored text form; null when none.
    DSValue missing_values_predicate() const { return valueForKey("missing_values_predicate"); }
    void setMissing_values_predicate(const DSValue &p) { setValueForKey("missing_values_predicate", p); }
    bool apply_missing_values_predicate() const { return boolForKey("apply_missing_values_predicate"); }
    void setApply_missing_values_predicate(bool f) { setBoolForKey("apply_missing_values_predicate", f); }
    bool apply_right_censoring() const { return boolForKey("apply_right_censoring"); }
    void setApply_right_censoring(bool f) { setBoolForKey("apply_right_censoring", f); }
    // 1: all censoring conditions must hold; any other value: any may.
    int64_t right_censoring_predicate_type() const { return int64ForKey("right_censoring_predicate_type"); }
    void setRight_censoring_predicate_type(int64_t t) { setInt64ForKey("right_censoring_predicate_type", t); }

    // --- Relationships
    DSTable *table() const;
    void setTable(DSTable *table);
    DSTextFormatter *text_formatter() const;
    void setText_formatter(DSTextFormatter *formatter);
    DSManagedObject *covariate_partition() const { return objectForOptionalKey("covariate_partition"); }
    DSManagedObject *filter_partition() const { return objectForOptionalKey("filter_partition"); }
    DSManagedObject *pivot_partition() const { return objectForOptionalKey("pivot_partition"); }
    DSManagedObject *data_link() const { return objectForOptionalKey(dataLinkKey()); }
    void setData_link(DSManagedObject *link) { setObjectForKey(dataLinkKey(), link); }
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    const DSObjectSet &outputs() const
    {
        static const DSKey key("outputs");
        return objectsForKey(key);
    }
    const DSObjectSet &output_conditions() const { return objectsForKey("output_conditions"); }
    const DSObjectSet &join_conditions() const { return objectsForOptionalKey("join_conditions"); }
    const DSObjectSet &local_joins() const
    {
        static const DSKey key("local_joins");
        return objectsForOptionalKey(key);
    }
    const DSObjectSet &foreign_joins() const
    {
        static const DSKey key("foreign_joins");
        return objectsForOptionalKey(key);
    }
    const DSObjectSet &right_censoring_conditions() const { return objectsForOptionalKey("right_censoring_conditions"); }

    // --- Creation and dependent objects
    // Kind defaults; nothing here.
    virtual void setDefaultValues();
    // The base gives the column a text format (a DSTextFormatter of the
    // column's model, in the column's context) unless it has one.
    virtual void makeDependencies();
    // Unless the column has a data link: a new column link of the given
    // entity with the column's name, the source index and this column.
    void makeDataLink(const DSEntityDescription *entity, int64_t sourceIndex);

    // --- Object-graph encoding
    // The base encoding; a column without a stored name encodes its
    // suggested name, so a copy keeps the name it showed.
    DSEncodedObject encodedManagedObject() const override;
    void copyAttributesTo(DSManagedObject *copy) const override;
    // Itself, then its text format, its pivot, covariate and filter
    // partitions, its inputs, join conditions and right-censoring conditions.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // A computed column must not be among the columns it is computed from:
    // a damaged file could make reading it recurse without end.
    bool validateStoredValues(std::string *problem) const override;

    // --- Inputs of derived columns
    // A new input record for column at the index after the last one.
    void addInputColumn(DSColumn *column);
    DSColumn *inputColumnAtIndex(int64_t index) const;
    // Removes the input at index, then, unless column is null, inserts one
    // for column at that index.
    void replaceInputColumnAtIndex(int64_t index, DSColumn *column);
    // Removes and deletes the first input record of column; the other
    // records keep their indexes.
    void removeInputColumn(DSColumn *column);
    DSColumn *input() const { return inputColumnAtIndex(0); }
    void setInput(DSColumn *column) { replaceInputColumnAtIndex(0, column); }
    // The input column that belongs to table, else null.
    DSColumn *inputColumnForTable(const DSTable *table) const;
    virtual std::vector<DSColumn *> sortedInputColumns() const;
    std::vector<DSColumn *> reverseSortedInputColumns() const;
    // Whether this column is column or is computed from it, at any depth.
    bool dependsOnColumn(DSColumn *column);
    // skip holds the columns already visited, so a cycle of inputs ends.
    virtual bool dependsOnColumn(DSColumn *column, std::unordered_set<DSColumn *> &skip);

    // --- Names and labels
    // The name a kind proposes for a new column; the empty string here.
    virtual std::string suggestedName() const;
    // title when set and not empty, else name.
    std::string longName() const;
    // name when shorter than 20 characters; else cut after its fifth word
    // (words of the current locale), with "…" when something was cut.
    std::string shortName() const;
    // The word for the column's values in sentences.
    virtual std::string groupName() const;
    // "<name> (<table name>)": the name used to pick join keys.
    std::string joinName() const;
    // A null key changes nothing; an empty label removes the key.
    void setCategoryLabel(const std::string &label, const std::optional<std::string> &key);
    // Stores the dictionary as the category labels; kinds translate the
    // imported value labels.
    virtual void replaceAllLabelsWithExternalLabels(const DSValue &labels);

    // --- Table roles
    // The table applies frequency weights and this is its weights column.
    bool isFrequencyWeight() const;
    // The table's weights; none (0) for the weights column itself, which is
    // never weighted by itself.
    int64_t getFrequencyWeights(const int32_t **weights) const;

    // --- Capability tests
    virtual bool canBeTreatedAsCategories() const { return true; }
    virtual bool canBeTreatedAsSurvivalTimes() const { return false; }
    virtual bool canBeTreatedAsRowMultiplier() const { return false; }
    virtual bool canBeModeledAsOutcome() const { return true; }
    bool canBeModeledAsExplanatory() const { return canBeModeledAsOutcome(); }
    virtual bool canBeSummed() const { return false; }
    virtual bool categoriesCanBeReordered() const { return false; }
    virtual bool wantsTextFormatting() const { return true; }
    virtual bool isEditable() const { return false; }
    // Computed kinds that cannot live without their inputs answer true.
    virtual bool needsDeletion() const { return false; }
    virtual bool canStackColumn(const DSColumn *column) const { (void)column; return false; }

    // --- Overridable operations (base behaviour; the kinds override)
    // Entity names of the joined and stacked variants; empty here.
    virtual std::string joinedColumnEntityName() const { return {}; }
    virtual std::string stackedColumnEntityName() const { return {}; }
    // Clears the missing mask from the byte of offset to its end, growing it
    // to cover records up to offset + limit (clamped to the table); answers
    // its length in bytes. Kinds then set the bits of missing records.
    virtual int64_t setupMissingMaskAtOffset(int64_t offset, int64_t limit);
    // The column's missing mask (set bit = missing), or none when no record
    // is missing, and its length in bytes. The mask stays the column's until
    // its next mask request or fault. A kind overrides at least one of the
    // two getters; each reaches the other here.
    virtual int64_t getMissingMask(const uint8_t **mask);
    virtual int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit);
    // The constant expression of the kind's default value; none here.
    virtual std::optional<DSExpression> defaultValueExpression() const { return std::nullopt; }
    virtual int64_t numberOfBins() { return 0; }
    virtual int64_t numberOfUniqueValues() { return 0; }
    // Cache purges; the caches themselves live with the kinds.
    virtual void purgeIndex() {}
    virtual void purgeStats() {}
    virtual void purgeImages() {}
    // Purges the index and statistics; the stored kinds also edit their
    // buffers. rows: record numbers, ascending. False, with the error, when
    // a stored kind cannot store its values (it keeps them as they were).
    [[nodiscard]] virtual bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr);
    [[nodiscard]] virtual bool addRows(int64_t count, DSError *error = nullptr);
    // Category indexes in display order; 0 (no order) here.
    virtual int64_t getIndexedValueOrder(const int32_t **order) { if (order) *order = nullptr; return 0; }
    // A category index per record and the number of categories; none here.
    virtual int64_t getIndexedValues(const int32_t **values, int64_t *bins)
    {
        if (values) *values = nullptr;
        if (bins) *bins = 0;
        return 0;
    }
    virtual int64_t getSortedValues(const double **values, const int64_t **index)
    {
        if (values) *values = nullptr;
        if (index) *index = nullptr;
        return 0;
    }
    virtual double doubleValueAtIndex(int64_t index, double referenceTime);
    // Format strings in the conventions of other packages; none here, and
    // setting does nothing.
    virtual std::optional<std::string> SASFormatString() const { return std::nullopt; }
    virtual std::optional<std::string> SPSSFormatString() const { return std::nullopt; }
    virtual std::optional<std::string> StataFormatString() const { return std::nullopt; }
    virtual std::optional<std::string> ExcelFormatString() const { return std::nullopt; }
    virtual std::optional<std::string> UTS35FormatString() const { return std::nullopt; }
    virtual void setSASFormatString(const std::string &) {}
    virtual void setSPSSFormatString(const std::string &) {}
    virtual void setStataFormatString(const std::string &) {}
    virtual void setExcelFormatString(const std::string &) {}
    virtual void setUTS35FormatString(const std::string &) {}

    // The starting row of a new indicator column's condition editor:
    // longName == defaultValueExpression; none without a default value.
    std::shared_ptr<const DSComparisonPredicate> defaultIndicatorPredicate() const;

    // --- Life cycle
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    // The deletion cascade: deletes the column's input records, the derived
    // columns that cannot live without it, the indicator columns left
    // without conditions, the joined columns keyed on it, the filters and
    // pivot functions on it; empties the pivot inputs on it; clears it from
    // models and from the table's roles; renumbers the table's columns.
    void prepareForDeletion() override;

    ~DSColumn() override;

protected:
    // The missing mask that setupMissingMaskAtOffset maintains; owned here.
    uint8_t *missingMaskBytes() const { return missing_mask_; }
    int64_t missingMaskCapacity() const { return missing_mask_len_; }
    // A new object of the named entity of this column's model in this
    // column's context; null when the model has no such concrete entity.
    DSManagedObject *insertDependentObject(const std::string &entityName) const;
    DSManagedObject *insertDependentObject(const DSKey &entityName) const;
    // The keys that every column's making and import touch, made once.
    static const DSKey &indexKey();
    static const DSKey &nameKey();
    static const DSKey &isEditedKey();
    static const DSKey &categoriesKey();
    static const DSKey &dataLinkKey();

private:
    // insertDependentObject once the entity is looked up (null: none).
    DSManagedObject *insertDependentObjectOf(const DSEntityDescription *entity) const;

    uint8_t *missing_mask_ = nullptr;
    int64_t missing_mask_len_ = 0;
    bool in_base_mask_ = false;
    bool in_base_ranged_mask_ = false;
};

// The damaged-store reason for a column among its own inputs, naming it by
// its stored name only.
std::string ds_column_cycle_problem(const DSColumn *column);
