/*
 * Carries out column commands on a list of columns: it makes computed columns from them, changes
 * existing ones, converts stored columns to another type, duplicates, removes and inserts
 * constants. A new column is created in the managed object context, given its defaults, then its
 * inputs and settings, and only then placed in the table, in most cases right after its source.
 * Columns that don't suit a command are passed over, and the returned list holds just those that
 * were changed or made. Changing a setting on an existing column is followed by
 * ds_recursive_purge, since its results were computed with the old setting.
 */
#include "DSColumnCommands.h"

#include "DSArithmeticColumns.h"
#include "DSConstantColumns.h"
#include "DSQuantileColumns.h"
#include "DSTextCombinationColumns.h"

#include "DSColumnCaches.h"
#include "DSDataRoot.h"
#include "DSDateFormatter.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"

#include <cmath>
#include <functional>

namespace ds_column_commands {

namespace {

// The new object joins the context of a neighbouring column. Defaults are set here, before the
// caller's own settings, so that the caller's win. The result is null when the neighbour is null,
// has no context or the insertion fails, and callers must check for that.
template <class T> T *make(DSColumn *near, const char *entity)
{
    DSManagedObjectContext *context = near ? near->managedObjectContext() : nullptr;
    T *column = context ? context->insertNewObject<T>(entity) : nullptr;
    if (column)
        column->setDefaultValues();
    return column;
}

// The index is read at the moment of insertion, because an earlier insertion in the same loop may
// have moved the input. The input must belong to a table.
void insertAfter(DSColumn *column, DSColumn *input)
{
    DSTable *table = input->table();
    table->insertNewColumns({column}, input->index() + 1);
}

bool isNumeric(DSColumn *column) { return dynamic_cast<DSNumericColumn *>(column) != nullptr; }

// A scaled or divided column takes over what its input shows: survival
// times and its number format.
void copyInputLook(DSNumericColumn *column, DSColumn *input)
{
    // Has to come before number_formatter() is asked for, as the new column's formatter is one of
    // its dependent objects.
    column->makeDependencies();
    column->setTreat_as_survival_times(input->treat_as_survival_times());
    auto *numeric = dynamic_cast<DSNumericColumn *>(input);
    DSManagedObject *from = numeric ? numeric->number_formatter() : nullptr;
    DSManagedObject *to = column->number_formatter();
    // The attributes are copied into the new column's own formatter, so the two columns don't
    // share one. Without a formatter on either side, the new column keeps its default format.
    if (from && to)
        to->decodeAttributes(from->encodedManagedObject());
}

// For every numeric column: a column of kind K gets changed, any other
// gets a new K over it.
template <class K>
std::vector<DSColumn *> changeOrMake(const std::vector<DSColumn *> &columns, const char *entity,
                                     const std::function<void(K *)> &set)
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : columns) {
        // Tested before isNumeric because a K is numeric as well. Asking for exponent 3 on an x²
        // column therefore changes it to x³ and doesn't build (x²)³ on top.
        if (auto *same = dynamic_cast<K *>(column)) {
            set(same);
            ds_recursive_purge(same);
            out.push_back(same);
        } else if (isNumeric(column)) {
            // A failed creation skips only this column; the rest of the list is still processed.
            // The input is set before the setting is applied, and the column enters the table
            // last.
            K *made = make<K>(column, entity);
            if (!made)
                continue;
            made->setInput(column);
            set(made);
            insertAfter(made, column);
            out.push_back(made);
        }
    }
    return out;
}

// The list's last column, in list order.
DSColumn *lastOf(const std::vector<DSColumn *> &columns) { return columns.back(); }

} // namespace

// Small tags are the exponent itself and larger ones are hundredths: 3 gives 3, -1 gives -1, 50
// gives 0.5 and -50 gives -0.5.
double exponentForTag(int64_t tag)
{
    return std::llabs(tag) > 10 ? double(tag) / 100.0 : double(tag);
}

