#pragma once

#include <cstdint>

// Open-addressing map from byte strings to unsigned 64-bit values: SipHash-2-4
// under the all-zero key, linear probing, the slot array doubling once three
// quarters full. Key bytes are copied into one growing buffer owned by the
// table. Keys are never removed; a key of length 0 cannot be stored. A lookup
// answers 0 for an absent key, so callers store 1 for mere membership.

struct ck_hash_entry_s {
    uint64_t key_offset;   // first byte of the key in the key buffer
    uint64_t key_length;   // 0 marks an empty slot
    uint64_t value;
};

struct ck_hash_table_s {
    uint64_t slots;
    uint64_t count;
    ck_hash_entry_s *entries;
    unsigned char *keys;   // all keys back to back
    uint64_t keys_used;
    uint64_t keys_capacity;
};

// A new empty table; null when an allocation fails.
ck_hash_table_s *ck_hash_table_create(uint64_t slots, uint64_t mean_key_length);
void ck_hash_table_destroy(ck_hash_table_s *table);

uint64_t ck_hash_lookup_bytes(const void *key, uint64_t length, const ck_hash_table_s *table);
// 1 on success (a new key, or a new value for an existing key); 0 for a key
// of length 0, a table without slots, or when growing fails.
int ck_hash_insert_bytes(const void *key, uint64_t length, uint64_t value, ck_hash_table_s *table);

// The 8 bytes of the double in memory order: 0.0 and -0.0 are two keys.
uint64_t ck_hash_lookup_double(double key, const ck_hash_table_s *table);
int ck_hash_insert_double(double key, uint64_t value, ck_hash_table_s *table);

// The bytes of a NUL-terminated string without its terminator.
uint64_t ck_hash_lookup_string(const char *key, const ck_hash_table_s *table);
int ck_hash_insert_string(const char *key, uint64_t value, ck_hash_table_s *table);

// SipHash-2-4 of the bytes under a 128-bit key given as 16 bytes.
uint64_t ck_siphash24(const void *bytes, uint64_t length, const unsigned char key[16]);
