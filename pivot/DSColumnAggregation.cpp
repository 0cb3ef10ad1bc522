/*
 * Evaluates one summary function of a pivot over one column and turns the results into headings,
 * cell values and table columns. The tag and the column pick an aggregator from a list built on
 * first use; recomputeValues runs it and remembers the aggregator, column and tag it ran with. The
 * value getters read from that aggregator only while all three still match, so recomputeValues has
 * to run before values are read and again after a change of column or tag. The insert functions
 * walk the displayed rows, map each to a value index and write the values into new columns.
 */
#include <cmath>

#include "DSAggregation.h"
#include "DSModelError.h"
#include "DSColumn.h"
#include "DSColumnAggregators.h"
#include "DSColumnStatistics.h"
#include "DSIndicatorColumn.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSPivot.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextDataColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"

DSColumnAggregation::DSColumnAggregation() = default;
DSColumnAggregation::~DSColumnAggregation() = default;

DSColumn *DSColumnAggregation::column() const { return objectForKeyAs<DSColumn>("column"); }

void DSColumnAggregation::setColumn(DSColumn *column)
{
    setObjectForKey("column", column);
    // Only a numeric column that is not treated as categories hands its number format on; with any
    // other column, or none, the function's own format stays as it was.
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    if (!numeric || numeric->treat_as_categories())
        return;
    DSManagedObject *from = numeric->number_formatter();
    DSManagedObject *to = objectForKey("number_formatter");
    // The attributes are encoded and decoded into the function's own formatter, so the two objects
    // stay separate instead of the function pointing at the column's.
    if (from && to)
        to->decodeAttributes(from->encodedManagedObject());
}

void DSColumnAggregation::setTag(int64_t tag)
{
    // The tag has to be stored first, because aggregator() chooses by it: the aggregator told of
    // the change is the one for the new tag, not for the previous one.
    setInt64ForKey("tag", tag);
    if (DSColumnAggregator *a = aggregator())
        a->didChangeTagForAggregation(*this);
}

DSColumnAggregator *DSColumnAggregation::aggregator() const
{
    // The list is filled on first use, even from const callers. Its objects also hold the computed
    // results, so clearing it discards those and leaves computed_by_ dangling unless that is reset
    // too.
    if (aggregators_.empty())
        aggregators_ = ds_make_column_aggregators();
    for (const auto &a : aggregators_)
        if (a->willComputeValuesForAggregation(*this))
            return a.get();
    // No aggregator accepts some combinations, such as a distinct count (tag 22) without a column.
    // Callers have to expect null.
    return nullptr;
}

std::string DSColumnAggregation::functionSymbol() const
{
    DSColumnAggregator *a = aggregator();
    return a ? a->functionSymbolForAggregation(*this) : std::string();
}

bool DSColumnAggregation::useColumnFormatter() const
{
    DSColumnAggregator *a = aggregator();
    return a && a->shouldUseColumnFormatter();
}

void DSColumnAggregation::recomputeValues(const DSAggregationRecords &records)
{
    DSColumn *c = column();
    // Earlier state is dropped before anything can return, so a function without an aggregator
    // ends up with no current values and no stale category labels.
    temp_summary_.reset();
    computed_by_ = nullptr;
    const int64_t t = tag();
    // The summary supplies category labels and indexes. Tags 40 and 41 need it even when the
    // column is not treated as categories, since they give one heading per category.
    if (c && ((c->treat_as_categories() && c->canBeTreatedAsCategories()) || t == 40 || t == 41))
        temp_summary_ = DSColumnStatistics::summaryForMask(c, records.mask, records.length, std::nan(""));
    // Kept for dateValueAtIndex, ExcelFormatCode and insertDataTablesForPivot, which floor to or
    // choose by this unit later without asking the column again.
    if (auto *time = dynamic_cast<DSTimeColumn *>(c))
        temp_time_unit_ = time->minimumTimeUnit();
    DSAggregationRecords own = records;
    // A frequency column is summarized without its own weights, or each value would count as often
    // as it says: 2 and 3 would sum to 2*2 + 3*3 = 13 instead of 5. Only the local copy loses the
    // weights; the caller's records keep them.
    if (c && c->isFrequencyWeight()) {
        own.weights = nullptr;
        own.weight_count = 0;
    }
    DSColumnAggregator *a = aggregator();
    if (!a)
        return;
    a->computeValuesForAggregation(*this, own);
    // Recorded only after the computation is done; computedIsCurrent compares against these three.
    computed_by_ = a;
    computed_column_ = c;
    computed_tag_ = t;
}

