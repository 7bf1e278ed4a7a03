/*
 * Runs the encoder under the lock, marking the attempt first so that a failure or exception is not
 * retried.
 */
#include "Control/EncodedEvent.h"

namespace lumetra {

const std::optional<std::string>& EncodedEvent::data() const {
    std::lock_guard guard(lock_);
    if (!attempted_) {
        attempted_ = true;
        if (auto encoded = encode_(event_)) {
            cached_ = std::move(*encoded);
        }
    }
    return cached_;
}

}  // namespace lumetra
