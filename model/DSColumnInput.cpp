#include "DSColumnInput.h"

#include "DSColumn.h"

DSColumn *DSColumnInput::owner() const { return objectForKeyAs<DSColumn>("owner"); }
void DSColumnInput::setOwner(DSColumn *column) { setObjectForKey("owner", column); }
DSColumn *DSColumnInput::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSColumnInput::setColumn(DSColumn *column) { setObjectForKey("column", column); }
