/*
 * Runs one stream's encoding pipeline on a serial queue. A submitted picture is rendered and
 * encoded there; the encoder's output returns as a new task on the same queue and goes on to the
 * publisher, which is made once the first parameter sets arrive. Audio goes straight from its task
 * to the publisher, as program sound or as silence paced by the video timestamps. Other threads
 * reach the shared state through locked boxes, and closing sets a flag at once but tears down in a
 * queued task.
 */
#include "Output/Stream/StreamSession.h"

#include "Output/Stream/AACStreamEncoder.h"
#include "Output/Stream/SilenceSource.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/WorkerNiceness.h"

#include <cmath>

namespace lumetra {

struct StreamSession::Core : std::enable_shared_from_this<Core> {
    explicit Core(Parts p) : parts(std::move(p)), silence(SilenceSource::make()) {}

    Parts parts;
    SerialQueue* queue = nullptr;  // owned by the session, which outlives every task
    double startedAt = 0;          // set before the session is handed to the audio thread

    LockedState<StateHandler> onPublisherState;
    LockedState<Counters> counters;
    // Copy of publisher for other threads to read; the queue's own tasks use the plain pointer
    // below. create and close change both together.
    LockedState<std::shared_ptr<StreamPublishing>> publisherBox;
    LockedState<std::shared_ptr<H264StreamEncoder>> encoderBox;
    LockedState<bool> closed{false};
    // Slots reserved but not yet begun: a task gives its slot back as it starts, so the picture
    // being encoded no longer counts.
    LockedState<int> pendingVideo{0};
    LockedState<int> pendingAudio{0};
    LockedState<StreamAudioSource> mode{StreamAudioSource::silence};

    // The queue only.
    std::shared_ptr<StreamPublishing> publisher;
    // The parameter sets last given to the publisher, kept so that repeated identical ones do not
    // send new sequence headers.
    std::optional<std::vector<std::uint8_t>> currentAvcC;
    std::unique_ptr<SilenceSource> silence;
    std::unique_ptr<AACStreamEncoder> aac;
    std::optional<std::pair<double, int>> aacFormat;  // rate, channels

    bool isClosed() const { return closed.get(); }
    void countDropped() {
        counters.withLock([](Counters& c) { ++c.dropped; });
    }

    void encodeFrame(const std::optional<ProgramFrame>& frame, std::int64_t timestampMs,
                     bool programAudio) {
        // Given back before any early return; otherwise closed sessions or failed renders would
        // use up the slots for good.
        pendingVideo.withLock([](int& n) { --n; });
        if (isClosed()) {
            return;
        }
        const auto buffer = parts.renderer->render(frame);
        if (!buffer) {
            countDropped();
            return;
        }
        if (parts.renderedFrameHook) {
            parts.renderedFrameHook(*buffer);
        }
        // Silence waits for a publisher, as there is nowhere to send it before. It is queued ahead
        // of encoding, so audio up to this picture's time precedes the picture.
        if (publisher) {
            topUpAudio(programAudio, double(timestampMs));
        }
        if (const auto encoder = encoderBox.get()) {
            if (!encoder->encode(*buffer, timestampMs)) {
                countDropped();
            }
        }
    }

    void topUpAudio(bool programAudio, double untilMs) {
        if (programAudio) {
            return;
        }
        // Coming back from program audio starts a fresh silence source. Changing the mode also
        // makes takeAudio build a new AAC encoder when program audio returns.
        if (mode.get() != StreamAudioSource::silence) {
            silence = SilenceSource::make();
            mode.set(StreamAudioSource::silence);
        }
        if (silence) {
            for (auto& packet : silence->framesDue(untilMs)) {
                publisher->enqueueAudio(std::move(packet.data), packet.timestampMs);
            }
        }
    }

