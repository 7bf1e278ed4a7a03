#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The one way the application starts another program (the media server, helper tools). The
// child starts with an empty signal mask and every signal at its default action whatever this
// process blocks or ignores (the termination signals are blocked here for the signal
// descriptor), so that it can be stopped with SIGTERM. Any thread.
struct ProcessSpawner {
    struct Options {
        // Exactly this environment ("NAME=value"); this process's when absent.
        std::optional<std::vector<std::string>> environment;
        // Standard output and error into this file (created or truncated); inherited when empty.
        std::string outputFile;
        // Standard output and error onto these descriptors (pipes' writing ends); the child
        // closes every other copy. Ignored when outputFile is set.
        int standardOutput = -1;
        int standardError = -1;
        // The child leads a session of its own, so a hang-up of this process's terminal or
        // group does not reach it.
        bool newSession = false;
    };

    // Runs the program at path (not searched on the PATH) with the arguments after argv[0].
    // Returns the child's pid, or the error number.
    static std::expected<pid_t, int> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           const Options& options);
    static std::expected<pid_t, int> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments) {
        return spawn(path, arguments, Options{});
    }
};

}  // namespace lumetra
