#include "store/DSEntityDescription.h"

#include <algorithm>
#include <cmath>

bool DSAttributeDescription::accepts(const DSValue &value) const
{
    return value.isNull() || !coerce(value).isNull();
}

DSValue DSAttributeDescription::coerce(const DSValue &value) const
{
    using K = DSValue::Kind;
    K k = value.kind();
    // Transformable attributes hold any value that archives: arrays,
    // dictionaries, index sets and predicates, and also plain values nested
    // in them or stored directly.
    if (holdsAsIs(k))
        return value;
    switch (type) {
    case DSAttributeType::Integer16:
    case DSAttributeType::Integer32:
    case DSAttributeType::Integer64:
        if (k == K::Boolean)
            return DSValue::integer(value.toInt64());
        if (k == K::Double) {
            double d = value.toDouble();
            // Only integral doubles within range convert; anything else would lose its value.
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return DSValue::integer(static_cast<int64_t>(d));
        }
        return {};
    case DSAttributeType::Boolean:
        if (k == K::Integer && (value.toInt64() == 0 || value.toInt64() == 1))
            return DSValue::boolean(value.toInt64() != 0);
        if (k == K::Double && (value.toDouble() == 0 || value.toDouble() == 1))
            return DSValue::boolean(value.toDouble() != 0);
        return {};
    case DSAttributeType::Double:
        if (k == K::Integer || k == K::Boolean || k == K::Date)
            return DSValue::real(value.toDouble());
        return {};
    case DSAttributeType::Date:
        if (k == K::Double || k == K::Integer)
            return DSValue::date(value.toDouble());
        return {};
    case DSAttributeType::String:
    case DSAttributeType::Binary:
    case DSAttributeType::Transformable:
        return {};
    }
    return {};
}

uint64_t DSKey::nextSerial()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed) & ((uint64_t(1) << 40) - 1);
}

DSEntityDescription::Property DSEntityDescription::findKey(const DSKey &key) const
{
    const Property found = properties_.find(key.name(), {});
    unsigned kind = 3;
    uint64_t index = 0;
    if (found.attribute) {
        kind = 1;
        index = uint64_t(found.attribute->slot);
    } else if (found.relationship) {
        kind = 2;
        index = uint64_t(std::find(all_relationships_.begin(), all_relationships_.end(), found.relationship) -
                         all_relationships_.begin());
    }
    key.note(serial_, kind, index);
    return found;
}

bool DSEntityDescription::isKindOfEntity(const DSEntityDescription *other) const
{
    for (const DSEntityDescription *e = this; e; e = e->super_)
        if (e == other)
            return true;
    return false;
}

bool DSEntityDescription::isKindOfEntity(const std::string &name) const
{
    for (const DSEntityDescription *e = this; e; e = e->super_)
        if (e->name_ == name)
            return true;
    return false;
}

const DSAttributeDescription *DSEntityDescription::attributeNamed(const std::string &name) const
{
    if (!properties_.empty())
        return properties_.find(name, {}).attribute;
    auto it = attributes_by_name_.find(name);
    return it == attributes_by_name_.end() ? nullptr : it->second;
}

const DSRelationshipDescription *DSEntityDescription::relationshipNamed(const std::string &name) const
{
    if (!properties_.empty())
        return properties_.find(name, {}).relationship;
    auto it = relationships_by_name_.find(name);
    return it == relationships_by_name_.end() ? nullptr : it->second;
}

DSAttributeDescription &DSEntityDescription::addAttribute(const std::string &name, DSAttributeType type,
                                                         DSValue defaultValue, bool transient)
{
    auto a = std::make_unique<DSAttributeDescription>();
    a->name = name;
    a->type = type;
    a->defaultValue = std::move(defaultValue);
    a->transient = transient;
    a->entity = this;
    own_attributes_.push_back(std::move(a));
    return *own_attributes_.back();
}

DSRelationshipDescription &DSEntityDescription::addRelationship(const std::string &name,
                                                               const std::string &destination, bool toMany,
                                                               const std::string &inverse, DSDeleteRule rule)
{
    auto r = std::make_unique<DSRelationshipDescription>();
    r->name = name;
    r->destinationName = destination;
    r->toMany = toMany;
    r->inverseName = inverse;
    r->deleteRule = rule;
    r->entity = this;
    own_relationships_.push_back(std::move(r));
    return *own_relationships_.back();
}
