#include "DSDatabaseQuery.h"

#include "DSTableLink.h"

DSExternalTableLink *DSDatabaseQuery::owner() const { return objectForKeyAs<DSExternalTableLink>("owner"); }
void DSDatabaseQuery::setOwner(DSExternalTableLink *link) { setObjectForKey("owner", link); }
