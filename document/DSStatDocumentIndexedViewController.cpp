#include "DSStatDocumentIndexedViewController.h"

#include <algorithm>

DSStatDocumentIndexedViewController::DSStatDocumentIndexedViewController(QWidget *superview, int64_t index,
                                                                         int64_t count, QObject *parent)
    : DSStatDocumentViewController(parent), index_(index)
{
    configureFrameInSuperview(superview, count);
}

QRect DSStatDocumentIndexedViewController::slotFrame(int width, int height, int64_t index, int64_t count)
{
    if (count <= 0)
        return QRect(0, 0, 0, height);
    const int64_t w = std::max(width, 0);
    const int64_t q = w / count;
    const int64_t r = w % count;
    const int64_t slot_width = index < r ? q + 1 : q;
    const int64_t x = q * index + std::min(index, r);
    return QRect(int(x), 0, int(slot_width), height);
}

void DSStatDocumentIndexedViewController::configureFrameInSuperview(QWidget *superview, int64_t count)
{
    const int width = superview ? superview->width() : 0;
    const int height = superview ? superview->height() : 0;
    frame_ = slotFrame(width, height, index_, count);
    superview_ = superview;
}
