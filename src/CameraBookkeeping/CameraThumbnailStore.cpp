/*
 * Keeps the newest thumbnail of each camera by polling frames, rendering the changed ones and
 * publishing finished bitmaps together. A poll passes through refresh, requestRender and
 * dispatchRender; the result hops back into applyRenderResult, which fills a batch that flushBatch
 * merges into the published map. The bookkeeping maps have no lock, so resultHop has to bring
 * results back to the main thread. Timer and render callbacks hold the store weakly, so neither
 * keeps it alive.
 */
#include "CameraBookkeeping/CameraThumbnailStore.h"

#include "Platform/Runtime/MainQueue.h"

namespace lumetra {

std::shared_ptr<CameraThumbnailStore> CameraThumbnailStore::make(Options options) {
    // The constructor is private, so make_shared could not call it. Shared ownership is required
    // because start and dispatchRender use weak_from_this.
    return std::shared_ptr<CameraThumbnailStore>(new CameraThumbnailStore(std::move(options)));
}

CameraThumbnailStore::CameraThumbnailStore(Options options)
    : options_(std::move(options)), queue_(options_.queue ? *options_.queue : MainQueue::shared()) {
    if (!options_.resultHop) {
        // Captures the address of the queue itself, not the store, because copies of this hop
        // travel with renders that may finish after the store is gone.
        options_.resultHop = [queue = &queue_](std::function<void()> work) {
            queue->post(std::move(work));
        };
    }
    if (!options_.clock) {
        options_.clock = [queue = &queue_] { return queue->now(); };
    }
    if (!options_.renderer) {
        options_.renderer = [](const Image&, std::function<void(std::optional<Bitmap>)> done) {
            done(std::nullopt);
        };
    }
}

void CameraThumbnailStore::start() {
    if (timer_.isActive()) {
        return;
    }
    std::weak_ptr<CameraThumbnailStore> weak = weak_from_this();
    timer_ = queue_.scheduleRepeating(pollInterval, [weak, queue = &queue_] {
        // The poll runs as its own main-queue task, after what the timer interrupted.
        queue->post([weak] {
            if (auto store = weak.lock()) {
                // Without a provider the poll still runs on an empty list, which publishes
                // finished results and prunes old entries.
                store->refresh(store->provider ? store->provider() : std::vector<Frame>{});
            }
        });
    });
}

CameraThumbnailStore::Thumbnail CameraThumbnailStore::thumbnail(const std::string& identity) const {
    auto found = thumbnails_.find(identity);
    return found == thumbnails_.end() ? nullptr : found->second;
}

std::optional<std::uint64_t> CameraThumbnailStore::pendingVersion(
    const std::string& identity) const {
    auto found = pendingByIdentity_.find(identity);
    if (found == pendingByIdentity_.end()) {
        return std::nullopt;
    }
    return found->second.version;
}

std::optional<std::uint64_t> CameraThumbnailStore::lastRenderedVersion(
    const std::string& identity) const {
    auto found = lastRenderedVersion_.find(identity);
    if (found == lastRenderedVersion_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void CameraThumbnailStore::refresh(const std::vector<Frame>& latest) {
    if (!isVisible_) {
        return;
    }
    const double now = options_.clock();
    // A renderer and hop that answer synchronously re-enter applyRenderResult during the loop; the
    // flag holds their results back for one flush at the end.
    isInRefresh_ = true;
    // Publishes results that were waiting for other cameras' renders, so one slow render delays
    // them no longer than until the next visible poll.
    flushBatch();
    const std::set<std::string> program =
        programIdentities ? programIdentities() : std::set<std::string>{};
    for (const auto& frame : latest) {
        lastSeenAt_[frame.identity] = now;
        auto rendered = lastRenderedVersion_.find(frame.identity);
        if (rendered != lastRenderedVersion_.end() && rendered->second == frame.version) {
            continue;
        }
        auto renderedAt = lastRenderedAt_.find(frame.identity);
        // The interval counts from the arrival of the last result. After one at 10.0 s, a poll at
        // 10.75 s skips an off-program camera and one at 11.0 s renders it.
        if (program.contains(frame.identity) || renderedAt == lastRenderedAt_.end() ||
            now - renderedAt->second >= offProgramInterval) {
            requestRender(frame.identity, frame.image, frame.version);
        }
    }
    isInRefresh_ = false;
    flushBatch();
    pruneAbsent(now);
}

std::int64_t CameraThumbnailStore::epoch(const std::string& identity) const {
    auto found = epochByIdentity_.find(identity);
    return found == epochByIdentity_.end() ? 0 : found->second;
}

void CameraThumbnailStore::requestRender(const std::string& identity, const Image& image,
                                         std::uint64_t version) {
    Request request{image, version, epoch(identity)};
    if (renderInFlight_.contains(identity)) {
        // Keeps just the newest waiting frame: with version 5 in flight, 6 and then 7 leave 7
        // pending and 6 is never drawn.
        pendingByIdentity_.insert_or_assign(identity, std::move(request));
        return;
    }
    renderInFlight_.insert(identity);
    dispatchRender(identity, request);
}

void CameraThumbnailStore::dispatchRender(const std::string& identity, const Request& request) {
    std::weak_ptr<CameraThumbnailStore> weak = weak_from_this();
    options_.renderer(
        request.image, [weak, identity, version = request.version, epoch = request.epoch,
                        hop = options_.resultHop](std::optional<Bitmap> image) {
            // The weak pointer is locked only inside the hopped work, so the renderer's thread
            // never touches the store.
            hop([weak, identity, version, epoch, image = std::move(image)]() mutable {
                if (auto store = weak.lock()) {
                    store->applyRenderResult(identity, version, epoch, std::move(image));
                }
            });
        });
}

void CameraThumbnailStore::applyRenderResult(const std::string& identity, std::uint64_t version,
                                             std::int64_t resultEpoch,
                                             std::optional<Bitmap> image) {
    // A failed or outdated result leaves the version and time unrecorded, so the same frame can be
    // requested again.
    if (image && resultEpoch == epoch(identity)) {
        completedBatch_[identity] = std::make_shared<const Bitmap>(std::move(*image));
        lastRenderedVersion_[identity] = version;
        lastRenderedAt_[identity] = options_.clock();
    }
    renderInFlight_.erase(identity);
    auto pending = pendingByIdentity_.find(identity);
    if (pending != pendingByIdentity_.end()) {
        // Moved out and erased before dispatching, since a synchronous renderer can come back here
        // and change the map.
        Request request = std::move(pending->second);
        pendingByIdentity_.erase(pending);
        renderInFlight_.insert(identity);
        dispatchRender(identity, request);
    } else {
        // No render with an older epoch is left for this camera, so counting may restart at 0.
        epochByIdentity_.erase(identity);
    }
    if (!isInRefresh_ && renderInFlight_.empty()) {
        flushBatch();
    }
}

void CameraThumbnailStore::flushBatch() {
    if (completedBatch_.empty()) {
        return;
    }
    Thumbnails merged = thumbnails_;
    for (auto& [identity, image] : completedBatch_) {
        merged[identity] = std::move(image);
    }
    // The batch is empty and the new map in place before the signal, so a listener that calls back
    // sees the finished state.
    completedBatch_.clear();
    thumbnails_ = std::move(merged);
    thumbnailsChanged_.emit();
}

// Forgets the render history of cameras missing for over 1 s, so a returning camera renders at
// once. Its published thumbnail stays until remove.
void CameraThumbnailStore::pruneAbsent(double now) {
    std::erase_if(lastSeenAt_, [&](const auto& entry) {
        const auto& identity = entry.first;
        // Entries with a render outstanding are kept, because its result would write history that
        // no lastSeenAt_ entry leads back to.
        if (now - entry.second <= pruneAfter || renderInFlight_.contains(identity) ||
            pendingByIdentity_.contains(identity)) {
            return false;
        }
        lastRenderedVersion_.erase(identity);
        lastRenderedAt_.erase(identity);
        return true;
    });
}

void CameraThumbnailStore::remove(const std::string& identity) {
    bool published = thumbnails_.erase(identity) > 0;
    // Otherwise the next flush would bring the removed camera's picture back.
    completedBatch_.erase(identity);
    lastRenderedVersion_.erase(identity);
    lastRenderedAt_.erase(identity);
    lastSeenAt_.erase(identity);
    pendingByIdentity_.erase(identity);
    if (renderInFlight_.contains(identity)) {
        // A render begun at epoch 0 now meets epoch 1 and is dropped, while a request made after
        // the removal carries 1 and is accepted.
        epochByIdentity_[identity] = epoch(identity) + 1;
    } else {
        epochByIdentity_.erase(identity);
    }
    if (published) {
        thumbnailsChanged_.emit();
    }
}

}  // namespace lumetra
