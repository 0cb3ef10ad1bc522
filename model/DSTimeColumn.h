// Abstract kind of every column of dates, date-times and times of day. A
// value is an absolute time (seconds since 1 January 2001 in the GMT frame:
// wall-clock times stored as if they were GMT) or, in a time-of-day column,
// seconds since midnight; each carries an interval, the length in seconds of
// the period it stands for. The concrete kinds supply the values; this
// class computes everything else from them: calendar fields, masks,
// statistics, buckets, summaries, correlations and texts. All calendar work
// uses one Gregorian calendar in GMT, so the stored wall-clock times
// decompose into the fields that were imported.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSBinInfo.h"
#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnSummary.h"
#include "DSDate.h"
#include "DSDateFormatter.h"
#include "DSTimeOfDayFormatter.h"
#include "ds_corr.h"
#include "ds_time_units.h"

class DSCalendar;
class DSColumnCategory;
class DSDateFormatterICU;

// The calendar fields of one value in GMT; zeros for NaN.
struct ds_gregorian_date_s {
    int16_t year;
    int8_t month, day, hour, minute, second; // the second truncated
    int8_t unused;
};
static_assert(sizeof(ds_gregorian_date_s) == 8);

// Grouped bin counts of one group.
struct DSTimeBinGroup {
    std::vector<DSBinInfo> bins;
    int64_t count = 0;
    int64_t time_unit = -1;
};

class DSTimeColumn : public DSColumn {
public:
    DSTimeColumn();
    ~DSTimeColumn() override;

    // --- Stored attributes and formats
    // 1: times of day; anything else: absolute times.
    int64_t relative_time_unit() const { return int64ForKey("relative_time_unit"); }
    // Times of day cannot be bucketed coarser than twelve hours.
    void setRelative_time_unit(int64_t unit);
    bool do_fix_time_unit() const { return boolForKey("do_fix_time_unit"); }
    void setDo_fix_time_unit(bool f) { setBoolForKey("do_fix_time_unit", f); }
    int64_t fixed_time_unit() const { return int64ForKey("fixed_time_unit"); }
    void setFixed_time_unit(int64_t unit) { setInt64ForKey("fixed_time_unit", unit); }
    DSDateFormatter *date_formatter() const { return objectForKeyAs<DSDateFormatter>("date_formatter"); }
    DSTimeOfDayFormatter *time_of_day_formatter() const
    {
        return objectForKeyAs<DSTimeOfDayFormatter>("time_of_day_formatter");
    }

    DSColumnCaches &caches() { return caches_.get(); }
    ds_time_stats_s temp_time_stats() const { return temp_time_stats_; }
    void setTemp_time_stats(const ds_time_stats_s &stats) { temp_time_stats_ = stats; }

    // --- Entity hooks
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    void makeDependencies() override;
    void awakeFromFetch() override;
    void awakeFromInsert() override;
    void setupTimeColumn();
    void purgeStats() override;
    void purgeIndex() override;
    void didTurnIntoFault() override;
    std::string joinedColumnEntityName() const override { return "DSTimeJoinedColumn"; }
    std::string stackedColumnEntityName() const override { return "DSTimeStackedColumn"; }
    bool canBeTreatedAsCategories() const override { return false; }
    bool canBeTreatedAsSurvivalTimes() const override { return true; }
    std::optional<DSExpression> defaultValueExpression() const override;

    // --- Time units
    int64_t relativeTimeUnit() const { return relative_time_unit(); }
    bool isTimeOfDay() const { return relative_time_unit() == 1; }
    virtual int32_t minimumTimeUnit();
    virtual int32_t maximumTimeUnit();
    bool hasTimeOfDay();
    std::string groupName() const override;

