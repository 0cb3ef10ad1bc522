#include <gtest/gtest.h>

#include "derived_fixture.h"

#include <cstdlib>
#include <mutex>

#include "DSColumnEntities.h"
#include "DSDerivedColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSIndicatorColumn.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSNumericColumn.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "DSUndoManager.h"

const DSManagedObjectModel &derived_test_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        DSTableEntities tables = ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        ds_add_time_column_entities(*m);
        ds_add_partition_entities(*m, tables);
        ds_add_filter_entities(*m, tables);
        ds_add_derived_column_entities(*m, tables);
        ds_add_pivot_entities(*m, tables);
        ds_add_link_entities(*m, tables);
        DSError error;
        if (!m->finalize(&error)) {
            std::fprintf(stderr, "model: %s\n", error.message.c_str());
            std::abort();
        }
        return m;
    }();
    return *model;
}

DerivedWorld::DerivedWorld(bool undoable)
{
    if (!undoable)
        context.setUndoManager(nullptr);
    else
        context.undoManager()->disableUndoRegistration();
    root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    if (undoable) {
        context.processPendingChanges();
        context.undoManager()->enableUndoRegistration();
    }
}

DSDataTable *ds_test_table(DSManagedObjectContext &context, DSDataRoot *root, int64_t records,
                           const std::string &name)
{
    auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
    t->setDefaultValues();
    t->setName(name);
    t->setNum_records(records);
    t->setIndex(root ? int64_t(root->tables().size()) : 0);
    t->setData_root(root);
    t->makeDependencies();
    return t;
}

namespace {
template <class T>
T *stored(DSManagedObjectContext &context, DSDataTable *t, const std::string &entity, const std::string &name)
{
    T *column = context.insertNewObject<T>(entity);
    column->setDefaultValues();
    column->setName(name);
    t->insertNewColumns({column}, int64_t(t->columns().size()));
    return column;
}
} // namespace

DSNumericDataColumn *ds_test_numeric(DSManagedObjectContext &context, DSDataTable *t,
                                     const std::vector<double> &values, const std::string &name)
{
    auto *column = stored<DSNumericDataColumn>(context, t, "DSNumericDataColumn", name);
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    return column;
}

DSTextDataColumn *ds_test_text(DSManagedObjectContext &context, DSDataTable *t,
                               const std::vector<const char *> &values, const std::string &name)
{
    auto *column = stored<DSTextDataColumn>(context, t, "DSTextDataColumn", name);
    for (const char *v : values) {
        if (v)
            column->appendTextValue(v);
        else
            column->appendEmptyValue();
    }
    column->save();
    return column;
}

DSTimeDataColumn *ds_test_timecol(DSManagedObjectContext &context, DSDataTable *t, const std::vector<double> &values,
                                  double interval, const std::string &name, bool timeOfDay)
{
    auto *column = stored<DSTimeDataColumn>(context, t, "DSTimeDataColumn", name);
    if (timeOfDay)
        column->setRelative_time_unit(1);
    for (double v : values)
        EXPECT_TRUE(column->appendTimeValue(v, std::isnan(v) ? NA : interval));
    column->save();
    return column;
}

DSDataTable *DerivedWorld::table(int64_t records, const std::string &name)
{
    return ds_test_table(context, root, records, name);
}

DSNumericDataColumn *DerivedWorld::numeric(DSDataTable *t, const std::vector<double> &values, const std::string &name)
{
    return ds_test_numeric(context, t, values, name);
}

DSTextDataColumn *DerivedWorld::text(DSDataTable *t, const std::vector<const char *> &values, const std::string &name)
{
    return ds_test_text(context, t, values, name);
}

DSTimeDataColumn *DerivedWorld::time(DSDataTable *t, const std::vector<double> &values, double interval,
                                     const std::string &name, bool timeOfDay)
{
    return ds_test_timecol(context, t, values, interval, name, timeOfDay);
}

std::vector<double> values_of(DSColumn *column, int64_t offset, int64_t limit)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    const double *v = nullptr;
    const int64_t n = numeric ? numeric->getValues(&v, offset, limit) : 0;
    return v ? std::vector<double>(v, v + n) : std::vector<double>();
}

std::vector<int64_t> missing_of(DSColumn *column)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<int64_t> out;
    const int64_t records = column->table() ? column->table()->numberOfRecords() : 0;
    for (int64_t i = 0; mask && i < records && (i >> 3) < length; ++i)
        if ((mask[i >> 3] >> (i & 7)) & 1)
            out.push_back(i);
    return out;
}

std::vector<int> bits_of(const uint8_t *mask, int64_t records)
{
    std::vector<int> out;
    for (int64_t i = 0; i < records; ++i)
        out.push_back(mask ? (mask[i >> 3] >> (i & 7)) & 1 : 1);
    return out;
}

bool same_number(double a, double b, double tolerance)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

std::vector<double> numeric_index_of(DSNumericColumn *column)
{
    const double *index = nullptr;
    const int64_t n = column->getIndex(&index);
    return std::vector<double>(index, index + n);
}

std::vector<std::string> text_index_of(DSTextColumn *column)
{
    const char *const *index = nullptr;
    const int64_t n = column->getIndex(&index);
    std::vector<std::string> out;
    for (int64_t j = 0; j < n; ++j)
        out.push_back(index[j] ? index[j] : "<null>");
    return out;
}

std::vector<int32_t> indexed_of(DSColumn *column, int64_t *bins)
{
    const int32_t *v = nullptr;
    const int64_t n = column->getIndexedValues(&v, bins);
    return std::vector<int32_t>(v, v + n);
}
