/*
 * Lets a test thread wait for what a room client does on other threads. The delegate turns
 * callbacks into texts in one ordered list, Result waits for a completion, and the renderer
 * records how many frames came and what the last was like. Delegate and renderer each guard their
 * state with a mutex and signal a condition variable on each change, so a wait also sees what
 * happened before it began. Waits are bounded and report a timeout through their return value.
 */
#pragma once

#include "Receiver/RoomClient.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// What the client reported, as texts, waited on by the test thread.
class RecordingDelegate final : public RoomClientDelegate {
public:
    // The previous state comes first: "state connecting>connected".
    void connectionStateChanged(RoomConnectionState state, RoomConnectionState previous) override {
        note("state " + name(previous) + ">" + name(state));
    }
    void participantConnected(const RemoteParticipantSnapshot& p) override {
        // A participant without an identity is noted as "?", here and in the other events.
        note("joined " + p.identity.value_or("?"));
    }
    void participantDisconnected(const RemoteParticipantSnapshot& p) override {
        note("left " + p.identity.value_or("?"));
    }
    void trackPublished(const RemoteParticipantSnapshot& p,
                        const RemoteTrackPublication& publication) override {
        note("published " + p.identity.value_or("?") + " " + publication.sid);
    }
    void trackUnpublished(const RemoteParticipantSnapshot& p,
                          const RemoteTrackPublication& publication) override {
        note("unpublished " + p.identity.value_or("?") + " " + publication.sid);
    }
    void trackSubscribed(const RemoteParticipantSnapshot& p,
                         const RemoteTrackPublication& publication,
                         std::shared_ptr<RemoteVideoTrack> track) override {
        {
            // Stored before the event is noted, so a test that awaited "subscribed" finds the
            // track. The lock ends with this block because note takes the same mutex, which cannot
            // be locked twice by one thread.
            std::lock_guard lock(mutex_);
            tracks[publication.sid] = track;
        }
        // The suffix comes last, so a wait by prefix matches with or without it.
        note("subscribed " + p.identity.value_or("?") + " " + publication.sid +
             (publication.isSubscribed ? " (flagged)" : ""));
    }
    void trackUnsubscribed(const RemoteParticipantSnapshot& p,
                           const RemoteTrackPublication& publication,
                           std::shared_ptr<RemoteVideoTrack>) override {
        // Only the event is noted; the track stays in the map and can still be fetched by its sid.
        note("unsubscribed " + p.identity.value_or("?") + " " + publication.sid);
    }
    void trackSubscriptionFailed(const RemoteParticipantSnapshot&, const std::string& sid,
                                 const RoomClientError& error) override {
        note("failed " + sid + " " + error.description);
    }
    void trackMuteChanged(const RemoteParticipantSnapshot& p, const RemoteTrackPublication&,
                          bool muted) override {
        note("muted " + p.identity.value_or("?") + (muted ? " on" : " off"));
    }
    void participantMetadataChanged(const RemoteParticipantSnapshot& p,
                                    const std::optional<std::string>& metadata) override {
        note("metadata " + p.identity.value_or("?") + " " + metadata.value_or("<none>"));
    }
    void dataReceived(const std::vector<std::uint8_t>& bytes, const std::string& topic,
                      const std::optional<std::string>& sender) override {
        // The bytes are put in as they are, so a payload reads well only if it is text.
        note("data " + topic + " " + sender.value_or("<none>") + " " +
             std::string(bytes.begin(), bytes.end()));
    }

