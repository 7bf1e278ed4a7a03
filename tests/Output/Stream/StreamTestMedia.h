#pragma once

#include "Output/Stream/EncodedAudioFrame.h"
#include "Output/Stream/EncodedVideoFrame.h"
#include "Output/Stream/RTMPPublisher.h"
#include "Output/Stream/StreamPublisherState.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::testing {

// Seconds of small moving pictures at 30 fps and a 440 Hz stereo sine, encoded by the stream
// encoders, with times from startMs on.
struct TestMedia {
    std::vector<EncodedVideoFrame> video;
    std::vector<EncodedAudioFrame> audio;
    std::vector<std::uint8_t> avcC;
    static constexpr int width = 160;
    static constexpr int height = 96;
};
TestMedia makeTestMedia(double seconds, std::int64_t startMs = 0);

// Hands every frame to the publisher in time order, as fast as the connection takes them: while
// more than a few frames wait to be sent, the next one waits (so none is dropped for backlog).
void feed(RTMPPublisher& publisher, const TestMedia& media);

// Collects a publisher's states and lets a test wait for one.
class StateRecorder {
public:
    std::function<void(const StreamPublisherState&)> handler();
    std::vector<StreamPublisherState> states() const;
    // Waits up to seconds until the newest state is of that kind (and, if given, equal).
    bool waitFor(StreamPublisherState::Kind kind, double seconds = 10);
    bool waitFor(const StreamPublisherState& state, double seconds = 10);
    // Waits until the states seen so far satisfy the condition.
    bool waitUntil(const std::function<bool(const std::vector<StreamPublisherState>&)>& condition,
                   double seconds);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StreamPublisherState> states_;
};

// Collects the lines a publisher logs.
class LineRecorder {
public:
    std::function<void(const std::string&)> sink();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace lumetra::testing