    // --- Calendar and formatters
    const DSCalendar &gregorianCalendar() const;
    // The cached formatter of the locale's pattern for a UTS #35 template,
    // in GMT; owned by the column.
    DSDateFormatterICU *formatterForTemplate(const std::string &templ) const;
    // The locale's pattern for a template.
    std::string formatForTemplate(const std::string &templ) const;
    std::string formattedStringForTime(double time, const std::string &templ) const;
    std::string dateFormatTemplate() const;
    std::string dayAndMonthFormatTemplate() const;
    std::string timeOfDayFormatTemplate() const;
    std::string timeOfDayWithoutPeriodFormatTemplate() const;
    std::string dateAndTimeFormatTemplate() const { return dateFormatTemplate() + timeOfDayFormatTemplate(); }
    static std::string hourOfDayFormatTemplate() { return "j"; }
    static std::string yearFormatTemplate() { return "y"; }
    static std::string monthFormatTemplate() { return "LLLL"; }
    static std::string dayOfMonthFormatTemplate() { return "d"; }
    static std::string dayOfWeekFormatTemplate() { return "cccc"; }
    DSDateFormatterICU *dateFormatter() const { return formatterForTemplate(dateFormatTemplate()); }
    DSDateFormatterICU *timeOfDayFormatter() const { return formatterForTemplate(timeOfDayFormatTemplate()); }
    DSDateFormatterICU *dateAndTimeFormatter() const { return formatterForTemplate(dateAndTimeFormatTemplate()); }
    DSDateFormatterICU *yearFormatter() const { return formatterForTemplate(yearFormatTemplate()); }
    DSDateFormatterICU *formatterForTimeUnit(int32_t unit) const;
    DSDateFormatterICU *formatterForInterval(double seconds) const;

    // --- Format strings of other programs
    std::optional<std::string> UTS35FormatString() const override;
    std::optional<std::string> ExcelFormatString() const override;
    std::optional<std::string> StataFormatString() const override;
    std::optional<std::string> SASFormatString() const override;
    std::optional<std::string> SPSSFormatString() const override;
    void setExcelFormatString(const std::string &format) override;
    void setUTS35FormatString(const std::string &format) override;
    void setStataFormatString(const std::string &format) override;
    void setSPSSFormatString(const std::string &format) override;
    // The UTS #35 string converted to 0 Excel or 1 Stata; none on failure.
    std::optional<std::string> formatStringForTFSFormat(int convention) const;

    // --- Texts of periods
    // The text of [start, end), or none when it is not one bucket of the
    // ladder.
    std::optional<std::string> stringFromTime(double start, double end) const;
    std::string dayStringFromTime(double start, double end, int64_t count) const;
    std::string secondStringFromTime(double start, double end, int64_t count) const;
    std::string minuteStringFromTime(double start, double end, int64_t count) const;
    std::string hourStringFromTime(double start, double end, int64_t count) const;
    std::string timeStringFromTime(double start, double end, int64_t count, const std::string &timeOfDayTemplate,
                                   const std::string &timeOfDayWithoutPeriodTemplate) const;
    DSDate dateForTimeValue(double value, double interval) const;
    double doubleValueAtIndex(int64_t index, double referenceTime) override;

