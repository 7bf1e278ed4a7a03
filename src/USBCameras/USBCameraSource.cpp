/*
 * Streams one camera through V4L2 and turns its buffers into RGBA pictures for an owner on the
 * main queue. Public calls publish a status at once and hand the device work to the camera's own
 * queue, where opening, format changes, buffer handling and closing run one after the other. A
 * start looks the device up again, opens it if needed, applies the format the policy picks and
 * starts the stream; the first converted frame turns the status from connecting to online. Frames
 * and status callbacks both travel through a main-thread hop, and tasks hold the source weakly
 * while they wait. Stopping keeps the device open, while a runtime error or a changed device path
 * closes it.
 */
#include "USBCameras/USBCameraSource.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Camera/CaptureFrameConverter.h"
#include "Platform/Camera/CaptureQueue.h"
#include "Platform/Camera/V4L2Device.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Text/TextLocale.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <utility>

namespace lumetra {

namespace Policy = USBCaptureFormatPolicy;

namespace {

constexpr const char* formatChangeFailedText = "Format change failed";

// What a failed call in a format change reads as: uvcvideo answers ENOSPC when the bus cannot
// carry the format.
std::string formatErrorText(const V4L2Error& error) {
    return error.code == ENOSPC ? "not enough USB bandwidth" : error.description();
}

// Turns frame durations into rates and keeps both. An interval from 1/30 s to 1/5 s gives rates 5
// to 30 and durations 1/30 to 1/5: the longest interval supplies the lowest rate, so the two pairs
// read the interval in opposite order.
Policy::FrameRateRange rangeOf(const V4L2FrameInterval& interval) {
    // A rate is the inverse of the duration, so a zero numerator would divide by zero; it reads as
    // rate 0 instead.
    auto rate = [](const V4L2Fraction& f) {
        return f.numerator == 0 ? 0.0 : double(f.denominator) / double(f.numerator);
    };
    auto time = [](const V4L2Fraction& f) {
        return RationalTime{std::int64_t(f.numerator), std::int32_t(f.denominator)};
    };
    // min is the shortest interval, so the highest rate.
    return {rate(interval.max), rate(interval.min), time(interval.min), time(interval.max)};
}

}  // namespace

// --- Discovery and identity ---

bool USBCameraSource::isExternalDevice(const CaptureDevice& device) {
    // A USB camera wired to a fixed port counts as part of the host, so being on USB is not
    // enough.
    return device.onUSB && !device.fixedPort;
}

CameraSourceKind USBCameraSource::kind(const CaptureDevice& device) {
    return isExternalDevice(device) ? CameraSourceKind::usb : CameraSourceKind::macHost;
}

void USBCameraSource::sortForDisplay(std::vector<CaptureDevice>& devices) {
    const auto& locale = TextLocale::user();
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const CaptureDevice& a, const CaptureDevice& b) {
                         // Cameras with the same name, such as two of one model, are ordered by
                         // uniqueID, so their order does not depend on how the lister returned
                         // them.
                         if (a.name == b.name) {
                             return a.uniqueID < b.uniqueID;
                         }
                         return locale.compareCaseInsensitive(a.name, b.name) < 0;
                     });
}

std::vector<CaptureDevice> USBCameraSource::discoverExternalDevices(
    const CaptureDeviceLister& lister) {
    std::vector<CaptureDevice> found;
    for (auto& device : lister.devices()) {
        if (isExternalDevice(device)) {
            found.push_back(std::move(device));
        }
    }
    sortForDisplay(found);
    return found;
}

// Uses the exact opposite of the test in discoverExternalDevices, so a given device belongs to one
// of the two lists and not to both.
std::vector<CaptureDevice> USBCameraSource::discoverMacHostDevices(
    const CaptureDeviceLister& lister) {
    std::vector<CaptureDevice> found;
    for (auto& device : lister.devices()) {
        if (!isExternalDevice(device)) {
            found.push_back(std::move(device));
        }
    }
    sortForDisplay(found);
    return found;
}

