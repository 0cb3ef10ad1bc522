#pragma once

#include <memory>
#include <string>

class DSNumberFormatterICU;
class DSStyle;

// The default style sheet of a document's controllers: every font, colour,
// line style, size and number formatter that the painters and table
// delegates read by key.
std::shared_ptr<DSStyle> ds_make_default_style_sheet();

// Number formatters by name: the document's "decimal_formatter" and
// "small_decimal_formatter", and the application's shared result formatters
// ("percentages_formatter", "p_values_formatter", ...). The application
// installs its own; until then shared stand-ins answer, one per name.
using DSStyleFormatterSource = const DSNumberFormatterICU *(*)(const std::string &name);
void ds_set_style_formatter_source(DSStyleFormatterSource source);
const DSNumberFormatterICU *ds_style_formatter(const std::string &name);

// The point sizes of the system font at the regular, small and mini control
// sizes.
double ds_system_font_size();
double ds_small_system_font_size();
double ds_mini_system_font_size();
