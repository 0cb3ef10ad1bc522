#pragma once

#include "DSWindowDrag.h"

#include <QTabWidget>

// The Column Format panel's tab view: a press on its own area (beside the
// tabs, not on a page's controls) moves the panel, as its background does.
class DSFormattingTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit DSFormattingTabView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DSWindowDrag drag_;
};
