#include "DSPredictModule.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

#include <cmath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSModelFamilies.h"
#include "DSModelMenus.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSNibRegistry.h"
#include "DSNumberFormatterICU.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "store/DSManagedObjectContext.h"

namespace {

QString number_text(DSStyle *style, const char *key, double value)
{
    if (std::isnan(value))
        return QString();
    const DSNumberFormatterICU *formatter = style ? style->numberFormatterForKey(key) : nullptr;
    if (formatter)
        if (std::optional<std::string> text = formatter->stringFromNumber(value))
            return QString::fromStdString(*text);
    return QString::number(value, 'g', 6);
}

} // namespace

// ---- The Predict view

bool DSStatDocumentPredict_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSPredictViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("predictor_view"));
    auto *layout = new QHBoxLayout(view);
    auto *left = new QVBoxLayout;
    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("prediction_title_label"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    left->addWidget(title);
    // The rows: equation, controls and coefficient pictures side by side,
    // scrolled together.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("prediction_scroll_view"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(int(3 * kDSPredictionRowHeight));
    auto *rows = new DSScrollablePredictionView;
    rows->predict_controller = c;
    auto *equation = new DSPredictionEquationView(rows);
    equation->setOwner(c);
    auto *controls = new DSPredictionValueControlsView(rows);
    controls->setObjectName(QStringLiteral("value_control_view"));
    controls->equation_view = equation;
    auto *hypothesis = new DSPredictionCoefficientHypothesisView(rows);
    hypothesis->setOwner(c);
    hypothesis->equation_view = equation;
    rows->equation_view = equation;
    rows->controls_view = controls;
    rows->hypothesis_view = hypothesis;
    scroll->setWidget(rows);
    left->addWidget(scroll, 1);
    auto *value = new QWidget;
    value->setObjectName(QStringLiteral("prediction_value_view"));
    auto *value_layout = new QVBoxLayout(value);
    auto *predicted = new QLabel;
    predicted->setObjectName(QStringLiteral("prediction_value_label"));
    QFont big = predicted->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    predicted->setFont(big);
    predicted->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *interval = new QLabel;
    interval->setObjectName(QStringLiteral("prediction_interval_label"));
    interval->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *formula = new QLabel;
    formula->setObjectName(QStringLiteral("prediction_formula_label"));
    formula->setWordWrap(true);
    formula->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("prediction_message_label"));
    message->setWordWrap(true);
    auto *confidence_row = new QHBoxLayout;
    confidence_row->addWidget(new QLabel(QStringLiteral("Confidence:")));
    auto *confidence = new QComboBox;
    confidence->setObjectName(QStringLiteral("confidence_button"));
    for (int level : {80, 90, 95, 99})
        confidence->addItem(QStringLiteral("%1%").arg(level), level / 100.0);
    confidence_row->addWidget(confidence);
    confidence_row->addStretch(1);
    auto *stratum_view = new QWidget;
    stratum_view->setObjectName(QStringLiteral("stratum_view"));
    auto *stratum_row = new QHBoxLayout(stratum_view);
    stratum_row->setContentsMargins(0, 0, 0, 0);
    stratum_row->addWidget(new QLabel(QStringLiteral("Stratum:")));
    auto *stratum = new QComboBox;
    stratum->setObjectName(QStringLiteral("stratum_button"));
    stratum_row->addWidget(stratum);
    stratum_view->hide();
    confidence_row->addWidget(stratum_view);
    value_layout->addWidget(predicted);
    value_layout->addWidget(interval);
    value_layout->addLayout(confidence_row);
    value_layout->addWidget(formula);
    value_layout->addWidget(message);
    left->addWidget(value);
    layout->addLayout(left, 1);
    auto *pictures = new QVBoxLayout;
    auto *curve = new DSModelPicturePane(DSModelPicture::Response, c->model_controller);
    curve->setObjectName(QStringLiteral("prediction_value_curve_view"));
    curve->setMinimumSize(260, 150);
    auto *distribution = new DSModelPicturePane(DSModelPicture::Distribution, c->model_controller);
    distribution->setObjectName(QStringLiteral("prediction_distribution_view"));
    distribution->setMinimumSize(260, 150);
    pictures->addWidget(curve, 1);
    pictures->addWidget(distribution, 1);
    layout->addLayout(pictures, 1);

    c->predictor_view = view;
    c->prediction_scroll_view = scroll;
    c->prediction_view = rows;
    c->prediction_equation_view = equation;
    c->predictor_value_controls = controls;
    c->prediction_hypothesis_view = hypothesis;
    c->stratum_view = stratum_view;
    c->prediction_value_view = value;
    c->prediction_title_label = title;
    c->prediction_value_label = predicted;
    c->prediction_interval_label = interval;
    c->prediction_formula_label = formula;
    c->prediction_message_label = message;
    c->confidence_button = confidence;
    c->stratum_button = stratum;
    c->prediction_value_curve_view = curve;
    c->prediction_distribution_view = distribution;
    QObject::connect(confidence, &QComboBox::activated, c,
                     [c, confidence](int i) { c->setConfidenceLevel(confidence->itemData(i).toDouble()); });
    QObject::connect(stratum, &QComboBox::activated, c, [c, stratum](int i) {
        c->selectOutcomeStratumValue(stratum->itemData(i).toLongLong());
    });
    top_level_objects << view;
    return true;
}

