/*
 * Shows the picture for the coefficients selected in the Model module. The owner supplies the
 * selected rows, which selectedEstimates turns into a flat list of estimates; painterForOutcome
 * then offers the outcome, the active variable and that list to the painters, and the first to
 * accept draws. drawRect may first run a pending regression, and it lets a sentence stand in for
 * the picture when there is nothing to plot. A click repeats the same selection and painter
 * choice, so it reaches the painter that drew.
 */
#include "DSCoefficientPictureView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "DSCoefficientEstimatePainter.h"
#include "DSCoefficientJointSignificancePainter.h"
#include "DSCoefficientMultipleEstimatePainter.h"
#include "DSColumnCategory.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_text_drawing.h"

namespace {

// Gives a factory, not a painter: each call of the returned function makes a new T, so views don't
// share painters or their state.
template <class T> DSStatDocumentSubview::PainterFactory painter_of()
{
    return [] { return std::make_unique<T>(); };
}

// Passed both when counting a variable's estimates and when fetching them by index; the two calls
// need the same value for the index to match the count.
constexpr int64_t kExcludeAll = 255;

} // namespace

DSCoefficientPictureView::DSCoefficientPictureView(QWidget *parent) : DSStatDocumentSubview(parent) {}

std::vector<DSStatDocumentSubview::PainterFactory> DSCoefficientPictureView::painterClasses() const
{
    // The order is a priority, since painterForOutcome stops at the first painter that accepts.
    return {painter_of<DSCoefficientErrorPainter>(), painter_of<DSCoefficientJointSignificancePainter>(),
            painter_of<DSCoefficientEstimatePainter>(), painter_of<DSCoefficientMultipleEstimatePainter>()};
}

std::unique_ptr<DSStatDocumentSubview> DSCoefficientPictureView::makeFreshView() const
{
    // The new view has no coefficient owner yet, and without one selectedEstimates returns an
    // empty list; transferAttributesFromView supplies it.
    return std::make_unique<DSCoefficientPictureView>();
}

void DSCoefficientPictureView::transferAttributesFromView(const DSStatDocumentSubview &view)
{
    DSStatDocumentSubview::transferAttributesFromView(view);
    // Copies a plain pointer. The owner is not owned by either view and must outlive both.
    if (auto *other = dynamic_cast<const DSCoefficientPictureView *>(&view))
        coefficient_owner_ = other->coefficient_owner_;
}

DSRegressionModel *DSCoefficientPictureView::activeModel() const
{
    DSTable *table = active_table();
    // Null also when the table's active model is of another kind, which the callers treat like
    // having no model.
    return table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
}

std::optional<QString> DSCoefficientPictureView::suggestedFileName() const
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return std::nullopt;
    if (model->active_explanatory)
        return QString::fromStdString(model->active_explanatory->name());
    return QString::fromStdString(model->name());
}

