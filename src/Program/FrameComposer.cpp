/*
 * Renders the program image once per tick into one of two textures, decides with the flash guard
 * whether the new picture or the last accepted one is shown, and brings shown pictures back to CPU
 * memory. compositedImage draws and commits; when the GPU is done, compositeFinished requests a
 * read-back, deliver hands its bytes to a copy queue, and takeFinishedCopies publishes the newest
 * copy as latestFrame_. The result of programFrame therefore trails the tick being drawn. Serial
 * numbers tie each stage to the composite it belongs to.
 */
#include "Program/FrameComposer.h"

#include "Diagnostics/GPUErrorMonitor.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Program/ProgramFrameSource.h"
#include "Render/FlashGuardAnalyzer.h"
#include "Render/FlashGuardController.h"
#include "Render/FlashGuardMeasurementSlot.h"
#include "Render/GLRenderContext.h"

#include <cmath>
#include <cstring>

namespace lumetra {

namespace {

// Halves away from zero, at least one pixel.
int texturePixels(double size) {
    return std::max(1, int(std::round(size)));
}

}  // namespace

// The device function is kept and asked again at each use, so the device need not exist yet. The
// measurement slot is made up front because it is reset before there is an analyzer to share it
// with.
FrameComposer::FrameComposer(std::function<GPUDevice*()> device)
    : device_(std::move(device)),
      measurementSlot_(std::make_shared<FlashGuard::MeasurementSlot>()) {
    if (!device_) {
        device_ = [] { return GLRenderContext::device(); };
    }
}

FrameComposer::~FrameComposer() {
    // The composites' completed handlers point here; let them run while it still stands.
    if (compositesInFlight_ > 0) {
        if (GPUDevice* device = device_()) {
            device->commandQueue().waitUntilAllCompleted();
        }
    }
    // Queued copies hold bare pointers into copies_ and the read-back memory, so the queue goes
    // before the other members are destroyed.
    copyQueue_.reset();
}

FrameComposer& FrameComposer::shared() {
    // Allocated and never deleted, so the destructor does not run at process exit, when the GPU
    // device may already be gone.
    static FrameComposer* const composer = new FrameComposer();
    return *composer;
}

// Fills an existing key in place, so its context string can reuse its storage from tick to tick.
void FrameComposer::assignKey(std::optional<Key>& key, std::int64_t tick,
                              std::string_view context) {
    if (!key) {
        key.emplace();
    }
    key->tick = tick;
    key->context.assign(context);
}

// Gives true to the caller that takes the tick and notes it in tapKey_, which invalidate clears.
bool FrameComposer::claimTap(std::int64_t tick) {
    if (isTapClaimed(tick)) {
        return false;
    }
    assignKey(tapKey_, tick, programContext);
    return true;
}

// Composites the tick, then returns the newest picture that has reached CPU memory. That is
// normally an earlier one: a call for tick 10 may return the picture of tick 8, and the frame
// carries its own tick and extent.
std::optional<ProgramFrame> FrameComposer::programFrame(
    std::int64_t tick, const std::shared_ptr<CameraReceiver>& receiver, StylePipeline* styles,
    CompositionProvider* compositions) {
    const auto image = programImage(tick, [&] {
        return ProgramFrameSource::composeProgramImage(receiver, styles, compositions);
    });
    FlashGuard::Controller* guard =
        styles && styles->flashGuard().isEnabled() ? &styles->flashGuard() : nullptr;
    const auto bypass = styles ? styles->flashGuardBypass() : FlashGuard::Bypass::none;
    // Called for its effects, the drawing and the collecting of finished copies; the image itself
    // is not used here.
    if (!compositedImage(tick, programContext, image, guard, bypass)) {
        return std::nullopt;
    }
    return latestFrame_;
}

// Clears only the keys, so the next call for the same tick draws again. The textures, the last
// accepted frame and the guard's state stay, and a held picture can still be shown.
void FrameComposer::invalidate() {
    cachedKey_.reset();
    textureKey_.reset();
    tapKey_.reset();
}

// Remembers one image per texture, so handing out the same surface again with the same extent
// builds no new image chain.
Image FrameComposer::wrap(const std::shared_ptr<Texture>& texture, const Rect& extent) {
    for (const Wrapped& w : wrapped_) {
        if (w.texture == texture.get() && w.extent == extent) {
            return w.image;
        }
    }
    // Keeps the other texture's entry. A cached image holds its texture, so a texture's address
    // is never reused while an entry names it.
    const Texture* other = texture.get() == composited_.texture.get() ? candidate_.texture.get()
                                                                      : composited_.texture.get();
    Wrapped& slot = wrapped_[0].texture == other ? wrapped_[1] : wrapped_[0];
    // The texture image starts at the origin and has whole pixels, so it is moved to the extent's
    // corner and cropped to its exact size: an extent 100.6 wide is drawn into 101 pixels and cut
    // back to 100.6.
    slot = {texture.get(), extent,
            Image::fromTopDownTexture(texture)
                .transformed(AffineTransform::translation(extent.minX(), extent.minY()))
                .cropped(extent)};
    return slot.image;
}

// Gives nothing only when there is no image. Without a device, a usable extent or a texture, the
// image is returned unrendered and neither the guard nor the read-back sees it. Otherwise the
// result wraps the texture to show, which after a hold is the previous picture.
std::optional<Image> FrameComposer::compositedImage(std::int64_t tick, std::string_view context,
                                                    const std::optional<Image>& image,
                                                    FlashGuard::Controller* flashGuard,
                                                    FlashGuard::Bypass bypass) {
    if (!image) {
        return std::nullopt;
    }
    GPUDevice* device = device_();
    if (!device) {
        return image;
    }
    // Done before the cache check, so latestFrame_ advances even on a repeated call for the same
    // tick.
    takeFinishedCopies();
    const Rect extent = image->extent();
    if (!std::isfinite(extent.width) || !std::isfinite(extent.height) || !(extent.width > 0) ||
        !(extent.height > 0) || extent.isInfinite()) {
        return image;
    }
    // A second request for the tick returns the same surface, held or not, and the guard is not
    // fed twice. The sizes compared are the unrounded ones; the origin may differ, since wrap
    // places the texture by the current extent.
    if (isKey(textureKey_, tick, context) && composited_.texture && textureWidth_ == extent.width &&
        textureHeight_ == extent.height) {
        return wrap(composited_.texture, extent);
    }
    const int width = texturePixels(extent.width), height = texturePixels(extent.height);
    if (!composited_.texture || textureWidth_ != extent.width || textureHeight_ != extent.height) {
        // A new size starts the guard afresh: its first frame is shown whatever the verdict.
        composited_ = {Texture::make(width, height, TextureFormat::rgba8)};
        candidate_ = {};
        hasAcceptedFrame_ = false;
        measurementSlot_->reset();
        lastVerdictHold_ = false;
        textureWidth_ = extent.width;
        textureHeight_ = extent.height;
    }
    // Needed on first use and after a size change only. Afterwards the two textures trade places
    // at each accepted frame, so no new ones are made.
    if (!candidate_.texture && composited_.texture) {
        candidate_ = {Texture::make(width, height, TextureFormat::rgba8)};
    }
    const std::shared_ptr<Texture> target = candidate_.texture;
    if (!target) {
        return image;
    }
    // A renderer is tied to the device it was built for.
    if (!renderer_ || rendererDevice_ != device) {
        renderer_ = std::make_unique<ImageRenderer>(*device);
        rendererDevice_ = device;
    }

    CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("shared-composite");
    // Moved to the origin and turned upside down: the texture's first row is the picture's top
    // row, so that a read-back of it is upright.
    const double h = target->height();
    // For an extent starting at (10, 20) and h = 1080, a point at y = 1100, the top edge, moves to
    // 1080 and then to row 0, while y = 20 ends at 1080.
    const Image placed =
        image->transformed(AffineTransform::translation(-extent.minX(), -extent.minY())
                               .then(AffineTransform{1, 0, 0, -1, 0, h}));
    renderer_->render(placed, *target, Rect{0, 0, double(target->width()), h});
    // One composite a tick: the device's pooled textures age here, so what a look left
    // behind (its sizes and formats) is deleted once it has lain idle long enough.
    device->texturePool().endFrame();
    const std::int64_t serial = ++compositeSerial_;
    candidate_.serial = serial;
    // Until the verdict is known the composite counts as not shown, which keeps compositeFinished
    // from reading it back.
    candidate_.shown = false;
    ++compositesInFlight_;
    // Two words: the handler fits std::function's own storage, so a tick allocates nothing.
    buffer.addCompletedHandler([this, serial](const CommandBuffer& finished) {
        GPUErrorMonitor::shared().countProgramFrame();
        --compositesInFlight_;
        compositeFinished(serial, finished.status() == CommandBufferStatus::completed);
    });
    ++composites_;

    bool hold = false;
    const bool measured = flashGuard && flashGuard->isEnabled() &&
                          bypass == FlashGuard::Bypass::none && !flashAnalyzerFailed_;
    if (measured) {
        hold = analyse(*flashGuard, *target, buffer, *device) == FlashGuard::Verdict::hold;
    }
    // Also covers the frame on which analyse fails to make the analyzer; from the next frame on
    // flashAnalyzerFailed_ makes measured false.
    if (!measured || !flashAnalyzer_) {
        observeUnmeasured(flashGuard, bypass);
    }
    // Comes after analyse, because the measurement is encoded into the same buffer as the drawing.
    buffer.commit();

    assignKey(textureKey_, tick, context);
    // Held: the last accepted frame is handed out again; the new composite stays a candidate.
    lastHeld_ = hold && hasAcceptedFrame_;
    if (!lastHeld_) {
        candidate_.shown = true;
        candidate_.tick = tick;
        candidate_.extent = extent;
        // The surface swapped out keeps its serial and shown mark, so it can still be read back
        // until the next composite claims it as its target.
        std::swap(composited_, candidate_);
        hasAcceptedFrame_ = true;
    }
    return wrap(composited_.texture, extent);
}

// Decides about the current frame from the newest measurement that has arrived, which belongs to
// an earlier frame. When none has arrived the last verdict stands. The current frame's own
// measurement is then encoded for a later call.
FlashGuard::Verdict FrameComposer::analyse(FlashGuard::Controller& guard, Texture& target,
                                           CommandBuffer& buffer, GPUDevice& device) {
    if (!flashAnalyzer_) {
        flashAnalyzer_ = FlashGuardAnalyzer::make(device, measurementSlot_);
        if (!flashAnalyzer_) {
            flashAnalyzerFailed_ = true;
            return FlashGuard::Verdict::accept;
        }
    }
    bool hold = lastVerdictHold_;
    if (auto reading = measurementSlot_->takeNew()) {
        // Measurements arrive frames late: the detector is told whether that frame was shown.
        const bool emitted = candidateEmitted_[std::size_t(reading->frameIndex % 4)];
        const double now = guard.now();
        hold = guard.gate.detector.observe(reading->luma, reading->red, now, true, true, emitted) ==
               FlashGuard::Verdict::hold;
        if (hold) {
            ++guard.gate.heldFrames;
            guard.gate.lastHoldAt = now;
        }
        guard.refreshMode(now);
    }
    ++analysisFrameIndex_;
    flashAnalyzer_->encode(target, buffer, analysisFrameIndex_);
    lastVerdictHold_ = hold;
    // A held frame is still shown when nothing has been accepted yet. This has to match the rule
    // for lastHeld_ in compositedImage, or the detector would be told the wrong thing about the
    // frame.
    candidateEmitted_[std::size_t(analysisFrameIndex_ % 4)] = hold ? !hasAcceptedFrame_ : true;
    return hold ? FlashGuard::Verdict::hold : FlashGuard::Verdict::accept;
}

void FrameComposer::observeUnmeasured(FlashGuard::Controller* guard, FlashGuard::Bypass bypass) {
    // Otherwise an old hold would carry over to the first frame after measuring resumes.
    lastVerdictHold_ = false;
    if (!guard) {
        return;
    }
    // Drops a waiting measurement, so that one taken before the gap is not judged after it.
    measurementSlot_->reset();
    if (!guard->isEnabled()) {
        return;
    }
    const double now = guard->now();
    if (bypass == FlashGuard::Bypass::blackout) {
        // A cut to black counts as darkening.
        guard->gate.detector.observe(FlashGuard::blackoutGrid, 0, now, false, false, true);
    }
    guard->refreshMode(now);
}

// Reads back the newest shown surface that is finished and not yet requested. If 7 was shown and 8
// was held, the end of 8 can still pick 7, but 8 itself is skipped because it is not marked shown;
// once 7 has been requested, nothing is left to read.
void FrameComposer::compositeFinished(std::int64_t serial, bool completed) {
    if (!completed) {
        return;
    }
    // Composites finish in order, so every composite up to this one has been rendered. A
    // texture that holds a later one is still being drawn and is not read.
    const Surface* newest = nullptr;
    for (const Surface* surface : {&composited_, &candidate_}) {
        if (surface->texture && surface->shown && surface->serial <= serial &&
            surface->serial > readRequestedSerial_ &&
            (!newest || surface->serial > newest->serial)) {
            newest = surface;
        }
    }
    GPUDevice* device = device_();
    if (!newest || !device) {
        return;
    }
    // Buffers whose copies are done go back to the ring before it is asked for one.
    takeFinishedCopies();
    if (!readback_) {
        readback_ = std::make_unique<ReadbackRing>(
            readbackBuffers, [this](const Readback& readback) { deliver(readback); });
    }
    // The number is taken over only if the read is queued. A refused read changes neither
    // readSerial_ nor readRequestedSerial_, so the same surface can be tried again when a later
    // composite finishes.
    const std::int64_t request = readSerial_ + 1;
    CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("shared-composite");
    const Texture& texture = *newest->texture;
    const bool queued =
        readback_->readTexture(buffer, texture, 0, 0, texture.width(), texture.height(),
                               ReadbackFormat::rgba8, {request, 0});
    buffer.commit();
    if (!queued) {
        ++readbacksSkipped_;
        return;
    }
    readSerial_ = request;
    // Remembers which tick and extent the request stands for; deliver finds them again through the
    // request number in the tag.
    pendingReads_[std::size_t(request % 4)] = {newest->tick, newest->extent};
    readRequestedSerial_ = newest->serial;
    ++readbacks_;
}

// Starts the copy from a finished read-back into a pooled pixel buffer. The ring's slot number is
// also the index into copies_, so it is checked before use.
void FrameComposer::deliver(const Readback& readback) {
    if (!readback.succeeded || readback.slot < 0 || readback.slot >= readbackBuffers) {
        return;
    }
    Copy& copy = copies_[std::size_t(readback.slot)];
    // A slot that is not idle still belongs to a running or uncollected copy and must not be
    // overwritten.
    if (copy.state.load(std::memory_order_acquire) != Copy::idle) {
        return;
    }
    std::shared_ptr<PixelBuffer> pixels = framePool_.acquire(readback.width, readback.height);
    if (!pixels) {
        ++readbacksSkipped_;
        return;
    }
    if (!copyQueue_) {
        copyQueue_ = std::make_unique<SerialQueue>("com.korrin.lumetra.program-readback");
    }
    // Keeps the ring from reusing the buffer while the copy queue reads it; takeFinishedCopies
    // releases it.
    readback_->keep(readback);
    copy.from = reinterpret_cast<const std::byte*>(readback.bytes.data());
    copy.rowBytes = readback.rowBytes;
    copy.height = readback.height;
    copy.slot = readback.slot;
    copy.request = readback.tag.index;
    copy.pixels = std::move(pixels);
    copy.read = pendingReads_[std::size_t(readback.tag.index % 4)];
    // Stored last, after the plain fields the task needs have been filled in.
    copy.state.store(Copy::copying, std::memory_order_release);
    // One pointer: the task allocates nothing.
    Copy* job = &copy;
    copyQueue_->async([job] {
        // The texture holds the picture upside down, so its rows, bottom first, are the
        // picture's rows from the top.
        PixelBuffer& pixels = *job->pixels;
        const std::size_t stride = std::size_t(pixels.stride());
        // With equal strides one memcpy does it; otherwise each row is placed separately, since
        // the padding differs.
        if (stride == job->rowBytes) {
            std::memcpy(pixels.data(), job->from, job->rowBytes * std::size_t(job->height));
        } else {
            for (std::size_t y = 0; y < std::size_t(job->height); ++y) {
                std::memcpy(pixels.data() + y * stride, job->from + y * job->rowBytes,
                            job->rowBytes);
            }
        }
        // The release store pairs with the acquire load in takeFinishedCopies, so whoever sees
        // done also sees the copied pixels. The task must not touch the slot after it.
        job->state.store(Copy::done, std::memory_order_release);
    });
}

// Collects the copies that are done, publishes the newest and frees all their slots.
void FrameComposer::takeFinishedCopies() {
    std::array<Copy*, readbackBuffers> finished{};
    std::size_t count = 0;
    Copy* newest = nullptr;
    for (Copy& copy : copies_) {
        if (copy.state.load(std::memory_order_acquire) != Copy::done) {
            continue;
        }
        finished[count++] = &copy;
        ++readbacksDelivered_;
        // Keeps frames from going backwards: with latestRequest_ at 5 and requests 6 and 7 done, 7
        // is published and 6 only freed.
        if (copy.request > latestRequest_ && (!newest || copy.request > newest->request)) {
            newest = &copy;
        }
    }
    if (newest) {
        latestRequest_ = newest->request;
        latestFrame_ = ProgramFrame{newest->pixels, newest->read.tick, newest->read.extent};
    }
    // Runs after latestFrame_ has taken its own reference to the pixels, since the slot's
    // reference is dropped here. The slot turns idle last, because deliver may fill it again from
    // then on.
    for (std::size_t i = 0; i < count; ++i) {
        if (readback_) {
            readback_->release(finished[i]->slot);
        }
        finished[i]->pixels.reset();
        finished[i]->state.store(Copy::idle, std::memory_order_relaxed);
    }
}

// Waits for copies already on the queue, not for read-backs the GPU has still to finish.
void FrameComposer::waitForCopies() {
    if (copyQueue_) {
        copyQueue_->drain();
    }
    takeFinishedCopies();
}

}  // namespace lumetra
