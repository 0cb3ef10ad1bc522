/*
 * Keeps a time column's stored objects and caches in step with its life cycle, and turns its times
 * into units, formatters and texts. Inserting or fetching a column runs setupTimeColumn,
 * makeDependencies adds the formats and partitions it lacks, and didTurnIntoFault drops what was
 * cached. The statistics give the finest and coarsest unit; these decide whether a clock time is
 * shown, and with it the format strings for other programs. Period texts start in stringFromTime,
 * which counts whole calendar units and hands days and shorter spans to helpers. They share the
 * GMT calendar and one map of formatters keyed by template, both made on first use.
 */
#include "DSTimeColumn.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unicode/uchar.h>

#include "DSCalendar.h"
#include "DSDateFormatterICU.h"
#include "DSLocale.h"
#include "DSModelServices.h"
#include "DSTimeColumnCategory.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectModel.h"
#include "tfs.h"
#include "DSPartitionType.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- Stand-ins for the partitions layer: the automatic unit of six or more
// buckets, or the fixed unit.

int32_t default_partition_unit(const DSManagedObject *partition, const ds_time_stats_s &stats)
{
    // A null partition counts as automatic, and so does one without a stored partition_type,
    // through the default passed here. Only a fixed partition has its own unit read.
    if (partition && partition->int64ForKey("partition_type", ds_partition_automatic_time_unit) == ds_partition_fixed_time_unit)
        return int32_t(partition->int64ForKey("fixed_time_unit"));
    return ds_time_unit_for_stats_max6(stats);
}

std::string lower_case(std::string s)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes of non-ASCII text can be where char is signed.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// An installed service decides alone; otherwise the local default does. This hook and the one in
// partitionCutoffs are tested separately, so a layer should install both, or the unit named by
// groupName may not match the cut-offs in use.
int32_t DSTimeColumn::partitionUnit(const DSManagedObject *partition, const ds_time_stats_s &stats)
{
    const DSModelServices &services = DSModelServices::shared();
    return services.timeUnitForStats ? services.timeUnitForStats(partition, stats)
                                     : default_partition_unit(partition, stats);
}

std::vector<double> DSTimeColumn::partitionCutoffs(const DSManagedObject *partition, const ds_time_stats_s &stats)
{
    const DSModelServices &services = DSModelServices::shared();
    if (services.timeCutoffsForStats)
        return services.timeCutoffsForStats(partition, stats);
    // Uses the same default unit as partitionUnit, so that without services the boundaries and the
    // unit agree.
    return bucketBoundaries(stats, default_partition_unit(partition, stats), DSCalendar());
}

void DSTimeColumn::setPartitionDefaults(DSManagedObject *partition)
{
    const DSModelServices &services = DSModelServices::shared();
    if (services.setTimePartitionDefaults)
        services.setTimePartitionDefaults(partition);
    else
        partition->setInt64ForKey("partition_type", ds_partition_automatic_time_unit);
}

// --- Entity

DSTimeColumn::DSTimeColumn() : temp_time_stats_(ds_empty_time_stats()) {}

DSTimeColumn::~DSTimeColumn() = default;

// The unit is stored first, then a fixed unit too coarse for times of day is replaced. With unit
// 1, a fixed unit of 14 becomes 8, while 11 or less stays. Going back to absolute times does not
// restore the earlier fixed unit.
void DSTimeColumn::setRelative_time_unit(int64_t unit)
{
    setInt64ForKey("relative_time_unit", unit);
    if (unit == 1 && fixed_time_unit() > 11)
        setFixed_time_unit(8);
}

void DSTimeColumn::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSColumn::appendManagedObjectDependencies(list);
    appendDependencies(list, time_of_day_formatter());
    appendDependencies(list, date_formatter());
}

