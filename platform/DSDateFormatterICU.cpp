#include "DSDateFormatterICU.h"

#include "DSCalendar.h"
#include "DSLocale.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <cmath>

namespace {

constexpr double kReferenceDateUnixMillis = 978307200000.0;

// Formats of a locale whose own calendar is another one must still use
// the Gregorian one's names and eras.
icu::Locale gregorian_locale(const std::string &identifier)
{
    icu::Locale locale(identifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

std::string utf8(const icu::UnicodeString &s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::DateFormat::EStyle icu_style(int style)
{
    switch (style) {
    case DSDateFormatterICU::ShortStyle: return icu::DateFormat::kShort;
    case DSDateFormatterICU::MediumStyle: return icu::DateFormat::kMedium;
    case DSDateFormatterICU::LongStyle: return icu::DateFormat::kLong;
    case DSDateFormatterICU::FullStyle: return icu::DateFormat::kFull;
    default: return icu::DateFormat::kNone;
    }
}

} // namespace

DSDateFormatterICU::DSDateFormatterICU() : DSDateFormatterICU(DSLocale::currentLocaleIdentifier()) {}

DSDateFormatterICU::DSDateFormatterICU(const std::string &localeIdentifier, const DSTimeZone &timeZone)
    : locale_(localeIdentifier), zone_(timeZone)
{
}

DSDateFormatterICU::DSDateFormatterICU(const DSDateFormatterICU &other)
    : locale_(other.locale_), zone_(other.zone_), dateStyle_(other.dateStyle_), timeStyle_(other.timeStyle_),
      pattern_(other.pattern_)
{
}

DSDateFormatterICU &DSDateFormatterICU::operator=(const DSDateFormatterICU &other)
{
    if (this != &other) {
        std::lock_guard<std::mutex> lock(mutex_);
        locale_ = other.locale_;
        zone_ = other.zone_;
        dateStyle_ = other.dateStyle_;
        timeStyle_ = other.timeStyle_;
        pattern_ = other.pattern_;
        format_.reset();
    }
    return *this;
}

DSDateFormatterICU::~DSDateFormatterICU() = default;

std::string DSDateFormatterICU::dateFormatFromTemplate(const std::string &skeleton, const std::string &localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(gregorian_locale(localeIdentifier), status));
    if (U_FAILURE(status) || !generator)
        return std::string();
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status))
        return std::string();
    return utf8(pattern);
}

void DSDateFormatterICU::setLocaleIdentifier(const std::string &identifier)
{
    std::lock_guard<std::mutex> lock(mutex_);
    locale_ = identifier;
    format_.reset();
    if (dateStyle_ != NoStyle || timeStyle_ != NoStyle)
        patternFromStyles();
}

void DSDateFormatterICU::setTimeZone(const DSTimeZone &zone)
{
    std::lock_guard<std::mutex> lock(mutex_);
    zone_ = zone;
    format_.reset();
}

void DSDateFormatterICU::patternFromStyles()
{
    if (dateStyle_ == NoStyle && timeStyle_ == NoStyle) {
        pattern_.clear();
        return;
    }
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu_style(dateStyle_), icu_style(timeStyle_), gregorian_locale(locale_)));
    auto *simple = dynamic_cast<icu::SimpleDateFormat *>(format.get());
    icu::UnicodeString pattern;
    if (simple)
        simple->toPattern(pattern);
    pattern_ = utf8(pattern);
}

void DSDateFormatterICU::setDateStyle(int style)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dateStyle_ = style >= NoStyle && style <= FullStyle ? style : NoStyle;
    patternFromStyles();
    format_.reset();
}

void DSDateFormatterICU::setTimeStyle(int style)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeStyle_ = style >= NoStyle && style <= FullStyle ? style : NoStyle;
    patternFromStyles();
    format_.reset();
}

void DSDateFormatterICU::setDateFormat(const std::string &pattern)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pattern_ = pattern;
    format_.reset();
}

void DSDateFormatterICU::setLocalizedDateFormatFromTemplate(const std::string &skeleton)
{
    std::string pattern = dateFormatFromTemplate(skeleton, localeIdentifier());
    setDateFormat(pattern);
}

icu::SimpleDateFormat *DSDateFormatterICU::formatter() const
{
    if (format_)
        return format_.get();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = gregorian_locale(locale_);
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::GregorianCalendar> calendar = ds_make_proleptic_gregorian_calendar(zone_.icuTimeZone(), locale_.c_str());
    if (!calendar)
        return nullptr;
    format->adoptCalendar(calendar.release());
    format->setLenient(false);
    format_ = std::move(format);
    return format_.get();
}

std::string DSDateFormatterICU::stringFromDate(double absoluteTime) const
{
    if (!std::isfinite(absoluteTime))
        return std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    icu::SimpleDateFormat *format = formatter();
    if (!format)
        return std::string();
    icu::UnicodeString out;
    format->format(absoluteTime * 1000.0 + kReferenceDateUnixMillis, out);
    return utf8(out);
}

std::optional<double> DSDateFormatterICU::dateFromString(std::string_view text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    icu::SimpleDateFormat *format = formatter();
    if (!format || pattern_.empty())
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    UDate date = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return (date - kReferenceDateUnixMillis) / 1000.0;
}
