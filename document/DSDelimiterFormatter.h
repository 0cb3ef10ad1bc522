#pragma once

#include <QValidator>

// Keeps a text field to at most one character from space through code 127:
// the fields in which a custom field delimiter is typed. An edit that would
// make anything else is refused.
class DSDelimiterFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override;
};
