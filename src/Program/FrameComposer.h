#pragma once

#include "Platform/GPU/ReadbackRing.h"
#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Render/FlashGuard.h"
#include "Render/ProgramFrame.h"

#include <array>
#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

class CameraReceiver;
class CommandBuffer;
class CompositionProvider;
class FlashGuardAnalyzer;
class GPUDevice;
class ImageRenderer;
class SerialQueue;
class StylePipeline;
class Texture;

namespace FlashGuard {
class Controller;
class MeasurementSlot;
}  // namespace FlashGuard

// The one place where a display tick's program picture is made, whoever asks first: the program
// views and the output driver share the composed image of a tick (cache), its composite into a
// texture (rendered once per tick, upright: row 0 is the picture's top row) and the claim of the
// output recording's tick (tap). With the flash guard on, each composite is measured on the GPU in
// its own command buffer and a frame that would flash too often is replaced by the last accepted
// one. Once per tick the frame handed out is read back into a pooled CPU frame through a ring of
// fenced pixel-pack buffers, the rows copied from the mapped buffer on a queue of its own:
// consumers get the newest frame whose copy has finished, so the main thread neither waits for
// the GPU nor copies a frame. Main thread.
class FrameComposer {
public:
    static constexpr std::string_view programContext = "program";

    struct Key {
        std::int64_t tick = 0;
        std::string context;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // device gives the process GPU device (none: images are handed out unchanged).
    explicit FrameComposer(std::function<GPUDevice*()> device = {});
    ~FrameComposer();
    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    static FrameComposer& shared();

    // The composed program image of the tick: the cached one (none included) when the tick is
    // cached, else compose() stored as the tick's.
    template <typename Compose>
    std::optional<Image> programImage(std::int64_t tick, Compose&& compose) {
        if (isKey(cachedKey_, tick, programContext)) {
            return cachedImage_;
        }
        ++compositions_;
        cachedImage_ = compose();
        assignKey(cachedKey_, tick, programContext);
        return cachedImage_;
    }

    // The image to show and publish for the tick: the composed image rendered once per tick into
    // the shared composite texture and handed out as an image of it, with the composed image's
    // extent. None for none; the image unchanged without a GPU, for an extent without area or
    // an infinite one, or when a GPU resource is missing.
    // flashGuard: the guard when it is enabled, else null; bypass: the pipeline's.
    std::optional<Image> compositedImage(std::int64_t tick, std::string_view context,
                                         const std::optional<Image>& image,
                                         FlashGuard::Controller* flashGuard = nullptr,
                                         FlashGuard::Bypass bypass = FlashGuard::Bypass::none);

    // What every consumer of the tick gets: the program composed on a cache miss
    // (ProgramFrameSource), composited, and the newest finished CPU frame of the composite. None
    // when the tick has no picture, and before the first frame has been read back.
    std::optional<ProgramFrame> programFrame(std::int64_t tick,
                                             const std::shared_ptr<CameraReceiver>& receiver,
                                             StylePipeline* styles,
                                             CompositionProvider* compositions);

    // The newest composite read back to memory (as of the last compositedImage or
    // waitForCopies).
    const std::optional<ProgramFrame>& latestFrame() const { return latestFrame_; }
    // Waits until the read-backs' copies queued so far have run and takes their frames. Tests
    // and benchmarks.
    void waitForCopies();

    // True, claiming the tick, when the output recording has not had it yet.
    bool claimTap(std::int64_t tick);
    bool isTapClaimed(std::int64_t tick) const { return isKey(tapKey_, tick, programContext); }

    // The program's content changed: the next consumer composes, renders and feeds the recording
    // again even within the same tick. Images and textures stay.
    void invalidate();

    const std::optional<Key>& cachedKey() const { return cachedKey_; }
    const std::optional<Key>& textureKey() const { return textureKey_; }
    const std::optional<Key>& tapKey() const { return tapKey_; }

    // Counters since construction: programs composed (cache misses), composites rendered,
    // read-backs requested and finished, and read-backs skipped because every buffer was still
    // in flight or every CPU frame in use.
    std::uint64_t compositionCount() const { return compositions_; }
    std::uint64_t compositeCount() const { return composites_; }
    std::uint64_t readbackCount() const { return readbacks_; }
    std::uint64_t readbackDeliveredCount() const { return readbacksDelivered_; }
    std::uint64_t readbackSkippedCount() const { return readbacksSkipped_; }

    // Whether the frame handed out for the last composite was held by the flash guard.
    bool lastCompositeHeld() const { return lastHeld_; }
    const FlashGuard::MeasurementSlot& measurementSlot() const { return *measurementSlot_; }

