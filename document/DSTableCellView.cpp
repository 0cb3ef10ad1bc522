#include "DSTableCellView.h"

#include <QPaintEvent>
#include <QPainter>

DSTableCellView::DSTableCellView(QWidget *parent) : QWidget(parent) {}

void DSTableCellView::paintEvent(QPaintEvent *event)
{
    if (background_color.isValid()) {
        QPainter painter(this);
        painter.fillRect(event->rect(), background_color);
    }
    QWidget::paintEvent(event);
}

DSLevelIndicatorCell::DSLevelIndicatorCell(int maximum_value, QObject *parent)
    : QStyledItemDelegate(parent), maximum(maximum_value > 0 ? maximum_value : 1)
{
}

QSize DSLevelIndicatorCell::cellSize() const
{
    return QSize(maximum * 6, 12);
}

QRect DSLevelIndicatorCell::centredFrame(const QRect &frame, const QSize &cell_size)
{
    if (frame.width() <= cell_size.width())
        return frame;
    const int excess = frame.width() - cell_size.width();
    return QRect(frame.x() + excess / 2, frame.y(), cell_size.width(), frame.height());
}

void DSLevelIndicatorCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, QModelIndex());
    const QRect frame = centredFrame(option.rect, cellSize());
    const int level = qBound(0, index.data(Qt::DisplayRole).toInt(), maximum);
    const int bar = frame.width() / maximum;
    const int height = qMin(frame.height(), cellSize().height());
    const int top = frame.y() + (frame.height() - height) / 2;
    painter->save();
    for (int i = 0; i < maximum; ++i) {
        const QRect r(frame.x() + i * bar + 1, top, bar - 2, height);
        if (i < level)
            painter->fillRect(r, option.palette.color(QPalette::Highlight));
        else
            painter->fillRect(r, option.palette.color(QPalette::Midlight));
    }
    painter->restore();
}

QSize DSLevelIndicatorCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return cellSize();
}
