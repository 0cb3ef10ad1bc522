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

DSEncodedObject DSExternalColumnLink::encodedManagedObject() const
{
    DSEncodedObject encoded = DSColumnLink::encodedManagedObject();
    if (source_column_type_ != 0)
        encoded["source_column_type"] = DSValue::integer(source_column_type_);
    return encoded;
}

void DSExternalColumnLink::decodeAttributes(const DSEncodedObject &encoded)
{
    DSColumnLink::decodeAttributes(encoded);
    if (auto it = encoded.find("source_column_type"); it != encoded.end() && it->second.isNumber())
        source_column_type_ = it->second.toInt64();
}
