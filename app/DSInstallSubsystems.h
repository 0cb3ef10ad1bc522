#pragma once

class DSServices;

// The one place that wires the subsystems together: the document model,
// the modules by identifier, the default style sheet and the import hooks.
// The application calls it once at start-up; test fixtures call it too
// (then replace what they stand in for, such as the model builder).
void ds_install_subsystems(DSServices &services);
