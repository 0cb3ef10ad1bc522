/*
 * Builds, reads and compares attribute values held in one variant. The factories fill the
 * alternative for their kind and put texts, data and collections in shared immutable blocks. The
 * readers look that alternative up and give a fallback when another kind is held, instead of
 * throwing. The kind itself is not stored: kind() derives it from the position in the variant,
 * which ties the order of Storage to the cases listed there.
 */
#include "store/DSValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The readers return references, so the empty results for a differing kind need objects that
// outlive the call.
const std::string kEmptyString;
const DSData kEmptyData;
const DSValue::Array kEmptyArray;
const DSValue::Dictionary kEmptyDictionary;
const DSValue::IndexRanges kEmptyRanges;

} // namespace

DSValue DSValue::integer(int64_t v)
{
    DSValue r;
    r.v_ = v;
    return r;
}

DSValue DSValue::real(double v)
{
    DSValue r;
    r.v_ = v;
    return r;
}

DSValue DSValue::boolean(bool v)
{
    DSValue r;
    r.v_ = v;
    return r;
}

namespace {

std::shared_ptr<const std::string> shared_text(std::string v)
{
    // An empty text is held as a null pointer, without an allocation. stringValue() turns the null
    // back into an empty string, so code that reads a Text directly has to check for null.
    return v.empty() ? nullptr : std::make_shared<const std::string>(std::move(v));
}

} // namespace

DSValue DSValue::string(std::string v)
{
    DSValue r;
    r.v_ = StringBox{shared_text(std::move(v))};
    return r;
}

namespace {

// Every empty block is one: a column made with empty values (each of a
// wide table's) holds no block of its own. A shared block is never written
// where it lies, so its holders never see each other's writes.
const std::shared_ptr<const DSData> &empty_data_block()
{
    static const std::shared_ptr<const DSData> empty = std::make_shared<const DSData>();
    return empty;
}

} // namespace

DSValue DSValue::data(DSData v)
{
    // An empty block goes to the shared empty one. All three forms of data() end in the shared_ptr
    // overload, which does the storing.
    if (v.empty())
        return data(empty_data_block());
    return data(std::make_shared<DSData>(std::move(v)));
}

DSValue DSValue::data(std::shared_ptr<const DSData> v)
{
    DSValue r;
    // A null pointer becomes the empty block, so a value made here holds a real block and
    // dataValue() can dereference it.
    if (!v)
        v = empty_data_block();
    r.v_ = std::move(v);
    return r;
}

DSValue DSValue::data(const void *bytes, size_t length)
{
    return data(DSData(bytes, length));
}

DSValue DSValue::date(double seconds)
{
    DSValue r;
    r.v_ = DateBox{seconds};
    return r;
}

DSValue DSValue::array(Array v)
{
    DSValue r;
    r.v_ = std::make_shared<const Array>(std::move(v));
    return r;
}

DSValue DSValue::dictionary(Dictionary v)
{
    DSValue r;
    r.v_ = std::make_shared<const Dictionary>(std::move(v));
    return r;
}

DSValue DSValue::indexSet(IndexRanges ranges)
{
    // Normalise: drop empty ranges, sort, merge overlapping and adjacent ones.
    std::erase_if(ranges, [](const auto &r) { return r.second <= 0; });
    // Sorting by location lets the loop compare each range with the last merged one alone. For
    // example (5,2), (0,3), (3,1) becomes (0,4), (5,2): location 3 touches the end of (0,3) and
    // extends it, while 5 lies past the new end, 4.
    std::sort(ranges.begin(), ranges.end());
    IndexRanges merged;
    for (const auto &r : ranges) {
        if (!merged.empty()) {
            auto &last = merged.back();
            // last.first + last.second cannot overflow for ranges that came
            // from real indexes; guard anyway.
            int64_t end = last.second > std::numeric_limits<int64_t>::max() - last.first
                              ? std::numeric_limits<int64_t>::max()
                              : last.first + last.second;
            if (r.first <= end) {
                int64_t rend = r.second > std::numeric_limits<int64_t>::max() - r.first
                                   ? std::numeric_limits<int64_t>::max()
                                   : r.first + r.second;
                // A range inside the last one, such as (2,1) after (0,5), adds nothing; taking
                // over its end would lose indexes.
                if (rend > end)
                    last.second = rend - last.first;
                continue;
            }
        }
        merged.push_back(r);
    }
    DSValue v;
    v.v_ = std::make_shared<const IndexRanges>(std::move(merged));
    return v;
}

DSValue DSValue::indexSetOf(const std::vector<int64_t> &indexes)
{
    // Order and duplicates do not matter, since indexSet() sorts and joins the single indexes: 4,
    // 2, 3, 3 gives the one range (2,3).
    IndexRanges ranges;
    ranges.reserve(indexes.size());
    for (int64_t i : indexes)
        ranges.emplace_back(i, 1);
    return indexSet(std::move(ranges));
}

DSValue DSValue::predicate(std::string text)
{
    DSValue r;
    r.v_ = PredicateBox{shared_text(std::move(text))};
    return r;
}

DSValue::Kind DSValue::kind() const
{
    // The case numbers are positions in Storage. A new alternative goes at its end and needs a
    // case of its own here, as the default would report it as Predicate.
    switch (v_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Integer;
    case 2: return Kind::Double;
    case 3: return Kind::Boolean;
    case 4: return Kind::String;
    case 5: return Kind::Data;
    case 6: return Kind::Date;
    case 7: return Kind::Array;
    case 8: return Kind::Dictionary;
    case 9: return Kind::IndexSet;
    default: return Kind::Predicate;
    }
}

