#include "Media/MediaItem.h"
#include "Platform/Crypto/Digest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

namespace lumetra {
namespace {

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
    SHA256Hasher hasher;
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>("ab"), 2));
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>("c"), 1));
    EXPECT_EQ(hasher.finish(), sha256("abc"));
}

// The first eight hex digits of `sha256sum` over the path's bytes.
std::string sha256sumPrefix(const std::string& path) {
    const std::string file = ::testing::TempDir() + "/stable-id-input";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(path.data(), 1, path.size(), out);
        std::fclose(out);
    }
    std::FILE* pipe = ::popen(("sha256sum '" + file + "'").c_str(), "r");
    char buffer[128] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return std::string(buffer, std::min<std::size_t>(read, 8));
}

TEST(MediaItem, TheWorkedExamplesAgreeWithSha256sum) {
    const struct {
        const char* path;
        const char* id;
    } examples[] = {
        {"Intro Loop.mp4", "media-Intro-Loop-c05c15e6"},
        {"Backdrops/sunset (2).JPG", "media-sunset-2-2ea88b13"},
        {"Loops/a_very_long_file_name_for_the_stage.gif",
         "media-a_very_long_file_name_fo-f199b971"},
        {"(draft) title.png", "media-draft-title-3711eb3b"},
        {"Stills/日本.png", "media-item-d06911da"},
    };
    for (const auto& example : examples) {
        EXPECT_EQ(MediaItem::stableID(example.path), example.id) << example.path;
        const std::string id = example.id;
        EXPECT_EQ(id.substr(id.size() - 8), sha256sumPrefix(example.path)) << example.path;
    }
}

TEST(MediaItem, TheSlugIsCutAtTwentyFourCharactersWhileWalking) {
    struct Case {
        const char* path;
        const char* slug;
    };
    for (auto c : {
             // A leading excluded character counts towards the 24.
             Case{"(abcdefghijklmnopqrstuvwxyz).png", "abcdefghijklmnopqrstuvw"},
             Case{"abcdefghijklmnopqrstuvwx.png", "abcdefghijklmnopqrstuvwx"},
             Case{"abcdefghijklmnopqrstuvwxy.png", "abcdefghijklmnopqrstuvwx"},
             // 23 kept, then the separator at the cut, trimmed.
             Case{"abcdefghijklmnopqrstuvw and more.png", "abcdefghijklmnopqrstuvw"},
             Case{"Sunset (2).jpg", "Sunset-2"},
             Case{"a_b.gif", "a_b"},
             Case{"--x--.png", "x"},
             Case{"🎉 ✨.mov", "item"},
             Case{"noext", "noext"},
             Case{".hidden", "hidden"},
             Case{"clips/.png", "png"},
         }) {
        const std::string expected = std::string("media-") + c.slug + "-" + hashPrefix(c.path);
        EXPECT_EQ(MediaItem::stableID(c.path), expected) << c.path;
    }
    EXPECT_NE(MediaItem::stableID("Backdrops/Sunset (2).jpg"),
              MediaItem::stableID("Backdrops/sunset (2).JPG"));
    EXPECT_NE(MediaItem::stableID("one/a.gif"), MediaItem::stableID("two/a.gif"));
}

TEST(MediaItem, KindsNamesFoldersAndIdentity) {
    struct KindCase {
        const char* extension;
        std::optional<MediaItemKind> kind;
    };
    for (auto c :
         {KindCase{"jpg", MediaItemKind::image}, KindCase{"JPG", MediaItemKind::image},
          KindCase{"Jpeg", MediaItemKind::image}, KindCase{"png", MediaItemKind::image},
          KindCase{"HEIC", MediaItemKind::image}, KindCase{"gif", MediaItemKind::animatedImage},
          KindCase{"MOV", MediaItemKind::video}, KindCase{"mp4", MediaItemKind::video},
          KindCase{"m4v", MediaItemKind::video}, KindCase{"tif", std::nullopt},
          KindCase{"webp", std::nullopt}, KindCase{"avi", std::nullopt},
          KindCase{"", std::nullopt}}) {
        EXPECT_EQ(MediaItemKind::from(c.extension), c.kind) << c.extension;
    }
    EXPECT_EQ(nlohmann::json(MediaItemKind(MediaItemKind::animatedImage)), "animatedImage");
    EXPECT_EQ(nlohmann::json("video").get<MediaItemKind>(), MediaItemKind::video);
    EXPECT_THROW((void)nlohmann::json("movie").get<MediaItemKind>(), nlohmann::json::exception);

    EXPECT_EQ((MediaItem{"dir/Sunset.final.mov"}).displayName(), "Sunset.final");
    EXPECT_EQ((MediaItem{"a.b.c.png"}).displayName(), "a.b.c");
    EXPECT_EQ((MediaItem{"Loops/Intro Loop.mov"}).displayName(), "Intro Loop");
    EXPECT_EQ((MediaItem{".mov"}).displayName(), ".mov");
    EXPECT_EQ((MediaItem{"Loops/Intro.mov"}).folderPath(), "Loops");
    EXPECT_EQ((MediaItem{"Shows/2024/opening.png"}).folderPath(), "Shows/2024");
    EXPECT_EQ((MediaItem{"Intro.mov"}).folderPath(), std::nullopt);

    const MediaItem item{"Loops/Intro.mov", MediaItemKind::video};
    EXPECT_EQ(item.id(), MediaItem::stableID("Loops/Intro.mov"));
    std::unordered_set<MediaItem> set{item, item, {"Loops/Intro.mov", MediaItemKind::image}};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace lumetra
