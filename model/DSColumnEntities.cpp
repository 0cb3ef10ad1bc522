#include "DSColumnEntities.h"

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTextColumn.h"
#include "DSTextDataColumn.h"
#include "store/DSManagedObjectModel.h"

void ds_add_column_entities(DSManagedObjectModel &model)
{
    using T = DSAttributeType;

    DSEntityDescription *numeric = model.addEntity("DSNumericColumn", "DSColumn", true);
    numeric->addAttribute("histogram_resolution_level", T::Double, DSValue::real(0));
    // The format goes with its column.
    numeric->addRelationship("number_formatter", "DSNumberFormatter", false, {}, DSDeleteRule::Cascade);

    DSEntityDescription *numeric_data = model.addEntity("DSNumericDataColumn", "DSNumericColumn");
    numeric_data->addAttribute("values", T::Binary);

    model.addEntity("DSTextColumn", "DSColumn", true);
    DSEntityDescription *text_data = model.addEntity("DSTextDataColumn", "DSTextColumn");
    text_data->addAttribute("text_values", T::Binary);
    text_data->addAttribute("text_offsets", T::Binary);

    model.addEntity("DSIndicatorColumn", "DSColumn", true);

    // The abstract kinds get their classes too, so that a derived kind of a
    // higher layer without a class of its own still behaves as its kind.
    ds_register_managed_object_class<DSNumericColumn>("DSNumericColumn");
    ds_register_managed_object_class<DSNumericDataColumn>("DSNumericDataColumn");
    ds_register_managed_object_class<DSTextColumn>("DSTextColumn");
    ds_register_managed_object_class<DSTextDataColumn>("DSTextDataColumn");
    ds_register_managed_object_class<DSIndicatorColumn>("DSIndicatorColumn");
}
