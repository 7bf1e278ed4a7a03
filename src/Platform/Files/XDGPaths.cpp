/*
 * Works out per-user folders from the environment, the password database and user-dirs.dirs,
 * reading them afresh on every call and creating nothing on disk. The config folder locates
 * user-dirs.dirs, and the fallback paths start from home(), so home() must yield something in
 * every case.
 */
#include "Platform/Files/XDGPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumetra::XDGPaths {

namespace {
// Only an absolute value counts. An unset, empty or relative one, such as XDG_DATA_HOME=data,
// gives the fallback under home().
std::filesystem::path fromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return home() / fallback;
}
}  // namespace

std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
        return value;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/tmp";
}

std::filesystem::path configHome() {
    return fromEnvironment("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path dataHome() {
    return fromEnvironment("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path stateHome() {
    return fromEnvironment("XDG_STATE_HOME", ".local/state");
}

namespace {
// A folder of user-dirs.dirs ("XDG_VIDEOS_DIR"), else that folder of the home.
std::filesystem::path userFolder(const std::string& name, const char* fallback) {
    std::ifstream dirs(configHome() / "user-dirs.dirs");
    std::string line;
    const std::string key = name + "=";
    while (std::getline(dirs, line)) {
        // The key carries its equals sign and must open the line, which also passes over lines
        // commented out with #.
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        const std::string homeToken = "$HOME";
        if (value.rfind(homeToken, 0) == 0) {
            // With a home of /home/u, "$HOME/Movies" becomes /home/u/Movies.
            value = home().string() + value.substr(homeToken.size());
        }
        // An empty or relative value does not end the search; a later line with the same key may
        // still supply an absolute one.
        if (!value.empty() && value[0] == '/') {
            return value;
        }
    }
    return home() / fallback;
}
}  // namespace

std::filesystem::path videosFolder() {
    return userFolder("XDG_VIDEOS_DIR", "Videos");
}
std::filesystem::path downloadFolder() {
    return userFolder("XDG_DOWNLOAD_DIR", "Downloads");
}

}  // namespace lumetra::XDGPaths
