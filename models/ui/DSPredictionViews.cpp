/*
 * Draws and handles input for the active prediction: its equation row by row, the coefficient
 * picture of each row, the predicted survival curve of a Cox outcome, and the predicted value in
 * words with a stripe of category chances. The list from ds_prediction_row_variables fixes which
 * variable belongs to which row, and painting, hit testing, arrow keys and highlighting all index
 * into it. Clicks and keys write straight into the DSPrediction or its assumptions and then call
 * the controller's predictionDidChange, which refreshes the views. Pictures are drawn with y
 * growing upward, while mouse positions and child widgets use Qt's y growing downward. The value
 * view keeps the stripe and its transform from the last drawing, so a click is resolved against
 * what was last painted.
 */
#include "DSPredictionViews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSCoefficientPicturePainter.h"
#include "DSDateFormatterICU.h"
#include "DSEstimatePreview.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSIndicatorColumn.h"
#include "DSModelFamilies.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPlotFunctions.h"
#include "DSPredictModule.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "DSSurvivorshipDrawing.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_text_drawing.h"

namespace {

// NaN gives empty text. Without a style or formatter, or when the formatter declines the value,
// the number is written with six significant digits, so a finite value doesn't vanish from the
// equation.
QString styled_number(DSStyle *style, const char *key, double value)
{
    if (std::isnan(value))
        return QString();
    if (const DSNumberFormatterICU *formatter = style ? style->numberFormatterForKey(key) : nullptr)
        if (std::optional<std::string> text = formatter->stringFromNumber(value))
            return QString::fromStdString(*text);
    return QString::number(value, 'g', 6);
}

// Prefers the column's current name; a variable without a column falls back to its own name, and a
// null variable to empty text.
QString column_name(DSExplanatoryColumnVariable *v)
{
    DSColumn *c = v ? v->column() : nullptr;
    return QString::fromStdString(c ? c->name() : v ? v->name() : std::string());
}

// A missing estimate and an estimate without a long value both become empty text, so callers can
// put the result into a label unchecked.
QString long_value(DSRegressionEstimate *e)
{
    return e ? QString::fromStdString(e->longValue().value_or(std::string())) : QString();
}

// The position of an estimate among all of its variable's.
int64_t position_of(DSExplanatoryVariable *v, DSRegressionEstimate *e)
{
    // The second argument must agree with the 0 given to numberOfEstimatesExcluding in
    // estimateForInteractionVariable, since that index multiplies the one by the other. A missing
    // estimate counts as position 0.
    return v && e ? v->indexOfEstimate(e, 0) : 0;
}

DSRegressionModel *model_of(DSPrediction *p)
{
    return p ? p->model() : nullptr;
}

// The outcome's records in the model for a record mask (none: all).
int64_t model_mask(DSOutcomeVariable *o, const uint8_t *rows, int64_t length, const uint8_t **mask)
{
    *mask = nullptr;
    // The mask was cleared first, so without an outcome the caller gets a null mask and length 0
    // rather than an uninitialized pointer.
    return o ? o->getModelMask(mask, rows, length) : 0;
}

} // namespace

// The order of this list is the row order. The equation, the coefficient pictures, the highlight
// and the mouse and arrow key handling each call it again, so filtering or sorting differently in
// one of them would pair a row with the wrong variable.
std::vector<DSExplanatoryVariable *> ds_prediction_row_variables(DSRegressionModel *model)
{
    std::vector<DSExplanatoryVariable *> out;
    if (!model)
        return out;
    // Variables included as fixed effects get no row, and therefore can't be reached by mouse or
    // arrow keys either.
    for (DSExplanatoryVariable *v : model->sortedIncludedExplanatoryVariables())
        if (!v->isIncludedAsFixedEffects())
            out.push_back(v);
    return out;
}

// ---- The equation's texts and estimates

namespace ds_prediction_equation {

// Returns -1 when there is no set to read. The coefficient functions answer a negative set with
// NaN, the constant is then taken as 0, and the survival curve isn't made.
int64_t coefficientSet(DSPrediction *p)
{
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!o)
        return -1;
    // With one set the chosen outcome category plays no part; the outcome's offset is the set.
    if (!o->hasMultipleCoefficientSets())
        return o->coefficient_offset;
    // The category is stored in the prediction and may lie outside the outcome's present
    // categories, so it is checked before it is used as an index.
    if (p->outcome_category() < 0 || p->outcome_category() >= o->category_count)
        return -1;
    return o->coefficientSetForCategoryIndex(p->outcome_category());
}

// A categorical variable has one estimate per category and needs the assumption to choose among
// them; without one the result is null. Other variables use their first estimate, whatever value
// is assumed.
DSRegressionEstimate *estimateForColumnVariable(DSExplanatoryColumnVariable *v, DSPredictionAssumption *a)
{
    if (!v)
        return nullptr;
    if (v->hasCategories())
        return a ? v->estimateAtIndex(a->category_value(), DSExcludeLackOfData) : nullptr;
    return v->estimateAtIndex(0);
}

// Picks the estimate matching the assumed categories of both inputs. With two categorical inputs
// the estimates are read as a table with input1 as rows and input2 as columns; with neither
// categorical the index stays 0.
DSRegressionEstimate *estimateForInteractionVariable(DSExplanatoryInteractionVariable *v, DSPrediction *p)
{
    if (!v || !p)
        return nullptr;
    DSExplanatoryColumnVariable *i1 = v->input1(), *i2 = v->input2();
    if (!i1 || !i2)
        return nullptr;
    int64_t index = 0;
    // Row times row length plus column: if input1's category is at position 2 and input2 has 3
    // estimates with position 1 chosen, the index is 2 * 3 + 1 = 7. Both factors count with
    // nothing excluded, or the rows would shift.
    if (i1->hasCategories() && i2->hasCategories())
        index = position_of(i1, estimateForColumnVariable(i1, p->assumptionForVariable(i1))) *
                    i2->numberOfEstimatesExcluding(0) +
                position_of(i2, estimateForColumnVariable(i2, p->assumptionForVariable(i2)));
    else if (i2->hasCategories())
        index = position_of(i2, estimateForColumnVariable(i2, p->assumptionForVariable(i2)));
    return v->estimateAtIndex(index);
}

// Chooses by the variable's actual class. A variable that is neither a column variable nor an
// interaction yields null, as does a null variable, because dynamic_cast passes null through.
DSRegressionEstimate *estimateForVariable(DSExplanatoryVariable *v, DSPrediction *p)
{
    if (auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(v))
        return estimateForColumnVariable(column, p ? p->assumptionForVariable(column) : nullptr);
    if (auto *interaction = dynamic_cast<DSExplanatoryInteractionVariable *>(v))
        return estimateForInteractionVariable(interaction, p);
    return nullptr;
}