std::string USBCameraSource::stableIdentity(const std::string& uniqueID,
                                            CameraSourceKind sourceKind) {
    // The identity is the kind's word, a dash and the first 8 bytes of the SHA-256 digest in hex.
    // It depends on uniqueID and kind alone, so it survives a restart or a new device path;
    // changing the word, digest or length changes the identity of cameras already known by it.
    auto digest = sha256(uniqueID);
    return std::string(identityWord(sourceKind)) + "-" +
           hexString(std::span<const std::uint8_t>(digest.data(), 8));
}

std::string USBCameraSource::stableIdentity(const CaptureDevice& device,
                                            CameraSourceKind sourceKind) {
    return stableIdentity(device.uniqueID, sourceKind);
}

// Maps a V4L2 pixel format to the code the format policy works with. Both JPEG variants become one
// code; nullopt means the format is not offered to the policy at all.
std::optional<std::uint32_t> USBCameraSource::subType(std::uint32_t v4l2PixelFormat) {
    if (v4l2PixelFormat == v4l2PixelFormatMJPEG || v4l2PixelFormat == v4l2PixelFormatJPEG) {
        return Policy::Descriptor::fourCC("jpeg");
    }
    if (v4l2PixelFormat == v4l2PixelFormatYUYV) {
        return Policy::Descriptor::fourCC("yuvs");
    }
    if (v4l2PixelFormat == v4l2PixelFormatUYVY) {
        return Policy::Descriptor::fourCC("2vuy");
    }
    if (v4l2PixelFormat == v4l2PixelFormatNV12) {
        return Policy::Descriptor::fourCC("420v");
    }
    return std::nullopt;
}

std::vector<Policy::Descriptor> USBCameraSource::descriptors(const CaptureDevice& device) {
    std::vector<Policy::Descriptor> result;
    for (std::size_t i = 0; i < device.formats.size(); ++i) {
        const auto& format = device.formats[i];
        auto code = subType(format.pixelFormat);
        if (!code) {
            continue;
        }
        // The index is the position in device.formats, not in the result. If format 0 is skipped,
        // the first descriptor carries index 1; applyRequestedFormatOnQueue uses that index to
        // find the V4L2 format again.
        Policy::Descriptor descriptor{std::int64_t(i), format.width, format.height, *code, {}};
        for (const auto& interval : format.intervals) {
            descriptor.frameRateRanges.push_back(rangeOf(interval));
        }
        result.push_back(std::move(descriptor));
    }
    return result;
}

std::vector<CameraCaptureOption> USBCameraSource::captureOptions(const CaptureDevice& device) {
    std::vector<CameraCaptureOption> options;
    std::set<std::string> seen;
    for (const auto& format : device.formats) {
        if (format.width < 320 || format.height < 240) {
            continue;
        }
        std::string label = std::to_string(format.width) + "x" + std::to_string(format.height);
        // The same size often appears once per pixel format; 1280x720 in both MJPEG and YUYV gives
        // one option, since the label is the key.
        if (seen.insert(label).second) {
            options.push_back({format.width, format.height, label});
        }
    }
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
        return a.height != b.height ? a.height > b.height : a.width > b.width;
    });
    // The cut comes after the sort, tallest first and then widest, so the smallest sizes are the
    // ones lost.
    if (options.size() > 16) {
        options.resize(16);
    }
    return options;
}

std::optional<Policy::USBSpeed> USBCameraSource::usbSpeed(std::uint32_t locationID,
                                                          const CaptureDeviceLister& lister) {
    auto raw = lister.usbSpeedRaw(locationID);
    return raw ? Policy::usbSpeed(*raw) : std::nullopt;
}

// --- Construction ---

USBCameraSource::Collaborators USBCameraSource::systemCollaborators() {
    // The null main queue stands for MainQueue::shared(), which mainQueue() and the default hop
    // resolve at each use.
    return {CaptureDeviceLister::system(), V4L2DeviceOpener::system(), nullptr,
            systemMonotonicClock()};
}

