#pragma once

#include <string>

#include "DSError.h"

// Writes a document package of the model version (1 to 8) holding every
// concrete entity of that version's model, built from the model's own
// declaration: three tables (data, lookup, long or stacked; version 1 adds
// an aggregate and a transposed table), columns of every kind, filters,
// pivots, aggregations, a regression model, conditions, partitions and
// links as the version has them. The values are those the migration test
// expects to find again after the chain.
[[nodiscard]] bool ds_write_migration_fixture(int version, const std::string &package, DSError *error);