DSPrediction *DSPredictViewController::activePrediction() const
{
    DSRegressionModel *model = model_controller ? model_controller->activeModel() : nullptr;
    return model ? model->active_prediction() : nullptr;
}

void DSPredictViewController::rebuildPredictor()
{
    if (!predictor_value_controls || is_rebuilding_predictor_)
        return;
    is_rebuilding_predictor_ = true;
    for (auto &[v, editor] : value_controls)
        delete editor;
    value_controls.clear();
    predictor_value_controls->placed.clear();
    DSPrediction *p = activePrediction();
    DSRegressionModel *model = p ? p->model() : nullptr;
    if (!model) {
        prediction_view->setMin_height(0);
        rebuildStratumMenu();
        is_rebuilding_predictor_ = false;
        return;
    }
    p->createMissingPredictionAssumptions();
    const uint8_t *mask = nullptr;
    const uint64_t length = document() ? document()->getMask(&mask) : 0;
    const bool fitted = !model->needs_regression;
    const std::vector<DSExplanatoryVariable *> rows = ds_prediction_row_variables(model);
    for (size_t row = 0; row < rows.size(); ++row) {
        auto *v = dynamic_cast<DSExplanatoryColumnVariable *>(rows[row]);
        if (!v)
            continue;
        // A value not given yet starts at the column's mean over the
        // records in view (a time's needs the fit's reference date).
        DSPredictionAssumption *a = p->assumptionForVariable(v);
        if (a && !v->hasCategories() && std::isnan(a->numeric_value()) && (fitted || !v->isTime()))
            a->setNumeric_value(a->suggestMeanForMask(mask, int64_t(length)));
        QWidget *editor = nullptr;
        if (v->hasCategories()) {
            auto *box = new QComboBox(predictor_value_controls);
            for (int64_t i = 0; i < v->numberOfEstimatesExcluding(4); ++i)
                if (DSRegressionEstimate *e = v->estimateAtIndex(i, 4))
                    box->addItem(QString::fromStdString(e->longValue().value_or("")), qlonglong(i));
            connect(box, &QComboBox::activated, this, [this, v](int i) { assumeCategory(v, i); });
            editor = box;
        } else {
            auto *field = new QLineEdit(predictor_value_controls);
            field->setAlignment(Qt::AlignRight);
            connect(field, &QLineEdit::editingFinished, this, [this, v, field] {
                if (field->isModified()) {
                    field->setModified(false);
                    assumeText(v, field->text());
                }
            });
            editor = field;
        }
        editor->setObjectName(QStringLiteral("assumption_%1").arg(v->index()));
        editor->setProperty("tag", qlonglong(v->index()));
        editor->setToolTip(QString::fromStdString(v->name()));
        editor->show();
        value_controls.emplace_back(v, editor);
        predictor_value_controls->placed.emplace_back(editor, int(row));
    }
    predictor_value_controls->layoutControls();
    // The constant has its own row.
    prediction_view->setMin_height(kDSPredictionRowHeight * double(rows.size() + (model->hasConstantTerm() ? 1 : 0)));
    rebuildStratumMenu();
    is_rebuilding_predictor_ = false;
}