bool DSColumnAggregation::computedIsCurrent() const
{
    // A function whose column or tag changed, or that was deleted, since its
    // last computation has no values until the next one.
    return computed_by_ && !isDeleted() && column() == computed_column_ && tag() == computed_tag_ &&
           (!computed_column_ || !computed_column_->isDeleted()) && aggregator() == computed_by_;
}

double DSColumnAggregation::doubleValueAtIndex(int64_t row, int64_t category) const
{
    return computedIsCurrent() ? computed_by_->doubleValueAtIndex(row, category) : std::nan("");
}

bool DSColumnAggregation::hasMultipleHeadings() const
{
    DSColumnAggregator *a = aggregator();
    return a && a->hasMultipleHeadingsForAggregation(*this);
}

std::vector<DSAggregationHeading> DSColumnAggregation::headings() const
{
    std::vector<DSAggregationHeading> out;
    const std::string symbol = functionSymbol();
    // Without a category summary the headings are the two bounds of an interval, category 0 the
    // lower and 1 the upper, as the aggregator for tag 95 reads them. A column "Price" gives
    // "lowerci(Price)" and "upperci(Price)".
    if (!temp_summary_) {
        const std::string n = name();
        out.push_back({0, "lower" + n, "lower" + n, "lower" + n});
        out.push_back({1, "upper" + n, "upper" + n, "upper" + n});
        return out;
    }
    const std::string columnText = columnName();
    for (const auto &category : temp_summary_->nonempty_categories) {
        if (category->is_missing)
            continue;
        const std::string label = category->longValue().value_or("");
        // The heading carries category->index and not its place in this list, because empty and
        // missing categories are left out and the numbers may have gaps. For tag 41, a column
        // "Color" and the label "red", the texts are "Color = red", "red" and "mean(red)".
        out.push_back({category->index, columnText + " = " + label, label, symbol + "(" + label + ")"});
    }
    return out;
}

DSValue DSColumnAggregation::headerValueForCategoryIndex(int64_t category) const
{
    // The lower bound is coded as 1 and the upper as -1 when there is no summary. With one, an
    // index outside its categories gives an empty value.
    if (!temp_summary_)
        return DSValue::integer(category == 0 ? 1 : -1);
    if (category < 0 || category >= int64_t(temp_summary_->categories.size()))
        return {};
    return temp_summary_->categories[size_t(category)]->value();
}

int64_t DSColumnAggregation::firstCategoryIndex() const
{
    if (!temp_summary_)
        return 0;
    // With no first category the result is -1, which headerValueForCategoryIndex answers with an
    // empty value.
    return temp_summary_->first_category ? temp_summary_->first_category->index : -1;
}

int64_t DSColumnAggregation::lastCategoryIndex() const
{
    if (!temp_summary_)
        return 1;
    return temp_summary_->last_category ? temp_summary_->last_category->index : -1;
}

bool DSColumnAggregation::hasStringValue() const
{
    DSColumnAggregator *a = aggregator();
    return a && a->hasStringValueForAggregation(*this);
}

std::optional<std::string> DSColumnAggregation::stringValueAtIndex(int64_t row) const
{
    // hasStringValue asks the aggregator that fits now, while the text comes from the one that
    // computed; the second check makes sure they are the same and that computed_by_ is not null.
    if (!hasStringValue() || !computedIsCurrent())
        return std::nullopt;
    return computed_by_->stringValueAtIndex(row, *this);
}

std::optional<std::string> DSColumnAggregation::formattedStringAtIndex(int64_t row) const
{
    std::optional<std::string> s = stringValueAtIndex(row);
    DSColumn *c = column();
    if (s && c && c->text_formatter())
        return c->text_formatter()->formatString(s);
    return s;
}

