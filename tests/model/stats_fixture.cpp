#include <gtest/gtest.h>

#include "stats_fixture.h"

#include <cmath>

#include "DSColumnEntities.h"
#include "DSColumnSurvival.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSModelServices.h"
#include "ds_column_storage.h"
#include "store/DSEntityDescription.h"

const DSManagedObjectModel &stats_test_model()
{
    static DSManagedObjectModel *model = [] {
        using T = DSAttributeType;
        using R = DSDeleteRule;
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        DSTableEntities tables = ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        m->addEntity("StatsTable", "DSDataTable");
        m->addEntity("StatsIndicator", "DSIndicatorColumn");

        DSEntityDescription *condition = m->addEntity("DSColumnCondition");
        condition->addAttribute("index", T::Integer32, DSValue::integer(0));
        condition->addAttribute("operator", T::Integer16, DSValue::integer(4));
        condition->addAttribute("value", T::Double);
        condition->addRelationship("lhs_column", "DSColumn", false, "output_conditions", R::Nullify);
        condition->addRelationship("owner_column_right_censoring", "DSColumn", false, "right_censoring_conditions",
                                   R::Nullify);
        tables.column->addRelationship("output_conditions", "DSColumnCondition", true, "lhs_column", R::Nullify);
        tables.column->addRelationship("right_censoring_conditions", "DSColumnCondition", true,
                                       "owner_column_right_censoring", R::Cascade);

        DSEntityDescription *join = m->addEntity("DSJoinColumnCondition");
        join->addAttribute("index", T::Integer32, DSValue::integer(0));
        join->addAttribute("operator", T::Integer16, DSValue::integer(4));
        join->addRelationship("owner", "DSColumn", false, "join_conditions", R::Nullify);
        join->addRelationship("local_column", "DSColumn", false, "local_joins", R::Nullify);
        join->addRelationship("foreign_column", "DSColumn", false, "foreign_joins", R::Nullify);
        tables.column->addRelationship("join_conditions", "DSJoinColumnCondition", true, "owner", R::Cascade);
        tables.column->addRelationship("local_joins", "DSJoinColumnCondition", true, "local_column", R::Nullify);
        tables.column->addRelationship("foreign_joins", "DSJoinColumnCondition", true, "foreign_column",
                                       R::Nullify);

        ds_register_managed_object_class<StatsTable>("StatsTable");
        ds_register_managed_object_class<StatsIndicator>("StatsIndicator");
        DSError error;
        if (!m->finalize(&error))
            std::abort();
        return m;
    }();
    return *model;
}

void stats_install_condition_services()
{
    // A condition holds for a record whose lhs value compares with "value"
    // as its operator says (== and < are enough here).
    auto matches = [](DSManagedObject *condition, int64_t i) {
        auto *column = dynamic_cast<DSColumn *>(condition->objectForKey("lhs_column"));
        const double v = column ? column->doubleValueAtIndex(i, 0) : NAN;
        const double x = condition->doubleForKey("value");
        return condition->int64ForKey("operator") == 0 ? v < x : v == x;
    };
    auto records = [](DSManagedObject *condition) {
        auto *column = dynamic_cast<DSColumn *>(condition->objectForKey("lhs_column"));
        return column && column->table() ? column->table()->numberOfRecords() : 0;
    };
    // A stand-in for derived/'s conditions, which model tests do not link.
    DSModelServices &s = DSModelServices::shared();
    s.setMatchingBits = [=](DSManagedObject *condition, uint8_t *mask) {
        for (int64_t i = 0; i < records(condition); ++i)
            if (matches(condition, i))
                ds_mask_set(mask, i);
    };
    s.clearUnmatchingBits = [=](DSManagedObject *condition, uint8_t *mask) {
        for (int64_t i = 0; i < records(condition); ++i)
            if (!matches(condition, i))
                mask[i >> 3] = uint8_t(mask[i >> 3] & ~(1u << (i & 7)));
    };
    s.conditionExpression = [](const DSManagedObject *condition) {
        return DSExpression::expressionForConstantValue(condition->doubleForKey("value"));
    };
    s.insertNewCondition = [](DSColumn *column, const DSPredicateValue &value, DSManagedObjectContext *context) {
        DSManagedObject *condition = context->insertNewObject("DSColumnCondition");
        condition->setObjectForKey("lhs_column", column);
        condition->setDoubleForKey("value", value.doubleValue());
        return condition;
    };
}

void StatsIndicator::setValues(const std::vector<int> &values)
{
    bits_.assign((values.size() + 7) / 8, 0);
    missing_.assign((values.size() + 7) / 8, 0);
    any_missing_ = false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0) {
            ds_mask_set(missing_.data(), int64_t(i));
            any_missing_ = true;
        } else if (values[i] > 0) {
            ds_mask_set(bits_.data(), int64_t(i));
        }
    }
    purgeIndex();
}

int64_t StatsIndicator::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t, int64_t)
{
    if (bytes)
        *bytes = bits_.empty() ? nullptr : bits_.data();
    if (missing)
        *missing = any_missing_ ? missing_.data() : nullptr;
    return int64_t(bits_.size());
}

StatsWorld::StatsWorld()
{
    context.setUndoManager(nullptr);
    stats_install_condition_services();
}

StatsTable *StatsWorld::table(int64_t records, const std::string &name)
{
    auto *t = context.insertNewObject<StatsTable>("StatsTable");
    t->setName(name);
    t->setNum_records(records);
    return t;
}

DSNumericDataColumn *StatsWorld::numeric(StatsTable *t, const std::vector<double> &values, const std::string &name)
{
    auto *column = add<DSNumericDataColumn>(t, "DSNumericDataColumn", name);
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    return column;
}

DSTextDataColumn *StatsWorld::text(StatsTable *t, const std::vector<const char *> &values, const std::string &name)
{
    auto *column = add<DSTextDataColumn>(t, "DSTextDataColumn", name);
    for (const char *v : values)
        column->appendTextValue(v);
    column->save();
    return column;
}

StatsIndicator *StatsWorld::indicator(StatsTable *t, const std::vector<int> &values, const std::string &name)
{
    auto *column = add<StatsIndicator>(t, "StatsIndicator", name);
    column->setValues(values);
    return column;
}
