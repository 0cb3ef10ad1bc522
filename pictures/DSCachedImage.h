// A picture that a column or category keeps until its inputs change: the
// bitmap and the size it is shown at, in points.
#pragma once

#include <QImage>
#include <QSizeF>

class DSCachedImage {
public:
    DSCachedImage(QImage image, QSizeF size) : image_(std::move(image)), size_(size) {}
    const QImage &image() const { return image_; }
    QSizeF size() const { return size_; }

private:
    QImage image_;
    QSizeF size_;
};
