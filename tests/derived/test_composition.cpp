// Composed date and time columns against Python's datetime.
#include <gtest/gtest.h>

#include "DSTimeCompositionColumn.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

using Slot = DSTimeCompositionColumn::Slot;

struct Composed {
    std::vector<double> values, intervals;
    std::vector<int64_t> missing;
};

Composed read(DSTimeCompositionColumn *c)
{
    Composed out;
    const double *v = nullptr, *d = nullptr;
    const int64_t n = c->getTimeValues(&v, &d, 0, c->table()->numberOfRecords());
    out.values.assign(v, v + n);
    out.intervals.assign(d, d + n);
    out.missing = missing_of(c);
    return out;
}

} // namespace

TEST(Composition, DatesFromTheirPartsMatchPython)
{
    const auto reference = read_reference("time_reference.txt");
    DerivedWorld world;
    auto composed = [&](DSDataTable *t, int64_t year, int64_t subyear) {
        auto *c = world.derived<DSTimeCompositionColumn>(t, "DSTimeCompositionColumn");
        c->setYear_input_type(year);
        c->setSubyear_input_type(subyear);
        return c;
    };

    // Two-digit years in the window from 1930; a leap year spans 366 days.
    DSDataTable *t = world.table(4);
    auto *yy = world.numeric(t, {29, 30, 99, 24}, "yy");
    auto *years = composed(t, 2, 0);
    years->setInputAt(Slot::two_digit_year_slot, yy);
    Composed r = read(years);
    EXPECT_EQ(r.values, reference.at("composed_two_digit"));
    EXPECT_EQ(r.intervals, (std::vector<double>{31536000, 31536000, 31536000, 31622400}));
    EXPECT_EQ(years->name(), "date(yy)");
    // The year-only date of 2024 stays on 1 January in its Gregorian record.
    const ds_gregorian_date_s *g = nullptr;
    ASSERT_EQ(years->getGregorianDates(&g, 3, 1), 1);
    EXPECT_EQ(g[0].year, 2024);
    EXPECT_EQ(g[0].month, 1);
    EXPECT_EQ(g[0].day, 1);

    // Month and day: 29 February 2024 valid, 2023 not; 2.7 reads as 2 and
    // is then fractional, so missing; NaN never lands in the 8-bit fields.
    DSDataTable *md = world.table(5);
    auto *y = world.numeric(md, {2024, 2023, 2024, 2023, 2024}, "y");
    auto *mo = world.numeric(md, {2, 3, 12, 2, NA}, "m");
    auto *d = world.numeric(md, {29, 1, 31, 29, 1}, "d");
    auto *dates = composed(md, 4, 13);
    dates->setInputAt(Slot::four_digit_year_slot, y);
    dates->setInputAt(Slot::month_slot, mo);
    dates->setInputAt(Slot::day_of_month_slot, d);
    r = read(dates);
    EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 3), reference.at("composed_month_day"));
    EXPECT_EQ(r.missing, (std::vector<int64_t>{3, 4}));
    EXPECT_TRUE(std::isnan(r.values[3]));
    ASSERT_EQ(dates->getGregorianDates(&g, 4, 1), 1);
    EXPECT_EQ(g[0].month, 0);
    EXPECT_EQ(dates->name(), "date(y, m, d)");

    // Day of year past the year's end runs into the next year.
    DSDataTable *dy = world.table(2);
    auto *y2 = world.numeric(dy, {2023, 2024}, "y");
    auto *doy = world.numeric(dy, {366, 60}, "doy");
    auto *days = composed(dy, 4, 365);
    days->setInputAt(Slot::four_digit_year_slot, y2);
    days->setInputAt(Slot::day_of_year_slot, doy);
    EXPECT_EQ(read(days).values, reference.at("composed_day_of_year"));

    // ISO weeks: week 1 of 2015 starts in 2014, week 53 of a 52-week year
    // falls on week 1 of the next.
    DSDataTable *wk = world.table(3);
    auto *y3 = world.numeric(wk, {2015, 2015, 2014}, "y");
    auto *w = world.numeric(wk, {1, 53, 53}, "w");
    auto *weeks = composed(wk, 4, 52);
    weeks->setInputAt(Slot::four_digit_year_slot, y3);
    weeks->setInputAt(Slot::week_slot, w);
    r = read(weeks);
    EXPECT_EQ(r.values, reference.at("composed_iso_week"));
    EXPECT_EQ(r.intervals[0], 604800);

    // A quarter from October spans 92 days.
    DSDataTable *qt = world.table(1);
    auto *y4 = world.numeric(qt, {2023}, "y");
    auto *q = world.numeric(qt, {4}, "q");
    auto *quarters = composed(qt, 4, 4);
    quarters->setInputAt(Slot::four_digit_year_slot, y4);
    quarters->setInputAt(Slot::quarter_slot, q);
    EXPECT_EQ(read(quarters).intervals, reference.at("composed_quarter_interval"));

    // A constant year left empty: every row missing.
    auto *empty = composed(qt, 1, 0);
    EXPECT_EQ(missing_of(empty), (std::vector<int64_t>{0}));
    // Deleting a required input deletes the column.
    world.context.deleteObject(q);
    world.context.processPendingChanges();
    EXPECT_TRUE(quarters->isDeleted() || quarters->isFault());
}

TEST(Composition, TimesOfDayOnATwelveHourClock)
{
    const auto reference = read_reference("time_reference.txt");
    DerivedWorld world;
    DSDataTable *t = world.table(5);
    auto *hour = world.numeric(t, {12, 12, 1, 0, 13}, "h");
    auto *half = world.text(t, {"AM", "PM", "pm", "am", "PM"}, "ampm");
    auto *minute = world.numeric(t, {0, 0, 0, 30, 0}, "min");
    auto *clock = world.derived<DSTimeCompositionColumn>(t, "DSTimeCompositionColumn");
    clock->setRelative_time_unit(1);
    clock->setHour_input_type(12);
    clock->setHas_minute_input(true);
    clock->setInputAt(Slot::hour12_slot, hour);
    clock->setInputAt(Slot::am_pm_slot, half);
    clock->setInputAt(Slot::minute_slot, minute);
    const Composed r = read(clock);
    EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 3), reference.at("composed_hour12"));
    EXPECT_EQ(r.intervals[0], 60);
    // Hours 0 and 13 are not on a twelve-hour clock.
    EXPECT_EQ(r.missing, (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(clock->name(), "time(h, ampm, min)");

    // A categorical AM/PM column coded 1 = "A.M." and 2 = "P.M.".
    auto *coded = world.numeric(t, {1, 2, 2, 3, 1}, "code");
    coded->setTreat_as_categories(true);
    coded->setCategoryLabel("A.M.", std::string("1"));
    coded->setCategoryLabel("P.M.", std::string("2"));
    clock->setInputAt(Slot::am_pm_slot, coded);
    const Composed c = read(clock);
    EXPECT_EQ(c.values[1], 12 * 3600);
    EXPECT_EQ(c.missing, (std::vector<int64_t>{3, 4}));
}
