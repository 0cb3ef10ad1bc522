#include "DSTutorialController.h"

#include "DSAppDelegate.h"
#include "DSDocumentController.h"
#include "DSFileMenuDelegate.h"
#include "DSImportAccessory.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSPredictModule.h"
#include "DSNibRegistry.h"
#include "DSPivotControls.h"
#include "DSPivotModule.h"
#include "DSPivotViewController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"
#include "DSAggregation.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryVariable.h"
#include "DSPivot.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

#include "DSUserDefaults.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct Step {
    const char *text;
    const char *button; // null: the step waits for the user
};

// Steps 1 to 44; step 30 has a second form, below.
const Step steps[44] = {
    {"Welcome to Korvid!\nTogether we'll explore some of Korvid's features. Click \"Begin\" to get started.", "Begin"},
    {"This is the Raw Data view. Here we have a table of fish recently caught by three fishermen: Tarrow, Gessel and "
     "Ulm.",
     "Next"},
    {"Let's focus on a few rows in particular. Click the \"Filter Data\" button in the toolbar.", nullptr},
    {"Good! Try selecting a filter or two to view a sub-set of the data. Click \"Next\" when you're finished.", "Next"},
    {"Click the \"Filter Data\" button again to close the filters pane.", nullptr},
    {"Now let's sort the data. Try clicking on the column headers. Click \"Next\" when you're finished.", "Next"},
    {"That's about all there is to do here. Click the Pivot button (top center) to perform some simple calculations.",
     nullptr},
    {"This is the Pivot view. Here you'll be able to calculate numbers of interest, such as counts, sums, and "
     "averages.",
     "Next"},
    {"To show you how it works, we'll figure out the total weight of fish caught by each fisherman.", "Next"},
    {"First we want to sum the weight column. Select \"weight\" from the table, and \"Sum\" from the pop-up button, "
     "then press \"Add\".",
     nullptr},
    {"Good job! The total weight of all fish caught now appears in the main pivot table, next to the count.", "Next"},
    {"Next, we'll break these numbers down by fisherman. Click the checkbox labeled \"Pivot column 1\" at the bottom "
     "of the document.",
     nullptr},
    {"Now click the drop-down list below the checkbox labeled \"Pivot column 1\" and select \"fisherman\" from the "
     "menu.",
     nullptr},
    {"Well done! The size of each fisherman's catch is no longer a mystery.", "Next"},
    {"We can also perform a two-way tabulation. Check \"Pivot column 2\" and select another column to pivot by.",
     nullptr},
    {"Nice work! Feel free to perform a few more calculations on your own. Click \"Next\" when you're ready to move on.",
     "Next"},
    {"Numbers are nice, but nothing beats a picture. Click \"Summary\" above to start visualizing the data.", nullptr},
    {"This is the Summary view. Click a column name on the left to see it summarized.", nullptr},
    {"Here you see some visual column summaries. There's a lot going on here! Click \"Next\" to get a step-by-step "
     "overview.",
     "Next"},
    {"At the top is a pie chart (for category variables) or a histogram (for continuous variables) of the selected "
     "column.",
     "Next"},
    {"In the bottom right you'll see a bar chart (for category variables), or else a Q-Q plot (for continuous "
     "variables).",
     "Next"},
    {"Finally, \"the bottom line\" tells you the result of the statistical test being performed.", "Next"},
    {"Now let's see how two variables interact. Select a column name from the Covariates table in the bottom middle.",
     nullptr},
    {"Nice. Here you can see how the column on the left varies with the covariate on the right.", "Next"},
    {"Try selecting different variables on the left and right, and click \"Next\" when you are finished.", "Next"},
    {"Note that \"the bottom line\" always tells you whether the two selected variables are statistically correlated.",
     "Next"},
    {"Of course, correlation doesn't imply causation, so it can help to control for several variables at once.",
     "Next"},
    {"Next we'll build a multivariate model. To start, click the Lock button in the bottom-left corner, below the column table.", nullptr},
    {"Good. Now suppose we want to explain \"%s\" as a function of the other variables.", "Next"},
    {"First, select the outcome variable (\"%s\") in the column table on the left.", nullptr},
    {"Now in the covariate table, check the boxes next to \"fisherman\", \"species\", and \"material\".", nullptr},
    {"Great job! You're a natural-born statistician. Click the \"Build Model\" button to see the result.", nullptr},
    {"Congratulations! You've built your first model. Click the \"Next\" button to take a tour of the Model view.",
     "Next"},
    {"The Outcome table has summary statistics for the regression, such as the number of included observations.",
     "Next"},
    {"The Residual Scatterplot plots unexplained variation against columns of interest.", "Next"},
    {"The Explanatory Variables table presents a summary of all regression coefficients. Significant ones are lit up "
     "in green.",
     "Next"},
    {"Finally, the Hypothesis Tester lets you visualize the uncertainty around coefficient estimates.", "Next"},
    {"Feel free to play around with the Model view, and press \"Next\" when you're ready to move on.", "Next"},
    {"Now we're going to use this model to make a concrete prediction. When you're ready, click the \"Predict\" "
     "button at the top.",
     nullptr},
    {"This is the Predictor. It's an interactive equation that lets you predict an outcome variable for specific "
     "input values.",
     "Next"},
    {"Try it out by predicting the length of a Herring caught by Ulm with a Silver net.", nullptr},
    {"Well done! Feel free to play around with the Predictor view, and press Next when you're finished.", "Next"},
    {"Well, that's the end of the tutorial. Would you like to keep exploring, or import your own data?", nullptr},
    {"OK! When you want to import your own data, just choose Open from the File menu.", "Dismiss"},
};
const char *const Step30Selected =
    "You've already selected \"%s\" in the column table on the left, so just press \"Next\".";
