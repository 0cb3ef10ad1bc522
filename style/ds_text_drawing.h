#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTransform>

#include <memory>
#include <vector>

// Measuring and drawing short texts (labels, values, titles) in the
// pictures' coordinates: points, y growing upward (the painter layer flips
// once; a painter that does not flip works too). Sizes are in points, one
// point a unit of the painter's coordinates. A null QString stands for no
// text; a null colour pointer for black.

// Alignment of a line to its anchor on the baseline.
enum : int32_t {
    ds_align_left = 0,
    ds_align_right = 1,
    ds_align_center = 2,
};

// A font by its PostScript name, mapped to the installed fonts
// (LucidaGrande to DejaVu Sans, TimesNewRomanPS-ItalicMT to Liberation Serif
// Italic, Menlo-Bold to DejaVu Sans Mono Bold, Chalkduster to a handwriting
// face when one is installed); other names are taken as family names.
QFont ds_create_font(const QString &postscript_name, double point_size);

// One line of text in the font and colour, laid out in points.
std::unique_ptr<QTextLayout> ds_create_line(const QString &text, const QFont &font, const QColor &color);

// Typographic width of the text as one line; 0 for no text.
double ds_line_width(const QString &text, const QFont &font);

// The rectangle of the text drawn as one line anchored at (x, y): origin at
// the anchor moved left by the alignment, height ascent + descent; the null
// rectangle for no text.
QRectF ds_line_bounds(const QString &text, const QFont &font, int32_t alignment, double x, double y);

// Draws one line anchored at (x, y), the anchor taken through the inverse of
// `transform` (the transform the caller applied to the painter, for rotated
// labels). Returns the width; 0, drawing nothing, for no text.
double ds_draw_text_line(const QString &text, int32_t alignment, const QFont &font, const QColor *color,
                         QPainter *painter, double x, double y, const QTransform &transform = QTransform());

// How ds_draw_framed_text places a text in a rectangle: the lines that fit
// (at most max_lines when that is above 0), each with its part of the text,
// its baseline-left point and width, and where the ellipsis goes when the
// text needs more lines than drawn.
struct DSFramedLine {
    int start = 0;    // in QString units
    int length = 0;
    double x = 0;     // baseline-left point, painter coordinates
    double y = 0;
    double width = 0;
};

struct DSFramedText {
    std::vector<DSFramedLine> lines;
    int needed_lines = 0;   // lines the whole text needs at the rectangle's width
    bool ellipsis = false;
    double ellipsis_x = 0, ellipsis_y = 0;
};

DSFramedText ds_layout_framed_text(const QString &text, int max_lines, int32_t alignment, const QFont &font,
                                   const QRectF &rect);

// Draws the text wrapped into the rectangle (origin at its lower left): at
// most max_lines lines (0 for no limit), centred for alignment 2 unless a
// single line is allowed for a longer text, and "…" after the last line
// drawn when text is left over.
void ds_draw_framed_text(const QString &text, int max_lines, int32_t alignment, const QFont &font,
                         const QColor *color, QPainter *painter, const QRectF &rect);