std::shared_ptr<USBCameraSource> USBCameraSource::make(std::string id, CaptureDevice device,
                                                       std::string displayName,
                                                       CameraSourceKind sourceKind,
                                                       Collaborators collaborators,
                                                       ScheduleHop scheduleHop) {
    // weak_from_this() gives nothing until a shared_ptr owns the object, so the frame callback is
    // installed here after construction and cannot move into the constructor.
    std::shared_ptr<USBCameraSource> source(
        new USBCameraSource(std::move(id), std::move(device), std::move(displayName), sourceKind,
                            std::move(collaborators), std::move(scheduleHop)));
    // The mailbox holds the source weakly: a destroyed source drops its frames.
    source->frameMailbox_->setOnFrame([weak = source->weak_from_this()](Frame frame) {
        if (auto strong = weak.lock(); strong && strong->onFrame) {
            strong->onFrame(std::move(frame));
        }
    });
    return source;
}

// Members initialize in the order the class declares them, not the order written here. Those that
// read device must therefore be declared before device_, which moves from it, and
// sampleQueueLabel_ must come after id_ and before sampleQueue_.
USBCameraSource::USBCameraSource(std::string id, CaptureDevice device, std::string name,
                                 CameraSourceKind sourceKind, Collaborators collaborators,
                                 ScheduleHop scheduleHop)
    : displayName(std::move(name)),
      id_(std::move(id)),
      sourceKind_(sourceKind),
      deviceUniqueID_(device.uniqueID),
      usbLocationID_(Policy::locationID(device.uniqueID)),
      sampleQueueLabel_("com.korrin.lumetra." + std::string(identityWord(sourceKind)) + "." + id_),
      collaborators_(std::move(collaborators)),
      captureOptions_(captureOptions(device)),
      device_(std::move(device)),
      converter_(std::make_unique<CaptureFrameConverter>()),
      pool_(std::make_unique<PixelBufferPool>(4, PixelFormat::rgba)),
      sampleQueue_(std::make_unique<CaptureQueue>(sampleQueueLabel_)) {
    if (!scheduleHop) {
        MainQueue* queue = collaborators_.mainQueue;
        // Captures the queue pointer and not the source, so the mailbox's hop does not depend on
        // the source's lifetime. A queue passed in must outlive the hop.
        scheduleHop = [queue](std::function<void()> work) {
            (queue ? *queue : MainQueue::shared()).post(std::move(work));
        };
    }
    frameMailbox_ = LatestFrameMailbox<Frame>::make(std::move(scheduleHop));
    readyScratch_.reserve(bufferCount * 2);
}

USBCameraSource::~USBCameraSource() {
    // The last owner can let go on the camera's queue (a task holds the source while it runs);
    // the no-frame timer is the main thread's, so it is cancelled there.
    if (noFrameTimer_.isActive() && sampleQueue_->isCurrentThread()) {
        // The task body is empty; it exists to carry the handle to the main thread, where the
        // timer is released together with the task.
        mainQueue().post([timer = std::make_shared<TimerHandle>(std::move(noFrameTimer_))] {});
    }
    // The queue goes first (declared last); then the device closes with v4l2_.
    sampleQueue_.reset();
    if (v4l2_ && streaming_) {
        (void)v4l2_->streamOff();
    }
}

MainQueue& USBCameraSource::mainQueue() const {
    return collaborators_.mainQueue ? *collaborators_.mainQueue : MainQueue::shared();
}

template <typename F>
void USBCameraSource::onQueue(F body) {
    // A waiting task does not keep the source alive and does nothing if the source is gone. While
    // the body runs, the strong reference keeps every member valid, which also means that the
    // destructor can run on this queue.
    sampleQueue_->async([weak = weak_from_this(), body = std::move(body)]() mutable {
        if (auto strong = weak.lock()) {
            body(*strong);
        }
    });
}

void USBCameraSource::drainQueue() {
    sampleQueue_->drain();
}

