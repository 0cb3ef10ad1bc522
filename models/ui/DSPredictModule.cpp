/*
 * Shows what a regression model predicts for values the user assumes, and lets the user pick the
 * outcome, the assumptions, the kind of result and the confidence level. A builder function
 * creates the widgets and hands them to the view controller; the module places them in the model
 * module's pane. Changes go from a control into the active prediction, then through a document
 * refresh back to the screen. Two passes must be kept apart: rebuildPredictor() creates the
 * editors and menu items anew, refreshView() only brings existing ones up to date. A rebuild is
 * therefore needed first whenever the model, its variables or the outcome change.
 */
#include "DSPredictModule.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSDateFormatterICU.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSIndicatorColumn.h"
#include "DSModelFamilies.h"
#include "DSModelMenus.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSNibRegistry.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSPictureText.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSResponsePictureView.h"
#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"

namespace {

// Formats with the style's formatter for the key, and falls back to six significant digits when
// there is no style, no such formatter or no text from it. So 1234.5678 falls back to 1234.57. NaN
// stands for a value not given and yields an empty string, which leaves a field blank.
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

// An assumed number as its control shows it.
QString assumed_number_text(DSPredictionAssumption *a, DSStyle *style)
{
    return number_text(style, "PredictionDefaultFormatter", a->numeric_value());
}

} // namespace

// ---- The Predict view

