#pragma once

#include <QWidget>

// The plain view of the application's windows, with the enabling and
// disabling of whole view trees that sheets and panes use.
class DSView : public QWidget {
    Q_OBJECT
public:
    explicit DSView(QWidget *parent = nullptr);

    // Input fields become read-only (or editable) and take the tertiary (or
    // normal) label colour; labels only change colour; other controls are
    // disabled (or enabled); any other view passes it on to its children.
    static void disableViewAndSubviews(QWidget *view);
    static void enableViewAndSubviews(QWidget *view);

    // The colours of enabled and disabled text.
    static QColor labelColor();
    static QColor tertiaryLabelColor();
};

// A dark strip that the window can be dragged by.
class DSDarkView : public DSView {
    Q_OBJECT
public:
    explicit DSDarkView(QWidget *parent = nullptr);

    static QColor fillColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