// NaN stands for "no coefficient", whether the estimate or the set is missing. The equation's rows
// turn it into the neutral 0 or 1.
double coefficientForColumnVariable(DSExplanatoryColumnVariable *v, DSPredictionAssumption *a, int64_t set)
{
    DSRegressionEstimate *e = estimateForColumnVariable(v, a);
    return e && set >= 0 ? e->coefficientForCoefficientSet(set) : std::nan("");
}

double coefficientForInteractionVariable(DSExplanatoryInteractionVariable *v, DSPrediction *p, int64_t set)
{
    // Only interactions of exactly two inputs are handled; others give NaN here and no value text
    // in valueStringForInteractionVariable.
    if (!v || v->sortedInputs().size() != 2)
        return std::nan("");
    DSRegressionEstimate *e = estimateForInteractionVariable(v, p);
    return e && set >= 0 ? e->coefficientForCoefficientSet(set) : std::nan("");
}

// Square brackets mark a condition that holds or not, such as [group = B], and round ones a number
// that is multiplied, such as (age = 40). Without a variable or assumption there is no text, and
// the row then shows its coefficient alone.
std::optional<QString> valueStringForColumnVariable(DSExplanatoryColumnVariable *v, DSPredictionAssumption *a)
{
    if (!v || !a)
        return std::nullopt;
    if (v->hasCategories())
        return QStringLiteral("[%1 = %2]").arg(column_name(v), long_value(estimateForColumnVariable(v, a)));
    QString value;
    if (v->isTime()) {
        // The assumed time is already in hours or days, as the divisor tells, and is cut to whole
        // units before the plural is chosen: 1.9 is written "1 day" and 2.7 "2 days".
        const auto n = int64_t(std::trunc(a->numeric_value()));
        const bool hours = v->temp_time_divisor == 3600;
        value = QStringLiteral("%1 %2").arg(n).arg(
            hours ? (n == 1 ? QStringLiteral("hour") : QStringLiteral("hours"))
                  : (n == 1 ? QStringLiteral("day") : QStringLiteral("days")));
    } else if (v->isIndicator()) {
        // An indicator is written as its stored 0 or 1, not as a label.
        value = QString::number(a->category_value());
    } else {
        auto *numeric = dynamic_cast<DSNumericColumn *>(v->column());
        const double x = a->numeric_value();
        value = numeric ? QString::fromStdString(ds_string_from_number_format(numeric->number_formatter(), x))
                        : QString();
        // Covers both a column that isn't numeric and a format that yields nothing. NaN is kept
        // out, so an unset number reads as an empty value instead of "nan".
        if (value.isEmpty() && !std::isnan(x))
            value = QString::number(x, 'g', 6);
    }
    return QStringLiteral("(%1 = %2)").arg(column_name(v), value);
}

// Writes one of three forms: [a = x, b = y] for two categorical inputs, (a × [b = y]) when only
// the second is categorical, else (a × b). The assumed number of a numeric input isn't repeated
// here; it stands in that variable's own row if it has one.
std::optional<QString> valueStringForInteractionVariable(DSExplanatoryInteractionVariable *v, DSPrediction *p)
{
    if (!v || !p || v->sortedInputs().size() != 2)
        return std::nullopt;
    DSExplanatoryColumnVariable *i1 = v->input1(), *i2 = v->input2();
    auto chosen = [p](DSExplanatoryColumnVariable *input) {
        return long_value(estimateForColumnVariable(input, p->assumptionForVariable(input)));
    };
    if (i1->hasCategories() && i2->hasCategories())
        return QStringLiteral("[%1 = %2, %3 = %4]").arg(column_name(i1), chosen(i1), column_name(i2), chosen(i2));
    if (i2->hasCategories())
        return QStringLiteral("(%1 \u00d7 [%2 = %3])").arg(column_name(i1), column_name(i2), chosen(i2));
    return QStringLiteral("(%1 \u00d7 %2)").arg(column_name(i1), column_name(i2));
}

// Makes one row per variable in row order and then, if there is one, a row for the constant. With
// odds ratios the equation is written as a product, since exp(a + b) = exp(a) × exp(b): sums
// become products and products become powers.
std::vector<DSPredictionEquationRow> rows(DSPrediction *p, DSStyle *style)
{
    std::vector<DSPredictionEquationRow> out;
    DSRegressionModel *model = model_of(p);
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!model || !o)
        return out;
    const bool odds = o->displayOddsRatios();
    // The neutral element of the chosen form: a term without a coefficient multiplies by 1 or adds
    // 0, so the written equation keeps its value.
    const QString empty = odds ? QStringLiteral("1") : QStringLiteral("0");
    const QString inner = odds ? QStringLiteral("^") : QStringLiteral("\u00d7");
    const QString between = odds ? QStringLiteral("\u00d7") : QStringLiteral("+");
    const char *formatter = odds ? "ModelOddsRatioFormatter" : "ModelCoefficientFormatter";
    const int64_t set = coefficientSet(p);
    // Fills the row's text and, for a real coefficient, its number. For NaN only the neutral text
    // is set and row.number is left as it was constructed.
    auto coefficient_text = [&](double b, DSPredictionEquationRow &row) {
        if (std::isnan(b)) {
            row.coefficient = empty;
            return;
        }
        // A coefficient of 0.693 is shown as an odds ratio of about 2, and a coefficient of 0 as
        // 1.
        row.number = odds ? std::exp(b) : b;
        row.coefficient = styled_number(style, formatter, row.number);
    };
    for (DSExplanatoryVariable *v : ds_prediction_row_variables(model)) {
        DSPredictionEquationRow row;
        row.variable = v;
        // The first row has nothing before it to join to; later ones begin with × or +. The
        // constant's row below follows the same rule, so it has no joiner when it stands alone.
        row.joiner = out.empty() ? QString() : between;
        double b = std::nan("");
        std::optional<QString> value;
        if (auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(v)) {
            DSPredictionAssumption *a = p->assumptionForVariable(column);
            b = coefficientForColumnVariable(column, a, set);
            value = valueStringForColumnVariable(column, a);
        } else if (auto *interaction = dynamic_cast<DSExplanatoryInteractionVariable *>(v)) {
            b = coefficientForInteractionVariable(interaction, p, set);
            value = valueStringForInteractionVariable(interaction, p);
        }
        coefficient_text(b, row);
        // The operator is set only together with a value, so a row never shows a dangling × or ^.
        if (value) {
            row.op = inner;
            row.value = *value;
        }
        // Higher order terms aren't written out; a note such as "+ 2 terms" or "× 1 term" tells
        // the reader they exist.
        if (v->hasHigherOrderTerms()) {
            const int64_t n = v->numberOfHigherOrderTerms();
            row.note = n == 1 ? QStringLiteral("%1 1 term").arg(between)
                              : QStringLiteral("%1 %2 terms").arg(between).arg(n);
        }
        out.push_back(row);
    }
    // Without a coefficient set both figures are 0, which the test below takes as "no constant",
    // so no row is added.
    const double constant = set < 0 ? 0 : o->constantCoefficientForCoefficientSet(set);
    const double constant_se = set < 0 ? 0 : o->constantStandardErrorForCoefficientSet(set);
    DSPredictionEquationRow row;
    row.joiner = out.empty() ? QString() : between;
    auto *time = o->column() ? dynamic_cast<DSTimeColumn *>(o->column()) : nullptr;
    // A time outcome's constant is itself a point in time and is written as one. If its standard
    // error is 0 but the constant isn't, the last branch writes it as a plain number instead.
    if (constant_se != 0 && time) {
        row.number = constant;
        // The outcome's times are in hours for a time of day, in days otherwise.
        const double k = o->temp_time_divisor > 0 ? o->temp_time_divisor : 86400;
        // Multiplying by the divisor turns the constant back into seconds: 12.5 hours with a
        // divisor of 3600 becomes 45000. A time that can't be written gives empty text, which
        // drops the row below.
        row.coefficient = QString::fromStdString(time->stringFromTime(constant * k, constant * k).value_or(""));
    } else if (constant_se == 0 && constant == 0) {
        return out;
    } else {
        coefficient_text(constant, row);
    }
    if (!row.coefficient.isEmpty())
        out.push_back(row);
    return out;
}

} // namespace ds_prediction_equation

