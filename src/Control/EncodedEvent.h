#pragma once

#include "Control/ControlEncodingError.h"
#include "Control/ControlEvent.h"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

// One published event, shared by every sink that receives it: encoded at most once, on the
// first `data` call from whichever thread or later task asks first. Thread safe.
class EncodedEvent {
public:
    using Encode =
        std::function<std::expected<std::string, ControlEncodingError>(const ControlEvent&)>;

    EncodedEvent(ControlEvent event, Encode encode)
        : event_(std::move(event)), encode_(std::move(encode)) {}

    EncodedEvent(const EncodedEvent&) = delete;
    EncodedEvent& operator=(const EncodedEvent&) = delete;

    const ControlEvent& event() const { return event_; }

    // The event's JSON; absent when encoding failed. A failure is not retried. The reference
    // stays valid, and unchanged, for the object's life.
    const std::optional<std::string>& data() const;

private:
    const ControlEvent event_;
    const Encode encode_;
    mutable std::mutex lock_;
    mutable std::optional<std::string> cached_;
    mutable bool attempted_ = false;
};

}  // namespace lumetra