    // Waits for an event that begins with the text and takes it (and those before it).
    std::optional<std::string> await(const std::string& prefix, double seconds = 5) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        // The condition is tested before the first wait, so an event that has already come is
        // found at once. On a timeout nothing is taken and the result is empty.
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (auto at = events_.begin(); at != events_.end(); ++at) {
                if (at->starts_with(prefix)) {
                    found = *at;
                    // With A, B and C waiting, a wait for B moves A and B to seen_ and leaves C. A
                    // later wait for A then fails though A came, so events have to be awaited in
                    // the order they arrive.
                    seen_.insert(seen_.end(), events_.begin(), at + 1);
                    events_.erase(events_.begin(), at + 1);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // The whole history in order: the events already taken, then those still waiting. It takes
    // nothing itself.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        auto all = seen_;
        all.insert(all.end(), events_.begin(), events_.end());
        return all;
    }
    std::shared_ptr<RemoteVideoTrack> track(const std::string& sid) {
        std::lock_guard lock(mutex_);
        // An unknown sid gives null, and leaves an empty entry in the map.
        return tracks[sid];
    }

private:
    static std::string name(RoomConnectionState state) {
        switch (state) {
            case RoomConnectionState::disconnected:
                return "disconnected";
            case RoomConnectionState::connecting:
                return "connecting";
            case RoomConnectionState::reconnecting:
                return "reconnecting";
            case RoomConnectionState::connected:
                return "connected";
            case RoomConnectionState::disconnecting:
                return "disconnecting";
        }
        // Reached only by a value outside the enumeration, since each named state returns above.
        return "?";
    }
    // All events pass through here, so the list keeps the order in which callbacks got the lock.
    void note(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    // Guards the waiting events, the seen ones and the tracks, which callbacks write and the test
    // thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> events_;
    std::vector<std::string> seen_;
    std::map<std::string, std::shared_ptr<RemoteVideoTrack>> tracks;
};

// The result of a completion, waited on.
// The completion shares the promise, so one that comes after a failed assertion ended the test
// finds it still there. The default wait only ends a hang: a client's first subscription waits for
// the peers' preparation, which took 13 s on a machine at load 50.
struct Result {
    using Outcome = std::expected<void, RoomClientError>;
    std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
    // Taken from the promise, so it has to be declared after it: members are initialised in order
    // of declaration.
    std::future<Outcome> future = promise->get_future();

    // Good for one call: setting the promise's value a second time throws.
    RoomClient::Completion completion() {
        return [promise = promise](Outcome result) { promise->set_value(result); };
    }
    // Two layers of result: an empty optional means the time ran out, an error inside it means the
    // operation itself failed. After a timeout it may be called again, but once it has given an
    // outcome the future is used up.
    std::optional<std::expected<void, RoomClientError>> get(double seconds = 30) {
        if (future.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
            return std::nullopt;
        return future.get();
    }
};

// Counts frames and keeps the last one's size; asks for a standby layer unless told otherwise.
class CountingRenderer final : public RoomVideoRenderer {
public:
    CountingRenderer() = default;
    explicit CountingRenderer(VideoSize wanted) : wanted(wanted) {}
    bool isAdaptiveStreamEnabled() const override { return true; }
    VideoSize adaptiveStreamSize() const override { return wanted; }
    void set(VideoSize) override {}
    // Keeps only facts about the latest frame, not its pixels. The size and owned are overwritten
    // each time, so owned tells whether the last frame had an owner and was RGBA, not whether all
    // of them did.
    void render(const RoomVideoFrame& frame) override {
        std::lock_guard lock(mutex);
        ++frames;
        width = frame.pixels.width;
        height = frame.pixels.height;
        owned = frame.owner != nullptr && frame.pixels.format == PixelFormat::rgba;
        changed.notify_all();
    }
    // The count is the total since construction. After 5 frames, await(5) returns at once; waiting
    // for 3 more takes await(count() + 3).
    bool await(int count, double seconds = 10) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return frames >= count; });
    }

    // Waits for a frame of the size.
    bool awaitSize(int w, int h, double seconds) {
        // Looks at the latest frame only: a size already replaced by another before the call is
        // not found.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return width == w && height == h; });
    }
    // A browser's encoder may scale a layer down on a busy machine: a layer is told from the
    // one below it by being wider than that one.
    bool awaitWiderThan(int w, double seconds) {
        // Strictly wider: for 480, a frame 480 wide does not pass and one 640 wide does.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return width > w; });
    }

    int count() {
        std::lock_guard lock(mutex);
        return frames;
    }

    // Constant after construction, so adaptiveStreamSize reads it without the lock.
    const VideoSize wanted{960, 540};
    // Guards the counters, sizes and flag below, which render writes on the client's thread; a
    // direct read of them needs this lock too.
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0, width = 0, height = 0;
    bool owned = false;
};

}  // namespace lumetra::testing