// ---- The equation view

DSPredictionEquationView::DSPredictionEquationView(QWidget *parent) : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("prediction_equation_view"));
    // Strong focus lets the view take the keyboard by tabbing as well as by clicking; handleKey
    // depends on having it.
    setFocusPolicy(Qt::StrongFocus);
    // Leaves the background unpainted, so the row highlight drawn by DSScrollablePredictionView
    // behind this view stays visible.
    setAttribute(Qt::WA_TranslucentBackground);
}

DSPredictViewController *DSPredictionEquationView::predict_controller() const
{
    // Null when the owner is another kind of controller; drawing, mouse and key handling check for
    // that and do nothing.
    return qobject_cast<DSPredictViewController *>(owner());
}

void DSPredictionEquationView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    const QRectF B(QPointF(0, 0), pictureSize());
    if (std::optional<DSLineStyle> outline = style ? style->lineStyleForKey("PredictionEquationOutline") : std::nullopt) {
        context->save();
        ds_configure_line(context, *outline);
        context->setBrush(Qt::NoBrush);
        // The half unit inward puts a one-unit line fully inside the view, and the extra unit
        // above and below carries its ends past the edge. Only the left and right sides are drawn.
        const QRectF edge = B.adjusted(0.5, -1, -0.5, 1);
        context->drawLine(QPointF(edge.left(), edge.top()), QPointF(edge.left(), edge.bottom()));
        context->drawLine(QPointF(edge.right(), edge.top()), QPointF(edge.right(), edge.bottom()));
        context->restore();
    }
    DSPredictViewController *c = predict_controller();
    DSPrediction *p = c ? c->activePrediction() : nullptr;
    if (!p)
        return;
    const std::optional<DSTextStyle> text = style ? style->textStyleForKey("PredictionEquationTextStyle") : std::nullopt;
    const QFont font = text ? text->font() : QFont();
    const QColor color = text ? text->color : QColor(Qt::black);
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.4);
    const double size = text && text->size > 0 ? text->size : font.pointSizeF();
    const double mx = B.center().x();
    // The baseline of the first row: half of row height plus text size below the top, which places
    // the text near the middle of the row. The picture's y grows upward, so the top is B.height().
    double y = B.height() - (size + kDSPredictionRowHeight) / 2;
    for (const DSPredictionEquationRow &row : ds_prediction_equation::rows(p, style)) {
        if (!row.joiner.isEmpty())
            ds_draw_text_line(row.joiner, ds_align_left, font, &color, context, 10, y);
        // The columns are laid out around the middle of the view: coefficients end 20 before it,
        // the operator is centred on it and values start 20 after it, so the operators line up
        // from row to row.
        ds_draw_text_line(row.coefficient, ds_align_right, font, &color, context, mx - 20, y);
        if (!row.value.isEmpty()) {
            ds_draw_text_line(row.op, ds_align_center, font, &color, context, mx, y);
            ds_draw_text_line(row.value, ds_align_left, font, &color, context, mx + 20, y);
        }
        if (!row.note.isEmpty())
            ds_draw_text_line(row.note, ds_align_right, font, &faded, context, B.right() - 10, y);
        // Subtracting moves down the picture to the next row.
        y -= kDSPredictionRowHeight;
    }
}

// Takes a point in widget coordinates, y growing downward, and activates the variable of the row
// under it. A point below the last variable, such as on the constant's row, or outside the parent
// clears the choice, and Left and Right then act on the outcome category.
void DSPredictionEquationView::updateActiveAssumption(QPointF point)
{
    DSPredictViewController *c = predict_controller();
    DSPrediction *p = c ? c->activePrediction() : nullptr;
    if (!p)
        return;
    const std::vector<DSExplanatoryVariable *> variables = ds_prediction_row_variables(p->model());
    DSExplanatoryVariable *chosen = nullptr;
    QWidget *super = parentWidget();
    const QPointF in_super = mapToParent(point);
    // During a drag Qt keeps sending moves from outside the widget, and this view may be taller
    // than the part its parent shows, so the point is tested against the parent's area.
    if (!super || super->rect().contains(in_super.toPoint())) {
        // Rounding down makes a row own its upper edge: a point 2.5 row heights down gives row 2,
        // the third variable. Negative positions give a negative row and are rejected.
        const double row = std::floor(point.y() / kDSPredictionRowHeight);
        if (row >= 0 && row < double(variables.size()))
            chosen = variables[size_t(row)];
    }
    // A drag within one row sends many moves; returning here avoids a refresh for each of them.
    if (chosen == p->active_explanatory)
        return;
    p->active_explanatory = chosen;
    // Only the highlighted row changed, not a value, so false keeps the document's other views
    // from being refreshed.
    c->predictionDidChange(false);
}

void DSPredictionEquationView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    updateActiveAssumption(event->position());
}

