#include "Persistence/AppStorage.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Files/XDGPaths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumetra {

namespace {

// Never destroyed, so the exit handler that removes the folder can still read it.
const std::filesystem::path* sandboxRoot = nullptr;

void removeTestSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(*sandboxRoot, ignored);
}

// Inside a test run the run's name goes first, so that what a killed test host left is found.
std::string sandboxPrefix() {
    const char* run = std::getenv(std::string(AppStorage::testRunVariable).c_str());
    const std::string_view name = run ? run : "";
    const bool plain = !name.empty() && name.size() <= 32 &&
                       name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") ==
                           std::string_view::npos;
    return plain ? "lumetra-test-" + std::string(name) + "-" : std::string("lumetra-tests-");
}

std::filesystem::path made(std::filesystem::path folder) {
    (void)makeDirectories(folder);
    return folder;
}

}  // namespace

bool AppStorage::isRunningUnderTests() {
    static const bool underTests = [] {
        const char* value = std::getenv(std::string(testHostVariable).c_str());
        return value != nullptr && value[0] != '\0';
    }();
    return underTests;
}

const std::filesystem::path& AppStorage::testSandboxRoot() {
    static const std::filesystem::path* root = [] {
        std::error_code error;
        auto temporary = std::filesystem::temp_directory_path(error);
        if (error) {
            temporary = "/tmp";
        }
        // A name nobody can guess or occupy first: a predictable folder in a shared temporary
        // folder could be made, or linked elsewhere, by another user before we get to it.
        std::string pattern =
            (temporary / (sandboxPrefix() + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "[AppStorage] cannot make the private test folder in %s\n",
                         temporary.c_str());
            std::abort();
        }
        sandboxRoot = new std::filesystem::path(pattern);
        std::atexit(removeTestSandbox);
        return sandboxRoot;
    }();
    return *root;
}

std::filesystem::path AppStorage::applicationSupportDirectory() {
    if (isRunningUnderTests()) {
        return testSandboxRoot() / "Application Support";
    }
    return XDGPaths::dataHome();
}

// The data folder holds identities, secret hashes and logs: the owner's alone, also where an
// older version made it open.
const std::filesystem::path& AppStorage::lumetraDirectory() {
    static const std::filesystem::path folder = [] {
        auto made = applicationSupportDirectory() / "Lumetra";
        (void)makeDirectories(made.parent_path());
        (void)makePrivateDirectories(made);
        (void)restrictToOwner(made);
        return made;
    }();
    return folder;
}

std::filesystem::path AppStorage::directory(std::string_view name) {
    auto folder = lumetraDirectory() / std::string(name);
    (void)makePrivateDirectories(folder);
    (void)restrictToOwner(folder);
    return folder;
}

std::filesystem::path AppStorage::moviesDirectory(std::string_view name) {
    const auto base =
        isRunningUnderTests() ? testSandboxRoot() / "Movies" : XDGPaths::videosFolder();
    return made(base / std::string(name));
}

std::filesystem::path AppStorage::userDefaultsFile() {
    if (isRunningUnderTests()) {
        return testSandboxRoot() / "Config" / "Lumetra" / "defaults.json";
    }
    return XDGPaths::configHome() / "Lumetra" / "defaults.json";
}

void AppStorage::prepareProcessEnvironment() {
    if (!isRunningUnderTests()) {
        return;
    }
    const auto& root = testSandboxRoot();
    const auto config = made(root / "Config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", made(applicationSupportDirectory()).c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "Cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "State").c_str(), 1);
    // Without a runtime folder Qt makes one in the temporary folder.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const auto runtime = made(root / "Runtime");
        std::error_code ignored;
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // The videos folder is named in user-dirs.dirs of the config folder.
    const auto movies = root / "Movies";
    (void)writeFileAtomically(config / "user-dirs.dirs",
                              "XDG_VIDEOS_DIR=\"" + movies.string() + "\"\n");
}

}  // namespace lumetra
