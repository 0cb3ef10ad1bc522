#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>

class QLabel;

// A box that shows a data source as an icon and one line of text; the
// subclasses say what to show. The line is shortened to the box's width,
// at its head unless the subclass chooses another place.
class DSSourceBox : public QFrame {
    Q_OBJECT
public:
    explicit DSSourceBox(QWidget *parent = nullptr);

    virtual bool hasImage() const { return false; }
    virtual QIcon image() const { return {}; }
    virtual bool hasStringValue() const { return false; }
    virtual QString stringValue() const { return {}; }
    void refreshView();

    // The whole line, before it is shortened to fit.
    QString text() const { return text_; }
    QLabel *pathTextField() const { return path_text_field_; }
    QLabel *imageView() const { return image_view_; }

protected:
    void setTruncation(Qt::TextElideMode mode);
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();
    QLabel *image_view_ = nullptr;
    QLabel *path_text_field_ = nullptr;
    QString text_;
    Qt::TextElideMode truncation_ = Qt::ElideLeft;
};