namespace {

// The prediction types of the type pop-up, by tag.
constexpr int64_t kValuePrediction = 0;
constexpr int64_t kFormulaPrediction = 1;
// The one type for which refreshView() enables the confidence pop-up.
constexpr int64_t kIntervalPrediction = 2;
// Room of the value view: the title's two lines, the value, the stripe.
constexpr int kValueViewHeight = 110;

// The label starts without a parent; the widget whose layout it is added to takes it over and
// deletes it.
QLabel *small_label(const QString &text, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// The response picture's questions, answered for the Predict view.
class DSPredictResponseOwner : public DSResponsePictureViewOwner {
public:
    // The controller is not owned. It holds this object in response_owner_, so the back pointer is
    // valid for as long as this object lives.
    explicit DSPredictResponseOwner(DSPredictViewController *controller) : controller_(controller) {}
    void updateControlForAssumption(DSPredictionAssumption *assumption) override
    {
        controller_->updateControlForAssumption(assumption);
    }
    // Which view asked makes no difference: the request counts as a change of values, so the whole
    // document is refreshed when there is one.
    void refreshView(const void *) override { controller_->predictionDidChange(true); }
    std::unique_ptr<DSNumberFormatterICU> numberFormatterForPrediction(DSPrediction *prediction,
                                                                       DSStyle *style) const override
    {
        return DSPredictViewController::numberFormatterForPrediction(prediction, style);
    }
    std::unique_ptr<DSNumberFormatterICU> numberFormatterForAssumption(DSPredictionAssumption *assumption,
                                                                       DSStyle *style) const override
    {
        return DSPredictViewController::numberFormatterForAssumption(assumption, style);
    }
    const DSDateFormatterICU *dateFormatterForPrediction(DSPrediction *prediction, DSStyle *style) const override
    {
        return DSPredictViewController::dateFormatterForPrediction(prediction, style);
    }

private:
    DSPredictViewController *controller_;
};

// The response owner must exist before the layout builder runs, because the builder passes its
// address to the response picture.
DSPredictViewController::DSPredictViewController() : response_owner_(std::make_unique<DSPredictResponseOwner>(this)) {}

// response_owner_ is destroyed together with the controller's members, after this body has run.
// Clearing the picture's pointer here keeps it from calling into a deleted object.
DSPredictViewController::~DSPredictViewController()
{
    // The response picture may outlive this controller inside its pane.
    if (prediction_value_curve_view)
        if (auto *view = qobject_cast<DSResponsePictureView *>(prediction_value_curve_view->pictureView()))
            view->setResponseOwner(nullptr);
}

// Builds the whole widget tree first, then stores the widgets in the controller, and connects the
// signals last. An owner that is not a Predict controller gets nothing built and false returned.
bool DSStatDocumentPredict_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSPredictViewController *>(owner);
    if (!c)
        return false;
    // Created without a parent and handed out through top_level_objects. It gets its place when
    // refreshViewForTable() adds it to the model module's pane.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("predictor_view"));
    auto *layout = new QHBoxLayout(view);
    auto *left = new QVBoxLayout;
    auto *outcome_row = new QHBoxLayout;
    outcome_row->addWidget(new QLabel(QStringLiteral("Predict:")));
    auto *outcome = new QComboBox;
    outcome->setObjectName(QStringLiteral("predictor_outcome_popup_button"));
    outcome_row->addWidget(outcome, 1);
    left->addLayout(outcome_row);
    // Over the coefficient pictures: where their axes run.
    auto *coefficient_labels = new QWidget;
    coefficient_labels->setObjectName(QStringLiteral("coefficient_labels_view"));
    auto *labels_row = new QHBoxLayout(coefficient_labels);
    labels_row->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the box of three labels to the right edge, above the coefficient
    // pictures.
    labels_row->addStretch(1);
    auto *min_label = small_label(QStringLiteral("\u2212"), "predictor_min_coefficient_label");
    auto *mid_label = small_label(QStringLiteral("0"), "predictor_mid_coefficient_label");
    auto *max_label = small_label(QStringLiteral("+"), "predictor_max_coefficient_label");
    auto *pictures_labels = new QWidget;
    pictures_labels->setObjectName(QStringLiteral("coefficient_labels_box"));
    auto *three = new QHBoxLayout(pictures_labels);
    three->setContentsMargins(0, 0, 0, 0);
    three->addWidget(min_label);
    three->addStretch(1);
    three->addWidget(mid_label);
    three->addStretch(1);
    three->addWidget(max_label);
    labels_row->addWidget(pictures_labels);
    left->addWidget(coefficient_labels);
    // The rows: equation, controls and coefficient pictures side by side,
    // scrolled together.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("prediction_scroll_view"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(int(3 * kDSPredictionRowHeight));
    // The three views share one scrolling container, so a row of the equation, its editor and its
    // coefficient picture stay level. The controls and the coefficient pictures also refer to the
    // equation view.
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
    auto *value = new DSPredictionValueView;
    value->setOwner(c);
    value->setMinimumHeight(kValueViewHeight);
    left->addWidget(value);
    // How the value is shown; a notice takes its place for a model with
    // fixed effects.
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("prediction_value_controls_view"));
    auto *panel_row = new QHBoxLayout(panel);
    panel_row->setContentsMargins(0, 0, 0, 0);
    panel_row->addWidget(new QLabel(QStringLiteral("Show:")));
    auto *type = new QComboBox;
    type->setObjectName(QStringLiteral("prediction_type_button"));
    // The item data, not the position, carries the prediction type, so items could be reordered
    // without changing what is stored.
    type->addItem(QStringLiteral("Predicted Value"), qlonglong(kValuePrediction));
    type->addItem(QStringLiteral("Formula"), qlonglong(kFormulaPrediction));
    type->addItem(QStringLiteral("Interval"), qlonglong(kIntervalPrediction));
    panel_row->addWidget(type);
    panel_row->addWidget(new QLabel(QStringLiteral("Confidence:")));
    auto *confidence = new QComboBox;
    confidence->setObjectName(QStringLiteral("confidence_button"));
    // Each level is stored as a fraction, 95 becoming 0.95. refreshView() looks up the
    // prediction's confidence level among these values, so a level outside the four leaves the
    // selection as it was.
    for (int level : {80, 90, 95, 99})
        confidence->addItem(QStringLiteral("%1%").arg(level), level / 100.0);
    panel_row->addWidget(confidence);
    auto *confidence_label = small_label(QString(), "prediction_confidence_label");
    panel_row->addWidget(confidence_label);
    panel_row->addStretch(1);
    auto *notice = new QLabel(QStringLiteral(
        "The model absorbs fixed effects: its predictions have no formula and no interval."));
    notice->setObjectName(QStringLiteral("prediction_value_notice_view"));
    notice->setWordWrap(true);
    notice->setEnabled(false);
    // Hidden until refreshValueView() finds a model with fixed effects. The notice and the panel
    // share one line of the layout and are not shown together.
    notice->hide();
    auto *stratum_view = new QWidget;
    stratum_view->setObjectName(QStringLiteral("stratum_view"));
    auto *stratum_row = new QHBoxLayout(stratum_view);
    stratum_row->setContentsMargins(0, 0, 0, 0);
    stratum_row->addWidget(new QLabel(QStringLiteral("Stratum:")));
    auto *stratum = new QComboBox;
    stratum->setObjectName(QStringLiteral("stratum_button"));
    stratum_row->addWidget(stratum);
    stratum_view->hide();
    auto *panel_line = new QHBoxLayout;
    panel_line->addWidget(panel, 1);
    panel_line->addWidget(notice, 1);
    panel_line->addWidget(stratum_view);
    left->addLayout(panel_line);
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("prediction_message_label"));
    message->setWordWrap(true);
    left->addWidget(message);
    layout->addLayout(left, 1);
    auto *pictures = new QVBoxLayout;
    auto *curve = new DSModelPicturePane(DSModelPicture::Response, c->model_controller);
    curve->setObjectName(QStringLiteral("prediction_value_curve_view"));
    curve->setMinimumSize(260, 150);
    // The response picture needs both links: the controller as its owner, and the response owner
    // for formatters and for reporting changed assumptions.
    if (auto *response = qobject_cast<DSResponsePictureView *>(curve->pictureView())) {
        response->setOwner(c);
        response->setResponseOwner(c->response_owner_.get());
    }
    auto *distribution = new DSModelPicturePane(DSModelPicture::Distribution, c->model_controller);
    distribution->setObjectName(QStringLiteral("prediction_distribution_view"));
    distribution->setMinimumSize(260, 150);
    pictures->addWidget(curve, 1);
    pictures->addWidget(distribution, 1);
    layout->addLayout(pictures, 1);

    c->predictor_view = view;
    c->predictor_outcome_popup_button = outcome;
    // The member takes the inner box, not the outer widget that bears the same object name.
    // refreshView() fixes the width of this box to that of the coefficient pictures, so the labels
    // line up with their axes.
    c->coefficient_labels_view = pictures_labels;
    c->predictor_min_coefficient_label = min_label;
    c->predictor_mid_coefficient_label = mid_label;
    c->predictor_max_coefficient_label = max_label;
    c->prediction_scroll_view = scroll;
    c->prediction_view = rows;
    c->prediction_equation_view = equation;
    c->predictor_value_controls = controls;
    c->prediction_hypothesis_view = hypothesis;
    c->prediction_value_view = value;
    c->prediction_value_controls_view = panel;
    c->prediction_value_notice_view = notice;
    c->prediction_type_button = type;
    c->confidence_button = confidence;
    c->prediction_confidence_label = confidence_label;
    c->stratum_view = stratum_view;
    c->stratum_button = stratum;
    c->prediction_message_label = message;
    c->prediction_value_curve_view = curve;
    c->prediction_distribution_view = distribution;
    // QComboBox::activated is sent when the user chooses an item, not when setCurrentIndex() is
    // called. Rebuilds and refreshes can therefore set the pop-ups without writing back into the
    // prediction.
    QObject::connect(outcome, &QComboBox::activated, c, [c](int i) { c->updateOutcomeVariable(i); });
    QObject::connect(type, &QComboBox::activated, c,
                     [c, type](int i) { c->setPredictionType(type->itemData(i).toLongLong()); });
    QObject::connect(confidence, &QComboBox::activated, c,
                     [c, confidence](int i) { c->setConfidenceLevel(confidence->itemData(i).toDouble()); });
    // Passes on the item data, which is the stratum's place in the fit, not the position in the
    // menu.
    QObject::connect(stratum, &QComboBox::activated, c, [c, stratum](int i) {
        c->selectOutcomeStratumValue(stratum->itemData(i).toLongLong());
    });
    top_level_objects << view;
    return true;
}

