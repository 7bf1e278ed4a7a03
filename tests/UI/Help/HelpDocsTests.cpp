/*
 * Checks how help guides are named, linked and found on disk. Links are resolved as text against
 * the guide that holds them, and clicked addresses are sorted into internal guides, external
 * addresses and the rest. locate() is tested on temporary folder trees: the listed folders come
 * first, then a walk up from the build folder, and a source folder can be given as well.
 */
#include "UI/Help/HelpDocs.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, since a stream does not. The temporary stream closes
// at the end of its statement, so the text is on disk when the caller goes on.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The expected values are paths from the guides' root, without fragment. A ".." at the root is
// ignored: from Help/, "../../API.md" drops Help, has nothing left to drop, and ends as API.md.
// The .md ending is matched in either case but kept as written, and a link with no guide name left
// gives nullopt.
TEST(HelpDocs, LinksResolveRelativeToTheGuideThatHoldsThem) {
    struct Case {
        const char* link;
        const char* from;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"../API.md", "Help/FAQ.md", "API.md"},
        {"Looks.md#presets", "Help/FAQ.md", "Help/Looks.md"},
        {"./x/../Looks.MD", "Help/FAQ.md", "Help/Looks.MD"},
        {"../../API.md", "Help/FAQ.md", "API.md"},
        {"#presets", "Help/FAQ.md", std::nullopt},
        {"diagram.png", "Help/FAQ.md", std::nullopt},
        {"Looks.md", "FAQ.md", "Looks.md"},
        {"..", "FAQ.md", std::nullopt},
        {"a//b/./c.md", "", "a/b/c.md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpDocs::resolveLink(c.link, c.from), c.expected) << c.link << " in " << c.from;
    }
}

// Closing blanks are cut from the heading. "## Not this" has the wrong level and "#NoSpace" lacks
// the blank, so neither counts; the fallback is the last part of the path.
TEST(HelpDocs, TitleIsTheFirstLevelOneHeadingElseTheFileName) {
    EXPECT_EQ(HelpDocs::title("Help/FAQ.md", "intro\n## Not this\n# Questions  \t\n# Later\n"),
              "Questions");
    EXPECT_EQ(HelpDocs::title("Help/FAQ.md", "## Only deeper\n#NoSpace\n"), "FAQ.md");
    EXPECT_EQ(HelpDocs::title("ControlContract.md", ""), "ControlContract.md");
}

// The internal scheme is matched exactly, in lower case and without a host, whereas http is
// accepted in either case.
TEST(HelpDocs, ClickedLinksAreInternalExternalOrNothing) {
    EXPECT_EQ(HelpDocs::guidePath("lumetra-doc:/Help/Looks.md"), "Help/Looks.md");
    EXPECT_EQ(HelpDocs::guidePath("LUMETRA-DOC:/Help/Looks.md"), std::nullopt);
    EXPECT_EQ(HelpDocs::guidePath("lumetra-doc://host/x.md"), std::nullopt);
    EXPECT_EQ(HelpDocs::guidePath("https://example.org/x.md"), std::nullopt);
    for (const char* url : {"https://example.org", "HTTP://example.org", "mailto:a@b.org"}) {
        EXPECT_TRUE(HelpDocs::opensExternally(url)) << url;
    }
    // Anything outside the accepted schemes is refused, including relative paths and the internal
    // scheme, which guidePath() handles.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "x.md",
                            "lumetra-doc:/Help/FAQ.md", "smb://host/share"}) {
        EXPECT_FALSE(HelpDocs::opensExternally(url)) << url;
    }
}

TEST(HelpDocs, TheNotFoundAlertShowsTheAddressWithoutSchemeOrTrailingSlash) {
    const auto alert = HelpDocs::notFoundAlert("https://docs.example.org/guides/");
    EXPECT_EQ(alert.message, "Help couldn't open");
    EXPECT_EQ(alert.informativeText, "The same guides are at docs.example.org/guides.");
    EXPECT_EQ(alert.openButton, "Open docs.example.org/guides");
    EXPECT_EQ(alert.cancelButton, "Cancel");
    EXPECT_TRUE(HelpDocs::webDocsURL().starts_with("https://"));
}

