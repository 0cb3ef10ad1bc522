// Model version 8: links are external table links with external column
// links, plain or of fixed width, as in the current model.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_008()
{
    DSModelDeclaration m = ds_data_model_declaration_007();
    for (const char *gone : {"DSTableDataLink", "DSDatabaseTableDataLink", "DSColumnDataLink", "DSColumnFixedWidthDataLink"})
        m.remove(gone);
    m.entity("DSTable").retarget("data_link", "DSTableLink");
    m.entity("DSColumn").retarget("data_link", "DSColumnLink");
    m.add("DSTableLink", "", true)
        .attribute("row_limit", T::Integer64, integer(0))
        .attribute("apply_row_limit", T::Boolean, boolean(false))
        .toOne("owner", "DSTable", "data_link")
        .toMany("column_links", "DSColumnLink", "table_link");
    m.add("DSExternalTableLink", "DSTableLink")
        .attribute("source_url", T::String)
        .attribute("first_line", T::Integer64, integer(1))
        .toOne("database_query", "DSDatabaseQuery", "owner", R::Cascade);
    m.add("DSColumnLink", "", true)
        .attribute("is_enabled", T::Boolean, boolean(true))
        .toOne("table_link", "DSTableLink", "column_links")
        .toOne("column", "DSColumn", "data_link");
    m.add("DSExternalColumnLink", "DSColumnLink")
        .attribute("source_column_name", T::String)
        .attribute("source_column_index", T::Integer64, integer(0));
    m.add("DSExternalFixedWidthColumnLink", "DSExternalColumnLink")
        .attribute("field_offset", T::Integer64, integer(0))
        .attribute("field_width", T::Integer64, integer(0));
    m.entity("DSDatabaseQuery").retarget("owner", "DSExternalTableLink");
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_008()
{
    return ds_data_model_declaration_008().build(8);
}
