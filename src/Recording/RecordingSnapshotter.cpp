/*
 * Renders GPU camera images into pooled RGBA buffers off the main thread and hands the pixels back
 * to the recording writer. snapshot() checks the image, takes a buffer from the writer's own pool
 * and queues a render; the render's callback fills the buffer and posts the outcome to the main
 * queue, where deliver() appends or drops it. While the writer lives, an accepted snapshot must
 * end in an appendSnapshot or a dropSnapshot, because the writer's finish waits for it.
 */
#include "Recording/RecordingSnapshotter.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Recording/RecordingSession.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace lumetra {

// State kept per writer. The weak pointer lets target() notice that a writer has gone, and
// inFlight rises in snapshot() and falls in deliver().
struct RecordingSnapshotter::Target {
    std::weak_ptr<RecordingSession> writer;
    PixelBufferPool pool{4, PixelFormat::rgba};
    int inFlight = 0;
};

struct RecordingSnapshotter::Result {
    UUID writer;
    std::weak_ptr<RecordingSession> session;
    std::shared_ptr<PixelBuffer> pixels;
    double at = 0;
    bool succeeded = false;
};

namespace {

// The snapshot queue's hop; none when the caller gave one.
std::unique_ptr<SerialQueue> ownQueue(const RecordingSnapshotter::RenderHop& given) {
    if (given) {
        return nullptr;
    }
    auto queue = std::make_unique<SerialQueue>("com.korrin.lumetra.recording-snapshot");
    return queue;
}

}  // namespace

// Members are set up in declaration order, queue_ before thread_. So ownQueue looks at renderHop
// before it is moved into thread_, and the default hop can capture the raw pointer of a queue that
// outlives the thread.
RecordingSnapshotter::RecordingSnapshotter(DeviceProvider device, RenderHop renderHop)
    : self_(std::make_shared<RecordingSnapshotter*>(this)),
      queue_(ownQueue(renderHop)),
      thread_("com.korrin.lumetra.recording-snapshot", "recording-snapshot", std::move(device),
              queue_ ? RenderHop([queue = queue_.get()](std::function<void()> job) {
                  queue->async(std::move(job));
              })
                     : std::move(renderHop)) {}

RecordingSnapshotter::~RecordingSnapshotter() {
    self_.reset();
}

RecordingSnapshotter::Target& RecordingSnapshotter::target(
    const std::shared_ptr<RecordingSession>& writer) {
    // Writers that have gone take their state with them.
    std::erase_if(targets_, [](const auto& entry) { return entry.second->writer.expired(); });
    auto& slot = targets_[writer->id()];
    if (!slot) {
        slot = std::make_unique<Target>();
        slot->writer = writer;
    }
    return *slot;
}

bool RecordingSnapshotter::snapshot(const std::shared_ptr<RecordingSession>& writer,
                                    const Image& image, double at) {
    const Rect extent = image.extent();
    if (!thread_.device() || !writer || !std::isfinite(extent.width) ||
        !std::isfinite(extent.height)) {
        ++skipped_;
        return false;
    }
    const int width = int(std::lround(extent.width));
    const int height = int(std::lround(extent.height));
    if (width <= 0 || height <= 0) {
        ++skipped_;
        return false;
    }
    Target& state = target(writer);
    if (state.inFlight >= maxInFlightPerTarget) {
        ++skipped_;
        return false;
    }
    auto pixels = state.pool.acquire(width, height);
    if (!pixels) {
        ++skipped_;
        return false;
    }
    // The origin is rounded down and the size to the nearest pixel: an extent at 0.4 with a width
    // of 1919.6 is drawn from 0 at a width of 1920.
    const Rect bounds{std::floor(extent.minX()), std::floor(extent.minY()), double(width),
                      double(height)};
    // Rows without padding are read back into the buffer itself; others are copied from the
    // render thread's rows.
    std::span<std::uint8_t> into;
    if (pixels->stride() == 4 * width) {
        into = {pixels->data(), std::size_t(pixels->stride()) * std::size_t(height)};
    }
    auto drawn = [id = writer->id(), session = std::weak_ptr(writer), pixels, at,
                  self = std::weak_ptr(self_), mainQueue = MainQueue::sharedPointer()](
                     const std::uint8_t* rows, int w, int h, std::optional<double>) mutable {
        Result result{id, std::move(session), std::move(pixels), at, rows != nullptr};
        // Rows that were read straight into the buffer need no copy. Otherwise the source is
        // packed at w * 4 bytes a row, while the destination advances by its stride.
        if (rows && rows != result.pixels->data()) {
            for (std::size_t y = 0; y < std::size_t(h); ++y) {
                std::memcpy(result.pixels->data() + y * std::size_t(result.pixels->stride()),
                            rows + y * std::size_t(w) * 4, std::size_t(w) * 4);
            }
        }
        mainQueue->post([self = std::move(self), result = std::move(result)] {
            if (auto owner = self.lock()) {
                (*owner)->deliver(result);
            } else if (auto writer = result.session.lock()) {
                // The writer's finish waits for every snapshot it reserved.
                writer->dropSnapshot(&FrameCounts::notWritten);
            }
        });
    };
    if (!thread_.render(image, bounds, into, std::move(drawn))) {
        ++skipped_;
        return false;
    }
    // Counted after render() has accepted the job. The matching decrement runs in a job posted to
    // the main queue, so it cannot come before this line.
    ++state.inFlight;
    ++queued_;
    return true;
}

void RecordingSnapshotter::deliver(const Result& result) {
    // target() may have erased the entry of a writer that has gone, so a missing entry is normal
    // here.
    if (const auto found = targets_.find(result.writer); found != targets_.end()) {
        --found->second->inFlight;
    }
    auto owner = result.session.lock();
    if (!owner) {
        return;
    }
    if (!result.succeeded) {
        owner->dropSnapshot(&FrameCounts::notWritten);
        return;
    }
    owner->appendSnapshot(result.pixels->pixels(), result.pixels, result.at);
    ++delivered_;
}

}  // namespace lumetra
