#include "high.h"

#include <QString>

#include <cstdint>

struct Document {
    uint64_t getMask(const uint8_t **mask);
};

uint64_t low(Document *doc)
{
    const uint8_t *mask = nullptr;
    return doc->getMask(&mask) + uint64_t(high());
}
