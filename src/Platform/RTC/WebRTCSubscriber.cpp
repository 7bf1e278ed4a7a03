/*
 * Receives video over WebRTC: make starts a pipeline around webrtcbin, answer replies to an offer,
 * and a source pad with a supported encoding gets a decoder chain ending in an appsink. A sample
 * from there is mapped as I420, converted to RGBA in a pooled buffer where one is free, and given
 * to onFrame with shared ownership. Statistics join webrtcbin's reply with the decoder's own
 * counters, on request or at the ticks of a periodic clock entry. Stats replies and ticks reach
 * the Impl through weak references, so they do not keep it alive after close.
 */
#include "Platform/RTC/WebRTCSubscriber.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Media/YUV420Converter.h"
#include "Platform/RTC/WebRTCGst.h"
#include "Platform/RTC/WebRTCHostCandidates.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace lumetra {

namespace {

using rtc::promiseWith;

// The decoder chain for an RTP encoding; the sink takes its pictures as I420.
const char* chainFor(const std::string& encoding) {
    // The match is exact and case-sensitive. An encoding outside these two gives null, which
    // onPadAdded turns into State::failed.
    if (encoding == "VP8")
        return "rtpvp8depay ! vp8dec";
    if (encoding == "H264")
        return "rtph264depay ! h264parse ! avdec_h264";
    return nullptr;
}

// The picture of a decoded I420 frame, mapped for reading while it lives.
class MappedI420 {
public:
    // A failed map leaves mapped_ false; picture then returns nothing and the destructor has
    // nothing to unmap.
    MappedI420(const GstVideoInfo& info, GstBuffer* buffer) {
        GstVideoInfo copy = info;
        mapped_ = gst_video_frame_map(&frame_, &copy, buffer, GST_MAP_READ);
    }
    // A copy would unmap the same frame a second time, so copying is ruled out.
    MappedI420(const MappedI420&) = delete;
    MappedI420& operator=(const MappedI420&) = delete;
    ~MappedI420() {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    // The returned plane pointers lead into the mapped buffer and are valid only while this object
    // lives.
    std::optional<YUV420Picture> picture() const {
        if (!mapped_ || GST_VIDEO_FRAME_FORMAT(&frame_) != GST_VIDEO_FORMAT_I420)
            return std::nullopt;
        YUV420Picture picture;
        for (guint plane = 0; plane < 3; ++plane) {
            picture.planes[plane] =
                static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, plane));
            picture.strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, plane);
        }
        picture.width = GST_VIDEO_FRAME_WIDTH(&frame_);
        picture.height = GST_VIDEO_FRAME_HEIGHT(&frame_);
        const GstVideoColorimetry& colours = GST_VIDEO_INFO_COLORIMETRY(&frame_.info);
        // BT.709 is the one matrix told apart; an unknown or other matrix is converted as BT.601.
        // In the same way, a range other than 0-255 counts as not full.
        picture.matrix = colours.matrix == GST_VIDEO_COLOR_MATRIX_BT709
                             ? YUV420Picture::Matrix::bt709
                             : YUV420Picture::Matrix::bt601;
        picture.fullRange = colours.range == GST_VIDEO_COLOR_RANGE_0_255;
        return picture;
    }

private:
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

}  // namespace

