#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// The application's data model: formats, tables, the column kinds and every
// entity of the derived layer.
const DSManagedObjectModel &derived_test_model();

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// Stored columns filled from vectors, added to the table in a context.
DSNumericDataColumn *ds_test_numeric(DSManagedObjectContext &context, DSDataTable *table,
                                     const std::vector<double> &values, const std::string &name);
DSTextDataColumn *ds_test_text(DSManagedObjectContext &context, DSDataTable *table,
                               const std::vector<const char *> &values, const std::string &name);
DSTimeDataColumn *ds_test_timecol(DSManagedObjectContext &context, DSDataTable *table,
                                  const std::vector<double> &values, double interval, const std::string &name,
                                  bool timeOfDay);
DSDataTable *ds_test_table(DSManagedObjectContext &context, DSDataRoot *root, int64_t records,
                           const std::string &name);

// A document's context with a root; columns made here are stored columns
// filled from vectors (NaN or a null text for missing).
struct DerivedWorld {
    DSManagedObjectContext context{&derived_test_model()};
    DSDataRoot *root = nullptr;

    explicit DerivedWorld(bool undoable = false);
    DSDataTable *table(int64_t records, const std::string &name = "Table");
    DSNumericDataColumn *numeric(DSDataTable *table, const std::vector<double> &values, const std::string &name);
    DSTextDataColumn *text(DSDataTable *table, const std::vector<const char *> &values, const std::string &name);
    // Absolute times (seconds since 2001 GMT) with their intervals.
    DSTimeDataColumn *time(DSDataTable *table, const std::vector<double> &values, double interval,
                           const std::string &name, bool timeOfDay = false);

    // A derived column of the entity inserted after the table's columns.
    template <class T>
    T *derived(DSDataTable *table, const std::string &entity, const std::vector<DSColumn *> &inputs = {})
    {
        T *column = context.insertNewObject<T>(entity);
        column->setDefaultValues();
        for (DSColumn *input : inputs)
            column->addInputColumn(input);
        table->insertNewColumns({column}, int64_t(table->columns().size()));
        return column;
    }
};

// The values of a numeric column over [offset, offset + limit) as a vector.
std::vector<double> values_of(DSColumn *column, int64_t offset = 0, int64_t limit = INT64_MAX);
// Record numbers set in the column's missing mask.
std::vector<int64_t> missing_of(DSColumn *column);
// Bits of a mask as 0/1 per record.
std::vector<int> bits_of(const uint8_t *mask, int64_t records);
// Two doubles equal, NaN equal to NaN, within a relative tolerance.
bool same_number(double a, double b, double tolerance = 1e-12);
// A column's index as a vector; a text index shows its missing entry as
// "<null>".
std::vector<double> numeric_index_of(DSNumericColumn *column);
std::vector<std::string> text_index_of(DSTextColumn *column);
// Each record's category, with the number of categories in *bins.
std::vector<int32_t> indexed_of(DSColumn *column, int64_t *bins);
