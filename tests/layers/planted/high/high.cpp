/*
 * Returns the constant 1; no state, input or failure to handle.
 */
#include "high.h"

int high() { return 1; }
