#include "DSSourceBox.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

DSSourceBox::DSSourceBox(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    image_view_ = new QLabel(this);
    image_view_->setObjectName(QStringLiteral("source_box_icon"));
    image_view_->setFixedSize(32, 32);
    path_text_field_ = new QLabel(this);
    path_text_field_->setObjectName(QStringLiteral("path_text_field"));
    path_text_field_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line is shortened to fit; it never widens the box.
    path_text_field_->setMinimumWidth(40);
    path_text_field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(image_view_);
    layout->addWidget(path_text_field_, 1);
}

void DSSourceBox::setTruncation(Qt::TextElideMode mode)
{
    truncation_ = mode;
    fitText();
}

void DSSourceBox::refreshView()
{
    image_view_->setVisible(hasImage());
    if (hasImage()) {
        // A desktop without an icon theme still shows a file's shape.
        const QIcon icon = image();
        image_view_->setPixmap((icon.isNull() ? style()->standardIcon(QStyle::SP_FileIcon) : icon).pixmap(32, 32));
    }
    path_text_field_->setVisible(hasStringValue());
    text_ = hasStringValue() ? stringValue() : QString();
    path_text_field_->setToolTip(text_);
    fitText();
}

void DSSourceBox::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitText();
}

void DSSourceBox::fitText()
{
    const int width = path_text_field_->width();
    const QFontMetrics metrics(path_text_field_->font());
    path_text_field_->setText(width > 0 ? metrics.elidedText(text_, truncation_, width) : text_);
}
