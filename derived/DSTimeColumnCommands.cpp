/*
 * Backs the menus and sheets that derive time columns: it maps menu tags to column entities and
 * units, decides which items are enabled, and makes or edits the resulting columns. The enabled
 * checks and the makers look a tag up in the same two tables, so an item is judged by the entry it
 * will create. The difference, elapsed and composition functions edit the column passed in when it
 * already has the right type and make one otherwise. A new column gets its default values first,
 * then its inputs and settings, and enters the table last.
 */
#include "DSTimeColumnCommands.h"

#include "DSTimeComponentColumns.h"
#include "DSTimeCompositionColumn.h"

#include "DSColumnCaches.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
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

// Units are compared as plain numbers, so the limit relies on them running from fine to coarse:
// minute data (4) passes an hour entry (8), day data (12) does not.
struct Component {
    const char *entity;
    int64_t coarsest; // the coarsest input unit the component is defined for
    // Set for hour of week and for the time-of-day column itself, since a time of day carries no
    // weekday and is already a clock time.
    bool not_for_times_of_day;
};

// The position in this array is the menu tag, so reordering the entries changes what the items
// make: tag 0 is the year and tag 7 the day of week.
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

// The sign of a time tag only carries the fraction choice, so it is dropped for the lookup: -1 and
// 1 both find hour of day. Tag 0 gives null, which keeps the unused first entry out of reach.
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
    // An empty list passes straight through and returns true with coarsest still equal to start.
    // After a false return the outputs hold only what was gathered so far, so callers must not use
    // them.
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

// Columns that are not time columns, have no context, or whose entity cannot be made are skipped,
// so the result can be shorter than the input and positions in the two lists need not match.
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
        // The date menu leaves the fraction setting at its default. In the time menu the sign
        // decides: -3 gives minutes of the hour with the seconds as a fraction, 3 gives whole
        // minutes.
        if (auto *component = dynamic_cast<DSComputeTimeComponentColumn *>(made); component && time_menu)
            component->setInclude_fraction(tag < 0);
        if (auto *clock = dynamic_cast<DSTimeOfDayColumn *>(made)) {
            // Dependencies are made before the formatters are looked up, so that the new column
            // can have one to receive the input's settings.
            clock->makeDependencies();
            // Both show times alike.
            if (time->time_of_day_formatter() && clock->time_of_day_formatter())
                clock->time_of_day_formatter()->decodeAttributes(time->time_of_day_formatter()->encodedManagedObject());
        }
        // The input is set before the column enters the table. The index is read anew for each
        // column, after the earlier insertions of this loop, so that the new column lands beside
        // its own input.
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
    // Starting at day makes data finer than a day count as day data, which enables all eight
    // items. Month data (14) leaves only year, quarter and month.
    int64_t coarsest = kDay;
    bool any_time_of_day = false;
    if (!coarsestUnit(columns, kDay, false, &coarsest, &any_time_of_day))
        return false;
    const Component *c = dateComponent(tag);
    // A tag outside the table has no limit of its own, so it is enabled whenever the columns pass.
    return !c || coarsest <= c->coarsest;
}

bool timeComponentEnabled(int64_t tag, const std::vector<DSColumn *> &columns)
{
    // The scan starts at seconds, so the real unit counts: hour data (8) allows the hour items but
    // not minutes (4) or seconds (0). One time of day among the columns is enough to disable the
    // entries marked as not for them.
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
    // Weeks and quarters are stored as multiples of a smaller unit: tag 13 becomes 7 of unit 2
    // (days), tag 15 becomes 3 of unit 1 (months). Duration shares unit 5 with seconds and differs
    // only in the flag. Tags without a case of their own, 17 among them, give years.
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

// Reverses differenceUnitForTag by searching the unit table for the same base and multiple: unit 2
// with count 7 looks for base 12 and multiple 7. The first match wins; a column of another type,
// or a pair with no entry, gives -1 as a duration does.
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
    // Duration and plain seconds store the same unit and count, so this test has to come before
    // the table search, which cannot tell them apart.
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
    // Null ends are stored as they are; DSComputeTimeDifferenceColumn::getValues puts the current
    // time in their place.
    difference->setStart_time(start);
    difference->setEnd_time(end);
    const DifferenceUnit unit = differenceUnitForTag(unit_tag);
    difference->setGregorian_unit(unit.gregorian_unit);
    difference->setGregorian_unit_count(unit.gregorian_unit_count);
    // Duration is a display style of the number formatter, not a unit, so the values stay whole
    // seconds.
    if (unit.duration)
        if (auto *format = dynamic_cast<DSNumberFormatter *>(difference->number_formatter()))
            format->setNumber_style(DSNumberFormatter::kDurationStyle);
    // An edited column keeps its place; only a new one is inserted.
    if (made)
        table->insertNewColumns({difference},
                                end ? end->index() + 1 : int64_t(table->sortedColumns().size()));
    return difference;
}

