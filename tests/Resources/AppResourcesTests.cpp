#include "Resources/AppResources.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using AppResources::ProgramLocations;

TEST(AppResources, SearchDirectoriesKeepTheFirstOfEqualPathsInOrder) {
    struct Case {
        const char* name;
        ProgramLocations locations;
        std::vector<fs::path> expected;
    };
    const std::vector<Case> cases{
        {"installed",
         {"/usr/bin", "/usr/share/lumetra", "/usr/share/lumetra"},
         {"/usr/bin", "/usr/share/lumetra", "/usr/share"}},
        {"no executable folder",
         {std::nullopt, "/opt/l/share/lumetra", "/opt/l/share/lumetra"},
         {"/opt/l/share/lumetra", "/opt/l/share"}},
        // The same folder spelt apart is kept once, as first spelt.
        {"main bundle is the executable's folder",
         {"/opt/l/bin", "/opt/l/./bin/", "/opt/l/bin"},
         {"/opt/l/bin", "/opt/l"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppResources::defaultSearchDirectories(c.locations), c.expected) << c.name;
    }
}

TEST(AppResources, OnlyBundleFoldersThatExistAreSearched) {
    testing::TempDir root;
    fs::create_directories(root / "a" / "Lumetra_Lumetra.bundle");
    fs::create_directories(root / "b");
    std::ofstream(root / "b" / "Lumetra_Lumetra.bundle") << "not a folder";
    fs::create_directories(root / "c" / "Lumetra_Lumetra.bundle");

    const auto bundles =
        AppResources::resourceBundles({root / "a", root / "b", root / "missing", root / "c"});
    EXPECT_EQ(bundles, (std::vector<ResourceBundle>{{root / "a" / "Lumetra_Lumetra.bundle"},
                                                    {root / "c" / "Lumetra_Lumetra.bundle"}}));
}

TEST(AppResources, TheFirstBundleThatHasTheFileDecides) {
    testing::TempDir root;
    for (const char* bundle : {"first", "second"}) {
        fs::create_directories(root / bundle / "branding");
    }
    std::ofstream(root / "second" / "branding" / "mark.png") << "second";
    std::ofstream(root / "first" / "branding" / "wordmark.png") << "first";
    std::ofstream(root / "second" / "branding" / "wordmark.png") << "second";
    fs::create_directories(root / "first" / "branding" / "mark-dark.png");  // a folder, no file

    const std::vector<ResourceBundle> bundles{{root / "first"}, {root / "second"}};
    EXPECT_EQ(AppResources::locate(bundles, "wordmark", "png", "branding"),
              root / "first" / "branding" / "wordmark.png");
    EXPECT_EQ(AppResources::locate(bundles, "mark", "png", "branding"),
              root / "second" / "branding" / "mark.png");
    EXPECT_EQ(AppResources::locate(bundles, "mark-dark", "png", "branding"), std::nullopt);
    EXPECT_EQ(AppResources::locate(bundles, "mark", "png"), std::nullopt) << "top level only";
}

}  // namespace
}  // namespace lumetra
