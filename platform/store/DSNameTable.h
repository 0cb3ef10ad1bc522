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
            size_t i = hash(name->data(), name->size()) & mask_;
            while (slots_[i].name)
                i = (i + 1) & mask_;
            slots_[i] = {name->data(), name->size(), value};
        }
    }
    // The value of name, or otherwise.
    Value find(const std::string &name, Value otherwise) const
    {
        if (slots_.empty())
            return otherwise;
        const size_t n = name.size();
        for (size_t i = hash(name.data(), n) & mask_;; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (!slot.name)
                return otherwise;
            if (slot.size == n && std::memcmp(slot.name, name.data(), n) == 0)
                return slot.value;
        }
    }

private:
    struct Slot {
        const char *name = nullptr;
        size_t size = 0;
        Value value{};
    };
    static size_t hash(const char *s, size_t n)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        for (; n >= 8; s += 8, n -= 8) {
            uint64_t word;
            std::memcpy(&word, s, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        if (n) {
            uint64_t word = 0;
            for (size_t k = 0; k < n; ++k)
                word |= uint64_t(uint8_t(s[k])) << (8 * k);
            h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
            h ^= h >> 32;
        }
        return size_t(h);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
};