void DSPredictionEquationView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        updateActiveAssumption(event->position());
}

// Returns true when the key was taken, even if a value was already at its limit, and false to let
// keyPressEvent hand it on to the base class. Left and Right change the active variable's
// assumption, or the outcome category when no variable is active; Up and Down move between rows;
// Space sets the mean.
bool DSPredictionEquationView::handleKey(int key)
{
    DSPredictViewController *c = predict_controller();
    DSPrediction *p = c ? c->activePrediction() : nullptr;
    if (!p)
        return false;
    DSRegressionModel *model = p->model();
    DSOutcomeVariable *o = p->outcome_variable();
    DSExplanatoryVariable *e = p->active_explanatory;
    DSPredictionAssumption *a = p->active_assumption();
    auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(e);
    const std::vector<DSExplanatoryVariable *> variables = ds_prediction_row_variables(model);
    // A number moves by a twentieth of its range over the model's records.
    auto step = [&](double direction) {
        const uint8_t *mask = nullptr;
        const int64_t length = model_mask(o, nullptr, 0, &mask);
        // Stands as the range if suggestMinMax leaves the values untouched, giving steps of 0.05.
        double min = 0, max = 1;
        a->suggestMinMax(&min, &max, mask, length);
        const double moved = a->numeric_value() + direction * 0.05 * (max - min);
        // Only the end being moved toward is enforced. With a range of 20 to 60 a step is 2: from
        // 59 Right stops at 60, while a typed 80 goes Left to 78 but Right to 60.
        a->setNumeric_value(direction < 0 ? std::max(moved, min) : std::min(moved, max));
    };
    bool values_changed = false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = key == Qt::Key_Right;
        if (a && column) {
            if (column->hasCategories()) {
                const int64_t at = a->category_value();
                if (!right && at > 0)
                    a->setCategory_value(at - 1);
                // The highest category value equals the number of restrictions, not one less: with
                // 2 restrictions the values run 0, 1, 2.
                if (right && at < column->temp_number_of_restrictions)
                    a->setCategory_value(at + 1);
            } else if (column->isIndicator()) {
                // An indicator's value is kept in both fields, since the equation's text reads the
                // category value; setting only one would let them disagree. Left means 0 and Right
                // 1, whatever the value was.
                a->setCategory_value(right ? 1 : 0);
                a->setNumeric_value(right ? 1 : 0);
            } else {
                step(right ? 1 : -1);
            }
            values_changed = true;
        } else if (!e) {
            // No active variable means that the outcome itself is addressed, and the category
            // stops at the first and last without wrapping.
            const int64_t at = p->outcome_category();
            if (!right && at > 0)
                p->setOutcome_category(at - 1);
            if (right && o && at < o->category_count - 1)
                p->setOutcome_category(at + 1);
            values_changed = true;
        } else {
            // An active interaction, or a column variable without an assumption, has no value of
            // its own to change.
            return false;
        }
        break;
    }
    case Qt::Key_Down: {
        // With no active variable the threshold of -1 makes Down choose the first row. After the
        // last row nothing is found and the choice becomes none, so one more Down starts from the
        // top again.
        const int64_t threshold = e ? e->index() : -1;
        DSExplanatoryVariable *next = nullptr;
        // Compares index() rather than looking up the row, so moving still works when the active
        // variable isn't among the rows any more. It relies on the list being sorted by index.
        for (DSExplanatoryVariable *v : variables)
            if (v->index() > threshold) {
                next = v;
                break;
            }
        p->active_explanatory = next;
        break;
    }
    case Qt::Key_Up: {
        // With no active variable the count of the model's variables is taken as a threshold
        // beyond the last index, so Up chooses the bottom row. From the top row it goes to none.
        const int64_t threshold = e ? e->index() : int64_t(model ? model->sortedExplanatoryVariables().size() : 0);
        DSExplanatoryVariable *next = nullptr;
        for (auto it = variables.rbegin(); it != variables.rend(); ++it)
            if ((*it)->index() < threshold) {
                next = *it;
                break;
            }
        p->active_explanatory = next;
        break;
    }
    case Qt::Key_Space:
        // A mean makes sense only for a number; for categories, indicators and interactions the
        // key is still taken but changes nothing.
        if (a && column && !column->hasCategories() && !column->isIndicator()) {
            const uint8_t *rows = nullptr;
            // The session's record mask limits the mean to the records it covers. Without a
            // document the length is 0 and rows stays null, which model_mask passes on as "no
            // mask".
            const uint64_t length = c->document() ? c->document()->session().mask(&rows) : 0;
            const uint8_t *mask = nullptr;
            const int64_t n = model_mask(o, rows, int64_t(length), &mask);
            a->setNumeric_value(a->suggestMeanForMask(mask, n));
            values_changed = true;
        }
        break;
    default:
        return false;
    }
    // Reached by each handled key, so the highlight follows Up and Down; only changed values pass
    // true and refresh the document too.
    c->predictionDidChange(values_changed);
    return true;
}

void DSPredictionEquationView::keyPressEvent(QKeyEvent *event)
{
    // Unhandled keys must reach the base class, or the rest of the window would never see them.
    if (!handleKey(event->key()))
        DSStatDocumentSubview::keyPressEvent(event);
}

// ---- The controls and the rows behind them

void DSPredictionValueControlsView::layoutControls()
{
    // The row number stored with a control must match ds_prediction_row_variables, because the
    // position is computed from it alone. Rows without a control, such as interactions, simply
    // stay empty, and null controls are skipped.
    for (auto &[control, row] : placed) {
        if (!control)
            continue;
        const int h = control->sizeHint().height();
        // Centres the control's preferred height in its row and leaves 4 free on both sides. In a
        // row of height H starting at y, a control of height h begins at y + (H - h) / 2.
        control->setGeometry(4, int(row * kDSPredictionRowHeight + (kDSPredictionRowHeight - h) / 2), width() - 8, h);
    }
}

void DSPredictionValueControlsView::mousePressEvent(QMouseEvent *event)
{
    if (equation_view) {
        // The equation view gets the focus, so arrow keys pressed after a click here go to its
        // handleKey.
        equation_view->setFocus(Qt::MouseFocusReason);
        equation_view->updateActiveAssumption(equation_view->mapFrom(this, event->position()));
    }
}

void DSPredictionValueControlsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The controls' width follows this view's, and no layout manager places them, so they are
    // placed again on each resize.
    layoutControls();
}

DSScrollablePredictionView::DSScrollablePredictionView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("prediction_view"));
    setAutoFillBackground(false);
}

