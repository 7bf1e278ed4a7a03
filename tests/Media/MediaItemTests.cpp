/*
 * Checks the digest functions against fixed hex strings, then the names that a media item derives
 * from its path. An identifier joins "media-", a slug of the file name and the start of the path's
 * hash. Its expected values are built with hashPrefix(), so they lean on the digests that the
 * first test checks.
 */
#include "Media/MediaItem.h"
#include "Platform/Crypto/Digest.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Four digest bytes become eight hex digits.
std::string hashPrefix(std::string_view path) {
    const SHA256Digest digest = sha256(path);
    return hexString(std::span(digest).first(4));
}

TEST(Digest, MatchesKnownVectors) {
    EXPECT_EQ(hexString(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string key = "key";
    const std::string message = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(
        hexString(hmacSHA256(
            std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
            std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()))),
        "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    // Feeding "ab" and then "c" has to give the digest of "abc": where the input is split must not
    // matter.
    SHA256Hasher hasher;
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>("ab"), 2));
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>("c"), 1));
    EXPECT_EQ(hasher.finish(), sha256("abc"));
}

TEST(MediaItem, StableIdentifiersSlugTheNameAndHashThePath) {
    const std::string hash = hashPrefix("clips/My Clip (final).mp4");
    EXPECT_EQ(MediaItem::stableID("clips/My Clip (final).mp4"), "media-My-Clip-final-" + hash);

    struct Case {
        const char* path;
        const char* slug;
    };
    // Dashes at the ends go, a name with nothing left becomes "item", and the long name ends
    // before its dash.
    for (auto c : {Case{"a_b.gif", "a_b"}, Case{"--x--.png", "x"}, Case{"日本.jpg", "item"},
                   Case{"abcdefghijklmnopqrstuvw-yz.png", "abcdefghijklmnopqrstuvw"},
                   Case{"noext", "noext"}, Case{".hidden", "hidden"}}) {
        const std::string expected = std::string("media-") + c.slug + "-" + hashPrefix(c.path);
        EXPECT_EQ(MediaItem::stableID(c.path), expected) << c.path;
    }
    EXPECT_EQ(MediaItem::stableID("a.gif"), MediaItem::stableID("a.gif"));
    // The slugs are equal here, so the difference comes from hashing the folder too.
    EXPECT_NE(MediaItem::stableID("one/a.gif"), MediaItem::stableID("two/a.gif"));
}

TEST(MediaItem, DisplayNameDropsTheExtension) {
    EXPECT_EQ((MediaItem{"dir/Sunset.final.mov"}).displayName(), "Sunset.final");
    EXPECT_EQ((MediaItem{"loop.gif"}).displayName(), "loop");
    EXPECT_EQ((MediaItem{".mov"}).displayName(), ".mov");
}

}  // namespace
}  // namespace lumetra
