#include "DSDataModel.h"

#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "store/DSManagedObjectModel.h"

#if __has_include("DSColumnEntities.h")
#include "DSColumnEntities.h"
#define KORVID_HAVE_COLUMN_ENTITIES 1
#endif
#if __has_include("DSDerivedEntities.h")
#include "DSDerivedEntities.h"
#define KORVID_HAVE_DERIVED_ENTITIES 1
#endif
#if __has_include("DSPivotEntities.h")
#include "DSPivotEntities.h"
#define KORVID_HAVE_PIVOT_ENTITIES 1
#endif
#if __has_include("DSLinkEntities.h")
#include "DSLinkEntities.h"
#define KORVID_HAVE_LINK_ENTITIES 1
#endif

#include <QtDebug>

std::unique_ptr<DSManagedObjectModel> ds_make_data_model()
{
    auto model = std::make_unique<DSManagedObjectModel>(9);
    ds_add_format_entities(*model);
    DSTableEntities tables = ds_add_table_entities(*model);
#ifdef KORVID_HAVE_COLUMN_ENTITIES
    ds_add_column_entities(*model);
#endif
#ifdef KORVID_HAVE_DERIVED_ENTITIES
    ds_add_partition_entities(*model, tables);
    ds_add_filter_entities(*model, tables);
#endif
#ifdef KORVID_HAVE_PIVOT_ENTITIES
    ds_add_pivot_entities(*model, tables);
#endif
#ifdef KORVID_HAVE_LINK_ENTITIES
    ds_add_link_entities(*model, tables);
#endif
    (void)tables;
    DSError error;
    if (!model->finalize(&error)) {
        qWarning("The data model is inconsistent: %s", error.message.c_str());
        return nullptr;
    }
    return model;
}
