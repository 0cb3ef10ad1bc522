/*
 * Draws the predicted response for the active assumption of the active prediction and lets the
 * mouse pick values in the picture. Sizing, drawing and clicking each look up the assumption and
 * its painter afresh, so nothing is cached when the selection changes. Sizing and drawing push a
 * style layer, install the number and date formatters in it and pop it again. Drawing stores the
 * painter's transform, and the mouse code inverts it to turn a point into a data value, so a
 * picture must have been drawn before a click can be mapped. A whole drag forms one undo group.
 */
#include "DSResponsePictureView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "DSColumn.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSNumberFormatterICU.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSResponseCategoryBarsPainter.h"
#include "DSResponseValueCurvePainter.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "DSUndoManager.h"
#include "ds_text_drawing.h"

namespace {

template <class T> DSStatDocumentSubview::PainterFactory painter_of()
{
    return [] { return std::make_unique<T>(); };
}

} // namespace

DSResponsePictureView::DSResponsePictureView(QWidget *parent) : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("prediction_value_curve_picture"));
    // The callback looks everything up when it is called, so it follows the current table. It asks
    // for the same assumption, outcome and painter that drawRect needs.
    export_menu = newExportMenu(QStringLiteral("export_predictor_image_menu"), [this] {
        DSPrediction *prediction = nullptr;
        DSPredictionAssumption *assumption = activeAssumption(&prediction);
        DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
        return assumption && outcome && painterForOutcome(outcome, assumption->explanatory_variable());
    });
}

// popup returns at once, so the event handler does not wait for the menu to close.
void DSResponsePictureView::contextMenuEvent(QContextMenuEvent *event) { export_menu->popup(event->globalPos()); }

// Order is priority here as well: painterForOutcome takes the first painter willing to draw the
// outcome with the given variable.
std::vector<DSStatDocumentSubview::PainterFactory> DSResponsePictureView::painterClasses() const
{
    return {painter_of<DSResponseCategoryBarsPainter>(), painter_of<DSResponseIndicatorBarsPainter>(),
            painter_of<DSResponseProportionsPainter>(), painter_of<DSResponseValueCurvePainter>()};
}

std::unique_ptr<DSStatDocumentSubview> DSResponsePictureView::makeFreshView() const
{
    return std::make_unique<DSResponsePictureView>();
}

void DSResponsePictureView::transferAttributesFromView(const DSStatDocumentSubview &view)
{
    DSStatDocumentSubview::transferAttributesFromView(view);
    // With the same owner the other view formats its numbers and dates alike; without one,
    // modifyStyle falls back to the default number formatter.
    if (auto *other = dynamic_cast<const DSResponsePictureView *>(&view))
        response_owner_ = other->response_owner_;
}

// The prediction is written to out before the assumption is examined, so a caller can receive a
// prediction along with a null result. An assumption that has no explanatory variable counts as
// none, which lets callers use the variable without testing it.
DSPredictionAssumption *DSResponsePictureView::activeAssumption(DSPrediction **out) const
{
    DSTable *table = active_table();
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    DSPrediction *prediction = model ? model->active_prediction() : nullptr;
    if (out)
        *out = prediction;
    DSPredictionAssumption *assumption = prediction ? prediction->active_assumption() : nullptr;
    return assumption && assumption->explanatory_variable() ? assumption : nullptr;
}

std::optional<QString> DSResponsePictureView::suggestedFileName() const
{
    DSPrediction *prediction = nullptr;
    // Only the prediction is wanted, so a name is available even without an active assumption. A
    // column called Price gives "predicted Price".
    activeAssumption(&prediction);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome || !outcome->column())
        return std::nullopt;
    return QStringLiteral("predicted %1").arg(QString::fromStdString(outcome->column()->name()));
}

DSResponsePicturePainter *DSResponsePictureView::painterForOutcome(DSOutcomeVariable *outcome,
                                                                   DSExplanatoryVariable *variable) const
{
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSResponsePicturePainter *>(painter.get()); p && p->willDrawOutcome(outcome, variable))
            return p;
    return nullptr;
}

// The category index matters only for outcomes with several coefficient sets; for the others the
// result is the outcome's coefficient_offset.
int64_t DSResponsePictureView::coefficientSetForOutcome(DSOutcomeVariable *outcome, int64_t category)
{
    return outcome->hasMultipleCoefficientSets() ? outcome->coefficientSetForCategoryIndex(category)
                                                 : outcome->coefficient_offset;
}

