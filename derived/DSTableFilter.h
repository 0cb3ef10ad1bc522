#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSError.h"
#include "store/DSManagedObject.h"

class DSColumn;
class DSColumnSummary;
class DSTableFilterSet;

// Dimensions of a date filter that an exclusion leaves out.
enum : uint32_t {
    ds_filter_year = 4,
    ds_filter_month = 8,
    ds_filter_day_of_month = 16,
    ds_filter_hour_of_day = 32,
    ds_filter_day_of_week = 512,
    ds_filter_everything = 65535,
    // What the summary of a date dimension leaves out: itself and the
    // dimensions finer than it (the day of the week counting as finer than
    // the day of the month).
    ds_filter_month_and_finer = ds_filter_month | ds_filter_day_of_month | ds_filter_hour_of_day | ds_filter_day_of_week,
    ds_filter_day_and_finer = ds_filter_day_of_month | ds_filter_hour_of_day | ds_filter_day_of_week,
    ds_filter_weekday_and_hour = ds_filter_hour_of_day | ds_filter_day_of_week,
};

// Failures of filters.
enum class DSFilterError : int64_t {
    // A working buffer of a filter could not be had; the mask then keeps
    // no record.
    OutOfMemory = 19001,
};

constexpr const char *ds_error_domain(DSFilterError) { return "KorvidFilterErrorDomain"; }

// The indexes of an index set, ascending; empty for none.
std::vector<int64_t> ds_index_set_indexes(const DSValue &set);

// One slot of a filter set: a column of the table and the values of it that
// the user keeps. Each selection is an index set; none stored means all.
class DSTableFilter : public DSManagedObject {
public:
    // Slot 0 to 5.
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSTableFilterSet *owner() const;
    void setOwner(DSTableFilterSet *set);

    DSValue categoryIndexSet() const { return valueForKey("categoryIndexSet"); }
    void setCategoryIndexSet(const DSValue &set) { setValueForKey("categoryIndexSet", set); }
    DSValue yearIndexSet() const { return valueForKey("yearIndexSet"); }
    void setYearIndexSet(const DSValue &set) { setValueForKey("yearIndexSet", set); }
    // 1 = January to 12 = December.
    DSValue monthIndexSet() const { return valueForKey("monthIndexSet"); }
    void setMonthIndexSet(const DSValue &set) { setValueForKey("monthIndexSet", set); }
    DSValue dayOfMonthIndexSet() const { return valueForKey("dayOfMonthIndexSet"); }
    void setDayOfMonthIndexSet(const DSValue &set) { setValueForKey("dayOfMonthIndexSet", set); }
    // 1 = Monday to 7 = Sunday.
    DSValue dayOfWeekIndexSet() const { return valueForKey("dayOfWeekIndexSet"); }
    void setDayOfWeekIndexSet(const DSValue &set) { setValueForKey("dayOfWeekIndexSet", set); }
    // 0 to 23.
    DSValue hourOfDayIndexSet() const { return valueForKey("hourOfDayIndexSet"); }
    void setHourOfDayIndexSet(const DSValue &set) { setValueForKey("hourOfDayIndexSet", set); }

    // --- Record masks
    // Clears in mask (a record mask over the whole table, set bit = kept)
    // the records this filter does not keep. excluded: this filter's slot is
    // the one left out, for the dimensions of flags (date columns) or
    // entirely (other columns). False with the error when a working buffer
    // cannot be had; the mask is then cleared, so that it keeps no record
    // rather than all of them.
    [[nodiscard]] bool clearUnmatchingBitsFromMask(uint8_t *mask, int64_t length, bool excluded, uint32_t flags,
                                     DSError *error = nullptr);
    // Whether the call above would apply any condition (the data are not
    // looked at).
    bool willClearBits(bool excluded, uint32_t flags) const;

    // --- Texts
    // Zero, one or two condition texts ("age < 30", "date = Mar 2020").
    std::vector<std::string> stringConditionsArray();
    std::optional<std::string> stringForYearIndexSet() const;
    std::optional<std::string> stringForMonthIndexSet() const;
    std::optional<std::string> stringForDayOfMonthIndexSet() const;
    std::optional<std::string> stringForDayOfWeekIndexSet() const;
    std::optional<std::string> stringForHourOfDayIndexSet() const;

    // --- Summaries of the pane and stale selections
    std::shared_ptr<DSColumnSummary> summary, year_summary, month_summary, day_of_month_summary,
        day_of_week_summary, hour_of_day_summary;
    void resetSummaries();
    // maskExcluding(flags): the document's mask leaving out this slot for
    // those flags, and its length.
    void refreshSummaries(const std::function<std::pair<const uint8_t *, int64_t>(uint32_t flags)> &maskExcluding);
    // Every index of the set is the integer value of a category of the
    // summary that is not the missing one; false for an absent set.
    static bool isValidIndexSet(const DSValue &set, const DSColumnSummary *summary);
    // For a time column: drops the selections its values no longer have and
    // answers its minimum time unit; -1 and no change for other columns.
    int64_t invalidateBadSelections();

    void didTurnIntoFault() override;
};
