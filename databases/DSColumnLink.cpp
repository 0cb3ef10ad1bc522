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
    index_.reset();
}

std::string DSColumnLink::effectiveDateFormat() const
{
    const DSTableLink *link = table_link();
    return link ? link->effectiveDateFormat() : std::string("y-M-d");
}

std::string DSExternalColumnLink::effectiveDateFormat() const
{
    const DSValue format = source_column_date_format();
    return format.kind() == DSValue::Kind::String && !format.stringValue().empty() ? format.stringValue()
                                                                                   : DSColumnLink::effectiveDateFormat();
}