// Zero for all but time columns, and also when the outcome has no column, since the cast of a null
// pointer yields null.
double DSResponsePictureView::referenceValueForOutcome(DSOutcomeVariable *outcome)
{
    return dynamic_cast<DSTimeColumn *>(outcome->column()) ? outcome->temp_reference_date : 0;
}

// Call this only between pushLayer and popLayer, or the settings would stay in the caller's style.
// The style is handed plain pointers, so the two members keep the formatters alive; the next call
// replaces them, by which time the earlier layer must be gone.
void DSResponsePictureView::modifyStyle(DSStyle *style, DSPrediction *prediction, DSPredictionAssumption *assumption)
{
    value_formatter_ = response_owner_ ? response_owner_->numberFormatterForPrediction(prediction, style) : nullptr;
    input_formatter_ = response_owner_ ? response_owner_->numberFormatterForAssumption(assumption, style) : nullptr;
    style->setNumberFormatter(value_formatter_ ? value_formatter_.get()
                                               : style->numberFormatterForKey("PredictionDefaultFormatter"),
                              "BarChartValueNumberFormatter");
    style->setNumberFormatter(input_formatter_ ? input_formatter_.get()
                                               : style->numberFormatterForKey("PredictionDefaultFormatter"),
                              "PredictionInputValueFormatter");
    // Dates have no default to fall back on: without an owner the formatter is set to null.
    style->setDateFormatter(response_owner_ ? response_owner_->dateFormatterForPrediction(prediction, style) : nullptr,
                            "BarChartValueDateFormatter");
}

void DSResponsePictureView::calculateMinimumFrame(DSStyle *style)
{
    // Starting from zero lets the frame shrink back to the parent's height when no painter applies
    // any more.
    min_size_ = QSizeF(0, 0);
    DSPrediction *prediction = nullptr;
    DSPredictionAssumption *assumption = activeAssumption(&prediction);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    DSResponsePicturePainter *painter =
        assumption && outcome && style ? painterForOutcome(outcome, assumption->explanatory_variable()) : nullptr;
    if (painter) {
        style->pushLayer();
        modifyStyle(style, prediction, assumption);
        min_size_ = painter->minimumSizeForAssumption(assumption,
                                                      coefficientSetForOutcome(outcome, prediction->outcome_category()),
                                                      referenceValueForOutcome(outcome), style,
                                                      QRectF(QPointF(0, 0), pictureSize()));
        style->popLayer();
    }
    applyMinimumFrame();
    // Tells an enclosing layout to read minimumSizeHint again, as its value may have changed.
    updateGeometry();
}

void DSResponsePictureView::applyMinimumFrame()
{
    QWidget *parent = parentWidget();
    // setGeometry can trigger resizeEvent, which may call back into this method; the flag stops
    // that recursion.
    if (!parent || applying_frame_)
        return;
    // The picture's top stays at its superview's top; a taller picture
    // extends below it.
    applying_frame_ = true;
    // Rounded up so that no fraction is cut off: a minimum of 210.2 in a parent 180 high gives
    // 211, in a parent 300 high it gives 300.
    const int height = std::max(int(std::ceil(min_size_.height())), parent->height());
    setGeometry(x(), 0, width(), height);
    applying_frame_ = false;
}

void DSResponsePictureView::resizeEvent(QResizeEvent *event)
{
    DSStatDocumentSubview::resizeEvent(event);
    // The superview fits its picture to itself; the minimum still holds.
    if (height() < int(std::ceil(min_size_.height())))
        applyMinimumFrame();
}

QSize DSResponsePictureView::minimumSizeHint() const
{
    return QSize(int(std::ceil(min_size_.width())), int(std::ceil(min_size_.height())));
}