// The whole text must be decimal digits that fit 32 bits: "1080" gives 1080, while "1080p", "-5",
// an empty text and an overflowing number give nullopt.
static std::optional<std::uint32_t> parseDimension(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads the size back from the first word of the active format text, so it depends on that text
// starting with WIDTHxHEIGHT. "1280x720" followed by a space and more words gives (1280, 720); no
// text, another shape, or a side of 0 or 1 gives nullopt.
std::optional<std::pair<double, double>> USBCameraSource::activeFormatDimensions() const {
    auto text = activeFormatText();
    if (!text) {
        return std::nullopt;
    }
    auto split = [](std::string_view s, char separator) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        // At the end of the text, end becomes s.size() and start one more, which ends the loop.
        // Empty pieces are left out, so repeated separators count as one.
        while (start <= s.size()) {
            auto end = s.find(separator, start);
            if (end == std::string_view::npos) {
                end = s.size();
            }
            if (end > start) {
                pieces.push_back(s.substr(start, end - start));
            }
            start = end + 1;
        }
        return pieces;
    };
    auto words = split(*text, ' ');
    if (words.empty()) {
        return std::nullopt;
    }
    auto sides = split(words.front(), 'x');
    if (sides.size() != 2) {
        return std::nullopt;
    }
    auto width = parseDimension(sides[0]);
    auto height = parseDimension(sides[1]);
    if (!width || !height || *width <= 1 || *height <= 1) {
        return std::nullopt;
    }
    return std::pair<double, double>(*width, *height);
}

std::optional<Policy::USBSpeed> USBCameraSource::usbSpeed() {
    std::lock_guard guard(speedLock_);
    // The flag tells "looked up, speed unknown" from "not looked up yet", so the lister is asked
    // once at most and an unknown speed is remembered too.
    if (!speedComputed_) {
        speedComputed_ = true;
        if (usbLocationID_ && collaborators_.lister) {
            speed_ = usbSpeed(*usbLocationID_, *collaborators_.lister);
        }
    }
    return speed_;
}

// --- Status ---

void USBCameraSource::publishStatus(SourceStatus status) {
    // The stored status changes at once on the calling thread, and later steps on the camera's
    // queue test it. The callback comes later and carries the status it was posted with, which may
    // no longer be the current one.
    status_.set(status);
    // Through the main queue, as frames are: a status reaches the owner before the frame
    // published after it.
    mainQueue().post(weak_from_this(), [status = std::move(status)](USBCameraSource& source) {
        if (source.onStatusChange) {
            source.onStatusChange(status);
        }
    });
}

// --- Operations ---

void USBCameraSource::start() {
    auto current = status();
    if (current.is(SourceStatus::Case::connecting) || current.is(SourceStatus::Case::online)) {
        return;
    }
    // Set before the task is queued: a second start() then returns early, and startOnQueue can
    // tell from a status other than connecting that it should not go on.
    publishStatus(SourceStatus::connecting());
    onQueue([](USBCameraSource& source) { source.startOnQueue(); });
}

void USBCameraSource::stop() {
    publishStatus(SourceStatus::paused());
    // Replacing the handle cancels the pending no-frame check. The timer belongs to the main
    // thread, so stop() has to be called there.
    noFrameTimer_ = {};
    onQueue([](USBCameraSource& source) {
        source.stopStreaming();
        source.latestImage_.set(std::nullopt);
    });
}

// Ends the stream but leaves the device open. A no-frame timer still running needs no cancelling
// here, because noFrameCheck acts only while the status is connecting.
void USBCameraSource::markOffline(std::string reason) {
    publishStatus(SourceStatus::offline(std::move(reason)));
    onQueue([](USBCameraSource& source) {
        source.applyTracker_.applied.reset();
        source.stopStreaming();
        source.latestImage_.set(std::nullopt);
    });
}

