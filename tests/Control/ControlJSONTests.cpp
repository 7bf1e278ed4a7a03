/*
 * Pins down ControlJSON as a value type: which kind a JSON text becomes, when two values are
 * equal, what encode writes and what is refused. Integers and doubles are separate kinds, so the
 * tests compare kinds as well as values and keep whole doubles apart from integers in reading,
 * hashing and writing. Refused input comes back as a result without a value, which the tests check
 * for.
 */
#include "Control/ControlJSON.h"

#include "Control/ControlCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumetra {
namespace {

using Kind = ControlJSON::Kind;

ControlJSON read(const std::string& text) {
    auto value = ControlJSON::decode(text);
    EXPECT_TRUE(value.has_value()) << text;
    // A failed decode is recorded above without ending the test; null stands in, so the caller can
    // go on to its own checks.
    return value.value_or(ControlJSON());
}

TEST(ControlJSON, ReadsEachValueIntoTheFirstKindThatFits) {
    struct Case {
        std::string text;
        ControlJSON value;
    };
    // 9223372036854775808 is one past INT64_MAX and so falls to double, while 3.0 and 1e2 are
    // doubles by their spelling although whole.
    const std::vector<Case> cases{
        {"7", ControlJSON(7)},
        {"-9223372036854775808", ControlJSON(INT64_MIN)},
        {"9223372036854775807", ControlJSON(INT64_MAX)},
        {"9223372036854775808", ControlJSON(9223372036854775808.0)},
        {"7.5", ControlJSON(7.5)},
        {"3.0", ControlJSON(3.0)},
        {"1e2", ControlJSON(100.0)},
        {"1e30", ControlJSON(1e30)},
        {"true", ControlJSON(true)},
        {"1", ControlJSON(1)},
        {"null", ControlJSON()},
        {R"("x")", ControlJSON("x")},
        {R"({"a":null})", ControlJSON(ControlJSON::Object{{"a", nullptr}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ControlJSON value = read(c.text);
        EXPECT_EQ(value.kind(), c.value.kind());
        EXPECT_EQ(value, c.value);
    }
}

TEST(ControlJSON, EqualityAndHashingKeepKindsApart) {
    const std::hash<ControlJSON> hash;
    EXPECT_NE(ControlJSON(3), ControlJSON(3.0));
    EXPECT_NE(ControlJSON(1), ControlJSON(true));
    EXPECT_NE(ControlJSON(), ControlJSON(false));
    EXPECT_EQ(ControlJSON(0.0), ControlJSON(-0.0));
    // Equal values must hash alike, or an unordered_set could keep both zeros.
    EXPECT_EQ(hash(ControlJSON(0.0)), hash(ControlJSON(-0.0)));
    EXPECT_NE(ControlJSON(std::nan("")), ControlJSON(std::nan("")));
    EXPECT_NE(ControlJSON(ControlJSON::Array{1, 2}), ControlJSON(ControlJSON::Array{2, 1}));
    EXPECT_NE(ControlJSON(ControlJSON::Array{1}), ControlJSON(ControlJSON::Array{1, 1}));

    const ControlJSON one = read(R"({"a":1,"b":[true,"x"],"c":{"d":null}})");
    const ControlJSON other = read(R"({"c":{"d":null},"b":[true,"x"],"a":1})");
    EXPECT_EQ(one, other);
    EXPECT_EQ(hash(one), hash(other));
    const std::unordered_set<ControlJSON> set{one, other, ControlJSON(3), ControlJSON(3.0)};
    // The two objects differ only in key order and collapse into one; 3 and 3.0 stay apart, which
    // makes three.
    EXPECT_EQ(set.size(), 3u);
}

TEST(ControlJSON, WritesWhatItHoldsAndReadsItBack) {
    const ControlJSON value(ControlJSON::Object{
        {"list", ControlJSON::Array{1, -2.25, "t\"ext\n", false, nullptr, ControlJSON::Array{},
                                    ControlJSON::Object{}}},
        {"nested", ControlJSON::Object{{"x", 0.1}, {"y", INT64_MAX}}},
        {"whole", 120.0},
    });
    const auto text = value.encode();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({"list":[1,-2.25,"t\"ext\n",false,null,[],{}],"nested":{"x":0.1,)"
                     R"("y":9223372036854775807},"whole":120.0})");
    // A whole double keeps its ".0" and so reads back as a double.
    EXPECT_EQ(read(*text), value);
}

TEST(ControlJSON, RefusesWhatCannotBeWrittenOrIsTooDeep) {
    // JSON has no spelling for infinity, so encode has to fail, even when the number sits inside
    // an array.
    EXPECT_FALSE(ControlJSON(ControlJSON::Array{INFINITY}).encode().has_value());

    std::string deep;
    for (int i = 0; i < 33; ++i) {
        deep += "[";
    }
    deep += std::string(33, ']');
    EXPECT_FALSE(ControlJSON::decode(deep).has_value());
    // Dropping the first and last of the 66 characters leaves 32 brackets a side, the deepest
    // nesting accepted.
    EXPECT_TRUE(ControlJSON::decode(deep.substr(1, deep.size() - 2)).has_value());

    // A tree built elsewhere is held to the same depth before it becomes a value.
    nlohmann::json tree = 1;
    for (int i = 0; i < 40; ++i) {
        tree = nlohmann::json::array({tree});
    }
    const auto converted = ControlJSON::fromJSON(tree);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().description, "nested deeper than 32 levels");

    // Binary exists in nlohmann's tree but not in JSON text, so it is tested through fromJSON.
    EXPECT_FALSE(ControlJSON::fromJSON(nlohmann::json::binary({1, 2})).has_value());
    EXPECT_EQ(ControlJSON::fromJSON(nlohmann::json::binary({1})).error().description,
              "ControlJSON: unsupported type");
}

}  // namespace
}  // namespace lumetra
