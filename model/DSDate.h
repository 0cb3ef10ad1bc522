#pragma once

// A time value with the length of the period it stands for: seconds since
// 1 January 2001 GMT for an absolute time, or since midnight for a time of
// day.
class DSDate {
public:
    static DSDate dateWithTimeIntervalSinceReferenceDate(double seconds, double duration)
    {
        return DSDate(seconds, duration, false);
    }
    static DSDate dateWithTimeIntervalSinceMidnight(double seconds, double duration)
    {
        return DSDate(seconds, duration, true);
    }

    double timeIntervalSinceReferenceDate() const { return seconds_; }
    double duration() const { return duration_; }
    bool isTimeOfDay() const { return time_of_day_; }

    bool operator==(const DSDate &) const = default;

private:
    DSDate(double seconds, double duration, bool time_of_day)
        : seconds_(seconds), duration_(duration), time_of_day_(time_of_day)
    {
    }

    double seconds_;
    double duration_;
    bool time_of_day_;
};
