/*
 * Sorts the path of the running program into a kind of install place and derives from it the words
 * shown and the warning that an update can't replace the program. The home and download folders
 * are passed to classify, so the path table doesn't depend on the machine running the tests.
 */
#include "Updates/InstallLocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

TEST(InstallLocation, ClassifiesTheExecutablePathFirstMatchWins) {
    struct Case {
        const char* path;
        // Has to be qualified, because inside the test the local struct hides the library's Case.
        InstallLocation::Case expected;
    };
    // Folders match by whole path components: /usrlocal is not below /usr, Downloads2 is not
    // Downloads, and .localstuff is not .local. Another user's .local doesn't count either, since
    // the home passed in is ann's.
    const std::vector<Case> cases{
        {"/usr/bin/lumetra", InstallLocation::applications},
        {"/opt/lumetra/bin/lumetra", InstallLocation::applications},
        {"/home/ann/.local/bin/lumetra", InstallLocation::userApplications},
        {"/home/ann/Downloads/lumetra/lumetra", InstallLocation::translocated},
        {"/home/ann/Downloads/Lumetra.AppImage", InstallLocation::translocated},
        // The AppImage's own mount wins over /usr/ inside it.
        {"/tmp/.mount_LumetrXY12/usr/bin/lumetra", InstallLocation::diskImage},
        {"/media/ann/STICK/lumetra", InstallLocation::diskImage},
        {"/run/media/ann/STICK/lumetra", InstallLocation::diskImage},
        // A drive mounted inside the download folder is still a drive.
        {"/media/ann/Downloads/lumetra", InstallLocation::diskImage},
        {"/home/ann/src/lumetra/build/lumetra", InstallLocation::other},
        {"/usrlocal/lumetra", InstallLocation::other},
        {"/home/ann/Downloads2/lumetra", InstallLocation::other},
        {"/home/ann/.localstuff/lumetra", InstallLocation::other},
        {"/home/bob/.local/bin/lumetra", InstallLocation::other},
        {"", InstallLocation::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallLocation::classify(c.path, "/home/ann", "/home/ann/Downloads").value,
                  c.expected)
            << c.path;
    }
    // A download folder set to the home itself: everything below the home is "Downloads".
    EXPECT_EQ(InstallLocation::classify("/home/ann/.local/bin/x", "/home/ann", "/home/ann/"),
              InstallLocation::translocated);
}

TEST(InstallLocation, WordsAndUpdateWarnings) {
    EXPECT_EQ(InstallLocation(InstallLocation::applications).words(), "system (/usr, /opt)");
    EXPECT_EQ(InstallLocation(InstallLocation::userApplications).words(), "~/.local");
    EXPECT_EQ(InstallLocation(InstallLocation::other).words(), "other");
    EXPECT_EQ(InstallLocation(InstallLocation::translocated).updateWarning(),
              "Updates can't replace LUMETRA while it runs from Downloads. Install the package, "
              "then open LUMETRA from the applications menu.");
    EXPECT_EQ(InstallLocation(InstallLocation::diskImage).updateWarning(),
              "Updates can't replace LUMETRA while it runs from a mounted drive or image. Install "
              "the package, then open LUMETRA from the applications menu.");
    // No value means no warning. That includes the unknown place "other", such as a build folder.
    for (auto quiet : {InstallLocation::applications, InstallLocation::userApplications,
                       InstallLocation::other}) {
        EXPECT_FALSE(InstallLocation(quiet).updateWarning().has_value()) << quiet;
    }
}

TEST(InstallLocation, TheRunningTestProgramHasAPath) {
    // The path depends on where the test was built, so nothing more than its presence can be
    // checked.
    EXPECT_FALSE(InstallLocation::executablePath().empty());
}

}  // namespace
}  // namespace lumetra