// Can be called repeatedly: each format or partition is inserted only when its relationship is
// still empty, so existing ones keep their settings. An insertion that yields null leaves the
// relationship empty, and the readers of the formats have fallbacks for that.
void DSTimeColumn::makeDependencies()
{
    DSColumn::makeDependencies();
    if (!time_of_day_formatter())
        if (DSManagedObject *format = insertDependentObject("DSTimeOfDayFormatter"))
            setObjectForKey("time_of_day_formatter", format);
    if (!date_formatter())
        if (DSManagedObject *format = insertDependentObject("DSDateFormatter"))
            setObjectForKey("date_formatter", format);
    // The partitions belong to the derived-columns layer; a model without
    // them makes none.
    for (const char *key : {"pivot_partition", "covariate_partition"}) {
        // The relationship is looked up in the entity first because ds_add_time_column_entities
        // does not declare the partition keys; a model without them is passed over here.
        if (!entity()->relationshipNamed(key) || objectForKey(key))
            continue;
        DSManagedObject *partition = insertDependentObject("DSTimePartition");
        if (!partition)
            continue;
        setPartitionDefaults(partition);
        // Comes after setPartitionDefaults so that the defaults cannot overwrite it. The value is
        // the one setRelative_time_unit falls back to for times of day.
        if (isTimeOfDay())
            partition->setInt64ForKey("fixed_time_unit", 8);
        partition->setObjectForKey("column", this);
        setObjectForKey(key, partition);
    }
}

void DSTimeColumn::awakeFromFetch()
{
    DSColumn::awakeFromFetch();
    setupTimeColumn();
}

void DSTimeColumn::awakeFromInsert()
{
    DSColumn::awakeFromInsert();
    setupTimeColumn();
}

// Runs on insert, on fetch and from formatterForTemplate when the map is gone. It empties
// temp_time_stats_ each time, but makes a formatter map only when there is none, so formatters
// already handed out stay valid.
void DSTimeColumn::setupTimeColumn()
{
    temp_time_stats_ = ds_empty_time_stats();
    if (!temp_formatters)
        temp_formatters = std::make_unique<std::map<std::string, std::unique_ptr<DSDateFormatterICU>>>();
}

// The cached statistics and the temporary copy are cleared together; keeping either would let old
// extremes outlive a change of the values.
void DSTimeColumn::purgeStats()
{
    DSColumn::purgeStats();
    caches_.purgeStats();
    temp_time_stats_ = ds_empty_time_stats();
}

void DSTimeColumn::purgeIndex()
{
    DSColumn::purgeIndex();
    caches_.freeIndexes();
    ds_purge_dependent_indexes(this, caches_);
}

// Ends the life of everything handed out from the caches: formatter pointers from
// formatterForTemplate and the reference from gregorianCalendar must not be kept across this call.
// The calendar and the map are made again on demand. The column's own buffers go before the base
// class does its part.
void DSTimeColumn::didTurnIntoFault()
{
    temp_formatters.reset();
    temp_gregorian_dates.release();
    temp_days_of_week.release();
    temp_time_values.release();
    temp_time_intervals.release();
    _gregorian_calendar.reset();
    caches_.freeAll();
    DSColumn::didTurnIntoFault();
}

std::optional<DSExpression> DSTimeColumn::defaultValueExpression() const
{
    using namespace std::chrono;
    // Seconds since 1 January 2001 GMT.
    const double now = duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
    return DSExpression::expressionForConstantValue(DSPredicateValue::date(now));
}

// --- Time units

int32_t DSTimeColumn::minimumTimeUnit()
{
    const ds_time_stats_s stats = calculateStatsForMask(nullptr, 0, 1);
    return stats.count > 0 ? ds_time_unit_for_seconds(stats.min_interval) : -1;
}

int32_t DSTimeColumn::maximumTimeUnit()
{
    const ds_time_stats_s stats = calculateStatsForMask(nullptr, 0, 1);
    return stats.count > 0 ? ds_time_unit_for_seconds(stats.max_interval) : -1;
}

// The lower bound matters: -1 from an empty column would otherwise pass the test for units under
// 12 and read as having a clock time. Times of day answer at once, without statistics.
bool DSTimeColumn::hasTimeOfDay()
{
    if (isTimeOfDay())
        return true;
    const int32_t unit = minimumTimeUnit();
    return unit >= 0 && unit < 12;
}

// Names the bucket unit of the covariate partition, in lower case for use within a sentence. A
// unit without a period name gives the word period. The cast is needed because computing
// statistics is not a const operation.
std::string DSTimeColumn::groupName() const
{
    auto *self = const_cast<DSTimeColumn *>(this);
    const ds_time_stats_s stats = self->calculateStatsForMask(nullptr, 0, 1);
    const int32_t unit = partitionUnit(covariate_partition(), stats);
    const std::optional<std::string> name = ds_time_unit_period_name(unit);
    return name ? lower_case(*name) : std::string("period");
}

