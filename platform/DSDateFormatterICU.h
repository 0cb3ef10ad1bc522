#pragma once

#include "DSTimeZone.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

// Writes and reads absolute times (seconds since 1 January 2001 GMT) with a
// UTS #35 date pattern in a locale and a time zone (GMT unless set), on the
// proleptic Gregorian calendar. The pattern comes from date and time styles,
// from a skeleton template ("yMMMd", "jmm") through the locale's pattern
// generator, or is set directly.
class DSDateFormatterICU {
public:
    enum Style { NoStyle = 0, ShortStyle = 1, MediumStyle = 2, LongStyle = 3, FullStyle = 4 };

    // The current locale, GMT, no pattern.
    DSDateFormatterICU();
    explicit DSDateFormatterICU(const std::string &localeIdentifier, const DSTimeZone &timeZone = DSTimeZone::GMT());
    DSDateFormatterICU(const DSDateFormatterICU &other);
    DSDateFormatterICU &operator=(const DSDateFormatterICU &other);
    ~DSDateFormatterICU();

    // The locale's pattern for a skeleton template: "yMd" gives "M/d/y" in
    // en_US and "d.M.y" in de_DE. Empty for a template ICU cannot read.
    static std::string dateFormatFromTemplate(const std::string &skeleton, const std::string &localeIdentifier);

    const std::string &localeIdentifier() const { return locale_; }
    void setLocaleIdentifier(const std::string &identifier);
    const DSTimeZone &timeZone() const { return zone_; }
    void setTimeZone(const DSTimeZone &zone);

    // The styles choose the locale's pattern; a pattern set afterwards
    // replaces it.
    int dateStyle() const { return dateStyle_; }
    int timeStyle() const { return timeStyle_; }
    void setDateStyle(int style);
    void setTimeStyle(int style);
    const std::string &dateFormat() const { return pattern_; }
    void setDateFormat(const std::string &pattern);
    void setLocalizedDateFormatFromTemplate(const std::string &skeleton);

    // The empty text for a time that is not finite.
    std::string stringFromDate(double absoluteTime) const;
    // None unless the whole text reads as a date in the pattern.
    std::optional<double> dateFromString(std::string_view text) const;

private:
    std::string locale_;
    DSTimeZone zone_;
    int dateStyle_ = NoStyle;
    int timeStyle_ = NoStyle;
    std::string pattern_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<icu::SimpleDateFormat> format_;

    void patternFromStyles();
    icu::SimpleDateFormat *formatter() const;
};