void DSPredictViewController::rebuildStratumMenu()
{
    if (!stratum_button)
        return;
    stratum_button->clear();
    DSPrediction *p = activePrediction();
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!o || !o->doStratify())
        return;
    const auto strata = o->stratumCategories();
    // A prediction names its stratum by its place among the fit's strata,
    // which leave out categories without records.
    const auto *cox = dynamic_cast<const DSCoxRegression *>(o->temp_regression());
    const double *fitted = nullptr;
    const int64_t S = cox ? cox->getStratumValues(&fitted) : 0;
    bool matched = false;
    for (const auto &category : strata.value_or(std::vector<std::shared_ptr<DSColumnCategory>>{})) {
        int64_t place = S > 0 ? -1 : category->index;
        for (int64_t s = 0; s < S && fitted; s++)
            if (fitted[s] == double(category->index))
                place = s;
        if (place < 0)
            continue;
        stratum_button->addItem(QString::fromStdString(category->longValue().value_or(category->formattedValue())),
                                qlonglong(place));
        if (place == p->outcome_stratum()) {
            stratum_button->setCurrentIndex(stratum_button->count() - 1);
            matched = true;
        }
    }
    if (!matched && stratum_button->count() > 0) {
        p->setOutcome_stratum(0);
        stratum_button->setCurrentIndex(0);
    }
}

void DSPredictViewController::selectOutcomeStratumValue(int64_t stratum)
{
    if (DSPrediction *p = activePrediction()) {
        p->setOutcome_stratum(stratum);
        predictionDidChange(true);
    }
}

void DSPredictViewController::predictionDidChange(bool values_changed)
{
    if (values_changed && document()) {
        document()->processPendingChanges();
        document()->refreshView(nullptr);
        return;
    }
    refreshView(nullptr);
    if (prediction_value_curve_view)
        prediction_value_curve_view->pictureNeedsUpdate();
}

bool DSPredictViewController::assumeText(DSExplanatoryColumnVariable *variable, const QString &text)
{
    DSPrediction *p = activePrediction();
    DSPredictionAssumption *a = p ? p->assumptionForVariable(variable) : nullptr;
    if (!a)
        return false;
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    DSError error;
    if (!ok)
        error = ds_make_error(int64_t(1), "\u201c" + text.toStdString() + "\u201d is not a number.");
    else if (!a->assumeNumber(value, &error))
        ok = false;
    if (!ok) {
        if (document())
            document()->presentError(error);
        refreshView(nullptr);
        return false;
    }
    if (document()) {
        document()->processPendingChanges();
        document()->refreshView(nullptr);
    }
    return true;
}

void DSPredictViewController::assumeCategory(DSExplanatoryColumnVariable *variable, int position)
{
    DSPrediction *p = activePrediction();
    if (DSPredictionAssumption *a = p ? p->assumptionForVariable(variable) : nullptr) {
        a->setCategory_value(position);
        if (document()) {
            document()->processPendingChanges();
            document()->refreshView(nullptr);
        }
    }
}

void DSPredictViewController::setConfidenceLevel(double level)
{
    if (DSPrediction *p = activePrediction()) {
        p->setConfidence_level(level);
        if (document())
            document()->refreshView(nullptr);
    }
}

