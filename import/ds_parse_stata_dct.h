// Reads the text of a Stata dictionary (.dct) into the fixed-width layout of
// ds_stata_dct.h. Plain C interface.
#pragma once

#include <stdint.h>

#include "ds_stata_dct.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new schema owned by the caller, or null on a syntax error (the 1-based
// line of the error then goes to *error_line when given, and the system log
// names the line, column and byte) or when memory runs out (*error_line
// left alone).
struct ds_stata_dct_s *ds_parse_stata_dct(const char *text, uint64_t length, int32_t *error_line);

#ifdef __cplusplus
}
#endif
