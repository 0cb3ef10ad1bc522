#pragma once

// Hands the document's requests to the regression models: unloading a
// model's data matrix and an outcome's device vectors, and an outcome's
// record mask.
class DSServices;

void ds_install_regression_wiring(DSServices &services);
