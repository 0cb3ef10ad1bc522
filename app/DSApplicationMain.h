#pragma once

// Runs the application's event loop until the user quits; returns the exit status.
int ds_application_main(int argc, char **argv);
