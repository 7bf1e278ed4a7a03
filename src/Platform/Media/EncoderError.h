#pragma once

#include <string>

namespace lumetra {

// A failure of one of the FFmpeg encoder wrappers: FFmpeg's error code (an AVERROR value, or
// AVERROR(EINVAL) for input the wrapper itself refuses) and a text that says what failed.
struct EncoderError {
    int code = 0;
    std::string text;

    const std::string& description() const { return text; }
    friend bool operator==(const EncoderError&, const EncoderError&) = default;
};

}  // namespace lumetra
