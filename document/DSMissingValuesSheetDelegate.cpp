#include "DSMissingValuesSheetDelegate.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSCompoundPredicate.h"
#include "DSExpression.h"
#include "DSNumericColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Op = DSComparisonPredicate::OperatorType;
using Typed = DSPredicateEditorRowTemplate::Typed;

const std::vector<Op> kTextOperators = {Op::EqualTo, Op::BeginsWith, Op::Contains, Op::EndsWith};
const std::vector<Op> kComparisonOperators = {Op::EqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo, Op::LessThan,
                                              Op::LessThanOrEqualTo};
const std::vector<Op> kTypedTextOperators = {Op::BeginsWith, Op::Contains, Op::EndsWith};

DSPredicateRef comparison(const char *left, Op op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

// The comparisons of a predicate: its subpredicates, or itself.
std::vector<DSPredicateRef> parts(const DSPredicateRef &predicate)
{
    if (!predicate)
        return {};
    if (const DSCompoundPredicate *compound = predicate->asCompound())
        return compound->subpredicates();
    return {predicate};
}

// The constant right-hand values of the comparisons with that left side.
std::vector<DSPredicateValue> rightValues(const DSPredicateRef &predicate, const char *left)
{
    std::vector<DSPredicateValue> values;
    for (const DSPredicateRef &part : parts(predicate)) {
        const DSComparisonPredicate *c = part ? part->asComparison() : nullptr;
        if (!c || c->leftExpression().expressionType() != DSExpression::Type::ConstantValue ||
            c->rightExpression().expressionType() != DSExpression::Type::ConstantValue)
            continue;
        const std::string *name = c->leftExpression().constantValue().string();
        if (name && *name == left)
            values.push_back(c->rightExpression().constantValue());
    }
    return values;
}

DSPredicateRef storedPredicate(const DSColumn *column)
{
    const DSValue stored = column->missing_values_predicate();
    if (stored.kind() != DSValue::Kind::Predicate || stored.stringValue().empty())
        return nullptr;
    DSPredicateRef predicate = DSPredicate::predicateWithStoredString(stored.stringValue(), nullptr);
    return predicate ? predicate : DSPredicate::predicateWithFormat(stored.stringValue(), nullptr);
}

bool MissingValuesSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSMissingValuesSheetDelegate *>(owner);
    if (!controller)
        return false;
    auto *sheet = new QDialog;
    sheet->setWindowTitle(QStringLiteral("Missing Values"));
    sheet->setObjectName(QStringLiteral("MissingValuesSheet"));
    auto *layout = new QVBoxLayout(sheet);
    controller->apply_predicate_checkbox = new QCheckBox(QStringLiteral("Treat values as missing when any of these holds:"));
    QObject::connect(controller->apply_predicate_checkbox, &QCheckBox::clicked, controller,
                     [controller] { controller->setPredicateEnabled(controller->apply_predicate_checkbox); });
    layout->addWidget(controller->apply_predicate_checkbox);
    controller->predicate_editor = new DSPredicateEditor;
    layout->addWidget(controller->predicate_editor, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, controller, [controller] { controller->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, controller, [controller] { controller->closeSheet(); });
    layout->addWidget(buttons);
    sheet->resize(560, 300);
    controller->setSheet(sheet);
    top_level_objects << sheet;
    return true;
}

} // namespace

void ds_install_missing_values_sheet()
{
    ds_register_nib(QStringLiteral("MissingValuesSheet"), MissingValuesSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSMissingValuesSheetDelegate"),
                                       [] { return new DSMissingValuesSheetDelegate; });
}

bool ds_show_missing_values_sheet(DSStatDocument *document, const QList<DSColumn *> &columns,
                                  const std::optional<std::vector<DSPredicateValue>> &default_values)
{
    auto *sheet = document ? qobject_cast<DSMissingValuesSheetDelegate *>(
                                 document->sheetDelegate(QStringLiteral("missing_values_sheet_delegate")))
                           : nullptr;
    QWidget *window = document ? document->document_window() : nullptr;
    if (!sheet || !window)
        return false;
    sheet->setupForColumns(columns, default_values);
    sheet->showSheet(window);
    return true;
}