// The last digit is the increment flag and the rest is the base: 20 is base 2, 101 is base 10 of 1
// + input, and 0 is the natural logarithm, which the column stores as base 0.
void logarithmForTag(int64_t tag, double *base, bool *increment)
{
    *base = double(tag / 10);
    *increment = (tag % 10) != 0;
}

bool powerMatchesTag(double exponent, int64_t tag)
{
    // Tag 0 stands for an exponent outside the listed ones: 4 matches it, 2 or 0.5 doesn't.
    if (tag == 0)
        return exponent != 3 && exponent != 2 && exponent != 0.5 && exponent != -0.5 && exponent != -1;
    if (std::llabs(tag) <= 10)
        return std::trunc(exponent) == double(tag);
    // Exact comparison works because exponentForTag does the same division, so tag 50 yields the
    // very same 0.5 on both sides.
    return exponent == double(tag) / 100.0;
}

bool logarithmMatchesTag(double base, bool increment, int64_t tag)
{
    double tag_base = 0;
    bool tag_increment = false;
    // Decoding goes through logarithmForTag, so setting and matching can't drift apart when the
    // tag layout changes.
    logarithmForTag(tag, &tag_base, &tag_increment);
    return std::trunc(base) == tag_base && increment == tag_increment;
}

std::vector<DSColumn *> power(const std::vector<DSColumn *> &columns, double exponent)
{
    return changeOrMake<DSComputePowerColumn>(columns, "DSComputePowerColumn",
                                              [exponent](DSComputePowerColumn *c) { c->setExponent(exponent); });
}

std::vector<DSColumn *> logarithm(const std::vector<DSColumn *> &columns, double base, bool increment)
{
    return changeOrMake<DSComputeLogarithmColumn>(columns, "DSComputeLogarithmColumn",
                                                  [base, increment](DSComputeLogarithmColumn *c) {
                                                      c->setBase(base);
                                                      c->setIncrement(increment);
                                                  });
}

// The method code is stored unchecked: -2, -1 and 1 choose truncation, floor and ceiling, and any
// other value rounds to the nearest integer.
std::vector<DSColumn *> rounded(const std::vector<DSColumn *> &columns, int64_t method)
{
    return changeOrMake<DSComputeRoundedColumn>(columns, "DSComputeRoundedColumn",
                                                [method](DSComputeRoundedColumn *c) { c->setMethod(method); });
}

std::vector<DSColumn *> quantiles(const std::vector<DSColumn *> &columns, int64_t count)
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : columns) {
        if (auto *same = dynamic_cast<DSComputeQuantileColumn *>(column)) {
            // The count goes in before the labels are generated, so that they are made for the new
            // count. The same order is kept for a new column below.
            same->setQuantile_count(count);
            same->generateCategoryLabels();
            ds_recursive_purge(same);
            out.push_back(same);
        } else if (isNumeric(column)) {
            auto *made = make<DSComputeQuantileColumn>(column, "DSComputeQuantileColumn");
            if (!made)
                continue;
            made->setInput(column);
            made->setQuantile_count(count);
            // Only a new column is switched to categories. One that already exists keeps whatever
            // treatment it has and gets only the count and labels.
            made->setTreat_as_categories(true);
            made->generateCategoryLabels();
            insertAfter(made, column);
            out.push_back(made);
        }
    }
    return out;
}

std::vector<DSColumn *> divideBy(const std::vector<DSColumn *> &columns, DSColumn *divisor)
{
    std::vector<DSColumn *> out;
    if (!divisor)
        return out;
    for (DSColumn *column : columns) {
        if (!isNumeric(column))
            continue;
        auto *made = make<DSComputeDivisionColumn>(column, "DSComputeDivisionColumn");
        if (!made)
            continue;
        // The setters fill fixed input positions, and those positions decide which operand is
        // divided by which. The one divisor is shared by all the columns made.
        made->setDividend(column);
        made->setDivisor(divisor);
        // Only division and scaling call this. Products and differences keep their default look.
        copyInputLook(made, column);
        insertAfter(made, column);
        out.push_back(made);
    }
    return out;
}