bool DSColumnAggregation::hasDateValue() const { return dynamic_cast<DSTimeColumn *>(column()) != nullptr; }

std::optional<DSDate> DSColumnAggregation::dateValueAtIndex(int64_t row) const
{
    auto *time = dynamic_cast<DSTimeColumn *>(column());
    if (!time)
        return std::nullopt;
    const double v = doubleValueAtIndex(row);
    double length = 0;
    // A result such as a percentile or an extreme is floored to the column's smallest time unit,
    // and the date is built from that start together with the unit's length.
    const double floored = ds_time_floor(temp_time_unit_, &time->gregorianCalendar(), &length, v);
    return time->dateForTimeValue(floored, length);
}

std::string DSColumnAggregation::columnName() const
{
    DSColumn *c = column();
    return c ? c->name() : "All";
}

std::string DSColumnAggregation::name() const
{
    // Tag 20 counts records whatever the column is, so its name leaves the column out.
    if (tag() == 20)
        return "count";
    return functionSymbol() + "(" + columnName() + ")";
}

DSManagedObject *DSColumnAggregation::numberFormatter() const
{
    if (!hasNumberFormatter())
        return nullptr;
    auto *numeric = dynamic_cast<DSNumericColumn *>(column());
    // The column's formatter is preferred only for functions whose aggregator asks for it, such as
    // sums and numeric extremes. Counts and variances use the function's own.
    if (numeric && useColumnFormatter() && numeric->number_formatter())
        return numeric->number_formatter();
    return DSAggregation::numberFormatter();
}

DSTextFormatter *DSColumnAggregation::textFormatter() const
{
    DSColumn *c = column();
    return c ? c->text_formatter() : nullptr;
}

bool DSColumnAggregation::hasDateFormatter() const
{
    auto *time = dynamic_cast<DSTimeColumn *>(column());
    // This and hasTimeOfDayFormatter ask the column different questions, so a time column with
    // both dates and times can answer true to both.
    return time && !time->isTimeOfDay();
}

bool DSColumnAggregation::hasTimeOfDayFormatter() const
{
    auto *time = dynamic_cast<DSTimeColumn *>(column());
    return time && time->hasTimeOfDay();
}

int64_t DSColumnAggregation::ExcelFormatCode() const
{
    if (tag() == 41)
        return 10;
    if (auto *time = dynamic_cast<DSTimeColumn *>(column())) {
        if (time->isTimeOfDay())
            return 18;
        // The unit is the one found by the last recomputeValues, so the code of a time column
        // follows that computation and not later edits of the column.
        return temp_time_unit_ < 12 ? 22 : 14;
    }
    return 0;
}

void DSColumnAggregation::didTurnIntoFault()
{
    // computed_by_ points into aggregators_, so both go together. The next call of aggregator()
    // builds a new list, and values are NaN until they are recomputed.
    aggregators_.clear();
    computed_by_ = nullptr;
    computed_column_ = nullptr;
    temp_summary_.reset();
    DSAggregation::didTurnIntoFault();
}

namespace {

void copy_number_format(DSManagedObject *from, DSColumn *to)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(to);
    if (from && numeric && numeric->number_formatter())
        numeric->number_formatter()->decodeAttributes(from->encodedManagedObject());
}

// The error of a pivot's column that could not be filled.
void set_pivot_column_error(DSError *error, const std::string &name)
{
    ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory for the column \"" + name + "\" of the pivot's table.");
}

