#pragma once

#include "DSStatDocumentViewController.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

// One of n equal slots laid side by side in a container view.
class DSStatDocumentIndexedViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    DSStatDocumentIndexedViewController(QWidget *superview, int64_t index, int64_t count, QObject *parent = nullptr);

    // Computes the slot's rectangle in the container: the first W mod n slots
    // are one point wider, so the slots tile the width with no gaps.
    void configureFrameInSuperview(QWidget *superview, int64_t count);

    // The same rule on a width: the slot rectangle of `index` among `count`.
    static QRect slotFrame(int width, int height, int64_t index, int64_t count);

    QWidget *superview() const { return superview_; }
    void setSuperview(QWidget *view) { superview_ = view; }
    int64_t index() const { return index_; }
    void setIndex(int64_t index) { index_ = index; }
    QRect frame() const { return frame_; }
    void setFrame(const QRect &frame) { frame_ = frame; }

private:
    QPointer<QWidget> superview_;
    int64_t index_ = 0;
    QRect frame_;
};
