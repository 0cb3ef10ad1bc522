#include "DSApplicationIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap ds_application_icon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    QLinearGradient background(0, 0, 0, s);
    background.setColorAt(0, QColor(0x2f, 0x5d, 0x8a));
    background.setColorAt(1, QColor(0x1b, 0x36, 0x52));
    painter.fillPath(tile, background);
    // Bars in the histogram fill colour of the pictures, rising left to right.
    const QColor bar(0xe7, 0x6f, 0x51);
    const double heights[3] = {0.30, 0.52, 0.72};
    const double width = s * 0.18;
    for (int i = 0; i < 3; ++i) {
        const double x = s * 0.19 + i * (width + s * 0.05);
        const double h = s * heights[i];
        painter.fillRect(QRectF(x, s * 0.82 - h, width, h), bar);
    }
    painter.setPen(QPen(QColor(0xf4, 0xf1, 0xde), s * 0.03));
    painter.drawLine(QPointF(s * 0.14, s * 0.82), QPointF(s * 0.86, s * 0.82));
    return pixmap;
}