DSEstimateList DSCoefficientPictureView::selectedEstimates() const
{
    DSEstimateList out;
    if (!coefficient_owner_)
        return out;
    const std::vector<DSExplanatoryItem> items = coefficient_owner_->selectedExplanatoryItems();
    // First pass: estimates selected by their own rows. They enter the list before those that come
    // from variable rows, whatever the table order, and the second pass relies on finding them
    // there. Both the variant's alternative and the stored pointer are tested.
    for (const DSExplanatoryItem &item : items)
        if (auto *const *estimate = std::get_if<DSRegressionEstimate *>(&item); estimate && *estimate)
            out.push_back(*estimate);
    for (const DSExplanatoryItem &item : items) {
        auto *const *held = std::get_if<DSExplanatoryVariable *>(&item);
        DSExplanatoryVariable *variable = held ? *held : nullptr;
        // Fixed effects contribute no estimates here; specialTitleForOutcome gives a sentence for
        // them when such a variable is the active one.
        if (!variable || variable->isIncludedAsFixedEffects())
            continue;
        const int64_t n = variable->numberOfEstimatesExcluding(kExcludeAll);
        // Tells whether at least one of this variable's estimates is already in the list.
        bool present = false;
        for (int64_t i = 0; i < n; i++)
            if (std::find(out.begin(), out.end(), variable->estimateAtIndex(i, kExcludeAll)) != out.end())
                present = true;
        // This case is tested before the categories, so a categorical variable with one meaningful
        // estimate gives that one, fetched with the omitted-by-design ones excluded, and not the
        // whole set.
        if (variable->hasOnlyOneMeaningfulEstimate()) {
            if (DSRegressionEstimate *e = variable->estimateAtIndex(0, DSExcludeOmittedByDesign))
                out.push_back(e);
        } else if (variable->hasCategories()) {
            // Categories picked one by one win over the variable's own row: with the variable and
            // two of its five categories selected the list holds those two, and with the variable
            // alone it holds all five.
            if (!present && n >= 1)
                for (int64_t i = 0; i < n; i++)
                    if (DSRegressionEstimate *e = variable->estimateAtIndex(i, kExcludeAll))
                        out.push_back(e);
        } else if (DSRegressionEstimate *e = variable->estimateAtIndex(0, kExcludeAll)) {
            out.push_back(e);
        }
    }
    return out;
}

DSCoefficientPicturePainter *DSCoefficientPictureView::painterForOutcome(DSOutcomeVariable *outcome,
                                                                         DSExplanatoryVariable *variable,
                                                                         const DSEstimateList &estimates) const
{
    // The returned pointer belongs to the view's painter list and must not be deleted by the
    // caller.
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSCoefficientPicturePainter *>(painter.get());
            p && p->wantsToDrawOutcome(outcome, variable, estimates))
            return p;
    return nullptr;
}

std::optional<QString> DSCoefficientPictureView::specialTitleForOutcome(DSOutcomeVariable *outcome,
                                                                        DSExplanatoryVariable *variable)
{
    // Both sentences concern the active category of an outcome with several coefficient sets. They
    // come before the fixed-effects one, so a base category is reported even when the active
    // variable is a fixed effect.
    if (outcome && outcome->hasMultipleCoefficientSets() && outcome->active_category) {
        const DSColumnCategory *category = outcome->active_category;
        const QString name = QString::fromStdString(outcome->name());
        const QString value = QString::fromStdString(category->longValue().value_or(std::string()));
        // The active set's number is shifted by coefficient_offset to get the category index: set
        // 5 with offset 3 asks about category 2.
        if (outcome->isBaseCategoryEqualToCategoryIndex(outcome->active_coefficient_set() - outcome->coefficient_offset))
            return QStringLiteral("[%1 = %2] is the base outcome. All coefficients are zero.").arg(name, value);
        if (category->count == 0)
            return QStringLiteral("[%1 = %2] omitted. Not enough data to include in the model.").arg(name, value);
    }
    if (variable && variable->isIncludedAsFixedEffects())
        return QStringLiteral("%1 included as fixed effects.").arg(QString::fromStdString(variable->name()));
    return std::nullopt;
}

std::optional<QString> DSCoefficientPictureView::specialTitleForEstimates(const DSEstimateList &estimates)
{
    // With several estimates no single reason would fit, so the painter's own title is used.
    if (estimates.size() != 1)
        return std::nullopt;
    const DSRegressionEstimate *e = estimates.front();
    const QString name = QString::fromStdString(e->name());
    // The first flag that is set decides the sentence, so the order of these tests matters when an
    // estimate carries more than one.
    if (e->is_omitted_due_to_lack_of_data)
        return QStringLiteral("%1 omitted. Too much data was missing to estimate the effect.").arg(name);
    if (e->is_omitted_constant)
        return QStringLiteral("%1 omitted. The intercept term is constrained to zero.").arg(name);
    if (e->is_omitted_category)
        return QStringLiteral("%1 omitted. Other estimates are relative to this category.").arg(name);
    if (e->is_omitted_interaction)
        return QStringLiteral("%1 omitted.").arg(name);
    if (e->is_omitted_due_to_fixed_effects)
        return QStringLiteral("%1 omitted due to the presence of fixed effects.").arg(name);
    return std::nullopt;
}

