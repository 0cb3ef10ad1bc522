/*
 * Runs the sheet in which the user defines a true/false column by conditions on other columns. The
 * delegate works on indicator_column: if it is set when the sheet opens, that column is edited,
 * and if it is null, a new one is made and put into the table. On opening, the editor gets one row
 * template per usable column and then the column's predicate; on saving, the edited predicate goes
 * back to the column. The saved column is then selected in the document, and the end of the sheet
 * clears the fields for the next opening.
 */
#include "DSIndicatorVariableSheetDelegate.h"

#include "DSIndicatorLocalColumn.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"

#include "DSColumnCaches.h"
#include "DSComparisonPredicate.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectContext.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Op = DSComparisonPredicate::OperatorType;
using Typed = DSPredicateEditorRowTemplate::Typed;

// Shared by numbers, durations and both kinds of time column, whose values all have an order.
const std::vector<Op> &numericOperators()
{
    static const std::vector<Op> ops = {Op::EqualTo,     Op::NotEqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo,
                                        Op::LessThan,    Op::LessThanOrEqualTo};
    return ops;
}

const std::vector<Op> &textOperators()
{
    static const std::vector<Op> ops = {Op::EqualTo, Op::NotEqualTo, Op::BeginsWith, Op::Contains, Op::EndsWith};
    return ops;
}

// Fills in the owner's predicate_editor and sheet, so it must run before willShowSheet, which uses
// the editor unchecked. An owner of another type gets false, and nothing is built.
bool IndicatorVariableSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSIndicatorVariableSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("IndicatorVariableSheet"));
    sheet->setWindowTitle(QStringLiteral("Indicator Column"));
    sheet->setMinimumWidth(560);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QStringLiteral("The new column is true for the records where:")));
    c->predicate_editor = new DSPredicateEditor;
    c->predicate_editor->setObjectName(QStringLiteral("predicate_editor"));
    c->predicate_editor->setShowsCompoundRow(true);
    layout->addWidget(c->predicate_editor, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));
    // Passing c as the context object ends the connection when the delegate is destroyed, so the
    // lambda can't run on a dead pointer.
    QObject::connect(buttons, &QDialogButtonBox::accepted, c, [c] { c->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, c, [c] { c->closeSheet(); });
    layout->addWidget(buttons);
    c->setSheet(sheet);
    top << sheet;
    return true;
}

} // namespace

// Sorts templates into one bucket per group and joins the buckets in enum order, keeping the given
// order within each. Number A, text B, duration C and number D come out as C, A, D, B.
std::vector<DSPredicateEditorRowTemplate>
DSIndicatorVariableSheetDelegate::rowTemplateArrayForColumns(const std::vector<DSColumn *> &columns, bool long_name)
{
    // Groups in the editor's order.
    enum Group { Durations, Numbers, Texts, TimesOfDay, Dates, Indicators, Groups };
    std::vector<DSPredicateEditorRowTemplate> grouped[Groups];
    for (DSColumn *column : columns) {
        DSPredicateEditorRowTemplate t;
        t.left = long_name ? column->longName() : column->name();
        // A column of none of the types below keeps -1 and gets no template.
        int group = -1;
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            group = numeric->isDuration() ? Durations : Numbers;
            t.typed = numeric->isDuration() ? Typed::Duration : Typed::Number;
            t.operators = numericOperators();
        } else if (dynamic_cast<DSTextColumn *>(column)) {
            group = Texts;
            t.typed = Typed::String;
            t.operators = textOperators();
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            group = time->isTimeOfDay() ? TimesOfDay : Dates;
            t.typed = time->isTimeOfDay() ? Typed::TimeOfDay : Typed::Date;
            t.operators = numericOperators();
        } else if (dynamic_cast<DSIndicatorColumn *>(column)) {
            group = Indicators;
            // Equality with either fixed value covers both cases, so no other operator is needed.
            t.operators = {Op::EqualTo};
            t.values = {DSPredicateValue(true), DSPredicateValue(false)};
        }
        if (group >= 0)
            grouped[group].push_back(std::move(t));
    }
    std::vector<DSPredicateEditorRowTemplate> out;
    for (auto &group : grouped)
        for (auto &t : group)
            out.push_back(std::move(t));
    return out;
}

void DSIndicatorVariableSheetDelegate::willShowSheet()
{
    saved_ = nullptr;
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return;
    std::vector<DSColumn *> offered;
    if (indicator_column) {
        column_is_new = false;
        // A column computed from the indicator can't be offered, since a condition on it would
        // make the indicator depend on itself.
        for (DSColumn *column : table->sortedColumns())
            if (!column->dependsOnColumn(indicator_column))
                offered.push_back(column);
    } else {
        // Taken before the insertion below, so the new column is not offered as a condition on
        // itself.
        offered = table->sortedColumns();
        auto *made = doc->session().context()->insertNewObject<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
        made->setDefaultValues();
        // Right after the input column, or at the end without one: input index 2 gives 3, and a
        // table of five columns gives 5.
        const int64_t at = input_column ? input_column->index() + 1 : int64_t(offered.size());
        table->insertNewColumns({made}, at);
        if (input_column)
            if (auto first = input_column->defaultIndicatorPredicate())
                made->setPredicate(first);
        indicator_column = made;
        column_is_new = true;
    }
    // The editor is emptied before its templates change, and the predicate is set last so that its
    // rows are built from the new templates.
    predicate_editor->setObjectValue(nullptr);
    predicate_editor->setRowTemplates(rowTemplateArrayForColumns(offered, true));
    predicate_editor->setObjectValue(indicator_column->predicate());
    // A predicate that yields no rows would leave the user nothing to fill in.
    if (predicate_editor->numberOfRows() == 0)
        predicate_editor->addRow();
}

bool DSIndicatorVariableSheetDelegate::willSaveSheet()
{
    // With no column, saved_ stays null and didSaveSheet does nothing.
    if (!indicator_column)
        return true;
    indicator_column->setPredicate(predicate_editor->objectValue());
    ds_recursive_purge(indicator_column);
    // Kept apart from indicator_column and column_is_new, which didEndSheet resets.
    saved_ = indicator_column;
    saved_is_new_ = column_is_new;
    return true;
}

void DSIndicatorVariableSheetDelegate::didSaveSheet()
{
    DSStatDocument *doc = document();
    if (doc && saved_) {
        if (saved_is_new_)
            doc->selectNewColumns({saved_});
        else {
            // An existing column may already have results on show that rest on the old predicate,
            // so these are purged as well.
            doc->session().selectExistingColumns({saved_});
            doc->purgeStatsAndRefreshModuleViewForColumns({saved_});
        }
    }
    saved_ = nullptr;
}

void DSIndicatorVariableSheetDelegate::didEndSheet()
{
    // A leftover pointer here would make the next opening edit this column instead of making a new
    // one.
    indicator_column = nullptr;
    input_column = nullptr;
    column_is_new = false;
    DSStatDocumentSheetDelegate::didEndSheet();
}

void ds_install_indicator_sheet()
{
    ds_register_nib(QStringLiteral("IndicatorVariableSheet"), IndicatorVariableSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSIndicatorVariableSheetDelegate"),
                                       [] { return new DSIndicatorVariableSheetDelegate; });
}