    void takeEncoded(EncodedVideoFrame frame) {
        if (isClosed()) {
            return;
        }
        // Until a publisher exists, frames without parameter sets are discarded, and the one that
        // brings them serves only to create it.
        if (!publisher) {
            if (frame.avcC) {
                create(std::move(*frame.avcC));
            }
            return;
        }
        if (frame.avcC && frame.avcC != currentAvcC) {
            currentAvcC = frame.avcC;
            publisher->updateSequenceHeaders(*frame.avcC, asc());
        }
        publisher->enqueueVideo(std::move(frame.nalus), frame.isKeyframe, frame.timestampMs);
        // Counts frames handed to the publisher, not frames it has sent.
        counters.withLock([](Counters& c) { ++c.frames; });
    }

    void create(std::vector<std::uint8_t> avcC) {
        auto made = parts.makePublisher(parts.endpoint, parts.key, parts.metadata, avcC, asc());
        // With no publisher made, the session stays without one, and the next frame carrying
        // parameter sets tries again.
        if (!made) {
            return;
        }
        // The core owns the publisher, so a strong reference in its callbacks would form a cycle
        // and keep both alive.
        std::weak_ptr<Core> weak = weak_from_this();
        made->setOnStateChange([weak](const StreamPublisherState& state) {
            if (auto core = weak.lock()) {
                if (auto handler = core->onPublisherState.get()) {
                    handler(state);
                }
            }
        });
        made->setOnNeedsKeyframe([weak] {
            if (auto core = weak.lock()) {
                if (auto encoder = core->encoderBox.get()) {
                    encoder->forceNextKeyFrame();
                }
            }
        });
        currentAvcC = std::move(avcC);
        publisher = made;
        publisherBox.set(made);
        made->start();
    }

    void takeAudio(const AudioBufferView& view, double time) {
        pendingAudio.withLock([](int& n) { --n; });
        if (isClosed() || !publisher) {
            return;
        }
        // Puts capture time on the stream's timeline: started at 100.0 s, a buffer captured at
        // 100.25 s gets 250 ms. One captured before the start comes out negative and is skipped.
        const double timestampMs = (time - startedAt) * 1000.0;
        if (timestampMs < 0) {
            return;
        }
        const std::pair<double, int> format{view.sampleRate, view.channels};
        // The encoder is kept only while program audio continues in the same format; a new rate, a
        // new channel count or a spell of silence replaces it.
        if (!(mode.get() == StreamAudioSource::program && aac && aacFormat == format)) {
            auto made = AACStreamEncoder::make(view.sampleRate, view.channels, audioBitrate);
            if (!made) {
                return;
            }
            aac = std::move(*made);
            aacFormat = format;
            mode.set(StreamAudioSource::program);
        }
        for (auto& frame : aac->encode(view, timestampMs)) {
            publisher->enqueueAudio(std::move(frame.data), frame.timestampMs);
        }
    }

