/*
 * Feeds published frames into a PipeWire output stream from a dedicated loop thread. publish
 * leaves a frame in the single slot pending_ and signals the wake event; its handler then offers a
 * changed size, triggers a cycle if a consumer is streaming, or drops the frame. A triggered cycle
 * runs the process callback, which takes the frame from the slot and copies it into a dequeued
 * buffer. pendingMutex_ guards the slot and stopped_, while the stream, core and wake event are
 * made and destroyed under the thread loop's lock.
 */
#include "Platform/Media/PipeWireVideoSource.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumetra {

// The callbacks receive a pointer to this struct and the hooks are linked into PipeWire's listener
// lists, so it must stay at one address until stop has removed them.
struct PipeWireVideoSource::Impl {
    PipeWireVideoSource* owner = nullptr;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_source* wake = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    // The negotiated size (loop thread).
    int width = 0;
    int height = 0;
    int stride = 0;
    // The size the format was last offered at (loop thread).
    int offeredWidth = 0;
    int offeredHeight = 0;
};

namespace {

// BGRx at the size, a variable rate up to 60 a second.
const spa_pod* buildFormat(spa_pod_builder& b, int width, int height) {
    // The pod is written into the builder's memory and the returned pointer points there, so the
    // caller's buffer must outlive its use.
    spa_pod_frame object;
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_rectangle(&b, std::uint32_t(width), std::uint32_t(height));
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    // A rate of 0/1 announces a variable rate; maxFramerate below carries the ceiling.
    spa_pod_builder_fraction(&b, 0, 1);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_maxFramerate, 0);
    spa_pod_builder_fraction(&b, 60, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Describes the memory for one negotiated size: a row of 1920 pixels has a stride of 7680, so with
// 1080 rows a buffer holds 8294400 bytes in a single block.
const spa_pod* buildBuffers(spa_pod_builder& b, int stride, int height) {
    spa_pod_frame object;
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    // A range, so that a consumer asking for more buffers (pipewiresrc wants 8) still links.
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_frame range;
    spa_pod_builder_push_choice(&b, &range, SPA_CHOICE_Range, 0);
    // A range choice lists its default first, then the minimum and the maximum: 8 preferred, 2 to
    // 16 accepted.
    spa_pod_builder_int(&b, 8);
    spa_pod_builder_int(&b, 2);
    spa_pod_builder_int(&b, 16);
    spa_pod_builder_pop(&b, &range);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(&b, 1);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
    spa_pod_builder_int(&b, stride * height);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
    spa_pod_builder_int(&b, stride);
    // Shared memory the consumer's process can map.
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
    // The data type is a bit mask with one bit per SPA_DATA type, hence the shift.
    spa_pod_builder_int(&b, 1 << SPA_DATA_MemFd);
    spa_pod_builder_pop(&b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// pw_init has to precede the other PipeWire calls; the flag keeps it to one call from here, even
// when several sources start at the same time.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

PipeWireVideoSource::PipeWireVideoSource() : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
}

// Ends the source's use of a frame. An empty optional is left alone, and the optional is empty
// afterwards, so a second call cannot lower the counter twice. publish and stop call this too, so
// the counter can also drop on their thread.
void PipeWireVideoSource::release(std::optional<Frame>& frame) {
    if (frame) {
        if (frame->inFlight) {
            // The release half orders the pixel reads before the decrement, so a producer that
            // loads the counter with acquire sees them finished.
            frame->inFlight->fetch_sub(1, std::memory_order_acq_rel);
        }
        frame.reset();
    }
}

namespace {

void convertRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t v;
        // memcpy needs no 4-byte alignment. Bytes 11 22 33 44 load as 0x44332211, become
        // 0xff112233 and are stored as 33 22 11 ff.
        std::memcpy(&v, in + 4 * x, 4);
        // Bytes R G B A in, B G R x out (little-endian words).
        const std::uint32_t w =
            0xff000000u | ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
        std::memcpy(out + 4 * x, &w, 4);
    }
}

}  // namespace

void PipeWireVideoSource::convertRGBAToBGRx(const std::uint8_t* rgba, int sourceStride,
                                            std::uint8_t* bgrx, int destinationStride, int width,
                                            int height) {
    for (int y = 0; y < height; ++y) {
        // The row number is widened before multiplying, so the offset of a late row does not
        // overflow an int.
        convertRow(rgba + std::ptrdiff_t(y) * sourceStride,
                   bgrx + std::ptrdiff_t(y) * destinationStride, width);
    }
}

void PipeWireVideoSource::fill(const Frame& frame, std::uint8_t* bgrx, int destinationStride) {
    // Without pixels both limits are 0, so the loop below paints the whole frame.
    const int w = frame.rgba ? std::min(frame.width, frame.sourceWidth) : 0;
    const int h = frame.rgba ? std::min(frame.height, frame.sourceHeight) : 0;
    if (w > 0 && h > 0) {
        convertRGBAToBGRx(frame.rgba, frame.stride, bgrx, destinationStride, w, h);
    }
    // Black, opaque, where the source does not reach.
    static constexpr std::uint8_t black[4] = {0, 0, 0, 0xff};
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = bgrx + std::ptrdiff_t(y) * destinationStride;
        // Rows the source covers start at its right edge, rows below it at column 0: a 2 x 2
        // source in a 4 x 3 frame leaves columns 2 and 3 of rows 0 and 1, and all of row 2, to be
        // painted.
        for (int x = y < h ? w : 0; x < frame.width; ++x) {
            std::memcpy(row + 4 * x, black, 4);
        }
    }
}

