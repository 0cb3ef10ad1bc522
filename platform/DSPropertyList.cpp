#include "DSPropertyList.h"

#include <charconv>
#include <cmath>
#include <strings.h>

DSPropertyList DSPropertyList::data(Data bytes)
{
    DSPropertyList list;
    list.value_ = std::move(bytes);
    return list;
}

static bool parse_double(const std::string &text, double *out)
{
    const char *first = text.data();
    const char *last = first + text.size();
    while (first < last && *first == ' ')
        ++first;
    if (first < last && *first == '+')
        ++first;
    auto result = std::from_chars(first, last, *out);
    return result.ec == std::errc() && result.ptr == last;
}

bool DSPropertyList::boolValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(value_);
    case Type::Integer: return std::get<int64_t>(value_) != 0;
    case Type::Double: return std::get<double>(value_) != 0.0;
    case Type::String: {
        const std::string &s = std::get<std::string>(value_);
        if (strcasecmp(s.c_str(), "yes") == 0 || strcasecmp(s.c_str(), "true") == 0)
            return true;
        double d = 0;
        return parse_double(s, &d) && d != 0.0;
    }
    default: return false;
    }
}

int64_t DSPropertyList::integerValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(value_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(value_);
    case Type::Double: {
        double d = std::get<double>(value_);
        // Out-of-range and NaN doubles read as 0 rather than as whatever the
        // conversion would make of them.
        if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18))
            return 0;
        return int64_t(d);
    }
    case Type::String: {
        const std::string &s = std::get<std::string>(value_);
        if (strcasecmp(s.c_str(), "yes") == 0 || strcasecmp(s.c_str(), "true") == 0)
            return 1;
        int64_t i = 0;
        auto result = std::from_chars(s.data(), s.data() + s.size(), i);
        if (result.ec == std::errc() && result.ptr == s.data() + s.size())
            return i;
        double d = 0;
        if (parse_double(s, &d))
            return DSPropertyList(d).integerValue();
        return 0;
    }
    default: return 0;
    }
}

double DSPropertyList::doubleValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(value_) ? 1.0 : 0.0;
    case Type::Integer: return double(std::get<int64_t>(value_));
    case Type::Double: return std::get<double>(value_);
    case Type::String: {
        double d = 0;
        const std::string &s = std::get<std::string>(value_);
        if (strcasecmp(s.c_str(), "yes") == 0 || strcasecmp(s.c_str(), "true") == 0)
            return 1.0;
        return parse_double(s, &d) ? d : 0.0;
    }
    default: return 0.0;
    }
}

std::string DSPropertyList::stringValue() const
{
    char buffer[64];
    switch (type()) {
    case Type::String: return std::get<std::string>(value_);
    case Type::Bool: return std::get<bool>(value_) ? "1" : "0";
    case Type::Integer: {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<int64_t>(value_));
        return std::string(buffer, result.ptr);
    }
    case Type::Double: {
        double d = std::get<double>(value_);
        if (std::isnan(d))
            return "nan";
        if (std::isinf(d))
            return d > 0 ? "inf" : "-inf";
        auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, result.ptr);
    }
    default: return std::string();
    }
}

const DSPropertyList *DSPropertyList::objectForKey(const std::string &key) const
{
    const Dictionary *dict = dictionary();
    if (!dict)
        return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}