// Looked up afresh on each call, so no pointer to a prediction is kept here that could go stale.
// The result is null without a model controller, an active model or an active prediction, and
// callers have to check it.
DSPrediction *DSPredictViewController::activePrediction() const
{
    DSRegressionModel *model = model_controller ? model_controller->activeModel() : nullptr;
    return model ? model->active_prediction() : nullptr;
}

// Fills the pop-up and outcome_items_ in step: position i of one describes position i of the
// other, and updateOutcomeVariable() and refreshOutcomePopup() rely on that. An outcome of values
// A followed by a three-category outcome B gives {A, -1}, {B, 0}, {B, 1}, {B, 2}. Both arguments
// must be non-null.
void DSPredictViewController::rebuildOutcomePopup(DSRegressionModel *model, DSPrediction *p)
{
    predictor_outcome_popup_button->clear();
    outcome_items_.clear();
    for (DSOutcomeVariable *o : model->sortedOutcomeVariables()) {
        DSColumn *column = o->column();
        const QString name = QString::fromStdString(column ? column->longName() : o->name());
        // One item for an outcome of values (or an indicator), one a
        // category otherwise.
        if ((!o->treat_as_categories() && !o->doCause()) || dynamic_cast<DSIndicatorColumn *>(column)) {
            // Category -1 means the outcome is predicted as a whole; choosing such an item leaves
            // the prediction's category untouched.
            outcome_items_.push_back({o, -1});
            predictor_outcome_popup_button->addItem(name);
            if (o == p->outcome_variable())
                predictor_outcome_popup_button->setCurrentIndex(predictor_outcome_popup_button->count() - 1);
            continue;
        }
        for (int64_t i = 0; i < o->category_count; i++) {
            const DSColumnCategory *category = o->categoryAtIndex(i);
            const QString value = QString::fromStdString(category ? category->formattedValue() : std::string());
            outcome_items_.push_back({o, i});
            // An outcome treated as categories reads "name = value"; one that gets here through
            // doCause() alone reads "name (value)".
            predictor_outcome_popup_button->addItem(o->treat_as_categories()
                                                        ? QStringLiteral("%1 = %2").arg(name, value)
                                                        : QStringLiteral("%1 (%2)").arg(name, value));
            if (o == p->outcome_variable() && i == p->outcome_category())
                predictor_outcome_popup_button->setCurrentIndex(predictor_outcome_popup_button->count() - 1);
        }
    }
}

// Makes a pop-up for a variable with categories or an indicator column, and a text field for a
// number. The new field is empty; refreshView() fills it in. The assumption may be null, and then
// a pop-up starts at its first item.
QWidget *DSPredictViewController::newControlForAssumption(DSExplanatoryColumnVariable *v, DSPredictionAssumption *a)
{
    DSColumn *column = v->column();
    const QString name = QString::fromStdString(column ? column->name() : v->name());
    if (dynamic_cast<DSIndicatorColumn *>(column) || v->hasCategories()) {
        auto *box = new QComboBox(predictor_value_controls);
        if (dynamic_cast<DSIndicatorColumn *>(column)) {
            // The order matters: position 0 is false and position 1 is true, and assumeCategory()
            // stores the position as the variable's number as well.
            box->addItem(QStringLiteral("%1 = false").arg(name));
            box->addItem(QStringLiteral("%1 = true").arg(name));
        } else {
            // Positions count the estimates that have data.
            for (int64_t i = 0; i < v->numberOfEstimatesExcluding(4); ++i)
                if (DSRegressionEstimate *e = v->estimateAtIndex(i, 4))
                    box->addItem(QString::fromStdString(e->longValue().value_or("")), qlonglong(i));
        }
        box->setCurrentIndex(a ? int(a->category_value()) : 0);
        connect(box, &QComboBox::activated, this, [this, v](int i) { assumeCategory(v, i); });
        return box;
    }
    auto *field = new QLineEdit(predictor_value_controls);
    field->setAlignment(Qt::AlignRight);
    // editingFinished also arrives when the field merely loses the focus. isModified() is true
    // only after the user has typed, since setText() resets it, so tabbing through the fields
    // changes nothing. The flag is cleared before assumeText() because an error message could take
    // the focus and send the signal again.
    connect(field, &QLineEdit::editingFinished, this, [this, v, field] {
        if (field->isModified()) {
            field->setModified(false);
            assumeText(v, field->text());
        }
    });
    return field;
}

