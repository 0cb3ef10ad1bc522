#include "DSSummaryBuildModelControls.h"

#include <QHBoxLayout>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSHelpButton.h"
#include "DSIndicatorColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableMenuDelegate.h"
#include "DSTableWorkingState.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

DSSummaryBuildModelControls::DSSummaryBuildModelControls(DSSummaryViewController *owner, QWidget *parent)
    : QWidget(parent), owner_(owner)
{
    setObjectName(QStringLiteral("build_model_view"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build_model_instructions = new QLabel(
        QStringLiteral("Select the outcome columns in the table and check the covariates, then build the model."));
    build_model_instructions->setObjectName(QStringLiteral("build_model_instructions"));
    build_model_instructions->setWordWrap(true);
    layout->addWidget(build_model_instructions, 1);
    build_model_lock_button = new QToolButton;
    build_model_lock_button->setObjectName(QStringLiteral("build_model_lock_button"));
    build_model_lock_button->setCheckable(true);
    build_model_lock_button->setText(QStringLiteral("\U0001F512"));
    build_model_lock_button->setToolTip(QStringLiteral("Unlock the Build Model button"));
    layout->addWidget(build_model_lock_button);
    build_model_button = new QPushButton(QStringLiteral("Build Model"));
    build_model_button->setObjectName(QStringLiteral("build_model_button"));
    layout->addWidget(build_model_button);
    build_model_help_button = ds_help_button(QStringLiteral("build_model_help_button"));
    layout->addWidget(build_model_help_button);
    connect(build_model_help_button, &QToolButton::clicked, this, [this] {
        if (owner_)
            owner_->openBuildModelHelp();
    });
    connect(build_model_lock_button, &QToolButton::clicked, this, [this](bool on) { toggleBuildModelUnlocked(on); });
    connect(build_model_button, &QPushButton::clicked, this, [this] { (void)runRegression(); });
}

void DSSummaryBuildModelControls::refreshBuildModelControls()
{
    DSStatDocument *doc = owner_ ? owner_->document() : nullptr;
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    // The controls stand in for the charts' part of the window: hidden,
    // and locked, while the charts are.
    const bool charts = state && state->showSummaryCharts;
    setVisible(charts);
    const bool unlocked = charts && state->build_model_unlocked;
    build_model_lock_button->setChecked(unlocked);
    build_model_lock_button->setText(unlocked ? QStringLiteral("\U0001F513") : QStringLiteral("\U0001F512"));
    build_model_instructions->setVisible(unlocked);
    bool can = unlocked && !owner_->selectedColumns().isEmpty();
    for (DSColumn *column : owner_->selectedColumns())
        can = can && column->canBeModeledAsOutcome();
    build_model_button->setEnabled(can);
}

void DSSummaryBuildModelControls::toggleBuildModelUnlocked(bool on)
{
    DSStatDocument *doc = owner_ ? owner_->document() : nullptr;
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table || !table->workingState())
        return;
    table->workingState()->build_model_unlocked = on;
    doc->refreshViewNoTable(build_model_lock_button);
    refreshBuildModelControls();
}

DSRegressionModel *DSSummaryBuildModelControls::runRegression()
{
    DSStatDocument *doc = owner_ ? owner_->document() : nullptr;
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state || !build_model_button->isEnabled())
        return nullptr;
    DSManagedObjectContext *context = doc->session().context();
    auto *model = context->insertNewObject<DSRegressionModel>("DSRegressionModel");
    model->setDefaultValues();
    const int64_t at = int64_t(table->regression_models().size());
    model->setIndex(at);
    model->setObjectForKey("table", table);
    int64_t made = 0;
    for (DSColumn *column : owner_->selectedColumns()) {
        if (!column->canBeModeledAsOutcome())
            continue;
        DSOutcomeVariable *o = model->insertNewOutcomeVariableWithColumn(column);
        o->setTreat_as_categories(column->treat_as_categories() && !dynamic_cast<DSIndicatorColumn *>(column));
        // Of two categories, the one not chosen in the table is the base;
        // a chosen Missing row chooses neither.
        if (o->treat_as_categories() && column->numberOfBins() == 2)
            if (const std::shared_ptr<DSColumnCategory> chosen = state->active_column_category();
                chosen && !chosen->is_missing && chosen->index < 2)
                o->setBase_category((chosen->index + 1) % 2);
        if (column->treat_as_survival_times() && column->apply_right_censoring())
            o->copyCensoringConditionsOfColumn(column);
        if (made++ == 0) {
            model->active_outcome = o;
            model->setName(column->name() + " model");
        }
    }
    if (made == 0) {
        (void)context->deleteObject(model);
        return nullptr;
    }
    for (DSColumn *column : state->sortedCovariateSet())
        if (column->canBeModeledAsExplanatory()) {
            auto *v = model->insertNewExplanatoryVariableWithColumn(column);
            if (!model->active_explanatory)
                model->active_explanatory = v;
            if (!model->objectForKey("plot_against_column"))
                model->setObjectForKey("plot_against_column", column);
        }
    auto *prediction = context->insertNewObject<DSPrediction>("DSPrediction");
    prediction->setModel(model);
    prediction->setIndex(0);
    prediction->setOutcome_variable(model->active_outcome);
    prediction->setConfidence_level(0.9);
    model->insertPrediction(prediction, 0);
    prediction->createMissingPredictionAssumptions();
    model->setActive_prediction(prediction);
    state->build_model_unlocked = false;
    ds_document_tables::activateModel(doc, model, at);
    doc->session().processPendingChanges();
    if (DSUndoManager *undo = doc->undoManager())
        undo->setActionName("Build Model");
    // Showing a model switches the window to the Model module.
    const QList<DSStatDocumentModule *> modules = doc->loadedModules();
    for (int64_t i = 0; i < modules.size(); ++i)
        if (modules[i]->toolbarItemIdentifier() == QLatin1String("model")) {
            doc->showModule(i);
            break;
        }
    return model;
}
