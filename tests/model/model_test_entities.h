#pragma once

#include <string>

#include "DSColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// A finalised model with the entities of tables and columns, formats,
// partitions, filters, pivots and links, plus small stand-ins for the
// kinds that other layers own and that the column's deletion cascade
// reaches:
//   TestColumn           a concrete column with a suggested name of its own
//   TestSumColumn        derived, needs at least one input
//   TestDifferenceColumn derived, needs exactly two inputs
//   TestIndicatorColumn  holds "conditions" (DSColumnCondition, owner_indicator)
//   DSColumnCondition    lhs_column <-> the column's output_conditions
//   DSJoinColumnCondition owner / local_column / foreign_column <-> the
//                        column's join_conditions / local_joins / foreign_joins
//   DSRegressionModel    table <-> the table's regression_models; panel_column,
//                        plot_against_column; outcome_variables
//   DSOutcomeVariable    model; weight_column, exposure_column
const DSManagedObjectModel &ds_test_model();

class TestColumn : public DSColumn {
public:
    std::string suggestedName() const override { return suggested_; }
    void setSuggestedName(const std::string &name) { suggested_ = name; }
    int purges = 0;
    void purgeStats() override { DSColumn::purgeStats(); ++purges; }
    uint8_t *maskBytes() const { return missingMaskBytes(); }

private:
    std::string suggested_;
};

class TestSumColumn : public TestColumn {
public:
    bool needsDeletion() const override { return inputs().empty(); }
};

class TestDifferenceColumn : public TestColumn {
public:
    bool needsDeletion() const override { return inputs().size() != 2; }
};

class DSDataRoot;
class DSDataTable;

// A data table made as the document and the importers make one: default
// values, index, attached to root (when given), the given columns (entity
// TestColumn, named c0, c1, ... unless names are given) and its dependent
// objects.
DSDataTable *ds_test_new_table(DSManagedObjectContext &context, DSDataRoot *root, const std::string &name,
                               int64_t index, int columns, int64_t records = 0);

// The encoded graph of object with every URI replaced by the position of its
// object in the graph, and to-many members sorted: two graphs that are
// copies of each other compare equal, whatever their URIs.
std::vector<DSEncodedObject> ds_canonical_graph(DSManagedObject *object);