void DSPredictViewController::refreshView(QObject *)
{
    if (!predictor_view)
        return;
    DSPrediction *p = activePrediction();
    DSRegressionModel *model = p ? p->model() : nullptr;
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    DSStyle *s = style();
    // The controls show the assumptions.
    for (auto &[v, editor] : value_controls) {
        DSPredictionAssumption *a = p ? p->assumptionForVariable(v) : nullptr;
        if (!a)
            continue;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(int(a->category_value()));
        else if (auto *field = qobject_cast<QLineEdit *>(editor); field && !field->hasFocus())
            field->setText(number_text(s, "PredictionDefaultFormatter", a->numeric_value()));
    }
    QString title, value, interval, formula, message;
    QStringList missing;
    for (auto &[v, editor] : value_controls) {
        DSPredictionAssumption *a = p ? p->assumptionForVariable(v) : nullptr;
        if (a && !v->hasCategories() && std::isnan(a->numeric_value()))
            missing << QString::fromStdString(v->name());
    }
    if (o && model && !missing.isEmpty()) {
        title = QStringLiteral("Predicted %1").arg(QString::fromStdString(o->name()));
        message = QStringLiteral("Enter a value for %1.").arg(missing.join(QStringLiteral(", ")));
    } else if (o && model) {
        const bool chance = o->is_binary_response() || o->treat_as_categories();
        title = chance ? QStringLiteral("Predicted chance of %1").arg(QString::fromStdString(o->name()))
                       : QStringLiteral("Predicted %1").arg(QString::fromStdString(o->name()));
        if (o->is_binary_response())
            if (DSColumnCategory *nb = o->nonBaseCategory())
                title = QStringLiteral("Predicted chance of [%1 = %2]")
                            .arg(QString::fromStdString(o->column() ? o->column()->name() : std::string()),
                                 QString::fromStdString(nb->formattedValue()));
        DSRegression *fit = model->needs_regression ? nullptr : o->temp_regression();
        const QString failed = model_controller ? model_controller->fitErrorMessage(model) : QString();
        if (fit && fit->error_code == 0 && failed.isEmpty()) {
            const double fitted = p->fittedValueForCoefficientSet(o->coefficient_offset);
            // A two-valued outcome is predicted as the chance of its non-base value.
            int64_t category = p->outcome_category();
            if (o->is_binary_response())
                if (DSColumnCategory *nb = o->nonBaseCategory())
                    category = nb->index;
            const double predicted = p->predictedValueForFittedValue(fitted, category);
            const char *key = chance ? "PredictionChanceFormatter" : "PredictionDefaultFormatter";
            value = number_text(s, key, predicted);
            if (auto range = p->predictedRangeForFittedValue(fitted, category, p->confidence_level()))
                interval = QStringLiteral("%1% interval: (%2, %3)")
                               .arg(QLocale::c().toString(p->confidence_level() * 100, 'g', 3),
                                    number_text(s, key, range->first), number_text(s, key, range->second));
            const DSNumberText text = [s](double x) {
                return number_text(s, "PredictionFittedFormatter", x).toStdString();
            };
            if (auto explanation = p->explanationForPredictedValue(predicted, fitted, category, text))
                formula = QString::fromStdString(*explanation);
        } else {
            message = failed.isEmpty() ? QStringLiteral("The model has not been fitted.") : failed;
        }
        const int at = confidence_button->findData(p->confidence_level());
        if (at >= 0)
            confidence_button->setCurrentIndex(at);
    } else {
        message = QStringLiteral("This model has no prediction. Choose New Prediction in the Predict menu.");
    }
    prediction_title_label->setText(title);
    prediction_value_label->setText(value);
    prediction_interval_label->setText(interval);
    prediction_formula_label->setText(formula);
    prediction_message_label->setText(message);
    prediction_message_label->setVisible(!message.isEmpty());
    confidence_button->setEnabled(p != nullptr);
    if (stratum_view)
        stratum_view->setVisible(o && o->doStratify() && stratum_button->count() > 0);
    prediction_view->update();
    prediction_equation_view->update();
    prediction_hypothesis_view->update();
    prediction_value_curve_view->pictureNeedsUpdate();
    // The survival picture is a Cox model's only.
    prediction_distribution_view->setVisible(o && dynamic_cast<DSCoxRegression *>(o->temp_regression()));
    prediction_distribution_view->pictureNeedsUpdate();
}

