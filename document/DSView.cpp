#include "DSView.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

DSView::DSView(QWidget *parent) : QWidget(parent) {}

QColor DSView::labelColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QColor DSView::tertiaryLabelColor()
{
    QColor color = labelColor();
    color.setAlphaF(0.26);
    return color;
}

namespace {

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

bool isControl(QWidget *view)
{
    return qobject_cast<QAbstractButton *>(view) || qobject_cast<QAbstractSlider *>(view) ||
           qobject_cast<QAbstractSpinBox *>(view) || qobject_cast<QComboBox *>(view);
}

void applyEnabled(QWidget *view, bool enable)
{
    const QColor color = enable ? DSView::labelColor() : DSView::tertiaryLabelColor();
    if (auto *field = qobject_cast<QLineEdit *>(view)) {
        if (field->hasFrame())
            field->setReadOnly(!enable);
        setTextColor(field, color);
        return;
    }
    if (auto *label = qobject_cast<QLabel *>(view)) {
        setTextColor(label, color);
        return;
    }
    if (isControl(view)) {
        view->setEnabled(enable);
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(view)) {
        if (!enable) {
            setTextColor(text, color);
            text->setReadOnly(true);
            text->setTextInteractionFlags(Qt::NoTextInteraction);
        } else if (text->isReadOnly()) {
            setTextColor(text, color);
            text->setReadOnly(false);
            text->setTextInteractionFlags(Qt::TextEditorInteraction);
        }
        return;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(view)) {
        if (!enable) {
            setTextColor(text, color);
            text->setReadOnly(true);
            text->setTextInteractionFlags(Qt::NoTextInteraction);
        } else if (text->isReadOnly()) {
            setTextColor(text, color);
            text->setReadOnly(false);
            text->setTextInteractionFlags(Qt::TextEditorInteraction);
        }
        return;
    }
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        applyEnabled(child, enable);
}

} // namespace

void DSView::disableViewAndSubviews(QWidget *view)
{
    if (view)
        applyEnabled(view, false);
}

void DSView::enableViewAndSubviews(QWidget *view)
{
    if (view)
        applyEnabled(view, true);
}

DSDarkView::DSDarkView(QWidget *parent) : DSView(parent) {}

QColor DSDarkView::fillColor()
{
    return QColor::fromRgbF(0.3, 0.3, 0.3, 1.0);
}

void DSDarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
}

void DSDarkView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (QWindow *handle = window()->windowHandle()) {
            if (handle->startSystemMove()) {
                event->accept();
                return;
            }
        }
    }
    DSView::mousePressEvent(event);
}
