#include "DSHuePickerView.h"

#include "DSColumnFormatController.h"

#include "DSStatDocument.h"

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "ds_hue.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The click test's rings: a central disc of 30 points and rings 20 wide
// around it; the panel lays the wheel out 182 points square.
constexpr double kRingWidth = 20;
constexpr double kRingOffset = 10;
// Wedge 0 of every ring begins this far clockwise from the top.
constexpr double kStartAngle = M_PI / 6;

QColor wedgeColor(double hue)
{
    const ds_color_s c = ds_hsl_to_rgb(hue, 0.6, 0.6);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QColor categoryColor(const DSCategoryColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

std::shared_ptr<DSColumnCategory> selectedCategory(DSColumnFormatController *controller, DSTable **table)
{
    DSStatDocument *document = controller ? controller->document() : nullptr;
    DSTable *active = document ? document->session().activeTable() : nullptr;
    if (table)
        *table = active;
    DSTableWorkingState *state = active ? active->workingState() : nullptr;
    return state ? state->active_column_category() : nullptr;
}

} // namespace

DSHuePickerView::DSHuePickerView(DSColumnFormatController *controller, QWidget *parent)
    : QWidget(parent), controller_(controller)
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
}

double DSHuePickerView::hueAtOffset(double dx, double dy)
{
    const double angle = std::atan2(dx, dy); // from the top, clockwise
    const double r = std::hypot(dx, dy);
    const int ring = int((r - kRingOffset) / kRingWidth);
    const int n = 6 * (ring + 1);
    int k = int(std::floor((angle - kStartAngle) / (2 * M_PI) * n));
    if (k < 0)
        k += n;
    return 1 - (k + 0.5) / n;
}

void DSHuePickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    const QPointF centre = bounds.center();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0.5));
    // The largest pie first; each later one 20 points smaller covers the
    // middle of the one before, leaving three rings and a disc.
    for (int d = 0; d < 4; ++d) {
        const int n = 24 - 6 * d;
        const double r = radius - kRingWidth * d;
        if (r <= 0)
            break;
        const QRectF disc(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        for (int i = 0; i < n; ++i) {
            // Wedges run counter-clockwise; Qt's angles are counter-clockwise
            // from three o'clock in sixteenths of a degree. Wedge i of n has
            // hue (i + 0.5) / n and ends where wedge i - 1 begins.
            const double span = 360.0 / n;
            const double start = 90 - 30 + span * i;
            painter.setBrush(wedgeColor((i + 0.5) / n));
            painter.drawPie(disc, int(std::lround(start * 16)), int(std::lround(span * 16)));
        }
    }
}

void DSHuePickerView::mousePressEvent(QMouseEvent *event)
{
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPointF p = event->position();
    // y grows upward in the wheel's frame.
    pickHue(hueAtOffset(p.x() - bounds.center().x(), bounds.center().y() - p.y()));
}

void DSHuePickerView::pickHue(double hue)
{
    DSTable *table = nullptr;
    std::shared_ptr<DSColumnCategory> category = selectedCategory(controller_, &table);
    if (!category || !table)
        return;
    const std::optional<std::string> label = category->longValue();
    if (!label)
        return;
    table->replaceHueForLabel(*label, hue);
    if (DSStatDocument *document = controller_->document()) {
        // Only the pictures that show a category of this label change.
        document->session().purgeImagesForColumnsDisplayingLabel(*label);
        document->refreshView(nullptr);
    }
    controller_->refreshViewForDocument(controller_->document());
}

DSHueSwatchView::DSHueSwatchView(DSColumnFormatController *controller, QWidget *parent)
    : QWidget(parent), controller_(controller)
{
}

void DSHueSwatchView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    std::shared_ptr<DSColumnCategory> category = selectedCategory(controller_, nullptr);
    if (!category)
        return;
    category->purgeImageAndColors();
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    const double band = inner.height() / 3;
    painter.fillRect(QRectF(inner.left(), inner.top(), inner.width(), band), categoryColor(category->darkColor()));
    painter.fillRect(QRectF(inner.left(), inner.top() + band, inner.width(), band), categoryColor(category->color()));
    painter.fillRect(QRectF(inner.left(), inner.top() + 2 * band, inner.width(), band),
                     categoryColor(category->lightColor()));
}
