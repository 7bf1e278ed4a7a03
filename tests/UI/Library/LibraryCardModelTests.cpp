// The library card's counts, prompt texts and the media section's rules, without widgets.
#include "Library/TemplateStore.h"
#include "Media/MediaItem.h"
#include "Styles/PipelineTestLooks.h"
#include "UI/Library/LibraryCardModel.h"
#include "UI/Library/MediaLibraryModel.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace MediaLibraryModel;

// Builds an item from its relative path; an image unless the kind matters to the test.
MediaItem item(std::string path, MediaItemKind kind = MediaItemKind::image) {
    return {std::move(path), kind};
}

// Reduces items to their paths, keeping order and duplicates, so that a comparison checks both.
std::vector<std::string> paths(const std::vector<MediaItem>& items) {
    std::vector<std::string> result;
    for (const auto& each : items) {
        result.push_back(each.relativePath);
    }
    return result;
}

// A pipeline with three styles, one effect and one visualizer, plus a visualizer for each of two
// media files, and an empty preset store.
class LibraryCardModelTest : public testing::PipelineFixture {
protected:
    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;
    std::unique_ptr<TemplateStore> store;
    std::vector<MediaItem> media{item("loops/a.png"), item("b.mp4", MediaItemKind::video)};

    void SetUp() override {
        // The base must run first, as the store and the queue used below come from it. The looks
        // are registered before build() for the same reason: the pipeline is made from that
        // catalogue.
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough")).style(makeStyle("edges")).style(makeStyle("glow"));
        looks.effect(makeEffect("frame"));
        looks.visualizer(makeVisualizer("viz"));
        pipeline = build(looks.catalogue);
        store = std::make_unique<TemplateStore>(defaults, health);
        testing::TestMediaFactory factory;
        for (const auto& each : media) {
            // The visualizer's id is the item's stable ID, which is how an enabled visualizer is
            // matched to its file.
            factory.available[each.stableID()] = makeVisualizer(each.stableID());
        }
        pipeline->updateMediaVisualizers(media, factory);
        // Lets the work queued so far finish before a test reads the pipeline.
        queue->runUntilIdle();
    }
};

TEST_F(LibraryCardModelTest, CountsFollowTheLiveStackMediaPresetsAndRecordings) {
    const auto ids = LibraryCardModel::stableIDs(media);
    // The recordings count is handed in by the caller and appears unchanged in the last place.
    auto counts = LibraryCardModel::sectionCounts(*pipeline, *store, ids, 3);
    EXPECT_EQ(counts, (LibraryCardModel::SectionCounts{{0, 0, 0, 0, 0, 3}}))
        << "passthrough alone counts nothing";

    // Saved while passthrough alone is live. After the stack is replaced this preset no longer
    // matches, which is why the preset count below is 0.
    store->saveCurrent("Plain", *pipeline);
    pipeline->replaceLiveStack({"edges", "glow"}, {"frame"}, {"viz", ids[0]});
    counts = LibraryCardModel::sectionCounts(*pipeline, *store, ids, 0);
    // In order: edges and glow make 2, frame 1, viz and the media file 2, the media file alone 1,
    // then no matching preset and no recordings.
    EXPECT_EQ(counts, (LibraryCardModel::SectionCounts{{2, 1, 2, 1, 0, 0}}))
        << "an enabled media file counts in Media and in Effects";
    // This preset and the next hold the same live stack, so both match it.
    store->saveCurrent("Both", *pipeline);
    store->saveCurrent("Again", *pipeline);
    EXPECT_EQ(
        LibraryCardModel::sectionCounts(*pipeline, *store, ids, 0)[PipelineSection::templates], 1)
        << "several matching presets still count one";

    // A visualizer whose file left the library does not count for Media.
    EXPECT_EQ(LibraryCardModel::enabledMediaCount({ids[1]}, pipeline->enabledVisualizerIDs()), 0u);
    // The repeated library ID counts once, and the enabled "gone" counts nothing because the
    // library has no such file.
    EXPECT_EQ(LibraryCardModel::enabledMediaCount({ids[0], ids[0]}, {ids[0], "gone"}), 1u);
}

TEST_F(LibraryCardModelTest, TheMediaRowConfiguresOnlyAVisualizerWithParameters) {
    // SetUp built a visualizer for this file through the factory; the path on the next line was
    // never given to the pipeline, so the lookup yields null.
    EXPECT_NE(configurableVisualizer(*pipeline, media[0]), nullptr);
    EXPECT_EQ(configurableVisualizer(*pipeline, item("never/built.png")), nullptr);
}

TEST(LibraryCardModel, SectionTitlesAndPromptTexts) {
    std::vector<std::string> titles;
    for (auto section : LibraryCardModel::sections) {
        titles.emplace_back(LibraryCardModel::sectionTitle(section));
    }
    // One comparison fixes both the titles and their order. Shown titles differ from the names in
    // code: the visualizers' section, for one, is titled "Effects".
    EXPECT_EQ(titles, (std::vector<std::string>{"Filters", "Camera", "Effects", "Media", "Presets",
                                                "Recordings"}));

    struct Case {
        std::filesystem::path folder;
        std::optional<std::filesystem::path> home;
        std::string message;
    };
    // The home folder is shortened to a tilde with or without trailing slashes. It has to match
    // whole path components: "/home/vjx" begins with the text "/home/vj" but is another folder.
    // Without a home the path stays in full.
    for (const auto& c : {
             Case{"/home/vj/.local/share/Lumetra/Media", "/home/vj",
                  "Created under ~/.local/share/Lumetra/Media/"},
             Case{"/home/vj/.local/share/Lumetra/Media/", "/home/vj/",
                  "Created under ~/.local/share/Lumetra/Media/"},
             Case{"/home/vjx/Media", "/home/vj", "Created under /home/vjx/Media/"},
             Case{"/srv/Media", std::nullopt, "Created under /srv/Media/"},
         }) {
        EXPECT_EQ(LibraryCardModel::newFolderMessage(c.folder, c.home), c.message) << c.folder;
    }
}

