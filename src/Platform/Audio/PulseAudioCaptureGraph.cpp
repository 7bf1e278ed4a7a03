/*
 * Captures an input through PulseAudio and hands its samples to a tap, with an optional monitor
 * stream that plays them back. prepare has choose store the source name and format, and start
 * connects its streams with them, so a prepare that found a format must come first. recordState
 * then reports the outcome of the start, and drain feeds the tap. A lost stream or a changed
 * default input ends in the configuration handler. Callers and the loop's thread share the state
 * under the context's lock, and stop changes token_ so that prepare and start callbacks still
 * waiting do nothing.
 */
#include "Platform/Audio/PulseAudioCaptureGraph.h"

#include "Platform/Audio/AudioInputDevices.h"
#include "Platform/Audio/PulseAudioContext.h"
#include "Platform/Audio/PulseAudioSources.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

class PulseAudioCaptureGraph final : public AudioCaptureGraph {
public:
    // context_ reads the name from options_, as the parameter has been moved from. This relies on
    // options_ being declared before context_.
    explicit PulseAudioCaptureGraph(PulseAudioCaptureOptions options)
        : options_(std::move(options)), context_(options_.applicationName) {}

    ~PulseAudioCaptureGraph() override {
        // Releases the streams while their context is still up.
        stop();
        // Queries still in flight refer to this graph's members.
        context_.shutdown();
    }

    void prepare(AudioDevicePin pin, PrepareCompletion completion) override {
        context_.withLock([&] {
            // If this is 3 and stop raises token_ to 4 before the server answers, the answer is
            // dropped and the completion is not called.
            const auto token = token_;
            // The success and failure callbacks share one completion, since either may be the one
            // to call it.
            auto shared = std::make_shared<PrepareCompletion>(std::move(completion));
            context_.whenReady(
                [this, token, pin, shared](pa_context* context) {
                    queryPulseAudioSources(context, [this, token, pin, shared](auto list) {
                        if (token != token_) {
                            return;
                        }
                        if (!list) {
                            (*shared)(std::unexpected(
                                std::string("the sound server did not list its inputs")));
                            return;
                        }
                        (*shared)(choose(pin, *list));
                    });
                },
                [this, token, shared](const std::string& reason) {
                    // The engine logs it, once per outage.
                    if (token == token_) {
                        (*shared)(std::unexpected("no sound server: " + reason));
                    }
                });
        });
    }

    void start(std::size_t blockFrames, TapBlock tap,
               std::function<void(std::optional<std::string>)> completion) override {
        context_.withLock([&] {
            tap_ = std::move(tap);
            // A block of 0 frames would keep the inner loop of drain from ever finishing.
            blockFrames_ = std::max<std::size_t>(blockFrames, 1);
            startCompletion_ = std::move(completion);
            // Guards against a stop that comes before the context is ready: no stream is then
            // connected for the abandoned start.
            const auto token = token_;
            context_.whenReady(
                [this, token](pa_context* context) {
                    if (token == token_) {
                        connectStreams(context);
                    }
                },
                [this, token](const std::string& reason) {
                    if (token == token_) {
                        finishStart(reason);
                    }
                });
        });
    }

    void stop() override {
        context_.withLock([&] {
            ++token_;
            startCompletion_ = {};
            running_ = false;
            for (pa_stream** stream : {&record_, &monitor_}) {
                if (*stream != nullptr) {
                    // Callbacks are removed before the disconnect, so neither the state change it
                    // causes nor late data can reach this graph, which may be about to be
                    // destroyed.
                    pa_stream_set_read_callback(*stream, nullptr, nullptr);
                    pa_stream_set_state_callback(*stream, nullptr, nullptr);
                    pa_stream_disconnect(*stream);
                    // Gives back the reference from pa_stream_new. The pointer is then cleared, so
                    // a repeated stop skips the stream.
                    pa_stream_unref(*stream);
                    *stream = nullptr;
                }
            }
            tap_ = {};
        });
    }

    void setMonitorVolume(float volume) override {
        context_.withLock([&] {
            // Kept even when no monitor is running: connectStreams uses it as the starting volume.
            monitorVolume_ = std::clamp(volume, 0.0f, 1.0f);
            // Only a ready stream has a sink input index to address.
            if (monitor_ != nullptr && pa_stream_get_state(monitor_) == PA_STREAM_READY) {
                pa_cvolume cv = monitorCVolume();
                if (auto* operation = pa_context_set_sink_input_volume(
                        context_.context(), pa_stream_get_index(monitor_), &cv, nullptr, nullptr)) {
                    // Dropping the reference does not cancel the request; its result is not
                    // awaited.
                    pa_operation_unref(operation);
                }
            }
        });
    }

