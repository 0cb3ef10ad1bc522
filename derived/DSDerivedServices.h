#pragma once

// Fills the hooks of DSModelServices that this layer owns: what tables and
// columns ask of partitions (text cut-offs, time units and cut-offs, a new
// time partition's defaults) and of censoring conditions. Called by
// ds_install_subsystems(); tests of derived/ without the application call it
// themselves.
void ds_install_derived_services();
