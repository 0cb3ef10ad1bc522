#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class NumberFormat;
U_NAMESPACE_END

// Writes and reads numbers in a locale through ICU: no style, decimal,
// currency, percent, scientific and spelled-out styles, with grouping,
// integer, fraction and significant digits, a multiplier, patterns,
// affixes and padding. A setting made explicitly outlives a change of
// style; the style supplies the rest. Formatters of other kinds build on
// this one and answer their own styles (a duration formatter writes with
// style 1 for a moment and goes back to its own). A formatter may be used
// from one thread at a time or shared: calls are serialised.
class DSNumberFormatterICU {
public:
    enum Style {
        NoStyle = 0,
        DecimalStyle = 1,
        CurrencyStyle = 2,
        PercentStyle = 3,
        ScientificStyle = 4,
        SpellOutStyle = 5,
    };
    enum PadPosition { PadBeforePrefix = 0, PadAfterPrefix = 1, PadBeforeSuffix = 2, PadAfterSuffix = 3 };

    // The current locale, no style.
    DSNumberFormatterICU();
    explicit DSNumberFormatterICU(const std::string &localeIdentifier);
    DSNumberFormatterICU(const DSNumberFormatterICU &other);
    DSNumberFormatterICU &operator=(const DSNumberFormatterICU &other);
    virtual ~DSNumberFormatterICU();

    // The text of a number; none only where a subclass has no text for it.
    virtual std::optional<std::string> stringFromNumber(double number) const;
    // None unless the whole text reads as a number.
    virtual std::optional<double> numberFromString(std::string_view text) const;

    const std::string &localeIdentifier() const { return locale_; }
    void setLocaleIdentifier(const std::string &identifier);

    // Any number is kept; the values of Style format as that style and
    // every other as no style.
    int numberStyle() const { return style_; }
    void setNumberStyle(int style);

    bool usesGroupingSeparator() const;
    void setUsesGroupingSeparator(bool uses);
    int minimumIntegerDigits() const;
    void setMinimumIntegerDigits(int digits);
    // The scientific style written as one integer digit, the fraction digits
    // as set, and an exponent with its sign and at least this many digits
    // ("7.09E+02"), whatever the locale's own scientific pattern; 0 (the
    // default) keeps the locale's pattern.
    int minimumExponentDigits() const { return minimumExponent_.value_or(0); }
    void setMinimumExponentDigits(int digits);
    // Raising the minimum above the maximum raises the maximum, and the
    // other way round.
    int minimumFractionDigits() const;
    void setMinimumFractionDigits(int digits);
    int maximumFractionDigits() const;
    void setMaximumFractionDigits(int digits);
    bool usesSignificantDigits() const;
    void setUsesSignificantDigits(bool uses);
    int minimumSignificantDigits() const;
    void setMinimumSignificantDigits(int digits);
    int maximumSignificantDigits() const;
    void setMaximumSignificantDigits(int digits);

    // The number is multiplied before it is written and divided after it
    // is read; 1 unless set (percent style multiplies by 100 of itself).
    double multiplier() const { return multiplier_.value_or(1.0); }
    void setMultiplier(double multiplier);

    // Patterns of the positive and negative numbers ("#,##0.###",
    // "-#,##0.###"). Setting one applies its digits and affixes, in place of
    // digits and affixes set before.
    std::string positiveFormat() const;
    void setPositiveFormat(const std::string &pattern);
    std::string negativeFormat() const;
    void setNegativeFormat(const std::string &pattern);
    std::string positivePrefix() const;
    void setPositivePrefix(const std::string &prefix);
    std::string positiveSuffix() const;
    void setPositiveSuffix(const std::string &suffix);
    std::string negativePrefix() const;
    void setNegativePrefix(const std::string &prefix);
    std::string negativeSuffix() const;
    void setNegativeSuffix(const std::string &suffix);

    // Padding applies when a format width is set.
    std::string paddingCharacter() const { return padding_.value_or(" "); }
    void setPaddingCharacter(const std::string &character);
    int paddingPosition() const { return padPosition_.value_or(PadBeforePrefix); }
    void setPaddingPosition(int position);
    int formatWidth() const { return formatWidth_.value_or(0); }
    void setFormatWidth(int width);

    // Three-letter currency code; the locale's own unless set.
    std::string currencyCode() const;
    void setCurrencyCode(const std::string &code);

    std::string decimalSeparator() const;
    std::string groupingSeparator() const;

private:
    std::string locale_;
    int style_ = NoStyle;
    std::optional<bool> grouping_;
    std::optional<int> minimumInteger_;
    std::optional<int> minimumExponent_;
    std::optional<int> minimumFraction_;
    std::optional<int> maximumFraction_;
    std::optional<bool> significant_;
    std::optional<int> minimumSignificant_;
    std::optional<int> maximumSignificant_;
    std::optional<double> multiplier_;
    std::optional<std::string> positivePattern_;
    std::optional<std::string> negativePattern_;
    std::optional<std::string> positivePrefix_, positiveSuffix_, negativePrefix_, negativeSuffix_;
    std::optional<std::string> padding_;
    std::optional<int> padPosition_;
    std::optional<int> formatWidth_;
    std::optional<std::string> currency_;

    mutable std::mutex mutex_;
    mutable std::unique_ptr<icu::NumberFormat> format_;

    icu::NumberFormat *formatter() const;
    void changed();
    void copySettings(const DSNumberFormatterICU &other);
};
