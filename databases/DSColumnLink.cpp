#include "DSColumnLink.h"

#include "DSColumn.h"
#include "DSTableLink.h"

DSColumn *DSColumnLink::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSColumnLink::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSTableLink *DSColumnLink::table_link() const { return objectForKeyAs<DSTableLink>("table_link"); }
void DSColumnLink::setTable_link(DSTableLink *link) { setObjectForKey("table_link", link); }

void DSExternalColumnLink::awakeFromFetch()
{
    DSColumnLink::awakeFromFetch();
    source_column_type_ = 0;
    index_.reset();
}
