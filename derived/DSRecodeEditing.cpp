/*
 * Creates a recode column and edits its codes and labels. rows lists the input's distinct values,
 * and each Row's key then finds the value both in the recode's mapping and in the input's labels.
 * Output labels hang on the code instead, so they are reached by way of code(). Changes to the
 * mapping end with ds_recursive_purge, while label edits alone do not. nextEdit touches no column
 * and only decides where editing continues.
 */
#include "DSRecodeEditing.h"

#include "DSArithmeticColumns.h"
#include "DSNumericRecodeColumn.h"

#include "DSColumnCaches.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "store/DSManagedObjectContext.h"

#include <cmath>

namespace ds_recode_editing {

namespace {

std::string labelOf(DSColumn *column, const std::string &key)
{
    if (!column)
        return {};
    const DSValue::Dictionary &labels = column->category_labels().dictionaryValue();
    auto it = labels.find(key);
    return it == labels.end() ? std::string() : it->second.stringValue();
}

// Reading and writing output labels both go through this key, so the two cannot drift apart.
std::string codeKey(int64_t code) { return DSNumericColumn::labelKey(double(code)); }

} // namespace

DSNumericRecodeColumn *newRecode(DSColumn *input)
{
    DSManagedObjectContext *context = input ? input->managedObjectContext() : nullptr;
    // The recode is made in the input's own context; without an input or a context the result is
    // null.
    auto *made = context ? context->insertNewObject<DSNumericRecodeColumn>("DSNumericRecodeColumn") : nullptr;
    if (!made)
        return nullptr;
    // Defaults go first so that the settings below have the last word.
    made->setDefaultValues();
    made->setInput(input);
    made->setTitle("New Recode of " + input->name());
    made->setTreat_as_categories(true);
    return made;
}

void insert(DSNumericRecodeColumn *column)
{
    DSColumn *input = column ? column->input() : nullptr;
    DSTable *table = input ? input->table() : nullptr;
    if (table)
        table->insertNewColumns({column}, input->index() + 1);
}

std::vector<Row> rows(DSNumericRecodeColumn *column)
{
    std::vector<Row> out;
    DSColumn *input = column ? column->input() : nullptr;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(input)) {
        const double *index = nullptr;
        const int64_t n = numeric->getIndex(&index);
        for (int64_t i = 0; i < n && index; ++i) {
            const bool missing = std::isnan(index[i]);
            out.push_back({DSNumericColumn::labelKey(index[i]), missing ? std::string() : ds_number_text(index[i]),
                           missing});
        }
    } else if (auto *text = dynamic_cast<DSTextColumn *>(input)) {
        const char *const *index = nullptr;
        const int64_t n = text->getIndex(&index);
        for (int64_t i = 0; i < n && index; ++i) {
            // A null text and an empty one are treated alike: empty key, marked missing.
            const std::string value = index[i] ? index[i] : "";
            out.push_back({value, value, value.empty()});
        }
    } else if (dynamic_cast<DSIndicatorColumn *>(input)) {
        out.push_back({"0", "0", false});
        out.push_back({"1", "1", false});
    }
    return out;
}

std::optional<int64_t> code(DSNumericRecodeColumn *column, const Row &row)
{
    const DSValue::Dictionary &mapping = column->value_mapping().dictionaryValue();
    auto it = mapping.find(row.key);
    // An entry that is not a number counts as no code.
    if (it == mapping.end() || !it->second.isNumber())
        return std::nullopt;
    return int64_t(it->second.toDouble(0));
}

void setCode(DSNumericRecodeColumn *column, const Row &row, std::optional<double> value)
{
    column->setValueMapping(value, row.key);
    // Purged after the change; the other way round, anything computed in between could still hold
    // the old code.
    ds_recursive_purge(column);
}

std::string inputLabel(DSNumericRecodeColumn *column, const Row &row) { return labelOf(column->input(), row.key); }

void setInputLabel(DSNumericRecodeColumn *column, const Row &row, const std::string &label)
{
    if (DSColumn *input = column->input())
        input->setCategoryLabel(label, row.key);
}

std::string outputLabel(DSNumericRecodeColumn *column, const Row &row)
{
    // The label belongs to the code, so rows that share a code show the same label, and
    // setOutputLabel changes it for all of them.
    const std::optional<int64_t> c = code(column, row);
    return c ? labelOf(column, codeKey(*c)) : std::string();
}

bool setOutputLabel(DSNumericRecodeColumn *column, const Row &row, const std::string &label)
{
    const std::optional<int64_t> c = code(column, row);
    if (!c)
        return false;
    column->setCategoryLabel(label, codeKey(*c));
    return true;
}

void smartRecode(DSNumericRecodeColumn *column, const std::vector<Row> &rows)
{
    const bool text_input = dynamic_cast<DSTextColumn *>(column->input()) != nullptr;
    int64_t counter = 0;
    for (const Row &row : rows) {
        if (row.missing)
            continue;
        // Counts first, then lets an existing code replace the count. For rows a, b and c where b
        // already has 5, a gets 1, b keeps 5 and c gets 6.
        ++counter;
        if (const std::optional<int64_t> existing = code(column, row)) {
            counter = *existing;
            continue;
        }
        column->setValueMapping(double(counter), row.key);
        std::string label = inputLabel(column, row);
        // Numbers and indicators without an input label get no such substitute.
        if (label.empty() && text_input)
            label = row.key;
        column->setCategoryLabel(label, codeKey(counter));
    }
    // One purge after the loop covers all the new codes.
    ds_recursive_purge(column);
}

void clear(DSNumericRecodeColumn *column)
{
    // The labels go with the codes they describe; the input's own labels stay.
    column->setValue_mapping(DSValue::dictionary({}));
    column->setCategory_labels(DSValue::dictionary({}));
    ds_recursive_purge(column);
}

bool hasCodes(DSNumericRecodeColumn *column)
{
    // Any entry in the mapping counts, without the number test that code() makes.
    return column && !column->value_mapping().dictionaryValue().empty();
}

NextEdit nextEdit(int row, int column, Movement movement, int rows)
{
    // Rows count from 0: with three rows, row 2 is the last. Tab from its code still reaches its
    // label, as that stays in the same row.
    const bool last = row + 1 >= rows;
    switch (movement) {
    case Movement::Tab:
        if (column == OutputValue)
            return {NextEdit::Cell, row, OutputLabel};
        if (column == OutputLabel)
            return last ? NextEdit{NextEdit::Stop} : NextEdit{NextEdit::Cell, row + 1, OutputValue};
        // Tab in the other columns is left to the table.
        return {};
    case Movement::Return:
        return last ? NextEdit{NextEdit::Stop} : NextEdit{NextEdit::Cell, row + 1, column};
    case Movement::Other: break;
    }
    return {};
}

} // namespace ds_recode_editing
