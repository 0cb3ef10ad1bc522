#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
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
                body_->pos->emplace(object, list.size() - 1);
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
            pos->erase(object);
        if (i + 1 != list.size()) {
            list[i] = list.back();
            if (pos)
                (*pos)[list[i]] = i;
        }
        list.pop_back();
        return true;
    }
    void clear() { body_.reset(); }

private:
    using Index = std::unordered_map<const DSManagedObject *, size_t>;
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
        if (body_ && body_->pos) {
            auto it = body_->pos->find(object);
            return it == body_->pos->end() ? list.size() : it->second;
        }
        return size_t(std::find(list.begin(), list.end(), object) - list.begin());
    }
    void buildIndex()
    {
        const std::vector<DSManagedObject *> &list = body_->items;
        auto index = std::make_unique<Index>();
        index->reserve(list.size() * 2);
        for (size_t i = 0; i < list.size(); ++i)
            index->emplace(list[i], i);
        body_->pos = std::move(index);
    }

    std::unique_ptr<Body> body_;
};
