/*
 * Carries each buffer of GL work from opening to delivery. A buffer comes from the pool, gets a
 * start timestamp, and on commit gets an end timestamp and a fence and joins a linked list in
 * commit order. A repeating timer polls the head of that list, or a caller blocks on it; both
 * paths pop the buffer before delivering it. Delivery reads the times, tells the observer, runs
 * the handlers and puts the buffer back in the pool.
 */
#include "Platform/GPU/CommandQueue.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <epoxy/gl.h>

namespace lumetra {

namespace {

// How long a fence may stay unsignalled before the buffer counts as failed.
constexpr double fenceTimeoutSeconds = 5;
constexpr GLuint64 fenceTimeoutNs = GLuint64(fenceTimeoutSeconds * 1e9);
constexpr double pollIntervalSeconds = 0.001;
// How long the poll timer runs on with nothing in flight: a frame comes every 1/60 s or so, and
// re-arming the timer for each would allocate.
constexpr double idlePollSeconds = 0.5;

}  // namespace

CommandQueue::CommandQueue(CommandBufferObserver& observer, MainQueue* mainQueue)
    : mainQueue_(mainQueue), observer_(observer) {}

// Nothing is delivered here: handlers of buffers still in flight are dropped without running. The
// timer goes first because its callback captures this.
CommandQueue::~CommandQueue() {
    pollTimer_.cancel();
    if (glObjectsAbandoned_) {
        return;
    }
    for (auto& buffer : all_) {
        if (buffer->fence_) {
            glDeleteSync(static_cast<GLsync>(buffer->fence_));
        }
        glDeleteQueries(2, buffer->queries_);
    }
}

CommandBuffer& CommandQueue::makeCommandBuffer(std::string_view label) {
    if (open_) {
        commit(*open_);
    }
    CommandBuffer* buffer = nullptr;
    // A pooled buffer keeps its two query objects, so only a pool miss creates GL queries.
    if (!free_.empty()) {
        buffer = free_.back();
        free_.pop_back();
    } else {
        all_.push_back(std::unique_ptr<CommandBuffer>(new CommandBuffer(*this)));
        buffer = all_.back().get();
        glCreateQueries(GL_TIMESTAMP, 2, buffer->queries_);
    }
    buffer->label_.assign(label);
    buffer->status_ = CommandBufferStatus::enqueued;
    buffer->error_.reset();
    buffer->gpuStart_ = 0;
    buffer->gpuEnd_ = 0;
    buffer->handlers_.clear();
    glQueryCounter(buffer->queries_[0], GL_TIMESTAMP);
    open_ = buffer;
    return *buffer;
}

void CommandQueue::commit(CommandBuffer& buffer) {
    // A repeated commit has to do nothing: it would overwrite the fence and link the buffer into
    // the list twice.
    if (buffer.status_ != CommandBufferStatus::enqueued) {
        return;
    }
    if (open_ == &buffer) {
        open_ = nullptr;
    }
    glQueryCounter(buffer.queries_[1], GL_TIMESTAMP);
    buffer.fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // poll asks about the fence without a flush flag, so the fence must be sent to the GPU here or
    // it might never be seen to signal.
    glFlush();
    buffer.status_ = CommandBufferStatus::committed;
    buffer.committedAt_ = mainQueue().now();
    buffer.nextInFlight_ = nullptr;
    if (inFlightTail_) {
        inFlightTail_->nextInFlight_ = &buffer;
    } else {
        inFlightHead_ = &buffer;
    }
    inFlightTail_ = &buffer;
    ++inFlightCount_;
    startPolling();
}

CommandBuffer* CommandQueue::popInFlight() {
    CommandBuffer* buffer = inFlightHead_;
    inFlightHead_ = buffer->nextInFlight_;
    if (!inFlightHead_) {
        inFlightTail_ = nullptr;
    }
    buffer->nextInFlight_ = nullptr;
    --inFlightCount_;
    return buffer;
}

void CommandQueue::startPolling() {
    // New work restarts the idle countdown, so a timer close to stopping runs on.
    idleSince_.reset();
    MainQueue& queue = mainQueue();
    if (pollTimer_.isActive() && pollQueue_ == &queue) {
        return;
    }
    // A replaced shared queue no longer runs: the poll moves to the new one. Queues that were
    // shared stay alive, so the address names one queue.
    pollQueue_ = &queue;
    pollTimer_ = queue.scheduleRepeating(pollIntervalSeconds, [this] { poll(); });
}

void CommandQueue::poll() {
    while (inFlightHead_) {
        CommandBuffer* buffer = inFlightHead_;
        // A zero timeout only asks for the fence's state and never blocks.
        GLenum state = fencesHeld_ ? GL_TIMEOUT_EXPIRED
                                   : glClientWaitSync(static_cast<GLsync>(buffer->fence_), 0, 0);
        bool expired = mainQueue().now() - buffer->committedAt_ >= fenceTimeoutSeconds;
        // Stopping at the first unfinished buffer keeps deliveries in commit order. A buffer
        // committed at 10.0 s fails at the first poll from 15.0 s on; a failed wait call is not a
        // time-out state, so it fails the buffer at once.
        if (state == GL_TIMEOUT_EXPIRED && !expired) {
            break;
        }
        // Popped before delivery because a handler may commit or wait, and must then find a list
        // without this buffer.
        popInFlight();
        deliver(*buffer, state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED);
    }
    if (inFlightHead_) {
        idleSince_.reset();
        return;
    }
    const double now = mainQueue().now();
    // The first poll that finds the list empty notes the time. If that is 20.0 s, the first poll
    // from 20.5 s on stops the timer, and the next commit starts it again.
    if (!idleSince_) {
        idleSince_ = now;
    } else if (now - *idleSince_ >= idlePollSeconds) {
        pollTimer_.cancel();
    }
}

MainQueue& CommandQueue::mainQueue() const {
    return mainQueue_ ? *mainQueue_ : MainQueue::shared();
}

void CommandQueue::waitFor(CommandBuffer& target) {
    // Delivers from the oldest buffer up to the target. The time limit holds for each fence, so a
    // target behind two stuck buffers can take 15 s when its own fence is stuck too.
    while (inFlightHead_) {
        CommandBuffer* buffer = inFlightHead_;
        GLenum state = glClientWaitSync(static_cast<GLsync>(buffer->fence_),
                                        GL_SYNC_FLUSH_COMMANDS_BIT, fenceTimeoutNs);
        popInFlight();
        deliver(*buffer, state == GL_TIMEOUT_EXPIRED || state == GL_WAIT_FAILED);
        if (buffer == &target) {
            break;
        }
    }
}

void CommandQueue::waitUntilAllCompleted() {
    if (open_) {
        commit(*open_);
    }
    // Handlers may commit further buffers during delivery, so the tail is read again until the
    // list is empty.
    while (inFlightTail_) {
        waitFor(*inFlightTail_);
    }
}

void CommandQueue::deliver(CommandBuffer& buffer, bool timedOut) {
    glDeleteSync(static_cast<GLsync>(buffer.fence_));
    buffer.fence_ = nullptr;
    // The queries are read only after the fence has signalled, since fetching a result that is not
    // ready would block. After a time-out the times stay 0, and an error noted earlier is kept.
    if (timedOut) {
        buffer.status_ = CommandBufferStatus::error;
        if (!buffer.error_) {
            buffer.error_ = GPUError{"GL", 0, "fence did not signal"};
        }
    } else {
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(buffer.queries_[0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(buffer.queries_[1], GL_QUERY_RESULT, &end);
        buffer.gpuStart_ = double(start) / 1e9;
        buffer.gpuEnd_ = double(end) / 1e9;
        buffer.status_ =
            buffer.error_ ? CommandBufferStatus::error : CommandBufferStatus::completed;
    }
    observer_.record(buffer, buffer.label_);
    // A handler may add another: by index, each moved out before it runs, so that a vector
    // that grows under it moves nothing it still uses; one added here runs here too.
    for (std::size_t i = 0; i < buffer.handlers_.size(); ++i) {
        auto handler = std::move(buffer.handlers_[i]);
        handler(buffer);
    }
    buffer.handlers_.clear();
    // Goes back to the pool last. Any earlier, a handler that opens a new buffer could be given
    // this one and reset it while its handlers are still running.
    free_.push_back(&buffer);
}

// The first error of a buffer is the one kept; later ones raised while it is open are dropped.
void CommandQueue::noteError(const GPUError& error) {
    if (open_) {
        if (!open_->error_) {
            open_->error_ = error;
        }
        return;
    }
    Log::render.error("[GPU] GL error outside a command buffer: {} code {}: {}", error.domain,
                      error.code, error.description);
}

}  // namespace lumetra