// The outcome the model steps explain.
const char *const OutcomeName = "length";

// The sections of the modules in module order: first and last step, and
// where activating the module leads from outside its section.
struct Section {
    int64_t first, last, entry;
};
const Section sections[5] = {{1, 7, 3}, {8, 17, 8}, {18, 32, 18}, {33, 39, 33}, {40, 1000, 40}};

// Control groups of a module disabled while a step explains another part.
struct ControlGroup {
    int module;
    const char *name;
    std::initializer_list<int64_t> disabled_at;
};
const ControlGroup control_groups[] = {
    {2, "stat_picture_options_subviews", {21, 22}},     {2, "the_bottom_line_subviews", {20, 21}},
    {2, "covariate_table_views", {20, 21, 22}},          {2, "covariate_picture_options_subviews", {20, 22}},
    {3, "outcome_table_views", {35, 36, 37}},            {3, "scatterplot_views", {34, 36, 37}},
    {3, "explanatory_table_views", {34, 35, 37}},        {3, "hypothesis_tester_views", {34, 35, 36}},
};

// Picture views dimmed at some steps, by class.
struct FadedView {
    const char *class_name;
    std::initializer_list<int64_t> faded_at;
};
const FadedView faded_views[] = {
    {"DSCoefficientPictureView", {34, 35, 36}},
    {"DSResidualPictureView", {34, 36, 37}},
    {"DSCovariatePictureView", {20, 22}},
    {"DSStatPictureView", {21, 22}},
};

bool contains(std::initializer_list<int64_t> list, int64_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

QString filled(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1String("%s"), QLatin1String(OutcomeName));
}

using C = DSTutorialController;

