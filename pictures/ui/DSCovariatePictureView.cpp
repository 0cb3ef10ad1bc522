/*
 * Draws the picture for the table's selected columns and covariates, or the model equation while
 * the model is being built. The table's working state holds the selections and the switch between
 * the two modes; painterForColumns turns the selections into one painter, which sizing, drawing,
 * data export and clicks each look up afresh, so they agree as long as the selections do. Drawing
 * the equation also records a transform that clickAtPoint inverts to find the covariate under the
 * mouse. Clicks change the working state first and then ask for a refresh.
 */
#include "DSCovariatePictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSCovariateBarChartPainter.h"
#include "DSCovariateCellularPainter.h"
#include "DSCovariatePairedDifferencesPainter.h"
#include "DSCovariateQQPlotPainter.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSCovariateSurvivalCurvePainter.h"
#include "DSIndicatorColumn.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_text_drawing.h"

namespace {

// The returned function makes a new T per call, so a view and its copy don't share painters.
template <class T> DSStatDocumentSubview::PainterFactory painter_of()
{
    return [] { return std::make_unique<T>(); };
}

bool cannot_be_modeled(DSColumn *column)
{
    // Text counts as modelable once it is treated as categories. A null column gives false,
    // because the cast fails before the pointer is used.
    return dynamic_cast<DSTextColumn *>(column) && !column->treat_as_categories();
}

QString joined_names(const DSColumnSelection &selection)
{
    QStringList names;
    for (DSColumn *column : selection.columns())
        names << QString::fromStdString(column->name());
    return names.join(QStringLiteral(", "));
}

void prepare_summary(DSColumn *column, const uint8_t *mask, uint64_t length, double significance)
{
    // Fills the cached summary only when it is empty. A summary already there is kept even if the
    // mask or significance passed now is different, so it has to be cleared elsewhere when either
    // changes.
    DSColumnCaches *caches = column ? DSColumnStatistics::caches(column) : nullptr;
    if (caches && !caches->temp_summary)
        caches->temp_summary = DSColumnStatistics::summaryForMask(column, mask, int64_t(length), significance);
}

} // namespace

DSCovariatePictureView::DSCovariatePictureView(QWidget *parent) : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("covariate_picture_view"));
}

std::vector<DSStatDocumentSubview::PainterFactory> DSCovariatePictureView::painterClasses() const
{
    // The order is a priority: painterForColumns takes the first painter that accepts, so the time
    // bar chart is asked before the general bar chart.
    return {painter_of<DSCovariateTimeBarChartPainter>(), painter_of<DSCovariateBarChartPainter>(),
            painter_of<DSCovariateScatterplotPainter>(), painter_of<DSCovariateQQPlotPainter>(),
            painter_of<DSCovariateSurvivalCurvePainter>(), painter_of<DSCovariateMultipleSurvivalCurvePainter>(),
            painter_of<DSCovariateCellularPainter>(), painter_of<DSCovariateMeanPairedDifferencesPainter>(),
            painter_of<DSCovariateMedianPairedDifferencesPainter>()};
}

std::unique_ptr<DSStatDocumentSubview> DSCovariatePictureView::makeFreshView() const
{
    return std::make_unique<DSCovariatePictureView>();
}

void DSCovariatePictureView::transferAttributesFromView(const DSStatDocumentSubview &view)
{
    DSStatDocumentSubview::transferAttributesFromView(view);
    // The Q-Q dots came from the bottom line; the copy draws the same ones.
    const auto *from = dynamic_cast<const DSCovariatePictureView *>(&view);
    if (!from)
        return;
    // Looks for the Q-Q painter in both views by type, not by position, so reordering
    // painterClasses doesn't break the transfer.
    for (const auto &p : from->painters())
        if (auto *qq = dynamic_cast<DSCovariateQQPlotPainter *>(p.get()))
            for (const auto &mine : painters())
                if (auto *to = dynamic_cast<DSCovariateQQPlotPainter *>(mine.get()))
                    to->takeDotsOf(*qq);
}

std::optional<QString> DSCovariatePictureView::suggestedFileName() const
{
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    // Without a selected column there is nothing to name the file after.
    if (!state || state->column_selection().count() == 0)
        return std::nullopt;
    // Columns A and B with covariate C give "A, B by C"; column A alone gives "A distribution".
    const QString columns = joined_names(state->column_selection());
    if (state->covariate_selection().count() == 0)
        return QStringLiteral("%1 distribution").arg(columns);
    return QStringLiteral("%1 by %2").arg(columns, joined_names(state->covariate_selection()));
}

