/*
 * Picks one sentence for a failed recording by testing the error from the most specific cause to
 * the least. The two predicates look at a single error, and text applies them to the error and to
 * the one directly beneath it.
 */
#include "Recording/RecordingFailureMessage.h"

#include <cerrno>

#include <fmt/format.h>

namespace lumetra::RecordingFailureMessage {

namespace {

using E = RecordingError;

bool isDiskFull(const RecordingError& error) {
    return error.is(E::posixDomain, ENOSPC) || error.is(E::encoderDomain, E::encoderDiskFullCode);
}

bool isNotWritable(const RecordingError& error) {
    for (int code : {513, 640, 642}) {
        if (error.is(E::cocoaDomain, code)) {
            return true;
        }
    }
    for (int code : {EPERM, EACCES, EROFS}) {
        if (error.is(E::posixDomain, code)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string text(const RecordingError& error) {
    // A session error with an unknown code gives nothing here and goes on to the tests below.
    if (auto own = error.sessionError()) {
        return std::string(describe(*own));
    }
    const RecordingError* underlying = error.underlying();
    // An encoder failure with ENOSPC underneath therefore reads as a full disk, not as a rejected
    // stream. Errors deeper than one level are not looked at.
    auto eitherIs = [&](bool (*test)(const RecordingError&)) {
        return test(error) || (underlying != nullptr && test(*underlying));
    };
    if (eitherIs(isDiskFull)) {
        return "Recording stopped: the disk is full. The clip up to this point was kept.";
    }
    if (eitherIs(isNotWritable)) {
        return "Recording stopped: the recordings folder is not writable.";
    }
    // Comes after the disk and permission tests, because an encoder failure may only be wrapping
    // one of those.
    if (error.is(E::encoderDomain, E::encoderFailedCode)) {
        std::string cause = "encoder failed";
        if (underlying != nullptr) {
            cause += ": " + underlying->localizedDescription();
        }
        return fmt::format(
            "Recording stopped: the video encoder rejected the stream ({}). The clip up to the "
            "failure was kept.",
            cause);
    }
    if (error.description()) {
        return *error.description();
    }
    return fmt::format(
        "Recording stopped after a write error ({} {}). The clip up to the failure was kept.",
        error.domain(), error.code());
}

}  // namespace lumetra::RecordingFailureMessage
