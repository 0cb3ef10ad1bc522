#include <gtest/gtest.h>

#include "time_fixture.h"

#include <cmath>
#include <cstdlib>

#include "DSColumnEntities.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "DSTimeColumn.h"
#include "ds_column_storage.h"
#include "ds_time_scanners.h"

const DSManagedObjectModel &time_test_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        ds_add_time_column_entities(*m);
        m->addEntity("TimeTestTable", "DSDataTable");
        ds_register_managed_object_class<TimeTestTable>("TimeTestTable");
        DSError error;
        if (!m->finalize(&error))
            std::abort();
        return m;
    }();
    return *model;
}

TimeWorld::TimeWorld(int64_t records)
{
    table = context.insertNewObject<TimeTestTable>("TimeTestTable");
    table->setName("Table");
    table->setNum_records(records);
}

DSTimeDataColumn *TimeWorld::time(const std::vector<double> &values, double interval, const std::string &name)
{
    return time(values, std::vector<double>(values.size(), interval), name);
}

DSTimeDataColumn *TimeWorld::time(const std::vector<double> &values, const std::vector<double> &intervals,
                                  const std::string &name)
{
    if (int64_t(values.size()) > table->num_records())
        table->setNum_records(int64_t(values.size()));
    auto *column = context.insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
    column->setDefaultValues();
    column->setName(name);
    column->setTable(table);
    column->setIndex(int64_t(table->columns().size()) - 1);
    column->makeDependencies();
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i]))
            column->appendEmptyValue();
        else
            EXPECT_TRUE(column->appendTimeValue(values[i], intervals[i]));
    }
    column->save();
    return column;
}

DSNumericDataColumn *TimeWorld::numeric(const std::vector<double> &values, const std::string &name)
{
    if (int64_t(values.size()) > table->num_records())
        table->setNum_records(int64_t(values.size()));
    auto *column = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    column->setDefaultValues();
    column->setName(name);
    column->setTable(table);
    column->setIndex(int64_t(table->columns().size()) - 1);
    column->makeDependencies();
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    return column;
}

double gmt(int year, int month, int day, int hour, int minute, double second)
{
    return ds_compose_gmt_time(year, month, day, hour, minute, second);
}

std::vector<uint8_t> time_mask(int64_t records, std::initializer_list<int64_t> set)
{
    std::vector<uint8_t> mask(size_t((records + 7) / 8), 0);
    for (int64_t i : set)
        ds_mask_set(mask.data(), i);
    return mask;
}
