/*
 * Keeps the number format, column widths and operands of pivot functions, and computes functions
 * made from other functions. A computed function holds DSAggregationInput objects, each pointing
 * to the function it reads and optionally to one of its headings. recomputeValues turns those
 * heading values into category indexes, and doubleValueAtIndex then pulls the operand values for a
 * row on demand and hands them to combine. Operands may be computed functions themselves, so
 * reading one value can recurse, and NaN stands for a value that cannot be had.
 */
#include "DSAggregation.h"

#include <cmath>

#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSNumberFormatter.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

DSNumberFormatter *DSAggregation::number_formatter() const
{
    return objectForKeyAs<DSNumberFormatter>("number_formatter");
}
// Goes through the override of setObjectForKey, so setting a format here also deletes the one that
// makeDependencies made.
void DSAggregation::setNumber_formatter(DSNumberFormatter *f) { setObjectForKey("number_formatter", f); }
DSTable *DSAggregation::table() const { return objectForKeyAs<DSTable>("table"); }
void DSAggregation::setTable(DSTable *table) { setObjectForKey("table", table); }

void DSAggregation::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    appendDependencies(list, objectForKey("number_formatter"));
    // Operands are added in index order, after the number format.
    for (DSManagedObject *input : sortedIndexedObjects(inputs()))
        appendDependencies(list, input);
}

void DSAggregation::makeDependencies()
{
    DSManagedObjectContext *context = managedObjectContext();
    // An existing format is kept, which makes repeated calls harmless. A model without the entity
    // leaves the function with no format.
    if (objectForKey("number_formatter") || !context || !model() || !model()->entityNamed("DSNumberFormatter"))
        return;
    DSManagedObject *formatter = context->insertNewObject("DSNumberFormatter");
    // The base setter is called directly, since this is the first assignment and not a
    // replacement. The format is remembered as made here only if it was stored.
    if (formatter && DSManagedObject::setObjectForKey("number_formatter", formatter))
        made_formatter_ = formatter;
}

void DSAggregation::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    makeDependencies();
}

void DSAggregation::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    // Forgotten before makeDependencies runs, so that only a format made after this fetch can be
    // deleted on replacement.
    made_formatter_ = nullptr;
    makeDependencies();
}

bool DSAggregation::setObjectForKey(const std::string &key, DSManagedObject *object)
{
    if (key != "number_formatter")
        return DSManagedObject::setObjectForKey(key, object);
    // Taken out and cleared before the store, so one made format is deleted at most once. It is
    // deleted only when the store succeeded and put something else, or null, in its place.
    DSManagedObject *made = made_formatter_;
    made_formatter_ = nullptr;
    bool done = DSManagedObject::setObjectForKey(key, object);
    if (done && made && made != object && !made->isDeleted() && managedObjectContext())
        managedObjectContext()->deleteObject(made);
    return done;
}

void DSAggregation::prepareForDeletion()
{
    if (DSTable *owner = table()) {
        // The index is read and the table updated before the base class does its part of the
        // deletion. A function without a table skips both steps.
        owner->removeAggregationFromIndex(index());
        owner->removeObjectForKey("aggregations", this);
    }
    DSManagedObject::prepareForDeletion();
}


// The two relations run in opposite directions: for a sum of A and B, each operand's owner is the
// sum, while its aggregation is A or B.
DSAggregation *DSAggregationInput::aggregation() const { return objectForKeyAs<DSAggregation>("aggregation"); }
void DSAggregationInput::setAggregation(DSAggregation *a) { setObjectForKey("aggregation", a); }
DSAggregation *DSAggregationInput::owner() const { return objectForKeyAs<DSAggregation>("owner"); }
void DSAggregationInput::setOwner(DSAggregation *a) { setObjectForKey("owner", a); }

// --- Widths

double DSAggregation::displayWidthAtIndex(int64_t index) const
{
    // Kept in a local because list refers into it.
    const DSValue widths = display_widths();
    const auto &list = widths.arrayValue();
    if (index < 0 || index >= int64_t(list.size()))
        return 100;
    // An entry that is not a number also reads as NaN, and so gets the default width.
    const double w = list[size_t(index)].toDouble(std::nan(""));
    return std::isnan(w) ? 100 : w;
}

void DSAggregation::setDisplayWidth(double width, int64_t index)
{
    if (index < 0)
        return;
    DSValue::Array list = display_widths().arrayValue();
    // With widths [80], storing 120 at index 3 gives [80, NaN, NaN, 120]; indexes 1 and 2 then
    // still read as 100.
    while (int64_t(list.size()) <= index)
        list.push_back(DSValue::real(std::nan("")));
    list[size_t(index)] = DSValue::real(width);
    setDisplay_widths(DSValue::array(std::move(list)));
}

// --- Operands

DSAggregationInput *DSAggregation::inputAtIndex(int64_t index) const
{
    return dynamic_cast<DSAggregationInput *>(indexedObjectInSet(inputs(), index));
}

DSAggregation *DSAggregation::inputAggregationAtIndex(int64_t index) const
{
    DSAggregationInput *input = inputAtIndex(index);
    return input ? input->aggregation() : nullptr;
}

DSAggregationInput *DSAggregation::addInputAggregation(DSAggregation *aggregation)
{
    DSManagedObjectContext *context = managedObjectContext();
    auto *input = context ? context->insertNewObject<DSAggregationInput>("DSAggregationInput") : nullptr;
    if (!input)
        return nullptr;
    input->setAggregation(aggregation);
    // The count is taken before setOwner, so the new operand cannot count itself: the first gets
    // 0, the third 2.
    input->setIndex(int64_t(inputs().size()));
    input->setOwner(this);
    return input;
}