void DSMissingValuesSheetDelegate::setupForColumns(const QList<DSColumn *> &chosen,
                                                    const std::optional<std::vector<DSPredicateValue>> &values)
{
    columns = chosen;
    default_values = values;
    DSColumn *first = chosen.isEmpty() ? nullptr : chosen.first();
    auto *time = dynamic_cast<DSTimeColumn *>(first);
    auto *numeric = dynamic_cast<DSNumericColumn *>(first);
    columns_are_text = dynamic_cast<DSTextColumn *>(first) != nullptr;
    columns_are_date = time && !time->isTimeOfDay();
    columns_are_time_of_day = time && time->isTimeOfDay();
    columns_are_numeric = numeric != nullptr;
    columns_are_duration = numeric && numeric->isDuration();
    columns_are_categories = std::all_of(chosen.begin(), chosen.end(), [](DSColumn *c) { return c->treat_as_categories(); });
    enable_predicate = std::any_of(chosen.begin(), chosen.end(), [](DSColumn *c) {
        const bool kind = dynamic_cast<DSTextColumn *>(c) || dynamic_cast<DSNumericColumn *>(c) ||
                          dynamic_cast<DSTimeColumn *>(c);
        return kind && c->apply_missing_values_predicate();
    });
}

DSPredicateRef DSMissingValuesSheetDelegate::startingPredicate() const
{
    DSPredicateRef start = columns.isEmpty() ? nullptr : storedPredicate(columns.first());
    if (default_values && !default_values->empty()) {
        std::vector<DSPredicateRef> subpredicates;
        if (start && start->asCompound())
            subpredicates = start->asCompound()->subpredicates();
        else if (start)
            subpredicates.push_back(start);
        for (const DSPredicateValue &v : *default_values)
            subpredicates.push_back(comparison("value", Op::EqualTo, v));
        start = DSCompoundPredicate::orPredicateWithSubpredicates(std::move(subpredicates));
    }
    return start;
}