void DSCovariatePictureView::setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count)
{
    // Hands the values to the Q-Q painter and stops there: no repaint is requested, so the caller
    // has to ask for one.
    for (const auto &p : painters())
        if (auto *qq = dynamic_cast<DSCovariateQQPlotPainter *>(p.get()))
            qq->setQQPlotQuantiles(values, weights, count);
}

DSCovariatePicturePainter *DSCovariatePictureView::painterForColumns(const DSColumnSelection &columns,
                                                                     const DSColumnSelection &covariates) const
{
    // The painter stays owned by the view. Null means that no painter accepts this combination,
    // and the callers handle that.
    for (const auto &p : painters())
        if (auto *painter = dynamic_cast<DSCovariatePicturePainter *>(p.get());
            painter && painter->willDrawColumns(columns, covariates))
            return painter;
    return nullptr;
}

DSCovariatePicturePainter *DSCovariatePictureView::currentPainter() const
{
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    return state ? painterForColumns(state->column_selection(), state->covariate_selection()) : nullptr;
}

std::optional<DSPictureTable> DSCovariatePictureView::infoForCurrentPicture() const
{
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSCovariatePicturePainter *painter = currentPainter();
    DSStatDocument *doc = document();
    // state needs no test of its own: currentPainter returns a painter only when there is a
    // working state.
    if (!painter || !doc || !painter->willExportDataForColumns(state->column_selection()))
        return std::nullopt;
    DSPictureMasks masks;
    // mask() returns the length and sets the pointer, so the two fields are filled together and
    // describe the same mask.
    masks.include_length = doc->session().mask(&masks.include);
    masks.zoom_length = doc->session().zoomMask(&masks.zoom);
    return painter->infoForColumns(state->column_selection(), state->covariate_selection(), masks);
}

void DSCovariatePictureView::calculateMinimumFrame(DSStyle *style)
{
    // Starts from zero, so losing the table or the painter also lifts an earlier minimum.
    min_size = QSizeF(0, 0);
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSStatDocument *doc = document();
    if (state && doc) {
        if (state->build_model_unlocked) {
            // Matches the 24 per line of drawEquation, with 50 to spare: three covariates need
            // 122.
            min_size = QSizeF(0, 24.0 * double(state->numberOfColumnsInCovariateSet()) + 50);
        } else {
            const uint8_t *mask = nullptr;
            const uint64_t length = doc->session().mask(&mask);
            const double level = table->confidence_level();
            // A confidence level of 0.9 gives 0.1. A level outside the open range 0 to 1 would
            // give a meaningless significance, so 0.05 is used.
            const double significance = level > 0 && level < 1 ? 1 - level : 0.05;
            DSColumn *active = state->active_column();
            // The summaries are prepared before a painter is asked for its size, so one that reads
            // them from the column's cache finds them there. drawRect doesn't prepare them itself.
            if (active && (active->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(active) ||
                           dynamic_cast<DSTimeColumn *>(active)))
                prepare_summary(active, mask, length, significance);
            const DSColumnSelection &covariates = state->covariate_selection();
            if (covariates.count() == 1 && covariates[0]->treat_as_categories())
                prepare_summary(covariates[0], mask, length, significance);
            if (DSCovariatePicturePainter *painter = painterForColumns(state->column_selection(), covariates))
                min_size = painter->minimumSizeForColumns(state->column_selection(), covariates, style, mask, length);
        }
    }
    // The painter's minimum is of the whole view, its title area included.
    setMinimumSize(int(std::ceil(min_size.width())), int(std::ceil(min_size.height())));
}

