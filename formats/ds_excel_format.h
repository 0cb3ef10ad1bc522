// Small routines on Excel number-format strings: what the spreadsheet
// importers need to tell number formats from date formats, and how such a
// string sets a number format entity.
#pragma once

#include <string>

class DSManagedObject;

// Decimal placeholders right after the decimal point: "0" only, or "0"
// and "#"; -1 without a point (or for a null string).
int ds_excel_minimum_decimals(const char *format);
int ds_excel_maximum_decimals(const char *format);
bool ds_excel_format_has_currency(const char *format);
bool ds_excel_format_has_percent(const char *format);
bool ds_excel_format_has_exponent(const char *format);
// Minutes and seconds ("mm:ss"), "h:mm:ss", or hours in brackets ("[h]:mm:ss").
bool ds_excel_format_is_elapsed_time(const char *format);
// True when the format shows numbers rather than dates and times; text in
// quotes, escaped characters and bracketed parts are not read as fields.
bool ds_excel_format_is_numeric(const char *format);
// Decimal digits of the seconds a date format shows ("ss.000" gives 3); 0
// when it shows none.
int ds_excel_format_second_decimals(const char *format);

// Sets the decimals and the style of a number format entity from an Excel
// format string; attributes the string says nothing about keep their values.
void ds_number_format_set_excel_string(DSManagedObject *numberFormat, const std::string &format);

// A table name made fit to be a worksheet name: the characters : \ / ? * [ ]
// removed, cut to 31 UTF-16 code units, the fallback when nothing is left.
std::string ds_excel_sheet_name(const std::string &name, const std::string &fallback);