// Throws away the editors and creates them anew from the active prediction's model, along with the
// outcome and stratum menus. It may also change assumed values that are missing or out of range.
// It does not write the values into the text fields; a refreshView() has to follow for that.
void DSPredictViewController::rebuildPredictor()
{
    // The flag stops a nested call, which would delete editors while the outer call is still
    // creating them. Each way out below this point must reset it.
    if (!predictor_value_controls || is_rebuilding_predictor_)
        return;
    is_rebuilding_predictor_ = true;
    for (auto &[v, editor] : value_controls)
        delete editor;
    // Both lists name the editors just deleted, so they are emptied together before the controls
    // are laid out again.
    value_controls.clear();
    predictor_value_controls->placed.clear();
    DSPrediction *p = activePrediction();
    DSRegressionModel *model = p ? p->model() : nullptr;
    if (!model) {
        // Without a model the menus and the row area are emptied too, so nothing is left that
        // refers to the previous model's outcomes.
        predictor_outcome_popup_button->clear();
        outcome_items_.clear();
        prediction_view->setMin_height(0);
        rebuildStratumMenu();
        is_rebuilding_predictor_ = false;
        return;
    }
    rebuildOutcomePopup(model, p);
    // Comes before the loop over the rows, which looks up an assumption for each column variable.
    p->createMissingPredictionAssumptions();
    // Two selections of records are in use: the session's mask gives the starting mean for a value
    // not given yet, and the model's mask, narrowed by the zoom, gives the range check and the
    // mean after a reset.
    const uint8_t *mask = nullptr;
    const uint64_t length = session() ? session()->mask(&mask) : 0;
    // Ranges are those of the model's records among the zoomed ones.
    const uint8_t *zoom = nullptr;
    const uint64_t zoom_length = session() ? session()->zoomMask(&zoom) : 0;
    const uint8_t *model_mask = nullptr;
    DSOutcomeVariable *o = p->outcome_variable();
    // Without an outcome the model mask stays null and its length 0.
    const int64_t model_length = o ? o->getModelMask(&model_mask, zoom, int64_t(zoom_length)) : 0;
    const bool fitted = !model->needs_regression;
    const std::vector<DSExplanatoryVariable *> rows = ds_prediction_row_variables(model);
    for (size_t row = 0; row < rows.size(); ++row) {
        // A row whose variable is of another kind gets no editor but still counts as a row. With
        // such a variable in the middle of three, the editors are placed at rows 0 and 2, level
        // with their equation terms.
        auto *v = dynamic_cast<DSExplanatoryColumnVariable *>(rows[row]);
        if (!v)
            continue;
        DSPredictionAssumption *a = p->assumptionForVariable(v);
        const bool numeric = !v->hasCategories() && !dynamic_cast<DSIndicatorColumn *>(v->column());
        // A time's values need the fit's reference date.
        if (a && numeric && (fitted || !v->isTime())) {
            // A value not given yet starts at the column's mean over the
            // records in view; one outside the suggested range is reset to
            // the mean of the model's records.
            if (std::isnan(a->numeric_value())) {
                a->setNumeric_value(a->suggestMeanForMask(mask, int64_t(length)));
            } else {
                // The limits themselves are allowed. With a suggested range of 10 to 50, an
                // assumed 50 is kept and an assumed 72 is replaced by the mean.
                double lo = 0, hi = 1;
                a->suggestMinMax(&lo, &hi, model_mask, model_length);
                if (lo > a->numeric_value() || a->numeric_value() > hi)
                    a->setNumeric_value(a->suggestMeanForMask(model_mask, model_length));
            }
        }
        QWidget *editor = newControlForAssumption(v, a);
        editor->setObjectName(QStringLiteral("assumption_%1").arg(v->index()));
        editor->setProperty("tag", qlonglong(v->index()));
        editor->setToolTip(QString::fromStdString(v->name()));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        editor->show();
        value_controls.emplace_back(v, editor);
        // Stores the row, not the count of editors, so that rows without an editor leave a gap.
        predictor_value_controls->placed.emplace_back(editor, int(row));
    }
    predictor_value_controls->layoutControls();
    // The constant has its own row.
    prediction_view->setMin_height(kDSPredictionRowHeight * double(rows.size() + (model->hasConstantTerm() ? 1 : 0)));
    // Runs for the current outcome, since the strata offered depend on it and on its fit.
    rebuildStratumMenu();
    is_rebuilding_predictor_ = false;
}

// Writes the chosen item into the prediction and keeps the model's active outcome the same. A
// position outside outcome_items_ clears both outcomes. The editors are rebuilt because the
// suggested ranges come from the outcome's records; the refresh comes last, so that it finds the
// new editors.
void DSPredictViewController::updateOutcomeVariable(int position)
{
    DSPrediction *p = activePrediction();
    DSRegressionModel *model = p ? p->model() : nullptr;
    if (!model)
        return;
    DSOutcomeVariable *chosen = nullptr;
    if (position >= 0 && size_t(position) < outcome_items_.size()) {
        chosen = outcome_items_[size_t(position)].outcome;
        if (outcome_items_[size_t(position)].category >= 0)
            p->setOutcome_category(outcome_items_[size_t(position)].category);
    }
    p->setOutcome_variable(chosen);
    model->active_outcome = chosen;
    rebuildPredictor();
    predictionDidChange(true);
}

void DSPredictViewController::setPredictionType(int64_t type)
{
    if (DSPrediction *p = activePrediction()) {
        p->setPrediction_type(type);
        predictionDidChange(true);
    }
}

// Updates the one editor whose variable has the same index as the assumption's; a null assumption
// matches none. Neither setCurrentIndex() nor setText() triggers the editors' handlers, so the
// value does not travel back. Unlike refreshView(), this overwrites a field that has the focus.
void DSPredictViewController::updateControlForAssumption(DSPredictionAssumption *a)
{
    DSExplanatoryColumnVariable *variable = a ? a->explanatory_variable() : nullptr;
    for (auto &[v, editor] : value_controls) {
        if (!variable || v->index() != variable->index())
            continue;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(int(a->category_value()));
        else if (auto *field = qobject_cast<QLineEdit *>(editor))
            field->setText(assumed_number_text(a, style()));
    }
}