void DSCovariatePictureView::drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context)
{
    // Cleared before the early return, so that the stored titles can't outlast the picture they
    // belonged to.
    temp_title.clear();
    temp_secondary_title.clear();
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSStatDocument *doc = document();
    if (!state || !doc || !style)
        return;
    const QRectF bounds(QPointF(0, 0), pictureSize());
    const DSColumnSelection &columns = state->column_selection();
    const DSColumnSelection &covariates = state->covariate_selection();
    DSColumn *active = state->active_column();
    DSCovariatePicturePainter *painter = painterForColumns(columns, covariates);
    const bool unlocked = state->build_model_unlocked;

    QString title, second;
    // The wording has three cases: building a model, at most one selected column, and several. The
    // last gives a title only if a painter accepts the selection.
    if (unlocked) {
        if (columns.count() == 1)
            title = cannot_be_modeled(columns[0]) ? QStringLiteral("%1 can't be modeled").arg(QString::fromStdString(columns[0]->name()))
                                                  : QStringLiteral("%1 model equation").arg(QString::fromStdString(columns[0]->name()));
        else if (columns.count() >= 2)
            title = QStringLiteral("multiple model equation");
    } else if (columns.count() <= 1) {
        // Plain text that isn't treated as categories gets no title at all, and so no second line
        // either.
        if (!(active && cannot_be_modeled(active))) {
            if (active)
                title = QString::fromStdString(active->longName());
            // One covariate is given by its long name and two by their short ones. The painter's
            // own line is used for none or for three and more.
            if (covariates.count() == 1)
                second = QStringLiteral("by %1").arg(QString::fromStdString(covariates[0]->longName()));
            else if (covariates.count() == 2)
                second = QStringLiteral("by (%1, %2)").arg(QString::fromStdString(covariates[0]->name()),
                                                           QString::fromStdString(covariates[1]->name()));
            else if (painter)
                if (auto s = painter->secondaryTitleForColumns(columns, covariates))
                    second = QString::fromStdString(*s);
        }
    } else if (painter) {
        if (columns.count() == 2) {
            const auto pairs = columns.columnPairs();
            // The difference is second minus first: a pair (before, after) is titled "after minus
            // before".
            if (table->show_paired_differences() && !pairs.empty())
                title = QStringLiteral("%1 minus %2").arg(QString::fromStdString(pairs.front().second->name()),
                                                          QString::fromStdString(pairs.front().first->name()));
            else
                title = QStringLiteral("%1 and %2").arg(QString::fromStdString(columns[0]->name()),
                                                        QString::fromStdString(columns[1]->name()));
        } else {
            title = QStringLiteral("%1 selected columns").arg(columns.count());
        }
        // With several columns the second line comes from the painter and the covariates are not
        // listed here.
        if (auto s = painter->secondaryTitleForColumns(columns, covariates))
            second = QString::fromStdString(*s);
    }
    if (!title.isEmpty()) {
        if (const std::optional<DSTextStyle> text = style->textStyleForKey("CovariateTitleTextStyle")) {
            const QFont font = text->font();
            const QColor color = text->color;
            auto draw_line = [&](const QString &line, double baseline) {
                const double width = ds_line_width(line, font);
                // Centred if at least 20 is left over, else started 10 from the left so that the
                // beginning stays visible. In a width of 300 a line of 280 is centred and one of
                // 281 is not.
                if (bounds.width() >= width + 20)
                    ds_draw_text_line(line, ds_align_center, font, &color, context, bounds.center().x(), baseline);
                else
                    ds_draw_text_line(line, ds_align_left, font, &color, context, bounds.left() + 10, baseline);
            };
            draw_line(title, bounds.bottom() - 20);
            if (!second.isEmpty())
                draw_line(second, bounds.bottom() - 38);
        }
        // Recorded even when the style has no title text, so these hold the wording and don't
        // prove that it was drawn.
        temp_title = title;
        temp_secondary_title = second;
    }
    // clickAtPoint passes the painter the same rectangle; a different one there would shift the
    // hit areas away from what was drawn.
    const QRectF usable = usableBounds(bounds);
    if (unlocked) {
        std::vector<DSColumn *> outcomes;
        // An active column stands alone as the outcome; the selected columns are used when there
        // is none. If the active one can't be modeled the picture ends with its title.
        if (active) {
            if (cannot_be_modeled(active))
                return;
            outcomes.push_back(active);
        } else {
            outcomes = columns.columns();
        }
        drawEquation(outcomes, state->sortedCovariateSet(), style, usable, context);
        return;
    }
    if (!painter)
        return;
    DSPictureMasks masks;
    masks.include_length = doc->session().mask(&masks.include);
    masks.zoom_length = doc->session().zoomMask(&masks.zoom);
    // Whatever pen, transform or clipping the painter sets ends with this pair.
    context->save();
    painter->drawColumns(columns, covariates, masks, style, usable, rect, screen, context);
    context->restore();
}