// The state that GStreamer's threads share with the subscriber. The decoder's counters are atomics
// because onSample writes them without taking a lock. The signal handlers get a raw pointer to it,
// so close calls stop before it releases its reference.
struct WebRTCSubscriber::Impl
    : rtc::PeerCore<WebRTCSubscriber::Callbacks, WebRTCSubscriber::State> {
    // Pooled pictures: the mailbox's, the receiver's newest, one being rendered and a few a
    // recording holds; beyond that a picture is made for the frame alone.
    static constexpr int pictureBufferCount = 6;
    // The decoder's count and last size, for the statistics.
    std::atomic<std::uint32_t> framesDecoded{0};
    std::atomic<int> lastWidth{0}, lastHeight{0};
    // Periodic reporting: the clock entry and the report (under statsMutex), and the frame count
    // at the last report, for the rate (under mutex).
    std::mutex statsMutex;
    GstClockID statsClockID = nullptr;
    std::function<void(const WebRTCStats&)> statsReport;
    std::uint32_t reportedFrames = 0;
    gint64 reportedAt = 0;
    // The RGBA pictures handed on: converted from the decoder's I420 into buffers that are
    // reused once every image of them is gone (under pictureMutex).
    std::mutex pictureMutex;
    YUV420Converter converter;
    PixelBufferPool pictures{pictureBufferCount};
    // Set once made. GStreamer's own locks order the making before its threads' callbacks, but
    // the thread sanitizer does not see into GLib; their acquire of this flag shows it the order.
    std::atomic<bool> made{false};

    ~Impl() { stopStatsReporting(); }

    // Reports are called with statsMutex held, so taking it here waits for one that is running. A
    // stats reply that arrives later finds statsReport empty and reports nothing. Calling this
    // again, or with no reporting set up, does no harm.
    void stopStatsReporting() {
        std::lock_guard lock(statsMutex);
        if (statsClockID) {
            gst_clock_id_unschedule(statsClockID);
            gst_clock_id_unref(statsClockID);
            statsClockID = nullptr;
        }
        statsReport = nullptr;
    }

    // Fills the decoder's share of a report: the frame count, size and the rate since the last.
    void addDecoderStats(WebRTCStats& stats) {
        // Both kinds of request come through here and share one baseline, so an explicit
        // requestStats shortens the span that the next periodic rate is measured over.
        const std::uint32_t frames = framesDecoded.load();
        const gint64 now = g_get_monotonic_time();
        stats.timestamp = double(now);
        // Until a first frame is converted, count and size stay absent rather than zero.
        if (frames > 0) {
            stats.framesDecoded = frames;
            stats.frameWidth = std::uint32_t(lastWidth.load());
            stats.frameHeight = std::uint32_t(lastHeight.load());
        }
        std::lock_guard lock(mutex);
        // The first call has no earlier reading and leaves the rate absent. After that, going from
        // 300 to 360 frames over 2,000,000 microseconds gives 60 * 1e6 / 2,000,000 = 30 frames per
        // second.
        if (reportedAt > 0 && now > reportedAt)
            stats.framesPerSecond =
                double(frames - reportedFrames) * 1e6 / double(now - reportedAt);
        reportedFrames = frames;
        reportedAt = now;
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->made.load(std::memory_order_acquire))
            return;
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        // A pad may have no negotiated caps yet; the query then gives what it could carry.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        const gchar* name = gst_structure_get_string(structure, "encoding-name");
        // The name points into the caps, so it is copied before they are released. A missing name
        // becomes empty text and ends as an unsupported encoding.
        const std::string encoding = name ? name : "";
        gst_caps_unref(caps);
        const char* chain = chainFor(encoding);
        if (chain == nullptr) {
            self->report(State::failed, "unsupported video encoding " + encoding);
            return;
        }
        // The queue gives decoding a thread of its own, apart from the one that delivers the
        // packets. With sync=false a picture is handed on as soon as it is decoded, and
        // max-buffers=1 with drop=true discards the older picture when the receiver is slow, so
        // delay does not build up.
        const std::string description =
            std::string("queue ! ") + chain +
            " ! videoconvert ! video/x-raw,format=I420 ! appsink name=frames sync=false "
            "max-buffers=1 drop=true emit-signals=true";
        GError* error = nullptr;
        // TRUE exposes the chain's unlinked end as a ghost pad on the bin; that is the "sink" pad
        // looked up below.
        GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
        if (!bin) {
            self->report(State::failed,
                         std::string("decoder: ") + (error ? error->message : "unavailable"));
            g_clear_error(&error);
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames");
        // Connected before the bin joins the pipeline and starts, so the first sample already
        // finds its handler.
        g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), self);
        gst_object_unref(sink);
        gst_bin_add(GST_BIN(self->pipeline), bin);
        // An element added to a running pipeline does not follow its state by itself. The bin is
        // started before the pads are linked, because elements not yet started refuse buffers.
        gst_element_sync_state_with_parent(bin);
        GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // The picture in RGBA, in a pooled buffer while one is free; none when it cannot be read.
    std::shared_ptr<PixelBuffer> toRGBA(const MappedI420& mapped) {
        const auto picture = mapped.picture();
        if (!picture || picture->width <= 0 || picture->height <= 0)
            return nullptr;
        // The lock covers the conversion as well as the pool, since pads with decoder chains of
        // their own share the one converter.
        std::lock_guard lock(pictureMutex);
        auto target = pictures.acquire(picture->width, picture->height);
        // With no pooled buffer to be had, the frame gets a buffer of its own, which is freed with
        // its last owner instead of being reused.
        if (!target) {
            auto made = PixelBuffer::make(picture->width, picture->height, PixelFormat::rgba);
            if (!made)
                return nullptr;
            target = std::make_shared<PixelBuffer>(std::move(*made));
        }
        if (!converter.convert(*picture, *target))
            return nullptr;
        return target;
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->made.load(std::memory_order_acquire))
            return GST_FLOW_OK;
        GstSample* sample = gst_app_sink_pull_sample(sink);
        // A sample that is missing or cannot be converted is skipped with GST_FLOW_OK; an error
        // result would end the stream.
        if (!sample)
            return GST_FLOW_OK;
        std::shared_ptr<PixelBuffer> rgba;
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
            pts = GST_BUFFER_PTS(buffer);
            GstCaps* caps = gst_sample_get_caps(sample);
            GstVideoInfo info;
            // The temporary mapping lasts until toRGBA returns, so the buffer is unmapped before
            // the sample is released below.
            if (caps && gst_video_info_from_caps(&info, caps))
                rgba = self->toRGBA(MappedI420(info, buffer));
        }
        gst_sample_unref(sample);
        if (!rgba)
            return GST_FLOW_OK;
        // Counts only pictures that were converted; a decoded frame that toRGBA turned down is
        // left out.
        self->framesDecoded.fetch_add(1);
        self->lastWidth = rgba->width();
        self->lastHeight = rgba->height();
        WebRTCFrame frame;
        frame.width = rgba->width();
        frame.height = rgba->height();
        frame.stride = std::size_t(rgba->stride());
        // The span covers whole rows including padding: a stride of 2560 bytes and 480 rows give
        // 1,228,800 bytes.
        frame.rgba =
            std::span<const std::uint8_t>(rgba->data(), frame.stride * std::size_t(frame.height));
        // Nanoseconds to seconds: a timestamp of 1,500,000,000 becomes 1.5. A buffer without a
        // timestamp gets 0.
        frame.time = GST_CLOCK_TIME_IS_VALID(pts) ? double(pts) / double(GST_SECOND) : 0;
        // Moved last because the lines above still read rgba. The pixel buffer itself stays where
        // it is, so the span remains valid.
        frame.owner = std::move(rgba);
        self->withCallbacks([&](Callbacks& c) {
            if (c.onFrame)
                c.onFrame(frame);
        });
        return GST_FLOW_OK;
    }
};