void USBCameraSource::applyCaptureOption(std::optional<CameraCaptureOption> option) {
    onQueue([option = std::move(option)](USBCameraSource& source) {
        // Stored even when no device is open yet; the next start applies it. An empty option hands
        // the choice back to the policy.
        source.requestedCaptureOption_ = option;
        // streaming_ is read when the task runs, so a paused camera takes the new format without
        // starting to stream.
        source.applyRequestedFormatOnQueue(source.streaming_);
    });
}

void USBCameraSource::setCamerasOnSameHub(int count) {
    const int previous =
        camerasOnSameHub_.withLock([count](int& value) { return std::exchange(value, count); });
    // A lower count is stored but does not disturb a running stream; it takes effect the next time
    // a format is chosen.
    if (count <= previous) {
        return;
    }
    // A start still queued reads the new count itself; a camera that already streams may have
    // picked with the old one (a launch registers its cameras one after the other).
    onQueue([](USBCameraSource& source) {
        if (source.streaming_) {
            source.applyRequestedFormatOnQueue(true);
        }
    });
}

// --- On the camera's queue ---

void USBCameraSource::startOnQueue() {
    // Forgetting the applied selection makes the format step below run in full, even if the policy
    // picks the same format as before.
    applyTracker_.applied.reset();
    // Gives this start its own number, so that a no-frame timer left from an earlier start is
    // recognised as outdated.
    std::int64_t generation = ++startGeneration_;
    latestImage_.set(std::nullopt);
    latencyMeter_.reset();
    // The device is looked up afresh because it may have been replugged since the last start, with
    // another path or other formats. Without a lister it counts as disconnected.
    auto found =
        collaborators_.lister ? collaborators_.lister->device(deviceUniqueID_) : std::nullopt;
    if (!found) {
        closeDevice();
        publishStatus(SourceStatus::offline("Device disconnected"));
        return;
    }
    if (found->devicePath != device_.devicePath) {
        closeDevice();  // the node was renumbered: open the new one
    }
    // device_ and descriptors_ must be replaced together: a descriptor's index points into
    // device_.formats.
    device_ = std::move(*found);
    captureOptions_.set(captureOptions(device_));
    descriptors_ = descriptors(device_);
    // Still true after stop(), so a resumed camera skips opening and goes straight to the format
    // step.
    if (!isConfigured_) {
        if (auto failure = configureSession()) {
            publishStatus(SourceStatus::offline(*failure));
            return;
        }
    }
    applyRequestedFormatOnQueue(true);
    if (!status().is(SourceStatus::Case::connecting)) {
        return;  // the format change failed and said so
    }
    // The format step has normally started the stream already. When the policy found nothing to
    // select, the stream starts here with the format configureSession read from the driver.
    if (!streaming_ && !startStreaming()) {
        return;
    }
    scheduleNoFrameCheck(generation);
}

// Opens the device and asks for buffers; returns the failure text, or nullopt on success. The
// device stays in a local variable until every required step has passed, so a failure closes it
// and v4l2_ is not touched.
std::optional<std::string> USBCameraSource::configureSession() {
    applyTracker_.applied.reset();
    auto opened = collaborators_.opener->open(device_.devicePath);
    if (!opened) {
        // "Permission denied" without video-group or seat access.
        return opened.error().description();
    }
    auto device = std::move(*opened);
    auto capability = device->queryCapability();
    if (!capability || !capability->videoCapture || !capability->streaming) {
        return std::string(description(CameraSourceError::cannotAddInput));
    }
    auto granted = device->requestBuffers(bufferCount);
    if (!granted || *granted == 0) {
        return std::string(description(CameraSourceError::cannotAddOutput));
    }
    // A driver may grant another number of buffers than requested, so the granted number is what
    // startStreaming maps and queues.
    mappedBuffers_ = *granted;
    // Records the driver's present format, which readFrames needs if no other format gets applied.
    if (auto format = device->getFormat()) {
        frameFormat_ = format->pixelFormat;
        frameWidth_ = int(format->width);
        frameHeight_ = int(format->height);
        bytesPerLine_ = int(format->bytesPerLine);
    }
    v4l2_ = std::move(device);
    isConfigured_ = true;
    return std::nullopt;
}

