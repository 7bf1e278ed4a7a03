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
// descriptor), so that it can be stopped with SIGTERM. It keeps no descriptor of ours but 0, 1
// and 2: a listener it inherited would outlive this process in an orphaned child and keep the
// next launch from binding. Any thread.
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
        // The child leads a process group of its own, so the whole group (grandchildren too)
        // can be killed at once. Ignored with newSession, which makes a group as well.
        bool newProcessGroup = false;
        // Standard input from /dev/null instead of this process's, so a tool never waits on the
        // terminal that started the application.
        bool nullStandardInput = false;
        // The child starts in this folder; this process's when empty.
        std::string workingDirectory;
        // The kernel kills the child (SIGKILL) when the thread that started it ends, this
        // process's death of any kind included, so that it never outlives a killed parent.
        // Start it from a thread that lives as long as the child should (the main thread).
        bool dieWithParent = false;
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
