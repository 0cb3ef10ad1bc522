#include "DSCensoringPopovers.h"

#include "DSDesktopOpen.h"
#include "DSHelpButton.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "DSColumn.h"
#include "DSColumnSurvival.h"
#include "DSIndicatorColumn.h"
#include "DSIndicatorVariableSheetDelegate.h"
#include "DSModelFamilies.h"
#include "DSNibRegistry.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPopover.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentTableDelegate.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTimeColumn.h"

namespace {

// The count in the document's decimal format (a negative zero as zero).
QString censored_text(int64_t count)
{
    return QStringLiteral("%1 censored")
        .arg(DSStatDocumentTableDelegate::stringFromNumber(
            DSCellNumberFormat::fromFormatter(DSStatDocumentTableDelegate::decimalFormatter()), double(count)));
}

void fill_column_popup(QComboBox *button, DSTable *table, DSColumn *current, bool (*offered)(DSColumn *, DSColumn *),
                       DSColumn *outcome)
{
    button->clear();
    button->addItem(QString(), qlonglong(-1));
    if (table)
        for (DSColumn *column : table->sortedColumns())
            if (offered(column, outcome))
                button->addItem(QString::fromStdString(column->name()), qlonglong(column->index()));
    const int at = current ? button->findData(qlonglong(current->index())) : 0;
    button->setCurrentIndex(at < 0 ? 0 : at);
}

bool categorical_column(DSColumn *column, DSColumn *)
{
    return dynamic_cast<DSIndicatorColumn *>(column) || column->treat_as_categories();
}

// Numeric defaults for a numeric outcome, times for a time outcome.
bool default_column(DSColumn *column, DSColumn *outcome)
{
    if (dynamic_cast<DSTimeColumn *>(outcome))
        return dynamic_cast<DSTimeColumn *>(column) != nullptr;
    if (dynamic_cast<DSNumericColumn *>(outcome))
        return dynamic_cast<DSNumericColumn *>(column) != nullptr;
    return false;
}

QWidget *editor_block(QPointer<DSPredicateEditor> &editor, const std::function<void()> &apply)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    editor = new DSPredicateEditor;
    editor->setObjectName(QStringLiteral("censoring_predicate_editor"));
    v->addWidget(editor);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *set = new QPushButton(QStringLiteral("Set Condition"));
    set->setObjectName(QStringLiteral("censoring_apply_button"));
    QObject::connect(set, &QPushButton::clicked, box, apply);
    row->addWidget(set);
    v->addLayout(row);
    return box;
}

bool DSStatDocumentCoxModelOptions_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSCoxModelOptionsViewController *>(owner);
    if (!c)
        return false;
    auto *popover = new DSPopover;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("cox_model_options_view"));
    auto *layout = new QVBoxLayout(view);
    c->censoring_checkbox = new QCheckBox(QStringLiteral("Right-censored when:"));
    c->censoring_checkbox->setObjectName(QStringLiteral("censoring_checkbox"));
    layout->addWidget(c->censoring_checkbox);
    layout->addWidget(editor_block(c->censoring_predicate_editor, [c] { c->updateCensoringPredicate(); }));
    c->censoring_count_label = new QLabel;
    c->censoring_count_label->setObjectName(QStringLiteral("censoring_count_label"));
    layout->addWidget(c->censoring_count_label);
    auto *form = new QFormLayout;
    auto role_row = [&](QPointer<QCheckBox> &check, QPointer<QComboBox> &button, const QString &title,
                        const char *check_name, const char *button_name) {
        check = new QCheckBox(title);
        check->setObjectName(QString::fromLatin1(check_name));
        button = new QComboBox;
        button->setObjectName(QString::fromLatin1(button_name));
        form->addRow(check, button);
    };
    role_row(c->stratify_by_checkbox, c->stratify_by_button, QStringLiteral("Stratify by:"), "stratify_by_checkbox",
             "stratify_by_button");
    role_row(c->default_checkbox, c->default_button, QStringLiteral("Missing times from:"), "default_checkbox",
             "default_button");
    c->default_is_censored_checkbox = new QCheckBox(QStringLiteral("Those times are censored"));
    c->default_is_censored_checkbox->setObjectName(QStringLiteral("default_is_censored_checkbox"));
    form->addRow(QString(), c->default_is_censored_checkbox);
    role_row(c->cause_checkbox, c->cause_button, QStringLiteral("Competing causes:"), "cause_checkbox",
             "cause_button");
    layout->addLayout(form);
    // Help on the model itself, at the popover's foot.
    auto *foot = new QHBoxLayout;
    foot->addStretch(1);
    QToolButton *help = ds_help_button(QStringLiteral("proportional_hazards_help_button"));
    foot->addWidget(help);
    layout->addLayout(foot);
    popover->setContentView(view);
    c->setPopover(popover);
    QObject::connect(help, &QToolButton::clicked, c, [c] { c->openProportionalHazardsHelp(); });
    QObject::connect(c->censoring_checkbox, &QCheckBox::clicked, c, [c](bool on) { c->toggleApplyCensoring(on); });
    QObject::connect(c->stratify_by_checkbox, &QCheckBox::clicked, c,
                     [c](bool on) { c->toggleApplyStratification(on); });
    QObject::connect(c->default_checkbox, &QCheckBox::clicked, c, [c](bool on) { c->toggleApplyDefault(on); });
    QObject::connect(c->default_is_censored_checkbox, &QCheckBox::clicked, c,
                     [c](bool on) { c->toggleApplyDefaultIsCensored(on); });
    QObject::connect(c->cause_checkbox, &QCheckBox::clicked, c, [c](bool on) { c->toggleApplyCause(on); });
    QObject::connect(c->stratify_by_button, &QComboBox::activated, c,
                     [c](int i) { c->selectRoleColumn(DSRoleStrata, c->stratify_by_button, i); });
    QObject::connect(c->default_button, &QComboBox::activated, c,
                     [c](int i) { c->selectRoleColumn(DSRoleDefault, c->default_button, i); });
    QObject::connect(c->cause_button, &QComboBox::activated, c,
                     [c](int i) { c->selectRoleColumn(DSRoleCause, c->cause_button, i); });
    top_level_objects << popover;
    return true;
}

