#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSDate.h"
#include "store/DSManagedObject.h"

class DSAggregationInput;
class DSColumn;
class DSColumnAggregator;
class DSColumnSummary;
class DSManagedObjectContext;
class DSNumberFormatter;
class DSPivot;
class DSTable;
class DSTextFormatter;
struct DSAggregationRecords;

// One heading of a function with several headings: its category index and
// its three names.
struct DSAggregationHeading {
    int64_t category = -1;
    std::string full_name;     // "x = a"
    std::string sub_name;      // "a"
    std::string symbolic_name; // "count(a)"
};

// A pivot function of a table, abstract: a statistic of a column per pivot
// row (DSColumnAggregation), or a sum, difference, quotient or product of
// other functions (DSComputedAggregation).
class DSAggregation : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    // Widths of the result-table columns by heading; NaN entries for none.
    DSValue display_widths() const { return valueForKey("display_widths"); }
    void setDisplay_widths(const DSValue &widths) { setValueForKey("display_widths", widths); }
    DSNumberFormatter *number_formatter() const;
    void setNumber_formatter(DSNumberFormatter *formatter);
    DSTable *table() const;
    void setTable(DSTable *table);
    // Operands of a computed function, and the operands that refer to this one.
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    const DSObjectSet &outputs() const { return objectsForKey("outputs"); }

    // Itself, its number format and the dependencies of its operands.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // Gives the function a number format when it has none.
    virtual void makeDependencies();
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    // A copy decodes its own number format over the one its insertion made;
    // the made one is then deleted rather than left without an owner.
    bool setObjectForKey(const std::string &key, DSManagedObject *object) override;
    // Leaves the numbering of the table's functions (the later ones move
    // down) and the table's functions.
    void prepareForDeletion() override;

    // --- Widths of the result-table columns
    // The stored width, or 100 past the end or for a NaN entry.
    double displayWidthAtIndex(int64_t index) const;
    // Pads the widths with NaN up to index and stores the width there.
    void setDisplayWidth(double width, int64_t index);

    // --- Operands
    DSAggregationInput *inputAtIndex(int64_t index) const;
    DSAggregation *inputAggregationAtIndex(int64_t index) const;
    // A new operand on the function, after the last one.
    DSAggregationInput *addInputAggregation(DSAggregation *aggregation);
    std::vector<DSAggregationInput *> sortedInputs() const;

    // --- Values, by value index (a pivot row before ranking)
    // Called by the pivot with the record-to-row array and the records'
    // weights and mask; nothing here.
    virtual void recomputeValues(const DSAggregationRecords &records);
    // The two forward to each other here; every kind overrides one.
    virtual double doubleValueAtIndex(int64_t row) const;
    virtual double doubleValueAtIndex(int64_t row, int64_t category) const;
    virtual bool hasMultipleHeadings() const { return false; }
    // The headings in order; none here.
    virtual std::vector<DSAggregationHeading> headings() const { return {}; }
    virtual DSValue headerValueForCategoryIndex(int64_t category) const;
    virtual int64_t firstCategoryIndex() const { return -1; }
    virtual int64_t lastCategoryIndex() const { return -1; }
    virtual bool hasStringValue() const { return false; }
    virtual std::optional<std::string> stringValueAtIndex(int64_t row) const;
    virtual std::optional<std::string> formattedStringAtIndex(int64_t row) const { return stringValueAtIndex(row); }
    virtual bool hasDateValue() const { return false; }
    virtual std::optional<DSDate> dateValueAtIndex(int64_t row) const;
    virtual bool canServeAsInput() const { return false; }

    // --- Names and formats
    virtual std::string functionName() const { return {}; }
    virtual std::string columnName() const { return {}; }
    virtual std::string name() const { return columnName(); }
    virtual bool hasNumberFormatter() const { return true; }
    virtual DSManagedObject *numberFormatter() const;
    virtual DSTextFormatter *textFormatter() const { return nullptr; }
    virtual bool hasDateFormatter() const { return false; }
    virtual bool hasTimeOfDayFormatter() const { return false; }
    // Built-in number-format codes of spreadsheet workbooks; 0 for none.
    virtual int64_t ExcelFormatCode() const { return 0; }

    // Appends to columns the columns of this function in a new table made
    // from the pivot, one value per displayed row; none here. False, with
    // the error and nothing appended, when a column cannot be filled.
    [[nodiscard]] virtual bool insertDataTablesForPivot(DSPivot *pivot, DSManagedObjectContext *context,
                                                        std::vector<DSColumn *> &columns, DSError *error);

private:
    DSManagedObject *made_formatter_ = nullptr;
};

// A statistic of one column per pivot row.
class DSColumnAggregation : public DSAggregation {
public:
    DSColumnAggregation();
    ~DSColumnAggregation() override;

    // The function: 0 mean, 1 sum, 10 min, 11 max, 15 mode, 20 record
    // count, 21 count of values, 22 distinct, 23 zeroes, 24 positive,
    // 25 negative, 30 variance, 31 standard deviation, 40 count per
    // category, 41 proportion per category, 50 sem, 95 confidence
    // interval, 101 to 199 percentiles.
    int64_t tag() const { return int64ForKey("tag"); }
    // Stores the tag, then lets the new aggregator set its number style.
    void setTag(int64_t tag);
    // None for the record count.
    DSColumn *column() const;
    // A numeric column not treated as categories lends its number format.
    void setColumn(DSColumn *column);

