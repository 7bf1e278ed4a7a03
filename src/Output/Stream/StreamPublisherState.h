#pragma once

#include <chrono>
#include <string>

namespace lumetra {

// A stream's state as its publisher reports it. Equal when the case and its payload are.
class StreamPublisherState {
public:
    enum class Kind { off, connecting, live, reconnecting, failed };
    using Date = std::chrono::system_clock::time_point;

    StreamPublisherState() = default;  // off
    static StreamPublisherState off() { return {}; }
    static StreamPublisherState connecting();
    static StreamPublisherState live(Date since);
    static StreamPublisherState reconnecting(int attempt);
    static StreamPublisherState failed(std::string reason);

    Kind kind() const { return kind_; }
    Date since() const { return since_; }                  // live: when publishing began
    int attempt() const { return attempt_; }               // reconnecting: 1 for the first
    const std::string& reason() const { return reason_; }  // failed: the code

    // "off", "connecting", "live", "reconnecting (attempt 2)", "failed (<reason>)".
    std::string description() const;
    // Connecting, live and reconnecting count as on.
    bool isOn() const;

    friend bool operator==(const StreamPublisherState&, const StreamPublisherState&) = default;

private:
    Kind kind_ = Kind::off;
    Date since_{};
    int attempt_ = 0;
    std::string reason_;
};

}  // namespace lumetra
