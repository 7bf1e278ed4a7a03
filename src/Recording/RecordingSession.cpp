#include "Recording/RecordingSession.h"

#include "Platform/FileStatus.h"
#include "Platform/Log.h"
#include "Recording/RecordingStore.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {

namespace {

// Carries the result to a blocking waiter.
struct FinishResultBox {
    std::mutex mutex;
    std::condition_variable delivered;
    std::optional<std::optional<Recording>> recording;
};

std::int64_t sizeOnDisk(const std::filesystem::path& file) {
    auto status = fileStatus(file);
    return status ? status->sizeBytes : 0;
}

}  // namespace

std::shared_ptr<RecordingSession> RecordingSession::make(Configuration configuration) {
    return std::shared_ptr<RecordingSession>(new RecordingSession(std::move(configuration)));
}

RecordingSession::RecordingSession(Configuration configuration)
    : configuration_(std::move(configuration)),
      writeQueue_(std::make_unique<SerialQueue>("com.korrin.lumetra.recording." +
                                                configuration_.id.string())) {
    if (!configuration_.mainQueue) {
        configuration_.mainQueue = MainQueue::sharedPointer();
    }
}

RecordingSession::~RecordingSession() {
    // A work item may hold the last reference. A queue cannot join its own thread, so another
    // thread ends it once the running item has returned.
    if (writeQueue_ && writeQueue_->isCurrentThread()) {
        std::thread([queue = std::move(writeQueue_)]() mutable { queue.reset(); }).detach();
    }
}

void RecordingSession::attachWriter(std::unique_ptr<RecordingFileWriter> writer) {
    writer_ = std::move(writer);
}

void RecordingSession::recordFailure(const RecordingError& error) {
    const bool first = lastError_.withLock([&](std::optional<RecordingError>& kept) {
        if (kept) {
            return false;
        }
        kept = error;
        return true;
    });
    if (!first) {
        return;
    }
    Log::recording.error("[Recording] {} write failed: {} [{}]", configuration_.displayLabel,
                         error.localizedDescription(), error.detail());
    if (configuration_.onFailure) {
        configuration_.onFailure(error);
    }
}

void RecordingSession::enqueueFinish(bool deliverOnMain, Completion completion) {
    writeQueue_->async([weak = weak_from_this(),
                        handler = FinishHandler{deliverOnMain, std::move(completion)}]() mutable {
        if (auto self = weak.lock()) {
            self->finishOnQueue(std::move(handler));
        }
    });
}

std::optional<Recording> RecordingSession::finishBlocking(double timeout) {
    auto box = std::make_shared<FinishResultBox>();
    enqueueFinish(false, [box](std::optional<Recording> result) {
        {
            std::lock_guard lock(box->mutex);
            box->recording.emplace(std::move(result));
        }
        box->delivered.notify_all();
    });
    if (writeQueue_->isCurrentThread()) {
        // The finish can only run after this item: waiting here would only run out the clock.
        return std::nullopt;
    }
    const auto wait = std::chrono::duration<double>(std::max(timeout, minimumBlockingWait));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
    std::unique_lock lock(box->mutex);
    if (!box->delivered.wait_until(lock, deadline, [&] { return box->recording.has_value(); })) {
        return std::nullopt;
    }
    return *box->recording;
}

Recording RecordingSession::provisionalResult(const RecordingFileWriter& writer) const {
    Recording result;
    result.id = configuration_.id;
    result.fileName = configuration_.fileURL.filename().string();
    result.target = configuration_.target;
    result.displayLabel = configuration_.displayLabel;
    result.startedAt = configuration_.startedAt;
    result.durationSeconds = std::max(writer.lastEncodedPTS().value_or(0.0), 0.0);
    result.width = writer.canvasSize().width;
    result.height = writer.canvasSize().height;
    result.sessionID = configuration_.sessionID;
    result.hasAudio = writer.audioBuffersAppended() > 0;
    if (configuration_.timelineOrigin) {
        result.sessionOffsetSeconds =
            std::max(writer.startedAtMonotonic() - *configuration_.timelineOrigin, 0.0);
    }
    return result;
}

void RecordingSession::finishOnQueue(FinishHandler handler) {
    if (finishCompleted_) {
        deliver(handler, finishResult_);
        return;
    }
    finishHandlers_.push_back(std::move(handler));
    if (finished_) {
        return;
    }
    finished_ = true;

    const bool wroteFrames = writer_ && writer_->framesAppended() > 0 &&
                             writer_->canvasSize().width > 0 && writer_->canvasSize().height > 0;
    if (!wroteFrames) {
        if (writer_) {
            writer_->discard();
            writer_.reset();
        }
        completeFinish(std::nullopt);
        return;
    }
    Recording result = provisionalResult(*writer_);
    auto written = writer_->finishWriting();
    // The encoders and the file are done with either way.
    writer_.reset();
    if (written) {
        result.sizeBytes = sizeOnDisk(configuration_.fileURL);
        completeFinish(std::move(result));
        return;
    }
    recordFailure(written.error());
    Log::recording.error("[Recording] {} finished with a failed writer; keeping playable prefix",
                         configuration_.displayLabel);
    result.sizeBytes = 0;
    result.truncated = true;
    // The queue has nothing left to do for this file, so the probe runs here.
    completeFinish(probeKeptPrefix(std::move(result), configuration_.fileURL));
}

std::optional<Recording> RecordingSession::probeKeptPrefix(Recording provisional,
                                                           const std::filesystem::path& file) {
    auto recovered = RecordingStore::recoverRecording(file);
    if (!recovered) {
        return std::nullopt;
    }
    provisional.durationSeconds = recovered->durationSeconds;
    provisional.sizeBytes = sizeOnDisk(file);
    provisional.truncated = true;
    return provisional;
}

void RecordingSession::completeFinish(std::optional<Recording> result) {
    finishCompleted_ = true;
    finishResult_ = std::move(result);
    auto handlers = std::move(finishHandlers_);
    finishHandlers_.clear();
    for (auto& handler : handlers) {
        deliver(handler, finishResult_);
    }
}

void RecordingSession::deliver(FinishHandler& handler, const std::optional<Recording>& result) {
    if (!handler.completion) {
        return;
    }
    if (handler.deliverOnMain) {
        configuration_.mainQueue->post(
            [completion = std::move(handler.completion), result] { completion(result); });
        return;
    }
    handler.completion(result);
}

}  // namespace lumetra
