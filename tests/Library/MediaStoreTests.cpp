/*
 * Checks that a media store turns a relative path and a kind into the matching visualizer, and
 * refuses paths it must not serve. Real files are copied from the shared fixtures into a library
 * folder, the store is opened on it, and the layers it makes are inspected. A second test builds a
 * video layer directly, without a store, and compares its parameters with a fixed table.
 */
#include "Library/MediaStore.h"
#include "Media/MediaFixtures.h"
#include "Visualizers/AnimatedImageVisualizer.h"
#include "Visualizers/ImageVisualizer.h"
#include "Visualizers/VideoLoopVisualizer.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(MediaStore, MakesTheLayerOfEachKindForFilesThatExist) {
    auto& fixtures = testing::MediaFixtures::shared();
    // The folder lies inside the shared fixture folder, so files from an earlier run may still be
    // there. Without overwrite_existing, copy_file would fail on them.
    const auto folder = fixtures.folder() / "library";
    std::filesystem::create_directories(folder / "clips");
    std::filesystem::copy_file(fixtures.still("photo.png", 8, 8, "gray"), folder / "photo.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixtures.gif("dance.gif", {5, 5}), folder / "dance.gif",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixtures.halvesVideo("halves.mp4", 64, 32),
                               folder / "clips/loop one.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    MediaStore store(folder);

    const MediaItem photo{"photo.png", MediaItemKind::image};
    // The cast gives null for a layer of another type as well as for no layer, so the assertion
    // below covers both.
    auto still = std::dynamic_pointer_cast<ImageVisualizer>(store.makeVisualizer(photo));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->id(), photo.stableID());
    EXPECT_EQ(still->name(), "photo");
    EXPECT_EQ(still->blend(), VisualizerBlend::sourceOver);
    EXPECT_EQ(still->imagePath(), folder / "photo.png");
    EXPECT_EQ(still->parameters().size(), 5u);

    auto dance = std::dynamic_pointer_cast<AnimatedImageVisualizer>(
        store.makeVisualizer({"dance.gif", MediaItemKind::animatedImage}));
    ASSERT_TRUE(dance);
    EXPECT_EQ(dance->blend(), VisualizerBlend::sourceOver);
    EXPECT_EQ(dance->parameters().size(), 7u);

    const MediaItem clip{"clips/loop one.mp4", MediaItemKind::video};
    auto loop = std::dynamic_pointer_cast<VideoLoopVisualizer>(store.makeVisualizer(clip));
    ASSERT_TRUE(loop);
    // The name is the file's stem: "clips/loop one.mp4" loses both its folder and its extension,
    // while the space stays.
    EXPECT_EQ(loop->name(), "loop one");
    EXPECT_EQ(loop->blend(), VisualizerBlend::additive);
    EXPECT_EQ(loop->videoPath(), folder / "clips/loop one.mp4");

    // A file that is gone, a folder, and paths that leave the media folder make no layer.
    std::filesystem::copy_file(fixtures.still("outside.png", 8, 8, "gray"),
                               fixtures.folder() / "outside-copy.png",
                               std::filesystem::copy_options::overwrite_existing);
    // The two paths to outside-copy.png lead to a file that does exist, so null must come from the
    // folder boundary. From "library", "clips/../../" climbs one level above it. Joining an
    // absolute path with std::filesystem drops the folder, and joining "" names the folder itself.
    for (const char* path : {"missing.png", "clips", "../outside-copy.png",
                             "clips/../../outside-copy.png", "/etc/hostname", ""}) {
        EXPECT_EQ(store.makeVisualizer({path, MediaItemKind::image}), nullptr) << path;
    }
}

TEST(MediaLayerParameters, FollowTheLibraryTables) {
    VideoLoopVisualizer video("media-v", "V", "/nowhere.mp4");
    const auto parameters = video.parameters();
    const std::vector<std::tuple<std::string, std::string, double, double, double>> expected = {
        {"opacity", "Opacity", 0, 1, 1},
        {"speed", "Speed", -2, 4, 1},
        {"offset", "Time Offset (s)", 0, 30, 0},
        {"scale", "Scale", 0.1, 3, 1},
        {"rotation", "Rotation", -3.141592653589793, 3.141592653589793, 0},
        {"offsetX", "Offset X", -0.5, 0.5, 0},
        {"offsetY", "Offset Y", -0.5, 0.5, 0},
    };
    // Rows are compared by index, so the order counts too; a size mismatch must stop here before
    // the loop reads past the end.
    ASSERT_EQ(parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, title, low, high, value] = expected[i];
        EXPECT_EQ(parameters[i].id, id);
        EXPECT_EQ(parameters[i].title, title);
        EXPECT_EQ(parameters[i].range, (ParameterRange{low, high}));
        EXPECT_EQ(parameters[i].originalDefault, value);
        EXPECT_EQ(parameters[i].get(), value) << id;
        EXPECT_EQ(parameters[i].format, "%.2f");
        EXPECT_TRUE(parameters[i].isVisibleInLibrary);
        // Setters store what they are given, unclamped.
        parameters[i].set(high + 5);
        // The list is fetched again, which shows that the setter wrote to the visualizer and not
        // just to the earlier list. Opacity, with a top of 1, reads back as 6.
        EXPECT_EQ(video.parameters()[i].get(), high + 5) << id;
    }
}

}  // namespace
}  // namespace lumetra
