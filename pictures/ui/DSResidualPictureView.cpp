/*
 * Draws the residuals of the active outcome of the table's active regression model. The plotting
 * is left to painters: drawRect takes the first one that wants the outcome, compares its inputs
 * with those of the last drawing, lets it recompute what went stale and has it draw between two
 * passes of the axes. That order matters, because the painter's update relies on the stale marks
 * set just before it. The transform the painter returns is kept, so that data points can be mapped
 * to the view afterwards. Without a regression model nothing is drawn.
 */
#include "DSResidualPictureView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "DSColumnCategory.h"
#include "DSOutcomeVariable.h"
#include "DSPlotFunctions.h"
#include "DSRegressionModel.h"
#include "DSResidualQQPlotPainter.h"
#include "DSResidualROCCurvePainter.h"
#include "DSResidualScatterplotPainter.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_text_drawing.h"

namespace {

template <class T> DSStatDocumentSubview::PainterFactory painter_of()
{
    return [] { return std::make_unique<T>(); };
}

// Null when there is no table, when no model is active, or when the active model is not a
// regression model; callers test only this one result.
DSRegressionModel *active_model(DSTable *table)
{
    return table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
}

} // namespace

DSResidualPictureView::DSResidualPictureView(QWidget *parent) : DSStatDocumentSubview(parent) {}

// The order is the priority: painterForOutcome returns the first painter that accepts, so moving
// an entry can change which picture an outcome gets.
std::vector<DSStatDocumentSubview::PainterFactory> DSResidualPictureView::painterClasses() const
{
    return {painter_of<DSResidualQQPlotPainter>(), painter_of<DSResidualROCCurvePainter>(),
            painter_of<DSResidualScatterplotPainter>()};
}

std::unique_ptr<DSStatDocumentSubview> DSResidualPictureView::makeFreshView() const
{
    return std::make_unique<DSResidualPictureView>();
}

// Both parts go into one arg call, so a model name that itself contains "%2" is left as it is.
// When no painter wants the outcome the short title is empty and the name ends in a space.
std::optional<QString> DSResidualPictureView::suggestedFileName() const
{
    DSRegressionModel *model = active_model(active_table());
    if (!model)
        return std::nullopt;
    return QStringLiteral("%1 %2").arg(QString::fromStdString(model->name()),
                                       shortTitleForOutcome(model->active_outcome));
}

DSResidualPicturePainter *DSResidualPictureView::painterForOutcome(DSOutcomeVariable *outcome) const
{
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSResidualPicturePainter *>(painter.get()); p && p->wantsToDrawOutcome(outcome))
            return p;
    return nullptr;
}

QString DSResidualPictureView::titleForOutcome(DSOutcomeVariable *outcome) const
{
    DSResidualPicturePainter *painter = painterForOutcome(outcome);
    return painter ? painter->title() : QString();
}

QString DSResidualPictureView::shortTitleForOutcome(DSOutcomeVariable *outcome) const
{
    DSResidualPicturePainter *painter = painterForOutcome(outcome);
    return painter ? painter->shortTitle() : QString();
}

// Reaches all residual painters, not just the one drawing now, because another may take over when
// the outcome changes. This only marks values as stale; the caller still has to request the
// repaint.
void DSResidualPictureView::setXNeedsUpdate()
{
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSResidualPicturePainter *>(painter.get()))
            p->setXNeedsUpdate();
}

void DSResidualPictureView::setYNeedsUpdate()
{
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSResidualPicturePainter *>(painter.get()))
            p->setYNeedsUpdate();
}

void DSResidualPictureView::setFilterNeedsUpdate()
{
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSResidualPicturePainter *>(painter.get()))
            p->setFilterNeedsUpdate();
}

void DSResidualPictureView::setNeedsUpdate()
{
    setXNeedsUpdate();
    setYNeedsUpdate();
    setFilterNeedsUpdate();
}

