#include "DSTimeColumnCommands.h"

#include "DSTimeComponentColumns.h"

#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "DSTimeOfDayFormatter.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"

#include <algorithm>
#include <cstdlib>

namespace ds_time_column_commands {

namespace {

// Units of the time-unit table that bound each item.
constexpr int64_t kSecond = 0, kMinute = 4, kHour = 8, kDay = 12, kWeek = 13, kMonth = 14, kQuarter = 15,
                  kYear = 17;

struct Component {
    const char *entity;
    int64_t coarsest; // the coarsest input unit the component is defined for
    bool not_for_times_of_day;
};

const Component kDateComponents[] = {
    {"DSComputeGregorianYearColumn", kYear, false}, {"DSComputeISOWeekNumberingYearColumn", kWeek, false},
    {"DSComputeQuarterOfYearColumn", kQuarter, false}, {"DSComputeMonthOfYearColumn", kMonth, false},
    {"DSComputeDayOfMonthColumn", kDay, false},       {"DSComputeDayOfYearColumn", kDay, false},
    {"DSComputeWeekOfYearColumn", kWeek, false},      {"DSComputeDayOfWeekColumn", kDay, false},
};

// Tags 1 to 7 (index 0 unused).
const Component kTimeComponents[] = {
    {nullptr, 0, false},
    {"DSComputeHourOfDayColumn", kHour, false},
    {"DSComputeHourOfWeekColumn", kHour, true},
    {"DSComputeMinuteOfHourColumn", kMinute, false},
    {"DSComputeMinuteOfDayColumn", kMinute, false},
    {"DSComputeSecondOfMinuteColumn", kSecond, false},
    {"DSComputeSecondOfDayColumn", kSecond, false},
    {"DSTimeOfDayColumn", kHour, true},
};

const Component *dateComponent(int64_t tag)
{
    return tag >= 0 && tag < int64_t(std::size(kDateComponents)) ? &kDateComponents[tag] : nullptr;
}

const Component *timeComponent(int64_t tag)
{
    const int64_t t = std::llabs(tag);
    return t >= 1 && t < int64_t(std::size(kTimeComponents)) ? &kTimeComponents[t] : nullptr;
}

// The coarsest unit of the columns (starting from start); false when one
// is not a time column (or a time of day, unless allowed) or has no values.
bool coarsestUnit(const std::vector<DSColumn *> &columns, int64_t start, bool allow_times_of_day, int64_t *coarsest,
                  bool *any_time_of_day)
{
    *coarsest = start;
    *any_time_of_day = false;
    for (DSColumn *column : columns) {
        auto *time = dynamic_cast<DSTimeColumn *>(column);
        if (!time || (time->isTimeOfDay() && !allow_times_of_day))
            return false;
        *any_time_of_day = *any_time_of_day || time->isTimeOfDay();
        const int64_t unit = time->maximumTimeUnit();
        if (unit < 0)
            return false;
        *coarsest = std::max(*coarsest, unit);
    }
    return true;
}

std::vector<DSColumn *> components(const std::vector<DSColumn *> &columns, const Component *kind, int64_t tag,
                                   bool time_menu)
{
    std::vector<DSColumn *> out;
    if (!kind || !kind->entity)
        return out;
    for (DSColumn *column : columns) {
        auto *time = dynamic_cast<DSTimeColumn *>(column);
        DSManagedObjectContext *context = time ? time->managedObjectContext() : nullptr;
        auto *made = context ? dynamic_cast<DSColumn *>(context->insertNewObject(kind->entity)) : nullptr;
        if (!made)
            continue;
        made->setDefaultValues();
        if (auto *component = dynamic_cast<DSComputeTimeComponentColumn *>(made); component && time_menu)
            component->setInclude_fraction(tag < 0);
        if (auto *clock = dynamic_cast<DSTimeOfDayColumn *>(made)) {
            clock->makeDependencies();
            // Both show times alike.
            if (time->time_of_day_formatter() && clock->time_of_day_formatter())
                clock->time_of_day_formatter()->decodeAttributes(time->time_of_day_formatter()->encodedManagedObject());
        }
        made->setInput(time);
        time->table()->insertNewColumns({made}, time->index() + 1);
        out.push_back(made);
    }
    return out;
}

} // namespace

const char *dateComponentEntity(int64_t tag)
{
    const Component *c = dateComponent(tag);
    return c ? c->entity : nullptr;
}

const char *timeComponentEntity(int64_t tag)
{
    const Component *c = timeComponent(tag);
    return c ? c->entity : nullptr;
}

bool dateComponentEnabled(int64_t tag, const std::vector<DSColumn *> &columns)
{
    int64_t coarsest = kDay;
    bool any_time_of_day = false;
    if (!coarsestUnit(columns, kDay, false, &coarsest, &any_time_of_day))
        return false;
    const Component *c = dateComponent(tag);
    return !c || coarsest <= c->coarsest;
}

bool timeComponentEnabled(int64_t tag, const std::vector<DSColumn *> &columns)
{
    int64_t coarsest = 0;
    bool any_time_of_day = false;
    if (!coarsestUnit(columns, 0, true, &coarsest, &any_time_of_day))
        return false;
    const Component *c = timeComponent(tag);
    return !c || (coarsest <= c->coarsest && !(c->not_for_times_of_day && any_time_of_day));
}

std::vector<DSColumn *> dateComponents(const std::vector<DSColumn *> &columns, int64_t tag)
{
    return components(columns, dateComponent(tag), tag, false);
}

std::vector<DSColumn *> timeComponents(const std::vector<DSColumn *> &columns, int64_t tag)
{
    return components(columns, timeComponent(tag), tag, true);
}

DifferenceUnit differenceUnitForTag(int64_t tag)
{
    switch (tag) {
    case -1: return {5, 1, true};
    case kSecond: return {5, 1, false};
    case kMinute: return {4, 1, false};
    case kHour: return {3, 1, false};
    case kDay: return {2, 1, false};
    case kWeek: return {2, 7, false};
    case kMonth: return {1, 1, false};
    case kQuarter: return {1, 3, false};
    default: return {0, 1, false};
    }
}

int64_t tagForDifferenceColumn(DSColumn *column)
{
    auto *difference = dynamic_cast<DSComputeTimeDifferenceColumn *>(column);
    if (!difference)
        return -1;
    int64_t base = kDay;
    switch (difference->gregorian_unit()) {
    case 0: base = kYear; break;
    case 1: base = kMonth; break;
    case 2: base = kDay; break;
    case 3: base = kHour; break;
    case 4: base = kMinute; break;
    case 5: base = kSecond; break;
    default: break;
    }
    const int64_t count = difference->gregorian_unit_count();
    if (base == kSecond && count == 1 && difference->isDuration())
        return -1;
    for (int32_t i = 0; i < ds_time_unit_count; ++i)
        if (ds_time_units[i].base == base && ds_time_units[i].multiple == count)
            return i;
    return -1;
}

DSColumn *timeDifference(DSTable *table, DSColumn *column, DSColumn *start, DSColumn *end, int64_t unit_tag)
{
    if (!table)
        return nullptr;
    auto *difference = dynamic_cast<DSComputeTimeDifferenceColumn *>(column);
    const bool made = !difference;
    if (made) {
        difference = table->managedObjectContext()->insertNewObject<DSComputeTimeDifferenceColumn>(
            "DSComputeTimeDifferenceColumn");
        if (!difference)
            return nullptr;
        difference->setDefaultValues();
        difference->makeDependencies();
    }
    difference->setStart_time(start);
    difference->setEnd_time(end);
    const DifferenceUnit unit = differenceUnitForTag(unit_tag);
    difference->setGregorian_unit(unit.gregorian_unit);
    difference->setGregorian_unit_count(unit.gregorian_unit_count);
    if (unit.duration)
        if (auto *format = dynamic_cast<DSNumberFormatter *>(difference->number_formatter()))
            format->setNumber_style(DSNumberFormatter::kDurationStyle);
    if (made)
        table->insertNewColumns({difference},
                                end ? end->index() + 1 : int64_t(table->sortedColumns().size()));
    return difference;
}

DSColumn *timeElapsed(DSTable *table, DSColumn *column, DSColumn *input, double epoch)
{
    if (!table || !input)
        return nullptr;
    auto *elapsed = dynamic_cast<DSTimeElapsedColumn *>(column);
    const bool made = !elapsed;
    if (made) {
        elapsed = table->managedObjectContext()->insertNewObject<DSTimeElapsedColumn>("DSTimeElapsedColumn");
        if (!elapsed)
            return nullptr;
        elapsed->setDefaultValues();
        elapsed->makeDependencies();
    }
    elapsed->setEpoch_date(epoch);
    elapsed->setInput(input);
    if (made)
        table->insertNewColumns({elapsed}, int64_t(table->sortedColumns().size()));
    return elapsed;
}

} // namespace ds_time_column_commands
