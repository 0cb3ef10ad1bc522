#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Names -> values, for the names of a model (entities, attributes and
// relationships), which every keyed access looks up: one block probed in
// turn from the name's hash, built once and then only read, from any
// thread. Names are borrowed from their owners, which outlive the table.
template <class Value> class DSNameTable {
public:
    bool empty() const { return slots_.empty(); }
    // Every name once.
    void build(const std::vector<std::pair<const std::string *, Value>> &entries)
    {
        size_t capacity = 8;
        while (capacity < entries.size() * 2)
            capacity *= 2;
        slots_.assign(capacity, Slot());
        mask_ = capacity - 1;
        for (const auto &[name, value] : entries) {
            const uint64_t h = hash(name->data(), name->size());
            size_t i = size_t(h) & mask_;
            while (slots_[i].name)
                i = (i + 1) & mask_;
            slots_[i] = {name->data(), name->size(), h, value};
        }
    }
    // The value of name, or otherwise.
    Value find(const std::string &name, Value otherwise) const
    {
        if (slots_.empty())
            return otherwise;
        const char *s = name.data();
        const size_t n = name.size();
        const uint64_t h = hash(s, n);
        for (size_t i = size_t(h) & mask_;; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (!slot.name)
                return otherwise;
            if (slot.hash == h && slot.size == n && same(slot.name, s, n))
                return slot.value;
        }
    }

private:
    struct Slot {
        const char *name = nullptr;
        size_t size = 0;
        uint64_t hash = 0;
        Value value{};
    };
    static uint64_t word(const char *s)
    {
        uint64_t w;
        std::memcpy(&w, s, 8);
        return w;
    }
    // From the length and the first and last eight bytes (fewer: all of
    // them): every keyed access hashes its name, so no loop over it. Names
    // alike at both ends only probe further.
    static uint64_t hash(const char *s, size_t n)
    {
        uint64_t a = 0, b = 0;
        if (n >= 8) {
            a = word(s);
            b = word(s + n - 8);
        } else if (n >= 4) {
            uint32_t x, y;
            std::memcpy(&x, s, 4);
            std::memcpy(&y, s + n - 4, 4);
            a = x;
            b = y;
        } else if (n > 0) {
            a = uint64_t(uint8_t(s[0])) | uint64_t(uint8_t(s[n / 2])) << 8 | uint64_t(uint8_t(s[n - 1])) << 16;
        }
        uint64_t h = (a ^ (0x9E3779B97F4A7C15ull + n)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        h = (h ^ b) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }
    // Names of eight to sixteen bytes (most of a model's) are compared as
    // their two end words.
    static bool same(const char *x, const char *y, size_t n)
    {
        if (n >= 8 && n <= 16)
            return word(x) == word(y) && word(x + n - 8) == word(y + n - 8);
        return std::memcmp(x, y, n) == 0;
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
};
