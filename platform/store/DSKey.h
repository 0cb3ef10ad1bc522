#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A key name that code uses over and over (a column's "table", say), which
// finds its property once per entity instead of by name at every access:
// make it once, as a function-local static, and pass it where a key goes.
//
//   static const DSKey kTable("table");
//   column->objectForKey(kTable);
//
// It notes what it found for a few entities, each by the entity's serial
// number (never reused), in one word per entity, so that it is safe from
// any thread and across models. Passed where a key name is asked for, it is
// its name.
class DSKey {
public:
    explicit DSKey(std::string name) : name_(std::move(name)) {}
    DSKey(const DSKey &) = delete;
    DSKey &operator=(const DSKey &) = delete;

    const std::string &name() const { return name_; }
    operator const std::string &() const { return name_; }

    // For the owners of names (entities, models): a serial number that no
    // other owner ever has, and the note of what this name is in the owner
    // of a serial (kind 1 to 3, index below 2^22).
    static uint64_t nextSerial();
    bool noted(uint64_t serial, unsigned *kind, uint32_t *index) const
    {
        const uint64_t note = notes_[serial % kNotes].load(std::memory_order_relaxed);
        if ((note >> 24) != serial)
            return false;
        *kind = unsigned(note >> 22) & 3;
        *index = uint32_t(note) & 0x3FFFFF;
        return true;
    }
    void note(uint64_t serial, unsigned kind, uint64_t index) const
    {
        if (index <= 0x3FFFFF) // larger ones are found by name every time
            notes_[serial % kNotes].store(serial << 24 | uint64_t(kind) << 22 | index, std::memory_order_relaxed);
    }

private:
    static constexpr unsigned kNotes = 8;
    std::string name_;
    // Per note: the owner's serial (high 40 bits), what the name is there
    // (2 bits) and its index (22 bits).
    mutable std::atomic<uint64_t> notes_[kNotes] = {};
};
