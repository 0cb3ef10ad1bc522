// What the summary layer lends the tables and columns below it: the
// grouping of numeric covariates by their partitions.
#pragma once

// Fills the summary's hooks of DSModelServices; called by
// ds_install_subsystems() (app/) and by the summary tests.
void ds_install_summary_services();