std::vector<DSColumn *> multiplyBy(const std::vector<DSColumn *> &columns, DSColumn *factor)
{
    std::vector<DSColumn *> out;
    if (!factor)
        return out;
    for (DSColumn *column : columns) {
        if (!isNumeric(column))
            continue;
        auto *made = make<DSComputeProductColumn>(column, "DSComputeProductColumn");
        if (!made)
            continue;
        // Inputs are simply added, without positions, because DSComputeProductColumn sorts its
        // factors by table index anyway. The factor may be an indicator, which multiplies by 1 or
        // 0.
        made->addInputColumn(column);
        made->addInputColumn(factor);
        insertAfter(made, column);
        out.push_back(made);
    }
    return out;
}

std::vector<DSColumn *> subtract(const std::vector<DSColumn *> &columns, DSColumn *subtrahend)
{
    std::vector<DSColumn *> out;
    if (!subtrahend)
        return out;
    for (DSColumn *column : columns) {
        if (!isNumeric(column))
            continue;
        auto *made = make<DSComputeDifferenceColumn>(column, "DSComputeDifferenceColumn");
        if (!made)
            continue;
        // As with division, the position carries the meaning: input 0 minus input 1, so swapping
        // the two setters would flip the sign.
        made->setMinuend(column);
        made->setSubtrahend(subtrahend);
        insertAfter(made, column);
        out.push_back(made);
    }
    return out;
}

std::vector<DSColumn *> scale(const std::vector<DSColumn *> &columns, double scalar, bool invert, bool change_existing)
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : columns) {
        auto *scaled = dynamic_cast<DSComputeScaledColumn *>(column);
        // The scalar is replaced, not combined: changing a × 2 column with 5 gives × 5, not × 10.
        // When the direction differs, a × 2 column asked for / 3 falls through and gets a new
        // column over it.
        if (change_existing && scaled && scaled->invert() == invert) {
            scaled->setScalar(scalar);
            ds_recursive_purge(scaled);
            out.push_back(scaled);
            continue;
        }
        if (!isNumeric(column))
            continue;
        auto *made = make<DSComputeScaledColumn>(column, "DSComputeScaledColumn");
        if (!made)
            continue;
        copyInputLook(made, column);
        made->setInput(column);
        made->setScalar(scalar);
        made->setInvert(invert);
        insertAfter(made, column);
        out.push_back(made);
    }
    return out;
}

std::vector<DSColumn *> sum(const std::vector<DSColumn *> &columns)
{
    std::vector<DSColumn *> inputs;
    for (DSColumn *column : columns)
        if (column->canBeSummed())
            inputs.push_back(column);
    if (inputs.empty())
        return {};
    auto *made = make<DSComputeSumColumn>(inputs.front(), "DSComputeSumColumn");
    if (!made)
        return {};
    for (DSColumn *column : inputs)
        made->addInputColumn(column);
    // Placed after the last column of the whole list, even when that one is not among the summed
    // inputs.
    insertAfter(made, lastOf(columns));
    return {made};
}

namespace {

// Makes one new K over each column that fits. Unlike changeOrMake it never alters an existing K,
// so standardizing a standardized column stacks a second one on it.
template <class K>
std::vector<DSColumn *> overEach(const std::vector<DSColumn *> &columns, const char *entity,
                                 bool (*fits)(DSColumn *), const std::function<void(K *)> &set = nullptr)
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : columns) {
        if (!fits(column))
            continue;
        K *made = make<K>(column, entity);
        if (!made)
            continue;
        // The input must be in place before set runs, because setupInputStats, passed in by
        // standardized, reads it.
        made->setInput(column);
        // Calling an empty std::function throws, and the word and character counts pass none.
        if (set)
            set(made);
        insertAfter(made, column);
        out.push_back(made);
    }
    return out;
}

bool isText(DSColumn *column) { return dynamic_cast<DSTextColumn *>(column) != nullptr; }

} // namespace

std::vector<DSColumn *> standardized(const std::vector<DSColumn *> &columns)
{
    // The mean and deviation are worked out right away, so inputMean and inputStddev can be read
    // before any values have been requested.
    return overEach<DSComputeStandardizedColumn>(columns, "DSComputeStandardizedColumn", isNumeric,
                                                 [](DSComputeStandardizedColumn *c) { c->setupInputStats(); });
}

