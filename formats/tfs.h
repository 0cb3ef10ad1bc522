/* Date-format notations of other programs: reading Excel number formats,
 * Stata datetime display formats and Unicode date patterns (UTS #35),
 * telling which calendar fields a format shows and in what style, and
 * converting a format from one notation to another. Plain C interface,
 * no locale and no allocation visible to the caller. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Notation codes. */
enum {
    TFS_FORMAT_EXCEL = 0,
    TFS_FORMAT_STATA = 1,
    TFS_FORMAT_UTS35 = 2,
};

/* Field identifiers; also the bits of a field mask. */
enum {
    TFS_FIELD_FRACTION = 1,    /* fraction of a second */
    TFS_FIELD_WEEKDAY = 2,     /* day of the week */
    TFS_FIELD_SECOND = 4,
    TFS_FIELD_MINUTE = 8,
    TFS_FIELD_HOUR = 16,
    TFS_FIELD_AM_PM = 32,      /* the half of the day of a 12-hour clock */
    TFS_FIELD_DAY = 64,        /* day of the month, or of the year */
    TFS_FIELD_WEEK = 128,
    TFS_FIELD_MONTH = 256,
    TFS_FIELD_QUARTER = 512,
    TFS_FIELD_HALF_YEAR = 1024,
    TFS_FIELD_YEAR = 2048,
    TFS_FIELD_CENTURY = 4096,
};

/* Field styles. Hours: 1 and 2 on a 24-hour clock, 11 and 12 on a 12-hour
 * clock; fractions: the number of digits. */
enum {
    TFS_STYLE_NONE = 0,         /* the format does not show the field */
    TFS_STYLE_NUMERIC = 1,      /* as many digits as needed */
    TFS_STYLE_TWO_DIGITS = 2,
    TFS_STYLE_THREE_DIGITS = 3, /* day of the year */
    TFS_STYLE_FOUR_DIGITS = 4,  /* year */
    TFS_STYLE_ABBREVIATED = 5,  /* Jan, Mon, AM */
    TFS_STYLE_FULL = 6,         /* January, Monday */
    TFS_STYLE_FULL_STANDALONE = 7,
    TFS_STYLE_NARROW = 8,       /* J, M, A */
    TFS_STYLE_LOWER_CASE = 9,   /* am/pm, jan */
    TFS_STYLE_HOUR12 = 11,
    TFS_STYLE_HOUR12_TWO_DIGITS = 12,
};

/* Return codes. */
enum {
    TFS_OK = 0,
    TFS_ERROR_ARGUMENT = 1,    /* null pointer or unknown notation */
    TFS_ERROR_SYNTAX = 2,      /* not a date format of the notation */
    TFS_ERROR_UNSUPPORTED = 3, /* a field the target notation cannot show */
    TFS_ERROR_BUFFER = 4,      /* the result does not fit */
};

/* Converts a NUL-terminated UTF-8 format from one notation to another into
 * out (size bytes, NUL-terminated). A Stata format may start with "%t" and
 * its type letter; the Stata result is the details that follow "%tc" or
 * "%td". On failure out holds the empty string (when size > 0). */
int tfs_convert(const char *format, int from, char *out, int to, size_t size);

/* The bits of the fields the format shows. */
int tfs_field_mask(const char *format, int notation, uint16_t *mask);

/* The style of the first occurrence of a field (TFS_STYLE_NONE when the
 * format does not show it). */
int tfs_field_style(const char *format, int notation, int field, int32_t *style);

#ifdef __cplusplus
}
#endif