    void setConfigurationChangeHandler(std::function<void()> handler) override {
        context_.withLock([&] { configurationChanged_ = std::move(handler); });
    }

private:
    // Sets sourceName_, format_ and followsDefault_ for the next start. With default "a", no uid
    // or a missing one pins "a" and follows the default; uid "a" pins it without following,
    // because it was asked for by name. With apply false the name stays empty and nothing is
    // followed, but the format still comes from "a".
    std::optional<AudioCaptureFormat> choose(const AudioDevicePin& pin,
                                             const AudioInputDevices::SourceList& list) {
        // Empty means the server chooses, so a name from an earlier prepare must not remain.
        sourceName_.clear();
        const AudioInputDevices::SourceRecord* source = AudioInputDevices::apply(pin, list);
        // A capture pinned to the default input follows the default when it changes.
        followsDefault_ = source != nullptr && list.defaultSource &&
                          source->uid == *list.defaultSource &&
                          !(pin.uid && *pin.uid == source->uid);
        if (source != nullptr) {
            sourceName_ = source->uid;
        } else if (list.defaultSource) {
            // Left to the server: its default source gives the format.
            const auto found = std::ranges::find(list.sources, *list.defaultSource,
                                                 &AudioInputDevices::SourceRecord::uid);
            source = found != list.sources.end() ? &*found : nullptr;
        }
        if (source == nullptr || source->channels <= 0 || source->sampleRate <= 0) {
            return std::nullopt;
        }
        format_ = {source->channels, source->sampleRate};
        return format_;
    }

    // Both streams and drain take the channel count from here, so frames are split exactly as the
    // stream was opened. Native-endian floats let drain pass the bytes on without conversion.
    pa_sample_spec sampleSpec() const {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = uint32_t(format_.sampleRate);
        spec.channels = uint8_t(std::clamp(format_.channels, 1, int(PA_CHANNELS_MAX)));
        return spec;
    }

    // PulseAudio's volume scale is not linear, hence the conversion: 1 becomes PA_VOLUME_NORM and
    // 0 is silence. The channel count has to match the monitor stream's.
    pa_cvolume monitorCVolume() const {
        pa_cvolume cv;
        pa_cvolume_set(&cv, sampleSpec().channels, pa_sw_volume_from_linear(monitorVolume_));
        return cv;
    }

