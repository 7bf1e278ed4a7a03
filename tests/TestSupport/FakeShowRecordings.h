#pragma once

#include "Recording/ShowRecordings.h"

#include <set>
#include <string>
#include <vector>

namespace lumetra::testing {

// A recording store for the show commands' and the header's tests: the targets recording now,
// and every call, with the sessions asked for.
class FakeShowRecordings final : public ShowRecordings {
public:
    struct Start {
        std::vector<RecordingCameraEntry> cameras;
        bool includeOutput;
        CanvasHints hints;
    };

    std::set<std::string> targets;
    std::vector<std::string> calls;
    std::vector<Start> starts;
    // A start that starts no target.
    bool refuse = false;

    bool hasActiveTargets() const override { return !targets.empty(); }
    void stopAll() override {
        targets.clear();
        calls.push_back("stopAll");
    }
    std::optional<std::string> startSession(const std::vector<RecordingCameraEntry>& cameras,
                                            bool includeOutput, const CanvasHints& hints) override {
        starts.push_back({cameras, includeOutput, hints});
        calls.push_back("start cameras=" + std::to_string(cameras.size()) + " output=" +
                        (includeOutput ? "yes" : "no") + " hints=" + std::to_string(hints.size()));
        if (refuse)
            return std::nullopt;
        targets.insert("output");
        return "session";
    }
};

}  // namespace lumetra::testing