TEST(HelpDocs, LocateTriesDocsThenThePathInEachFolderThenTheBuildTreeUpSixLevels) {
    testing::TempDir root;
    const fs::path first = root / "share/lumetra";
    const fs::path second = root / "bin/Lumetra_Lumetra.bundle";
    write(second / "Docs/Help/FAQ.md", "second");
    write(first / "Help/FAQ.md", "first, bare");
    HelpDocs::Locations locations{{first, second}, std::nullopt};
    // The folder order outweighs the Docs preference: a bare match in the first folder beats Docs/
    // in the second.
    EXPECT_EQ(HelpDocs::locate("Help/FAQ.md", locations), first / "Help/FAQ.md");
    // Within one folder Docs/ wins, so adding this file changes the answer.
    write(first / "Docs/Help/FAQ.md", "first");
    EXPECT_EQ(HelpDocs::locate("Help/FAQ.md", locations), first / "Docs/Help/FAQ.md");
    EXPECT_EQ(HelpDocs::locate("Help/Looks.md", locations), std::nullopt);

    // From a build folder five levels under the tree's Docs, the walk finds it; six is too far.
    const fs::path build = root / "src/a/b/c/d/build";
    fs::create_directories(build / "e");
    write(root / "src/Docs/Help/Looks.md", "tree");
    locations.buildFolder = build;
    EXPECT_EQ(HelpDocs::locate("Help/Looks.md", locations), root / "src/Docs/Help/Looks.md");
    // The build folder itself counts as the first of six. From build the sixth is src, which holds
    // Docs; from build/e the sixth is a, one short of it.
    locations.buildFolder = build / "e";
    EXPECT_EQ(HelpDocs::locate("Help/Looks.md", locations), std::nullopt);
}

// With no build folder set there is no walk upwards, so the API.md files above the prefix stay
// unseen while the prefix's own share folder is searched.
TEST(HelpDocs, AnInstalledExecutableNeverWalksUpOutOfItsPrefix) {
    testing::TempDir root;
    const fs::path prefix = root / "opt/lumetra";
    fs::create_directories(prefix / "bin");
    write(prefix / "share/lumetra/Docs/Help/FAQ.md", "installed");
    write(root / "opt/Docs/API.md", "planted above the prefix");
    write(root / "Docs/API.md", "planted above the prefix");
    const auto locations = HelpDocs::Locations::forExecutable(prefix / "bin");
    EXPECT_EQ(locations.buildFolder, std::nullopt);
    EXPECT_EQ(HelpDocs::locate("Help/FAQ.md", locations),
              prefix / "share/lumetra/Docs/Help/FAQ.md");
    EXPECT_EQ(HelpDocs::locate("API.md", locations), std::nullopt);
}

TEST(HelpDocs, TheBuildFolderExecutableFindsTheSourceTreesGuides) {
    const fs::path build = fs::path(LUMETRA_EXECUTABLE).parent_path();
    const auto locations = HelpDocs::Locations::forExecutable(build);
    // Being recognised as a build folder is what enables the search outside it, so the test stops
    // here if that fails.
    ASSERT_EQ(locations.buildFolder, build);
    const auto faq = HelpDocs::locate("Help/FAQ.md", locations);
    ASSERT_TRUE(faq.has_value());
    EXPECT_TRUE(faq->string().ends_with("/Docs/Help/FAQ.md")) << faq->string();
    EXPECT_FALSE(faq->string().starts_with(build.string())) << "the source tree's copy";
    EXPECT_TRUE(locations.sourceFolder.has_value());
}

// Walking up from elsewhere/build never meets the clone, so FAQ.md can only come from the source
// folder. API.md shows that the build folder is still searched.
TEST(HelpDocs, ABuildFolderOutsideTheSourceTreeFindsTheTreesGuides) {
    testing::TempDir root;
    const fs::path source = root / "clone";
    const fs::path build = root / "elsewhere/build";
    fs::create_directories(build);
    write(source / "Docs/Help/FAQ.md", "from the clone");
    write(build / "Docs/API.md", "beside the executable");
    const HelpDocs::Locations locations{{}, build, source};
    EXPECT_EQ(HelpDocs::locate("Help/FAQ.md", locations), source / "Docs/Help/FAQ.md");
    EXPECT_EQ(HelpDocs::locate("API.md", locations), build / "Docs/API.md");
    EXPECT_EQ(HelpDocs::locate("Help/Missing.md", locations), std::nullopt);
}

}  // namespace
}  // namespace lumetra