// Gives a formatter to the day for an outcome in a time column, and null for other outcomes. It is
// a plain pointer obtained from the column, not a copy handed to the caller as with the number
// formatters.
const DSDateFormatterICU *DSPredictViewController::dateFormatterForPrediction(DSPrediction *prediction, DSStyle *)
{
    DSOutcomeVariable *o = prediction ? prediction->outcome_variable() : nullptr;
    auto *time = o ? dynamic_cast<DSTimeColumn *>(o->column()) : nullptr;
    return time ? time->formatterForTimeUnit(ds_unit_day) : nullptr;
}

// Chooses a format by the kind of outcome and gives the caller a formatter of its own. Null means
// there is no number format to use: for a time outcome, which dateFormatterForPrediction() covers,
// or where the style has none.
std::unique_ptr<DSNumberFormatterICU> DSPredictViewController::numberFormatterForPrediction(DSPrediction *prediction,
                                                                                           DSStyle *style)
{
    DSOutcomeVariable *o = prediction ? prediction->outcome_variable() : nullptr;
    DSColumn *column = o ? o->column() : nullptr;
    const DSNumberFormatterICU *fallback = style ? style->numberFormatterForKey("PredictionDefaultFormatter") : nullptr;
    // Tested before the numeric column, because a numeric column can be treated as categories. Its
    // prediction is then a chance and must not take the column's number format.
    if ((o && o->treat_as_categories()) || dynamic_cast<DSIndicatorColumn *>(column)) {
        const DSNumberFormatterICU *chance = style ? style->numberFormatterForKey("PredictionChanceFormatter") : nullptr;
        return chance ? ds_copy_number_formatter(chance) : nullptr;
    }
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        std::unique_ptr<DSNumberFormatterICU> own = ds_column_number_formatter(numeric);
        if (!own)
            own = ds_copy_number_formatter(fallback);
        // The column's format with the Predict module's precision.
        if (fallback) {
            own->setMinimumFractionDigits(fallback->minimumFractionDigits());
            own->setMaximumFractionDigits(fallback->maximumFractionDigits());
        }
        return own;
    }
    if (dynamic_cast<DSTimeColumn *>(column))
        return nullptr;
    return fallback ? ds_copy_number_formatter(fallback) : nullptr;
}

// Keeps the column's own format with its own number of decimals, whereas
// numberFormatterForPrediction() replaces them with the style's. Other columns, and a numeric
// column without a format, get the style's default. The result is null if that is missing too.
std::unique_ptr<DSNumberFormatterICU>
DSPredictViewController::numberFormatterForAssumption(DSPredictionAssumption *assumption, DSStyle *style)
{
    DSExplanatoryColumnVariable *v = assumption ? assumption->explanatory_variable() : nullptr;
    if (auto *numeric = v ? dynamic_cast<DSNumericColumn *>(v->column()) : nullptr)
        if (std::unique_ptr<DSNumberFormatterICU> own = ds_column_number_formatter(numeric))
            return own;
    const DSNumberFormatterICU *fallback = style ? style->numberFormatterForKey("PredictionDefaultFormatter") : nullptr;
    return fallback ? ds_copy_number_formatter(fallback) : nullptr;
}

// Lists the strata the prediction can use and selects the stored one. Without a prediction or a
// stratified outcome the menu ends up empty, which makes refreshView() hide it.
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
    // S is 0 for a fit that is missing or is not a Cox regression; the category indices then serve
    // as places.
    const int64_t S = cox ? cox->getStratumValues(&fitted) : 0;
    bool matched = false;
    for (const auto &category : strata.value_or(std::vector<std::shared_ptr<DSColumnCategory>>{})) {
        // With fitted strata 0, 2 and 3, category 2 gets place 1, while category 1 is not found,
        // keeps -1 and is skipped. The fitted strata are category indices held as doubles, so an
        // exact comparison finds them.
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
    // A stored stratum that the menu no longer offers is set back to 0 and the first item is
    // shown. A rebuild can therefore change the prediction, not just the menu.
    if (!matched && stratum_button->count() > 0) {
        p->setOutcome_stratum(0);
        stratum_button->setCurrentIndex(0);
    }
}

// Takes the place stored as the menu item's data, as described in rebuildStratumMenu(), not a
// category index.
void DSPredictViewController::selectOutcomeStratumValue(int64_t stratum)
{
    if (DSPrediction *p = activePrediction()) {
        p->setOutcome_stratum(stratum);
        predictionDidChange(true);
    }
}

// With changed values and a document, pending changes are processed first and then the whole
// document is refreshed, so other views follow. Otherwise only this view and its response picture
// are redrawn.
void DSPredictViewController::predictionDidChange(bool values_changed)
{
    if (values_changed && document()) {
        document()->session().processPendingChanges();
        document()->refreshView(nullptr);
        return;
    }
    refreshView(nullptr);
    if (prediction_value_curve_view)
        prediction_value_curve_view->pictureNeedsUpdate();
}