std::vector<DSAggregationInput *> DSAggregation::sortedInputs() const
{
    std::vector<DSAggregationInput *> out;
    // Sorted by index, which decides the order in which combine gets the values; for a difference
    // or quotient that order matters.
    for (DSManagedObject *o : sortedIndexedObjects(inputs()))
        if (auto *input = dynamic_cast<DSAggregationInput *>(o))
            out.push_back(input);
    return out;
}

// --- Values

void DSAggregation::recomputeValues(const DSAggregationRecords &) {}

// Category -1 means the function as a whole. A subclass that overrides neither overload would
// recurse without end between the two.
double DSAggregation::doubleValueAtIndex(int64_t row) const { return doubleValueAtIndex(row, -1); }

double DSAggregation::doubleValueAtIndex(int64_t row, int64_t category) const
{
    // A function that has only whole values answers NaN for a specific category.
    return category == -1 ? doubleValueAtIndex(row) : std::nan("");
}

DSValue DSAggregation::headerValueForCategoryIndex(int64_t) const { return {}; }
std::optional<std::string> DSAggregation::stringValueAtIndex(int64_t) const { return std::nullopt; }
std::optional<DSDate> DSAggregation::dateValueAtIndex(int64_t) const { return std::nullopt; }
DSManagedObject *DSAggregation::numberFormatter() const { return objectForKey("number_formatter"); }
bool DSAggregation::insertDataTablesForPivot(DSPivot *, DSManagedObjectContext *, std::vector<DSColumn *> &, DSError *)
{
    return true;
}

// --- Operands of computed functions

double DSAggregationInput::doubleValueAtIndex(int64_t row) const
{
    DSAggregation *function = aggregation();
    if (!function || function->isDeleted())
        return std::nan("");
    // Uses the index found by the owner's last recomputeValues; until then it is -1, the whole
    // function.
    return function->doubleValueAtIndex(row, category_index_);
}

std::optional<std::string> DSAggregationInput::name() const
{
    DSAggregation *function = aggregation();
    if (!function)
        return std::nullopt;
    const DSValue value = category_value();
    if (value.isNull())
        return function->name();
    // Compares the stored value itself and not the resolved index, so the name does not depend on
    // a prior recomputation.
    for (const DSAggregationHeading &heading : function->headings())
        if (function->headerValueForCategoryIndex(heading.category) == value)
            return heading.symbolic_name;
    return std::nullopt;
}

namespace {

// Nested computed functions read each other on demand; a cycle of operands
// ends here with NaN.
thread_local int computed_depth = 0;
// The outermost call runs at depth 0, so 64 nested levels are evaluated and the next one returns
// NaN, which then passes up through sums and products. The counter is per thread, so parallel
// computations do not use up each other's depth.
constexpr int max_computed_depth = 64;

} // namespace

void DSComputedAggregation::recomputeValues(const DSAggregationRecords &)
{
    for (DSAggregationInput *input : sortedInputs()) {
        // Reset first, so an index from an earlier computation does not survive when the heading
        // has gone.
        input->setCategoryIndex(-1);
        const DSValue value = input->category_value();
        DSAggregation *function = input->aggregation();
        if (value.isNull() || !function)
            continue;
        // Looks through the headings the operand function has at this moment. If they are a with
        // category 0 and b with category 1, a category_value of b resolves to 1.
        for (const DSAggregationHeading &heading : function->headings())
            if (function->headerValueForCategoryIndex(heading.category) == value) {
                input->setCategoryIndex(heading.category);
                break;
            }
    }
}

double DSComputedAggregation::doubleValueAtIndex(int64_t row) const
{
    const std::vector<DSAggregationInput *> operands = sortedInputs();
    const int64_t wanted = operandCount();
    // Checked before combine, because differences and quotients read values[0] and values[1]
    // without looking at the size.
    if (wanted >= 0 && int64_t(operands.size()) != wanted)
        return std::nan("");
    if (computed_depth >= max_computed_depth)
        return std::nan("");
    ++computed_depth;
    std::vector<double> values;
    values.reserve(operands.size());
    bool complete = true;
    // Stops at the first unusable operand. With indexes 0 and 2 left, the second pass expects 1,
    // finds 2, and the whole value becomes NaN. Functions with text or date values are refused
    // through canServeAsInput.
    for (size_t i = 0; i < operands.size() && complete; ++i) {
        DSAggregation *function = operands[i]->aggregation();
        // A gap in the numbering is an operand that went with its function.
        complete = operands[i]->index() == int64_t(i) && function && !function->isDeleted() &&
                   function->canServeAsInput();
        if (complete)
            values.push_back(operands[i]->doubleValueAtIndex(row));
    }
    // Balances the increment above; the early returns come before it and leave the depth
    // untouched.
    --computed_depth;
    return complete ? combine(values) : std::nan("");
}

std::string DSComputedAggregation::columnName() const
{
    std::string out;
    bool first = true;
    for (DSAggregationInput *input : sortedInputs()) {
        if (!first)
            out += joiner();
        first = false;
        // An operand without a name still takes its place, so a sum of A and a lost heading reads
        // "A + ?".
        out += input->name().value_or("?");
    }
    return out;
}

// A kind that does not override this has no value for any row.
double DSComputedAggregation::combine(const std::vector<double> &) const { return std::nan(""); }

double DSComputeSumAggregation::combine(const std::vector<double> &values) const
{
    // With no operands the sum is 0; one NaN operand makes the whole sum NaN.
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum;
}

double DSComputeProductAggregation::combine(const std::vector<double> &values) const
{
    // Starts at 1 so that the first factor is kept: 2, 3 and 4 give 24, and no operands give 1.
    double product = 1;
    for (double v : values)
        product *= v;
    return product;
}
