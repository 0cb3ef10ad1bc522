#include "model_test_entities.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"

const DSManagedObjectModel &ds_test_model()
{
    static DSManagedObjectModel model(9);
    static std::once_flag once;
    std::call_once(once, [] {
        using T = DSAttributeType;
        using R = DSDeleteRule;
        ds_add_format_entities(model);
        DSTableEntities tables = ds_add_table_entities(model);
        ds_add_partition_entities(model, tables);
        ds_add_filter_entities(model, tables);
        ds_add_pivot_entities(model, tables);
        ds_add_link_entities(model, tables);

        model.addEntity("TestColumn", "DSColumn");
        model.addEntity("TestSumColumn", "TestColumn");
        model.addEntity("TestDifferenceColumn", "TestColumn");
        DSEntityDescription *indicator = model.addEntity("TestIndicatorColumn", "TestColumn");
        indicator->addRelationship("conditions", "DSColumnCondition", true, "owner_indicator", R::Cascade);

        DSEntityDescription *condition = model.addEntity("DSColumnCondition");
        condition->addAttribute("index", T::Integer32, DSValue::integer(0));
        condition->addRelationship("lhs_column", "DSColumn", false, "output_conditions", R::Nullify);
        condition->addRelationship("owner_indicator", "TestIndicatorColumn", false, "conditions", R::Nullify);
        tables.column->addRelationship("output_conditions", "DSColumnCondition", true, "lhs_column", R::Nullify);

        DSEntityDescription *join = model.addEntity("DSJoinColumnCondition");
        join->addAttribute("index", T::Integer32, DSValue::integer(0));
        join->addRelationship("owner", "DSColumn", false, "join_conditions", R::Nullify);
        join->addRelationship("local_column", "DSColumn", false, "local_joins", R::Nullify);
        join->addRelationship("foreign_column", "DSColumn", false, "foreign_joins", R::Nullify);
        tables.column->addRelationship("join_conditions", "DSJoinColumnCondition", true, "owner", R::Cascade);
        tables.column->addRelationship("local_joins", "DSJoinColumnCondition", true, "local_column", R::Nullify);
        tables.column->addRelationship("foreign_joins", "DSJoinColumnCondition", true, "foreign_column", R::Nullify);

        DSEntityDescription *regression = model.addEntity("DSRegressionModel");
        regression->addAttribute("index", T::Integer32, DSValue::integer(0));
        regression->addAttribute("name", T::String);
        regression->addRelationship("table", "DSTable", false, "regression_models", R::Nullify);
        regression->addRelationship("panel_column", "DSColumn", false);
        regression->addRelationship("plot_against_column", "DSColumn", false);
        regression->addRelationship("outcome_variables", "DSOutcomeVariable", true, "model", R::Cascade);
        tables.table->addRelationship("regression_models", "DSRegressionModel", true, "table", R::Cascade);

        DSEntityDescription *outcome = model.addEntity("DSOutcomeVariable");
        outcome->addRelationship("model", "DSRegressionModel", false, "outcome_variables", R::Nullify);
        outcome->addRelationship("weight_column", "DSColumn", false);
        outcome->addRelationship("exposure_column", "DSColumn", false);

        ds_register_managed_object_class<TestColumn>("TestColumn");
        ds_register_managed_object_class<TestSumColumn>("TestSumColumn");
        ds_register_managed_object_class<TestDifferenceColumn>("TestDifferenceColumn");
        ds_register_managed_object_class<TestColumn>("TestIndicatorColumn");

        DSError error;
        if (!model.finalize(&error)) {
            std::fprintf(stderr, "test model: %s\n", error.message.c_str());
            std::abort();
        }
    });
    return model;
}

#include <algorithm>
#include <unordered_map>

#include "DSDataRoot.h"
#include "DSDataTable.h"

DSDataTable *ds_test_new_table(DSManagedObjectContext &context, DSDataRoot *root, const std::string &name,
                               int64_t index, int columns, int64_t records)
{
    auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
    table->setName(name);
    table->setIndex(index);
    table->setNum_records(records);
    if (root)
        table->setData_root(root);
    for (int i = 0; i < columns; ++i) {
        auto *column = context.insertNewObject<TestColumn>("TestColumn");
        column->setDefaultValues();
        std::string columnName = "c";
        columnName += std::to_string(i);
        column->setName(columnName);
        column->setIndex(i);
        column->setTable(table);
    }
    table->makeDependencies();
    return table;
}

std::vector<DSEncodedObject> ds_canonical_graph(DSManagedObject *object)
{
    std::vector<DSEncodedObject> graph = object->encodedManagedObjectDependencies();
    std::unordered_map<std::string, int64_t> position;
    for (size_t i = 0; i < graph.size(); ++i)
        position[graph[i].at("id").stringValue()] = static_cast<int64_t>(i);
    auto rename = [&](const DSValue &uri) {
        auto it = position.find(uri.stringValue());
        // Outside the graph: kept as a marker, not as its URI.
        return DSValue::integer(it == position.end() ? -1 : it->second);
    };
    for (DSEncodedObject &encoded : graph) {
        const DSEntityDescription *entity = object->model()->entityNamed(encoded.at("class").stringValue());
        encoded["id"] = rename(encoded["id"]);
        for (const DSRelationshipDescription *r : entity->relationships()) {
            auto it = encoded.find(r->name);
            if (it == encoded.end())
                continue;
            if (r->toMany) {
                std::vector<int64_t> members;
                for (const DSValue &uri : it->second.arrayValue())
                    members.push_back(rename(uri).toInt64());
                std::sort(members.begin(), members.end());
                DSValue::Array out;
                for (int64_t m : members)
                    out.push_back(DSValue::integer(m));
                it->second = DSValue::array(std::move(out));
            } else {
                it->second = rename(it->second);
            }
        }
    }
    return graph;
}
