#pragma once

class DSServices;

// Hands the document's filter slots and condition texts to the filters of
// the derived-columns layer, and installs that layer's services.
void ds_install_filter_wiring(DSServices &services);
