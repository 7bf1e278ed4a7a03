#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumetra {

// The three counters of a mailbox, copied together under its lock. They only grow and wrap on
// overflow: received = delivered + coalesced (+ 1 while an image is pending).
struct LatestFrameMailboxMetrics {
    std::uint64_t framesReceived = 0;
    std::uint64_t framesDelivered = 0;
    std::uint64_t framesCoalesced = 0;

    bool operator==(const LatestFrameMailboxMetrics&) const = default;
};

// Hands images from producer threads to the main thread, newest first: only the newest image is
// kept, and at most one delivery is scheduled at a time, so a slow consumer sees fewer images
// instead of a growing queue. Image is any copyable value (a shared pointer to an immutable
// frame, an image value); it is moved, never copied, on the way through.
//
// The scheduled work item holds the mailbox weakly, so a mailbox must be owned by a shared_ptr
// (make). submit and the metrics are thread safe; the handler runs wherever the hop runs the
// work item (the main thread with the default hop), never under the lock.
template <typename Image>
class LatestFrameMailbox : public std::enable_shared_from_this<LatestFrameMailbox<Image>> {
public:
    using Metrics = LatestFrameMailboxMetrics;
    using Handler = std::function<void(Image)>;
    using WorkItem = std::function<void()>;
    using ScheduleHop = std::function<void(WorkItem)>;

    static std::shared_ptr<LatestFrameMailbox> make(ScheduleHop scheduleHop) {
        return std::shared_ptr<LatestFrameMailbox>(new LatestFrameMailbox(std::move(scheduleHop)));
    }

    LatestFrameMailbox(const LatestFrameMailbox&) = delete;
    LatestFrameMailbox& operator=(const LatestFrameMailbox&) = delete;

    // Replaces the consumer; any thread.
    void setOnFrame(Handler handler) {
        auto shared = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
        std::lock_guard guard(lock_);
        onFrame_ = std::move(shared);
    }

    // Any thread. Replaces a pending image that a scheduled delivery has not taken yet.
    void submit(Image image) {
        {
            std::lock_guard guard(lock_);
            ++framesReceived_;
            if (hopScheduled_ && pendingImage_) {
                ++framesCoalesced_;
            }
            pendingImage_ = std::move(image);
            if (hopScheduled_) {
                return;
            }
            hopScheduled_ = true;
        }
        // Called without the lock: the hop may run the work item at once.
        scheduleHop_([weak = this->weak_from_this()] {
            if (auto mailbox = weak.lock()) {
                mailbox->drain();
            }
        });
    }

    Metrics metrics() const {
        std::lock_guard guard(lock_);
        return Metrics{framesReceived_, framesDelivered_, framesCoalesced_};
    }

private:
    explicit LatestFrameMailbox(ScheduleHop scheduleHop) : scheduleHop_(std::move(scheduleHop)) {}

    void drain() {
        std::optional<Image> image;
        std::shared_ptr<const Handler> handler;
        {
            std::lock_guard guard(lock_);
            image = std::exchange(pendingImage_, std::nullopt);
            hopScheduled_ = false;
            if (image) {
                ++framesDelivered_;
                handler = onFrame_;
            }
        }
        // Outside the lock: the handler may submit again or replace itself.
        if (image && handler) {
            (*handler)(std::move(*image));
        }
    }

    mutable std::mutex lock_;
    // Shared so that a delivery copies a pointer, not the handler's captures.
    std::shared_ptr<const Handler> onFrame_;
    std::optional<Image> pendingImage_;
    bool hopScheduled_ = false;
    const ScheduleHop scheduleHop_;
    std::uint64_t framesReceived_ = 0;
    std::uint64_t framesDelivered_ = 0;
    std::uint64_t framesCoalesced_ = 0;
};

}  // namespace lumetra