TEST(MediaLibraryModel, SearchMatchesNamesThenFoldersOnceEachInOrder) {
    // The word sits in a file name, in a folder and in a name inside a folder, so one query
    // reaches these items by different routes.
    const std::vector<MediaItem> items{item("intro_loop.mp4"), item("Loops/Intro/x.png"),
                                       item("other/intro.gif"), item("b.png"), item(".hidden")};
    struct Case {
        std::string query;
        std::vector<std::string> kept;
    };
    // Queries are trimmed and ignore case, and a blank one keeps everything. Results stay in
    // library order: the folder match for "Intro" comes between two name matches. "png" finds
    // nothing because the extension is not searched, while ".hidden" is a name without one.
    for (const auto& c : {
             Case{"  \n", paths(items)},
             Case{"Intro", {"intro_loop.mp4", "Loops/Intro/x.png", "other/intro.gif"}},
             Case{" LOOPS ", {"Loops/Intro/x.png"}},
             Case{"png", {}},
             Case{"hidden", {".hidden"}},
         }) {
        EXPECT_EQ(paths(filteredItems(items, c.query)), c.kept) << c.query;
    }
}

TEST(MediaLibraryModel, FolderLabelsDropTargetsAndCaptions) {
    struct Case {
        std::optional<std::string> folder;
        std::string header;
        std::optional<std::string> target;
        std::string caption;
    };
    // No folder and the empty folder differ in the header, ALL against ROOT, but both drop to the
    // root, so the target is empty for both.
    for (const auto& c : {
             Case{std::nullopt, "ALL", std::nullopt, "DROPS TO ROOT"},
             Case{"", "ROOT", std::nullopt, "DROPS TO ROOT"},
             Case{"loops/intro", "LOOPS/INTRO", "loops/intro", "DROPS TO LOOPS/INTRO"},
         }) {
        EXPECT_EQ(folderHeaderLabel(c.folder), c.header);
        EXPECT_EQ(dropTargetFolder(c.folder), c.target);
        EXPECT_EQ(dropZoneCaption(MediaImportState::finished(1, 0), c.folder), c.caption);
        EXPECT_EQ(dropZoneCaption(MediaImportState::idle(), c.folder), c.caption);
    }
    // The progress counts finished files from 0 and shows the one under way, hence 0 of 3 reads
    // 1/3. While importing, the folder has no part in the caption.
    EXPECT_EQ(dropZoneCaption(MediaImportState::importing({0, 3, "a.png"}), "loops"),
              "IMPORTING 1/3");
    EXPECT_EQ(emptyListLabel(false, ""), "DROP FILES OR USE THE FILE MANAGER TO BUILD LIBRARY");
    EXPECT_EQ(emptyListLabel(true, ""), "NO MATCHES IN ROOT");
    EXPECT_EQ(countsText(0, 0), "0 FILES \u00B7 0 FOLDERS");
    EXPECT_EQ(countsText(12, 3), "12 FILES \u00B7 3 FOLDERS");
    // The extension decides, in either case. "/a/.png" is left out because a leading dot starts
    // the name, so that path has no extension. The order of the drop is kept.
    EXPECT_EQ(
        droppedMediaFiles({"/a/x.PNG", "/a/notes.txt", "/a/folder", "/a/clip.m4v", "/a/.png"}),
        (std::vector<std::filesystem::path>{"/a/x.PNG", "/a/clip.m4v"}));
}

TEST(MediaLibraryModel, RowSymbolsLabelsAndMenus) {
    EXPECT_EQ(kindSymbol(MediaItemKind::image, false), "photo.fill");
    EXPECT_EQ(kindSymbol(MediaItemKind::animatedImage, false), "sparkles");
    EXPECT_EQ(kindSymbol(MediaItemKind::video, false), "play.rectangle.fill");
    // With the flag set the check mark replaces the symbol of the kind.
    EXPECT_EQ(kindSymbol(MediaItemKind::video, true), "checkmark.circle.fill");
    EXPECT_EQ(kindLabel(MediaItemKind::video), "VIDEO");
    EXPECT_EQ(kindLabel(MediaItemKind::animatedImage), "ANIMATED");
    EXPECT_EQ(folderText(item("a.mp4")), "");
    EXPECT_EQ(folderText(item("loops/intro/a.mp4")), "\u00B7 loops/intro");

    // The flag says whether the item is enabled now, and the title names the opposite action.
    auto menu = rowMenu(item("a.png"), true, {});
    EXPECT_EQ(menu.toggleTitle, "Disable");
    EXPECT_TRUE(menu.moveTargets.empty()) << "no folder anywhere: no Move to";
    menu = rowMenu(item("a.png"), false, {"Loops", "x/y"});
    EXPECT_EQ(menu.toggleTitle, "Enable");
    // Root leads the list and carries no folder value, matching the empty target used for drops to
    // the root.
    EXPECT_EQ(menu.moveTargets, (std::vector<MoveTarget>{
                                    {"Root", std::nullopt}, {"Loops", "Loops"}, {"x/y", "x/y"}}));
    // The folder list is empty, but the item itself lies in a folder, so a move to Root still
    // makes sense.
    menu = rowMenu(item("only/a.png"), false, {});
    EXPECT_EQ(menu.moveTargets, (std::vector<MoveTarget>{{"Root", std::nullopt}}));
}

}  // namespace
}  // namespace lumetra
