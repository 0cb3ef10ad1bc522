#include "ds_compare.h"

#include <cmath>
#include <cstring>

int ds_compare_double(const void *a, const void *b)
{
    double x = *static_cast<const double *>(a);
    double y = *static_cast<const double *>(b);
    bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny)
        return int(nx) - int(ny);
    return (x > y) - (x < y);
}

int ds_compare_record_double(const void *a, const void *b)
{
    double x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return ds_compare_double(&x, &y);
}

int ds_compare_cstring(const void *a, const void *b)
{
    const char *x = *static_cast<const char *const *>(a);
    const char *y = *static_cast<const char *const *>(b);
    if (!x || !y)
        return int(!x) - int(!y);
    return std::strcoll(x, y);
}

int64_t ds_unique(void *records, int64_t count, size_t record_size,
                  int (*compare)(const void *, const void *))
{
    if (count <= 0)
        return 0;
    auto *base = static_cast<unsigned char *>(records);
    int64_t kept = 0;   // index of the last kept record
    for (int64_t i = 1; i < count; ++i) {
        unsigned char *record = base + size_t(i) * record_size;
        if (compare(base + size_t(kept) * record_size, record) != 0) {
            ++kept;
            if (kept != i)
                std::memcpy(base + size_t(kept) * record_size, record, record_size);
        }
    }
    return kept + 1;
}