// Picks a format for the bus situation and the requested size, then goes through the order V4L2
// demands: stream off, buffers freed, format, frame interval, new buffers, stream on. The early
// returns above the stop leave a running stream untouched.
void USBCameraSource::applyRequestedFormatOnQueue(bool streamAfterwards) {
    if (!isConfigured_ || !v4l2_) {
        return;
    }
    Policy::BusContext context{usbSpeed(), camerasOnSameHub()};
    std::optional<Policy::RequestedSize> size;
    if (requestedCaptureOption_) {
        size =
            Policy::RequestedSize{requestedCaptureOption_->width, requestedCaptureOption_->height};
    }
    auto selection = Policy::select(descriptors_, context, size);
    // If the policy finds nothing for the requested size, it chooses again without one, so an
    // option the camera cannot serve does not stop it from working.
    if (!selection) {
        selection = Policy::select(descriptors_, context);
    }
    if (!selection || selection->descriptorIndex < 0 ||
        std::size_t(selection->descriptorIndex) >= device_.formats.size()) {
        return;
    }
    // Nothing changed, so the stream is not interrupted. A hub count going from 1 to 2, for
    // example, costs no frames if the policy still picks the same format and rate.
    if (applyTracker_.applied == selection) {
        return;
    }
    const auto& format = device_.formats[std::size_t(selection->descriptorIndex)];
    const auto* descriptor = &descriptors_.front();
    for (const auto& d : descriptors_) {
        if (d.index == selection->descriptorIndex) {
            descriptor = &d;
        }
    }
    auto duration = Policy::frameDuration(selection->fps, descriptor->frameRateRanges);
    if (!duration) {
        Log::media.error(
            "USB camera: no supported frame-rate range contains {:f} fps; keeping the format's "
            "default rate",
            selection->fps);
        EventLog::shared().record("usb-camera",
                                  "no frame-rate range contains the selected rate; default rate "
                                  "kept");
    }
    // V4L2 refuses S_FMT while streaming: stop and free the buffers first.
    bool wasStreaming = streaming_;
    // Clears streaming_, which is why the old value was kept: it decides further down whether to
    // stream again.
    stopStreaming();
    (void)v4l2_->requestBuffers(0);
    mappedBuffers_ = 0;
    auto set = v4l2_->setFormat(format.pixelFormat, format.width, format.height);
    if (!set && set.error().code == EBUSY) {
        // Another process streams the camera: the configuration is refused, nothing applied.
        publishStatus(SourceStatus::offline(formatChangeFailedText));
        return;
    }
    // Recorded before the remaining steps; those that fail go through formatChangeFailed, which
    // clears it so that the next attempt is not skipped as unchanged.
    applyTracker_.applied = selection;
    ++applyTracker_.applyCount;
    formatApplyCount_.withLock([](int& count) { ++count; });
    if (!set) {
        formatChangeFailed(formatErrorText(set.error()));
        return;
    }
    // S_FMT may adjust what was asked for: a request for 1920x1080 can come back as 1280x720.
    // Conversion must use the returned size and line length, or it would read the buffers wrongly.
    frameFormat_ = set->pixelFormat;
    frameWidth_ = int(set->width);
    frameHeight_ = int(set->height);
    bytesPerLine_ = int(set->bytesPerLine);
    if (duration) {
        // A driver without frame-rate control keeps its default; not a failure.
        (void)v4l2_->setFrameInterval(
            {std::uint32_t(duration->value), std::uint32_t(duration->timescale)});
    }
    auto granted = v4l2_->requestBuffers(bufferCount);
    if (!granted || *granted == 0) {
        formatChangeFailed(granted ? std::string(description(CameraSourceError::cannotAddOutput))
                                   : formatErrorText(granted.error()));
        return;
    }
    mappedBuffers_ = *granted;
    if ((wasStreaming || streamAfterwards) && !startStreaming()) {
        return;
    }
    // The size is the one the driver accepted; the rate is the policy's choice and is not read
    // back from the driver.
    auto text = Policy::formatText(frameWidth_, frameHeight_, selection->fps, descriptor->subType);
    activeFormatText_.set(text);
    Log::media.info("USB camera capture format {}", text);
}

