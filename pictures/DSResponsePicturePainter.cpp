/*
 * Supplies the neutral behaviour of a response painter and the helpers its subclasses share. A
 * painter that overrides nothing refuses each pair, has no title, draws nothing, asks for no room
 * and ignores clicks.
 */
#include "DSResponsePicturePainter.h"

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"

QString DSResponsePicturePainter::stringForOutcome(const DSOutcomeVariable *outcome, const DSColumnCategory *category)
{
    DSColumn *column = outcome ? outcome->column() : nullptr;
    if (!column)
        return QString();
    const QString name = QString::fromStdString(column->name());
    // Without a category the plain name is used, even for an outcome treated as categories.
    if (outcome->treat_as_categories() && category)
        return QStringLiteral("[%1 = %2]").arg(name, QString::fromStdString(category->stringValue()));
    return name;
}

std::optional<QString> DSResponsePicturePainter::titleForOutcome(DSOutcomeVariable *, const DSColumnCategory *,
                                                                 DSExplanatoryVariable *)
{
    return std::nullopt;
}

bool DSResponsePicturePainter::willDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *) { return false; }

void DSResponsePicturePainter::mouseDownAtValue(QPointF, DSPredictionAssumption *, DSResponsePictureDelegate *) {}

QTransform DSResponsePicturePainter::drawAssumption(DSPredictionAssumption *, int64_t, double, const uint8_t *,
                                                    int64_t, DSStyle *, const QRectF &, QPainter *)
{
    // All zeros cannot be inverted, which sets it apart from the transform of a real drawing.
    return QTransform(0, 0, 0, 0, 0, 0);
}

QSizeF DSResponsePicturePainter::minimumSizeForAssumption(DSPredictionAssumption *, int64_t, double, DSStyle *,
                                                          const QRectF &)
{
    return QSizeF(0, 0);
}

DSPrediction *ds_prediction_of(const DSPredictionAssumption *assumption)
{
    // A null assumption gives a null prediction, so callers need to test only the result.
    return assumption ? assumption->objectForKeyAs<DSPrediction>("prediction") : nullptr;
}

void ds_response_assumption_changed(DSPredictionAssumption *assumption, DSResponsePictureDelegate *delegate,
                                    const void *sender)
{
    if (!delegate)
        return;
    // The control is updated before the view is refreshed; without a delegate neither happens.
    delegate->updateControlForAssumption(assumption);
    delegate->refreshView(sender);
}