    void close() {
        // Handlers are removed before stop, so that stopping on purpose is not reported to the
        // owner as a state change.
        if (publisher) {
            publisher->setOnStateChange(nullptr);
            publisher->setOnNeedsKeyframe(nullptr);
            publisher->stop();
        }
        publisher.reset();
        publisherBox.set(nullptr);
        auto encoder = encoderBox.get();
        encoderBox.set(nullptr);
        if (encoder) {
            encoder->invalidate();
        }
        // The encoder's thread is joined here, on the queue, by the last owner.
        encoder.reset();
        aac.reset();
    }
};

const std::vector<std::uint8_t>& StreamSession::asc() {
    static const std::vector<std::uint8_t> bytes{0x11, 0x90};
    return bytes;
}

StreamSession::StreamSession(Parts parts)
    : core_(std::make_shared<Core>(std::move(parts))),
      queue_(std::make_unique<SerialQueue>(queueName)) {
    core_->queue = queue_.get();
    // Fitting and converting each picture runs below the program's rendering.
    queue_->setNiceness(belowRenderingNiceness);
}

// shutdown queues the close task before the queue is destroyed, so the teardown still has a queue
// to run on.
StreamSession::~StreamSession() {
    shutdown();
    queue_.reset();
}

StreamPreset StreamSession::preset() const {
    return core_->parts.preset;
}
const StreamEndpoint& StreamSession::endpoint() const {
    return core_->parts.endpoint;
}
PixelBufferRenderer::Size StreamSession::canvas() const {
    return core_->parts.renderer->canvas();
}
StreamClock& StreamSession::clock() {
    return *core_->parts.clock;
}

H264StreamEncoder::FrameHandler StreamSession::encoderFrameHandler() const {
    return [weak = std::weak_ptr<Core>(core_)](EncodedVideoFrame frame) {
        if (auto core = weak.lock()) {
            // Always goes through the queue, even though the encoder calls from elsewhere, because
            // takeEncoded touches state only the queue may use. The lambda is mutable so the frame
            // can be moved out of it.
            core->queue->async([core, frame = std::move(frame)]() mutable {
                core->takeEncoded(std::move(frame));
            });
        }
    };
}

// Set after construction because the encoder is made with this session's frame handler, so the
// session has to exist first.
void StreamSession::setEncoder(std::unique_ptr<H264StreamEncoder> encoder) {
    core_->encoderBox.set(std::shared_ptr<H264StreamEncoder>(std::move(encoder)));
}

void StreamSession::setOnPublisherState(StateHandler handler) {
    core_->onPublisherState.set(std::move(handler));
}

void StreamSession::setStartedAt(double seconds) {
    core_->startedAt = seconds;
}

// Call before submit, which does not check the limit itself. With 3 slots taken the fourth request
// is refused and counted as dropped; after a success, exactly one submit or releaseVideoSlot must
// follow.
bool StreamSession::reserveVideoSlot() {
    const bool reserved = core_->pendingVideo.withLock([](int& n) {
        if (n >= maximumPendingVideo) {
            return false;
        }
        ++n;
        return true;
    });
    if (!reserved) {
        core_->countDropped();
    }
    return reserved;
}

// For a reserved slot that will not be submitted; encodeFrame gives back the submitted ones.
void StreamSession::releaseVideoSlot(bool dropped) {
    core_->pendingVideo.withLock([](int& n) { --n; });
    if (dropped) {
        core_->countDropped();
    }
}

void StreamSession::submit(std::optional<ProgramFrame> frame, std::int64_t timestampMs,
                           bool programAudio) {
    queue_->async([core = core_, frame = std::move(frame), timestampMs, programAudio] {
        core->encodeFrame(frame, timestampMs, programAudio);
    });
}

void StreamSession::shutdown() {
    // The exchange lets only the first call queue the teardown. The flag is visible immediately,
    // so tasks already waiting ahead of close return early instead of encoding.
    const bool already =
        core_->closed.withLock([](bool& closed) { return std::exchange(closed, true); });
    if (already) {
        return;
    }
    queue_->async([core = core_] { core->close(); });
}

void StreamSession::videoEncoded(EncodedVideoFrame frame) {
    encoderFrameHandler()(std::move(frame));
}

void StreamSession::routeAudio(const ProgramAudioBuffer& buffer, double sampleRate,
                               double captureTime) {
    // The fallback time is read here rather than in the task, so waiting in the queue does not
    // shift the sound.
    const double time = std::isfinite(captureTime) ? captureTime : core_->parts.now();
    const bool taken = core_->pendingAudio.withLock([](int& n) {
        if (n >= maximumPendingAudio) {
            return false;
        }
        ++n;
        return true;
    });
    // A buffer refused for a full backlog is not added to the dropped counter, which covers video
    // only.
    if (!taken) {
        return;
    }
    queue_->async([core = core_, buffer, sampleRate, time] {
        core->takeAudio(buffer.view(sampleRate), time);
    });
}

StreamSession::Counters StreamSession::counters() const {
    return core_->counters.get();
}
int StreamSession::pendingVideo() const {
    return core_->pendingVideo.get();
}
StreamAudioSource StreamSession::mode() const {
    return core_->mode.get();
}
std::shared_ptr<StreamPublishing> StreamSession::publisher() const {
    return core_->publisherBox.get();
}
bool StreamSession::isClosed() const {
    return core_->isClosed();
}
void StreamSession::drain() {
    queue_->drain();
}

}  // namespace lumetra
