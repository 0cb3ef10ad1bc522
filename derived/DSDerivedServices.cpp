#include "DSDerivedServices.h"

#include "DSColumnCondition.h"
#include "DSColumnSurvival.h"
#include "DSPartition.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

void ds_install_derived_services()
{
    DSColumnSurvival::ConditionServices conditions;
    conditions.setMatchingBits = [](DSManagedObject *condition, uint8_t *mask) {
        if (auto *c = dynamic_cast<DSColumnCondition *>(condition))
            c->setMatchingBits(mask);
    };
    conditions.clearUnmatchingBits = [](DSManagedObject *condition, uint8_t *mask) {
        if (auto *c = dynamic_cast<DSColumnCondition *>(condition))
            c->clearUnmatchingBits(mask);
    };
    conditions.expressionForValue = [](const DSManagedObject *condition) {
        const auto *c = dynamic_cast<const DSColumnCondition *>(condition);
        std::optional<DSExpression> e = c ? c->expressionForValue() : std::nullopt;
        return e ? *e : DSExpression::expressionForConstantValue({});
    };
    conditions.insertNewCondition = [](DSColumn *column, const DSPredicateValue &value,
                                       DSManagedObjectContext *context) -> DSManagedObject * {
        return DSColumnCondition::insertNewConditionForColumn(column, value, context);
    };
    DSColumnSurvival::setConditionServices(std::move(conditions));

    DSTimeColumn::PartitionServices partitions;
    partitions.timeUnitForStats = [](const DSManagedObject *partition, const ds_time_stats_s &stats) -> int32_t {
        if (const auto *p = dynamic_cast<const DSTimePartition *>(partition)) {
            if (p->partition_type() == 4)
                return int32_t(p->fixed_time_unit());
            return p->timeUnitForStats(stats);
        }
        return ds_time_unit_for_stats_max6(stats);
    };
    partitions.cutoffsForStats = [](const DSManagedObject *partition, const ds_time_stats_s &stats) {
        const auto *p = dynamic_cast<const DSTimePartition *>(partition);
        return p ? p->cutoffsForStats(stats) : std::vector<double>();
    };
    partitions.setDefaultValues = [](DSManagedObject *partition) {
        if (auto *p = dynamic_cast<DSPartition *>(partition))
            p->setDefaultValues();
    };
    DSTimeColumn::setPartitionServices(std::move(partitions));

    DSTextColumn::setPartitionCutoffs([](const DSManagedObject *partition) -> std::optional<std::vector<double>> {
        const auto *p = dynamic_cast<const DSTextPartition *>(partition);
        return p ? p->indexCutoffValues(nullptr) : std::nullopt;
    });
}