void DSScrollablePredictionView::setMin_height(double height)
{
    min_height_ = height;
    // Taller than its clip area when the rows need it, else as high.
    setMinimumHeight(int(std::ceil(height)));
    updateGeometry();
}

// Gives -1 both when no variable is active and when the active one has no row, for instance after
// it was included as fixed effects; nothing is highlighted then.
int DSScrollablePredictionView::highlightedRow() const
{
    DSPrediction *p = predict_controller ? predict_controller->activePrediction() : nullptr;
    if (!p || !p->active_explanatory)
        return -1;
    const std::vector<DSExplanatoryVariable *> variables = ds_prediction_row_variables(p->model());
    auto found = std::find(variables.begin(), variables.end(), p->active_explanatory);
    return found == variables.end() ? -1 : int(found - variables.begin());
}

void DSScrollablePredictionView::paintEvent(QPaintEvent *)
{
    const int row = highlightedRow();
    if (row < 0)
        return;
    QPainter painter(this);
    // This is a plain widget with y growing downward, so row 0 is at the top, as in
    // updateActiveAssumption. The band spans the full width behind the equation, controls and
    // pictures, which makes them read as one row.
    painter.fillRect(QRectF(1, row * kDSPredictionRowHeight, width() - 2, kDSPredictionRowHeight), highlightColor);
}

// Places the columns side by side at full height, so that a given y means the same row in each. A
// missing column takes no width and leaves it to the equation.
void DSScrollablePredictionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width(), H = height();
    // A fifth of the width within limits: at 600 the pictures and controls get 120 each and the
    // equation 360; at 1200 they are held to 200 and 160, leaving 840. At 150 they take 100 each
    // and the equation is cut to 0 rather than negative.
    const int pictures = hypothesis_view ? std::clamp(W / 5, 100, 200) : 0;
    const int controls = controls_view ? std::clamp(W / 5, 100, 160) : 0;
    const int equation = std::max(0, W - pictures - controls);
    if (equation_view)
        equation_view->setGeometry(0, 0, equation, H);
    if (controls_view)
        controls_view->setGeometry(equation, 0, controls, H);
    if (hypothesis_view)
        hypothesis_view->setGeometry(equation + controls, 0, pictures, H);
}

// ---- The coefficient picture of each row

DSPredictionCoefficientHypothesisView::DSPredictionCoefficientHypothesisView(QWidget *parent)
    : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("prediction_hypothesis_view"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void DSPredictionCoefficientHypothesisView::mousePressEvent(QMouseEvent *event)
{
    if (equation_view) {
        equation_view->setFocus(Qt::MouseFocusReason);
        equation_view->updateActiveAssumption(equation_view->mapFrom(this, event->position()));
    }
}

void DSPredictionCoefficientHypothesisView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    // Cleared before the early returns, so that after a drawing without a prediction no results of
    // the previous one remain. Afterwards it holds one entry per row, in row order.
    drawn_.clear();
    auto *c = qobject_cast<DSPredictViewController *>(owner());
    DSPrediction *p = c ? c->activePrediction() : nullptr;
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!p || !o || !style)
        return;
    const QRectF B(QPointF(0, 0), pictureSize());
    const int64_t set = ds_prediction_equation::coefficientSet(p);
    // Starts with the topmost row, since y grows upward, and moves down by one row height per
    // variable to stay level with the equation's rows.
    QRectF row(B.left(), B.bottom() - kDSPredictionRowHeight, B.width(), kDSPredictionRowHeight);
    for (DSExplanatoryVariable *v : ds_prediction_row_variables(p->model())) {
        const QRectF box = row.adjusted(4, 10, -4, -10);
        // The estimate follows the assumed category, so changing a category control changes the
        // picture in that row and in those of its interactions.
        DSRegressionEstimate *e = ds_prediction_equation::estimateForVariable(v, p);
        drawn_.push_back(ds_draw_estimate_distribution(o, v, e, set, style, box, false, context));
        ds_draw_estimate_base_line(style, box, context);
        row.translate(0, -kDSPredictionRowHeight);
    }
}

// ---- The predicted survival curve

DSPredictionCoefficientDistributionView::DSPredictionCoefficientDistributionView(QWidget *parent)
    : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("prediction_distribution_picture"));
    // The same test that decides whether anything is drawn is handed to the export menu, so both
    // agree on whether there is a picture.
    export_menu = newExportMenu(QStringLiteral("export_prediction_distribution_menu"),
                                [this] { return curveForPrediction(prediction(), style()).has_value(); });
}

void DSPredictionCoefficientDistributionView::contextMenuEvent(QContextMenuEvent *event)
{
    export_menu->popup(event->globalPos());
}

DSPrediction *DSPredictionCoefficientDistributionView::prediction() const
{
    // Goes through the document's active table and model, where the other views in this group ask
    // their controller; this view needs a document but no predict controller.
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    return model ? model->active_prediction() : nullptr;
}