// Callers get here with the stream off, so there is nothing to stop. The device stays open, and
// the cleared selection lets a later attempt apply the same format again.
void USBCameraSource::formatChangeFailed(const std::string& reason) {
    applyTracker_.applied.reset();
    Log::media.error("USB camera format change raised {}", reason);
    EventLog::shared().record("usb-camera", "format change raised an exception; camera offline");
    publishStatus(SourceStatus::offline(std::string(formatChangeFailedText) + ": " + reason));
}

bool USBCameraSource::startStreaming() {
    if (streaming_) {
        return true;
    }
    // Every buffer is handed to the driver before the stream starts, since it can fill only queued
    // ones.
    for (std::uint32_t i = 0; i < mappedBuffers_; ++i) {
        auto mapped = v4l2_->mapBuffer(i);
        auto queued =
            mapped ? v4l2_->queueBuffer(i) : V4L2Result<void>(std::unexpected(mapped.error()));
        if (!queued) {
            formatChangeFailed(formatErrorText(queued.error()));
            return false;
        }
    }
    if (auto on = v4l2_->streamOn(); !on) {
        formatChangeFailed(formatErrorText(on.error()));
        return false;
    }
    streaming_ = true;
    // A new stream numbers its frames anew; comparing with the old stream's last number could
    // count a gap that never happened.
    lastSequence_.reset();
    // The callback holds a bare this, so the watch must end before the device closes or the source
    // goes away; stopStreaming and the destructor's order see to that.
    sampleQueue_->watch(v4l2_->pollDescriptor(), [this] { readFrames(); });
    return true;
}

// Does nothing when no stream runs, so callers need not check. Watching ends first, so that no
// read is triggered on a stopped stream. V4L2 takes all buffers out of its queues at stream off,
// which is why startStreaming queues them again.
void USBCameraSource::stopStreaming() {
    if (!streaming_) {
        return;
    }
    sampleQueue_->unwatch();
    streaming_ = false;
    if (v4l2_) {
        (void)v4l2_->streamOff();
    }
}

// Clears the handle, the configured flag and the buffer count together; the next start then opens
// the device from scratch.
void USBCameraSource::closeDevice() {
    stopStreaming();
    v4l2_.reset();
    isConfigured_ = false;
    mappedBuffers_ = 0;
}

