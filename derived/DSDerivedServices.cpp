#include "DSDerivedServices.h"

#include "DSColumnCondition.h"
#include "DSModelServices.h"
#include "DSPartition.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

void ds_install_derived_services()
{
    DSModelServices &services = DSModelServices::shared();
    services.setMatchingBits = [](DSManagedObject *condition, uint8_t *mask) {
        if (auto *c = dynamic_cast<DSColumnCondition *>(condition))
            c->setMatchingBits(mask);
    };
    services.clearUnmatchingBits = [](DSManagedObject *condition, uint8_t *mask) {
        if (auto *c = dynamic_cast<DSColumnCondition *>(condition))
            c->clearUnmatchingBits(mask);
    };
    services.conditionExpression = [](const DSManagedObject *condition) {
        const auto *c = dynamic_cast<const DSColumnCondition *>(condition);
        std::optional<DSExpression> e = c ? c->expressionForValue() : std::nullopt;
        return e ? *e : DSExpression::expressionForConstantValue({});
    };
    services.insertNewCondition = [](DSColumn *column, const DSPredicateValue &value,
                                       DSManagedObjectContext *context) -> DSManagedObject * {
        return DSColumnCondition::insertNewConditionForColumn(column, value, context);
    };

    services.timeUnitForStats = [](const DSManagedObject *partition, const ds_time_stats_s &stats) -> int32_t {
        if (const auto *p = dynamic_cast<const DSTimePartition *>(partition)) {
            if (p->partition_type() == ds_partition_fixed_time_unit)
                return int32_t(p->fixed_time_unit());
            return p->timeUnitForStats(stats);
        }
        return ds_time_unit_for_stats_max6(stats);
    };
    services.timeCutoffsForStats = [](const DSManagedObject *partition, const ds_time_stats_s &stats) {
        const auto *p = dynamic_cast<const DSTimePartition *>(partition);
        return p ? p->cutoffsForStats(stats) : std::vector<double>();
    };
    services.setTimePartitionDefaults = [](DSManagedObject *partition) {
        if (auto *p = dynamic_cast<DSPartition *>(partition))
            p->setDefaultValues();
    };

    services.textPartitionCutoffs = [](const DSManagedObject *partition) -> std::optional<std::vector<double>> {
        const auto *p = dynamic_cast<const DSTextPartition *>(partition);
        return p ? p->indexCutoffValues(nullptr) : std::nullopt;
    };
}
