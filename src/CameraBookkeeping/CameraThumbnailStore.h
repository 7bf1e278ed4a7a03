#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

class MainQueue;

// A small still of every camera for the camera rows, longest side at most 320 px. A poll every
// 0.25 s looks at the newest frames; a camera renders when its frame version changed, at most
// once per 0.875 s unless it is on program. Renders run off the main thread one at a time;
// results come back through resultHop, are checked against the camera's epoch (a camera removed
// meanwhile drops its result) and are published in batches. Main thread.
class CameraThumbnailStore : public std::enable_shared_from_this<CameraThumbnailStore> {
public:
    using Thumbnail = std::shared_ptr<const Bitmap>;
    using Thumbnails = std::map<std::string, Thumbnail>;
    struct Frame {
        std::string identity;
        Image image;
        std::uint64_t version = 0;
    };
    using Hop = std::function<void(std::function<void()>)>;
    // Called on the main thread; done runs once, on any thread, with the bitmap or none.
    using Renderer =
        std::function<void(const Image&, std::function<void(std::optional<Bitmap>)> done)>;

    struct Options {
        Renderer renderer;
        Hop resultHop;                  // default: post to the main queue
        std::function<double()> clock;  // default: the main queue's clock
        MainQueue* queue = nullptr;     // default: MainQueue::shared()
    };

    static constexpr double pollInterval = 0.25;
    static constexpr double offProgramInterval = 0.875;
    static constexpr double pruneAfter = 1.0;
    static constexpr double maxDimension = 320;

    static std::shared_ptr<CameraThumbnailStore> make(Options options);

    std::function<std::vector<Frame>()> provider;
    std::function<std::set<std::string>()> programIdentities;

    // Starts the poll timer; a second call does nothing.
    void start();
    bool isStarted() const { return timer_.isActive(); }
    // One poll over the cameras' newest frames, in list order.
    void refresh(const std::vector<Frame>& latest);
    // Forgets a camera; a render of it in flight is dropped when it arrives.
    void remove(const std::string& identity);

    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible) { isVisible_ = visible; }

    const Thumbnails& thumbnails() const { return thumbnails_; }
    Thumbnail thumbnail(const std::string& identity) const;
    // Once per published batch.
    Signal<>& thumbnailsChanged() { return thumbnailsChanged_; }

    // For tests: the bookkeeping of one camera.
    bool isRenderInFlight(const std::string& identity) const {
        return renderInFlight_.contains(identity);
    }
    std::optional<std::uint64_t> pendingVersion(const std::string& identity) const;
    std::optional<std::uint64_t> lastRenderedVersion(const std::string& identity) const;
    bool isSeen(const std::string& identity) const { return lastSeenAt_.contains(identity); }

private:
    struct Request {
        Image image;
        std::uint64_t version = 0;
        std::int64_t epoch = 0;
    };

    explicit CameraThumbnailStore(Options options);

    std::int64_t epoch(const std::string& identity) const;
    void requestRender(const std::string& identity, const Image& image, std::uint64_t version);
    void dispatchRender(const std::string& identity, const Request& request);
    void applyRenderResult(const std::string& identity, std::uint64_t version, std::int64_t epoch,
                           std::optional<Bitmap> image);
    void flushBatch();
    void pruneAbsent(double now);

    Options options_;
    MainQueue& queue_;
    Thumbnails thumbnails_;
    std::map<std::string, std::uint64_t> lastRenderedVersion_;
    std::map<std::string, double> lastRenderedAt_;
    std::map<std::string, double> lastSeenAt_;
    Thumbnails completedBatch_;
    bool isInRefresh_ = false;
    bool isVisible_ = true;
    TimerHandle timer_;
    std::set<std::string> renderInFlight_;
    std::map<std::string, Request> pendingByIdentity_;
    std::map<std::string, std::int64_t> epochByIdentity_;
    Signal<> thumbnailsChanged_;
};

}  // namespace lumetra
