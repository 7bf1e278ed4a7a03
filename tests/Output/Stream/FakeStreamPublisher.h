/*
 * Lets stream sessions and the stream front end run in tests without a network. The fake publisher
 * logs calls in order under one mutex, and a test plays the remote side by setting statistics and
 * reporting states. The factory hands out such publishers and keeps each with the arguments it was
 * made from, so a test can reach the publisher a session is using. The environment function ties
 * the factory to a manual queue and small real encoders.
 */
#pragma once

#include "Output/Stream/StreamOutput.h"
#include "Output/Stream/StreamPublishing.h"
#include "Output/Stream/StreamSession.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::testing {

// A publisher that records what a session asks of it, in order. Thread safe.
class FakeStreamPublisher final : public StreamPublishing {
public:
    // One log entry for all kinds of call; fields that a call does not use keep their defaults.
    // The bytes hold the avcC for "headers" and the payload for "video" and "audio".
    struct Call {
        std::string what;  // "start", "stop", "headers", "video", "audio", "clear-state", ...
        std::vector<std::uint8_t> bytes;
        double timestampMs = 0;
        bool isKeyframe = false;
    };

    void setOnStateChange(std::function<void(const StreamPublisherState&)> handler) override {
        std::lock_guard guard(lock_);
        onState_ = std::move(handler);
        // Installing and removing a handler are logged under different names, so a test can check
        // that a session detached and when.
        record({onState_ ? "set-state" : "clear-state"});
    }
    void setOnNeedsKeyframe(std::function<void()> handler) override {
        std::lock_guard guard(lock_);
        onKeyframe_ = std::move(handler);
        record({onKeyframe_ ? "set-keyframe" : "clear-keyframe"});
    }
    Stats stats() const override {
        std::lock_guard guard(lock_);
        return stats_;
    }
    void start() override { locked({"start"}); }
    void stop() override { locked({"stop"}); }
    void updateSequenceHeaders(std::vector<std::uint8_t> avcC,
                               std::vector<std::uint8_t> asc) override {
        (void)asc;
        locked({"headers", std::move(avcC)});
    }
    void enqueueVideo(std::vector<std::uint8_t> nalus, bool isKeyframe,
                      std::int64_t timestampMs) override {
        // The integer milliseconds become a double because audio and video share one timestamp
        // field.
        locked({"video", std::move(nalus), double(timestampMs), isKeyframe});
    }
    void enqueueAudio(std::vector<std::uint8_t> frame, double timestampMs) override {
        locked({"audio", std::move(frame), timestampMs});
    }

    // The test's side.
    void setStats(Stats stats) {
        std::lock_guard guard(lock_);
        stats_ = stats;
    }
    void report(const StreamPublisherState& state) {
        // The handler is copied under the lock and called after its release. It may call back into
        // this publisher, and locking the mutex again on the same thread would deadlock.
        std::function<void(const StreamPublisherState&)> handler;
        {
            std::lock_guard guard(lock_);
            handler = onState_;
        }
        if (handler) {
            handler(state);
        }
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<Call> calls(const std::string& what) const {
        std::vector<Call> out;
        // Works on the copy that the other overload took under the lock, so the filter itself
        // holds no lock.
        for (auto& call : calls()) {
            if (call.what == what) {
                out.push_back(call);
            }
        }
        return out;
    }

private:
    // The caller must already hold lock_; the mutex is not recursive, so this must not lock by
    // itself.
    void record(Call call) { calls_.push_back(std::move(call)); }
    void locked(Call call) {
        std::lock_guard guard(lock_);
        record(std::move(call));
    }

    mutable std::mutex lock_;
    std::vector<Call> calls_;
    Stats stats_;
    std::function<void(const StreamPublisherState&)> onState_;
    std::function<void()> onKeyframe_;
};

// A factory that makes fake publishers and keeps them, with what each was made from.
struct FakePublisherFactory {
    struct Made {
        std::shared_ptr<FakeStreamPublisher> publisher;
        StreamEndpoint endpoint;
        std::string key;
        StreamMetadata metadata;
        std::vector<std::uint8_t> avcC;
        std::vector<std::uint8_t> asc;
    };
    // Lock and list are shared pointers so that the callable from factory() can outlive this
    // object, and copies of the struct see the same publishers.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Made>> made = std::make_shared<std::vector<Made>>();

    StreamSession::PublisherFactory factory() const {
        return [lock = lock, made = made](const StreamEndpoint& endpoint, const std::string& key,
                                          const StreamMetadata& metadata,
                                          std::vector<std::uint8_t> avcC,
                                          std::vector<std::uint8_t> asc) {
            auto publisher = std::make_shared<FakeStreamPublisher>();
            std::lock_guard guard(*lock);
            // The entry keeps a reference to the publisher, so a test can read its calls even
            // after the session has let go of it.
            made->push_back({publisher, endpoint, key, metadata, std::move(avcC), std::move(asc)});
            return std::shared_ptr<StreamPublishing>(publisher);
        };
    }
    std::vector<Made> all() const {
        std::lock_guard guard(*lock);
        return *made;
    }
    std::shared_ptr<FakeStreamPublisher> last() const {
        std::lock_guard guard(*lock);
        // Null until the first publisher has been made.
        return made->empty() ? nullptr : made->back().publisher;
    }
};

// A front end on a manual queue with 16 × 16 real encoders, fake publishers and no statistics
// timer.
inline StreamOutput::Environment smallStreamEnvironment(ManualMainQueue& queue,
                                                        UserDefaults& defaults,
                                                        const std::filesystem::path& keyFolder,
                                                        const FakePublisherFactory& publishers) {
    StreamOutput::Environment env;
    // The environment keeps a pointer to the defaults and, in post, a reference to the queue; both
    // must outlive it.
    env.defaults = &defaults;
    env.keyStore = StreamKeyStore(keyFolder);
    env.clock = queue.clock();
    env.makePublisher = publishers.factory();
    // Returns an empty function as the cancel handle and drops the callback, so statistics are
    // never polled by themselves.
    env.scheduleStats = [](double, std::function<void()>) { return std::function<void()>{}; };
    env.makeRenderer = [](int, int) { return PixelBufferRenderer::make(16, 16); };
    // The requested size and bit rate are ignored for speed-independent 16 × 16 pictures at 200
    // kbit/s; only the frame rate and the handler pass through.
    env.makeEncoder = [](int, int, int fps, std::int64_t, H264StreamEncoder::FrameHandler f) {
        return H264StreamEncoder::make(16, 16, fps, 200'000, std::move(f));
    };
    env.post = [&queue](std::function<void()> work) { queue.post(std::move(work)); };
    return env;
}

}  // namespace lumetra::testing
