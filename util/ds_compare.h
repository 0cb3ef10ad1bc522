#pragma once

#include <cstddef>
#include <cstdint>

// Three-way comparators (qsort and bsearch style) that order every number
// before NaN and every string before NULL; two NaNs or two NULLs are equal.

// Two pointers to doubles.
int ds_compare_double(const void *a, const void *b);

// Two pointers to records that begin with a double.
int ds_compare_record_double(const void *a, const void *b);

// Two pointers to pointers to NUL-terminated strings, by strcoll (the
// current locale's collation).
int ds_compare_cstring(const void *a, const void *b);

// Compacts each run of equal adjacent records (comparator result 0) to its
// first member; returns the number of records kept.
int64_t ds_unique(void *records, int64_t count, size_t record_size,
                  int (*compare)(const void *, const void *));
