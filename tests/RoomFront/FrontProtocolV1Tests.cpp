/*
 * Checks that the front's JSON codec answers 32000 nested arrays with an ordinary bad-request
 * error, a depth at which unbounded recursion could exhaust the stack.
 */
#include "RoomFront/FrontProtocolV1.h"

#include <gtest/gtest.h>

#include <string>

namespace lumetra {
namespace {

std::string nested(int depth) {
    return "{\"type\":\"trickle\",\"trackSid\":\"TR_1\",\"candidate\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

TEST(FrontProtocolV1, AMessageNestedDeeperThanTheProtocolIsRefusedBeforeAnythingWalksIt) {
    const FrontProtocolV1 codec;
    const auto deep = codec.decode(nested(32000));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().code, "bad-request");
    EXPECT_EQ(deep.error().message, "a message nests at most 32 levels");
    // Four arrays may still be refused for another reason, such as a candidate of the wrong shape;
    // only the nesting refusal is ruled out.
    EXPECT_TRUE(codec.decode(nested(4)).has_value() ||
                codec.decode(nested(4)).error().message != "a message nests at most 32 levels");
}

}  // namespace
}  // namespace lumetra