bool Tutorial_nib(QObject *owner_object, QObjectList &top_level_objects)
{
    auto *owner = qobject_cast<C *>(owner_object);
    if (!owner)
        return false;
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("tutorial_window"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
    owner->tutorial_window = panel;
    auto *layout = new QVBoxLayout(panel);
    owner->text_field = new QLabel;
    owner->text_field->setObjectName(QStringLiteral("tutorial_text_field"));
    owner->text_field->setWordWrap(true);
    owner->text_field->setMinimumHeight(64);
    owner->text_field->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(owner->text_field, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto make = [owner, buttons](const QString &title, const char *name) {
        auto *button = new QPushButton(title);
        button->setObjectName(QString::fromLatin1(name));
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
        return button;
    };
    owner->explore_button = make(QStringLiteral("Keep Exploring"), "explore_button");
    owner->import_button = make(QStringLiteral("Import My Data..."), "import_button");
    owner->next_button = make(QStringLiteral("Next"), "next_button");
    QObject::connect(owner->explore_button, &QPushButton::clicked, owner,
                     [owner] { owner->stepForward(owner->explore_button); });
    QObject::connect(owner->next_button, &QPushButton::clicked, owner,
                     [owner] { owner->stepForward(owner->next_button); });
    QObject::connect(owner->import_button, &QPushButton::clicked, owner,
                     [owner] { owner->importData(owner->import_button); });
    layout->addLayout(buttons);
    panel->resize(360, 150);
    top_level_objects.append(panel);
    return true;
}

} // namespace

void ds_install_tutorial_window()
{
    ds_register_nib(QStringLiteral("Tutorial"), Tutorial_nib);
}

DSTutorialController::DSTutorialController(QObject *parent) : DSNibController(parent)
{
    openPanel = [](const QStringList &extensions, const QString &title, QWidget *accessory) {
        return DSAppDelegate::openFileWithExtensions(extensions, title, accessory);
    };
}

DSTutorialController::~DSTutorialController()
{
    setDocument(nullptr);
}

void DSTutorialController::didLoadNib()
{
    DSNibController::didLoadNib();
    refreshView(nullptr);
}

void DSTutorialController::teardown()
{
    setDocument(nullptr);
    DSNibController::teardown();
}

QString DSTutorialController::sampleDocumentPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/korvid/Korvid Tutorial.korvid-ro"));
}

QString DSTutorialController::instructionForStep(int64_t step, bool length_is_active)
{
    if (step < 1 || step > 44)
        return QString();
    if (step == 30 && length_is_active)
        return filled(Step30Selected);
    return filled(steps[step - 1].text);
}

QString DSTutorialController::buttonTitleForStep(int64_t step, bool length_is_active)
{
    if (step < 1 || step > 44)
        return QString();
    if (step == 30 && length_is_active)
        return QStringLiteral("Next");
    const char *title = steps[step - 1].button;
    return title ? QString::fromLatin1(title) : QString();
}

QString DSTutorialController::panelTitleForStep(int64_t step)
{
    if (step == 44)
        return QStringLiteral("Thanks for all the fish!");
    return QStringLiteral("%1 Tutorial, Step %2/%3").arg(QStringLiteral("Korvid")).arg(step).arg(LastStep);
}

void DSTutorialController::setDocument(DSStatDocument *document)
{
    if (document_ && document_ != document && document_->tutorial_controller() == this)
        document_->setTutorial_controller(nullptr);
    document_ = document;
    if (document_)
        document_->setTutorial_controller(this);
}

void DSTutorialController::reset()
{
    current_step_ = 1;
    if (DSStatDocument *previous = document_) {
        setDocument(nullptr);
        previous->close();
    }
    refreshView(nullptr);
}

void DSTutorialController::stepForward(QObject *sender)
{
    failure_text.clear();
    ++current_step_;
    refreshView(sender);
    refreshDocumentLater();
}

void DSTutorialController::skipAheadToStep(int64_t step)
{
    failure_text.clear();
    current_step_ = step;
    refreshView(nullptr);
    refreshDocumentLater();
}

void DSTutorialController::refreshDocumentLater()
{
    if (!document_ || refresh_pending)
        return;
    refresh_pending = true;
    QPointer<DSStatDocument> document = document_;
    QTimer::singleShot(0, this, [this, document] {
        refresh_pending = false;
        if (document && !document->isClosed() && document == document_)
            document->refreshView(nullptr);
    });
}

bool DSTutorialController::activeColumnIsLength() const
{
    DSTable *table = document_ ? document_->session().activeTable() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSColumn *column = state ? state->active_column() : nullptr;
    return column && column->name() == OutcomeName;
}

