/*
 * Supplies the neutral defaults that residual painters override, plus two helpers they share: the
 * outcome's label and the record weights. The defaults draw nothing, give no labels or data and
 * report that there is nothing to draw, so a subclass overrides just what it supports.
 */
#include "DSResidualPicturePainter.h"

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionModel.h"
#include "DSTable.h"

QString DSResidualPicturePainter::stringForOutcome(const DSOutcomeVariable *outcome, const DSColumnCategory *category)
{
    // A missing outcome or column gives a null string, not an empty label in brackets.
    DSColumn *column = outcome ? outcome->column() : nullptr;
    if (!column)
        return QString();
    if (category)
        return QStringLiteral("[%1 = %2]")
            .arg(QString::fromStdString(column->name()), QString::fromStdString(category->formattedValue()));
    return QString::fromStdString(column->longName());
}

QTransform DSResidualPicturePainter::drawOutcome(DSOutcomeVariable *, int64_t, int64_t, double, DSStyle *,
                                                 const QRectF &, const QRectF &, QPainter *)
{
    return QTransform();
}

std::optional<QString> DSResidualPicturePainter::XLabelForOutcome(DSOutcomeVariable *, const DSColumnCategory *)
{
    return std::nullopt;
}

std::optional<QString> DSResidualPicturePainter::YLabelForOutcome(DSOutcomeVariable *, const DSColumnCategory *)
{
    return std::nullopt;
}

std::optional<DSPictureTable> DSResidualPicturePainter::residualInfoForOutcome(DSOutcomeVariable *, int64_t,
                                                                               const uint8_t *, int64_t)
{
    return std::nullopt;
}

bool DSResidualPicturePainter::updateValuesIfNeededForOutcome(DSOutcomeVariable *, const uint8_t *, int64_t)
{
    return false;
}

std::vector<int32_t> ds_residual_frequency_weights(DSOutcomeVariable *outcome, int64_t count)
{
    // Starting from 1 makes unweighted tables and records past the stored weights count once. A
    // negative count gives an empty vector.
    std::vector<int32_t> weights(size_t(std::max<int64_t>(count, 0)), 1);
    DSRegressionModel *model = outcome ? outcome->model() : nullptr;
    DSTable *table = model ? model->table() : nullptr;
    if (!table || !table->isFrequencyWeighted())
        return weights;
    const int32_t *values = nullptr;
    // Bounded by both lengths: with count 5 and 3 stored weights, records 3 and 4 keep weight 1.
    const int64_t n = std::min(count, table->getFrequencyWeights(&values));
    for (int64_t i = 0; values && i < n; i++)
        weights[size_t(i)] = values[i];
    return weights;
}
