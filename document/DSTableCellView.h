#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>


// A cell view that fills itself with its background colour, when it has one,
// before drawing its contents. Setting the colour does not redraw it.
class DSTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit DSTableCellView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return background_color; }
    void setBackgroundColor(const QColor &color) { background_color = color; }

    QAbstractButton *checkBox() const { return check_box; }
    void setCheckBox(QAbstractButton *button) { check_box = button; }
    QWidget *levelIndicator() const { return level_indicator; }
    void setLevelIndicator(QWidget *indicator) { level_indicator = indicator; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor background_color;
    QPointer<QAbstractButton> check_box;
    QPointer<QWidget> level_indicator;
};

// Draws a level indicator (a row of bars for an integer level) centred in a
// cell wider than the indicator itself.
class DSLevelIndicatorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DSLevelIndicatorCell(int maximum_value, QObject *parent = nullptr);

    // The indicator's own size.
    QSize cellSize() const;
    // The frame narrowed to the indicator's width and centred.
    static QRect centredFrame(const QRect &frame, const QSize &cell_size);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int maximum;
};