std::vector<DSColumn *> leadingDigits(const std::vector<DSColumn *> &columns)
{
    // The count also shows in the suggested name, which reads "digit1(x)".
    return overEach<DSComputeLeadingDigitsColumn>(columns, "DSComputeLeadingDigitsColumn", isNumeric,
                                                  [](DSComputeLeadingDigitsColumn *c) { c->setDigit_count(1); });
}

std::vector<DSColumn *> wordCounts(const std::vector<DSColumn *> &columns)
{
    return overEach<DSComputeWordCountColumn>(columns, "DSComputeWordCountColumn", isText);
}

std::vector<DSColumn *> characterCounts(const std::vector<DSColumn *> &columns)
{
    return overEach<DSComputeCharacterCountColumn>(columns, "DSComputeCharacterCountColumn", isText);
}

std::vector<DSColumn *> tuple(const std::vector<DSColumn *> &columns)
{
    if (columns.empty())
        return {};
    auto *made = make<DSTextTupleColumn>(columns.front(), "DSTextTupleColumn");
    if (!made)
        return {};
    // Takes the listed columns of every kind, in list order, where concatenate keeps only the text
    // ones.
    for (DSColumn *column : columns)
        made->addInputColumn(column);
    insertAfter(made, lastOf(columns));
    return {made};
}

