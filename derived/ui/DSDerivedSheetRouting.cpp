// Which sheet opens on which derived column, and the submenus that open
// sheets of other families.
#include "DSDerivedSheets.h"

#include "DSStatDocument.h"

#include "DSColumn.h"

bool ds_show_edit_sheet_for_column(DSStatDocument *, DSColumn *) { return false; }

bool ds_show_indicator_sheet(DSStatDocument *, DSColumn *, DSColumn *) { return false; }

bool ds_show_time_difference_sheet(DSStatDocument *, DSColumn *, DSColumn *, DSColumn *) { return false; }

void ds_add_component_menus(QMenu *, QWidget *, int64_t) {}

void ds_add_join_menu(QMenu *, QWidget *) {}
