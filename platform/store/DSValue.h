#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DSData.h"

// The value of one attribute of a managed object: null, a number (64-bit
// integer, double or boolean), a string (UTF-8), binary data, a date, or a
// transformable value (array, dictionary with string keys, index set,
// predicate in its stored text form). Copies are cheap: binary data, arrays,
// dictionaries and index sets are shared and immutable, so an encoded object
// holds the same bytes as the attribute it came from.
//
//   DSValue v = DSValue::integer(3);
//   DSValue d = DSValue::dictionary({{"a", DSValue::real(0.5)}});
//   if (v.isNumber()) n = v.toInt64();
class DSValue {
public:
    enum class Kind : uint8_t {
        Null = 0,
        Integer = 1,
        Double = 2,
        Boolean = 3,
        String = 4,
        Data = 5,
        Date = 6,
        Array = 7,
        Dictionary = 8,
        IndexSet = 9,
        Predicate = 10,
    };
    using Array = std::vector<DSValue>;
    using Dictionary = std::map<std::string, DSValue>;
    // Sorted, non-overlapping, non-adjacent (location, length) ranges, length > 0.
    using IndexRanges = std::vector<std::pair<int64_t, int64_t>>;

    DSValue() = default;
    static DSValue null() { return DSValue(); }
    static DSValue integer(int64_t v);
    static DSValue real(double v);
    static DSValue boolean(bool v);
    static DSValue string(std::string v);
    static DSValue data(DSData v);
    static DSValue data(std::shared_ptr<const DSData> v);
    static DSValue data(const void *bytes, size_t length);
    // Seconds since 1 January 2001 00:00:00 GMT.
    static DSValue date(double seconds);
    static DSValue array(Array v);
    static DSValue dictionary(Dictionary v);
    // Any set of ranges; they are sorted and merged.
    static DSValue indexSet(IndexRanges ranges);
    static DSValue indexSetOf(const std::vector<int64_t> &indexes);
    // A predicate in its stored text form.
    static DSValue predicate(std::string text);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    // Integer, Double or Boolean.
    bool isNumber() const;

    // Numbers (and dates) converted; `otherwise` for any other kind.
    int64_t toInt64(int64_t otherwise = 0) const;
    double toDouble(double otherwise = 0) const;
    bool toBool(bool otherwise = false) const;

    // The held value of that kind; an empty one when the kind differs.
    const std::string &stringValue() const;          // String or Predicate text
    const DSData &dataValue() const;
    std::shared_ptr<const DSData> sharedData() const; // null unless Data
    // Whether this value is the one holder of its data block (no copy of
    // the value, and no reader, shares it); false unless Data.
    bool holdsDataAlone() const;
    double dateValue() const;                        // NaN unless Date
    const Array &arrayValue() const;
    const Dictionary &dictionaryValue() const;
    const IndexRanges &indexRanges() const;
    int64_t indexCount() const;                      // number of indexes of an IndexSet
    bool containsIndex(int64_t index) const;

    // Same kind and equal contents (doubles compared bitwise-equal or ==).
    bool operator==(const DSValue &other) const;
    bool operator!=(const DSValue &other) const { return !(*this == other); }

    static const char *kindName(Kind kind);

private:
    // Texts are shared and immutable like the other held blocks, which
    // keeps a value at three words (null for an empty text).
    using Text = std::shared_ptr<const std::string>;
    struct DateBox { double seconds; };
    struct StringBox { Text text; };
    struct PredicateBox { Text text; };
    using Storage = std::variant<std::monostate, int64_t, double, bool, StringBox,
                                 std::shared_ptr<const DSData>, DateBox,
                                 std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>,
                                 std::shared_ptr<const IndexRanges>, PredicateBox>;
    Storage v_;
};