std::vector<DSPredicateEditorRowTemplate>
DSMissingValuesSheetDelegate::rowTemplates(const DSPredicateRef &start, Op *proposed_operator,
                                           DSPredicateValue *proposed_value) const
{
    std::vector<DSPredicateEditorRowTemplate> templates;
    *proposed_operator = Op::EqualTo;
    *proposed_value = DSPredicateValue("");
    const Typed typed = columns_are_date || columns_are_time_of_day ? Typed::Date : Typed::String;

    if (columns_are_categories) {
        std::set<std::string> labels;
        for (DSColumn *c : columns)
            for (const auto &[key, label] : c->category_labels().dictionaryValue())
                if (const std::string &text = label.stringValue(); !text.empty())
                    labels.insert(text);
        for (const DSPredicateValue &v : rightValues(start, "label"))
            if (const std::string *s = v.string())
                labels.insert(*s);
        if (!labels.empty()) {
            DSPredicateEditorRowTemplate pop_up{"label", {Op::EqualTo}, {}, Typed::String, false};
            for (const std::string &l : labels)
                pop_up.values.emplace_back(l);
            templates.push_back(std::move(pop_up));
            templates.push_back({"label", kTypedTextOperators, {}, Typed::String, false});
        }
        if (columns_are_text) {
            std::set<std::string> texts;
            for (DSColumn *c : columns) {
                auto *text = dynamic_cast<DSTextColumn *>(c);
                const char *const *index = nullptr;
                const int64_t n = text ? text->getIndex(&index) : 0;
                for (int64_t i = 0; i < n && index; ++i)
                    if (index[i])
                        texts.insert(index[i]);
            }
            for (const DSPredicateValue &v : rightValues(start, "value"))
                if (const std::string *s = v.string())
                    texts.insert(*s);
            if (!texts.empty()) {
                DSPredicateEditorRowTemplate pop_up{"value", {Op::EqualTo}, {}, Typed::String, false};
                for (const std::string &t : texts)
                    pop_up.values.emplace_back(t);
                *proposed_value = pop_up.values.front();
                templates.push_back(std::move(pop_up));
                templates.push_back({"value", kTypedTextOperators, {}, Typed::String, false});
            }
        } else {
            std::set<double> numbers;
            std::set<std::string> strings;
            for (DSColumn *c : columns) {
                auto *numeric = dynamic_cast<DSNumericColumn *>(c);
                const double *index = nullptr;
                const int64_t n = numeric ? numeric->getIndex(&index) : 0;
                for (int64_t i = 0; i < n && index; ++i)
                    if (!std::isnan(index[i]))
                        numbers.insert(index[i]);
            }
            for (const DSPredicateValue &v : rightValues(start, "value")) {
                if (const std::string *s = v.string())
                    strings.insert(*s);
                else if (v.type() == DSPredicateValue::Type::Number && !std::isnan(v.doubleValue()))
                    numbers.insert(v.doubleValue());
            }
            std::vector<DSPredicateValue> values(numbers.begin(), numbers.end());
            values.insert(values.end(), strings.begin(), strings.end());
            if (!values.empty()) {
                templates.push_back({"value", kComparisonOperators, values, Typed::Number, false});
                templates.push_back({"value", {Op::Between}, values, Typed::Number, true});
                if (!numbers.empty() && *numbers.begin() < 0) {
                    *proposed_operator = Op::LessThanOrEqualTo;
                    *proposed_value = DSPredicateValue(*numbers.begin());
                } else {
                    *proposed_operator = Op::GreaterThanOrEqualTo;
                    *proposed_value = values.back();
                }
            }
        }
        return templates;
    }
    if (columns_are_time_of_day) {
        templates.push_back({"value", kComparisonOperators, {}, Typed::TimeOfDay, false});
    } else if (columns_are_duration) {
        templates.push_back({"value", kComparisonOperators, {}, Typed::Duration, false});
        templates.push_back({"value", {Op::Between}, {}, Typed::Duration, true});
    } else if (columns_are_numeric) {
        templates.push_back({"value", kComparisonOperators, {}, Typed::Number, false});
        templates.push_back({"value", {Op::Between}, {}, Typed::Number, true});
    } else {
        templates.push_back({"value", columns_are_text ? kTextOperators : kComparisonOperators, {}, typed, false});
    }
    return templates;
}

void DSMissingValuesSheetDelegate::willShowSheet()
{
    DSPredicateRef start = startingPredicate();
    Op op = Op::EqualTo;
    DSPredicateValue value;
    std::vector<DSPredicateEditorRowTemplate> templates = rowTemplates(start, &op, &value);
    if (!start)
        start = DSCompoundPredicate::orPredicateWithSubpredicates({comparison("value", op, value)});
    predicate_editor->setRowTemplates(std::move(templates));
    predicate_editor->setObjectValue(start);
    // A proposal that no template shows (an empty text for a typed row)
    // starts as one empty row of the first template.
    if (predicate_editor->numberOfRows() == 0)
        predicate_editor->addRow();
    predicate_editor->setEditable(enable_predicate);
    apply_predicate_checkbox->setChecked(enable_predicate);
}

void DSMissingValuesSheetDelegate::setPredicateEnabled(QObject *)
{
    enable_predicate = apply_predicate_checkbox->isChecked();
    predicate_editor->setEditable(enable_predicate);
}

bool DSMissingValuesSheetDelegate::willSaveSheet()
{
    if (enable_predicate) {
        const DSPredicateRef edited = predicate_editor->objectValue();
        const DSValue stored = DSValue::predicate(edited ? edited->storedString() : std::string());
        for (DSColumn *c : columns)
            c->setMissing_values_predicate(stored);
    }
    for (DSColumn *c : columns) {
        c->setApply_missing_values_predicate(enable_predicate);
        ds_recursive_purge(c);
    }
    return true;
}

void DSMissingValuesSheetDelegate::didEndSheet()
{
    columns.clear();
    default_values.reset();
    DSStatDocumentSheetDelegate::didEndSheet();
}
