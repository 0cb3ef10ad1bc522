#include "ck_hash_table.h"

#include <cstdlib>
#include <cstring>

namespace {

inline uint64_t rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

inline uint64_t read_le64(const unsigned char *p)
{
    uint64_t x = 0;
    for (int i = 7; i >= 0; --i)
        x = (x << 8) | p[i];
    return x;
}

inline void sip_round(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3)
{
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

const unsigned char kZeroKey[16] = {};

inline uint64_t hash_of(const void *key, uint64_t length)
{
    return ck_siphash24(key, length, kZeroKey);
}

inline bool same_key(const ck_hash_table_s *t, const ck_hash_entry_s &e, const void *key,
                     uint64_t length)
{
    return e.key_length == length && std::memcmp(t->keys + e.key_offset, key, length) == 0;
}

bool grow(ck_hash_table_s *t)
{
    uint64_t slots = t->slots * 2;
    auto *entries = static_cast<ck_hash_entry_s *>(std::calloc(slots, sizeof(ck_hash_entry_s)));
    if (!entries)
        return false;
    uint64_t count = 0;
    for (uint64_t i = 0; i < t->slots; ++i) {
        const ck_hash_entry_s &old = t->entries[i];
        if (old.key_length == 0)
            continue;
        uint64_t s = hash_of(t->keys + old.key_offset, old.key_length) % slots;
        while (entries[s].key_length != 0)
            s = s + 1 == slots ? 0 : s + 1;
        entries[s] = old;
        ++count;
    }
    std::free(t->entries);
    t->entries = entries;
    t->slots = slots;
    t->count = count;
    return true;
}

bool reserve_keys(ck_hash_table_s *t, uint64_t length)
{
    if (t->keys_used + length <= t->keys_capacity)
        return true;
    uint64_t capacity = t->keys_capacity ? t->keys_capacity : length;
    while (t->keys_used + length > capacity)
        capacity *= 2;
    auto *keys = static_cast<unsigned char *>(std::realloc(t->keys, capacity));
    if (!keys)
        return false;
    t->keys = keys;
    t->keys_capacity = capacity;
    return true;
}

} // namespace

uint64_t ck_siphash24(const void *bytes, uint64_t length, const unsigned char key[16])
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    uint64_t k0 = read_le64(key), k1 = read_le64(key + 8);
    uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    uint64_t v3 = 0x7465646279746573ull ^ k1;

    uint64_t whole = length - length % 8;
    for (uint64_t i = 0; i < whole; i += 8) {
        uint64_t m = read_le64(p + i);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last word: the remaining 0 to 7 bytes, the length in the top byte.
    uint64_t b = (length & 0xff) << 56;
    for (uint64_t i = 0; i < length % 8; ++i)
        b |= uint64_t(p[whole + i]) << (8 * i);
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    v0 ^= b;

    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

ck_hash_table_s *ck_hash_table_create(uint64_t slots, uint64_t mean_key_length)
{
    auto *t = static_cast<ck_hash_table_s *>(std::calloc(1, sizeof(ck_hash_table_s)));
    if (!t)
        return nullptr;
    t->slots = slots;
    t->keys_capacity = slots * mean_key_length;
    if (slots > 0) {
        t->entries = static_cast<ck_hash_entry_s *>(std::calloc(slots, sizeof(ck_hash_entry_s)));
        if (!t->entries) {
            std::free(t);
            return nullptr;
        }
    }
    if (t->keys_capacity > 0) {
        t->keys = static_cast<unsigned char *>(std::malloc(t->keys_capacity));
        if (!t->keys) {
            std::free(t->entries);
            std::free(t);
            return nullptr;
        }
    }
    return t;
}

void ck_hash_table_destroy(ck_hash_table_s *table)
{
    if (!table)
        return;
    std::free(table->entries);
    std::free(table->keys);
    std::free(table);
}

uint64_t ck_hash_lookup_bytes(const void *key, uint64_t length, const ck_hash_table_s *t)
{
    if (length == 0 || !t || t->count == 0)
        return 0;
    uint64_t s = hash_of(key, length) % t->slots;
    for (uint64_t visited = 0; visited < t->slots; ++visited) {
        const ck_hash_entry_s &e = t->entries[s];
        if (e.key_length == 0)
            return 0;
        if (same_key(t, e, key, length))
            return e.value;
        s = s + 1 == t->slots ? 0 : s + 1;
    }
    return 0;
}

int ck_hash_insert_bytes(const void *key, uint64_t length, uint64_t value, ck_hash_table_s *t)
{
    if (length == 0 || !t || t->slots == 0)
        return 0;
    // Grow at three quarters full.
    if (t->count * 4 >= t->slots * 3 && !grow(t))
        return 0;
    uint64_t s = hash_of(key, length) % t->slots;
    for (uint64_t visited = 0; visited < t->slots; ++visited) {
        ck_hash_entry_s &e = t->entries[s];
        if (e.key_length == 0) {
            if (!reserve_keys(t, length))
                return 0;
            std::memcpy(t->keys + t->keys_used, key, length);
            e = {t->keys_used, length, value};
            t->keys_used += length;
            ++t->count;
            return 1;
        }
        if (same_key(t, e, key, length)) {
            e.value = value;
            return 1;
        }
        s = s + 1 == t->slots ? 0 : s + 1;
    }
    return 0;
}

uint64_t ck_hash_lookup_double(double key, const ck_hash_table_s *table)
{
    return ck_hash_lookup_bytes(&key, sizeof key, table);
}

int ck_hash_insert_double(double key, uint64_t value, ck_hash_table_s *table)
{
    return ck_hash_insert_bytes(&key, sizeof key, value, table);
}

uint64_t ck_hash_lookup_string(const char *key, const ck_hash_table_s *table)
{
    return key ? ck_hash_lookup_bytes(key, std::strlen(key), table) : 0;
}

int ck_hash_insert_string(const char *key, uint64_t value, ck_hash_table_s *table)
{
    return key ? ck_hash_insert_bytes(key, std::strlen(key), value, table) : 0;
}
