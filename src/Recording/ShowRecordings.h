#pragma once

#include "Platform/Image/Geometry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A camera offered for a recording session: its identity and the label it is recorded under.
struct RecordingCameraEntry {
    std::string identity;
    std::string displayLabel;
    friend bool operator==(const RecordingCameraEntry&, const RecordingCameraEntry&) = default;
};

// What the show commands and the header's record button read and call of the recording store.
// Main thread.
class ShowRecordings {
public:
    using CanvasHints = std::map<std::string, Size>;

    virtual ~ShowRecordings() = default;

    // True while any target records.
    virtual bool hasActiveTargets() const = 0;
    virtual void stopAll() = 0;
    // One session of the cameras in order, and the output when asked; none when nothing
    // started. Refusals of single targets are the store's to report.
    virtual std::optional<std::string> startSession(
        const std::vector<RecordingCameraEntry>& cameras, bool includeOutput,
        const CanvasHints& canvasHints) = 0;
};

}  // namespace lumetra
