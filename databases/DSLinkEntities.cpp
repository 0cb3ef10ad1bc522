#include "DSLinkEntities.h"

#include "DSColumnLink.h"
#include "DSDatabaseQuery.h"
#include "DSTableLink.h"
#include "store/DSManagedObjectModel.h"

void ds_add_link_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;
    auto integer = [](int64_t v) { return DSValue::integer(v); };
    auto boolean = [](bool v) { return DSValue::boolean(v); };

    tables.table->addRelationship("data_link", "DSTableLink", false, "owner", R::Cascade);
    // A deleted column leaves its link in the table link, with no column.
    tables.column->addRelationship("data_link", "DSColumnLink", false, "column", R::Nullify);

    DSEntityDescription *tableLink = model.addEntity("DSTableLink", "", true);
    tableLink->addAttribute("row_limit", T::Integer64, integer(0));
    tableLink->addAttribute("apply_row_limit", T::Boolean, boolean(false));
    tableLink->addAttribute("should_create_columns", T::Boolean, boolean(true));
    tableLink->addAttribute("should_resize_table", T::Boolean, boolean(true));
    tableLink->addRelationship("owner", "DSTable", false, "data_link", R::Nullify);
    tableLink->addRelationship("column_links", "DSColumnLink", true, "table_link", R::Cascade);

    DSEntityDescription *external = model.addEntity("DSExternalTableLink", "DSTableLink");
    external->addAttribute("source_bookmark_data", T::Binary);
    external->addAttribute("temporary_bookmark_data", T::Binary);
    external->addAttribute("source_url", T::String);
    // Only ever the empty string or an old document's password: a password
    // entered here is kept in the keychain.
    external->addAttribute("source_password", T::String);
    external->addAttribute("path_within_source", T::String, DSValue::string(""));
    external->addAttribute("detect_dates", T::Boolean, boolean(false));
    external->addAttribute("detect_dates_format", T::String);
    external->addAttribute("field_delimiter", T::Integer32, integer(44));
    external->addAttribute("is_fixed_width", T::Boolean, boolean(false));
    external->addAttribute("first_line", T::Integer64, integer(1));
    external->addAttribute("rows_per_observation", T::Integer64, integer(1));
    external->addAttribute("cols_per_observation", T::Integer64, integer(0));
    external->addAttribute("encoding", T::Integer64, integer(4));
    // Text read by a dictionary or command file, fixed-width or delimited.
    external->addAttribute("is_described_by_schema", T::Boolean, boolean(false));
    external->addAttribute("temporary_file_path", T::String);
    external->addRelationship("database_query", "DSDatabaseQuery", false, "owner", R::Cascade);

    DSEntityDescription *columnLink = model.addEntity("DSColumnLink", "", true);
    columnLink->addAttribute("is_enabled", T::Boolean, boolean(true));
    columnLink->addRelationship("column", "DSColumn", false, "data_link", R::Nullify);
    columnLink->addRelationship("table_link", "DSTableLink", false, "column_links", R::Nullify);

    DSEntityDescription *externalColumn = model.addEntity("DSExternalColumnLink", "DSColumnLink");
    externalColumn->addAttribute("source_column_name", T::String);
    externalColumn->addAttribute("source_column_index", T::Integer64, integer(0));
    externalColumn->addAttribute("source_column_date_format", T::String);
    // Numbers of text described by a dictionary: the decimal character and
    // the decimals a number written without a point carries.
    externalColumn->addAttribute("decimal_char", T::Integer16, integer('.'));
    externalColumn->addAttribute("implied_decimals", T::Integer16, integer(0));
    // The source's type (a DSSourceColumnType): kept in memory and in copies.
    externalColumn->addAttribute("source_column_type", T::Integer64, integer(0), true);

    DSEntityDescription *fixedWidth = model.addEntity("DSExternalFixedWidthColumnLink", "DSExternalColumnLink");
    fixedWidth->addAttribute("field_offset", T::Integer64, integer(0));
    fixedWidth->addAttribute("field_width", T::Integer64, integer(0));
    fixedWidth->addAttribute("row_within_observation", T::Integer64, integer(0));

    DSEntityDescription *query = model.addEntity("DSDatabaseQuery", "", true);
    query->addRelationship("owner", "DSExternalTableLink", false, "database_query", R::Nullify);

    DSEntityDescription *tableQuery = model.addEntity("DSDatabaseTableQuery", "DSDatabaseQuery");
    tableQuery->addAttribute("apply_predicate", T::Boolean, boolean(false));
    tableQuery->addAttribute("predicate", T::Transformable);
    tableQuery->addAttribute("apply_sort", T::Boolean, boolean(false));
    tableQuery->addAttribute("sort_by_column_name", T::String);
    tableQuery->addAttribute("sort_ascending", T::Boolean, boolean(true));
    tableQuery->addAttribute("row_disposition", T::Integer16);

    DSEntityDescription *sqlQuery = model.addEntity("DSDatabaseSQLQuery", "DSDatabaseQuery");
    sqlQuery->addAttribute("query_string", T::String);

    ds_register_managed_object_class<DSTableLink>("DSTableLink");
    ds_register_managed_object_class<DSExternalTableLink>("DSExternalTableLink");
    ds_register_managed_object_class<DSColumnLink>("DSColumnLink");
    ds_register_managed_object_class<DSExternalColumnLink>("DSExternalColumnLink");
    ds_register_managed_object_class<DSExternalFixedWidthColumnLink>("DSExternalFixedWidthColumnLink");
    ds_register_managed_object_class<DSDatabaseQuery>("DSDatabaseQuery");
    ds_register_managed_object_class<DSDatabaseTableQuery>("DSDatabaseTableQuery");
    ds_register_managed_object_class<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
}
