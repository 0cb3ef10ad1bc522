#include "DSAbsoluteTimeFormatter.h"

#include "DSDateFormatterICU.h"
#include "DSTimeZone.h"

DSAbsoluteTimeFormatter::DSAbsoluteTimeFormatter() : formatter_(std::make_unique<DSDateFormatterICU>())
{
    formatter_->setTimeZone(DSTimeZone::GMT());
}

DSAbsoluteTimeFormatter::DSAbsoluteTimeFormatter(const std::string &localeIdentifier)
    : formatter_(std::make_unique<DSDateFormatterICU>(localeIdentifier, DSTimeZone::GMT()))
{
}

DSAbsoluteTimeFormatter::~DSAbsoluteTimeFormatter() = default;

std::string DSAbsoluteTimeFormatter::formatForTemplate(const std::string &skeleton)
{
    auto found = template2format_.find(skeleton);
    if (found != template2format_.end())
        return found->second;
    std::string pattern = DSDateFormatterICU::dateFormatFromTemplate(skeleton, formatter_->localeIdentifier());
    template2format_.emplace(skeleton, pattern);
    return pattern;
}

std::string DSAbsoluteTimeFormatter::formattedStringForTime(double time, const std::string &pattern)
{
    formatter_->setDateFormat(pattern);
    return formatter_->stringFromDate(time);
}

std::string DSAbsoluteTimeFormatter::formattedStringForTemplate(double time, const std::string &skeleton)
{
    return formattedStringForTime(time, formatForTemplate(skeleton));
}

bool ds_delimiter_text_is_valid(const std::u16string &proposed)
{
    return proposed.empty() || (proposed.size() == 1 && proposed[0] >= 32 && proposed[0] <= 127);
}