// Builds the predicted survival curve as a step line, or nothing when the outcome has no current
// Cox regression, no coefficient set, no failure times, no fitted value or an empty time span.
// Survival at a time is exp(-exp(f) × H), with f the fitted value and H the baseline cumulative
// hazard there.
std::optional<DSPredictionCoefficientDistributionView::Curve>
DSPredictionCoefficientDistributionView::curveForPrediction(DSPrediction *p, DSStyle *style)
{
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    DSRegressionModel *model = p ? p->model() : nullptr;
    // Results kept from before the model changed aren't used: while the model needs a new
    // regression there is no curve.
    auto *cox = o && model && !model->needs_regression ? dynamic_cast<DSCoxRegression *>(o->temp_regression())
                                                       : nullptr;
    if (!cox)
        return std::nullopt;
    const int64_t set = ds_prediction_equation::coefficientSet(p);
    if (set < 0)
        return std::nullopt;
    // The regression's tables are indexed by stratum and cause; an outcome without strata or
    // causes uses entry 0.
    const int64_t stratum = o->doStratify() ? p->outcome_stratum() : 0;
    const int64_t cause = o->doCause() ? p->outcome_category() : 0;
    const double *strata = nullptr;
    const int64_t S = cox->getStratumValues(&strata);
    const double *times = nullptr, *hazards = nullptr;
    const int64_t n = cox->getFailureTimes(&times, stratum, cause);
    // The loop below reads hazards[i] for each of the n times, so a shorter hazard array is
    // refused here.
    if (n <= 0 || cox->getHazardFunction(&hazards, stratum, cause) < n)
        return std::nullopt;
    Curve curve;
    curve.fill = style && style->colorForKey("SurvivorshipFillColor") ? *style->colorForKey("SurvivorshipFillColor")
                                                                       : QColor(142, 140, 168);
    if (o->doStratify()) {
        // The summary is filled by stratumCategories; it is called for that effect alone and its
        // result is dropped.
        if (!o->temp_stratum_summary())
            (void)o->stratumCategories();
        // The stratum number is only a position; the value stored there is what identifies the
        // category whose colour is used. If none matches, the general fill colour stays.
        if (auto summary = o->temp_stratum_summary(); summary && stratum < S && strata)
            for (const auto &category : summary->categories)
                if (category && double(category->index) == strata[stratum]) {
                    const DSCategoryColor &k = category->color();
                    curve.fill = QColor::fromRgbF(float(k.red), float(k.green), float(k.blue), float(k.alpha));
                }
    }
    const double f = p->fittedValueForCoefficientSet(set);
    if (std::isnan(f))
        return std::nullopt;
    // The axis runs to the latest failure time of any stratum, so it doesn't change when another
    // stratum is chosen. The curve itself still ends at the last time of its own stratum.
    double t1 = times[n - 1];
    for (int64_t s = 0; s < S; s++) {
        const double *other = nullptr;
        const int64_t m = cox->getFailureTimes(&other, s, cause);
        if (m > 0)
            t1 = std::max(t1, other[m - 1]);
    }
    const bool time_outcome = o->column() && dynamic_cast<DSTimeColumn *>(o->column());
    // A point in time has no natural zero, so the axis begins at the first failure; a duration
    // begins at 0.
    curve.t0 = time_outcome ? times[0] : 0;
    curve.t1 = t1;
    // Written as a negation so that NaN is refused along with an empty span, such as a time
    // outcome with a single failure time.
    if (!(curve.t1 > curve.t0))
        return std::nullopt;
    // One starting point plus two for each failure time: a flat stretch up to the time, then the
    // drop.
    curve.points.reserve(size_t(2 * n + 1));
    curve.points.emplace_back(curve.t0, 1);
    for (int64_t i = 0; i < n; i++) {
        curve.points.emplace_back(times[i], curve.points.back().y());
        // With f = 0 and a hazard of 0.1 survival is exp(-0.1), about 0.905; with f = 0.693 the
        // hazard counts double and it is exp(-0.2), about 0.819.
        curve.points.emplace_back(times[i], std::exp(-std::exp(f) * hazards[i]));
    }
    return curve;
}

void DSPredictionCoefficientDistributionView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    DSPrediction *p = prediction();
    std::optional<Curve> curve = curveForPrediction(p, style);
    if (!curve)
        return;
    DSOutcomeVariable *o = p->outcome_variable();
    const QRectF B(QPointF(0, 0), pictureSize());
    // Margins: 44 left, 20 right, 24 bottom, 34 top.
    const QRectF R(B.left() + 44, B.top() + 24, B.width() - 64, B.height() - 58);
    // In a very small view the margins use up all the room, and drawing into a negative rectangle
    // is avoided.
    if (R.width() <= 0 || R.height() <= 0)
        return;
    ds_draw_cdf(curve->points, curve->t0, curve->t1, &curve->fill, style, R, context);
    DSColumn *column = o->column();
    const QString name = QString::fromStdString(column ? column->name() : o->name());
    if (std::optional<DSTextStyle> title = style ? style->textStyleForKey("SurvivorshipTitleTextStyle") : std::nullopt) {
        const QString text = QStringLiteral("predicted survival by %1").arg(name);
        const QFont font = title->font();
        // A title that would come within 10 of either edge when centred starts at the left
        // instead, so its beginning stays readable and only its end is cut. Since y grows upward,
        // bottom - 20 is near the top of the view.
        if (ds_line_width(text, font) + 20 > B.width())
            ds_draw_text_line(text, ds_align_left, font, &title->color, context, B.left() + 10, B.bottom() - 20);
        else
            ds_draw_text_line(text, ds_align_center, font, &title->color, context, B.center().x(), B.bottom() - 20);
    }
    std::optional<DSTextStyle> labels = style ? style->textStyleForKey("SurvivorshipTimeTextStyle") : std::nullopt;
    if (!labels)
        return;
    QString first, last;
    if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        // The axis is in the divisor's units, so its ends are multiplied by the divisor before
        // being written as times.
        const double k = o->temp_time_divisor;
        first = QString::fromStdString(time->stringFromTime(curve->t0 * k, curve->t0 * k).value_or(""));
        last = QString::fromStdString(time->stringFromTime(curve->t1 * k, curve->t1 * k).value_or(""));
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        first = QString::fromStdString(ds_string_from_number_format(numeric->number_formatter(), curve->t0));
        last = QString::fromStdString(ds_string_from_number_format(numeric->number_formatter(), curve->t1));
        // A format that yields nothing falls back to six significant digits, so the axis isn't
        // left without its ends.
        if (first.isEmpty())
            first = QString::number(curve->t0, 'g', 6);
        if (last.isEmpty())
            last = QString::number(curve->t1, 'g', 6);
    }
    const QFont font = labels->font();
    const double baseline = R.top() - 14;
    if (!first.isEmpty()) {
        // The plot starts at 44, so the limit is 2 × 44 - 10 = 78: a centred label of that width
        // begins exactly at 5. Wider ones are set from 5 rightward instead of running off the
        // view.
        if (ds_line_width(first, font) > 2 * R.left() - 10)
            ds_draw_text_line(first, ds_align_left, font, &labels->color, context, 5, baseline);
        else
            ds_draw_text_line(first, ds_align_center, font, &labels->color, context, R.left(), baseline);
    }
    if (!last.isEmpty()) {
        // The right margin is 20, so a centred label fits up to a width of 40; a wider one ends at
        // the view's edge.
        if (ds_line_width(last, font) > 40)
            ds_draw_text_line(last, ds_align_right, font, &labels->color, context, R.right() + 20, baseline);
        else
            ds_draw_text_line(last, ds_align_center, font, &labels->color, context, R.right(), baseline);
    }
}

std::optional<QString> DSPredictionCoefficientDistributionView::suggestedFileName() const
{
    DSPrediction *p = prediction();
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    // The name is made from the outcome's column, so without a column there is no suggestion.
    if (!o || !o->column())
        return std::nullopt;
    return QStringLiteral("%1 survival curve").arg(QString::fromStdString(o->column()->name()));
}

std::unique_ptr<DSStatDocumentSubview> DSPredictionCoefficientDistributionView::makeFreshView() const
{
    auto view = std::make_unique<DSPredictionCoefficientDistributionView>();
    view->transferAttributesFromView(*this);
    return view;
}

// ---- The predicted value in words

