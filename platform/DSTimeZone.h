#pragma once

#include <memory>
#include <optional>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

// A time zone: GMT (the frame all stored times are counted in), the
// system's zone, or a zone by its identifier. Copies share the zone data,
// which never changes, so any thread may use them.
class DSTimeZone {
public:
    static DSTimeZone GMT();
    // The zone of the machine (TZ, else /etc/localtime).
    static DSTimeZone systemTimeZone();
    // None for an identifier ICU does not know.
    static std::optional<DSTimeZone> timeZoneWithName(const std::string &name);

    const std::string &name() const { return name_; }
    // True for zones that are 0 from GMT at every moment.
    bool isGMT() const { return gmt_; }
    // Offset from GMT, daylight saving included, at an absolute time.
    int secondsFromGMT(double absoluteTime) const;

    const icu::TimeZone &icuTimeZone() const { return *zone_; }

private:
    DSTimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string name, bool gmt);
    std::shared_ptr<const icu::TimeZone> zone_;
    std::string name_;
    bool gmt_;
};