// Reads a typed number, stores it as the assumption and refreshes the document. Returns false if
// there is no assumption for the variable, the text is not a number, or the assumption refuses the
// number; the stored value then remains what it was before the call or whatever assumeNumber()
// left.
bool DSPredictViewController::assumeText(DSExplanatoryColumnVariable *variable, const QString &text)
{
    DSPrediction *p = activePrediction();
    DSPredictionAssumption *a = p ? p->assumptionForVariable(variable) : nullptr;
    if (!a)
        return false;
    bool ok = false;
    // The user's locale is tried first and the C locale only if that fails. With a decimal comma,
    // "1,5" reads as 1.5 at the first attempt. Text that both could read takes the meaning of the
    // user's locale.
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    // Filled here for text that is not a number; assumeNumber() receives it to report a number it
    // refuses.
    DSError error;
    if (!ok)
        error = ds_make_error(int64_t(1), "\u201c" + text.toStdString() + "\u201d is not a number.");
    else if (!a->assumeNumber(value, &error))
        ok = false;
    if (!ok) {
        if (document())
            document()->presentError(error);
        // Puts the stored value back in place of the rejected text, except in a field that still
        // has the focus.
        refreshView(nullptr);
        return false;
    }
    // The first variable the user gives a value becomes the active explanatory one; later entries
    // do not replace it.
    if (!p->active_explanatory)
        p->active_explanatory = variable;
    if (document()) {
        document()->session().processPendingChanges();
        document()->refreshView(nullptr);
    }
    return true;
}

// Stores the chosen position as the category. For an indicator column the position is also the
// number, so "true" gives category 1 and value 1. Without an assumption for the variable nothing
// happens.
void DSPredictViewController::assumeCategory(DSExplanatoryColumnVariable *variable, int position)
{
    DSPrediction *p = activePrediction();
    if (DSPredictionAssumption *a = p ? p->assumptionForVariable(variable) : nullptr) {
        a->setCategory_value(position);
        if (dynamic_cast<DSIndicatorColumn *>(variable->column()))
            a->setNumeric_value(position);
        if (!p->active_explanatory)
            p->active_explanatory = variable;
        if (document()) {
            document()->session().processPendingChanges();
            document()->refreshView(nullptr);
        }
    }
}

// The level is a fraction such as 0.95, as the pop-up's items carry it.
void DSPredictViewController::setConfidenceLevel(double level)
{
    if (DSPrediction *p = activePrediction()) {
        p->setConfidence_level(level);
        if (document())
            document()->refreshView(nullptr);
    }
}

// Brings the selection and the enabled state of the items up to date without recreating them. The
// loop stops at the shorter of the two lists, so a mismatch in length cannot run past either.
void DSPredictViewController::refreshOutcomePopup(DSPrediction *p)
{
    for (size_t i = 0; i < outcome_items_.size() && int(i) < predictor_outcome_popup_button->count(); ++i) {
        const OutcomeItem &item = outcome_items_[i];
        // An item for a whole outcome matches whatever category the prediction holds; an item for
        // a category must match both.
        const bool chosen = item.outcome == p->outcome_variable() &&
                            (item.category < 0 || item.category == p->outcome_category());
        if (chosen)
            predictor_outcome_popup_button->setCurrentIndex(int(i));
        // A category without records can't be predicted.
        if (item.category >= 0)
            if (auto *model = qobject_cast<QStandardItemModel *>(predictor_outcome_popup_button->model()))
                if (QStandardItem *entry = model->item(int(i))) {
                    const DSColumnCategory *category = item.outcome->categoryAtIndex(item.category);
                    entry->setEnabled(category && category->count > 0);
                }
    }
}

// Computes the prediction and shows either the value or a message saying what stands in the way.
// One message is shown at a time, in order of what the user has to settle first: the outcome, then
// missing values, then the fit.
void DSPredictViewController::refreshValueView(DSPrediction *p)
{
    DSOutcomeVariable *o = p->outcome_variable();
    DSRegressionModel *model = p->model();
    DSStyle *s = style();
    // Cleared first, so that the previous value, interval and formula do not stay on screen when
    // one of the cases below ends in a message.
    prediction_value_view->predicted_value = std::nan("");
    prediction_value_view->prediction_interval.reset();
    prediction_value_view->value_explanation.reset();
    QString message;
    QStringList missing;
    for (auto &[v, editor] : value_controls) {
        DSPredictionAssumption *a = p->assumptionForVariable(v);
        if (a && !v->hasCategories() && std::isnan(a->numeric_value()))
            missing << QString::fromStdString(v->name());
    }
    // While the model still needs fitting, its old regression is not used, even if there is one.
    DSRegression *fit = o && model && !model->needs_regression ? o->temp_regression() : nullptr;
    const QString failed = model_controller && model ? model_controller->fitErrorMessage(model) : QString();
    if (!o || !model) {
        message = QStringLiteral("This prediction has no outcome. Choose one in the Predict pop-up.");
    } else if (!missing.isEmpty()) {
        // Names all variables without a value at once, as in "Enter a value for age, dose."
        message = QStringLiteral("Enter a value for %1.").arg(missing.join(QStringLiteral(", ")));
    } else if (!fit || fit->error_code != 0 || !failed.isEmpty()) {
        message = failed.isEmpty() ? QStringLiteral("The model has not been fitted.") : failed;
    } else {
        // The coefficient set of the category predicted; none gives 0.
        const int64_t set = ds_prediction_equation::coefficientSet(p);
        const double fitted = set < 0 ? 0 : p->fittedValueForCoefficientSet(set);
        // There are two scales: the fitted value is computed from the coefficients, and the
        // predicted value is derived from it. The interval starts from the fitted value as well,
        // not from the predicted one.
        const double predicted = p->predictedValueForFittedValue(fitted);
        prediction_value_view->predicted_value = predicted;
        prediction_value_view->prediction_interval = p->predictedRangeForFittedValue(fitted);
        const DSNumberText text = [s](double x) { return number_text(s, "PredictionFittedFormatter", x).toStdString(); };
        // May have no result. The value is then shown without a formula, and the panel for
        // choosing one is hidden below.
        if (std::optional<std::string> explanation = p->explanationForPredictedValue(predicted, fitted, text))
            prediction_value_view->value_explanation = QString::fromStdString(*explanation);
    }
    prediction_message_label->setText(message);
    prediction_message_label->setVisible(!message.isEmpty());
    // A model with fixed effects shows the notice; otherwise the panel
    // shows while there is a formula (and so an interval) to choose.
    const bool fixed = model && model->hasFixedEffects();
    prediction_value_notice_view->setVisible(fixed);
    prediction_value_controls_view->setVisible(!fixed && prediction_value_view->value_explanation.has_value());
    prediction_value_view->update();
}

