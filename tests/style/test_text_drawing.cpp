#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "ds_text_drawing.h"

namespace {

// Fonts need a QGuiApplication; the tests run on the offscreen platform.
class TextDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_util_text_drawing";
            static char *argv[] = {name, nullptr};
            app() = std::make_unique<QGuiApplication>(argc, argv);
        }
    }

    static void TearDownTestSuite() { app().reset(); }

    static std::unique_ptr<QGuiApplication> &app()
    {
        static std::unique_ptr<QGuiApplication> instance;
        return instance;
    }

    // A white picture of w x h points whose painter has y growing upward.
    static QImage blank(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    static void flip(QPainter &p, int h)
    {
        p.translate(0, h);
        p.scale(1, -1);
    }

    struct Ink {
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        int count = 0;
    };

    static Ink ink(const QImage &image, QRect area = QRect())
    {
        if (area.isNull())
            area = image.rect();
        Ink k;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 160) {
                    k.left = std::min(k.left, x);
                    k.right = std::max(k.right, x);
                    k.top = std::min(k.top, y);
                    k.bottom = std::max(k.bottom, y);
                    ++k.count;
                }
        return k;
    }
};

} // namespace

TEST_F(TextDrawing, FontsByPostScriptName)
{
    struct Case {
        const char *name;
        const char *family;
        bool bold, italic;
    } cases[] = {
        {"LucidaGrande-Regular", "DejaVu Sans", false, false},
        {"LucidaGrande-Bold", "DejaVu Sans", true, false},
        {"TimesNewRomanPS-ItalicMT", "Liberation Serif", false, true},
        {"Menlo-Bold", "DejaVu Sans Mono", true, false},
    };
    for (const Case &c : cases) {
        QFont font = ds_create_font(QString::fromLatin1(c.name), 11.5);
        QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family)) << c.name;
        EXPECT_EQ(info.bold(), c.bold) << c.name;
        EXPECT_EQ(info.italic(), c.italic) << c.name;
        EXPECT_EQ(font.pointSizeF(), 11.5);
    }
    // The handwriting face falls back to an installed font.
    EXPECT_FALSE(QFontInfo(ds_create_font(QStringLiteral("Chalkduster"), 12)).family().isEmpty());
}

TEST_F(TextDrawing, WidthsAndBoundsAreInPoints)
{
    QFont font = ds_create_font(QStringLiteral("LucidaGrande-Regular"), 20);
    QString text = QStringLiteral("Weight (kg)");
    double w = ds_line_width(text, font);
    // At 72 dpi a point is a pixel.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    EXPECT_NEAR(w, QFontMetricsF(font, &device).horizontalAdvance(text), 1e-6);
    EXPECT_NEAR(ds_line_width(text, ds_create_font(QStringLiteral("LucidaGrande-Regular"), 40)), 2 * w, 0.05 * w);

    QRectF left = ds_line_bounds(text, font, ds_align_left, 100, 50);
    QRectF right = ds_line_bounds(text, font, ds_align_right, 100, 50);
    QRectF centre = ds_line_bounds(text, font, ds_align_center, 100, 50);
    EXPECT_DOUBLE_EQ(left.x(), 100);
    EXPECT_DOUBLE_EQ(right.x(), 100 - w);
    EXPECT_DOUBLE_EQ(centre.x(), 100 - w / 2);
    EXPECT_DOUBLE_EQ(left.y(), 50);
    EXPECT_DOUBLE_EQ(left.width(), w);
    QFontMetricsF metrics(font, &device);
    EXPECT_NEAR(left.height(), metrics.ascent() + metrics.descent(), 1e-6);

    EXPECT_EQ(ds_line_width(QString(), font), 0);
    EXPECT_TRUE(ds_line_bounds(QString(), font, ds_align_left, 1, 2).isNull());
    // An empty text is a text: zero width but a line's height.
    EXPECT_EQ(ds_line_width(QStringLiteral(""), font), 0);
}

TEST_F(TextDrawing, LineStandsUprightOnItsBaseline)
{
    QFont font = ds_create_font(QStringLiteral("LucidaGrande-Regular"), 40);
    for (int32_t alignment : {ds_align_left, ds_align_right, ds_align_center}) {
        QImage image = blank(400, 200);
        double w;
        {
            QPainter p(&image);
            flip(p, 200);
            w = ds_draw_text_line(QStringLiteral("L"), alignment, font, nullptr, &p, 200, 60);
        }
        ASSERT_GT(w, 10);
        Ink k = ink(image);
        ASSERT_GT(k.count, 0);
        // Baseline at y = 60 points up, that is row 140: the glyph sits on it.
        EXPECT_NEAR(k.bottom, 140, 2) << alignment;
        EXPECT_LT(k.top, 140 - 20) << alignment;
        double left = alignment == ds_align_left ? 200 : alignment == ds_align_right ? 200 - w : 200 - w / 2;
        EXPECT_GE(k.left, left - 1) << alignment;
        EXPECT_LE(k.right, left + w + 1) << alignment;
        // Upright, not mirrored: the foot of the L is at the bottom.
        Ink foot = ink(image, QRect(k.left, k.bottom - 3, k.right - k.left + 1, 4));
        Ink head = ink(image, QRect(k.left, k.top, k.right - k.left + 1, 4));
        EXPECT_GT(foot.right - foot.left, 2 * (head.right - head.left)) << alignment;
    }

    // No text: nothing drawn, width 0.
    QImage image = blank(100, 100);
    {
        QPainter p(&image);
        EXPECT_EQ(ds_draw_text_line(QString(), ds_align_left, font, nullptr, &p, 10, 10), 0);
    }
    EXPECT_EQ(ink(image).count, 0);
}

