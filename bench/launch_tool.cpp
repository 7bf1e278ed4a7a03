// Measures launch to first program frame on screen: starts the application a few times as a test
// host (its files in a private folder, removed at exit), reads the time it logs when the preview
// first paints a program frame, and lets it quit through its menu.
//
//   launch_tool [runs (5)] [executable (../lumetra beside this program)]
//
// Prints "launch <n>: <ms> ms" per run, then "first program frame: min <ms> median <ms> max <ms>".
// Without a display the application runs on Qt's offscreen platform. A run that shows no frame
// gets a message on standard error and exit status 1.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Single-quoted for the shell.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::optional<double> firstFrameMilliseconds(const std::string& executable) {
    FILE* output = ::popen((quoted(executable) + " 2>&1").c_str(), "r");
    if (output == nullptr) {
        return std::nullopt;
    }
    static const std::regex line(R"(first program frame on screen after ([0-9.]+) ms)");
    std::optional<double> found;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) {
        std::cmatch match;
        if (!found && std::regex_search(buffer, match, line)) {
            found = std::strtod(match[1].first, nullptr);
        }
    }
    const int status = ::pclose(output);
    return status == 0 ? found : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string executable =
        argc > 2 ? argv[2]
                 : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                    "lumetra")
                       .string();
    ::setenv("LUMETRA_TEST_HOST", "1", 1);
    ::setenv("LUMETRA_QUIT_AFTER_MS", "4000", 1);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const auto ms = firstFrameMilliseconds(executable);
        if (!ms) {
            std::fprintf(stderr, "launch %d of %s showed no program frame\n", run,
                         executable.c_str());
            return 1;
        }
        std::printf("launch %d: %.0f ms\n", run, *ms);
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("first program frame: min %.0f median %.0f max %.0f ms\n", times.front(),
                times[times.size() / 2], times.back());
    return 0;
}