void DSResidualPictureView::drawRect(const QRectF &rect, DSStyle *style, bool, QPainter *context)
{
    DSRegressionModel *model = active_model(active_table());
    if (!model || !style)
        return;
    const QRectF R(QPointF(0, 0), pictureSize());
    DSOutcomeVariable *outcome = model->active_outcome;
    DSResidualPicturePainter *painter = outcome ? painterForOutcome(outcome) : nullptr;
    // The bare axes still appear when there is no active outcome or no painter wants it.
    if (!painter) {
        drawAxes(*style, R, context);
        return;
    }
    const bool axes = painter->shouldDrawAxes();
    // This first pass lies under the plot and is all that remains if the category check below
    // returns early.
    if (axes)
        drawAxes(*style, R, context);
    const DSColumnCategory *category = nullptr;
    int64_t coefficient_set = 0, prediction_set = 0;
    // A binary outcome is plotted for its non-base category with both set numbers left at 0.
    // Otherwise the active category's index picks the predictions, and the coefficients too if the
    // outcome has several sets: index 2 gives prediction set 2 and coefficient set 2, or
    // coefficient set 0 when there is a single set. With no active category both stay 0.
    if (outcome->treat_as_categories()) {
        if (outcome->is_binary_response()) {
            category = outcome->nonBaseCategory();
            if (!category)
                return;
        } else {
            category = outcome->active_category;
            if (category) {
                prediction_set = category->index;
                coefficient_set = outcome->hasMultipleCoefficientSets() ? category->index : 0;
            }
        }
    }
    const std::optional<QString> x_label = painter->XLabelForOutcome(outcome, category);
    const std::optional<QString> y_label = painter->YLabelForOutcome(outcome, category);
    const uint8_t *mask = nullptr;
    DSStatDocument *doc = document();
    const int64_t length = doc ? int64_t(doc->getMask(&mask, outcome)) : 0;
    // Must come before the update below, which would otherwise find no stale marks and could draw
    // values from an earlier fit or mask.
    noteChangesSinceLastDrawing(outcome, mask, length);
    // If the painter reports failure, title and plot are left out and temp_transform_ keeps the
    // value of the previous drawing.
    if (painter->updateValuesIfNeededForOutcome(outcome, mask, length)) {
        if (const auto text = style->textStyleForKey("ResidualPictureTitleTextStyle"))
            drawTitle(painter->title(), *style, R, 10, context);
        temp_transform_ = painter->drawOutcome(outcome, coefficient_set, prediction_set, 60, style, R, rect, context);
    }
    // Second pass, so that the axes stay visible on top of the painted data.
    if (axes)
        drawAxes(*style, R, context);
    // The labels come as a pair: if the painter lacks one of them, neither is drawn.
    if (x_label && y_label)
        drawLabels(*x_label, painter->marginForXLabel(), *y_label, painter->marginForYLabel(), *style, R, context);
}

void DSResidualPictureView::noteChangesSinceLastDrawing(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                        int64_t length)
{
    // Objects are compared by address alone, so a change inside the same object has to be
    // announced through the set...NeedsUpdate methods.
    DSRegressionModel *model = outcome->model();
    Drawn now;
    now.regression = outcome->temp_regression();
    now.column = model ? model->objectForKey("plot_against_column") : nullptr;
    now.variable = model ? model->active_explanatory : nullptr;
    // Packs two settings into one number, so that a change in either shows: types 2 and 1 give
    // 201.
    now.type = model ? model->int64ForKey("residual_scatterplot_type") * 100 +
                           model->int64ForKey("residual_binary_graph_type")
                     : -1;
    // -1 stands for no mask, which keeps it distinct from a mask of length 0.
    now.length = mask ? length : -1;
    // The mask's bytes are hashed because its buffer may be refilled at the same address with the
    // same length. The lower bound of 0 keeps a negative length from turning into a huge size.
    now.mask_hash = mask ? std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(mask),
                                                                           size_t(std::max<int64_t>(length, 0))))
                         : 0;
    if (now == drawn_)
        return;
    if (now.regression != drawn_.regression)
        setYNeedsUpdate();
    // A new fit marks x, y and filter alike, while a change of column, variable or residual type
    // leaves the y values valid.
    if (now.column != drawn_.column || now.variable != drawn_.variable || now.type != drawn_.type ||
        now.regression != drawn_.regression)
        setXNeedsUpdate();
    if (now.length != drawn_.length || now.mask_hash != drawn_.mask_hash || now.regression != drawn_.regression)
        setFilterNeedsUpdate();
    drawn_ = now;
}

