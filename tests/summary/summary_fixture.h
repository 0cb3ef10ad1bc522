#pragma once

#include <map>
#include <string>
#include <vector>

#include "stats_fixture.h"

// The reference values written by reference/summary_reference.R.
const std::map<std::string, double> &summary_reference();
double reference_value(const std::string &key);
// A value of another file of reference/ ("key value" lines); throws when
// the key is absent.
double reference_value_in(const std::string &file, const std::string &key);

// The data of the reference script, in one table with a weights column w
// (applied only when weighted is set).
struct SummaryTable {
    StatsWorld world;
    StatsTable *table = nullptr;
    DSNumericDataColumn *x = nullptr, *y = nullptr, *z = nullptr, *g = nullptr, *h = nullptr, *w = nullptr;
    explicit SummaryTable(bool weighted);
};

extern const std::vector<double> kX, kY, kZ, kG, kH, kW;