bool DSValue::isNumber() const
{
    Kind k = kind();
    return k == Kind::Integer || k == Kind::Double || k == Kind::Boolean;
}

int64_t DSValue::toInt64(int64_t otherwise) const
{
    if (auto p = std::get_if<int64_t>(&v_))
        return *p;
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1 : 0;
    double d;
    if (auto p = std::get_if<double>(&v_))
        d = *p;
    else if (auto p = std::get_if<DateBox>(&v_))
        d = p->seconds;
    else
        return otherwise;
    // Truncation toward zero, saturating instead of overflowing.
    if (std::isnan(d))
        return otherwise;
    // As a double the literal rounds to 2^63, the first value past the range, where a cast would
    // be undefined. So 1e19 gives the maximum and -1e19 the minimum, while -2.7 is cast to -2.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

double DSValue::toDouble(double otherwise) const
{
    if (auto p = std::get_if<double>(&v_))
        return *p;
    if (auto p = std::get_if<int64_t>(&v_))
        return static_cast<double>(*p);
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1.0 : 0.0;
    if (auto p = std::get_if<DateBox>(&v_))
        return p->seconds;
    return otherwise;
}

bool DSValue::toBool(bool otherwise) const
{
    if (auto p = std::get_if<bool>(&v_))
        return *p;
    if (auto p = std::get_if<int64_t>(&v_))
        return *p != 0;
    if (auto p = std::get_if<double>(&v_))
        return *p != 0;
    return otherwise;
}

const std::string &DSValue::stringValue() const
{
    const Text *text = nullptr;
    if (auto p = std::get_if<StringBox>(&v_))
        text = &p->text;
    else if (auto p = std::get_if<PredicateBox>(&v_))
        text = &p->text;
    return text && *text ? **text : kEmptyString;
}

const DSData &DSValue::dataValue() const
{
    if (auto p = std::get_if<std::shared_ptr<const DSData>>(&v_))
        return **p;
    return kEmptyData;
}

std::shared_ptr<const DSData> DSValue::sharedData() const
{
    if (auto p = std::get_if<std::shared_ptr<const DSData>>(&v_))
        return *p;
    return nullptr;
}

bool DSValue::holdsDataAlone() const
{
    auto p = std::get_if<std::shared_ptr<const DSData>>(&v_);
    // The count includes pointers handed out by sharedData(). The shared empty block is also held
    // by its static, so an empty value gives false.
    return p && *p && p->use_count() == 1;
}

double DSValue::dateValue() const
{
    if (auto p = std::get_if<DateBox>(&v_))
        return p->seconds;
    return std::numeric_limits<double>::quiet_NaN();
}

const DSValue::Array &DSValue::arrayValue() const
{
    if (auto p = std::get_if<std::shared_ptr<const Array>>(&v_))
        return **p;
    return kEmptyArray;
}

const DSValue::Dictionary &DSValue::dictionaryValue() const
{
    if (auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v_))
        return **p;
    return kEmptyDictionary;
}

const DSValue::IndexRanges &DSValue::indexRanges() const
{
    if (auto p = std::get_if<std::shared_ptr<const IndexRanges>>(&v_))
        return **p;
    return kEmptyRanges;
}

int64_t DSValue::indexCount() const
{
    int64_t n = 0;
    for (const auto &r : indexRanges())
        n += r.second;
    return n;
}

bool DSValue::containsIndex(int64_t index) const
{
    const IndexRanges &rs = indexRanges();
    // This finds the first range that starts after index, so only the one before it can hold
    // index. With (2,3) and (9,1), index 4 goes back to (2,3) and 4 - 2 < 3 holds; index 5 gives 3
    // < 3 and fails; index 1 has no range before it.
    auto it = std::upper_bound(rs.begin(), rs.end(), index,
                               [](int64_t i, const std::pair<int64_t, int64_t> &r) { return i < r.first; });
    if (it == rs.begin())
        return false;
    --it;
    return index - it->first < it->second;
}

static bool same_double(double a, double b)
{
    // Two NaNs count as equal, so a value holding NaN equals its own copy.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool DSValue::operator==(const DSValue &other) const
{
    if (v_.index() != other.v_.index())
        return false;
    switch (kind()) {
    case Kind::Null: return true;
    case Kind::Integer: return std::get<int64_t>(v_) == std::get<int64_t>(other.v_);
    case Kind::Double: return same_double(std::get<double>(v_), std::get<double>(other.v_));
    case Kind::Boolean: return std::get<bool>(v_) == std::get<bool>(other.v_);
    case Kind::String: return stringValue() == other.stringValue();
    case Kind::Data: return dataValue() == other.dataValue();
    case Kind::Date: return same_double(dateValue(), other.dateValue());
    case Kind::Array: return arrayValue() == other.arrayValue();
    case Kind::Dictionary: return dictionaryValue() == other.dictionaryValue();
    case Kind::IndexSet: return indexRanges() == other.indexRanges();
    case Kind::Predicate: return stringValue() == other.stringValue();
    }
    return false;
}

const char *DSValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Integer: return "integer";
    case Kind::Double: return "double";
    case Kind::Boolean: return "boolean";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Date: return "date";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::IndexSet: return "index set";
    case Kind::Predicate: return "predicate";
    }
    return "?";
}
