#include "ds_text_drawing.h"

#include <QImage>
#include <QStringList>
#include <QTextLine>

#include <cmath>

namespace {

// Layouts are made against a 72 dpi device so that a point is a unit; the
// painter's transform then scales them like everything else it draws.
QPaintDevice *points_device()
{
    // One image per thread, built on the first call and valid as long as that thread runs. A metre
    // has 39.37 inches, so 2835 dots per metre is 2835 * 0.0254, about 72 per inch.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(2835);   // 72 dpi
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

struct FontMapping {
    const char *postscript;
    const char *family;
    bool bold;
    bool italic;
};

// Names are matched exactly, case included. Weight and slant are separate flags because the family
// name alone does not carry them.
const FontMapping kFonts[] = {
    {"LucidaGrande", "DejaVu Sans", false, false},
    {"LucidaGrande-Regular", "DejaVu Sans", false, false},
    {"LucidaGrande-Bold", "DejaVu Sans", true, false},
    {"TimesNewRomanPS-ItalicMT", "Liberation Serif", false, true},
    {"TimesNewRomanPSMT", "Liberation Serif", false, false},
    {"Menlo-Bold", "DejaVu Sans Mono", true, false},
    {"Menlo-Regular", "DejaVu Sans Mono", false, false},
};

// Lines can be created only between beginLayout and endLayout. The width of 1e9 is far beyond a
// label's length, so the text does not wrap.
QTextLine single_line(QTextLayout &layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
    return line;
}

// Moves the painter to the baseline point and, when its coordinates grow
// upward, turns them so that glyphs stand upright.
void to_baseline(QPainter *painter, QPointF point)
{
    painter->translate(point);
    // A negative determinant means the axes are mirrored, as with y growing upward. The flip comes
    // after the translation, so it turns about the anchor and leaves it in place. A pure rotation
    // keeps the determinant positive and is not flipped. The caller must save and restore the
    // painter.
    if (painter->worldTransform().determinant() < 0)
        painter->scale(1, -1);
}

// The format spans the whole text, so the colour comes from the layout and not from the painter's
// pen.
void set_colour(QTextLayout &layout, const QColor &color)
{
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = int(layout.text().size());
    range.format.setForeground(color);
    layout.setFormats({range});
}

} // namespace

QFont ds_create_font(const QString &postscript_name, double point_size)
{
    QFont font;
    bool mapped = false;
    for (const FontMapping &m : kFonts) {
        if (postscript_name == QLatin1String(m.postscript)) {
            font.setFamilies({QString::fromLatin1(m.family)});
            font.setBold(m.bold);
            font.setItalic(m.italic);
            mapped = true;
            break;
        }
    }
    // Qt tries the families in order, so DejaVu Sans serves only when none of the handwriting
    // faces is installed.
    if (!mapped && postscript_name == QLatin1String("Chalkduster")) {
        font.setFamilies({QStringLiteral("Comic Neue"), QStringLiteral("Z003"), QStringLiteral("URW Chancery L"),
                          QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::Cursive);
        mapped = true;
    }
    if (!mapped)
        font.setFamilies({postscript_name});
    // A size of zero, below zero or NaN fails the comparison and becomes 12 points.
    font.setPointSizeF(point_size > 0 ? point_size : 12);
    return font;
}

std::unique_ptr<QTextLayout> ds_create_line(const QString &text, const QFont &font, const QColor &color)
{
    auto layout = std::make_unique<QTextLayout>(text, font, points_device());
    set_colour(*layout, color);
    single_line(*layout);
    return layout;
}

// The advance includes trailing spaces, unlike the natural width that plan uses for wrapped lines.
double ds_line_width(const QString &text, const QFont &font)
{
    if (text.isNull())
        return 0;
    auto layout = ds_create_line(text, font, Qt::black);
    return layout->lineCount() ? layout->lineAt(0).horizontalAdvance() : 0;
}

QRectF ds_line_bounds(const QString &text, const QFont &font, int32_t alignment, double x, double y)
{
    if (text.isNull())
        return QRectF();
    auto layout = ds_create_line(text, font, Qt::black);
    QTextLine line = layout->lineAt(0);
    double w = line.horizontalAdvance();
    // With x = 100 and a width of 40, centre starts at 80 and right at 60. Any other alignment
    // value counts as left.
    double left = alignment == ds_align_center ? x - w / 2 : alignment == ds_align_right ? x - w : x;
    return QRectF(left, y, w, line.ascent() + line.descent());
}

double ds_draw_text_line(const QString &text, int32_t alignment, const QFont &font, const QColor *color,
                         QPainter *painter, double x, double y, const QTransform &transform)
{
    if (text.isNull() || !painter)
        return 0;
    auto layout = ds_create_line(text, font, color ? *color : QColor(Qt::black));
    QTextLine line = layout->lineAt(0);
    double w = line.horizontalAdvance();
    if (alignment == ds_align_center)
        x -= w / 2;
    else if (alignment == ds_align_right)
        x -= w;
    // The painter already carries the transform, so the anchor is taken back through its inverse
    // and lands on (x, y) when painted. With a shift of 10 to the right, x = 50 becomes 40 here
    // and is painted at 50. For a transform that cannot be inverted, Qt answers the identity.
    QPointF anchor = transform.inverted().map(QPointF(x, y));
    painter->save();
    to_baseline(painter, anchor);
    // Qt places a layout by its top, so it is raised by the ascent to put the baseline on the
    // origin.
    layout->draw(painter, QPointF(-line.x(), -line.y() - line.ascent()));
    painter->restore();
    return w;
}

namespace {

// Lays the text out at the rectangle's width; answers the layout with all
// the lines the text needs.
std::unique_ptr<QTextLayout> wrapped(const QString &text, const QFont &font, const QColor &color, double width)
{
    auto layout = std::make_unique<QTextLayout>(text, font, points_device());
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the rectangle.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    set_colour(*layout, color);
    layout->beginLayout();
    double top = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // The width must be set before the height is read, since it decides which text, and so
        // which fonts, the line holds.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout->endLayout();
    return layout;
}

DSFramedText plan(const QTextLayout &layout, int max_lines, int32_t alignment, const QRectF &rect)
{
    DSFramedText out;
    out.needed_lines = layout.lineCount();
    // The lines that fit the rectangle's height entirely.
    int fit = 0;
    while (fit < layout.lineCount()) {
        QTextLine line = layout.lineAt(fit);
        if (line.y() + line.height() > rect.height() + 1e-9)
            break;
        ++fit;
    }
    int drawn = max_lines > 0 && max_lines < fit ? max_lines : fit;
    // When one line is allowed but the text needs more, the line starts at the left edge even if
    // centring was asked for.
    bool centred = alignment == ds_align_center && !(max_lines == 1 && out.needed_lines > 1);
    double top = rect.y() + rect.height();
    for (int i = 0; i < drawn; ++i) {
        QTextLine line = layout.lineAt(i);
        DSFramedLine f;
        f.start = line.textStart();
        f.length = line.textLength();
        f.width = line.naturalTextWidth();
        f.x = rect.x() + (centred ? (rect.width() - f.width) / 2 : 0);
        // For a rectangle at y = 100 with height 30, a line at 14 with ascent 11 has its baseline
        // at 130 - 14 - 11 = 105.
        f.y = top - line.y() - line.ascent();
        out.lines.push_back(f);
    }
    // The ellipsis marks a cut by max_lines only. With a limit of 3 and room for 2 lines, none is
    // set. Since drawn equals a positive limit here, the list of lines is not empty.
    if (max_lines > 0 && out.needed_lines > max_lines && drawn == max_lines) {
        const DSFramedLine &last = out.lines.back();
        out.ellipsis = true;
        out.ellipsis_x = last.x + last.width;
        out.ellipsis_y = last.y;
    }
    return out;
}

} // namespace

DSFramedText ds_layout_framed_text(const QString &text, int max_lines, int32_t alignment, const QFont &font,
                                   const QRectF &rect)
{
    if (text.isEmpty())
        return DSFramedText();
    auto layout = wrapped(text, font, Qt::black, rect.width());
    return plan(*layout, max_lines, alignment, rect);
}

void ds_draw_framed_text(const QString &text, int max_lines, int32_t alignment, const QFont &font,
                         const QColor *color, QPainter *painter, const QRectF &rect)
{
    if (text.isEmpty() || !painter)
        return;
    QColor colour = color ? *color : QColor(Qt::black);
    auto layout = wrapped(text, font, colour, rect.width());
    DSFramedText framed = plan(*layout, max_lines, alignment, rect);
    for (size_t i = 0; i < framed.lines.size(); ++i) {
        // The plan takes lines from the first without gaps, so index i names the same line in
        // both.
        QTextLine line = layout->lineAt(int(i));
        painter->save();
        to_baseline(painter, QPointF(framed.lines[i].x, framed.lines[i].y));
        line.draw(painter, QPointF(-line.x(), -line.y() - line.ascent()));
        painter->restore();
    }
    if (framed.ellipsis)
        ds_draw_text_line(QStringLiteral("\u2026"), ds_align_left, font, &colour, painter, framed.ellipsis_x,
                          framed.ellipsis_y);
}
