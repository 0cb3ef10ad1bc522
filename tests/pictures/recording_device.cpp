/*
 * Turns QPainter calls into lists of texts and shapes that tests can inspect. The engine maps each
 * primitive through the painter's combined transform to device coordinates, flips y, and appends
 * the result to the owning device's public vectors. Nothing here clears those vectors, so a second
 * painting on the same device adds to the first. A painter started with ds_begin_upward has the
 * opposite flip in its transform, so the recorded positions match the coordinates the caller drew
 * with.
 */
#include "recording_device.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features makes QPainter hand over primitives untransformed instead of emulating
    // what is lacking, which is why each draw method applies the transform itself.
    explicit RecordingEngine(RecordingDevice *device) : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Nothing is cached here, since record() reads the pen and brush from the painter at the
    // moment of drawing.
    void updateState(const QPaintEngineState &) override {}

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        device_->texts.push_back({item.text(), upward(painter()->combinedTransform().map(p))});
    }
    // The bounds are those of the geometry alone; the pen's width is not added. A path counts as
    // an area even if it is one straight segment.
    void drawPath(const QPainterPath &path) override { record(painter()->combinedTransform().map(path).boundingRect(), false); }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << points[i];
        record(painter()->combinedTransform().map(polygon).boundingRect(), false);
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(painter()->combinedTransform().mapRect(rects[i]), false);
    }
    void drawEllipse(const QRectF &r) override { record(painter()->combinedTransform().mapRect(r), false); }
    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QLineF l = painter()->combinedTransform().map(lines[i]);
            // normalized() keeps width and height from being negative for lines drawn leftwards or
            // upwards. A horizontal or vertical line still has a zero height or width, so its
            // bounds count as empty.
            record(QRectF(l.p1(), l.p2()).normalized(), true);
        }
    }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
    {
        record(painter()->combinedTransform().mapRect(r), false);
    }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        record(painter()->combinedTransform().mapRect(r), false);
    }

private:
    QPointF upward(QPointF p) const { return QPointF(p.x(), device_->size_.height() - p.y()); }
    void record(const QRectF &device_rect, bool line)
    {
        // After the flip the device bottom edge becomes the smallest y. On a device 60 high, a
        // rectangle from device y 10 to 30 is stored with y 30 and height 20, reaching up to 50.
        const QRectF r(device_rect.x(), device_->size_.height() - device_rect.bottom(), device_rect.width(),
                       device_rect.height());
        device_->shapes.push_back({r, painter()->pen(), painter()->brush(), line});
    }
    // Not owned: the device owns this engine and so outlives it.
    RecordingDevice *device_;
};

RecordingDevice::RecordingDevice(QSizeF size) : size_(size), engine_(std::make_unique<RecordingEngine>(this)) {}

RecordingDevice::~RecordingDevice() = default;

QPaintEngine *RecordingDevice::paintEngine() const { return engine_.get(); }

int RecordingDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return int(size_.width());
    case PdmHeight: return int(size_.height());
    // At 72 dots per inch one unit is one point, so a width of 640 gives 225.8 mm, cut to 225.
    case PdmWidthMM: return int(size_.width() * 25.4 / 72);
    case PdmHeightMM: return int(size_.height() * 25.4 / 72);
    case PdmNumColors: return 0x7fffffff;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 72;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
}

std::vector<RecordingDevice::Text> RecordingDevice::textsContaining(const QString &fragment) const
{
    std::vector<Text> out;
    for (const Text &t : texts)
        if (t.text.contains(fragment))
            out.push_back(t);
    return out;
}

void ds_begin_upward(QPainter &painter, RecordingDevice &device)
{
    painter.begin(&device);
    // Translating before scaling gives device y = height - y: on a height of 60, y 10 lands at 50
    // and is recorded as 10 again. height() is the whole-number metric, so the two flips cancel
    // exactly for whole-number heights. The caller ends the painter.
    painter.translate(0, device.height());
    painter.scale(1, -1);
}