void DSTutorialController::refreshView(QObject *)
{
    if (!tutorial_window)
        return;
    const bool length = activeColumnIsLength();
    const QString text = failure_text.isEmpty() ? instructionForStep(current_step_, length) : failure_text;
    const QString button = buttonTitleForStep(current_step_, length);
    if (current_step_ == LastStep)
        (void)DSUserDefaults::standardUserDefaults().setBool(true, "did_finish_tutorial");
    tutorial_window->setWindowTitle(panelTitleForStep(current_step_));
    text_field->setText(text);
    next_button->setVisible(!button.isEmpty());
    if (!button.isEmpty())
        next_button->setText(button);
    explore_button->setVisible(current_step_ == LastStep);
    import_button->setVisible(current_step_ == LastStep);
    // No instruction: the tutorial is over.
    if (text.isEmpty())
        tutorial_window->hide();
}

int DSTutorialController::moduleIndex(DSStatDocumentModule *module) const
{
    if (!document_ || !module)
        return -1;
    return int(document_->loadedModules().indexOf(module));
}

// ---- Hooks

void DSTutorialController::didActivateModule(DSStatDocumentModule *module)
{
    const int index = moduleIndex(module);
    if (index < 0 || index >= 5)
        return;
    const Section &section = sections[index];
    if (current_step_ < section.first || current_step_ > section.last)
        skipAheadToStep(section.entry);
}

void DSTutorialController::didShowFilters()
{
    if (current_step_ == 3)
        stepForward(nullptr);
}

void DSTutorialController::didHideFilters()
{
    if (current_step_ == 5)
        stepForward(nullptr);
}

void DSTutorialController::willRefreshViewForTable(DSTable *table, DSStatDocumentModule *module)
{
    if (!table || !table->workingState())
        return;
    switch (moduleIndex(module)) {
    case 1:
        refreshPivotStep(table);
        break;
    case 2:
        refreshSummaryStep(table);
        break;
    case 4:
        refreshPredictStep(table, module);
        break;
    default:
        break;
    }
}

void DSTutorialController::refreshPivotStep(DSTable *table)
{
    auto *pivot = dynamic_cast<DSPivot *>(table->active_pivot());
    bool next = false;
    switch (current_step_) {
    case 10:
        for (DSManagedObject *each : table->sortedColumnAggregations()) {
            auto *aggregation = dynamic_cast<DSColumnAggregation *>(each);
            if (aggregation && aggregation->functionSymbol() == "sum" && aggregation->column() &&
                aggregation->column()->name() == "weight")
                next = true;
        }
        break;
    case 12:
        if (pivot) {
            DSPivotInput *input = pivot->inputAtIndex(0);
            next = input && input->is_enabled();
        }
        break;
    case 13:
        if (pivot) {
            DSPivotInput *input = pivot->firstEnabledInput();
            next = input && input->column() && input->column()->name() == "fisherman";
        }
        break;
    case 15:
        next = pivot && pivot->numberOfEnabledInputs() > 1;
        break;
    default:
        break;
    }
    if (next)
        stepForward(nullptr);
}

void DSTutorialController::refreshSummaryStep(DSTable *table)
{
    DSTableWorkingState *state = table->workingState();
    DSColumn *active = state->active_column();
    const bool length = active && active->name() == OutcomeName;
    bool next = false;
    if (current_step_ == 18)
        next = active != nullptr;
    if (current_step_ == 23)
        next = next || state->covariate_selection().count() > 0;
    // A table whose lock is already open skips the rest of the section.
    if (state->build_model_unlocked && current_step_ <= 28) {
        skipAheadToStep(29);
        next = false;
    }
    if (current_step_ == 30) {
        next = next || length;
    } else if (current_step_ == 31) {
        if (!length)
            skipAheadToStep(29);
        else if (state->numberOfColumnsInCovariateSet() == 3 &&
                 state->covariateSetContainsOnlyNames({"fisherman", "material", "species"}))
            stepForward(nullptr);
        next = false;
    }
    if (next)
        stepForward(nullptr);
    enableControlGroups(2);
}

