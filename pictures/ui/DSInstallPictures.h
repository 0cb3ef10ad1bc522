#pragma once

class DSServices;

// Installs the pictures' hooks of the document: the column thumbnails (the
// five generators in their order), whether a column has its thumbnail and
// dropping it.
void ds_install_pictures(DSServices &services);
