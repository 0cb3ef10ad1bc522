/*
 * Returns the constant 2; no state, input or failure to handle.
 */
#include "left.h"

int right() { return 2; }