// A new numeric column of the values per displayed row; null, with the
// error and nothing left behind, when it cannot be filled.
DSNumericDataColumn *numeric_column(DSManagedObjectContext *context, DSPivot *pivot, const std::string &name,
                                    bool defaults, const std::function<double(int64_t)> &value, DSError *error)
{
    auto *column = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    if (!column) {
        set_pivot_column_error(error, name);
        return nullptr;
    }
    if (defaults)
        column->setDefaultValues();
    const int64_t rows = pivot->numberOfRows();
    bool ok = column->reserveValues(rows);
    // Values are taken in displayed order: row r of the new column holds the value at the index
    // the pivot maps r to. The first append that fails ends the loop.
    for (int64_t r = 0; r < rows && ok; ++r)
        ok = column->appendValue(value(pivot->convertRowToValueIndex(r)));
    if (!ok) {
        context->deleteObject(column);
        set_pivot_column_error(error, name);
        return nullptr;
    }
    column->setName(name);
    column->makeDependencies();
    return column;
}

} // namespace

bool DSColumnAggregation::insertDataTablesForPivot(DSPivot *pivot, DSManagedObjectContext *context,
                                                   std::vector<DSColumn *> &columns, DSError *error)
{
    if (!pivot || !context)
        return true;
    const int64_t rows = pivot->numberOfRows();
    // The order of the cases matters: several headings give one numeric column each, then text
    // results, then time columns, and what is left becomes a single numeric column.
    if (hasMultipleHeadings()) {
        std::vector<DSColumn *> made;
        for (const DSAggregationHeading &heading : headings()) {
            const int64_t c = heading.category;
            auto *column = numeric_column(context, pivot, heading.symbolic_name, true,
                                          [&](int64_t v) { return doubleValueAtIndex(v, c); }, error);
            // numeric_column has already removed its own failed column and set the error; the
            // columns of earlier headings are removed here, so columns receives either all of them
            // or none.
            if (!column) {
                for (DSColumn *m : made)
                    context->deleteObject(m);
                return false;
            }
            made.push_back(column);
        }
        columns.insert(columns.end(), made.begin(), made.end());
        return true;
    }
    if (hasStringValue()) {
        auto *column = context->insertNewObject<DSTextDataColumn>("DSTextDataColumn");
        bool ok = column != nullptr;
        if (ok)
            column->setDefaultValues();
        // A row without a text, such as one with no contributing records, becomes an empty string
        // so that the rows of the table's columns stay aligned.
        for (int64_t r = 0; r < rows && ok; ++r)
            ok = column->appendTextValue(stringValueAtIndex(pivot->convertRowToValueIndex(r)).value_or("").c_str());
        if (!ok) {
            if (column)
                context->deleteObject(column);
            set_pivot_column_error(error, name());
            return false;
        }
        column->setName(name());
        columns.push_back(column);
        return true;
    }
    if (auto *source = dynamic_cast<DSTimeColumn *>(column())) {
        auto *column = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        bool ok = column != nullptr;
        if (ok)
            column->setDefaultValues();
        for (int64_t r = 0; r < rows && ok; ++r) {
            const double v = doubleValueAtIndex(pivot->convertRowToValueIndex(r));
            double length = 0;
            // The same flooring as in dateValueAtIndex, so the table holds the dates the pivot
            // shows.
            const double floored = ds_time_floor(temp_time_unit_, &source->gregorianCalendar(), &length, v);
            ok = column->appendTimeValue(floored, length);
        }
        if (!ok) {
            if (column)
                context->deleteObject(column);
            set_pivot_column_error(error, name());
            return false;
        }
        column->setName(name());
        column->setRelative_time_unit(source->relativeTimeUnit());
        columns.push_back(column);
        return true;
    }
    auto *column = numeric_column(context, pivot, name(), true, [&](int64_t v) { return doubleValueAtIndex(v); }, error);
    if (!column)
        return false;
    copy_number_format(numberFormatter(), column);
    columns.push_back(column);
    return true;
}

bool DSComputedAggregation::insertDataTablesForPivot(DSPivot *pivot, DSManagedObjectContext *context,
                                                     std::vector<DSColumn *> &columns, DSError *error)
{
    if (!pivot || !context)
        return true;
    // Unlike the column functions above, a computed function passes false for defaults, so
    // setDefaultValues is not called on its column.
    auto *column = numeric_column(context, pivot, name(), false, [&](int64_t v) { return doubleValueAtIndex(v); }, error);
    if (!column)
        return false;
    copy_number_format(numberFormatter(), column);
    columns.push_back(column);
    return true;
}