bool DSStatDocumentCensoringOptions_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSCensoringOptionsViewController *>(owner);
    if (!c)
        return false;
    auto *popover = new DSPopover;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("censoring_options_view"));
    auto *layout = new QVBoxLayout(view);
    c->censoring_checkbox = new QCheckBox(QStringLiteral("Right-censored when:"));
    c->censoring_checkbox->setObjectName(QStringLiteral("censoring_checkbox"));
    layout->addWidget(c->censoring_checkbox);
    layout->addWidget(editor_block(c->censoring_predicate_editor, [c] { c->updateCensoringPredicate(); }));
    c->censoring_label = new QLabel;
    c->censoring_label->setObjectName(QStringLiteral("censoring_label"));
    layout->addWidget(c->censoring_label);
    popover->setContentView(view);
    c->setPopover(popover);
    QObject::connect(c->censoring_checkbox, &QCheckBox::clicked, c, [c](bool on) { c->toggleApplyCensoring(on); });
    top_level_objects << popover;
    return true;
}

} // namespace

std::vector<DSPredicateEditorRowTemplate> ds_censoring_row_templates(DSTable *table)
{
    // The rows name the columns by their names.
    return table ? DSIndicatorVariableSheetDelegate::rowTemplateArrayForColumns(table->sortedColumns(), false)
                 : std::vector<DSPredicateEditorRowTemplate>();
}

// ---- Cox model options

DSOutcomeVariable *DSCoxModelOptionsViewController::activeOutcome() const
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    return model ? model->active_outcome : nullptr;
}

void DSCoxModelOptionsViewController::show(QWidget *button)
{
    if (!popover())
        awakeFromNib();
    if (popover() && !popover()->isShown())
        rebuildCensoringPredicateEditor();
    showPopoverRelativeToView(button, DSMaxYEdge);
}

void DSCoxModelOptionsViewController::rebuildCensoringPredicateEditor()
{
    DSOutcomeVariable *o = activeOutcome();
    if (!censoring_predicate_editor)
        return;
    censoring_predicate_editor->setObjectValue(nullptr);
    DSStatDocument *doc = document();
    censoring_predicate_editor->setRowTemplates(ds_censoring_row_templates(doc ? doc->session().activeTable() : nullptr));
    if (o)
        censoring_predicate_editor->setObjectValue(o->right_censoring_predicate());
}

void DSCoxModelOptionsViewController::refreshView(QObject *)
{
    DSOutcomeVariable *o = activeOutcome();
    if (!censoring_checkbox || refreshing_)
        return;
    refreshing_ = true;
    const bool censor = o && o->apply_right_censoring();
    censoring_checkbox->setChecked(censor);
    censoring_predicate_editor->setEnabled(censor);
    censoring_predicate_editor->setEditable(censor);
    auto *cox = o ? dynamic_cast<DSCoxRegression *>(o->temp_regression()) : nullptr;
    censoring_count_label->setText(censored_text(cox ? cox->censor_count() : 0));
    const bool strata = o && o->roleIsApplied(DSRoleStrata);
    stratify_by_checkbox->setChecked(strata);
    stratify_by_button->setEnabled(strata);
    const bool defaults = o && o->roleIsApplied(DSRoleDefault);
    default_checkbox->setChecked(defaults);
    default_button->setEnabled(defaults);
    default_is_censored_checkbox->setEnabled(defaults);
    default_is_censored_checkbox->setChecked(o && o->default_is_censored());
    const bool causes = o && o->roleIsApplied(DSRoleCause);
    cause_checkbox->setChecked(causes);
    cause_button->setEnabled(causes);
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSColumn *outcome_column = o ? o->column() : nullptr;
    fill_column_popup(stratify_by_button, table, o ? o->stratification_column() : nullptr, categorical_column,
                      outcome_column);
    fill_column_popup(default_button, table, o ? o->default_column() : nullptr, default_column, outcome_column);
    fill_column_popup(cause_button, table, o ? o->cause_column() : nullptr, categorical_column, outcome_column);
    refreshing_ = false;
}

