// Join keys: the bytes that say which records of two tables join.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The values of the key columns of one table, one entry per join
// condition: the value array of the condition's column in the array of its
// kind, none in the other two (and none at all for a condition that gives
// nothing, which then adds only its separator).
struct ds_join_key_arrays_s {
    std::vector<const char *const *> texts;
    std::vector<const double *> numbers;
    std::vector<const double *> times;

    explicit ds_join_key_arrays_s(size_t conditions = 0)
        : texts(conditions, nullptr), numbers(conditions, nullptr), times(conditions, nullptr)
    {
    }
    size_t size() const { return texts.size(); }
};

// The key of a record into key, which grows as needed so that keys of any
// length are whole: per condition the text upper-cased byte by byte
// (nothing for a missing text), or the 8 bytes of the number or time as
// they lie in memory, each followed by "|". Answers the key length.
int64_t ds_build_join_key(std::string &key, int64_t record, const ds_join_key_arrays_s &arrays);