void DSTutorialController::refreshPredictStep(DSTable *table, DSStatDocumentModule *module)
{
    if (current_step_ != 41)
        return;
    auto *model = dynamic_cast<DSRegressionModel *>(table->active_model());
    DSPrediction *prediction = model ? model->active_prediction() : nullptr;
    auto *predict = dynamic_cast<DSPredictModule *>(module);
    DSPredictViewController *controller = predict ? predict->predict_controller() : nullptr;
    if (!prediction || !controller || controller->value_controls.empty())
        return;
    // Every value control of the predictor must show the category of value
    // 1 for its explanatory variable.
    for (const auto &[variable, control] : controller->value_controls) {
        DSPredictionAssumption *assumption = prediction->assumptionForVariable(variable);
        if (!assumption || assumption->category_value() != 1)
            return;
    }
    stepForward(nullptr);
}

void DSTutorialController::checkBuiltModel(DSTable *table, DSStatDocumentModule *module)
{
    auto *models = dynamic_cast<DSModelModule *>(module);
    DSModelViewController *controller = models ? models->model_controller() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (current_step_ != 33 || !controller || !model)
        return;
    const QString failed = controller->fitErrorMessage(model);
    if (failed.isEmpty())
        return;
    current_step_ = 32;
    failure_text = QStringLiteral("The model could not be fitted: %1 Go back to the Summary view, check the "
                                  "covariates and click \"Build Model\" again.")
                       .arg(failed);
    refreshView(nullptr);
}

void DSTutorialController::didRefreshViewForTable(DSTable *table, DSStatDocumentModule *module)
{
    const int index = moduleIndex(module);
    if (index == 3) {
        checkBuiltModel(table, module);
        enableControlGroups(3);
    }
    // Step 10 asks for a sum: Add only adds one.
    auto *pivot = index == 1 && current_step_ == 10 ? dynamic_cast<DSPivotModule *>(module) : nullptr;
    DSPivotViewController *controller = pivot ? pivot->pivot_controller() : nullptr;
    QAbstractButton *add = controller ? controller->pivot_function_add_button() : nullptr;
    if (add && add->isEnabled()) {
        DSPivotPopUpButton *visible = controller->visibleFunctionButton();
        add->setEnabled(visible && visible->selectedTag() == 1);
    }
}

void DSTutorialController::enableControlGroups(int module_index)
{
    QWidget *window = document_ ? document_->document_window() : nullptr;
    if (!window)
        return;
    // A module's layout names each group's container after the group.
    for (const ControlGroup &group : control_groups) {
        if (group.module != module_index)
            continue;
        const QList<QWidget *> controls = window->findChildren<QWidget *>(QString::fromLatin1(group.name));
        if (!controls.isEmpty())
            DSStatDocument::setEnabled(!contains(group.disabled_at, current_step_), controls);
    }
}

bool DSTutorialController::shouldFadeView(QWidget *view)
{
    if (!view)
        return false;
    for (const FadedView &faded : faded_views) {
        if (view->inherits(faded.class_name))
            return contains(faded.faded_at, current_step_);
    }
    return false;
}

bool DSTutorialController::shouldSelectItem(QObject *, QWidget *)
{
    return current_step_ > 22;
}

// ---- Importing the user's own data

void DSTutorialController::importData(QObject *)
{
    const QStringList extensions = DSFileMenuDelegate::supportedFileExtensions();
    DSImportAccessory accessory(DSImportAccessory::General);
    accessory.configureImportAccessoryView();
    const QString path =
        openPanel(DSFileMenuDelegate::allExtensionsForExtensions(extensions),
                  QStringLiteral("Import %1").arg(DSFileMenuDelegate::phraseForExtensions(extensions)), &accessory);
    if (path.isEmpty())
        return;
    // The accessory's choices become the defaults the new document's import
    // starts from.
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate()) {
        delegate->setDetectDates(accessory.detectDates());
        delegate->setDateFormatCodeForImporting(accessory.dateFormatCode());
    }
    DSDocumentController *controller = DSDocumentController::shared();
    if (!controller)
        return;
    DSError error;
    if (!controller->openDocumentWithContentsOfURL(path, true, &error)) {
        DSDocumentController::presentError(error);
        return;
    }
    if (tutorial_window)
        tutorial_window->hide();
    if (DSStatDocument *tutorial = document_) {
        setDocument(nullptr);
        tutorial->close();
    }
}
