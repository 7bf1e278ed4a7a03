/*
 * Builds the errors of a recording file and turns them into text. The named constructors each fix
 * a domain and store the text they are given as the reason, which localizedDescription falls back
 * on when there is no description. An underlying error is kept whole and shared between copies,
 * and it takes part in detail and in equality.
 */
#include "Recording/RecordingError.h"

#include <cstring>

#include <fmt/format.h>

namespace lumetra {

// The underlying error sits behind a pointer because a class cannot contain itself by value.
RecordingError::RecordingError(std::string domain, std::int64_t code,
                               std::optional<RecordingError> underlying,
                               std::optional<std::string> description,
                               std::optional<std::string> reason)
    : domain_(std::move(domain)),
      code_(code),
      underlying_(underlying ? std::make_shared<const RecordingError>(std::move(*underlying))
                             : nullptr),
      description_(std::move(description)),
      reason_(std::move(reason)) {}

RecordingError RecordingError::session(RecordingSessionError error) {
    return RecordingError(std::string(sessionDomain), static_cast<std::int64_t>(error),
                          std::nullopt, std::nullopt, std::string(describe(error)));
}

RecordingError RecordingError::posix(int errnoValue) {
    return RecordingError(std::string(posixDomain), errnoValue);
}

RecordingError RecordingError::ffmpeg(int averror, std::string text) {
    return RecordingError(std::string(ffmpegDomain), averror, std::nullopt, std::nullopt,
                          std::move(text));
}

RecordingError RecordingError::output(int averror, std::string text) {
    // AVERROR(e) is -e; FFmpeg's own codes are tags far outside the errno range.
    if (averror < 0 && averror > -4096) {
        // With -28 this is errno 28, ENOSPC on Linux. The text is dropped, since
        // localizedDescription asks the system for one.
        return posix(-averror);
    }
    return ffmpeg(averror, std::move(text));
}

RecordingError RecordingError::encoderFailed(std::optional<RecordingError> underlying) {
    // The reason is put together before underlying is moved into the new error below.
    std::string reason = "The encoder failed";
    if (underlying) {
        reason += ": " + underlying->localizedDescription();
    }
    return RecordingError(std::string(encoderDomain), encoderFailedCode, std::move(underlying),
                          std::nullopt, std::move(reason));
}

std::optional<RecordingSessionError> RecordingError::sessionError() const {
    if (domain_ != sessionDomain) {
        return std::nullopt;
    }
    // Matched case by case rather than cast, so a code outside the enumeration gives nothing
    // instead of an invalid value.
    switch (code_) {
        case static_cast<std::int64_t>(RecordingSessionError::writerFailed):
            return RecordingSessionError::writerFailed;
        case static_cast<std::int64_t>(RecordingSessionError::appendRejected):
            return RecordingSessionError::appendRejected;
        case static_cast<std::int64_t>(RecordingSessionError::writerSetupFailed):
            return RecordingSessionError::writerSetupFailed;
        default:
            return std::nullopt;
    }
}

std::string RecordingError::localizedDescription() const {
    if (description_) {
        return *description_;
    }
    if (reason_) {
        return *reason_;
    }
    // Codes 1 to 4095 are looked up; a code of 0 falls through to "POSIX error 0".
    if (domain_ == posixDomain && code_ > 0 && code_ < 4096) {
        return std::strerror(static_cast<int>(code_));
    }
    return fmt::format("{} error {}", domain_, code_);
}

std::string RecordingError::detail() const {
    std::string text = fmt::format("{} {}", domain_, code_);
    if (underlying_) {
        text += fmt::format(" (underlying {} {})", underlying_->domain_, underlying_->code_);
    }
    return text;
}

bool RecordingError::operator==(const RecordingError& other) const {
    // Presence is compared first, so no null pointer is followed when only one side has an
    // underlying error. The contents are then compared down the chain, since equal errors may hold
    // separate objects.
    const bool sameUnderlying = (underlying_ == nullptr) == (other.underlying_ == nullptr) &&
                                (underlying_ == nullptr || *underlying_ == *other.underlying_);
    return domain_ == other.domain_ && code_ == other.code_ && sameUnderlying &&
           description_ == other.description_ && reason_ == other.reason_;
}

}  // namespace lumetra
