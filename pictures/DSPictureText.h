// Texts of the pictures: numbers through formatters, and lines drawn with a
// text style read by key.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <memory>
#include <string>

class DSNumberFormatterICU;
class DSNumericColumn;
class DSStyle;

// The formatter's text of the value; a text equal to the one of -0 reads
// as the text of 0. A null formatter writes the shortest decimal.
QString ds_picture_string_from_number(const DSNumberFormatterICU *formatter, double value);
// A new formatter of the column's number format; a plain decimal one when
// the column has none.
std::unique_ptr<DSNumberFormatterICU> ds_column_number_formatter(const DSNumericColumn *column);

// A copy of the formatter of the same kind (durations, byte counts and
// short numbers keep their units and styles); a plain decimal one for none.
std::unique_ptr<DSNumberFormatterICU> ds_copy_number_formatter(const DSNumberFormatterICU *formatter);

// Draws one line with the text style of the key; false (nothing drawn)
// when the style has no such key.
bool ds_draw_styled_line(QPainter *painter, const DSStyle &style, const std::string &key, const QString &text,
                         int32_t alignment, double x, double y);
// The width of the text in the key's font; 0 without the key.
double ds_styled_line_width(const DSStyle &style, const std::string &key, const QString &text);
// The rectangle of the text anchored at (x, y) on its baseline, reaching the
// descent below and the ascent above (y upward).
QRectF ds_styled_line_bounds(const DSStyle &style, const std::string &key, const QString &text,
                             int32_t alignment, double x, double y);
