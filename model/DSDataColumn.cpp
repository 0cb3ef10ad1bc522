#include "DSDataColumn.h"
#include "DSModelError.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSTable.h"
#include "store/DSManagedObjectModel.h"

bool ds_finish_imported_column(DSColumn *column, DSDataColumn *stored, int64_t sourceIndex,
                               DSManagedObject *tableLink, DSError *error)
{
    const DSTable *table = column->table();
    const int64_t records = table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
    if (!stored->fillWithEmptyValuesUpTo(records)) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to finish the column \"" + column->name() + "\".");
        return false;
    }
    // Done for every column of a table: the keys are made once.
    static const std::string kLinkEntity = "DSExternalColumnLink";
    static const DSKey kTableLink("table_link"), kColumnLinks("column_links");
    DSManagedObject *link = column->data_link();
    if (!link) {
        if (const DSEntityDescription *link_entity = column->model()->entityNamed(kLinkEntity))
            column->makeDataLink(link_entity, sourceIndex);
        link = column->data_link();
    }
    column->setIndex(sourceIndex);
    if (link && tableLink) {
        link->setObjectForKey(kTableLink, tableLink);
        tableLink->addObjectForKey(kColumnLinks, link);
    }
    column->setIs_edited(false);
    return stored->saveUnpacked(error);
}