    // Returns before the capture is running. Immediate errors are reported here, later ones and
    // success by recordState.
    void connectStreams(pa_context* context) {
        const pa_sample_spec spec = sampleSpec();
        const auto frameBytes = uint32_t(spec.channels * sizeof(float));
        record_ = pa_stream_new(context, "Lumetra input", &spec, nullptr);
        if (record_ == nullptr) {
            finishStart(pa_strerror(pa_context_errno(context)));
            return;
        }
        // Set before connecting, so that no state change is missed.
        pa_stream_set_state_callback(record_, &PulseAudioCaptureGraph::recordState, this);
        pa_stream_set_read_callback(record_, &PulseAudioCaptureGraph::readable, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        // For 2 channels and 512 frames this is 512 * 8 = 4096 bytes. It is a request, not a
        // guarantee, so drain still cuts what arrives into blocks.
        attributes.fragsize = uint32_t(blockFrames_) * frameBytes;
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (!sourceName_.empty()) {
            // A pinned source that goes away ends the stream: the engine restarts on another.
            flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
        }
        if (pa_stream_connect_record(record_, sourceName_.empty() ? nullptr : sourceName_.c_str(),
                                     &attributes, flags) < 0) {
            finishStart(pa_strerror(pa_context_errno(context)));
            return;
        }
        if (!options_.monitor) {
            return;
        }
        monitor_ = pa_stream_new(context, "Lumetra monitor", &spec, nullptr);
        if (monitor_ == nullptr) {
            return;  // capture still runs without its monitor
        }
        pa_buffer_attr playback{};
        playback.maxlength = uint32_t(-1);
        // Four blocks of playback buffer: 16384 bytes for 2 channels and 512 frames.
        playback.tlength = uint32_t(blockFrames_) * frameBytes * 4;
        playback.prebuf = uint32_t(-1);
        playback.minreq = uint32_t(-1);
        const pa_cvolume cv = monitorCVolume();
        pa_stream_connect_playback(monitor_, nullptr, &playback, PA_STREAM_ADJUST_LATENCY, &cv,
                                   nullptr);
    }

    // The first outcome wins, and later calls find nothing to report. The member is emptied before
    // the call, so a completion that starts again does not have its new completion wiped.
    void finishStart(std::optional<std::string> error) {
        if (startCompletion_) {
            auto completion = std::exchange(startCompletion_, {});
            completion(std::move(error));
        }
    }

    static void recordState(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseAudioCaptureGraph*>(data);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                self->running_ = true;
                self->watchDefaultSource(pa_stream_get_context(stream));
                self->finishStart(std::nullopt);
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                // running_ tells the two cases apart: a stream that was ready has lost its device
                // or server, while one that never was is a failed start.
                if (self->running_) {
                    // Cleared before the handler runs, so one loss is reported once.
                    self->running_ = false;
                    if (self->configurationChanged_) {
                        self->configurationChanged_();
                    }
                } else {
                    self->finishStart(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
                }
                break;
            default:
                break;
        }
    }

    void watchDefaultSource(pa_context* context) {
        // A context made after the server restarted needs its own subscription.
        if (!followsDefault_ || watchedGeneration_ == context_.generation()) {
            return;
        }
        // Remembered so that later starts on the same context do not subscribe again. The
        // subscription outlasts stop, which is why serverEvent checks running_ first.
        watchedGeneration_ = context_.generation();
        pa_context_set_subscribe_callback(context, &PulseAudioCaptureGraph::serverEvent, this);
        if (auto* operation =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
    }

    static void serverEvent(pa_context* context, pa_subscription_event_type_t, uint32_t,
                            void* data) {
        auto* self = static_cast<PulseAudioCaptureGraph*>(data);
        if (!self->running_ || !self->followsDefault_) {
            return;
        }
        // The event says only that something about the server changed, so the default source's
        // name has to be asked for.
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseAudioCaptureGraph*>(data);
            // The answer comes later, so the state is checked again. An unchanged name means the
            // event concerned something else, such as the default output.
            if (info != nullptr && info->default_source_name != nullptr && self->running_ &&
                self->followsDefault_ && self->sourceName_ != info->default_source_name &&
                self->configurationChanged_) {
                self->followsDefault_ = false;  // once per capture; the restart re-pins
                self->configurationChanged_();
            }
        };
        if (auto* operation = pa_context_get_server_info(context, onInfo, self)) {
            pa_operation_unref(operation);
        }
    }

    static void readable(pa_stream* stream, size_t, void* data) {
        static_cast<PulseAudioCaptureGraph*>(data)->drain(stream);
    }

    // The loop's thread: hands everything readable to the tap in blocks. Allocates nothing.
    void drain(pa_stream* stream) {
        const std::size_t channels = sampleSpec().channels;
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            size_t length = 0;
            // Length 0 means the buffer is empty, and then there is nothing to drop.
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) {
                return;
            }
            if (bytes != nullptr && tap_) {
                // The monitor gets a fragment only if it has room for all of it. Otherwise
                // playback misses that fragment and capture goes on without waiting.
                if (monitor_ != nullptr && pa_stream_get_state(monitor_) == PA_STREAM_READY &&
                    pa_stream_writable_size(monitor_) >= length) {
                    pa_stream_write(monitor_, bytes, length, nullptr, 0, PA_SEEK_RELATIVE);
                }
                const auto* samples = static_cast<const float*>(bytes);
                std::size_t frames = length / (channels * sizeof(float));
                const double captureTime = systemUptime();
                // 8192 bytes of 2 channels are 1024 frames; with blocks of 480 the tap gets 480,
                // 480 and 64. All three carry the same captureTime, read once per fragment.
                while (frames > 0) {
                    const std::size_t count = std::min(frames, blockFrames_);
                    tap_(samples, count, int(channels), captureTime);
                    samples += count * channels;
                    frames -= count;
                }
            }
            pa_stream_drop(stream);  // a hole (no bytes) is dropped too
        }
    }

    PulseAudioCaptureOptions options_;
    // Everything below is touched under the loop's lock or on its thread.
    PulseAudioContext context_;
    unsigned long token_ = 0;  // a new one per stop: callbacks of before are dropped
    // Empty leaves the source to the server and lets the stream be moved.
    std::string sourceName_;
    AudioCaptureFormat format_;
    TapBlock tap_;
    std::size_t blockFrames_ = 512;
    // Set only while a start has no outcome yet.
    std::function<void(std::optional<std::string>)> startCompletion_;
    // Not cleared by stop, so one handler serves later captures too.
    std::function<void()> configurationChanged_;
    pa_stream* record_ = nullptr;
    // Stays null when the option is off or the stream could not be created.
    pa_stream* monitor_ = nullptr;
    float monitorVolume_ = 1;
    // True from the record stream's ready state until it ends or stop is called.
    bool running_ = false;
    bool followsDefault_ = false;
    unsigned watchedGeneration_ = 0;  // 0: none; generations start at 1
};

}  // namespace

std::shared_ptr<AudioCaptureGraph> makePulseAudioCaptureGraph(PulseAudioCaptureOptions options) {
    return std::make_shared<PulseAudioCaptureGraph>(std::move(options));
}

}  // namespace lumetra
