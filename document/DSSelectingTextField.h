#pragma once

#include <QButtonGroup>
#include <QLineEdit>
#include <QPointer>

// A text field beside a group of radio buttons: clicking into it selects the
// button with id -1 of the group.
class DSSelectingTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit DSSelectingTextField(QWidget *parent = nullptr);
    QButtonGroup *matrix() const { return matrix_; }
    void setMatrix(QButtonGroup *matrix) { matrix_ = matrix; }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QPointer<QButtonGroup> matrix_;
};