void DSCovariatePictureView::drawEquation(const std::vector<DSColumn *> &outcomes,
                                          const std::vector<DSColumn *> &covariates, DSStyle *style,
                                          const QRectF &bounds, QPainter *context)
{
    const std::optional<DSTextStyle> plain = style->textStyleForKey("ModelEquationTextStyle");
    const std::optional<DSTextStyle> warning = style->textStyleForKey("ModelEquationWarningTextStyle");
    if (!plain)
        return;
    const QFont font = plain->font();
    const QColor color = plain->color;
    // The outcomes end 30 left of the middle, and the equals sign and the covariates follow to its
    // right. Both lists start 10 from bounds.bottom() and advance by 24 per line.
    const double m = bounds.center().x(), T = bounds.bottom();
    int64_t drawn = 0;
    for (DSColumn *column : outcomes) {
        // Skipped columns take no line, which is why the position uses drawn and not the loop
        // index.
        if (cannot_be_modeled(column))
            continue;
        ds_draw_text_line(QString::fromStdString(column->name()), ds_align_right, font, &color, context, m - 30,
                          T - 10 - 24.0 * double(drawn));
        ++drawn;
    }
    const QString equals = QStringLiteral("=");
    // Puts the sign halfway along the outcomes: with one outcome it shares its baseline at T - 10,
    // and with two it sits at T - 22, between T - 10 and T - 34.
    ds_draw_text_line(equals, ds_align_left, font, &color, context, m - 24, T + 2 - 12.0 * double(drawn));
    const double x = m - 24 + ds_line_width(equals, font) + 6;
    const size_t n = covariates.size();
    for (size_t i = 0; i < n; ++i) {
        DSColumn *covariate = covariates[i];
        // A column on both sides of the equation is drawn in the warning style, or in the plain
        // one if the style has no warning.
        const bool also_outcome = std::find(outcomes.begin(), outcomes.end(), covariate) != outcomes.end();
        const DSTextStyle &ts = also_outcome && warning ? *warning : *plain;
        const QColor c = ts.color;
        const double baseline = T - 10 - 24.0 * double(i);
        const double w = ds_draw_text_line(QString::fromStdString(covariate->name()), ds_align_left, ts.font(), &c,
                                           context, x, baseline);
        // Up to two covariates, the last also gets a plus, which leads to the ellipsis on the next
        // line. From three on the last has none and the ellipsis is left out.
        if (i + 1 < n || n <= 2)
            ds_draw_text_line(QStringLiteral("+"), ds_align_left, font, &color, context, x + w + 6, baseline);
    }
    if (n < 3)
        ds_draw_text_line(QStringLiteral("\u2026"), ds_align_left, font, &color, context, x, T - 10 - 24.0 * double(n));
    // Maps the covariate lines to a unit grid, x from the left of the names and one unit per line,
    // with y = n at the first line's far edge. For n = 3 the range 0 to 3 covers T - 64 to T + 8.
    // It must follow changes to the line spacing above.
    temp_equation_transform = QTransform(1, 0, 0, 24, x, T + 8 - 24.0 * double(n));
}

void DSCovariatePictureView::clickAtPoint(QPointF point, int clickCount)
{
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state)
        return;
    if (state->build_model_unlocked) {
        bool invertible = false;
        const QPointF q = temp_equation_transform.inverted(&invertible).map(point);
        // Must be the same order that drawRect passes to drawEquation, since the line number is
        // used as an index into it.
        const std::vector<DSColumn *> set = state->sortedCovariateSet();
        const double n = double(set.size());
        if (invertible && q.x() > 0 && q.y() > 0 && q.y() < n) {
            // The grid counts from the last line, so the index is turned round. With n = 3, a
            // click on the first baseline, T - 10, gives y = 2.25 and index 0; one on the second,
            // T - 34, gives 1.25 and index 1.
            DSColumn *chosen = set[size_t(n - q.y())];
            // The clicked covariate replaces the covariate selection and is not added to it.
            state->covariate_selection().removeAllColumns();
            state->covariate_selection().addColumn(chosen);
            if (picture_owner_)
                picture_owner_->scrollToCovariate(chosen);
        }
    } else {
        DSColumnSelection &columns = state->column_selection();
        std::shared_ptr<DSColumnCategory> category;
        // The painter is asked while the previous categories are still selected; they are removed
        // afterwards.
        if (DSCovariatePicturePainter *painter = painterForColumns(columns, state->covariate_selection()))
            category = painter->mouseDownAtPoint(point, usableBounds(QRectF(QPointF(0, 0), pictureSize())), columns);
        // Done also when the click hit nothing, so clicking an empty spot clears the category
        // selection.
        columns.removeAllCategories();
        if (category) {
            columns.addCategory(category);
            if (clickCount == 2 && picture_owner_)
                picture_owner_->showHideFormattingOptions(this);
        }
    }
    // Reached in both modes, whether or not something was hit. With an owner the refresh is left
    // to it; otherwise the view repaints itself.
    if (picture_owner_)
        picture_owner_->refreshAfterPictureClick(this);
    else
        update();
}

void DSCovariatePictureView::mousePressEvent(QMouseEvent *event)
{
    // Qt's default double-click handler forwards to mousePressEvent, so the second press arrives
    // here with the double-click type and counts as 2.
    clickAtPoint(pictureLocation(event->position()), event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
}