namespace {

// Encodes one code point as one to four bytes, with six bits in each byte after the first. U+00B7
// becomes C2 B7 and U+2022 becomes E2 80 A2. The value isn't checked here:
// separatorForConcatenateTag has already kept out surrogates and anything above 0x10FFFF.
std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

bool separatorForConcatenateTag(int64_t tag, std::string *separator)
{
    // Tag -1 names no separator, so false is returned and the caller's string is left untouched.
    if (tag == -1)
        return false;
    // 30 lies below the printable characters and can serve as the code for comma and space. From
    // 32 on the tag is the code point itself, so 59 gives ";". Any other tag clears the string and
    // still returns true, meaning no separator.
    if (tag == 30)
        *separator = ", ";
    else if (tag >= 32 && tag <= 0x10FFFF && (tag < 0xD800 || tag > 0xDFFF))
        *separator = utf8(char32_t(tag));
    else
        separator->clear();
    return true;
}

std::vector<DSColumn *> concatenate(const std::vector<DSColumn *> &columns, const std::string &separator)
{
    std::vector<DSColumn *> inputs;
    for (DSColumn *column : columns)
        if (isText(column))
            inputs.push_back(column);
    // Without any text column there is no context, nothing is created and the result is empty.
    DSManagedObjectContext *context = inputs.empty() ? nullptr : inputs.front()->managedObjectContext();
    auto *made = context ? context->insertNewObject<DSTextConcatenationColumn>("DSTextConcatenationColumn") : nullptr;
    if (!made)
        return {};
    // The defaults read the inputs (categories only when all are).
    for (DSColumn *column : inputs)
        made->addInputColumn(column);
    made->setDefaultValues();
    // Set after the defaults, which could otherwise overwrite it.
    made->setSeparator(separator);
    insertAfter(made, lastOf(columns));
    return {made};
}

std::vector<DSColumn *> setSeparator(DSColumn *concatenation, const std::string &separator)
{
    // A null column or one of another kind gives an empty result and changes nothing.
    auto *column = dynamic_cast<DSTextConcatenationColumn *>(concatenation);
    if (!column)
        return {};
    column->setSeparator(separator);
    ds_recursive_purge(column);
    return {column};
}

bool isStoredColumn(const DSColumn *column)
{
    return column->isKindOfEntity("DSNumericDataColumn") || column->isKindOfEntity("DSTextDataColumn") ||
           column->isKindOfEntity("DSTimeDataColumn");
}

namespace {

// Each stored column remade as the entity: its attributes (name, index,
// settings), its text format and its source link go to the new column,
// which takes the old one's place; the old one and what is computed from
// it go. A column whose values can't be carried over stays as it was.
std::vector<DSColumn *> convert(const std::vector<DSColumn *> &columns, const char *entity,
                                const std::function<bool(DSColumn *, DSColumn *)> &carry, int64_t *failed)
{
    std::vector<DSColumn *> out;
    int64_t refused = 0;
    // The first column decides the table. Columns from any other table are refused in the loop.
    DSTable *table = columns.empty() ? nullptr : columns.front()->table();
    DSManagedObjectContext *context = table ? table->managedObjectContext() : nullptr;
    if (!context) {
        // Without a context nothing can be converted, so every column counts as refused. The
        // counter is optional and may be null.
        if (failed)
            *failed = int64_t(columns.size());
        return out;
    }
    // Held back while old and new columns come and go, so that the index copied from the old
    // column isn't renumbered halfway. It must be switched on again on every way out, which is why
    // the loop uses continue and never returns.
    table->setSuppressColumnIndexUpdates(true);
    for (DSColumn *old : columns) {
        if (old->table() != table || !isStoredColumn(old) || old->isKindOfEntity(entity)) {
            ++refused;
            continue;
        }
        auto *made = context->insertNewObject<DSColumn>(entity);
        if (!made) {
            ++refused;
            continue;
        }
        // Defaults first, then the old column's attributes over them: what the old column has
        // wins, and attributes it lacks keep their defaults.
        made->setDefaultValues();
        made->makeDependencies();
        made->decodeAttributes(old->encodedManagedObject());
        if (DSManagedObject *from = old->objectForKey("text_formatter"))
            if (DSManagedObject *to = made->objectForKey("text_formatter"))
                to->decodeAttributes(from->encodedManagedObject());
        made->setTable(table);
        // At this point the new column has the old one's attributes and table, and the old one
        // still exists to read values from. If the values can't be carried over, only the new
        // object is deleted, which leaves the old column as it was.
        if (!carry(old, made)) {
            context->deleteObject(made);
            ++refused;
            continue;
        }
        // Detached from the old column before that is deleted, so the link survives. This comes
        // after carry because convertToDates still reaches the link through the old column.
        if (DSManagedObject *link = old->data_link()) {
            old->setData_link(nullptr);
            made->setData_link(link);
        }
        context->deleteObject(old);
        out.push_back(made);
    }
    table->setSuppressColumnIndexUpdates(false);
    // Drops the table's cached column list, which may still hold deleted columns, once all
    // replacements are done.
    table->tearDownColumnArray();
    if (failed)
        *failed = refused;
    return out;
}

} // namespace

std::vector<DSColumn *> convertToNumbers(const std::vector<DSColumn *> &columns, int64_t *failed)
{
    return convert(columns, "DSNumericDataColumn", [](DSColumn *old, DSColumn *made) {
        auto *numbers = dynamic_cast<DSNumericDataColumn *>(made);
        // Returning false makes convert delete the new column and keep the old one.
        if (!numbers || !numbers->replaceAllValuesWithValuesFromColumn(old))
            return false;
        numbers->replaceAllLabelsWithExternalLabels(old->category_labels());
        return true;
    }, failed);
}

std::vector<DSColumn *> convertToDates(const std::vector<DSColumn *> &columns, const std::string &pattern,
                                       int64_t *failed)
{
    // Capturing the pattern by reference is enough, as convert calls the function only before it
    // returns.
    return convert(columns, "DSTimeDataColumn", [&pattern](DSColumn *old, DSColumn *made) {
        auto *dates = dynamic_cast<DSTimeDataColumn *>(made);
        if (!dates || !dynamic_cast<DSTextColumn *>(old))
            return false;
        // Undoes the category setting that convert may have just copied from the text column.
        dates->setTreat_as_categories(false);
        if (!dates->replaceAllValuesWithValuesFromTextColumn(old, pattern.c_str()))
            return false;
        if (DSManagedObject *link = old->data_link())
            if (link->declaresKey("source_column_date_format"))
                link->setStringForKey("source_column_date_format", pattern);
        return true;
    }, failed);
}

std::vector<DSColumn *> duplicate(const std::vector<DSColumn *> &columns)
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : columns) {
        DSTable *table = column->table();
        // The copy is made through the data root, so a column without a table or root is skipped;
        // a non-null root also means the table can be used below.
        DSDataRoot *root = table ? table->data_root() : nullptr;
        auto *copy = root ? dynamic_cast<DSColumn *>(root->duplicateManagedObject(column)) : nullptr;
        if (!copy)
            continue;
        table->insertColumn(copy, column->index() + 1);
        copy->setTable(table);
        out.push_back(copy);
    }
    return out;
}

