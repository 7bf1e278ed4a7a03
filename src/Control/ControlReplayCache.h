#pragma once

#include "Control/ControlErrorCode.h"
#include "Control/ControlEvent.h"

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace lumetra {

// The answers to the last 256 command identifiers of one WebSocket connection, so that a command
// resent with the same id is answered again without running twice. Only acks, errors and pongs
// are kept, never an error with a transient code, and at most `maximumBytes` of them: the
// oldest go first, and an answer larger than the whole bound is not kept. Thread safe.
class ControlReplayCache {
public:
    // An answer that can be sent again: an "ack", an "error" or a "pong".
    class CachedReply {
    public:
        static CachedReply ack(ControlEvent::Ack ack) { return CachedReply(std::move(ack)); }
        static CachedReply error(ControlEvent::ErrorEvent error) {
            return CachedReply(std::move(error));
        }
        static CachedReply pong(ControlEvent::Pong pong) { return CachedReply(std::move(pong)); }
        // The reply an answer event makes; none for the events that are never cached.
        static std::optional<CachedReply> of(const ControlEvent& event);

        const ControlEvent::Ack* ack() const { return std::get_if<ControlEvent::Ack>(&value_); }
        const ControlEvent::ErrorEvent* error() const {
            return std::get_if<ControlEvent::ErrorEvent>(&value_);
        }
        const ControlEvent::Pong* pong() const { return std::get_if<ControlEvent::Pong>(&value_); }
        // The event to encode and send again.
        ControlEvent event() const;
        // About what the reply holds in memory: its texts and detail, and a fixed overhead.
        std::size_t approximateBytes() const;

        bool operator==(const CachedReply&) const = default;

    private:
        using Value = std::variant<ControlEvent::Ack, ControlEvent::ErrorEvent, ControlEvent::Pong>;
        explicit CachedReply(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    static constexpr std::size_t capacity = 256;
    // Ids and replies together, per cache: with 32 sessions and 64 HTTP lanes at most 12 MiB.
    static constexpr std::size_t maximumBytes = 128 * 1024;
    // Codes of answers that a retry may change; never kept.
    static constexpr std::array<ControlErrorCode, 4> transientErrorCodes{
        ControlErrorCode::rateLimited, ControlErrorCode::transportCapacity,
        ControlErrorCode::cameraPermissionRequired, ControlErrorCode::internal};
    static bool isTransient(std::string_view wireCode);

    std::optional<CachedReply> cachedReply(std::string_view id) const;
    // Keeps the first reply given to an id; the oldest id goes once 256 newer ones are kept.
    void record(const std::string& id, CachedReply reply);
    std::size_t bytes() const;

private:
    struct Slot {
        std::string id;
        std::size_t bytes = 0;
    };
    void evictOldest();

    mutable std::mutex lock_;
    std::array<std::optional<Slot>, capacity> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, CachedReply, TextHash, std::equal_to<>> lookup_;
};

}  // namespace lumetra
