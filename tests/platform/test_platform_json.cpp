#include "DSJSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PlatformJSON, ReadsValuesOfEveryKind)
{
    struct Case {
        const char *text;
        DSPropertyList expected;
    };
    const Case cases[] = {
        {"null", DSPropertyList()},
        {" true ", DSPropertyList(true)},
        {"false", DSPropertyList(false)},
        {"0", DSPropertyList(0)},
        {"-12", DSPropertyList(-12)},
        {"9223372036854775807", DSPropertyList(int64_t(9223372036854775807))},
        {"9223372036854775808", DSPropertyList(9223372036854775808.0)}, // past int64: a double
        {"1.5", DSPropertyList(1.5)},
        {"2.0", DSPropertyList(2.0)},
        {"-1e-3", DSPropertyList(-0.001)},
        {"1E400", DSPropertyList(INFINITY)},
        {"\"a\\\"b\\\\c\\/d\\n\\t\"", DSPropertyList("a\"b\\c/d\n\t")},
        {"\"\\u00e9\\u20ac\"", DSPropertyList("\xc3\xa9\xe2\x82\xac")},
        {"\"\\ud83d\\ude00\"", DSPropertyList("\xf0\x9f\x98\x80")},
        {"[1, [], {}]", DSPropertyList(DSPropertyList::Array{1, DSPropertyList::Array{}, DSPropertyList::Dictionary{}})},
        {"{\"b\": 1, \"a\": [true]}", DSPropertyList(DSPropertyList::Dictionary{{"a", DSPropertyList::Array{true}}, {"b", 1}})},
        {"{\"$data\": \"AAH/\"}", DSPropertyList::data({0, 1, 255})},
        {"{\"$data\": \"\"}", DSPropertyList::data({})},
        {"{\"$double\": \"-inf\"}", DSPropertyList(-INFINITY)},
        // Other objects with those names are plain dictionaries.
        {"{\"$data\": 3}", DSPropertyList(DSPropertyList::Dictionary{{"$data", 3}})},
    };
    for (const Case &c : cases) {
        DSError error;
        std::optional<DSPropertyList> v = DSJSONSerialization::JSONObjectWithData(c.text, &error);
        ASSERT_TRUE(v) << c.text << ": " << error.message;
        EXPECT_EQ(*v, c.expected) << c.text;
        EXPECT_EQ(v->type(), c.expected.type()) << c.text;
        // What is written reads back the same.
        EXPECT_EQ(DSJSONSerialization::JSONObjectWithData(DSJSONSerialization::dataWithJSONObject(*v), nullptr), *v) << c.text;
    }
    // A double stays a double through the text.
    EXPECT_EQ(DSJSONSerialization::dataWithJSONObject(DSPropertyList(2.0)), "2.0");
    EXPECT_EQ(DSJSONSerialization::dataWithJSONObject(DSPropertyList(1e300)), "1e+300");
    EXPECT_EQ(DSJSONSerialization::dataWithJSONObject(DSPropertyList(0.1)), "0.1");
    std::optional<DSPropertyList> nan = DSJSONSerialization::JSONObjectWithData(DSJSONSerialization::dataWithJSONObject(DSPropertyList(NAN)), nullptr);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->doubleValue()));
}

TEST(PlatformJSON, RefusesMalformedText)
{
    const char *cases[] = {
        "", " ", "nul", "tru", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\": 1,}", "{1: 2}", "\"open", "\"bad \\x escape\"",
        "\"\\u12\"", "\"\\ud83d\"", "\"\\ude00\"", "\"tab\there\"", "01", "1.", ".5", "-", "1e", "+1", "[1] 2",
        "{\"$data\": \"A\"}", "{\"$data\": \"@@@@\"}", "{\"$double\": \"huge\"}", "NaN",
    };
    for (const char *text : cases) {
        DSError error;
        EXPECT_FALSE(DSJSONSerialization::JSONObjectWithData(text, &error)) << text;
        EXPECT_NE(error.message.find("Error parsing JSON"), std::string::npos) << text;
    }
    std::string deep(100000, '[');
    EXPECT_FALSE(DSJSONSerialization::JSONObjectWithData(deep + std::string(100000, ']'), nullptr));
}
