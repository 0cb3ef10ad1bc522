#include "DSNumberFormatterICU.h"

#include "DSLocale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::string utf8(const icu::UnicodeString &s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString unicode(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

// The part of a pattern before its first unquoted ';', and after it.
void split_pattern(const std::string &pattern, std::string *positive, std::string *negative)
{
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '\'')
            quoted = !quoted;
        else if (pattern[i] == ';' && !quoted) {
            *positive = pattern.substr(0, i);
            *negative = pattern.substr(i + 1);
            return;
        }
    }
    *positive = pattern;
    negative->clear();
}

// The digits of a pattern without its affixes ("#,##0.###" of "¤#,##0.###").
std::string pattern_core(const std::string &pattern)
{
    const char *digits = "#0123456789@";
    size_t first = pattern.find_first_of("#0123456789@,.");
    size_t last = pattern.find_last_of(digits);
    if (first == std::string::npos || last == std::string::npos || last < first)
        return "#";
    return pattern.substr(first, last - first + 1);
}

// An affix as a pattern writes it: characters with a meaning in patterns
// are quoted, except the percent and per-mille signs, which mean the same
// in either half of a pattern.
std::string quoted_affix(const std::string &affix)
{
    std::string out;
    for (char c : affix) {
        if (c == '\'') {
            out += "''";
        } else if (c != '\0' && std::strchr("#0123456789@.,;-+E*", c)) {
            out += '\'';
            out += c;
            out += '\'';
        } else {
            out += c;
        }
    }
    return out;
}

bool valid_pattern(const std::string &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormat probe(unicode(pattern), status);
    return U_SUCCESS(status);
}

// The power of ten of a multiplier that is one, else 0 with false.
bool power_of_ten(double m, int *exponent)
{
    if (!(m > 0))
        return false;
    double e = std::round(std::log10(m));
    if (std::fabs(e) > 300 || std::pow(10.0, e) != m)
        return false;
    *exponent = int(e);
    return true;
}

} // namespace

DSNumberFormatterICU::DSNumberFormatterICU() : DSNumberFormatterICU(DSLocale::currentLocaleIdentifier()) {}

DSNumberFormatterICU::DSNumberFormatterICU(const std::string &localeIdentifier) : locale_(localeIdentifier) {}

void DSNumberFormatterICU::copySettings(const DSNumberFormatterICU &o)
{
    locale_ = o.locale_;
    style_ = o.style_;
    grouping_ = o.grouping_;
    minimumInteger_ = o.minimumInteger_;
    minimumExponent_ = o.minimumExponent_;
    minimumFraction_ = o.minimumFraction_;
    maximumFraction_ = o.maximumFraction_;
    significant_ = o.significant_;
    minimumSignificant_ = o.minimumSignificant_;
    maximumSignificant_ = o.maximumSignificant_;
    multiplier_ = o.multiplier_;
    positivePattern_ = o.positivePattern_;
    negativePattern_ = o.negativePattern_;
    positivePrefix_ = o.positivePrefix_;
    positiveSuffix_ = o.positiveSuffix_;
    negativePrefix_ = o.negativePrefix_;
    negativeSuffix_ = o.negativeSuffix_;
    padding_ = o.padding_;
    padPosition_ = o.padPosition_;
    formatWidth_ = o.formatWidth_;
    currency_ = o.currency_;
}

DSNumberFormatterICU::DSNumberFormatterICU(const DSNumberFormatterICU &other)
{
    std::lock_guard<std::mutex> lock(other.mutex_);
    copySettings(other);
}

DSNumberFormatterICU &DSNumberFormatterICU::operator=(const DSNumberFormatterICU &other)
{
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        copySettings(other);
        changed();
    }
    return *this;
}

DSNumberFormatterICU::~DSNumberFormatterICU() = default;

void DSNumberFormatterICU::changed()
{
    format_.reset();
}

