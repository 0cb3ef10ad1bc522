/*
 * Points a hook of the shared model services at the numeric grouping code; calling it again just
 * assigns an equivalent hook.
 */
#include "DSSummaryServices.h"

#include "DSModelServices.h"
#include "DSNumericStatistics.h"

void ds_install_summary_services()
{
    DSModelServices::shared().numericCovariateGroups = [](DSColumn *column, const int32_t **values, int64_t *bins,
                                                          const uint8_t *mask, int64_t length) {
        return DSNumericStatistics::getCovariateIndexedValues(column, values, bins, {}, mask, length);
    };
}
