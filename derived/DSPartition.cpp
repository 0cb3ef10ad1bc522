#include "DSPartition.h"

#include "DSColumn.h"

DSColumn *DSPartition::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSPartition::setColumn(DSColumn *column) { setObjectForKey("column", column); }

void DSTextPartition::setDefaultValues()
{
    DSPartition::setDefaultValues();
    setCustom_text_cutoffs(DSValue::array({}));
}

void DSTimePartition::setDefaultValues()
{
    DSPartition::setDefaultValues();
    setPartition_type(5);
}