icu::NumberFormat *DSNumberFormatterICU::formatter() const
{
    if (format_)
        return format_.get();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(locale_.c_str());
    if (style_ == SpellOutStyle) {
        auto spell = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale, status);
        if (U_FAILURE(status))
            return nullptr;
        format_ = std::move(spell);
        return format_.get();
    }
    UNumberFormatStyle icuStyle = UNUM_DECIMAL;
    switch (style_) {
    case CurrencyStyle: icuStyle = UNUM_CURRENCY; break;
    case PercentStyle: icuStyle = UNUM_PERCENT; break;
    case ScientificStyle: icuStyle = UNUM_SCIENTIFIC; break;
    default: break;
    }
    std::unique_ptr<icu::NumberFormat> created(icu::NumberFormat::createInstance(locale, icuStyle, status));
    auto *df = dynamic_cast<icu::DecimalFormat *>(created.get());
    if (U_FAILURE(status) || !df)
        return nullptr;
    if (style_ < DecimalStyle || style_ > SpellOutStyle) {
        // No style: whole numbers without grouping.
        df->setGroupingUsed(false);
        df->setMinimumFractionDigits(0);
        df->setMaximumFractionDigits(0);
    }
    if (positivePattern_ || negativePattern_) {
        std::string positive = positivePattern_.value_or(std::string());
        if (!positivePattern_) {
            icu::UnicodeString current;
            df->toPattern(current);
            std::string negative;
            split_pattern(utf8(current), &positive, &negative);
        }
        std::string full = negativePattern_ ? positive + ";" + *negativePattern_ : positive;
        UErrorCode patternStatus = U_ZERO_ERROR;
        df->applyPattern(unicode(full), patternStatus);
    }
    if (currency_ && currency_->size() == 3) {
        char16_t code[4] = {char16_t((*currency_)[0]), char16_t((*currency_)[1]), char16_t((*currency_)[2]), 0};
        UErrorCode currencyStatus = U_ZERO_ERROR;
        df->setCurrency(code, currencyStatus);
    }
    if (grouping_)
        df->setGroupingUsed(*grouping_);
    if (style_ == ScientificStyle && minimumExponent_ && *minimumExponent_ > 0) {
        // Locales differ ("#E0", "0.000000E+000"): one integer digit, so the
        // fraction digits are the digits after the point.
        df->setMinimumIntegerDigits(1);
        df->setMaximumIntegerDigits(1);
        df->setExponentSignAlwaysShown(true);
        df->setMinimumExponentDigits(int8_t(*minimumExponent_));
    }
    if (minimumInteger_)
        df->setMinimumIntegerDigits(*minimumInteger_);
    if (minimumFraction_)
        df->setMinimumFractionDigits(*minimumFraction_);
    if (maximumFraction_)
        df->setMaximumFractionDigits(*maximumFraction_);
    if (significant_)
        df->setSignificantDigitsUsed(*significant_);
    if (minimumSignificant_)
        df->setMinimumSignificantDigits(*minimumSignificant_);
    if (maximumSignificant_)
        df->setMaximumSignificantDigits(*maximumSignificant_);
    if (positivePrefix_)
        df->setPositivePrefix(unicode(*positivePrefix_));
    if (positiveSuffix_)
        df->setPositiveSuffix(unicode(*positiveSuffix_));
    if (negativePrefix_)
        df->setNegativePrefix(unicode(*negativePrefix_));
    if (negativeSuffix_)
        df->setNegativeSuffix(unicode(*negativeSuffix_));
    if (padding_ && !padding_->empty())
        df->setPadCharacter(unicode(*padding_));
    if (padPosition_)
        df->setPadPosition(icu::DecimalFormat::EPadPosition(*padPosition_));
    if (formatWidth_)
        df->setFormatWidth(*formatWidth_);
    format_ = std::move(created);
    return format_.get();
}

std::optional<std::string> DSNumberFormatterICU::stringFromNumber(double number) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    icu::NumberFormat *format = formatter();
    if (!format)
        return std::nullopt;
    int exponent = 0;
    if (multiplier_) {
        // Dividing by 1000 is exact where multiplying by 0.001 is not.
        if (power_of_ten(*multiplier_, &exponent) && exponent < 0)
            number /= std::pow(10.0, -exponent);
        else
            number *= *multiplier_;
    }
    if (number == 0.0)
        number = 0.0; // "-0" is not written
    icu::UnicodeString out;
    format->format(number, out);
    return utf8(out);
}