namespace {
// Read by both prepare and make. An element newly used in a decoder chain belongs here too, so
// that make can report it missing before a pipeline is built.
constexpr const char* subscriberElements[] = {"webrtcbin",  "rtpvp8depay",  "vp8dec",
                                              "rtph264depay", "h264parse",  "avdec_h264",
                                              "videoconvert", "appsink"};
}  // namespace

void WebRTCSubscriber::prepare() {
    // Callers that arrive while the first is still working wait for it to finish; later ones
    // return at once.
    static std::once_flag once;
    std::call_once(once, [] { rtc::preparePeerElements(subscriberElements); });
}

std::expected<std::unique_ptr<WebRTCSubscriber>, std::string> WebRTCSubscriber::make(
    Callbacks callbacks) {
    if (auto missing = rtc::missingElement(subscriberElements))
        return std::unexpected(*missing);
    auto impl = std::make_shared<Impl>();
    // Set before the pipeline is built and started, because its threads may call them from then
    // on.
    impl->callbacks = std::move(callbacks);
    impl->build("subscriber");

    // Made before the offer, so that the answer keeps transport-cc feedback.
    GstCaps* caps = gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,"
        "rtcp-fb-transport-cc=(boolean)true;"
        "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,"
        "rtcp-fb-transport-cc=(boolean)true");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(impl->webrtc, "add-transceiver",
                          GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
    gst_caps_unref(caps);
    if (transceiver)
        gst_object_unref(transceiver);

    // Stored before the handler is connected and the pipeline starts: onPadAdded and onSample
    // ignore calls that come while the flag is false.
    impl->made.store(true, std::memory_order_release);
    g_signal_connect(impl->webrtc, "pad-added", G_CALLBACK(Impl::onPadAdded), impl.get());

    if (gst_element_set_state(impl->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return std::unexpected(std::string("the subscriber's pipeline did not start"));
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<WebRTCSubscriber>(new WebRTCSubscriber(std::move(impl)));
}

WebRTCSubscriber::~WebRTCSubscriber() {
    close();
}

void WebRTCSubscriber::answer(const std::string& offer, AnswerCompletion completion) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    // Text that parses but has no media section is refused too. This error reaches the completion
    // at once, on the caller's thread.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(offer.data()),
                                     guint(offer.size()), sdp) != GST_SDP_OK ||
        gst_sdp_message_medias_len(sdp) == 0) {
        gst_sdp_message_free(sdp);
        completion(std::unexpected(std::string("the offer is not SDP")));
        return;
    }
    // The description takes ownership of sdp, so freeing it at the end frees both; only the
    // failure path above frees sdp itself.
    GstWebRTCSessionDescription* description =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    // A weak reference, so a pending promise does not prolong the Impl's life. If the Impl is gone
    // when the reply comes, the completion is not called.
    std::weak_ptr<Impl> weak = impl_;
    GstPromise* remoteSet = promiseWith([weak, completion](GstPromise* promise) {
        auto self = weak.lock();
        if (!self)
            return;
        if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
            completion(std::unexpected(std::string("the offer was not taken")));
            return;
        }
        // A refused offer also counts as replied, with the reason in an "error" field, so the
        // promise's result alone does not show success.
        const GstStructure* refused = gst_promise_get_reply(promise);
        if (refused && gst_structure_has_field(refused, "error")) {
            GError* error = nullptr;
            gst_structure_get(refused, "error", G_TYPE_ERROR, &error, nullptr);
            completion(std::unexpected(std::string("offer refused: ") +
                                       (error ? error->message : "error")));
            g_clear_error(&error);
            return;
        }
        // Asked for only once the offer is in place, since the answer is made from the remote
        // description.
        rtc::createLocalDescription(self, "answer", [completion](std::optional<std::string> sdp) {
            if (!sdp) {
                completion(std::unexpected(std::string("no answer could be made")));
                return;
            }
            completion(std::move(*sdp));
        });
    });
    g_signal_emit_by_name(impl_->webrtc, "set-remote-description", description, remoteSet);
    gst_promise_unref(remoteSet);
    gst_webrtc_session_description_free(description);
}

