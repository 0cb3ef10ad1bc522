/*
 * Turns numbers into display text and places single lines of text for the pictures. Formatters are
 * either built from a column's number format or copied from an existing one, and the caller owns
 * the result. The text helpers look up a style by key on each call and treat a missing key as
 * nothing to draw or measure. They share no state, so they can be called in any order.
 */
#include "DSPictureText.h"

#include <QFontMetricsF>

#include "DSByteCountFormatter.h"
#include "DSDurationFormatter.h"
#include "DSNumberFormatter.h"
#include "DSShortNumberFormatter.h"
#include "DSSmallNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSStyle.h"
#include <charconv>
#include "ds_text_drawing.h"

QString ds_picture_string_from_number(const DSNumberFormatterICU *formatter, double value)
{
    // 32 characters hold the shortest form of a double, sign and exponent included. Comparing with
    // 0 also catches -0, which would otherwise print its sign.
    if (!formatter) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value).ptr;
        return QString::fromLatin1(text, int(end - text));
    }
    std::string text = formatter->stringFromNumber(value).value_or(std::string());
    // Catches small negatives that round away: with six decimals -0.0000001 formats like -0, so
    // the text of 0 replaces it.
    if (value == 0 || text == formatter->stringFromNumber(-0.0).value_or(std::string()))
        text = formatter->stringFromNumber(0.0).value_or(text);
    return QString::fromStdString(text);
}

std::unique_ptr<DSNumberFormatterICU> ds_column_number_formatter(const DSNumericColumn *column)
{
    // Each test may fail, for a null column, another kind of format or an empty result, and then
    // the decimal fallback below applies.
    if (column)
        if (const auto *format = dynamic_cast<const DSNumberFormatter *>(column->number_formatter()))
            if (std::unique_ptr<DSNumberFormatterICU> formatter = format->NSNumberFormatter())
                return formatter;
    auto formatter = std::make_unique<DSNumberFormatterICU>();
    formatter->setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    formatter->setMaximumFractionDigits(6);
    return formatter;
}

std::unique_ptr<DSNumberFormatterICU> ds_copy_number_formatter(const DSNumberFormatterICU *formatter)
{
    if (!formatter)
        return ds_column_number_formatter(nullptr);
    // The concrete type is tested first because copying through the base class would slice off
    // what the subclass adds.
    if (const auto *f = dynamic_cast<const DSDurationFormatter *>(formatter))
        return std::make_unique<DSDurationFormatter>(*f);
    if (const auto *f = dynamic_cast<const DSByteCountFormatter *>(formatter))
        return std::make_unique<DSByteCountFormatter>(*f);
    if (const auto *f = dynamic_cast<const DSShortNumberFormatter *>(formatter))
        return std::make_unique<DSShortNumberFormatter>(*f);
    if (const auto *f = dynamic_cast<const DSSmallNumberFormatter *>(formatter))
        return std::make_unique<DSSmallNumberFormatter>(*f);
    return std::make_unique<DSNumberFormatterICU>(*formatter);
}

bool ds_draw_styled_line(QPainter *painter, const DSStyle &style, const std::string &key, const QString &text,
                         int32_t alignment, double x, double y)
{
    const std::optional<DSTextStyle> text_style = style.textStyleForKey(key);
    if (!text_style)
        return false;
    const QColor color = text_style->color;
    ds_draw_text_line(text, alignment, text_style->font(), &color, painter, x, y);
    return true;
}

double ds_styled_line_width(const DSStyle &style, const std::string &key, const QString &text)
{
    const std::optional<DSTextStyle> text_style = style.textStyleForKey(key);
    return text_style ? ds_line_width(text, text_style->font()) : 0;
}

QRectF ds_styled_line_bounds(const DSStyle &style, const std::string &key, const QString &text,
                             int32_t alignment, double x, double y)
{
    const std::optional<DSTextStyle> text_style = style.textStyleForKey(key);
    if (!text_style || text.isNull())
        return QRectF();
    const QFont font = text_style->font();
    const double w = ds_line_width(text, font);
    const QFontMetricsF metrics(font);
    // Alignment 2 centres the text on x, 1 ends it there and other values start it there: 40 wide
    // at x = 100 gives left edges 80, 60 and 100.
    const double left = alignment == 2 ? x - w / 2 : alignment == 1 ? x - w : x;
    return QRectF(left, y - metrics.descent(), w, metrics.ascent() + metrics.descent());
}
