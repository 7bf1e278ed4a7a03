#pragma once

#include "Recording/ShowRecordings.h"

#include <map>
#include <string>
#include <vector>

namespace lumetra::testing {

// A recording store for the header's tests: whether it records, and each stop and start asked.
class FakeShowRecordings final : public ShowRecordings {
public:
    bool recording = false;
    int stops = 0;
    struct Start {
        std::vector<RecordingCameraEntry> cameras;
        bool includeOutput;
        std::map<std::string, Size> hints;
    };
    std::vector<Start> starts;

    bool isRecording() const override { return recording; }
    void stopAll() override {
        ++stops;
        recording = false;
    }
    std::optional<std::string> startSession(const std::vector<RecordingCameraEntry>& cameras,
                                            bool includeOutput,
                                            const std::map<std::string, Size>& hints) override {
        starts.push_back({cameras, includeOutput, hints});
        return "session";
    }
};

}  // namespace lumetra::testing
