#pragma once

#include "Recording/RecordingError.h"

#include <string>

namespace lumetra {

// The text the operator reads for a failed recording file.
namespace RecordingFailureMessage {

// In this order: the writer's own description; the disk-full text when the error or the one
// beneath it is a full disk; the not-writable text for a permission or read-only failure;
// the encoder text; the error's own description; else the generic text with domain and code.
std::string text(const RecordingError& error);

}  // namespace RecordingFailureMessage

}  // namespace lumetra
