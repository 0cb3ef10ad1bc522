#include "ds_join_key.h"

#include <cstring>

int64_t ds_build_join_key(std::string &key, int64_t record, const ds_join_key_arrays_s &arrays)
{
    key.clear();
    for (size_t c = 0; c < arrays.size(); ++c) {
        if (const char *const *texts = arrays.texts[c]) {
            if (const char *text = texts[record]) {
                // Byte by byte and without the locale: letters a to z only.
                for (const char *p = text; *p; ++p)
                    key.push_back(*p >= 'a' && *p <= 'z' ? char(*p - 'a' + 'A') : *p);
            }
        } else if (const double *numbers = arrays.numbers[c] ? arrays.numbers[c] : arrays.times[c]) {
            char bytes[sizeof(double)];
            std::memcpy(bytes, &numbers[record], sizeof bytes);
            key.append(bytes, sizeof bytes);
        }
        key.push_back('|');
    }
    return int64_t(key.size());
}