namespace {

// The stripe of category bars: 20 points in from each side, 12 up, 12 high.
constexpr double kStripeInset = 20;
constexpr double kStripeBottom = 12;
constexpr double kStripeHeight = 12;
// The prediction types of the type pop-up.
constexpr int64_t kFormulaPrediction = 1;
// Type 0, which needs no name here, is the plain predicted value.
constexpr int64_t kIntervalPrediction = 2;

std::string column_long_name(const DSColumn *column) { return column ? column->longName() : std::string(); }

// The hue stays the same for a focused bar, so a category keeps its colour family while the chosen
// one stands out.
QColor bar_color(double hue, bool focus)
{
    return focus ? ds_hue_color(hue, 0.6, 0.6) : ds_hue_color(hue, 0.8, 0.92);
}

} // namespace

DSPredictionValueView::DSPredictionValueView(QWidget *parent) : DSStatDocumentSubview(parent)
{
    setObjectName(QStringLiteral("prediction_value_view"));
}

DSPrediction *DSPredictionValueView::prediction() const
{
    auto *c = qobject_cast<DSPredictViewController *>(owner());
    return c ? c->activePrediction() : nullptr;
}

// Builds the heading over the value, for instance "Predicted median survival [age > 50] =".
// Chances end with a colon and other quantities with an equals sign.
QString DSPredictionValueView::titleForPrediction(DSPrediction *p, const QString &conditions)
{
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    DSColumn *column = o ? o->column() : nullptr;
    QString title = QStringLiteral("Predicted ");
    const QString name = QString::fromStdString(column_long_name(column));
    bool chance = false;
    // Tested before the categories, so an indicator outcome reads "chance name" without "= value";
    // in the other order it could be taken for an ordinary categorical outcome.
    if (dynamic_cast<DSIndicatorColumn *>(column)) {
        title += QStringLiteral("chance %1").arg(name);
        chance = true;
    } else if (o && o->treat_as_categories()) {
        const DSColumnCategory *category = o->categoryAtIndex(p->outcome_category());
        title += QStringLiteral("chance %1 = %2")
                     .arg(name, QString::fromStdString(category ? category->formattedValue() : std::string()));
        chance = true;
    } else if (o && o->doExpose()) {
        title += QStringLiteral("%1 / %2").arg(name, QString::fromStdString(column_long_name(o->exposure_column())));
    } else if (o && o->cardinal_model() == DSCardinalCox) {
        title += QStringLiteral("median %1").arg(name);
    } else {
        title += name;
    }
    if (!conditions.isEmpty())
        title += QStringLiteral(" [%1]").arg(conditions);
    title += chance ? QStringLiteral(":") : QStringLiteral(" =");
    return title;
}

// Tries the number formatter first; having none marks an outcome that is written as a time. No
// text is returned for NaN, so the caller shows nothing rather than a placeholder.
std::optional<QString> DSPredictionValueView::textForPredictionValue(double value, DSPrediction *p, DSStyle *style)
{
    if (std::unique_ptr<DSNumberFormatterICU> numbers = DSPredictViewController::numberFormatterForPrediction(p, style)) {
        if (std::isnan(value))
            return std::nullopt;
        if (std::optional<std::string> text = numbers->stringFromNumber(value))
            return QString::fromStdString(*text);
        return std::nullopt;
    }
    const DSDateFormatterICU *dates = DSPredictViewController::dateFormatterForPrediction(p, style);
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!dates || !o || std::isnan(value))
        return std::nullopt;
    // Predictions are in the divisor's units and the date formatter takes them multiplied out: 1.5
    // days with a divisor of 86400 becomes 129600.
    return QString::fromStdString(dates->stringFromDate(value * o->temp_time_divisor));
}

std::optional<QString> DSPredictionValueView::textForPredictionInterval(const std::pair<double, double> &range,
                                                                        DSPrediction *p, DSStyle *style)
{
    const std::optional<QString> first = textForPredictionValue(range.first, p, style);
    const std::optional<QString> last = textForPredictionValue(range.second, p, style);
    // An interval with one unwritable end isn't shown at all, rather than as half a range.
    if (!first || !last)
        return std::nullopt;
    return QStringLiteral("%1 \u2013 %2").arg(*first, *last);
}

namespace {

// The fitted value a category's chance is computed from: a two-valued
// outcome's one set, else the category's own set when there are several.
double category_fitted_value(DSPrediction *p, const DSColumnCategory *category)
{
    DSOutcomeVariable *o = p->outcome_variable();
    int64_t set = o->coefficient_offset;
    // The two-valued case is tested first because there both categories share one fitted value;
    // the second chance is derived from the first by the callers.
    if (!o->is_binary_response() && o->hasMultipleCoefficientSets())
        set = o->coefficientSetForCategory(category);
    return p->fittedValueForCoefficientSet(set);
}

} // namespace

// The chance of one category under the current assumptions, NaN without an outcome or category.
// The bars and the click test both use it, which keeps them in step.
double DSPredictionValueView::doubleValueForPrediction(DSPrediction *p, const DSColumnCategory *category)
{
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!o || !category)
        return std::nan("");
    const double fitted = category_fitted_value(p, category);
    if (o->is_binary_response()) {
        const double v = p->predictedValueForFittedValue(fitted);
        // The model's value belongs to the chosen outcome category and the other gets the rest:
        // 0.7 for the chosen one leaves 0.3.
        return category->index == p->outcome_category() ? v : 1 - v;
    }
    return p->predictedValueForFittedValue(fitted, category->index);
}

std::optional<std::pair<double, double>> DSPredictionValueView::rangeForPrediction(DSPrediction *p,
                                                                                   const DSColumnCategory *category)
{
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!o || !category)
        return std::nullopt;
    const double fitted = category_fitted_value(p, category);
    if (o->is_binary_response()) {
        std::optional<std::pair<double, double>> range = p->predictedRangeForFittedValue(fitted);
        if (range && category->index != p->outcome_category())
            range = std::make_pair(1 - range->second, 1 - range->first);
        return range;
    }
    // Outcomes with more categories pass the category and the confidence level along; the
    // two-valued call above passes only the fitted value.
    return p->predictedRangeForFittedValue(fitted, category->index, p->confidence_level());
}

// One bar per category in category order, its width being the chance.
std::vector<DSPredictionBar> DSPredictionValueView::valueBarsForPrediction(DSPrediction *p)
{
    std::vector<DSPredictionBar> bars;
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    for (int64_t i = 0; o && i < o->category_count; i++)
        if (const DSColumnCategory *c = o->categoryAtIndex(i))
            bars.push_back({doubleValueForPrediction(p, c), c->hue()});
    return bars;
}

