// Model version 7: a table may be linked to its data source (a file or a
// database), with one link for each linked column.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_007()
{
    DSModelDeclaration m = ds_data_model_declaration_006();
    m.entity("DSTable").toOne("data_link", "DSTableDataLink", "owner", R::Cascade);
    m.entity("DSColumn").toOne("data_link", "DSColumnDataLink", "column");
    m.add("DSTableDataLink")
        .attribute("source_url", T::String)
        .attribute("row_limit", T::Integer64, integer(0))
        .attribute("apply_row_limit", T::Boolean, boolean(false))
        .attribute("first_line", T::Integer64, integer(1))
        .toOne("owner", "DSTable", "data_link")
        .toMany("column_links", "DSColumnDataLink", "table_link")
        .toOne("database_query", "DSDatabaseQuery", "owner", R::Cascade);
    m.add("DSDatabaseTableDataLink", "DSTableDataLink");
    m.add("DSColumnDataLink")
        .attribute("is_enabled", T::Boolean, boolean(true))
        .attribute("source_column_name", T::String)
        .attribute("source_column_index", T::Integer64, integer(0))
        .toOne("table_link", "DSTableDataLink", "column_links")
        .toOne("column", "DSColumn", "data_link");
    m.add("DSColumnFixedWidthDataLink", "DSColumnDataLink")
        .attribute("field_offset", T::Integer64, integer(0))
        .attribute("field_width", T::Integer64, integer(0));
    m.add("DSDatabaseQuery", "", true).toOne("owner", "DSTableDataLink", "database_query");
    m.add("DSDatabaseTableQuery", "DSDatabaseQuery")
        .attribute("sort_by_column_name", T::String)
        .attribute("sort_ascending", T::Boolean, boolean(true));
    m.add("DSDatabaseSQLQuery", "DSDatabaseQuery").attribute("query_string", T::String);
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_007()
{
    return ds_data_model_declaration_007().build(7);
}
