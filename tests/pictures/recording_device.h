#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

// A paint device that keeps what is drawn on it instead of pixels: each
// text with the point its baseline starts at, each stroked or filled shape
// with its bounds and the pen and brush in force. Positions are in the
// pictures' frame (points, y upward from the device's bottom edge), so a
// test reads them against a Part's geometry.
class RecordingDevice : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at;
    };
    struct Shape {
        QRectF bounds;
        QPen pen;
        QBrush brush;
        bool line = false;   // a line segment rather than an area
    };

    explicit RecordingDevice(QSizeF size);
    ~RecordingDevice() override;
    QPaintEngine *paintEngine() const override;

    std::vector<Text> texts;
    std::vector<Shape> shapes;
    // The texts that contain the fragment.
    std::vector<Text> textsContaining(const QString &fragment) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    friend class RecordingEngine;
    QSizeF size_;
    std::unique_ptr<QPaintEngine> engine_;
};

// A painter on the device with y upward, as the views hand their painters
// to the painters.
void ds_begin_upward(QPainter &painter, RecordingDevice &device);