// --- Calendar and formatters

const DSCalendar &DSTimeColumn::gregorianCalendar() const
{
    if (!_gregorian_calendar)
        _gregorian_calendar = std::make_unique<DSCalendar>(DSTimeZone::GMT());
    return *_gregorian_calendar;
}

// The map is keyed by the template alone, so a formatter keeps the locale that was current when it
// was made until didTurnIntoFault drops the map. formatForTemplate, by contrast, asks for the
// current locale on each call.
DSDateFormatterICU *DSTimeColumn::formatterForTemplate(const std::string &templ) const
{
    if (!temp_formatters)
        const_cast<DSTimeColumn *>(this)->setupTimeColumn();
    auto found = temp_formatters->find(templ);
    if (found != temp_formatters->end())
        return found->second.get();
    const std::string locale = DSLocale::currentLocaleIdentifier();
    auto formatter = std::make_unique<DSDateFormatterICU>(locale, DSTimeZone::GMT());
    formatter->setDateStyle(DSDateFormatterICU::LongStyle);
    formatter->setTimeStyle(DSDateFormatterICU::LongStyle);
    formatter->setDateFormat(DSDateFormatterICU::dateFormatFromTemplate(templ, locale));
    // The raw pointer is taken before the move, which leaves the local owner null. The map then
    // owns the formatter.
    DSDateFormatterICU *result = formatter.get();
    (*temp_formatters)[templ] = std::move(formatter);
    return result;
}

std::string DSTimeColumn::formatForTemplate(const std::string &templ) const
{
    return DSDateFormatterICU::dateFormatFromTemplate(templ, DSLocale::currentLocaleIdentifier());
}

std::string DSTimeColumn::formattedStringForTime(double time, const std::string &templ) const
{
    return formatterForTemplate(templ)->stringFromDate(time);
}

std::string DSTimeColumn::dateFormatTemplate() const
{
    // A column whose format is not made yet reads as the numeric style.
    const DSDateFormatter *format = date_formatter();
    return format ? format->dateFormatTemplate() : std::string("yMd");
}

std::string DSTimeColumn::dayAndMonthFormatTemplate() const
{
    const DSDateFormatter *format = date_formatter();
    return format ? format->dayAndMonthFormatTemplate() : std::string("Md");
}

std::string DSTimeColumn::timeOfDayFormatTemplate() const
{
    const DSTimeOfDayFormatter *format = time_of_day_formatter();
    return format ? format->timeOfDayFormatTemplate() : std::string("jmmss");
}

std::string DSTimeColumn::timeOfDayWithoutPeriodFormatTemplate() const
{
    const DSTimeOfDayFormatter *format = time_of_day_formatter();
    return format ? format->timeOfDayWithoutPeriodFormatTemplate() : std::string("Jmmss");
}

// Units under 12, including the -1 of an empty column, show date and time; 17 shows the year
// alone; the others show a date. The time-of-day test comes first because such values have no date
// to show.
DSDateFormatterICU *DSTimeColumn::formatterForTimeUnit(int32_t unit) const
{
    if (isTimeOfDay())
        return timeOfDayFormatter();
    if (unit < 12)
        return dateAndTimeFormatter();
    if (unit == 17)
        return yearFormatter();
    return dateFormatter();
}

DSDateFormatterICU *DSTimeColumn::formatterForInterval(double seconds) const
{
    if (isTimeOfDay())
        return timeOfDayFormatter();
    if (seconds < 86400)
        return dateAndTimeFormatter();
    // 365 and 366 days in seconds, compared exactly. An interval of 364 days or of two years
    // therefore gets the full date.
    if (seconds == 31536000 || seconds == 31622400)
        return yearFormatter();
    return dateFormatter();
}

// --- Format strings of other programs

std::optional<std::string> DSTimeColumn::UTS35FormatString() const
{
    auto *self = const_cast<DSTimeColumn *>(this);
    if (isTimeOfDay())
        return formatForTemplate(timeOfDayFormatTemplate());
    if (self->hasTimeOfDay())
        return formatForTemplate(dateAndTimeFormatTemplate());
    return formatForTemplate(dateFormatTemplate());
}