DSColumn *timeElapsed(DSTable *table, DSColumn *column, DSColumn *input, double epoch)
{
    // Unlike a difference, an elapsed column cannot do without its input, so a null input stops
    // here before anything is created or changed.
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

// ---- Composed dates and times

namespace {

using Slot = DSTimeCompositionColumn::Slot;

// Returns either the edited column or a new object that is not yet in a table. The result does not
// tell which, so callers repeat the cast beforehand to know whether to insert it.
DSTimeCompositionColumn *composition(DSTable *table, DSColumn *column)
{
    if (auto *edited = dynamic_cast<DSTimeCompositionColumn *>(column))
        return edited;
    auto *made = table->managedObjectContext()->insertNewObject<DSTimeCompositionColumn>("DSTimeCompositionColumn");
    if (made)
        made->setDefaultValues();
    return made;
}

// The index is forced into the table's range: with 5 columns, -1 becomes 0 and 9 becomes 5.
void place(DSTable *table, DSTimeCompositionColumn *column, bool made, int64_t index)
{
    if (made)
        table->insertNewColumns({column}, std::clamp<int64_t>(index, 0, int64_t(table->sortedColumns().size())));
}

} // namespace

DateComposition dateCompositionOf(DSColumn *column)
{
    DateComposition parts;
    auto *c = dynamic_cast<DSTimeCompositionColumn *>(column);
    if (!c)
        return parts;
    parts.year_type = c->year_input_type();
    // Stored type 13 is month with day, which the struct splits into type 12 plus a flag;
    // composeDate joins them again.
    parts.subyear_type = c->subyear_input_type() == 13 ? 12 : c->subyear_input_type();
    parts.day_of_month = c->subyear_input_type() == 13;
    // Without a stored value the struct's own default stays: no constant year here, and 1930 for
    // the two-digit start below.
    if (c->hasConstantYear())
        parts.constant_year = c->constant_year();
    if (c->hasValueForKey("two_digit_year_start"))
        parts.two_digit_year_start = c->two_digit_year_start();
    parts.two_digit_year = c->inputAt(Slot::two_digit_year_slot);
    parts.four_digit_year = c->inputAt(Slot::four_digit_year_slot);
    parts.quarter = c->inputAt(Slot::quarter_slot);
    parts.month = c->inputAt(Slot::month_slot);
    parts.day_of_month_column = c->inputAt(Slot::day_of_month_slot);
    parts.day_of_year = c->inputAt(Slot::day_of_year_slot);
    parts.week = c->inputAt(Slot::week_slot);
    return parts;
}

TimeComposition timeCompositionOf(DSColumn *column)
{
    TimeComposition parts;
    auto *c = dynamic_cast<DSTimeCompositionColumn *>(column);
    if (!c)
        return parts;
    // Any stored type other than 12 reads as 24.
    parts.hour_type = c->hour_input_type() == 12 ? 12 : 24;
    parts.has_date = c->has_date_input();
    parts.hour12 = c->inputAt(Slot::hour12_slot);
    parts.hour24 = c->inputAt(Slot::hour24_slot);
    parts.am_pm = c->inputAt(Slot::am_pm_slot);
    parts.minute = c->inputAt(Slot::minute_slot);
    parts.second = c->inputAt(Slot::second_slot);
    parts.date = c->inputAt(Slot::date_slot);
    return parts;
}

int64_t compositionInsertionIndex(DSTable *table, const std::vector<DSColumn *> &chosen)
{
    // Only the final entry of the list is looked at, in list order rather than table order; a null
    // there leads to the end of the table.
    if (!chosen.empty() && chosen.back())
        return chosen.back()->index() + 1;
    return table ? int64_t(table->sortedColumns().size()) : 0;
}

DSColumn *composeDate(DSTable *table, DSColumn *column, const DateComposition &parts, int64_t index)
{
    if (!table)
        return nullptr;
    const bool made = !dynamic_cast<DSTimeCompositionColumn *>(column);
    DSTimeCompositionColumn *c = composition(table, column);
    if (!c)
        return nullptr;
    c->setYear_input_type(parts.year_type);
    c->setSubyear_input_type(parts.subyear_type == 12 && parts.day_of_month ? 13 : parts.subyear_type);
    // Written only when two-digit years are in use, so with the other types an edited column keeps
    // the start year it had.
    if (parts.year_type == 2)
        c->setTwo_digit_year_start(parts.two_digit_year_start);
    // Each date slot is written, nulls included, so that a column dropped in the sheet does not
    // linger as an input of an edited column.
    c->setInputAt(Slot::two_digit_year_slot, parts.two_digit_year);
    c->setInputAt(Slot::four_digit_year_slot, parts.four_digit_year);
    c->setInputAt(Slot::quarter_slot, parts.quarter);
    c->setInputAt(Slot::month_slot, parts.month);
    c->setInputAt(Slot::day_of_month_slot, parts.day_of_month_column);
    c->setInputAt(Slot::day_of_year_slot, parts.day_of_year);
    c->setInputAt(Slot::week_slot, parts.week);
    // Without a constant year an empty value is stored, so that an earlier one does not survive
    // the edit.
    if (parts.constant_year)
        c->setConstant_year(*parts.constant_year);
    else
        c->setValueForKey("constant_year", DSValue());
    // Comes after the settings are final and before a new column joins the table; composeTime
    // keeps the same order.
    ds_recursive_purge(c);
    place(table, c, made, index);
    return c;
}

DSColumn *composeTime(DSTable *table, DSColumn *column, const TimeComposition &parts, int64_t index)
{
    if (!table)
        return nullptr;
    const bool made = !dynamic_cast<DSTimeCompositionColumn *>(column);
    DSTimeCompositionColumn *c = composition(table, column);
    if (!c)
        return nullptr;
    c->setHour_input_type(parts.hour_type);
    c->setHas_date_input(parts.has_date);
    c->setInputAt(Slot::hour12_slot, parts.hour12);
    c->setInputAt(Slot::hour24_slot, parts.hour24);
    c->setInputAt(Slot::am_pm_slot, parts.am_pm);
    c->setInputAt(Slot::minute_slot, parts.minute);
    c->setInputAt(Slot::second_slot, parts.second);
    c->setInputAt(Slot::date_slot, parts.date);
    // Both flags are derived from the columns given, so they cannot disagree with the slots set
    // above.
    c->setHas_minute_input(parts.minute != nullptr);
    c->setHas_second_input(parts.second != nullptr);
    // 0 is used for a full date and time, 1 for a time of day. Asking for a date without choosing
    // its column still gives 1.
    c->setRelative_time_unit(parts.has_date && parts.date ? 0 : 1);
    // Has to precede the formatter lookup, so that a new column can have a formatter to take the
    // seconds setting.
    c->makeDependencies();
    if (DSTimeOfDayFormatter *format = c->time_of_day_formatter())
        format->setShow_seconds(parts.second != nullptr);
    ds_recursive_purge(c);
    place(table, c, made, index);
    return c;
}

// The date flag takes precedence when both are set. The AM/PM test calls methods on the column, so
// it must not be null there.
bool offersForComposition(DSColumn *column, bool am_pm, bool date)
{
    if (date)
        return dynamic_cast<DSTimeColumn *>(column) != nullptr;
    if (am_pm)
        return dynamic_cast<DSTextColumn *>(column) ||
               (column->treat_as_categories() && !column->category_labels().dictionaryValue().empty());
    return dynamic_cast<DSNumericColumn *>(column) != nullptr;
}

} // namespace ds_time_column_commands
