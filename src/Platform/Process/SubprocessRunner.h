#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Runs one short-lived command-line tool (zip, openssl, nft, coredumpctl, xdg-mime) to its end
// and hands back its status and everything it printed. No shell: the path is absolute and the
// arguments go to the tool as they are. Every caller reaches its tool through run(), so one
// replacement (tests) changes all tool runs at once. Blocks its calling thread: never call it
// on the main thread. Any other thread, several at a time.
struct SubprocessRunner {
    struct Result {
        // The exit status of a tool that exited, else the number of the signal that ended it.
        int32_t status = 0;
        // Standard output and error as they reached the one pipe, cut at outputLimit.
        std::string output;
    };

    struct Options {
        // The tool starts in this folder; the application's when empty.
        std::string workingDirectory;
        // At this time after the start the tool's whole process group is killed and the run
        // answers no result.
        std::chrono::milliseconds deadline = std::chrono::seconds(15);
    };

    // No result: the tool did not start, or did not end by its deadline.
    using Function = std::function<std::optional<Result>(
        const std::string& path, const std::vector<std::string>& arguments, const Options&)>;

    // Bytes kept of a tool's output; the rest is read and dropped so the tool never blocks.
    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;

    // The production runner: the tool alone in a new process group, standard input from
    // /dev/null, standard output and error into one pipe, no other descriptor of ours. Reads the
    // pipe to its end, then waits for the tool.
    static std::optional<Result> defaultRun(const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const Options& options);

    // The current runner, copied out under the lock; call the copy outside it.
    static Function current();
    // Replaces the current runner; an empty function puts defaultRun back.
    static void replace(Function function);

    static std::optional<Result> run(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     const Options& options) {
        return current()(path, arguments, options);
    }
    static std::optional<Result> run(const std::string& path,
                                     const std::vector<std::string>& arguments) {
        return run(path, arguments, Options{});
    }
};

}  // namespace lumetra
