/*
 * Sums up a text column in one centred line, using the column's table of distinct texts and their
 * counts.
 */
#include "DSStatValueCountPainter.h"

#include "DSPictureText.h"
#include "DSStyle.h"
#include "DSTextColumn.h"
#include "ds_column_index.h"

bool DSStatValueCountPainter::willDrawColumn(DSColumn *column) const
{
    // Text that is treated as categories is refused, as is a null column or one of another type.
    return dynamic_cast<DSTextColumn *>(column) && !column->treat_as_categories();
}

void DSStatValueCountPainter::countValues(DSColumn *c, const DSPictureMasks &masks, int64_t *observations,
                                          int64_t *values)
{
    *observations = 0;
    *values = 0;
    // The results are already zero here, so a column without text is reported as having no
    // observations and no values.
    auto *column = dynamic_cast<DSTextColumn *>(c);
    if (!column)
        return;
    const ds_txt_counts_s *counts = nullptr;
    const int64_t n = column->getCounts(&counts, masks.include, int64_t(masks.include_length));
    for (int64_t i = 0; counts && i < n; ++i) {
        if (!counts[i].text)   // the missing entry
            continue;
        *observations += counts[i].count;
        // A text can be listed with a count of zero, and then it is not a value of this selection.
        // Counts of 4 for the missing entry, 3, 0 and 1 give 4 observations and 2 values.
        if (counts[i].count > 0)
            ++*values;
    }
}

QString DSStatValueCountPainter::countText(DSStyle *style, int64_t observations, int64_t values)
{
    const DSNumberFormatterICU *formatter = style->numberFormatterForKey("ValueCountFormatter");
    // All four texts go into one arg call, which replaces the markers in a single pass, so a
    // percent sign in a formatted number cannot be taken for a marker.
    return QStringLiteral("(%1 %2, %3 %4)")
        .arg(ds_picture_string_from_number(formatter, double(observations)),
             observations == 1 ? QStringLiteral("observation") : QStringLiteral("observations"),
             ds_picture_string_from_number(formatter, double(values)),
             values == 1 ? QStringLiteral("value") : QStringLiteral("values"));
}

void DSStatValueCountPainter::drawColumn(DSColumn *column, const DSColumnCategory *, const DSPictureMasks &masks,
                                         DSStyle *style, const QRectF &, const QRectF &bounds, bool,
                                         QPainter *context)
{
    int64_t observations = 0, values = 0;
    countValues(column, masks, &observations, &values);
    ds_draw_styled_line(context, *style, "ValueCountTextStyle", countText(style, observations, values), 2,
                        bounds.center().x(), bounds.center().y());
}