TEST_F(TextDrawing, AnchorThroughTheInverseTransform)
{
    // A label rotated by the caller: its anchor is given in the coordinates
    // before the rotation and lands where it would without it.
    QFont font = ds_create_font(QStringLiteral("LucidaGrande-Regular"), 30);
    QImage image = blank(300, 300);
    QTransform rotation;
    rotation.rotate(90);
    {
        QPainter p(&image);
        flip(p, 300);
        p.setTransform(rotation, true);
        ds_draw_text_line(QStringLiteral("Ax"), ds_align_left, font, nullptr, &p, 150, 150, rotation);
    }
    Ink k = ink(image);
    ASSERT_GT(k.count, 0);
    // Rotated a quarter turn counter-clockwise: the text runs upward from
    // the anchor (row 150) and lies left of x = 150.
    EXPECT_LE(k.bottom, 152);
    EXPECT_LT(k.top, 150 - 20);
    EXPECT_LE(k.right, 152);
    EXPECT_GT(k.right - k.left, 10);
}

TEST_F(TextDrawing, FramedTextLinesAndEllipsis)
{
    QFont font = ds_create_font(QStringLiteral("LucidaGrande-Regular"), 12);
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    QRectF rect(10, 10, 90, 200);

    DSFramedText all = ds_layout_framed_text(text, 0, ds_align_left, font, rect);
    ASSERT_GE(all.needed_lines, 4);
    EXPECT_EQ(int(all.lines.size()), all.needed_lines);
    EXPECT_FALSE(all.ellipsis);
    // Lines from the top of the rectangle down, left-aligned.
    for (size_t i = 0; i < all.lines.size(); ++i) {
        EXPECT_DOUBLE_EQ(all.lines[i].x, 10);
        EXPECT_LT(all.lines[i].y, 210);
        if (i > 0) {
            EXPECT_LT(all.lines[i].y, all.lines[i - 1].y);
        }
    }

    DSFramedText two = ds_layout_framed_text(text, 2, ds_align_center, font, rect);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_TRUE(two.ellipsis);
    EXPECT_DOUBLE_EQ(two.ellipsis_x, two.lines[1].x + two.lines[1].width);
    EXPECT_DOUBLE_EQ(two.ellipsis_y, two.lines[1].y);
    EXPECT_NEAR(two.lines[0].x, 10 + (90 - two.lines[0].width) / 2, 1e-9);

    // One line allowed for a longer text: left-aligned even when centred.
    DSFramedText one = ds_layout_framed_text(text, 1, ds_align_center, font, rect);
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(one.lines[0].x, 10);
    EXPECT_TRUE(one.ellipsis);

    // A rectangle two lines high holds two lines whatever the maximum.
    double line_height = all.lines[0].y - all.lines[1].y;
    DSFramedText short_rect = ds_layout_framed_text(text, 0, ds_align_left, font, QRectF(0, 0, 90, 2.5 * line_height));
    EXPECT_EQ(short_rect.lines.size(), 2u);
    EXPECT_FALSE(short_rect.ellipsis);

    // Drawn: ink within the rectangle's two lines plus the ellipsis.
    QImage image = blank(200, 220);
    {
        QPainter p(&image);
        flip(p, 220);
        QColor red(Qt::red);
        ds_draw_framed_text(text, 2, ds_align_left, font, &red, &p, rect);
    }
    Ink k = ink(image);
    ASSERT_GT(k.count, 0);
    EXPECT_GE(k.top, 220 - 210 - 1);
    EXPECT_LT(k.bottom, 220 - int(two.lines[1].y) + 6);
    EXPECT_GE(k.left, 9);
    // In the colour given.
    int red = 0, other = 0;
    for (int y = k.top; y <= k.bottom; ++y)
        for (int x = k.left; x <= k.right; ++x) {
            QRgb c = image.pixel(x, y);
            if (qGray(c) < 160)
                (qRed(c) > 2 * qGreen(c) + 40 ? red : other)++;
        }
    EXPECT_GT(red, 10 * other);
}
