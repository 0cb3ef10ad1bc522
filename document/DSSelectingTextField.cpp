#include "DSSelectingTextField.h"

#include <QAbstractButton>

DSSelectingTextField::DSSelectingTextField(QWidget *parent) : QLineEdit(parent) {}

void DSSelectingTextField::focusInEvent(QFocusEvent *event)
{
    if (matrix_) {
        if (QAbstractButton *button = matrix_->button(-1))
            button->setChecked(true);
    }
    QLineEdit::focusInEvent(event);
}
