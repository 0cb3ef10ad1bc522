#include "DSDelimiterFormatter.h"

#include "DSAbsoluteTimeFormatter.h"

QValidator::State DSDelimiterFormatter::validate(QString &input, int &) const
{
    return ds_delimiter_text_is_valid(input.toStdU16String()) ? Acceptable : Invalid;
}
