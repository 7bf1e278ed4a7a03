#pragma once

#include <string_view>

namespace lumetra {

// The recording writer's own failures, reported only when the writer has no error of its own
// to give.
enum class RecordingSessionError { writerFailed, appendRejected, writerSetupFailed };

// The operator-facing description of each case.
std::string_view describe(RecordingSessionError error);

}  // namespace lumetra
