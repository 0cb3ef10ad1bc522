#pragma once

#include <cstdint>

// One histogram bin.
class DSBinInfo {
public:
    static DSBinInfo binInfoWithCount(int64_t count, double lower, double upper, int64_t index = 0)
    {
        return DSBinInfo(count, lower, upper, index);
    }
    DSBinInfo(int64_t count, double lower, double upper, int64_t index)
        : count(count), lower_(lower), upper_(upper), index_(index)
    {
    }

    int64_t count;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    int64_t index() const { return index_; }

private:
    double lower_, upper_;
    int64_t index_;
};