// Draws each category as its lower limit with half of the remainder as a gap on both sides. For a
// chance of 0.5 with a lower limit of 0.3 the three parts are 0.1, 0.3 and 0.1.
std::vector<DSPredictionBar> DSPredictionValueView::rangeBarsForPrediction(DSPrediction *p)
{
    std::vector<DSPredictionBar> bars;
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    for (int64_t i = 0; o && i < o->category_count; i++) {
        const DSColumnCategory *c = o->categoryAtIndex(i);
        if (!c)
            continue;
        const double chance = doubleValueForPrediction(p, c);
        const std::optional<std::pair<double, double>> range = rangeForPrediction(p, c);
        // Without a range the lower limit is the chance itself, so both gaps have width 0 and the
        // bar looks as it does in valueBarsForPrediction.
        const double low = range ? range->first : chance;
        bars.push_back({(chance - low) / 2, std::nullopt});
        bars.push_back({low, c->hue()});
        // The three parts add up to the chance, so a category covers the same stretch of the
        // stripe as without ranges, and clickAtPoint can use the chances in both cases.
        bars.push_back({(chance - low) / 2, std::nullopt});
    }
    return bars;
}

// Paints the bars side by side, scaled so that their sum fills the stripe, and returns the
// transform from summed values to picture coordinates. For a total of 1 and a stripe 200 wide
// starting at 20, the value 0.25 lands at 70.
QTransform DSPredictionValueView::drawBars(const std::vector<DSPredictionBar> &bars, int64_t focus,
                                           const QRectF &S, QPainter *context)
{
    double total = 0;
    for (const DSPredictionBar &bar : bars)
        total += bar.value;
    double offset = 0;
    int64_t painted = 0;
    for (const DSPredictionBar &bar : bars) {
        const double width = S.width() * bar.value / total;
        if (bar.hue) {
            // The focus is counted over painted bars only, so the gaps of a range drawing, which
            // have no hue, don't shift which category is marked.
            context->fillRect(QRectF(S.left() + offset, S.top(), width, S.height()), bar_color(*bar.hue, painted == focus));
            painted++;
        }
        offset += width;
    }
    return QTransform(S.width() / total, 0, 0, 1, S.left(), S.top());
}

void DSPredictionValueView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    // The results of the last drawing are cleared before the early returns: a null stripe tells
    // clickAtPoint that there is nothing to hit.
    temp_stripe = QRectF();
    temp_title.clear();
    temp_text.clear();
    temp_text_style.clear();
    DSPrediction *p = prediction();
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!p || !o || !style)
        return;
    const QRectF B(QPointF(0, 0), pictureSize());
    const QString conditions = document() ? QString::fromStdString(document()->session().activeConditionString()) : QString();
    temp_title = titleForPrediction(p, conditions);
    if (std::optional<DSTextStyle> title = style->textStyleForKey("PredictionOutputTitleTextStyle"))
        ds_draw_framed_text(temp_title, 2, ds_align_left, title->font(), &title->color, context,
                            B.adjusted(14, 14, -14, -14));
    // The plain value is the starting point and is replaced only when another prediction type is
    // chosen and an explanation exists, so some text remains whenever the value can be written.
    std::optional<QString> text = textForPredictionValue(predicted_value, p, style);
    temp_text_style = "PredictionOutputValueTextStyle";
    const int64_t type = p->prediction_type();
    if (type != 0 && value_explanation) {
        if (type == kFormulaPrediction) {
            text = value_explanation;
            temp_text_style = "PredictionOutputFormulaTextStyle";
        } else if (prediction_interval) {
            // A family without intervals (the Cox model's median) keeps
            // showing its value.
            text = textForPredictionInterval(*prediction_interval, p, style);
            temp_text_style = "PredictionOutputIntervalTextStyle";
        }
    }
    temp_text = text.value_or(QString());
    if (std::optional<DSTextStyle> main = style->textStyleForKey(temp_text_style); main && text) {
        const double size = main->font().pointSizeF();
        // The frame's upper edge lies 4 below (height + text size) / 2, measured upward from the
        // bottom: for a height of 100 and a size of 20 it is at 56.
        const QRectF frame(B.left() + 12, B.top(), B.width() - 24, B.height() - ((B.height() - size) / 2 + 4));
        ds_draw_framed_text(*text, 1, ds_align_center, main->font(), &main->color, context, frame);
    }
    // Only a categorical outcome that isn't an indicator has a stripe; for the others temp_stripe
    // stays null and clicks do nothing.
    if (!o->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(o->column()))
        return;
    // Doesn't ask for prediction_interval: the ranges are computed per category, and one without a
    // range is drawn at its full chance.
    const bool ranges = type == kIntervalPrediction && value_explanation;
    const std::vector<DSPredictionBar> bars = ranges ? rangeBarsForPrediction(p) : valueBarsForPrediction(p);
    const QRectF stripe(kStripeInset, kStripeBottom, B.width() - 2 * kStripeInset, kStripeHeight);
    // Kept together with the stripe for clickAtPoint, which inverts it; both must come from the
    // same drawing.
    temp_transform = drawBars(bars, p->outcome_category(), stripe, context);
    temp_stripe = stripe;
}

// Expects picture coordinates. Chooses the outcome category whose stretch of the stripe holds the
// point, by mapping it back to a summed chance and walking through the categories.
void DSPredictionValueView::clickAtPoint(QPointF point)
{
    DSPrediction *p = prediction();
    DSOutcomeVariable *o = p ? p->outcome_variable() : nullptr;
    if (!o || temp_stripe.isNull() || !temp_stripe.contains(point))
        return;
    bool invertible = false;
    const double u = temp_transform.inverted(&invertible).map(point).x();
    if (!invertible || !(o->treat_as_categories() || o->doCause()))
        return;
    double s = 0;
    for (int64_t i = 0; i < o->category_count; i++) {
        const double w = doubleValueForPrediction(p, o->categoryAtIndex(i));
        // With chances 0.2, 0.5 and 0.3 a click at 0.6 lies between 0.2 and 0.7 and chooses
        // category 1. The upper end is excluded, so a shared edge belongs to the category on its
        // right.
        if (s <= u && u < s + w) {
            p->setOutcome_category(i);
            break;
        }
        s += w;
    }
    if (auto *c = qobject_cast<DSPredictViewController *>(owner()))
        c->predictionDidChange(true);
}

// The stripe and its transform are stored in picture coordinates, so the widget position is
// converted before the test.
void DSPredictionValueView::mousePressEvent(QMouseEvent *event) { clickAtPoint(pictureLocation(event->position())); }