    // --- Values; each concrete kind supplies one of the two
    virtual int64_t getTimeValues(const double **values, const double **intervals);
    virtual int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit);
    void setupGregorianDatesForTimeValues(const double *values, int64_t count);
    // The calendar fields of records [from, to) again, when they are set up.
    void refreshGregorianDatesForTimeValues(const double *values, int64_t from, int64_t to);
    virtual int64_t getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit);
    int64_t getGregorianDates(const ds_gregorian_date_s **dates);
    int64_t getDaysOfWeek(const uint8_t **days);

    // --- Missing records
    int64_t setupMissingMaskAtOffset(int64_t offset, int64_t limit) override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSColumn::getMissingMask;

    // --- Statistics; options: 1 extremes and counts, 0x10 to 0x80
    // quartiles, 0x20 also the median absolute deviation
    ds_time_stats_s calculateStatsForMask(const uint8_t *mask, int64_t length, int64_t options);

    // --- Group numbers
    int64_t getYearIndexedValues(const int32_t **values, int64_t *bins, ds_time_stats_s stats);
    int64_t getMonthIndexedValues(const int32_t **values, int64_t *bins);
    int64_t getDayOfWeekIndexedValues(const int32_t **values, int64_t *bins);
    int64_t getHourOfDayIndexedValues(const int32_t **values, int64_t *bins, ds_time_stats_s stats);
    int64_t getCovariateIndexedValues(const int32_t **values, int64_t *bins, const void *categories,
                                      const uint8_t *mask, int64_t length);
    // Pearson's chi-square of independence between the covariate groups of
    // this column and the categories of another (chosen: the category
    // indexes taken; empty for all); NaN when it cannot be computed.
    double calculateIndependence(DSColumn *other, const std::vector<int64_t> &chosen, int64_t *df,
                                 const uint8_t *mask, int64_t length);
    int64_t getSortedValues(const double **values, const int64_t **index) override;

    // --- Buckets and summaries
    static int64_t bucketCountForStats(ds_time_stats_s stats, int32_t unit, const DSCalendar &calendar);
    static void assignBinLimits(double *limits, int64_t count, int32_t unit, double start, const DSCalendar &calendar);
    std::vector<DSBinInfo> binsForMask(const uint8_t *mask, int64_t length, ds_time_stats_s stats, int32_t unit);
    std::vector<DSTimeBinGroup> multipleBinsForMask(const uint8_t *mask, int64_t length, const int32_t *byIndex,
                                                    int64_t count, ds_time_stats_s stats, int32_t unit);
    std::shared_ptr<DSColumnSummary> summaryForMask(const uint8_t *mask, int64_t length, double significance);
    std::shared_ptr<DSColumnSummary> yearSummaryForMask(const uint8_t *mask, int64_t length, double significance,
                                                        DSColumn *categoryOwner);
    std::shared_ptr<DSColumnSummary> monthSummaryForMask(const uint8_t *mask, int64_t length, double significance,
                                                         DSColumn *categoryOwner);
    std::shared_ptr<DSColumnSummary> dayOfMonthSummaryForMask(const uint8_t *mask, int64_t length,
                                                              double significance, DSColumn *categoryOwner);
    std::shared_ptr<DSColumnSummary> dayOfWeekSummaryForMask(const uint8_t *mask, int64_t length,
                                                             double significance, DSColumn *categoryOwner);
    std::shared_ptr<DSColumnSummary> hourOfDaySummaryForMask(const uint8_t *mask, int64_t length,
                                                             double significance, DSColumn *categoryOwner);
    std::shared_ptr<DSColumnSummary> internalSummaryForDates(const std::vector<double> &dates,
                                                             const std::vector<int64_t> &counts,
                                                             const std::vector<int64_t> &integerValues,
                                                             const double *testProportions, int64_t count,
                                                             int64_t missingCount, const std::string &templ,
                                                             double significance, DSColumn *categoryOwner);
    double calculateTimeIndependence(DSColumn *other, const std::vector<int64_t> &chosen, int64_t *df,
                                     int32_t unit, const uint8_t *mask, int64_t length);

    // --- Correlations
    ds_corr_s calculateCorrelation(DSColumn *other, const uint8_t *mask, int64_t length);
    ds_corr_s calculateCategoryCorrelation(const DSColumnCategory &category, const uint8_t *mask, int64_t length);
    bool calculateMultipleCorrelations(ds_corr_s *out, int64_t count, const int32_t *byIndexes, const uint8_t *mask,
                                       int64_t length);

    // The limits (k ascending boundaries) of the buckets of a unit over the
    // statistics: the partitions' cut-offs when none are installed.
    static std::vector<double> bucketBoundaries(ds_time_stats_s stats, int32_t unit, const DSCalendar &calendar);

protected:
    // The bucket unit and the cut-offs of the partition for the statistics,
    // and a new partition's defaults: the partitions layer's
    // (DSModelServices), or, without it, the unit the statistics suggest.
    static int32_t partitionUnit(const DSManagedObject *partition, const ds_time_stats_s &stats);
    static std::vector<double> partitionCutoffs(const DSManagedObject *partition, const ds_time_stats_s &stats);
    static void setPartitionDefaults(DSManagedObject *partition);
    DSLazyColumnCaches caches_;
    // The write buffers of the stored kind: values and intervals, with one
    // used count (temp_time_values.used).
    ds_cache_buffer<double> temp_time_values;
    ds_cache_buffer<double> temp_time_intervals;
    ds_cache_buffer<ds_gregorian_date_s> temp_gregorian_dates;
    ds_cache_buffer<uint8_t> temp_days_of_week;

    bool hasMissingValuesPredicate() const;
    // The chosen grouping of the covariate partition: its cut-offs.
    std::vector<double> covariateCutoffs(const ds_time_stats_s &stats);

private:
    ds_time_stats_s temp_time_stats_;
    mutable std::unique_ptr<std::map<std::string, std::unique_ptr<DSDateFormatterICU>>> temp_formatters;
    mutable std::unique_ptr<DSCalendar> _gregorian_calendar;
    // Set while a base getter forwards to the other, so that a kind that
    // overrides neither reads as empty instead of recursing.
    bool forwarding_values_ = false;

    void addIndexedMissing(int32_t *values, int64_t n, int32_t missingGroup, bool *anyMissing);
};

// Declares DSTimeColumn and DSTimeDataColumn under DSColumn and registers
// their classes; the format entities must be declared in the model first.
void ds_add_time_column_entities(class DSManagedObjectModel &model);
