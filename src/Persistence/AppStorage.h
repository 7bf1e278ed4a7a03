#pragma once

#include <filesystem>
#include <string_view>

namespace lumetra {

// Where the application keeps its files: the data folder "Lumetra" under the XDG data folder
// with its named subfolders, the recordings under the XDG videos folder, and the settings file
// under the XDG config folder. Every file location of the application comes from here.
//
// Inside a test host (the environment variable "LUMETRA_TEST_HOST" set to anything but empty)
// every location moves into a private folder that mkdtemp makes in the temporary folder, and the
// folder is removed when the process exits.
//
// Any thread: the values made once are made under the language's once-initialisation.
// Folders that cannot be made are not reported: the location is returned all the same, and the
// caller's own file operation fails and reports.
class AppStorage {
public:
    static constexpr std::string_view testHostVariable = "LUMETRA_TEST_HOST";
    // The name of the test run a test host belongs to (lower-case letters and digits).
    static constexpr std::string_view testRunVariable = "LUMETRA_TEST_RUN";

    static bool isRunningUnderTests();
    // The private folder of a test host, "lumetra-tests-<pid>-XXXXXX" in $TMPDIR (else /tmp),
    // "lumetra-test-<run>-<pid>-XXXXXX" when testRunVariable names its run.
    // Made on first use; removed with everything in it at exit. Only under tests.
    static const std::filesystem::path& testSandboxRoot();

    // $XDG_DATA_HOME; under tests "Application Support" in the sandbox (not made here).
    static std::filesystem::path applicationSupportDirectory();
    // "Lumetra" in applicationSupportDirectory, made once on first use.
    static const std::filesystem::path& lumetraDirectory();
    // The named folder in lumetraDirectory, made (again, when deleted) on every call.
    static std::filesystem::path directory(std::string_view name);
    // The named folder in the XDG videos folder ("Movies" in the sandbox under tests), made on
    // every call.
    static std::filesystem::path moviesDirectory(std::string_view name);
    // The settings file: "Lumetra/defaults.json" in $XDG_CONFIG_HOME, or in the sandbox's
    // "Config" under tests.
    static std::filesystem::path userDefaultsFile();

    // Under tests, points the XDG folders of the process environment into the sandbox, so that
    // the libraries under the application (Qt, Mesa, fontconfig) keep their caches there too.
    // Call at the top of main, before any thread exists (it sets environment variables).
    static void prepareProcessEnvironment();
};

}  // namespace lumetra
