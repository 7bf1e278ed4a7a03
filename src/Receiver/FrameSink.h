#pragma once

#include "Concurrency/LatestFrameMailbox.h"
#include "Concurrency/LockedState.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/VideoRenderer.h"

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <utility>

namespace lumetra {

// How a sink turns the room client's frames into images. makeImage wraps the frame's pixels
// without copying them and gives nothing for a frame that cannot be wrapped.
template <typename T>
concept FrameSinkTraits = requires(const typename T::Frame& frame, typename T::Image image) {
    { T::makeImage(frame) } -> std::same_as<std::optional<typename T::Image>>;
    { T::rotation(frame) } -> std::same_as<VideoRotation>;
    { T::oriented(std::move(image), FrameOrientation::up) } -> std::same_as<typename T::Image>;
};

// The per-camera renderer of a remote camera track: every decoded frame becomes an image, turned
// upright, and goes to the main thread through a newest-frame mailbox. render runs on decoder
// threads; the role is written on the main thread and read on the client's threads.
template <FrameSinkTraits Traits>
class FrameSink final : public VideoRenderer<typename Traits::Frame> {
public:
    using Frame = typename Traits::Frame;
    using Image = typename Traits::Image;
    using Mailbox = LatestFrameMailbox<Image>;

    enum class Role { program, standby };

    static constexpr VideoSize programStreamSize{1920, 1080};
    static constexpr VideoSize standbyStreamSize{960, 540};

    explicit FrameSink(typename Mailbox::ScheduleHop scheduleHop = mainQueueHop())
        : mailbox_(Mailbox::make(std::move(scheduleHop))) {}

    // Dispatches each work item asynchronously to the main queue.
    static typename Mailbox::ScheduleHop mainQueueHop() {
        return [queue = MainQueue::sharedPointer()](typename Mailbox::WorkItem item) {
            queue->post(std::move(item));
        };
    }

    Mailbox& mailbox() { return *mailbox_; }
    const Mailbox& mailbox() const { return *mailbox_; }

    Role role() const { return role_.load(std::memory_order_relaxed); }
    void setRole(Role role) { role_.store(role, std::memory_order_relaxed); }

    // Rotation of the last rendered frame in degrees: 0, 90, 180 or 270.
    int lastRotation() const { return lastRotationBox_.get(); }

    bool isAdaptiveStreamEnabled() const override { return true; }
    VideoSize adaptiveStreamSize() const override {
        return role() == Role::program ? programStreamSize : standbyStreamSize;
    }
    void set(VideoSize) override {}

    void render(const Frame& frame) override {
        std::optional<Image> image = Traits::makeImage(frame);
        if (!image) {
            return;
        }
        VideoRotation rotation = Traits::rotation(frame);
        if (rotation != VideoRotation::rotation0) {
            image = Traits::oriented(std::move(*image), frameOrientation(rotation));
        }
        lastRotationBox_.set(rotationDegrees(rotation));
        mailbox_->submit(std::move(*image));
    }

private:
    std::shared_ptr<Mailbox> mailbox_;
    std::atomic<Role> role_{Role::standby};
    LockedState<int> lastRotationBox_{0};
};

}  // namespace lumetra