// Copies the active prediction's state into the existing widgets. It creates no editors or menu
// items, so rebuildPredictor() must have run for the current model. Without an active prediction
// the widgets stay as they are.
void DSPredictViewController::refreshView(QObject *)
{
    if (!predictor_view || is_refreshing_view_)
        return;
    DSPrediction *p = activePrediction();
    if (!p)
        return;
    // Keeps a refresh set off by one of the changes below from starting over. The flag is reset on
    // the last line, so an early return added in between would block later refreshes.
    is_refreshing_view_ = true;
    DSOutcomeVariable *o = p->outcome_variable();
    DSStyle *s = style();
    // The coefficient labels don't apply to odds ratios.
    const bool odds = o && o->displayOddsRatios();
    for (QLabel *label : {predictor_min_coefficient_label.data(), predictor_mid_coefficient_label.data(),
                          predictor_max_coefficient_label.data()})
        label->setVisible(!odds);
    // Follows the width of the coefficient pictures, so the labels keep marking the ends and the
    // middle of their axes after a resize.
    if (prediction_hypothesis_view)
        coefficient_labels_view->setFixedWidth(prediction_hypothesis_view->width());
    refreshOutcomePopup(p);
    refreshValueView(p);
    // findData() gives -1 for a type the pop-up does not offer, and the selection then stays as it
    // is.
    const int type_at = prediction_type_button->findData(qlonglong(p->prediction_type()));
    if (type_at >= 0)
        prediction_type_button->setCurrentIndex(type_at);
    const bool interval = p->prediction_type() == kIntervalPrediction;
    const int at = confidence_button->findData(p->confidence_level());
    if (at >= 0)
        confidence_button->setCurrentIndex(at);
    confidence_button->setEnabled(interval);
    // Shows the fraction with at most three significant digits, so 0.95 reads "0.95".
    prediction_confidence_label->setText(QLocale::c().toString(p->confidence_level(), 'g', 3));
    prediction_confidence_label->setEnabled(interval);
    // The controls show the assumptions.
    for (auto &[v, editor] : value_controls) {
        DSPredictionAssumption *a = p->assumptionForVariable(v);
        if (!a)
            continue;
        // A text field with the focus is skipped: a refresh while the user is typing would
        // otherwise replace the unfinished text.
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(int(a->category_value()));
        else if (auto *field = qobject_cast<QLineEdit *>(editor); field && !field->hasFocus())
            field->setText(assumed_number_text(a, s));
    }
    // An empty menu stays hidden even if the outcome is stratified.
    if (stratum_view)
        stratum_view->setVisible(o && o->doStratify() && stratum_button->count() > 0);
    prediction_view->update();
    prediction_equation_view->update();
    prediction_hypothesis_view->update();
    // The picture's minimum frame is worked out with the current style before the picture is asked
    // to redraw.
    if (auto *response = qobject_cast<DSResponsePictureView *>(prediction_value_curve_view->pictureView()))
        response->calculateMinimumFrame(s);
    prediction_value_curve_view->pictureNeedsUpdate();
    // The survival picture is a Cox model's only.
    prediction_distribution_view->setVisible(o && dynamic_cast<DSCoxRegression *>(o->temp_regression()));
    prediction_distribution_view->pictureNeedsUpdate();
    is_refreshing_view_ = false;
}

// ---- The module

DSPredictViewController *DSPredictModule::predict_controller() const
{
    // Null if there is no controller yet or it is of another class, so callers check the result.
    return qobject_cast<DSPredictViewController *>(controller());
}

// The module has no pane of its own: its view sits inside the model module's pane, so that one is
// returned. It is null until didLoadModules() has found the model module.
QWidget *DSPredictModule::main_view() const
{
    return model_controller ? model_controller->model_pane.data() : nullptr;
}

bool DSPredictModule::isEnabledForTable(DSTable *table) const
{
    return table && !table->regression_models().empty();
}

// Predict counts as a part of the model display, so both flags must be set; the predictor flag
// alone is not enough.
bool DSPredictModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showModel(table) && ds_table_state::showPredictor(table);
}

// Finds the first model module in the list and links this module and its controller to it. Much of
// the code here does nothing until then, because model_controller is null.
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

// The Predict view is placed in a pane that belongs to the model module, so that module's
// interface is loaded too, unless it already is.
void DSPredictModule::loadInterface()
{
    DSStatDocumentModule::loadInterface();
    if (model_module && !model_module->isInterfaceLoaded())
        model_module->loadInterface();
}

// The flags are set before the base class goes on, so that isActiveForTable() is already true for
// whatever the activation sets off.
void DSPredictModule::activateModuleForTable(DSTable *table)
{
    if (table) {
        ds_table_state::setShowModel(table, true);
        ds_table_state::setShowPredictor(table, true);
    }
    DSStatDocumentModule::activateModuleForTable(table);
}

// Without an active model there would be nothing to predict, so the table's first model is chosen.
// An existing choice is kept.
void DSPredictModule::willActivateModuleForTable(DSTable *table)
{
    if (table && !table->active_model())
        if (auto *first = table->regressionModelAtIndex(0))
            table->setActive_model(first);
}