    // The first aggregator that takes the current tag and column; null
    // when none does. Asked again at every use.
    DSColumnAggregator *aggregator() const;
    std::string functionSymbol() const;
    bool useColumnFormatter() const;
    // The category summary of the column over the kept records, made at
    // recomputation for per-category functions; null otherwise.
    const std::shared_ptr<DSColumnSummary> &temp_summary() const { return temp_summary_; }
    int32_t timeUnit() const { return temp_time_unit_; }

    void recomputeValues(const DSAggregationRecords &records) override;
    double doubleValueAtIndex(int64_t row, int64_t category) const override;
    using DSAggregation::doubleValueAtIndex;
    bool hasMultipleHeadings() const override;
    std::vector<DSAggregationHeading> headings() const override;
    DSValue headerValueForCategoryIndex(int64_t category) const override;
    int64_t firstCategoryIndex() const override;
    int64_t lastCategoryIndex() const override;
    bool hasStringValue() const override;
    std::optional<std::string> stringValueAtIndex(int64_t row) const override;
    std::optional<std::string> formattedStringAtIndex(int64_t row) const override;
    bool hasDateValue() const override;
    std::optional<DSDate> dateValueAtIndex(int64_t row) const override;
    bool canServeAsInput() const override { return !hasStringValue() && !hasDateValue(); }
    std::string columnName() const override;
    std::string name() const override;
    bool hasNumberFormatter() const override { return !hasStringValue() && !hasDateValue(); }
    DSManagedObject *numberFormatter() const override;
    DSTextFormatter *textFormatter() const override;
    bool hasDateFormatter() const override;
    bool hasTimeOfDayFormatter() const override;
    int64_t ExcelFormatCode() const override;
    [[nodiscard]] bool insertDataTablesForPivot(DSPivot *pivot, DSManagedObjectContext *context,
                                                std::vector<DSColumn *> &columns, DSError *error) override;
    void didTurnIntoFault() override;

private:
    mutable std::vector<std::unique_ptr<DSColumnAggregator>> aggregators_;
    // The aggregator, column and tag of the last computation: values are
    // answered only while the function still has them.
    DSColumnAggregator *computed_by_ = nullptr;
    DSColumn *computed_column_ = nullptr;
    int64_t computed_tag_ = -1;
    std::shared_ptr<DSColumnSummary> temp_summary_;
    int32_t temp_time_unit_ = 0;
    bool computedIsCurrent() const;
};

// A function of other functions, computed on demand from its operands'
// values. An operand missing from 0 to n - 1 (its function was deleted),
// or one without a function, makes every value NaN.
class DSComputedAggregation : public DSAggregation {
public:
    bool canServeAsInput() const override { return true; }
    // Resolves the heading of every operand.
    void recomputeValues(const DSAggregationRecords &records) override;
    double doubleValueAtIndex(int64_t row) const override;
    using DSAggregation::doubleValueAtIndex;
    std::string columnName() const override;
    [[nodiscard]] bool insertDataTablesForPivot(DSPivot *pivot, DSManagedObjectContext *context,
                                                std::vector<DSColumn *> &columns, DSError *error) override;

protected:
    // How many operands the kind takes; -1 for any number.
    virtual int64_t operandCount() const { return -1; }
    virtual double combine(const std::vector<double> &values) const;
    virtual std::string joiner() const { return " + "; }
};
class DSComputeSumAggregation : public DSComputedAggregation {
public:
    std::string functionName() const override { return "Aggregate Sum"; }

protected:
    double combine(const std::vector<double> &values) const override;
    std::string joiner() const override { return " + "; }
};
class DSComputeDifferenceAggregation : public DSComputedAggregation {
public:
    std::string functionName() const override { return "Aggregate Difference"; }

protected:
    int64_t operandCount() const override { return 2; }
    double combine(const std::vector<double> &values) const override { return values[0] - values[1]; }
    std::string joiner() const override { return " \u2212 "; }
};
class DSComputeDivisionAggregation : public DSComputedAggregation {
public:
    std::string functionName() const override { return "Aggregate Quotient"; }

protected:
    int64_t operandCount() const override { return 2; }
    double combine(const std::vector<double> &values) const override { return values[0] / values[1]; }
    std::string joiner() const override { return " / "; }
};
class DSComputeProductAggregation : public DSComputedAggregation {
public:
    std::string functionName() const override { return "Aggregate Product"; }

protected:
    double combine(const std::vector<double> &values) const override;
    std::string joiner() const override { return " \u00d7 "; }
};

// One operand of a computed function.
class DSAggregationInput : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    // The header value of one heading of a per-category operand; null for
    // the whole function.
    DSValue category_value() const { return valueForKey("category_value"); }
    void setCategory_value(const DSValue &value) { setValueForKey("category_value", value); }
    DSAggregation *aggregation() const;
    void setAggregation(DSAggregation *aggregation);
    DSAggregation *owner() const;
    void setOwner(DSAggregation *aggregation);

    // The operand function's value for the resolved heading.
    double doubleValueAtIndex(int64_t row) const;
    // The function's name, or the symbolic name of the heading that
    // category_value names (none when no heading does).
    std::optional<std::string> name() const;
    int64_t categoryIndex() const { return category_index_; }
    void setCategoryIndex(int64_t index) { category_index_ = index; }

private:
    int64_t category_index_ = -1;
};