// ---- The module

DSPredictViewController *DSPredictModule::predict_controller() const
{
    return qobject_cast<DSPredictViewController *>(controller());
}

QWidget *DSPredictModule::main_view() const
{
    return model_controller ? model_controller->model_pane.data() : nullptr;
}

bool DSPredictModule::isEnabledForTable(DSTable *table) const
{
    return table && !table->regression_models().empty();
}

bool DSPredictModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showModel(table) && ds_table_state::showPredictor(table);
}

void DSPredictModule::didLoadModules(const QList<DSStatDocumentModule *> &modules)
{
    for (DSStatDocumentModule *module : modules)
        if (auto *m = dynamic_cast<DSModelModule *>(module)) {
            model_module = m;
            model_controller = m->model_controller();
            if (DSPredictViewController *c = predict_controller())
                c->setModel_controller(model_controller);
            break;
        }
    DSStatDocumentModule::didLoadModules(modules);
}

void DSPredictModule::loadInterface()
{
    DSStatDocumentModule::loadInterface();
    if (model_module && !model_module->isInterfaceLoaded())
        model_module->loadInterface();
}

void DSPredictModule::activateModuleForTable(DSTable *table)
{
    if (table) {
        ds_table_state::setShowModel(table, true);
        ds_table_state::setShowPredictor(table, true);
    }
    DSStatDocumentModule::activateModuleForTable(table);
}

void DSPredictModule::willActivateModuleForTable(DSTable *table)
{
    if (table && !table->active_model())
        if (auto *first = table->regressionModelAtIndex(0))
            table->setActive_model(first);
}

void DSPredictModule::didActivateModuleForTable(DSTable *table)
{
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (model && !model->active_outcome && model->active_prediction())
        model->active_outcome = model->active_prediction()->outcome_variable();
    if (DSPredictViewController *c = predict_controller())
        c->rebuildPredictor();
    if (model_controller)
        model_controller->rebuildResultsTable();
    DSStatDocumentModule::didActivateModuleForTable(table);
}

void DSPredictModule::willRefreshViewForNewTable(DSTable *table)
{
    DSTable *active = document() ? document()->active_table() : nullptr;
    if (active && ds_table_state::showModel(active))
        if (DSPredictViewController *c = predict_controller())
            c->rebuildPredictor();
    DSStatDocumentModule::willRefreshViewForNewTable(table);
}

void DSPredictModule::refreshViewForTable(DSTable *table)
{
    DSStatDocumentModule::refreshViewForTable(table);
    DSPredictViewController *c = predict_controller();
    if (!c || !model_controller || !model_controller->model_and_predict_pane)
        return;
    if (!c->predictor_view)
        c->awakeFromNib();
    if (!isActiveForTable(table)) {
        if (c->predictor_view)
            c->predictor_view->hide();
        return;
    }
    if (table && ds_table_state::show_results(table))
        model_controller->showResultsPane();
    else
        model_controller->hideResultsPane();
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (model && model->needs_regression) {
        (void)model_controller->runFitIfNeeded(model);
        c->rebuildPredictor();
    }
    if (model && !model->active_prediction()) {
        createPrediction();
        return;
    }
    if (c->value_controls.empty())
        c->rebuildPredictor();
    if (model_controller->model_view)
        model_controller->model_view->hide();
    if (c->predictor_view->parentWidget() != model_controller->model_and_predict_pane)
        model_controller->model_and_predict_pane->layout()->addWidget(c->predictor_view);
    c->predictor_view->show();
    model_controller->refreshResults(nullptr);
    model_controller->refreshFitMessage();
    c->refreshView(nullptr);
}

