#pragma once

#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// The python3 that has the websockets package; another earlier on the PATH may not.
inline const char* const debianPython = "/usr/bin/python3";

// Why the WebSocket peer cannot run here, or none.
inline std::optional<std::string> websocketsPeerMissing() {
    if (!std::filesystem::exists(debianPython)) {
        return std::string(debianPython) + " is not installed";
    }
    const auto probe = runProgram(debianPython, {"-c", "import websockets"}, 30);
    if (probe.status != 0) {
        return "python3-websockets is not installed";
    }
    return std::nullopt;
}

// A peer program of tests/peers that prints one JSON object a line. The test pumps its own
// queue and calls poll, which hands each new line over once; "report" lines are kept by name.
// The script's first argument is a folder of its own, where the test leaves the files it waits
// for (see markDone).
class PeerScript {
public:
    PeerScript(const std::string& script, std::vector<std::string> arguments)
        : program_(debianPython, withScript(script, std::move(arguments), folder_.path()),
                   folder_.path()) {}

    bool started() const { return program_.started(); }
    bool running() { return program_.running(); }
    std::optional<int> wait(double seconds) { return program_.wait(seconds); }
    std::string errors() const { return program_.errors(); }

    // Hands over the lines written since the last call.
    void poll(const std::function<void(const nlohmann::json&)>& onLine = {}) {
        const std::string text = program_.output();
        std::size_t end;
        while ((end = text.find('\n', consumed_)) != std::string::npos) {
            auto line =
                nlohmann::json::parse(text.substr(consumed_, end - consumed_), nullptr, false);
            consumed_ = end + 1;
            if (line.contains("report")) {
                reports[line["report"].get<std::string>()].push_back(line["value"]);
            }
            if (onLine) {
                onLine(line);
            }
        }
    }
    // The last value reported under the name (null when none).
    nlohmann::json last(const std::string& name) const {
        auto found = reports.find(name);
        return found == reports.end() ? nlohmann::json() : found->second.back();
    }
    // Leaves the file the script waits for.
    void markDone(const std::string& name) const { std::ofstream(folder_ / name) << "\n"; }
    std::size_t count(const std::string& name) const {
        auto found = reports.find(name);
        return found == reports.end() ? 0 : found->second.size();
    }

    std::map<std::string, std::vector<nlohmann::json>> reports;

private:
    static std::vector<std::string> withScript(const std::string& script,
                                               std::vector<std::string> arguments,
                                               const std::filesystem::path& folder) {
        arguments.insert(arguments.begin(), folder.string());
        arguments.insert(arguments.begin(), std::string(LUMETRA_TEST_PEERS_DIR) + "/" + script);
        return arguments;
    }

    TempDir folder_;
    ChildProgram program_;
    std::size_t consumed_ = 0;
};

}  // namespace lumetra::testing
