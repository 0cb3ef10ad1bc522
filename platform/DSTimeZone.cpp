#include "DSTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace {

constexpr double kReferenceDateUnixMillis = 978307200000.0;

std::string utf8(const icu::UnicodeString &s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool is_fixed_gmt(const icu::TimeZone &zone)
{
    if (zone.useDaylightTime() || zone.getRawOffset() != 0)
        return false;
    icu::UnicodeString id;
    zone.getID(id);
    // Zones that are at 0 today may not have been in the past (Europe/London
    // keeps summer time; Africa/Abidjan changed in 1912), so only the named
    // fixed zones count.
    return id == UNICODE_STRING_SIMPLE("GMT") || id == UNICODE_STRING_SIMPLE("UTC") ||
           id == UNICODE_STRING_SIMPLE("Etc/UTC") || id == UNICODE_STRING_SIMPLE("Etc/GMT") ||
           id == UNICODE_STRING_SIMPLE("Etc/UCT") || id == UNICODE_STRING_SIMPLE("Etc/Universal") ||
           id == UNICODE_STRING_SIMPLE("Etc/Zulu") || id == UNICODE_STRING_SIMPLE("Etc/GMT+0") ||
           id == UNICODE_STRING_SIMPLE("Etc/GMT-0") || id == UNICODE_STRING_SIMPLE("Etc/GMT0") ||
           id == UNICODE_STRING_SIMPLE("Universal") || id == UNICODE_STRING_SIMPLE("Zulu") ||
           id == UNICODE_STRING_SIMPLE("UCT");
}

} // namespace

DSTimeZone::DSTimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string name, bool gmt)
    : zone_(std::move(zone)), name_(std::move(name)), gmt_(gmt)
{
}

DSTimeZone DSTimeZone::GMT()
{
    static const DSTimeZone gmt(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::getGMT()->clone()), "GMT", true);
    return gmt;
}

DSTimeZone DSTimeZone::systemTimeZone()
{
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    bool gmt = is_fixed_gmt(*zone);
    return DSTimeZone(std::move(zone), utf8(id), gmt);
}

std::optional<DSTimeZone> DSTimeZone::timeZoneWithName(const std::string &name)
{
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    // An unknown identifier gives ICU's "Etc/Unknown" zone.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return std::nullopt;
    bool gmt = is_fixed_gmt(*zone);
    return DSTimeZone(std::move(zone), name, gmt);
}

int DSTimeZone::secondsFromGMT(double absoluteTime) const
{
    if (gmt_ || !std::isfinite(absoluteTime))
        return 0;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(absoluteTime * 1000.0 + kReferenceDateUnixMillis, false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}