std::optional<double> DSNumberFormatterICU::numberFromString(std::string_view text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    icu::NumberFormat *format = formatter();
    if (!format || text.empty())
        return std::nullopt;
    icu::UnicodeString input = unicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(input, result, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    double value = result.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    int exponent = 0;
    if (multiplier_) {
        if (power_of_ten(*multiplier_, &exponent) && exponent < 0)
            value *= std::pow(10.0, -exponent);
        else
            value /= *multiplier_;
    }
    return value;
}

void DSNumberFormatterICU::setLocaleIdentifier(const std::string &identifier)
{
    std::lock_guard<std::mutex> lock(mutex_);
    locale_ = identifier;
    changed();
}

void DSNumberFormatterICU::setNumberStyle(int style)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (style == style_)
        return;
    style_ = style;
    changed();
}

// Readers of what the built formatter does, for settings the style chooses.
#define DS_READ(expr, fallback)                                                   \
    std::lock_guard<std::mutex> lock(mutex_);                                     \
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());                   \
    if (!df)                                                                      \
        return fallback;                                                          \
    return expr;

bool DSNumberFormatterICU::usesGroupingSeparator() const { DS_READ(bool(df->isGroupingUsed()), false) }
int DSNumberFormatterICU::minimumIntegerDigits() const { DS_READ(df->getMinimumIntegerDigits(), 1) }
int DSNumberFormatterICU::minimumFractionDigits() const { DS_READ(df->getMinimumFractionDigits(), 0) }
int DSNumberFormatterICU::maximumFractionDigits() const { DS_READ(df->getMaximumFractionDigits(), 0) }
bool DSNumberFormatterICU::usesSignificantDigits() const { DS_READ(bool(df->areSignificantDigitsUsed()), false) }
int DSNumberFormatterICU::minimumSignificantDigits() const { DS_READ(df->getMinimumSignificantDigits(), 1) }
int DSNumberFormatterICU::maximumSignificantDigits() const { DS_READ(df->getMaximumSignificantDigits(), 6) }

#undef DS_READ

std::string DSNumberFormatterICU::positivePrefix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    icu::UnicodeString s;
    if (df)
        df->getPositivePrefix(s);
    return utf8(s);
}

std::string DSNumberFormatterICU::positiveSuffix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    icu::UnicodeString s;
    if (df)
        df->getPositiveSuffix(s);
    return utf8(s);
}

std::string DSNumberFormatterICU::negativePrefix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    icu::UnicodeString s;
    if (df)
        df->getNegativePrefix(s);
    return utf8(s);
}

std::string DSNumberFormatterICU::negativeSuffix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    icu::UnicodeString s;
    if (df)
        df->getNegativeSuffix(s);
    return utf8(s);
}

void DSNumberFormatterICU::setUsesGroupingSeparator(bool uses)
{
    std::lock_guard<std::mutex> lock(mutex_);
    grouping_ = uses;
    changed();
}

void DSNumberFormatterICU::setMinimumExponentDigits(int digits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    minimumExponent_ = std::clamp(digits, 0, 3);
    changed();
}

void DSNumberFormatterICU::setMinimumIntegerDigits(int digits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    minimumInteger_ = std::max(0, digits);
    changed();
}

void DSNumberFormatterICU::setMinimumFractionDigits(int digits)
{
    digits = std::max(0, digits);
    int maximum = maximumFractionDigits();
    std::lock_guard<std::mutex> lock(mutex_);
    minimumFraction_ = digits;
    if (maximum < digits)
        maximumFraction_ = digits;
    changed();
}

void DSNumberFormatterICU::setMaximumFractionDigits(int digits)
{
    digits = std::max(0, digits);
    int minimum = minimumFractionDigits();
    std::lock_guard<std::mutex> lock(mutex_);
    maximumFraction_ = digits;
    if (minimum > digits)
        minimumFraction_ = digits;
    changed();
}

void DSNumberFormatterICU::setUsesSignificantDigits(bool uses)
{
    std::lock_guard<std::mutex> lock(mutex_);
    significant_ = uses;
    changed();
}

void DSNumberFormatterICU::setMinimumSignificantDigits(int digits)
{
    digits = std::max(1, digits);
    int maximum = maximumSignificantDigits();
    std::lock_guard<std::mutex> lock(mutex_);
    minimumSignificant_ = digits;
    if (maximum < digits)
        maximumSignificant_ = digits;
    changed();
}