// With frames 5, 6 and 7 ready, 5 and 6 go back to the driver and count as dropped, and 7 is
// converted. A slow conversion thus costs frames instead of adding delay.
void USBCameraSource::readFrames() {
    // Drain what is ready, keep the newest and give the rest back at once.
    std::optional<V4L2DequeuedBuffer> newest;
    for (;;) {
        auto dequeued = v4l2_->dequeueBuffer();
        if (!dequeued) {
            if (newest) {
                (void)v4l2_->queueBuffer(newest->index);
            }
            // This closes the device, so the method must return at once, and the kept buffer had
            // to be given back before it.
            handleSessionRuntimeError(dequeued.error().code);
            return;
        }
        // Success without a buffer means nothing more is ready.
        if (!*dequeued) {
            break;
        }
        const auto& buffer = **dequeued;
        std::int64_t dropped = 0;
        // A gap in the numbers is frames the driver lost: 13 after 10 adds 2. The first frame of a
        // stream has no predecessor and adds none.
        if (lastSequence_ && buffer.sequence > *lastSequence_ + 1) {
            dropped += buffer.sequence - *lastSequence_ - 1;
        }
        lastSequence_ = buffer.sequence;
        // The driver marked the data as damaged. The buffer goes back at once, and a good frame
        // already held remains the newest.
        if (buffer.error) {
            ++dropped;
            (void)v4l2_->queueBuffer(buffer.index);
        } else {
            if (newest) {
                ++dropped;
                (void)v4l2_->queueBuffer(newest->index);
            }
            newest = buffer;
        }
        if (dropped) {
            captureDroppedFrames_.withLock([dropped](std::int64_t& count) { count += dropped; });
        }
    }
    if (!newest) {
        return;
    }
    // A driver timestamp from another clock is not comparable, so the time of reading from the
    // source's own clock replaces it.
    double pts = newest->monotonicTimestamp ? newest->timestamp : collaborators_.now();
    auto mapped = v4l2_->mapBuffer(newest->index);
    std::shared_ptr<PixelBuffer> picture;
    if (mapped) {
        picture = pool_->acquire(frameWidth_, frameHeight_);
    }
    bool converted = false;
    if (picture) {
        // The view covers only the bytes the driver filled, since a compressed frame is usually
        // shorter than its buffer, and it never reaches past the mapping. It points into the
        // driver's memory, so the buffer may be queued again only after the conversion.
        CapturedFrameData data{
            frameFormat_, frameWidth_, frameHeight_, bytesPerLine_,
            mapped->subspan(0, std::min<std::size_t>(mapped->size(), newest->bytesUsed))};
        converted = converter_->convert(data, *picture).has_value();
    }
    (void)v4l2_->queueBuffer(newest->index);
    if (!converted) {
        // A frame that does not decode is dropped, never fatal.
        captureDroppedFrames_.withLock([](std::int64_t& count) { ++count; });
        return;
    }
    framesConverted_.withLock([](std::uint64_t& count) { ++count; });
    lastCapturePTS_.set(pts);
    deliverCapturedImage(std::move(picture));
}

void USBCameraSource::deliverCapturedImage(Frame frame) {
    latestImage_.set(frame);
    // The first picture after a start brings the camera online. The status is posted before the
    // picture is submitted, so that the owner hears of it first.
    if (!status().is(SourceStatus::Case::online)) {
        publishStatus(SourceStatus::online());
    }
    frameMailbox_->submit(std::move(frame));
}

void USBCameraSource::handleSessionRuntimeError(int errorCode) {
    // Unplugged: the owner's text for the udev remove event.
    std::string reason = errorCode == ENODEV
                             ? "Device disconnected"
                             : "Capture error: " + V4L2Error{errorCode}.description();
    Log::livekit.error("[USBCameraSource:{}] runtime error: {}", id_, reason);
    // A failed dequeue ends the session, not just the frame: with the device closed, the next
    // start opens it again. Nothing here restarts the camera by itself.
    closeDevice();
    publishStatus(SourceStatus::offline(reason));
    applyTracker_.applied.reset();
    latestImage_.set(std::nullopt);
}

// Hops to the main thread because noFrameTimer_ belongs there, and assigning it replaces an
// earlier timer. When the timer fires it hops back, since the generation and the stream belong to
// the camera's queue.
void USBCameraSource::scheduleNoFrameCheck(std::int64_t generation) {
    mainQueue().post(weak_from_this(), [generation](USBCameraSource& source) {
        auto weak = source.weak_from_this();
        source.noFrameTimer_ = source.mainQueue().scheduleOnce(noFrameTimeout, [weak, generation] {
            if (auto strong = weak.lock()) {
                strong->onQueue([generation](USBCameraSource& s) { s.noFrameCheck(generation); });
            }
        });
    });
}

void USBCameraSource::noFrameCheck(std::int64_t generation) {
    // Acts only if this start is still the latest, is still waiting and has produced no picture.
    // After start, stop and start again, a timer from generation 1 finds generation 2 and leaves
    // the new attempt alone.
    if (generation != startGeneration_ || !status().is(SourceStatus::Case::connecting) ||
        latestImage_.get()) {
        return;
    }
    stopStreaming();
    publishStatus(SourceStatus::offline("No frames"));
}

}  // namespace lumetra