void DSCoxModelOptionsViewController::changed(QObject *sender)
{
    if (DSStatDocument *doc = document())
        doc->activeOutcomeNeedsSecondaryBuffersRebuilt(sender);
    refreshView(sender);
}

void DSCoxModelOptionsViewController::toggleApplyCensoring(bool on)
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setApply_right_censoring(on);
        changed(censoring_checkbox);
    }
}

void DSCoxModelOptionsViewController::toggleApplyStratification(bool on)
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setRoleIsApplied(DSRoleStrata, on);
        changed(stratify_by_checkbox);
    }
}

void DSCoxModelOptionsViewController::toggleApplyDefault(bool on)
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setRoleIsApplied(DSRoleDefault, on);
        changed(default_checkbox);
    }
}

void DSCoxModelOptionsViewController::toggleApplyDefaultIsCensored(bool on)
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setDefault_is_censored(on);
        changed(default_is_censored_checkbox);
    }
}

void DSCoxModelOptionsViewController::toggleApplyCause(bool on)
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setRoleIsApplied(DSRoleCause, on);
        changed(cause_checkbox);
    }
}

void DSCoxModelOptionsViewController::openProportionalHazardsHelp()
{
    ds_open_help_anchor("Korvid_models_cox_about", popover() ? popover()->window() : nullptr);
}

void DSCoxModelOptionsViewController::updateCensoringPredicate()
{
    if (DSOutcomeVariable *o = activeOutcome()) {
        o->setRight_censoring_predicate(censoring_predicate_editor->objectValue());
        changed(censoring_predicate_editor);
    }
}

void DSCoxModelOptionsViewController::selectRoleColumn(int64_t role, QComboBox *button, int index)
{
    DSOutcomeVariable *o = activeOutcome();
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!o || !table)
        return;
    const int64_t tag = button->itemData(index).toLongLong();
    o->setRoleColumn(role, tag >= 0 ? table->columnAtIndex(tag) : nullptr);
    changed(button);
}

// ---- Censoring of the active column

DSColumn *DSCensoringOptionsViewController::activeColumn() const
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    return table ? ds_table_state::active_column(table) : nullptr;
}

void DSCensoringOptionsViewController::show(QWidget *button)
{
    if (!popover())
        awakeFromNib();
    if (popover() && !popover()->isShown())
        rebuildCensoringPredicateEditor();
    showPopoverRelativeToView(button, DSMaxYEdge);
}

void DSCensoringOptionsViewController::rebuildCensoringPredicateEditor()
{
    if (!censoring_predicate_editor)
        return;
    censoring_predicate_editor->setObjectValue(nullptr);
    DSStatDocument *doc = document();
    censoring_predicate_editor->setRowTemplates(ds_censoring_row_templates(doc ? doc->session().activeTable() : nullptr));
    if (DSColumn *column = activeColumn())
        censoring_predicate_editor->setObjectValue(DSColumnSurvival::right_censoring_predicate(column));
}

void DSCensoringOptionsViewController::refreshView(QObject *)
{
    if (!censoring_checkbox || refreshing_)
        return;
    refreshing_ = true;
    DSColumn *column = activeColumn();
    const bool censor = column && column->apply_right_censoring();
    censoring_checkbox->setChecked(censor);
    censoring_checkbox->setEnabled(column != nullptr);
    censoring_predicate_editor->setEnabled(censor);
    censoring_predicate_editor->setEditable(censor);
    int64_t count = 0;
    if (column) {
        const uint8_t *mask = nullptr;
        const uint64_t length = owner() ? owner()->getMask(&mask) : (session() ? session()->mask(&mask) : 0);
        count = DSColumnSurvival::numberOfCensoredObservationsForMask(column, mask, int64_t(length));
    }
    censoring_label->setText(censored_text(count));
    refreshing_ = false;
}

void DSCensoringOptionsViewController::toggleApplyCensoring(bool on)
{
    DSColumn *column = activeColumn();
    if (!column)
        return;
    column->setApply_right_censoring(on);
    if (DSStatDocument *doc = document())
        doc->purgeStatsAndRefreshModuleViewForActiveColumn();
    refreshView(censoring_checkbox);
}

void DSCensoringOptionsViewController::updateCensoringPredicate()
{
    DSColumn *column = activeColumn();
    if (!column)
        return;
    DSColumnSurvival::setRight_censoring_predicate(column, censoring_predicate_editor->objectValue());
    if (DSStatDocument *doc = document())
        doc->purgeStatsAndRefreshModuleViewForActiveColumn();
    refreshView(censoring_predicate_editor);
}

void ds_install_censoring_popovers()
{
    ds_register_nib(QStringLiteral("DSStatDocumentCoxModelOptions"), DSStatDocumentCoxModelOptions_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentCensoringOptions"), DSStatDocumentCensoringOptions_nib);
}