std::optional<std::string> DSTimeColumn::formatStringForTFSFormat(int convention) const
{
    const std::optional<std::string> pattern = UTS35FormatString();
    if (!pattern)
        return std::nullopt;
    // The converted pattern has to fit in this buffer, whose size is passed along; a nonzero
    // result from the conversion gives no format instead of a partial one.
    char buffer[256];
    if (tfs_convert(pattern->c_str(), TFS_FORMAT_UTS35, buffer, convention, sizeof buffer) != 0)
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> DSTimeColumn::ExcelFormatString() const
{
    return formatStringForTFSFormat(TFS_FORMAT_EXCEL);
}

// Weeks and longer units map to Stata's own period formats, with no detail after the code. The
// rest take %td for unit 12 or %tc otherwise, followed by the converted pattern: an hourly column
// gets %tc and its date and time pattern. The -1 of an empty column also takes the %tc path.
std::optional<std::string> DSTimeColumn::StataFormatString() const
{
    const int32_t unit = const_cast<DSTimeColumn *>(this)->minimumTimeUnit();
    if (unit > 16)
        return std::string("%ty");
    switch (unit) {
    case 16: return std::string("%th");
    case 15: return std::string("%tq");
    case 14: return std::string("%tm");
    case 13: return std::string("%tw");
    default: break;
    }
    const std::optional<std::string> details = formatStringForTFSFormat(TFS_FORMAT_STATA);
    if (!details)
        return std::nullopt;
    return std::string(unit == 12 ? "%td" : "%tc") + *details;
}

std::optional<std::string> DSTimeColumn::SASFormatString() const
{
    if (isTimeOfDay())
        return std::string("TOD");
    return std::string(const_cast<DSTimeColumn *>(this)->hasTimeOfDay() ? "DATETIME" : "DATE");
}

std::optional<std::string> DSTimeColumn::SPSSFormatString() const
{
    const DSTimeOfDayFormatter *time = time_of_day_formatter();
    if (isTimeOfDay())
        return time ? time->SPSSFormatString() : std::nullopt;
    // A column whose time format is not made yet counts as showing seconds and gets the wider
    // DATETIME22.
    if (const_cast<DSTimeColumn *>(this)->hasTimeOfDay())
        return std::string(!time || time->show_seconds() ? "DATETIME22" : "DATETIME17");
    const DSDateFormatter *date = date_formatter();
    return date ? date->SPSSFormatString() : std::nullopt;
}

// The whole string goes to both formats, whatever the kind of column; one that is not made yet is
// skipped. The UTS #35 and Stata setters work the same way.
void DSTimeColumn::setExcelFormatString(const std::string &format)
{
    if (DSDateFormatter *date = date_formatter())
        date->setExcelFormatString(format);
    if (DSTimeOfDayFormatter *time = time_of_day_formatter())
        time->setExcelFormatString(format);
}

void DSTimeColumn::setUTS35FormatString(const std::string &format)
{
    if (DSDateFormatter *date = date_formatter())
        date->setUTS35FormatString(format);
    if (DSTimeOfDayFormatter *time = time_of_day_formatter())
        time->setUTS35FormatString(format);
}

void DSTimeColumn::setStataFormatString(const std::string &format)
{
    if (DSDateFormatter *date = date_formatter())
        date->setStataFormatString(format);
    if (DSTimeOfDayFormatter *time = time_of_day_formatter())
        time->setStataFormatString(format);
}

// Splits a combined SPSS format into a date part and a time part by its prefix. DATETIME17 sets
// DATE11 and TIME5, while DATETIME22 sets DATE11 and TIME8. A plain TIME format changes only the
// time format, and anything unrecognised goes to the date format.
void DSTimeColumn::setSPSSFormatString(const std::string &format)
{
    DSDateFormatter *date = date_formatter();
    DSTimeOfDayFormatter *time = time_of_day_formatter();
    auto set_date = [date](const std::string &s) {
        if (date)
            date->setSPSSFormatString(s);
    };
    auto set_time = [time](const std::string &s) {
        if (time)
            time->setSPSSFormatString(s);
    };
    auto both = [&](const char *exact) {
        set_date("DATE11");
        set_time(format == exact ? "TIME5" : "TIME8");
    };
    if (format.rfind("DATETIME", 0) == 0)
        both("DATETIME17");
    else if (format.rfind("YMDHMS", 0) == 0)
        both("YMDHMS16");
    else if (format.rfind("TIME", 0) == 0)
        set_time(format);
    else
        set_date(format);
}

// --- Texts of periods

std::optional<std::string> DSTimeColumn::stringFromTime(double start, double end) const
{
    const DSCalendar &calendar = gregorianCalendar();
    // Asks the calendar for one unit at a time, so the span is counted wholly in that unit instead
    // of being split among several. An undefined field becomes -1, which is in none of the sets
    // below.
    auto whole = [&](unsigned unit) {
        const DSDateComponents c = calendar.componentsFromDate(unit, start, end);
        int64_t v = 0;
        switch (unit) {
        case DSCalendarUnitYear: v = c.year; break;
        case DSCalendarUnitMonth: v = c.month; break;
        case DSCalendarUnitDay: v = c.day; break;
        case DSCalendarUnitHour: v = c.hour; break;
        case DSCalendarUnitMinute: v = c.minute; break;
        default: v = c.second; break;
        }
        return DSDateComponents::isDefined(v) ? v : int64_t(-1);
    };
    auto one_of = [](int64_t v, std::initializer_list<int64_t> set) {
        for (int64_t s : set)
            if (v == s)
                return true;
        return false;
    };
    auto made = [](const std::string &s) { return !s.empty(); };

    const int64_t years = whole(DSCalendarUnitYear);
    if (one_of(years, {1, 2, 5, 10, 25, 50, 100, 250, 500})) {
        const std::string y = formattedStringForTime(start, "y");
        if (made(y)) {
            if (years == 1)
                return y;
            // Decades and centuries are named after their first year, such as 1990s for ten years
            // from 1990. The start is not rounded, so it must already lie on the boundary.
            if (years == 10 || years == 100)
                return y + "s";
            const std::string last = formattedStringForTime(end - 1, "y");
            if (made(last))
                return y + " – " + last;
        }
    }
    const int64_t months = whole(DSCalendarUnitMonth);
    if (one_of(months, {1, 3, 6})) {
        if (months == 1) {
            const std::string m = formattedStringForTime(start, "MMMMy");
            if (made(m))
                return m;
        } else {
            // The first month goes without its year, since the year of the last month stands for
            // both.
            const std::string a = formattedStringForTime(start, "MMM");
            const std::string b = formattedStringForTime(end - 1, "MMMy");
            if (made(a) && made(b))
                return a + " – " + b;
        }
    }
    const int64_t days = whole(DSCalendarUnitDay);
    if (one_of(days, {1, 7})) {
        const std::string s = dayStringFromTime(start, end, days);
        if (made(s))
            return s;
    }
    const int64_t hours = whole(DSCalendarUnitHour);
    if (one_of(hours, {1, 2, 4, 12})) {
        const std::string s = hourStringFromTime(start, end, hours);
        if (made(s))
            return s;
    }
    const int64_t minutes = whole(DSCalendarUnitMinute);
    if (one_of(minutes, {1, 5, 15, 30})) {
        const std::string s = minuteStringFromTime(start, end, minutes);
        if (made(s))
            return s;
    }
    const int64_t seconds = whole(DSCalendarUnitSecond);
    if (one_of(seconds, {1, 5, 15, 30})) {
        const std::string s = secondStringFromTime(start, end, seconds);
        if (made(s))
            return s;
    }
    return std::nullopt;
}

// For a week, the year is left out of the first date when both ends share it. From 29 December to
// 5 January the last day is 4 January, so the years differ and both dates are written in full.
std::string DSTimeColumn::dayStringFromTime(double start, double end, int64_t count) const
{
    const std::string date = dateFormatTemplate();
    if (count == 1)
        return formattedStringForTime(start, date);
    const DSCalendar &calendar = gregorianCalendar();
    const bool same_year = calendar.components(DSCalendarUnitYear, start).year ==
                           calendar.components(DSCalendarUnitYear, end - 1).year;
    return formattedStringForTime(start, same_year ? dayAndMonthFormatTemplate() : date) + " – " +
           formattedStringForTime(end - 1, date);
}

std::string DSTimeColumn::secondStringFromTime(double start, double end, int64_t count) const
{
    return timeStringFromTime(start, end, count, "jmmss", "Jmmss");
}

std::string DSTimeColumn::minuteStringFromTime(double start, double end, int64_t count) const
{
    return timeStringFromTime(start, end, count, "jmm", "Jmm");
}

// Hours use the minute templates, so a bucket of hours still shows its minutes.
std::string DSTimeColumn::hourStringFromTime(double start, double end, int64_t count) const
{
    return minuteStringFromTime(start, end, count);
}

// T is the time template with the day period and N the one without it. A count of 1 gives only the
// start, with the date added for absolute times. Longer spans give both ends, the last one second
// before the exclusive end, and repeat the date only when the two fall on different days.
std::string DSTimeColumn::timeStringFromTime(double start, double end, int64_t count, const std::string &T,
                                             const std::string &N) const
{
    if (count == 1)
        return formattedStringForTime(start, isTimeOfDay() ? T : dateAndTimeFormatTemplate());
    const double last = end - 1;
    const double s = start - ds_time_floor_day(nullptr, start);
    // Measured from the midnight of the last second, not of the end, so an end at midnight gives
    // 86400 instead of 0. 22:00 to 24:00 gives 79200 and 86400, both in the second half; 11:00 to
    // 13:00 gives 39600 and 46800, which straddles noon and keeps both day periods.
    const double e = end - ds_time_floor_day(nullptr, last);
    // The first time drops its day period when both lie in the same half
    // of the day: the second one shows it.
    const bool same_half = (s < 43200 && e <= 43200) || (s >= 43200 && e >= 43200);
    const std::string &first = same_half ? N : T;
    if (isTimeOfDay())
        return formattedStringForTime(start, first) + " – " + formattedStringForTime(last, T);
    const std::string date = dateFormatTemplate();
    // Compares the day of the last second, so a span that ends exactly at midnight still counts as
    // one day and shows its date once.
    if (ds_time_floor_day(nullptr, start) == ds_time_floor_day(nullptr, last))
        return formattedStringForTime(start, date) + " " + formattedStringForTime(start, first) + " – " +
               formattedStringForTime(last, T);
    return formattedStringForTime(start, date) + " " + formattedStringForTime(start, T) + " – " +
           formattedStringForTime(last, date) + " " + formattedStringForTime(last, T);
}

// The same number means different things by kind: 54000 is 15:00 in a time-of-day column, but
// 15:00 on 1 January 2001 in any other.
DSDate DSTimeColumn::dateForTimeValue(double value, double interval) const
{
    return isTimeOfDay() ? DSDate::dateWithTimeIntervalSinceMidnight(value, interval)
                         : DSDate::dateWithTimeIntervalSinceReferenceDate(value, interval);
}

// Gives seconds relative to the reference time. An index outside the values, or a column that
// supplies none, gives NaN; a stored NaN also stays NaN through the subtraction.
double DSTimeColumn::doubleValueAtIndex(int64_t index, double referenceTime)
{
    const double *values = nullptr;
    const int64_t n = getTimeValues(&values, nullptr);
    if (index < 0 || index >= n || !values)
        return kNaN;
    return values[index] - referenceTime;
}

// --- Entities

void ds_add_time_column_entities(DSManagedObjectModel &model)
{
    using T = DSAttributeType;
    DSEntityDescription *time = model.addEntity("DSTimeColumn", "DSColumn", true);
    // The default of 0 makes a new column one of absolute times; only 1 means times of day.
    time->addAttribute("relative_time_unit", T::Integer16, DSValue::integer(0));
    time->addAttribute("do_fix_time_unit", T::Boolean, DSValue::boolean(false));
    time->addAttribute("fixed_time_unit", T::Integer16, DSValue::integer(0));
    // The formats go with their column.
    time->addRelationship("date_formatter", "DSDateFormatter", false, {}, DSDeleteRule::Cascade);
    time->addRelationship("time_of_day_formatter", "DSTimeOfDayFormatter", false, {}, DSDeleteRule::Cascade);

    // Takes over the attributes and formats of DSTimeColumn through its parent entity and adds the
    // binary storage for values and intervals.
    DSEntityDescription *data = model.addEntity("DSTimeDataColumn", "DSTimeColumn");
    data->addAttribute("time_values", T::Binary);
    data->addAttribute("time_intervals", T::Binary);

    ds_register_managed_object_class<DSTimeColumn>("DSTimeColumn");
    ds_register_managed_object_class<DSTimeDataColumn>("DSTimeDataColumn");
}
