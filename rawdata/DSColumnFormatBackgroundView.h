#pragma once

#include "DSView.h"
#include "DSWindowDrag.h"

// The Column Format panel's background: a press on it (not on a control)
// moves the panel, through the window system where it can, else by
// following the drag. The panel takes no keys (the document window stays
// active) until one of the fields given to takeKeysFor is pressed, and
// gives them up again when it is deactivated.
class DSColumnFormatBackgroundView : public DSView {
    Q_OBJECT
public:
    explicit DSColumnFormatBackgroundView(QWidget *parent = nullptr);

    void takeKeysFor(const QList<QWidget *> &fields);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void acceptKeys(bool accept);

    DSWindowDrag drag_;
};