void DSPredictModule::didPerformUndoOperation()
{
    DSTable *table = document() ? document()->active_table() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (isActiveForTable(table) && model && model->active_prediction())
        if (DSPredictViewController *c = predict_controller())
            c->rebuildPredictor();
    DSStatDocumentModule::didPerformUndoOperation();
}

void DSPredictModule::didModifyVariablesForModel(DSRegressionModel *)
{
    if (DSPredictViewController *c = predict_controller())
        c->rebuildPredictor();
}

QList<DSColumn *> DSPredictModule::selectedColumns()
{
    DSPredictViewController *c = predict_controller();
    DSPrediction *p = c ? c->activePrediction() : nullptr;
    if (p && p->outcome_variable() && p->outcome_variable()->column())
        return {p->outcome_variable()->column()};
    return {};
}

QString DSPredictModule::estimationCommandForTable(DSTable *table, int32_t syntax)
{
    return DSModelModule::estimationCommand(table, syntax);
}

void DSPredictModule::createPrediction()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (!model)
        return;
    const int64_t at = int64_t(model->sortedPredictions().size());
    auto *p = doc->managedObjectContext()->insertNewObject<DSPrediction>("DSPrediction");
    p->setIndex(at);
    p->setModel(model);
    if (!model->active_outcome)
        model->active_outcome = model->outcomeVariableAtIndex(0);
    p->setOutcome_variable(model->active_outcome);
    model->insertPrediction(p, at);
    p->createMissingPredictionAssumptions();
    model->setActive_prediction(p);
    doc->processPendingChanges();
    if (DSPredictViewController *c = predict_controller()) {
        c->rebuildPredictor();
        c->refreshView(nullptr);
    }
    doc->refreshView(nullptr);
}

// ---- Menus

namespace {

class DSPredictMenuDelegate : public DSStatDocumentMenuDelegate {
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSPredictModule *predict_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override
    {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->active_table() : nullptr;
        auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
        const bool base = table && ds_table_state::showModel(table) && model;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            bool on = base && ds_menu_item_tag(item) != -1;
            if (ds_menu_item_action(item) == QLatin1String("deletePrediction:"))
                on = on && model->sortedPredictions().size() > 1;
            item->setEnabled(on);
        }
    }
};

bool PredictMenus_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *nib_owner = qobject_cast<DSModuleNibOwner *>(owner);
    auto *module = nib_owner ? dynamic_cast<DSPredictModule *>(nib_owner->module()) : nullptr;
    if (!module)
        return false;
    auto *menu = new QMenu(QStringLiteral("Predict"));
    menu->setObjectName(QStringLiteral("predict_menu"));
    auto *d = new DSPredictMenuDelegate(menu);
    d->predict_module = module;
    d->addItem(menu, QStringLiteral("New Prediction"), "createPrediction:", [module] { module->createPrediction(); });
    d->addItem(menu, QStringLiteral("Delete Prediction"), "deletePrediction:", [module] {
        if (module->model_controller)
            module->model_controller->deleteActivePrediction();
    });
    d->attachToMenu(menu);
    module->setMain_menu(menu);
    auto *view = new QMenu(QStringLiteral("Predict View"));
    DSStatDocumentMenuDelegate *vd = ds_add_show_predictions_item(view, [module] { return module->model_controller; });
    module->setView_menu(view);
    if (QWidget *window = module->document() ? module->document()->document_window() : nullptr) {
        d->setWindow(window);
        vd->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

void ds_install_predict_module_layouts()
{
    ds_register_nib(QStringLiteral("DSStatDocumentPredict"), DSStatDocumentPredict_nib);
    ds_register_nib(QStringLiteral("PredictMenus"), PredictMenus_nib);
}
