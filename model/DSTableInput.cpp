#include "DSTableInput.h"

#include "DSTable.h"

DSTable *DSTableInput::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableInput::setOwner(DSTable *table) { setObjectForKey("owner", table); }
DSTable *DSTableInput::table() const { return objectForKeyAs<DSTable>("table"); }
void DSTableInput::setTable(DSTable *table) { setObjectForKey("table", table); }
