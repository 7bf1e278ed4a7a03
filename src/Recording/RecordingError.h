#pragma once

#include "Recording/RecordingSessionError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// An error of a recording file: a domain and a code, an optional underlying error, and an
// optional description of its own for the operator. How the platform's failures map:
// - an errno from a system call or from the muxer's file output: domain "POSIX" and the errno;
// - an encoder that cannot be opened or rejects a frame: domain "Encoder", code
//   encoderFailedCode, with the FFmpeg error underneath;
// - any other FFmpeg error: domain "FFmpeg" and its AVERROR code;
// - the writer's own failures (RecordingSessionError): domain "RecordingSession".
class RecordingError {
public:
    static constexpr std::string_view posixDomain = "POSIX";
    static constexpr std::string_view ffmpegDomain = "FFmpeg";
    static constexpr std::string_view encoderDomain = "Encoder";
    static constexpr std::string_view sessionDomain = "RecordingSession";
    // File-layer errors of the original design (write permission 513, out of space 640,
    // read-only volume 642). Nothing on Linux raises them; the failure texts still read them.
    static constexpr std::string_view cocoaDomain = "Cocoa";
    static constexpr std::int64_t encoderFailedCode = -11800;
    static constexpr std::int64_t encoderDiskFullCode = -11807;

    RecordingError(std::string domain, std::int64_t code,
                   std::optional<RecordingError> underlying = std::nullopt,
                   std::optional<std::string> description = std::nullopt,
                   std::optional<std::string> reason = std::nullopt);

    static RecordingError session(RecordingSessionError error);
    static RecordingError posix(int errnoValue);
    // text: FFmpeg's own text for the code (av_strerror).
    static RecordingError ffmpeg(int averror, std::string text);
    // A failure of the muxer's output: an AVERROR that carries an errno becomes that POSIX
    // error, anything else an FFmpeg one.
    static RecordingError output(int averror, std::string text);
    static RecordingError encoderFailed(std::optional<RecordingError> underlying);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const RecordingError* underlying() const { return underlying_.get(); }
    // The operator-facing description of its own, when the error has one.
    const std::optional<std::string>& description() const { return description_; }
    std::optional<RecordingSessionError> sessionError() const;
    bool is(std::string_view domain, std::int64_t code) const {
        return domain_ == domain && code_ == code;
    }

    // Always a text: the description, the writer's own text, the system's text of an errno,
    // the library's text, or the domain and code.
    std::string localizedDescription() const;
    // "<domain> <code>", then " (underlying <domain> <code>)" when there is one: the detail of
    // the write-failure log line.
    std::string detail() const;

    bool operator==(const RecordingError& other) const;

private:
    std::string domain_;
    std::int64_t code_ = 0;
    std::shared_ptr<const RecordingError> underlying_;
    std::optional<std::string> description_;
    std::optional<std::string> reason_;
};

}  // namespace lumetra
