#pragma once

#include "Platform/Media/EncoderError.h"

#include <string_view>

namespace lumetra {

// FFmpeg's own text for an error code, after what was being done ("opening libx264: ...").
// For the wrappers in this folder only.
EncoderError ffmpegError(int code, std::string_view context);
// A refusal by the wrapper itself, with FFmpeg's code for invalid arguments.
EncoderError invalidInput(std::string text);
// Sends FFmpeg's own error messages to the media log and drops its chatter (libx264's
// statistics at close and the like) instead of writing them to standard error. Idempotent.
void routeFFmpegLog();

// While one lives, FFmpeg's messages from the calling thread are dropped: for probes of files
// that may be anything, whose failures are answers rather than errors. Routes the log first.
class QuietFFmpegLog {
public:
    QuietFFmpegLog();
    ~QuietFFmpegLog();
    QuietFFmpegLog(const QuietFFmpegLog&) = delete;
    QuietFFmpegLog& operator=(const QuietFFmpegLog&) = delete;
};

}  // namespace lumetra
