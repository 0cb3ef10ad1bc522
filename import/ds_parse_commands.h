// Reads the SPSS and SAS commands that describe a raw data file, reporting
// what they say through callbacks. Plain C interface; any callback may be
// null. Texts handed to callbacks are valid only during the call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DS_COMMANDS_SETTING_FIRST_LINE = 1, // value: the 1-based line where the data begin
    DS_COMMANDS_SETTING_DELIMITER = 2,  // value: the field delimiter's byte
};

// Value ranges of value labels (SPSS "1 THRU 9", SAS "0 - 17") are listed
// one value at a time; a range of more values is refused.
#define DS_COMMANDS_MAX_RANGE 100000
// A text labels at most this many values in all, each variable of an SPSS
// group counted; past it the text is refused there, as a syntax error, with
// or without a value-label callback.
#define DS_COMMANDS_MAX_VALUE_LABELS 1000000

typedef void (*ds_commands_setting_callback)(int32_t which, int64_t value, void *context);
// row and start are 0-based, -1 when the statement gives no position; width
// 0 when not given; type 0 string, 5 double, -1 not given; decimals the
// implied decimals of the input format, -1 when not given.
typedef int32_t (*ds_commands_variable_callback)(const char *name, int64_t row, int64_t start, int64_t width,
                                                 int32_t type, int32_t decimals, void *context);
typedef void (*ds_commands_label_callback)(const char *name, const char *label, void *context);
// value points to a double (type 5) or to NUL-terminated text (type 0).
typedef void (*ds_commands_value_label_callback)(const char *name, const void *value, int32_t type,
                                                 const char *label, void *context);
typedef void (*ds_commands_format_callback)(const char *variable, const char *format, void *context);

// 0 when the whole text was accepted; 1 on a syntax error, its 1-based line
// then in *error_line. Variable names keep their case.
int32_t ds_parse_spss_commands(const char *text, uint64_t length, void *context,
                               ds_commands_setting_callback setting, ds_commands_variable_callback variable,
                               ds_commands_label_callback label, ds_commands_value_label_callback value_label,
                               int32_t *error_line);

// The same for a SAS program; variable names are reported in lower case,
// format names as written, without their period.
int32_t ds_parse_sas_commands(const char *text, uint64_t length, void *context, ds_commands_setting_callback setting,
                              ds_commands_variable_callback variable, ds_commands_label_callback label,
                              ds_commands_value_label_callback value_label, ds_commands_format_callback format,
                              int32_t *error_line);

#ifdef __cplusplus
}
#endif
