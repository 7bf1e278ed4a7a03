/*
 * Runs an H264Encoder on a thread of its own, fed through a fixed set of reusable picture slots. A
 * slot index moves from free_ to encode, which converts into the slot unlocked, then through
 * handed_ to run, which encodes it and puts the index back in free_. One mutex and one condition
 * variable cover these moves and the stop, cancel and failure states. The first encoding failure
 * is kept and returned by later calls.
 */
#include "Platform/Media/H264EncodePipeline.h"

#include "Platform/Media/FFmpegError.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <utility>

namespace lumetra {

std::expected<std::unique_ptr<H264EncodePipeline>, EncoderError> H264EncodePipeline::make(
    const H264EncoderSettings& settings, H264Encoder::PacketSink sink, int depth) {
    if (depth < 1) {
        return std::unexpected(invalidInput("an encode pipeline needs room for a picture"));
    }
    // Optional so that the thread below can fill it in; the join makes the result visible here
    // before it is read.
    std::optional<std::expected<std::unique_ptr<H264Encoder>, EncoderError>> made;
    if (settings.niceness) {
        // libx264's threads start in the open and keep the nice value of the thread opening it.
        std::thread([&] {
            ::setpriority(PRIO_PROCESS, 0, *settings.niceness);
            made = H264Encoder::make(settings);
        }).join();
    } else {
        made = H264Encoder::make(settings);
    }
    auto& encoder = *made;
    if (!encoder) {
        return std::unexpected(encoder.error());
    }
    std::vector<H264PlanarPicture> slots;
    for (int i = 0; i < depth; ++i) {
        auto slot = (*encoder)->makePlanarPicture();
        if (!slot) {
            return std::unexpected(slot.error());
        }
        slots.push_back(std::move(*slot));
    }
    return std::unique_ptr<H264EncodePipeline>(
        new H264EncodePipeline(std::move(*encoder), std::move(sink), std::move(slots)));
}

H264EncodePipeline::H264EncodePipeline(std::unique_ptr<H264Encoder> encoder,
                                       H264Encoder::PacketSink sink,
                                       std::vector<H264PlanarPicture> slots)
    : encoder_(std::move(encoder)), sink_(std::move(sink)), slots_(std::move(slots)) {
    // Filled backwards because encode takes from the back: a depth of 2 gives {1, 0}, and slot 0
    // is used first.
    for (std::size_t i = slots_.size(); i-- > 0;) {
        free_.push_back(i);
    }
    // Started in the body, after every member run reads has been set up.
    thread_ = std::thread([this] { run(); });
}

H264EncodePipeline::~H264EncodePipeline() {
    {
        // Setting the flag under the lock keeps run from missing it between testing its condition
        // and going to sleep.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::expected<void, EncoderError> H264EncodePipeline::encode(const PackedPixels& picture,
                                                             std::int64_t pts, bool forceKeyFrame) {
    std::size_t slot = 0;
    {
        std::unique_lock lock(lock_);
        if (failure_) {
            return std::unexpected(*failure_);
        }
        if (cancelled_) {
            return {};
        }
        if (flushed_) {
            return std::unexpected(invalidInput("the H.264 encoder was already flushed"));
        }
        // encodeConverted makes the same test, but a refusal there would land in failure_ and end
        // the pipeline's use. Here it costs this one call.
        if (lastPts_ && pts <= *lastPts_) {
            return std::unexpected(invalidInput(
                fmt::format("picture time {} is not later than the previous {}", pts, *lastPts_)));
        }
        if (free_.empty()) {
            ++waitsForEncoder_;
            // Failure and cancellation also end the wait, so the caller is not held up for a slot
            // it would no longer use.
            changed_.wait(lock, [this] { return !free_.empty() || cancelled_ || failure_; });
            if (failure_) {
                return std::unexpected(*failure_);
            }
            if (cancelled_) {
                return {};
            }
        }
        slot = free_.back();
        free_.pop_back();
    }
    // The slot is this thread's until handed over: the conversion runs beside the encoding.
    auto converted = encoder_->convert(picture, slots_[slot]);
    {
        std::lock_guard guard(lock_);
        // cancel may have come during the conversion. The slot then goes back unused and the call
        // still reports success, as converted holds no error.
        if (!converted || cancelled_) {
            free_.push_back(slot);
            return converted;
        }
        handed_.push_back({slot, pts, forceKeyFrame});
        // Moved on only at the handover, so the time of a picture whose conversion failed can be
        // used again.
        lastPts_ = pts;
    }
    changed_.notify_all();
    return {};
}

void H264EncodePipeline::run() {
    // On Linux, process id 0 here means the calling thread alone, so the rest of the process keeps
    // its priority.
    if (const auto niceness = encoder_->settings().niceness) {
        ::setpriority(PRIO_PROCESS, 0, *niceness);
    }
    std::unique_lock lock(lock_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
        // Reached empty only when stopping. With two pictures still waiting at that point, both
        // are encoded before the thread ends.
        if (handed_.empty()) {
            return;
        }
        const Handed next = handed_.front();
        handed_.pop_front();
        encoding_ = true;
        // Unlocked while encoding, so that encode can convert the next picture and cancel can
        // return at once. The slot is in neither list meanwhile, so no other thread picks it.
        lock.unlock();
        auto encoded =
            encoder_->encodeConverted(slots_[next.slot], next.pts, next.forceKeyFrame, sink_);
        lock.lock();
        encoding_ = false;
        free_.push_back(next.slot);
        // Keeps the first error. Pictures already waiting are still tried, and their slots come
        // back either way.
        if (!encoded && !failure_) {
            failure_ = encoded.error();
        }
        changed_.notify_all();
    }
}

std::expected<void, EncoderError> H264EncodePipeline::finish() {
    std::unique_lock lock(lock_);
    // An empty queue is not enough: a picture leaves handed_ before it is encoded, and encoding_
    // covers that gap.
    changed_.wait(lock, [this] { return handed_.empty() && !encoding_; });
    if (failure_) {
        return std::unexpected(*failure_);
    }
    return {};
}

std::expected<void, EncoderError> H264EncodePipeline::flush() {
    if (auto finished = finish(); !finished) {
        return finished;
    }
    {
        std::lock_guard guard(lock_);
        // A second flush, or one after cancel, succeeds without sending anything to the sink.
        if (flushed_ || cancelled_) {
            return {};
        }
        flushed_ = true;
    }
    // The encoding thread is idle and stays so: nothing more is handed over.
    return encoder_->flush(sink_);
}

void H264EncodePipeline::cancel() {
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        // Slots of dropped pictures return to free_ here; the one being encoded is returned by
        // run.
        for (const Handed& dropped : handed_) {
            free_.push_back(dropped.slot);
        }
        handed_.clear();
    }
    changed_.notify_all();
}

}  // namespace lumetra