    static constexpr int readbackBuffers = 3;
    static constexpr int cpuFrames = 8;

private:
    static bool isKey(const std::optional<Key>& key, std::int64_t tick, std::string_view context) {
        return key && key->tick == tick && key->context == context;
    }
    // Reuses the key's string, so steady ticks allocate nothing.
    static void assignKey(std::optional<Key>& key, std::int64_t tick, std::string_view context);
    // The texture as an image of the extent; kept for each of the two textures, so that a
    // steady stream of ticks builds no new image.
    Image wrap(const std::shared_ptr<Texture>& texture, const Rect& extent);
    // Verdict of the newest measurement, after encoding this composite's own.
    FlashGuard::Verdict analyse(FlashGuard::Controller& guard, Texture& target,
                                CommandBuffer& buffer, GPUDevice& device);
    void observeUnmeasured(FlashGuard::Controller* guard, FlashGuard::Bypass bypass);
    // A composite's command buffer finished: reads back the newest shown frame whose rendering
    // is done and whose texture still holds it, so that the copy never waits for the GPU.
    void compositeFinished(std::int64_t serial, bool completed);
    // Hands a finished read-back's rows to the copy queue; its buffer stays kept until the copy
    // has been taken.
    void deliver(const Readback& readback);
    // Takes the copies that have finished: the newest becomes the latest frame, their buffers go
    // back to the ring.
    void takeFinishedCopies();

    std::function<GPUDevice*()> device_;
    std::unique_ptr<ImageRenderer> renderer_;
    GPUDevice* rendererDevice_ = nullptr;

    std::optional<Key> cachedKey_;
    std::optional<Image> cachedImage_;
    // A composite texture and what it holds: the composite's number, whether it was shown, and
    // the tick and extent it was shown for.
    struct Surface {
        std::shared_ptr<Texture> texture;
        std::int64_t serial = 0;
        bool shown = false;
        std::int64_t tick = 0;
        Rect extent;
    };
    // The frame handed out, and the render target of the next composite. Each composite goes
    // into the candidate and the two change places when it is accepted, so the shown frame stays
    // intact for its read-back while the next tick renders.
    Surface composited_;
    Surface candidate_;
    struct Wrapped {
        const Texture* texture = nullptr;
        Rect extent;
        Image image;
    };
    std::array<Wrapped, 2> wrapped_;
    bool hasAcceptedFrame_ = false;
    std::optional<Key> textureKey_;
    double textureWidth_ = 0;
    double textureHeight_ = 0;
    std::optional<Key> tapKey_;

    // Flash guard.
    std::unique_ptr<FlashGuardAnalyzer> flashAnalyzer_;
    bool flashAnalyzerFailed_ = false;
    std::shared_ptr<FlashGuard::MeasurementSlot> measurementSlot_;
    std::int64_t analysisFrameIndex_ = 0;
    // By analysis frame index modulo 4: whether that frame was shown.
    std::array<bool, 4> candidateEmitted_{true, true, true, true};
    bool lastVerdictHold_ = false;
    bool lastHeld_ = false;

    // Read-back: composites are numbered; the newest shown one read back (or asked for).
    std::int64_t compositeSerial_ = 0;
    std::int64_t readRequestedSerial_ = 0;
    int compositesInFlight_ = 0;
    // Requests by serial modulo 4 (at most three in flight).
    struct PendingRead {
        std::int64_t tick = 0;
        Rect extent;
    };
    std::array<PendingRead, 4> pendingReads_;
    std::int64_t readSerial_ = 0;
    PixelBufferPool framePool_{cpuFrames, PixelFormat::rgba};
    std::unique_ptr<ReadbackRing> readback_;
    std::optional<ProgramFrame> latestFrame_;
    // One copy per ring buffer. The main thread fills a copy and queues it (copying), the queue
    // copies the rows and marks it done, the main thread takes it (idle again).
    struct Copy {
        enum State : int { idle, copying, done };
        std::atomic<int> state{idle};
        const std::byte* from = nullptr;
        std::size_t rowBytes = 0;
        int height = 0;
        int slot = -1;
        std::int64_t request = 0;
        std::shared_ptr<PixelBuffer> pixels;
        PendingRead read;
    };
    std::array<Copy, readbackBuffers> copies_;
    std::int64_t latestRequest_ = 0;
    // Last: destroyed first, it runs the copies queued and joins before the ring frees the
    // buffers they read.
    std::unique_ptr<SerialQueue> copyQueue_;

    std::uint64_t compositions_ = 0;
    std::uint64_t composites_ = 0;
    std::uint64_t readbacks_ = 0;
    std::uint64_t readbacksDelivered_ = 0;
    std::uint64_t readbacksSkipped_ = 0;
};

}  // namespace lumetra