// Builds the loop, context, core, stream and wake event in that order. On a failure the unique_ptr
// destroys the half-built source, and its destructor releases through stop whatever exists so far.
std::expected<std::unique_ptr<PipeWireVideoSource>, std::string> PipeWireVideoSource::start(
    const std::string& nodeName, int width, int height, std::function<void()> onLost) {
    initOnce();
    std::unique_ptr<PipeWireVideoSource> source(new PipeWireVideoSource());
    Impl& impl = *source->impl_;
    source->onLost_ = std::move(onLost);
    impl.loop = pw_thread_loop_new("pipewire-src", nullptr);
    if (impl.loop == nullptr) {
        return std::unexpected("no PipeWire loop");
    }
    impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
    if (impl.context == nullptr) {
        return std::unexpected("no PipeWire context");
    }
    if (pw_thread_loop_start(impl.loop) < 0) {
        return std::unexpected("the PipeWire loop did not start");
    }
    // The thread is already running; holding its lock keeps the callbacks out until the setup is
    // complete. The failure paths below unlock before returning, because stop joins the thread and
    // that must happen without the lock.
    pw_thread_loop_lock(impl.loop);
    impl.core = pw_context_connect(impl.context, nullptr, 0);
    if (impl.core == nullptr) {
        // Saved first, because unlocking may change errno.
        const int error = errno;
        pw_thread_loop_unlock(impl.loop);
        return std::unexpected(std::string("no PipeWire daemon: ") + std::strerror(error));
    }

    // The listener keeps a pointer to this table, so it is static and shared by all sources; the
    // source concerned arrives through data.
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = [](void* data, std::uint32_t id, int, int res, const char*) {
            auto* impl = static_cast<Impl*>(data);
            // The daemon went away (or refused us): the node is gone with it.
            if (id == PW_ID_CORE && (res == -EPIPE || res == -ECONNRESET || res == -EACCES)) {
                impl->owner->streaming_.store(false, std::memory_order_release);
                // The exchange lets onLost_ run at most once, however many errors arrive. As it
                // runs on the loop thread, it must not call stop, which joins that thread.
                if (!impl->owner->lost_.exchange(true) && impl->owner->onLost_) {
                    impl->owner->onLost_();
                }
            }
        };
        return events;
    }();
    pw_core_add_listener(impl.core, &impl.coreListener, &coreEvents, &impl);

    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, nodeName.c_str(),
        PW_KEY_NODE_DESCRIPTION, nodeName.c_str(), PW_KEY_MEDIA_NAME, nodeName.c_str(), nullptr);
    // The stream takes ownership of props, so they are not freed here.
    impl.stream = pw_stream_new(impl.core, nodeName.c_str(), props);
    if (impl.stream == nullptr) {
        pw_thread_loop_unlock(impl.loop);
        return std::unexpected("the PipeWire stream could not be made");
    }

    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
            auto* impl = static_cast<Impl*>(data);
            // Any state other than streaming, a pause included, clears the flag, and the wake
            // handler then drops frames instead of triggering a cycle.
            impl->owner->streaming_.store(state == PW_STREAM_STATE_STREAMING,
                                          std::memory_order_release);
        };
        events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
            auto* impl = static_cast<Impl*>(data);
            // A null param means the format was cleared, which leaves no size to prepare buffers
            // for.
            if (param == nullptr || id != SPA_PARAM_Format) {
                return;
            }
            spa_video_info_raw info{};
            if (spa_format_video_raw_parse(param, &info) < 0) {
                return;
            }
            // The process callback checks frames against this size, so it has to be the one the
            // consumer agreed to, not the one last offered.
            impl->width = int(info.size.width);
            impl->height = int(info.size.height);
            impl->stride = impl->width * 4;
            std::uint8_t buffer[512];
            spa_pod_builder b{};
            spa_pod_builder_init(&b, buffer, sizeof(buffer));
            const spa_pod* params[] = {buildBuffers(b, impl->stride, impl->height)};
            pw_stream_update_params(impl->stream, params, 1);
        };
        events.process = [](void* data) {
            auto* impl = static_cast<Impl*>(data);
            PipeWireVideoSource& self = *impl->owner;
            std::optional<Frame> frame;
            {
                // Swapping the frame out leaves the slot empty, so publish can refill it while the
                // copy below runs without the mutex.
                std::lock_guard guard(self.pendingMutex_);
                frame.swap(self.pending_);
            }
            if (!frame) {
                return;
            }
            pw_buffer* buffer = pw_stream_dequeue_buffer(impl->stream);
            if (buffer == nullptr) {
                release(frame);
                return;
            }
            spa_data& d = buffer->buffer->datas[0];
            const int stride = impl->stride;
            // A frame can arrive whose size differs from the negotiated one, for example while a
            // new offer is pending. Copying needs equal sizes and a mapping that holds every row.
            if (d.data != nullptr && frame->width == impl->width && frame->height == impl->height &&
                d.maxsize >= std::uint32_t(stride) * std::uint32_t(impl->height)) {
                fill(*frame, static_cast<std::uint8_t*>(d.data), stride);
                d.chunk->offset = 0;
                d.chunk->stride = stride;
                d.chunk->size = std::uint32_t(stride) * std::uint32_t(impl->height);
            } else {
                // The dequeued buffer goes back to the stream in either case, or the stream would
                // run short of buffers; here it carries no bytes.
                d.chunk->size = 0;
            }
            pw_stream_queue_buffer(impl->stream, buffer);
            release(frame);
        };
        return events;
    }();
    pw_stream_add_listener(impl.stream, &impl.streamListener, &streamEvents, &impl);

    // Several signals may merge into one call of this handler, which loses nothing because the
    // slot holds only the newest frame.
    impl.wake = pw_loop_add_event(
        pw_thread_loop_get_loop(impl.loop),
        [](void* data, std::uint64_t) {
            auto* impl = static_cast<Impl*>(data);
            PipeWireVideoSource& self = *impl->owner;
            int width = 0;
            int height = 0;
            {
                std::lock_guard guard(self.pendingMutex_);
                if (!self.pending_) {
                    return;
                }
                width = self.pending_->width;
                height = self.pending_->height;
            }
            if (width != impl->offeredWidth || height != impl->offeredHeight) {
                // A new size: offer it; the frame that brought it is dropped.
                impl->offeredWidth = width;
                impl->offeredHeight = height;
                std::uint8_t buffer[512];
                spa_pod_builder b{};
                spa_pod_builder_init(&b, buffer, sizeof(buffer));
                const spa_pod* params[] = {buildFormat(b, width, height)};
                pw_stream_update_params(impl->stream, params, 1);
            } else if (self.hasConsumer()) {
                // The frame stays in the slot for the process callback. The mutex was released
                // above because that callback locks it too.
                pw_stream_trigger_process(impl->stream);
                return;
            }
            std::optional<Frame> dropped;
            {
                std::lock_guard guard(self.pendingMutex_);
                dropped.swap(self.pending_);
            }
            release(dropped);
        },
        &impl);

    // Recorded up front, so that a first frame of the starting size is not taken for a change and
    // dropped.
    impl.offeredWidth = width;
    impl.offeredHeight = height;
    std::uint8_t buffer[512];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, buffer, sizeof(buffer));
    const spa_pod* params[] = {buildFormat(b, width, height)};
    // The DRIVER flag lets this node start cycles with pw_stream_trigger_process; MAP_BUFFERS maps
    // the memory so that the process callback can write through datas[0].data.
    const int connected = pw_stream_connect(
        impl.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
        1);
    pw_thread_loop_unlock(impl.loop);
    if (connected < 0) {
        return std::unexpected(std::string("the PipeWire stream did not connect: ") +
                               std::strerror(-connected));
    }
    return source;
}

