#pragma once

#include "Platform/Runtime/Signal.h"
#include "Render/ProgramFrame.h"

#include <optional>

namespace lumetra {

// The recording store (RecordingStore) as the program views and the output driver feed the
// output recording. Main thread.
class OutputRecorder {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };

    virtual ~OutputRecorder() = default;

    // The output target is recording; activeTargetsChanged is published when the targets change.
    virtual bool isRecordingOutput() const = 0;
    virtual Signal<>& activeTargetsChanged() = 0;
    // When the output session runs and its canvas size is known: opaque black at the current
    // media time.
    virtual void appendOutputBlackFrame() = 0;
    // The output session, when one runs, adds the frame; sourceExtent is the program's size
    // before the render scale.
    virtual void appendOutputFrame(const ProgramFrame& frame, std::optional<Size> sourceExtent,
                                   double mediaTime) = 0;
    virtual void checkFreeSpaceIfDue() = 0;
};

}  // namespace lumetra
