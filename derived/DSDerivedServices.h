#pragma once

// Installs what the tables-and-columns layer asks of this one: the
// condition services of survival times (censoring conditions) and the
// partition services of time columns. The application calls it once at
// start-up, tests that need them too.
void ds_install_derived_services();