void WebRTCSubscriber::addRemoteCandidate(unsigned mline, const std::string& candidate) {
    // Empty text marks the end of candidates and is not passed to webrtcbin.
    if (candidate.empty())
        return;
    g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", mline, candidate.c_str());
}

namespace {

// A numeric field of a statistics entry, read in its wide form or else its narrow one.
template <typename Out, typename Wide, typename Narrow>
std::optional<Out> fieldOf(const GstStructure* entry, const char* name,
                           gboolean (*wide)(const GstStructure*, const gchar*, Wide*),
                           gboolean (*narrow)(const GstStructure*, const gchar*, Narrow*)) {
    Wide value{};
    // The getters succeed only on their exact type, so a count stored as a 32-bit guint fails the
    // 64-bit read and is picked up by the narrow one. A field of neither type is absent, not zero.
    if (wide(entry, name, &value))
        return Out(value);
    Narrow small{};
    if (narrow && narrow(entry, name, &small))
        return Out(small);
    return std::nullopt;
}
std::optional<std::uint64_t> unsignedField(const GstStructure* entry, const char* name) {
    return fieldOf<std::uint64_t>(entry, name, gst_structure_get_uint64, gst_structure_get_uint);
}
std::optional<std::int64_t> signedField(const GstStructure* entry, const char* name) {
    return fieldOf<std::int64_t>(entry, name, gst_structure_get_int64, gst_structure_get_int);
}
std::optional<double> doubleField(const GstStructure* entry, const char* name) {
    // The types are spelled out because a null narrow reader leaves the compiler nothing to deduce
    // Narrow from.
    return fieldOf<double, double, double>(entry, name, gst_structure_get_double, nullptr);
}

template <typename T>
void addTo(std::optional<T>& total, std::optional<T> value) {
    // An absent total with 5 added becomes 5, and 7 more makes 12. An absent value changes
    // nothing, so a total that no entry reported stays absent.
    if (value)
        total = total.value_or(T{}) + *value;
}

// webrtcbin's "get-stats" reply: the inbound-rtp entries summed, the jitter the largest, the
// round trip of a candidate pair that has one.
WebRTCStats statsFrom(const GstStructure* reply) {
    WebRTCStats stats;
    if (!reply)
        return stats;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue* value, gpointer data) -> gboolean {
            // Returning TRUE moves on to the next field; FALSE would end the walk and lose the
            // entries after it.
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure* entry = gst_value_get_structure(value);
            auto* out = static_cast<WebRTCStats*>(data);
            GstWebRTCStatsType type;
            if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                return TRUE;
            if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
                addTo(out->packetsReceived, unsignedField(entry, "packets-received"));
                addTo(out->bytesReceived, unsignedField(entry, "bytes-received"));
                addTo(out->packetsLost, signedField(entry, "packets-lost"));
                if (auto jitter = doubleField(entry, "jitter"))
                    out->jitter = std::max(out->jitter.value_or(0), *jitter);
            } else if (type == GST_WEBRTC_STATS_CANDIDATE_PAIR) {
                if (auto rtt = doubleField(entry, "current-round-trip-time"))
                    out->currentRoundTripTime = *rtt;
            }
            return TRUE;
        },
        &stats);
    return stats;
}