void DSResidualPictureView::drawTitle(const QString &title, const DSStyle &style, const QRectF &R, double m,
                                      QPainter *context)
{
    const std::optional<DSTextStyle> text = style.textStyleForKey("ResidualPictureTitleTextStyle");
    if (!text)
        return;
    const QColor color = text->color;
    ds_draw_text_line(title, ds_align_left, text->font(), &color, context, R.x() + m, R.bottom() - m - text->size);
}

// Positions are built from R's size alone, so R is expected to start at the origin, as it does in
// drawRect.
void DSResidualPictureView::drawAxes(const DSStyle &style, const QRectF &R, QPainter *context)
{
    const std::optional<DSLineStyle> line = style.lineStyleForKey("ResidualAxisColor");
    if (!line)
        return;
    const double W = R.width(), H = R.height();
    const double major = style.doubleValueForKey("ResidualAxisMajorTickHeight").value_or(6);
    const double minor = style.doubleValueForKey("ResidualAxisMinorTickHeight").value_or(3);
    // Rounding down and adding a half puts a thin line on the middle of a pixel in unscaled
    // coordinates; widths 400 and 401 both give 200.5.
    const double c_x = std::floor(W / 2) + 0.5, c_y = std::floor(H / 2) + 0.5;
    ds_configure_line(context, *line);
    context->drawLine(QPointF(c_x, 60), QPointF(c_x, H - 60));
    context->drawLine(QPointF(60, c_y), QPointF(W - 60, c_y));
    for (int k = 1; k <= 10; k++) {
        const double h = k == 10 ? major : minor;
        // Ten ticks cover each half axis, with the long one at its end. For H = 400 the step is
        // 14, so k = 10 gives d = 140 and y = 340.5; the loop below mirrors that to 59.5, next to
        // the axis end at 60.
        const double d = k * (H - 120) / 20;
        for (const double y : {c_y + d, H - (c_y + d)})
            context->drawLine(QPointF(c_x - h, y), QPointF(c_x + h, y));
        const double x = c_x + k * (W - 120) / 20;
        for (const double at : {x, W - x})
            context->drawLine(QPointF(at, c_y - h), QPointF(at, c_y + h));
    }
}

void DSResidualPictureView::drawLabels(const QString &xLabel, double m_x, const QString &yLabel, double m_y,
                                       const DSStyle &style, const QRectF &R, QPainter *context)
{
    const std::optional<DSTextStyle> text = style.textStyleForKey("ResidualAxisTextStyle");
    if (!text)
        return;
    const QFont font = text->font();
    const QColor color = text->color;
    const QFontMetricsF metrics(font);
    const double width = ds_line_width(xLabel, font);
    // A label too wide to be centred starts at the margin instead, so its beginning stays
    // readable. With R 400 wide and m_y 20, labels up to 360 wide are centred at 200.5.
    if (width > R.width() - 2 * m_y)
        ds_draw_text_line(xLabel, ds_align_left, font, &color, context, R.x() + m_y, m_x + metrics.descent());
    else
        ds_draw_text_line(xLabel, ds_align_center, font, &color, context, R.x() + std::floor(R.width() / 2) + 0.5,
                          m_x + metrics.descent());
    // Rotated to read upwards, its top m_y from the left edge.
    context->save();
    const double centre = R.y() + std::floor(R.height() / 2) + 0.5;
    // The later call applies first to the points: text is turned about its own origin, then moved
    // to the margin. Passing true below combines this with the painter's current transform instead
    // of replacing it, and the save and restore confine it to this label.
    QTransform rotation;
    rotation.translate(R.x() + m_y + metrics.ascent(), centre);
    rotation.rotate(90);
    context->setTransform(rotation, true);
    ds_draw_text_line(yLabel, ds_align_center, font, &color, context, 0, 0);
    context->restore();
}
