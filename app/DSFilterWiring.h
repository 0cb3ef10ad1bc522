#pragma once

class DSServices;

// Installs the services of the derived-columns layer, whose filters the
// document's session reads for its masks.
void ds_install_filter_wiring(DSServices &services);
