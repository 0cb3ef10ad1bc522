#pragma once

class DSServices;

// Installs the database sheets, the link sheet and the refresh prompts:
// their layouts, the sheet classes the documents make, the defaults they
// read, and the document commands that open them. Called once from
// ds_install_subsystems().
void ds_install_database_sheets(DSServices &services);