void DSPredictModule::didActivateModuleForTable(DSTable *table)
{
    // The active model may be of another kind; the cast then gives null and only the rebuilds
    // below are done.
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    // Fills in an active outcome the model lacks from its prediction, and does not overwrite one
    // that is set.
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
    // Looks at the session's active table, not at the argument, because activePrediction() also
    // works from what is active.
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    if (active && ds_table_state::showModel(active))
        if (DSPredictViewController *c = predict_controller())
            c->rebuildPredictor();
    DSStatDocumentModule::willRefreshViewForNewTable(table);
}

// Brings the Predict view on screen for the table, or hides it. The order matters: the view must
// exist, the model must be fitted, and a prediction and its editors must be there before
// refreshView() can show a value.
void DSPredictModule::refreshViewForTable(DSTable *table)
{
    DSStatDocumentModule::refreshViewForTable(table);
    DSPredictViewController *c = predict_controller();
    if (!c || !model_controller || !model_controller->model_and_predict_pane)
        return;
    // The view is created here on first use if that has not happened yet.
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
    // The fit comes before the rebuild: a time variable's assumed value is checked only once the
    // model is fitted, and the stratum menu is built from the fitted strata.
    if (model && model->needs_regression) {
        (void)model_controller->runFitIfNeeded(model);
        c->rebuildPredictor();
    }
    // createPrediction() refreshes the document itself, so this pass ends here. The model has an
    // active prediction by then, so a following pass goes on past this point.
    if (model && !model->active_prediction()) {
        createPrediction();
        return;
    }
    // Catches the case where no rebuild has been done yet. A model without variables that get an
    // editor is rebuilt at each refresh.
    if (c->value_controls.empty())
        c->rebuildPredictor();
    // The Predict view takes the place of the model view in the shared pane.
    if (model_controller->model_view)
        model_controller->model_view->hide();
    // Adding the view to the layout also changes its parent, so this is done once and again only
    // if the view was moved elsewhere.
    if (c->predictor_view->parentWidget() != model_controller->model_and_predict_pane)
        model_controller->model_and_predict_pane->layout()->addWidget(c->predictor_view);
    c->predictor_view->show();
    model_controller->refreshResults(nullptr);
    model_controller->refreshFitMessage();
    c->refreshView(nullptr);
}

// Undo can change the variables and assumptions that the editors stand for, so the editors are
// created anew instead of just refreshed.
void DSPredictModule::didPerformUndoOperation()
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (isActiveForTable(table) && model && model->active_prediction())
        if (DSPredictViewController *c = predict_controller())
            c->rebuildPredictor();
    DSStatDocumentModule::didPerformUndoOperation();
}

void DSPredictModule::didModifyVariablesForModel(DSRegressionModel *)
{
    // value_controls holds pointers to the variables, so the editors have to be replaced when the
    // set of variables changes.
    if (DSPredictViewController *c = predict_controller())
        c->rebuildPredictor();
}

// The outcome being predicted counts as the selected column; without one the list is empty.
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

// Adds a prediction at the end of the active model's list, makes it the active one and refreshes
// the display. Without an active regression model nothing is created.
void DSPredictModule::createPrediction()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (!model)
        return;
    // Counted before the new object is linked to the model, so it is the next free place: with two
    // predictions present, the new index is 2.
    const int64_t at = int64_t(model->sortedPredictions().size());
    auto *p = doc->session().context()->insertNewObject<DSPrediction>("DSPrediction");
    p->setIndex(at);
    p->setModel(model);
    // The new prediction takes the model's active outcome, or the model's first outcome if none is
    // active.
    if (!model->active_outcome)
        model->active_outcome = model->outcomeVariableAtIndex(0);
    p->setOutcome_variable(model->active_outcome);
    model->insertPrediction(p, at);
    // The assumptions are created before the prediction becomes active, so activePrediction() does
    // not hand out one without them.
    p->createMissingPredictionAssumptions();
    model->setActive_prediction(p);
    doc->session().processPendingChanges();
    if (DSPredictViewController *c = predict_controller()) {
        c->rebuildPredictor();
        c->refreshView(nullptr);
    }
    doc->refreshView(nullptr);
}

// ---- Menus

namespace {

// Decides which Predict menu items are enabled whenever the menu needs an update. Without a table
// that shows an active regression model, all items but the separators are disabled.
class DSPredictMenuDelegate : public DSStatDocumentMenuDelegate {
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSPredictModule *predict_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override
    {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->session().activeTable() : nullptr;
        auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
        const bool base = table && ds_table_state::showModel(table) && model;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            // A tag of -1 keeps an item disabled in any case.
            bool on = base && ds_menu_item_tag(item) != -1;
            // The last remaining prediction can't be deleted. The test of on comes first because
            // model may be null when on is false.
            if (ds_menu_item_action(item) == QLatin1String("deletePrediction:"))
                on = on && model->sortedPredictions().size() > 1;
            item->setEnabled(on);
        }
    }
};

// Builds the module's two menus. The owner here is the wrapper around the module, not the view
// controller, and a wrapper around another module gets false. The menu actions keep a plain
// pointer to the module, so the module must outlive the menus.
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
    // The controller is passed as a function that reads it when called, so a model controller
    // linked after the menu was built is still found.
    DSStatDocumentMenuDelegate *vd = ds_add_show_predictions_item(view, [module] { return module->model_controller; });
    module->setView_menu(view);
    // The delegates are told the window only if the document has one at this point.
    if (QWidget *window = module->document() ? module->document()->document_window() : nullptr) {
        d->setWindow(window);
        vd->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

// Makes the two builders available under the names by which the layouts are requested, so it has
// to run before either layout is loaded.
void ds_install_predict_module_layouts()
{
    ds_register_nib(QStringLiteral("DSStatDocumentPredict"), DSStatDocumentPredict_nib);
    ds_register_nib(QStringLiteral("PredictMenus"), PredictMenus_nib);
}