DSRegressionEstimate *DSCoefficientPictureView::estimateForVariable(DSExplanatoryVariable *variable)
{
    if (!variable)
        return nullptr;
    // The active estimate is looked up again by its index, not returned directly. If the lookup
    // finds nothing, the defaults below apply.
    if (variable->active_estimate && variable->active_estimate->index)
        if (DSRegressionEstimate *e = variable->estimateAtIndex(*variable->active_estimate->index))
            return e;
    // A variable with several meaningful categories has no natural default, so the answer is null
    // until one is active.
    if (variable->hasCategories())
        return variable->hasOnlyOneMeaningfulEstimate() ? variable->estimateAtIndex(0, DSExcludeOmittedByDesign)
                                                        : nullptr;
    return variable->estimateAtIndex(0);
}

void DSCoefficientPictureView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    // Cleared before the early returns, so a drawing that stops there doesn't leave the previous
    // title behind.
    temp_title_.reset();
    DSRegressionModel *model = activeModel();
    DSOutcomeVariable *outcome = model ? model->active_outcome : nullptr;
    if (!outcome || !style)
        return;
    DSExplanatoryVariable *variable = model->active_explanatory;
    DSStatDocument *doc = document();
    if (model->needs_regression && coefficient_owner_ && !coefficient_owner_->drawingMayFit())
        return;
    // The fit runs inside the drawing call and holds it up until it ends. A failure is reported
    // and leaves the picture empty. Without a document or an owner this block is skipped and the
    // model is drawn as it stands.
    if (model->needs_regression && doc && coefficient_owner_) {
        const uint8_t *mask = nullptr;
        const uint64_t length = doc->session().mask(&mask);
        DSError error;
        if (!model->runRegressionIfNeeded(mask, int64_t(length), coefficient_owner_->mlkernContext(), &error)) {
            doc->presentError(error);
            QApplication::beep();
            return;
        }
    }
    // Read after the fit, so the list and the painter choice reflect what the owner reports once
    // the model is up to date.
    const DSEstimateList estimates = selectedEstimates();
    DSCoefficientPicturePainter *painter = painterForOutcome(outcome, variable, estimates);
    const std::string condition = doc ? doc->session().activeConditionString() : std::string();
    const QRectF bounds(QPointF(0, 0), pictureSize());
    // A special sentence replaces the whole picture: no painter is asked to draw and no legend
    // appears.
    if (const std::optional<QString> special = specialTitleForOutcome(outcome, variable)) {
        drawTitle(*special, *style, bounds, context);
        temp_title_ = special;
        return;
    }
    // Tested after the special sentences, so those show whether or not the variable is included.
    if (variable && !variable->is_included())
        return;
    QRectF title_rect = bounds;
    // The colours set below live in this layer. There must be no return before popLayer(), or they
    // would stay in the style for later drawings.
    style->pushLayer();
    // A single category is filled in its own hue; other selections keep the style's colours.
    if (estimates.size() == 1 && variable && variable->hasCategories()) {
        const double hue = estimates.front()->hue();
        style->setColor(ds_hue_color(hue, 0.7, 0.86), "HypothesisFillColor");
        style->setColor(ds_hue_color(hue, 0.6, 0.6), "HypothesisOuterFillColor");
    }
    std::optional<DSCoefficientPictureLegend> legend;
    if (painter) {
        legend = painter->legendForOutcome(outcome, variable, estimates, style);
        painter->drawOutcome(outcome, variable, estimates, style, bounds, context);
    }
    // The legend is drawn after the curves, over them, and while the layer still holds the
    // colours.
    if (legend) {
        drawLegend(*legend, bounds, *style, context);
        // Keeps the title clear of the legend: in a picture 500 wide with a legend of 120 the
        // title gets 376, of which drawTitle uses 352.
        title_rect.setWidth(title_rect.width() - legend->width() - 4);
    }
    style->popLayer();
    // An omission sentence takes precedence over the painter's title, and the active condition is
    // appended in brackets to the latter alone.
    std::optional<QString> title = specialTitleForEstimates(estimates);
    if (!title && painter) {
        title = painter->titleForOutcome(outcome, variable, estimates);
        if (title && !condition.empty())
            title = QStringLiteral("%1 [%2]").arg(*title, QString::fromStdString(condition));
    }
    if (!title)
        return;
    drawTitle(*title, *style, title_rect, context);
    temp_title_ = title;
}

