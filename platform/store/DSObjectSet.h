#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class DSManagedObject;

// The members of a to-many relationship: a set with a stable enumeration
// order (the order members were added; removal moves the last member into
// the hole). Membership tests, insertion and removal are O(1): a set of a
// few members (most of them, and every empty one of a wide table's columns)
// searches its list and keeps no index, and an empty one is a null pointer.
class DSObjectSet {
public:
    using const_iterator = std::vector<DSManagedObject *>::const_iterator;

    DSObjectSet() = default;
    DSObjectSet(const DSObjectSet &other)
    {
        if (other.body_ && !other.body_->items.empty())
            body_ = std::make_unique<Body>(*other.body_);
    }
    DSObjectSet &operator=(const DSObjectSet &other)
    {
        if (this != &other) {
            DSObjectSet copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    DSObjectSet(DSObjectSet &&) noexcept = default;
    DSObjectSet &operator=(DSObjectSet &&) noexcept = default;

    size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    bool contains(const DSManagedObject *object) const { return position(object) != size(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    DSManagedObject *operator[](size_t i) const { return items()[i]; }
    const std::vector<DSManagedObject *> &toVector() const { return items(); }

    // Members of class T (dynamic_cast), in enumeration order.
    template <class T> std::vector<T *> as() const
    {
        std::vector<T *> out;
        out.reserve(size());
        for (DSManagedObject *o : items())
            if (T *t = dynamic_cast<T *>(o))
                out.push_back(t);
        return out;
    }

    // False when already a member / not a member.
    bool insert(DSManagedObject *object)
    {
        if (!object || contains(object))
            return false;
        if (!body_)
            body_ = std::make_unique<Body>();
        std::vector<DSManagedObject *> &list = body_->items;
        list.push_back(object);
        try {
            if (body_->pos)
                body_->pos->insert(list, list.size() - 1);
            else if (list.size() > kListed)
                buildIndex();
        } catch (...) {
            list.pop_back();
            throw;
        }
        return true;
    }
    bool erase(const DSManagedObject *object)
    {
        const size_t i = position(object);
        if (i == size())
            return false;
        std::vector<DSManagedObject *> &list = body_->items;
        Index *pos = body_->pos.get();
        if (pos)
            pos->erase(list, i);
        if (i + 1 != list.size()) {
            if (pos)
                pos->move(list, list.size() - 1, i);
            list[i] = list.back();
        }
        list.pop_back();
        return true;
    }
    void clear() { body_.reset(); }

private:
    // The places of the members in the list, by member: open addressing
    // in one block of slots (a table's columns are 100,000 members, which a
    // node per member made slow to build and to free). Linear probing; a
    // removal shifts the probe run back, so no slot is ever a tombstone. A
    // slot holds the member's place and the top 32 bits of its hash, which
    // give its home: a probe reads the list only where the bits match, and
    // a search for a new member touches the slots alone. The list is passed
    // in: a slot names its member by place.
    class Index {
    public:
        using List = std::vector<DSManagedObject *>;
        explicit Index(const List &list)
        {
            if (list.size() >= kNoPlace)
                throw std::length_error("DSObjectSet");
            size_t capacity = 32;
            while (capacity * 3 < list.size() * 4 + 4)
                capacity *= 2;
            rehash(capacity);
            for (size_t pos = 0; pos < list.size(); ++pos)
                place(slot_of(list[pos], uint32_t(pos)));
            used_ = list.size();
        }
        size_t find(const List &list, const DSManagedObject *object) const
        {
            const uint64_t wanted = hash_bits(object);
            for (size_t i = home_of(wanted);; i = (i + 1) & mask_) {
                const uint64_t slot = slots_[i];
                if (slot == kEmpty)
                    return list.size();
                if ((slot >> 32) == wanted && list[place_of(slot)] == object)
                    return place_of(slot);
            }
        }
        // The member at pos, just added at the end of the list.
        void insert(const List &list, size_t pos)
        {
            if (list.size() >= kNoPlace)
                throw std::length_error("DSObjectSet");
            if ((used_ + 1) * 4 > slots_.size() * 3)
                rehash(slots_.size() * 2);
            place(slot_of(list[pos], uint32_t(pos)));
            ++used_;
        }
        // The member at from in the list moves to to.
        void move(const List &list, size_t from, size_t to)
        {
            for (size_t i = home_of(hash_bits(list[from]));; i = (i + 1) & mask_)
                if (place_of(slots_[i]) == from) {
                    slots_[i] = (slots_[i] & ~kPlaceMask) | uint64_t(to);
                    return;
                }
        }
        // The member at pos leaves (the list still holds it).
        void erase(const List &list, size_t pos)
        {
            size_t i = home_of(hash_bits(list[pos]));
            while (place_of(slots_[i]) != pos)
                i = (i + 1) & mask_;
            // Later members of the run move back over the hole where their
            // home allows it.
            for (size_t j = (i + 1) & mask_; slots_[j] != kEmpty; j = (j + 1) & mask_) {
                const size_t h = home_of(slots_[j] >> 32);
                if (((j - h) & mask_) >= ((j - i) & mask_)) {
                    slots_[i] = slots_[j];
                    i = j;
                }
            }
            slots_[i] = kEmpty;
            --used_;
        }

    private:
        static constexpr uint64_t kEmpty = UINT64_MAX;
        static constexpr uint64_t kPlaceMask = 0xFFFFFFFFull;
        // A real slot's place is below this, so no slot reads as kEmpty.
        static constexpr size_t kNoPlace = UINT32_MAX;

        static uint32_t place_of(uint64_t slot) { return uint32_t(slot & kPlaceMask); }
        static uint64_t slot_of(const DSManagedObject *object, uint32_t pos)
        {
            return (hash_bits(object) << 32) | pos;
        }
        // The address mixed, then its top 32 bits: objects that the
        // allocator lays out at a few fixed strides (a wide table's
        // columns and links) fell into long runs with the top bits of
        // the address times 2^64 / phi alone.
        static uint64_t hash_bits(const DSManagedObject *object)
        {
            uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(object));
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            return (x ^ (x >> 31)) >> 32;
        }
        // The home slot: the top bits of the hash.
        size_t home_of(uint64_t bits) const { return size_t(bits >> shift_); }
        void place(uint64_t slot)
        {
            size_t i = home_of(slot >> 32);
            while (slots_[i] != kEmpty)
                i = (i + 1) & mask_;
            slots_[i] = slot;
        }
        void rehash(size_t capacity)
        {
            if (capacity > (size_t(1) << 32))
                throw std::length_error("DSObjectSet");
            std::vector<uint64_t> old(capacity, kEmpty);
            slots_.swap(old);
            mask_ = capacity - 1;
            shift_ = 32;
            for (size_t c = capacity; c > 1; c >>= 1)
                --shift_;
            used_ = 0;
            for (uint64_t slot : old)
                if (slot != kEmpty) {
                    place(slot);
                    ++used_;
                }
        }

        std::vector<uint64_t> slots_;
        size_t mask_ = 0;
        int shift_ = 32;
        size_t used_ = 0;
    };
    // Up to this many members a search of the list is as quick as an index.
    static constexpr size_t kListed = 16;
    // An empty set, most of them, holds no block at all.
    struct Body {
        Body() = default;
        Body(const Body &other) : items(other.items)
        {
            if (other.pos)
                pos = std::make_unique<Index>(*other.pos);
        }
        std::vector<DSManagedObject *> items;
        std::unique_ptr<Index> pos; // null while the list is short
    };

    const std::vector<DSManagedObject *> &items() const
    {
        static const std::vector<DSManagedObject *> none;
        return body_ ? body_->items : none;
    }
    // The member's place in the list; size() when it is none.
    size_t position(const DSManagedObject *object) const
    {
        const std::vector<DSManagedObject *> &list = items();
        if (body_ && body_->pos)
            return body_->pos->find(list, object);
        return size_t(std::find(list.begin(), list.end(), object) - list.begin());
    }
    void buildIndex()
    {
        const std::vector<DSManagedObject *> &list = body_->items;
        body_->pos = std::make_unique<Index>(list);
    }

    std::unique_ptr<Body> body_;
};