void PipeWireVideoSource::publish(Frame frame) {
    std::optional<Frame> dropped;
    {
        std::lock_guard guard(pendingMutex_);
        // After stop no callback is left to empty the slot, so a late frame is released at once.
        if (stopped_) {
            dropped.emplace(std::move(frame));
        } else {
            dropped.swap(pending_);
            pending_.emplace(std::move(frame));
        }
    }
    // Done outside the mutex, since letting go of the last owner can run cleanup code of the
    // producer's.
    release(dropped);
    if (impl_->wake != nullptr) {
        pw_loop_signal_event(pw_thread_loop_get_loop(impl_->loop), impl_->wake);
    }
}

// A second call finds loop null and skips the teardown, so the destructor can follow an explicit
// stop.
void PipeWireVideoSource::stop() {
    Impl& impl = *impl_;
    if (impl.loop != nullptr) {
        pw_thread_loop_lock(impl.loop);
        if (impl.stream != nullptr) {
            // The hook goes first, so destroying the stream no longer reaches state_changed;
            // streaming_ is therefore cleared by hand below.
            spa_hook_remove(&impl.streamListener);
            pw_stream_destroy(impl.stream);
            impl.stream = nullptr;
        }
        if (impl.wake != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(impl.loop), impl.wake);
            impl.wake = nullptr;
        }
        if (impl.core != nullptr) {
            spa_hook_remove(&impl.coreListener);
            pw_core_disconnect(impl.core);
            impl.core = nullptr;
        }
        // pw_thread_loop_stop waits for the thread to end and must be called without the lock. The
        // context and the loop are destroyed only after that, when no callback can be using them.
        pw_thread_loop_unlock(impl.loop);
        pw_thread_loop_stop(impl.loop);
        if (impl.context != nullptr) {
            pw_context_destroy(impl.context);
            impl.context = nullptr;
        }
        pw_thread_loop_destroy(impl.loop);
        impl.loop = nullptr;
    }
    streaming_.store(false, std::memory_order_release);
    std::optional<Frame> dropped;
    {
        std::lock_guard guard(pendingMutex_);
        stopped_ = true;
        dropped.swap(pending_);
    }
    release(dropped);
}

PipeWireVideoSource::~PipeWireVideoSource() {
    stop();
}

}  // namespace lumetra