void DSCoefficientPictureView::drawTitle(const QString &title, const DSStyle &style, const QRectF &bounds,
                                         QPainter *context)
{
    const std::optional<DSTextStyle> text = style.textStyleForKey("HypothesisTitleTextStyle");
    if (!text)
        return;
    const QColor color = text->color;
    // The text starts 10 in from the left and ends 14 before the right edge.
    ds_draw_framed_text(title, 1, ds_align_left, text->font(), &color, context,
                        QRectF(bounds.x() + 10, bounds.y(), bounds.width() - 24, bounds.height() - 10));
}

void DSCoefficientPictureView::drawLegend(const DSCoefficientPictureLegend &legend, const QRectF &bounds,
                                          const DSStyle &style, QPainter *context)
{
    const auto &entries = legend.entries();
    const double n = double(entries.size());
    // x_b is the seam between the columns: left strings end there and right strings start there.
    // With the right edge at 500 and column widths of 80 and 60, x_b is 436 and x_0 is 356.
    const double x_b = bounds.right() - 4 - legend.right_size.width();
    const double x_0 = x_b - legend.left_size.width();
    for (size_t i = 0; i < entries.size(); i++) {
        const DSCoefficientPictureLegendEntry &entry = entries[i];
        // Entries are 20 apart and the first has the largest y. With bottom 300, a right column 60
        // high and three entries, y is 276, 256 and 236.
        const double y = bounds.bottom() - 4 - legend.right_size.height() + 20 * (n - 1) - 20 * double(i);
        if (entry.box_color) {
            context->setPen(Qt::NoPen);
            context->setBrush(*entry.box_color);
            context->drawRect(QRectF(x_0, y, 10, 10));
        } else if (entry.line_style) {
            // The sample line reaches 4 past both sides of the 10-wide box used by other entries,
            // near its middle height.
            const QPointF points[2] = {QPointF(x_0 - 4, y + 4.5), QPointF(x_0 + 14, y + 4.5)};
            ds_plot_stroke_segment(points, *entry.line_style, context, QTransform());
        }
        ds_draw_styled_line(context, style, "HypothesisLegendLHSTextStyle", entry.left_string, ds_align_right, x_b, y);
        ds_draw_styled_line(context, style, "HypothesisLegendRHSTextStyle", entry.right_string, ds_align_left, x_b, y);
    }
}

void DSCoefficientPictureView::clickAtPoint(QPointF point)
{
    DSRegressionModel *model = activeModel();
    DSOutcomeVariable *outcome = model ? model->active_outcome : nullptr;
    if (!outcome)
        return;
    DSExplanatoryVariable *variable = model->active_explanatory;
    const DSEstimateList estimates = selectedEstimates();
    // The painter may change the active estimate here; the refresh below follows even when no
    // painter accepted.
    if (DSCoefficientPicturePainter *painter = painterForOutcome(outcome, variable, estimates))
        painter->mouseDownAtPoint(point, outcome, variable, estimates);
    if (coefficient_owner_)
        coefficient_owner_->refreshExplanatoryView(this);
    else
        update();
}

void DSCoefficientPictureView::mousePressEvent(QMouseEvent *event)
{
    // Widget coordinates are converted first, because the painters compare against picture
    // coordinates.
    clickAtPoint(pictureLocation(event->position()));
}
