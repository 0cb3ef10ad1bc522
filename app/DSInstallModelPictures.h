#pragma once

// Puts the coefficient, residual and response pictures into the Model and
// Predict modules' picture panes (their factories, installed once at
// start-up by ds_install_subsystems).
void ds_install_model_pictures();