void DSNumberFormatterICU::setMaximumSignificantDigits(int digits)
{
    digits = std::max(1, digits);
    int minimum = minimumSignificantDigits();
    std::lock_guard<std::mutex> lock(mutex_);
    maximumSignificant_ = digits;
    if (minimum > digits)
        minimumSignificant_ = digits;
    changed();
}

void DSNumberFormatterICU::setMultiplier(double multiplier)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::isfinite(multiplier) && multiplier != 0.0)
        multiplier_ = multiplier;
    else
        multiplier_.reset();
    changed();
}

std::string DSNumberFormatterICU::positiveFormat() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    if (!df)
        return std::string();
    icu::UnicodeString pattern;
    df->toPattern(pattern);
    std::string positive, negative;
    split_pattern(utf8(pattern), &positive, &negative);
    return positive;
}

void DSNumberFormatterICU::setPositiveFormat(const std::string &pattern)
{
    if (!valid_pattern(pattern))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    positivePattern_ = pattern;
    grouping_.reset();
    minimumInteger_.reset();
    minimumFraction_.reset();
    maximumFraction_.reset();
    significant_.reset();
    minimumSignificant_.reset();
    maximumSignificant_.reset();
    positivePrefix_.reset();
    positiveSuffix_.reset();
    changed();
}

std::string DSNumberFormatterICU::negativeFormat() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    if (!df)
        return std::string();
    icu::UnicodeString pattern, prefix, suffix;
    df->toPattern(pattern);
    std::string positive, negative;
    split_pattern(utf8(pattern), &positive, &negative);
    if (!negative.empty())
        return negative;
    df->getNegativePrefix(prefix);
    df->getNegativeSuffix(suffix);
    std::string p = utf8(prefix), s = utf8(suffix);
    // The locale's own minus sign stays a pattern minus sign.
    std::string minus = utf8(df->getDecimalFormatSymbols()->getConstSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol));
    std::string out;
    if (!minus.empty() && p.compare(0, minus.size(), minus) == 0) {
        out += '-';
        out += quoted_affix(p.substr(minus.size()));
    } else {
        out += quoted_affix(p);
    }
    out += pattern_core(positive);
    out += quoted_affix(s);
    return out;
}

void DSNumberFormatterICU::setNegativeFormat(const std::string &pattern)
{
    if (!valid_pattern("#;" + pattern))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    negativePattern_ = pattern;
    negativePrefix_.reset();
    negativeSuffix_.reset();
    changed();
}

void DSNumberFormatterICU::setPositivePrefix(const std::string &prefix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    positivePrefix_ = prefix;
    changed();
}

void DSNumberFormatterICU::setPositiveSuffix(const std::string &suffix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    positiveSuffix_ = suffix;
    changed();
}

void DSNumberFormatterICU::setNegativePrefix(const std::string &prefix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    negativePrefix_ = prefix;
    changed();
}

void DSNumberFormatterICU::setNegativeSuffix(const std::string &suffix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    negativeSuffix_ = suffix;
    changed();
}

void DSNumberFormatterICU::setPaddingCharacter(const std::string &character)
{
    std::lock_guard<std::mutex> lock(mutex_);
    padding_ = character;
    changed();
}

void DSNumberFormatterICU::setPaddingPosition(int position)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (position >= PadBeforePrefix && position <= PadAfterSuffix)
        padPosition_ = position;
    changed();
}

void DSNumberFormatterICU::setFormatWidth(int width)
{
    std::lock_guard<std::mutex> lock(mutex_);
    formatWidth_ = std::max(0, width);
    changed();
}

std::string DSNumberFormatterICU::currencyCode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (currency_)
        return *currency_;
    icu::NumberFormat *format = formatter();
    if (!format)
        return std::string();
    const char16_t *code = format->getCurrency();
    return code ? utf8(icu::UnicodeString(code)) : std::string();
}

void DSNumberFormatterICU::setCurrencyCode(const std::string &code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (code.size() == 3)
        currency_ = code;
    else
        currency_.reset();
    changed();
}

std::string DSNumberFormatterICU::decimalSeparator() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    if (!df)
        return ".";
    return utf8(df->getDecimalFormatSymbols()->getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

std::string DSNumberFormatterICU::groupingSeparator() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *df = dynamic_cast<icu::DecimalFormat *>(formatter());
    if (!df)
        return ",";
    return utf8(df->getDecimalFormatSymbols()->getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
}