void DSResponsePictureView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    // Cleared before the early returns, so that a picture that is not drawn leaves no old title
    // behind.
    temp_title_.reset();
    DSPrediction *prediction = nullptr;
    DSPredictionAssumption *assumption = activeAssumption(&prediction);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!assumption || !outcome || !style)
        return;
    const DSColumnCategory *category = outcome->categoryAtIndex(prediction->outcome_category());
    const int64_t set = coefficientSetForOutcome(outcome, prediction->outcome_category());
    const double reference = referenceValueForOutcome(outcome);
    const uint8_t *mask = nullptr;
    const int64_t length = outcome->getModelMask(&mask, nullptr, 0);
    DSExplanatoryVariable *variable = assumption->explanatory_variable();
    DSResponsePicturePainter *painter = painterForOutcome(outcome, variable);
    const QRectF bounds(QPointF(0, 0), pictureSize());
    if (!painter) {
        // An all-zero matrix has no inverse, so points can no longer be mapped through the
        // previous picture's transform.
        transform_ = QTransform(0, 0, 0, 0, 0, 0);
        return;
    }
    const QRectF inner = painter->innerBoundsForBounds(bounds);
    style->pushLayer();
    modifyStyle(style, prediction, assumption);
    transform_ = painter->drawAssumption(assumption, set, reference, mask, length, style, inner, context);
    const std::optional<QString> title = painter->titleForOutcome(outcome, category, variable);
    // There must be no return between the push and this pop. The title's text style is read after
    // it and so comes from the caller's layers.
    style->popLayer();
    if (!title)
        return;
    temp_title_ = title;
    const std::optional<DSTextStyle> text = style->textStyleForKey("PredictionValueCurveTitleTextStyle");
    if (!text)
        return;
    const QColor color = text->color;
    const double width = ds_line_width(*title, text->font());
    const double y = bounds.bottom() - 20;
    // Ten units are kept free on each side: in bounds 200 wide a title of 180 is still centred
    // over the inner area, while one of 181 starts at 10.
    if (bounds.width() >= width + 20)
        ds_draw_text_line(*title, ds_align_center, text->font(), &color, context, inner.center().x(), y);
    else
        ds_draw_text_line(*title, ds_align_left, text->font(), &color, context, bounds.left() + 10, y);
}

void DSResponsePictureView::mouseDownAtPoint(QPointF point)
{
    DSPrediction *prediction = nullptr;
    DSPredictionAssumption *assumption = activeAssumption(&prediction);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!assumption || !outcome)
        return;
    // Press and move events both arrive here, and only the first of a drag opens the undo group.
    // The flag is set even if no painter is found below, so mouseUp still closes the group.
    if (!is_dragging_) {
        is_dragging_ = true;
        if (DSStatDocument *doc = document())
            if (DSUndoManager *undo = doc->undoManager())
                undo->beginUndoGrouping();
    }
    DSResponsePicturePainter *painter = painterForOutcome(outcome, assumption->explanatory_variable());
    if (!painter)
        return;
    const QRectF inner = painter->innerBoundsForBounds(QRectF(QPointF(0, 0), pictureSize()));
    // Dragging past the side sticks to the nearest edge: with an inner area from 40 to 360, x =
    // 400 becomes 360. The y coordinate is passed on unchanged.
    if (!inner.contains(point))
        point.setX(std::clamp(point.x(), inner.left(), inner.right()));
    bool invertible = false;
    const QTransform inverse = transform_.inverted(&invertible);
    const QPointF value = invertible ? inverse.map(point) : QPointF(0, 0);
    painter->mouseDownAtValue(value, assumption, response_owner_);
    // An owner is expected to bring about the redraw itself; without one the view has to do it.
    if (!response_owner_)
        update();
}

// The flag pairs each opened group with one end, so a release that follows no drag does nothing.
// It is cleared first, so a nested call could not end the group twice.
void DSResponsePictureView::mouseUp()
{
    if (!is_dragging_)
        return;
    is_dragging_ = false;
    if (DSStatDocument *doc = document())
        if (DSUndoManager *undo = doc->undoManager())
            undo->endUndoGrouping();
}

void DSResponsePictureView::mousePressEvent(QMouseEvent *event) { mouseDownAtPoint(pictureLocation(event->position())); }

// Unless mouse tracking is on, Qt sends moves only while a button is held, so a move here
// continues a drag.
void DSResponsePictureView::mouseMoveEvent(QMouseEvent *event) { mouseDownAtPoint(pictureLocation(event->position())); }

void DSResponsePictureView::mouseReleaseEvent(QMouseEvent *event)
{
    mouseUp();
    DSStatDocumentSubview::mouseReleaseEvent(event);
}