void requestStatsOf(const std::shared_ptr<WebRTCSubscriber::Impl>& impl,
                    std::function<void(WebRTCSubscriber::Impl&, WebRTCStats)> completion);

}  // namespace

void WebRTCSubscriber::requestStats(std::function<void(const WebRTCStats&)> completion) {
    requestStatsOf(impl_, [completion](Impl& owner, WebRTCStats stats) {
        // Added when the reply arrives, so the decoder's figures and the timestamp belong to that
        // moment, not to the request.
        owner.addDecoderStats(stats);
        completion(stats);
    });
}

void WebRTCSubscriber::setStatsReporting(double interval,
                                         std::function<void(const WebRTCStats&)> report) {
    if (!impl_)
        return;
    // Called before the lock below, since it takes the same non-recursive mutex. The old report
    // ends even when the new one is empty or the interval is not positive.
    impl_->stopStatsReporting();
    if (!report || interval <= 0)
        return;
    std::lock_guard lock(impl_->statsMutex);
    impl_->statsReport = std::move(report);
    GstClock* clock = gst_system_clock_obtain();
    // An interval of 2.5 seconds becomes 2,500,000,000 nanoseconds. The first tick comes one full
    // period from now, not at once.
    const auto period = GstClockTime(interval * double(GST_SECOND));
    impl_->statsClockID =
        gst_clock_new_periodic_id(clock, gst_clock_get_time(clock) + period, period);
    gst_object_unref(clock);
    // The clock thread's handle on the subscriber. GStreamer's own hand-over of the box is not
    // instrumented, so the box is made, read and freed under one lock the race checker sees.
    using Weak = std::weak_ptr<Impl>;
    static std::mutex boxes;
    Weak* box = nullptr;
    {
        std::lock_guard boxLock(boxes);
        box = new Weak(impl_);
    }
    gst_clock_id_wait_async(
        impl_->statsClockID,
        [](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
            std::shared_ptr<Impl> self;
            {
                std::lock_guard boxLock(boxes);
                self = static_cast<Weak*>(data)->lock();
            }
            // The strong reference lasts only for this tick; when the subscriber is gone there is
            // nothing to ask.
            if (!self)
                return TRUE;
            requestStatsOf(self, [](Impl& owner, WebRTCStats stats) {
                owner.addDecoderStats(stats);
                // addDecoderStats takes and releases mutex itself, so it has to run before this.
                // The report then runs with both locks held, and a call from it to close or
                // setStatsReporting would block on statsMutex.
                std::scoped_lock locks(owner.statsMutex, owner.mutex);
                if (owner.live && owner.statsReport)
                    owner.statsReport(stats);
            });
            return TRUE;
        },
        box,
        [](gpointer data) {
            // Runs when the clock entry is freed, not when it is unscheduled, so a tick already
            // under way still finds its box.
            std::lock_guard boxLock(boxes);
            delete static_cast<Weak*>(data);
        });
}

namespace {

void requestStatsOf(const std::shared_ptr<WebRTCSubscriber::Impl>& impl,
                    std::function<void(WebRTCSubscriber::Impl&, WebRTCStats)> completion) {
    std::weak_ptr<WebRTCSubscriber::Impl> weak = impl;
    GstPromise* promise = promiseWith([weak, completion](GstPromise* promise) {
        // A request that was not replied to passes null on, and statsFrom turns that into empty
        // statistics. The completion still runs, and its callers add the decoder's figures.
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED
                                        ? gst_promise_get_reply(promise)
                                        : nullptr;
        WebRTCStats stats = statsFrom(reply);
        if (auto self = weak.lock())
            completion(*self, std::move(stats));
    });
    // The null pad asks for the statistics of the whole connection instead of one pad's.
    g_signal_emit_by_name(impl->webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

}  // namespace

void WebRTCSubscriber::close() {
    // A second close, such as the destructor's after an explicit one, finds no Impl and returns.
    if (!impl_)
        return;
    // Reporting ends first, so no report runs while the pipeline is being stopped; the reference
    // goes last, as the handlers use the Impl until then.
    impl_->stopStatsReporting();
    impl_->stop();
    impl_.reset();
}

}  // namespace lumetra