int64_t remove(const std::vector<DSColumn *> &columns)
{
    // Read before deletion, while the column still has an index. It is only meaningful for a
    // single column; for none or several the result is -1.
    const int64_t index = columns.size() == 1 ? columns.front()->index() : -1;
    for (DSColumn *column : columns)
        if (DSManagedObjectContext *context = column->managedObjectContext())
            context->deleteObject(column);
    return index;
}

int64_t constantInsertionIndex(DSTable *table)
{
    DSTableWorkingState *state = table->workingState();
    DSColumn *active = state ? state->active_column() : nullptr;
    // Right after the active column if it belongs to this table, otherwise at the end. With 5
    // columns, an active one at index 2 gives 3, and none active gives 5.
    return active && active->table() == table ? active->index() + 1 : int64_t(table->sortedColumns().size());
}

namespace {

// Like make, but starting from the table because a constant has no input column. A null table
// yields null, so a non-null column tells the callers that the table is usable too.
template <class T> T *makeConstant(DSTable *table, const char *entity)
{
    DSManagedObjectContext *context = table ? table->managedObjectContext() : nullptr;
    T *column = context ? context->insertNewObject<T>(entity) : nullptr;
    if (column)
        column->setDefaultValues();
    return column;
}

} // namespace

DSColumn *numericConstant(DSTable *table, double value)
{
    auto *column = makeConstant<DSNumericConstantColumn>(table, "DSNumericConstantColumn");
    if (!column)
        return nullptr;
    column->setValue(value);
    table->insertNewColumns({column}, constantInsertionIndex(table));
    return column;
}

DSColumn *textConstant(DSTable *table, const std::string &value)
{
    auto *column = makeConstant<DSTextConstantColumn>(table, "DSTextConstantColumn");
    if (!column)
        return nullptr;
    column->setValue(value);
    table->insertNewColumns({column}, constantInsertionIndex(table));
    return column;
}

DSColumn *dateConstant(DSTable *table, double local_time)
{
    auto *column = makeConstant<DSTimeConstantColumn>(table, "DSTimeConstantColumn");
    if (!column)
        return nullptr;
    double length = 0;
    // The value is cut back to the start of its day, so no time of day is kept. length only
    // receives the function's second result, which isn't used here.
    column->setValue(ds_time_floor_day(&length, local_time));
    column->setInterval(86400);
    // Needed before date_formatter() is asked for, since the formatter is a dependent object.
    column->makeDependencies();
    // Medium date style.
    if (DSDateFormatter *format = column->date_formatter())
        format->setDate_style(2);
    table->insertNewColumns({column}, constantInsertionIndex(table));
    return column;
}

DSColumn *timeOfDayConstant(DSTable *table, double seconds_since_midnight)
{
    auto *column = makeConstant<DSTimeConstantColumn>(table, "DSTimeConstantColumn");
    if (!column)
        return nullptr;
    double length = 0;
    // The start of the hour minus the start of the day leaves the hour's offset within the day, so
    // minutes and seconds are dropped: 50000 becomes 46800, which is 13:00.
    column->setValue(ds_time_floor_to_hour(&length, seconds_since_midnight) - ds_time_floor_day(&length, seconds_since_midnight));
    column->setInterval(3600);
    column->setRelative_time_unit(1);
    column->makeDependencies();
    table->insertNewColumns({column}, constantInsertionIndex(table));
    return column;
}

} // namespace ds_column_commands
