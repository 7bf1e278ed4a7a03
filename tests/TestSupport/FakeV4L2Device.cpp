/*
 * Imitates a V4L2 capture device in memory and makes the pictures to feed it. FakeV4L2Opener looks
 * up a camera by path and returns a handle; handles on one camera share its state under one mutex.
 * A client sets the format, requests, maps and queues buffers, then turns the stream on; the
 * test's pushFrame moves a buffer from queued to ready, and dequeueBuffer hands it out. An eventfd
 * stands for the device's descriptor, so the client can really poll. The free functions at the end
 * build frames from fixed formulas, so a test can work out the pixels to expect.
 */
#include "TestSupport/FakeV4L2Device.h"

#include "Platform/Camera/V4L2Device.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace lumetra::testing {

// State shared by the test's side and the open handles. Its helpers take no lock themselves: the
// caller must hold the mutex.
struct FakeV4L2Camera::Private {
    mutable std::mutex mutex;
    // Errno by kind of call, such as "S_FMT"; an entry stays in force until fail removes it.
    std::map<std::string, int> failures;
    std::vector<std::string> calls;
    // The format before any setFormat: 640 pixels of 2 bytes make a line of 1280 bytes and an
    // image of 614400.
    V4L2PixFormat format{v4l2PixelFormatYUYV, 640, 480, 1280, 640 * 480 * 2};
    std::vector<std::vector<std::uint8_t>> buffers;
    // Indices the client has given to the device. Being a set, it hands them out lowest first, not
    // in the order queued.
    std::set<std::uint32_t> queued;
    // Filled buffers waiting for dequeueBuffer, oldest first. An index here is no longer in
    // queued.
    std::deque<V4L2DequeuedBuffer> ready;
    bool streaming = false;
    // The handle that streams: closing another (the lister's) leaves the stream alone.
    const void* streamer = nullptr;
    std::uint32_t sequence = 0;
    // Once set, it makes each dequeue fail, ahead of frames that are ready, until raiseError(0).
    int pendingError = 0;
    bool held = false;
    int openCount = 0;
    // Non-blocking, so that clearSignal returns at once when the counter is already zero.
    int eventFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // Logs the call and gives the errno scripted for its kind.
    int failure(const std::string& logged, const std::string& key) {
        // Logged before the lookup, so a call that is made to fail still appears in the log.
        calls.push_back(logged);
        auto it = failures.find(key);
        return it == failures.end() ? 0 : it->second;
    }
    int failure(const std::string& call) { return failure(call, call); }
    // Adds one to the eventfd's counter; the descriptor polls readable while the counter is above
    // zero.
    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(eventFD, &one, sizeof one);
    }
    // One read takes the whole counter back to zero, however many signals were added.
    void clearSignal() {
        std::uint64_t value;
        [[maybe_unused]] auto got = ::read(eventFD, &value, sizeof value);
    }
};

FakeV4L2Camera::FakeV4L2Camera() : state_(new Private) {}
FakeV4L2Camera::~FakeV4L2Camera() {
    ::close(state_->eventFD);
    delete state_;
}

// The key is the bare kind, "S_FMT" and not the longer logged text. Zero takes the failure away
// again.
void FakeV4L2Camera::fail(const std::string& call, int errorCode) {
    std::lock_guard guard(state_->mutex);
    if (errorCode == 0) {
        state_->failures.erase(call);
    } else {
        state_->failures[call] = errorCode;
    }
}

// Returns whether the frame found a buffer. It needs a running stream and at least one queued
// buffer.
bool FakeV4L2Camera::pushFrame(const std::vector<std::uint8_t>& bytes, double timestamp,
                               bool monotonic, bool error) {
    std::lock_guard guard(state_->mutex);
    auto& s = *state_;
    if (!s.streaming || s.queued.empty()) {
        // A dropped frame still uses up a sequence number, so the client sees a gap: after frame
        // 4, one drop makes the next delivered frame 6.
        ++s.sequence;
        return false;
    }
    std::uint32_t index = *s.queued.begin();
    s.queued.erase(s.queued.begin());
    auto& buffer = s.buffers[index];
    // Bytes beyond the buffer are cut off. A shorter frame leaves older bytes behind it, so
    // readers must go by the used count.
    std::size_t used = std::min(buffer.size(), bytes.size());
    std::copy_n(bytes.begin(), used, buffer.begin());
    s.ready.push_back({index, std::uint32_t(used), s.sequence++, error, monotonic, timestamp});
    // While held, the frame is ready but the descriptor is not signalled for it; a client that
    // dequeues without polling still gets it.
    if (!s.held) {
        s.signal();
    }
    return true;
}

void FakeV4L2Camera::holdFrames(bool hold) {
    std::lock_guard guard(state_->mutex);
    state_->held = hold;
    // One signal is enough for several held frames, as the descriptor stays readable until a
    // dequeue finds nothing left.
    if (!hold && !state_->ready.empty()) {
        state_->signal();
    }
}

// Makes a gap as if count frames were lost, without pushing any.
void FakeV4L2Camera::skipSequence(std::uint32_t count) {
    std::lock_guard guard(state_->mutex);
    state_->sequence += count;
}

void FakeV4L2Camera::raiseError(int errorCode) {
    std::lock_guard guard(state_->mutex);
    state_->pendingError = errorCode;
    // Wakes a polling client, which then meets the error in dequeueBuffer.
    state_->signal();
}

std::vector<std::string> FakeV4L2Camera::calls() const {
    std::lock_guard guard(state_->mutex);
    return state_->calls;
}

void FakeV4L2Camera::clearCalls() {
    std::lock_guard guard(state_->mutex);
    state_->calls.clear();
}

bool FakeV4L2Camera::isStreaming() const {
    std::lock_guard guard(state_->mutex);
    return state_->streaming;
}

V4L2PixFormat FakeV4L2Camera::currentFormat() const {
    std::lock_guard guard(state_->mutex);
    return state_->format;
}

// Reads the stored value directly, so it adds nothing to the call log; an unknown id gives
// nullopt.
std::optional<std::int32_t> FakeV4L2Camera::controlValue(std::uint32_t id) const {
    std::lock_guard guard(state_->mutex);
    auto it = controls.find(id);
    return it == controls.end() ? std::nullopt : std::optional(it->second.value);
}

int FakeV4L2Camera::openCount() const {
    std::lock_guard guard(state_->mutex);
    return state_->openCount;
}

namespace {

// Reads the code from its lowest byte up: 0x56595559 gives "YUYV".
std::string fourCCText(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        text.push_back(char((code >> (8 * i)) & 0xff));
    }
    return text;
}

// NV12 takes one and a half bytes per pixel, 460800 for 640x480. The rest get two, MJPEG included,
// where this is the room for a compressed frame and not its real length.
std::uint32_t imageSize(std::uint32_t format, std::uint32_t w, std::uint32_t h) {
    if (format == v4l2PixelFormatNV12) {
        return w * h * 3 / 2;
    }
    return w * h * 2;
}

// One open handle. It keeps the camera alive and holds no device state of its own, so what one
// handle sets is seen by the others.
class FakeV4L2Device final : public V4L2Device {
public:
    explicit FakeV4L2Device(std::shared_ptr<FakeV4L2Camera> camera) : camera_(std::move(camera)) {}
    ~FakeV4L2Device() override {
        std::lock_guard guard(s().mutex);
        if (s().streamer == this) {
            s().streaming = false;
            s().streamer = nullptr;
        }
    }

    V4L2Result<V4L2Capability> queryCapability() override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure("QUERYCAP")) {
            return std::unexpected(V4L2Error{e});
        }
        return camera_->capability;
    }
    V4L2Result<std::vector<std::uint32_t>> enumerateFormats() override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure("ENUM_FMT")) {
            return std::unexpected(V4L2Error{e});
        }
        std::vector<std::uint32_t> codes;
        for (const auto& f : camera_->formats) {
            codes.push_back(f.pixelFormat);
        }
        return codes;
    }
    // Not logged, and no failure can be scripted for it; a format the camera does not list gives
    // EINVAL.
    V4L2Result<std::vector<V4L2FrameSize>> enumerateFrameSizes(std::uint32_t pixelFormat) override {
        std::lock_guard guard(s().mutex);
        for (const auto& f : camera_->formats) {
            if (f.pixelFormat == pixelFormat) {
                return f.sizes;
            }
        }
        return std::unexpected(V4L2Error{EINVAL});
    }
    V4L2Result<std::vector<V4L2FrameInterval>> enumerateFrameIntervals(
        std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height) override {
        std::lock_guard guard(s().mutex);
        for (const auto& f : camera_->formats) {
            if (f.pixelFormat != pixelFormat) {
                continue;
            }
            auto it = f.intervals.find({width, height});
            if (it != f.intervals.end()) {
                return it->second;
            }
            // A size without listed intervals runs at 30 frames per second, so a test lists just
            // the exceptions.
            return std::vector<V4L2FrameInterval>{{false, {1, 30}, {1, 30}}};
        }
        return std::unexpected(V4L2Error{EINVAL});
    }
    // Accepts the size and format as asked, without comparing them with the camera's list or
    // adjusting them.
    V4L2Result<V4L2PixFormat> setFormat(std::uint32_t pixelFormat, std::uint32_t width,
                                        std::uint32_t height) override {
        std::lock_guard guard(s().mutex);
        // The log gets the full request, such as "S_FMT 1280x720 YUYV", while failures are looked
        // up by "S_FMT" alone.
        std::string call = "S_FMT " + std::to_string(width) + "x" + std::to_string(height) + " " +
                           fourCCText(pixelFormat);
        if (int e = s().failure(call, "S_FMT")) {
            return std::unexpected(V4L2Error{e});
        }
        // The buffers were sized for the old format, so they must be released with
        // requestBuffers(0) before it can change.
        if (s().streaming || !s().buffers.empty()) {
            return std::unexpected(V4L2Error{EBUSY});
        }
        // Bytes in one line of the first plane: for a width of 640, NV12 has 640 and the packed
        // formats 1280. Zero stands for formats without fixed lines, such as MJPEG.
        std::uint32_t line =
            pixelFormat == v4l2PixelFormatNV12                                           ? width
            : (pixelFormat == v4l2PixelFormatYUYV || pixelFormat == v4l2PixelFormatUYVY) ? width * 2
                                                                                         : 0;
        s().format = {pixelFormat, width, height, line, imageSize(pixelFormat, width, height)};
        return s().format;
    }
    V4L2Result<V4L2PixFormat> getFormat() override {
        std::lock_guard guard(s().mutex);
        return s().format;
    }
    // The interval is logged but not kept: frames come when the test pushes them, at no set rate.
    V4L2Result<void> setFrameInterval(V4L2Fraction timePerFrame) override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure("S_PARM " + std::to_string(timePerFrame.numerator) + "/" +
                                    std::to_string(timePerFrame.denominator),
                                "S_PARM")) {
            return std::unexpected(V4L2Error{e});
        }
        return {};
    }
    V4L2Result<std::uint32_t> requestBuffers(std::uint32_t count) override {
        std::lock_guard guard(s().mutex);
        int e = s().failure("REQBUFS " + std::to_string(count), "REQBUFS");
        // A scripted failure is ignored for a count of zero, so a client can still release its
        // buffers while cleaning up.
        if (e && count > 0) {
            return std::unexpected(V4L2Error{e});
        }
        if (s().streaming) {
            return std::unexpected(V4L2Error{EBUSY});
        }
        // The client may get fewer than it asked for and must use the returned number: 4 asked
        // with 2 granted gives 2.
        std::uint32_t granted = count == 0 ? 0 : std::min(count, camera_->grantedBuffers);
        // Replaces the old buffers with zeroed ones, so spans from earlier mapBuffer calls no
        // longer point at live memory.
        s().buffers.assign(granted, std::vector<std::uint8_t>(s().format.sizeImage));
        s().queued.clear();
        s().ready.clear();
        return granted;
    }
    // The span looks straight into the buffer that pushFrame fills. It stays valid until the next
    // successful requestBuffers.
    V4L2Result<std::span<const std::uint8_t>> mapBuffer(std::uint32_t index) override {
        std::lock_guard guard(s().mutex);
        if (index >= s().buffers.size()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        return std::span<const std::uint8_t>(s().buffers[index]);
    }
    V4L2Result<void> queueBuffer(std::uint32_t index) override {
        std::lock_guard guard(s().mutex);
        if (index >= s().buffers.size()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        // Queueing an index that is already queued changes nothing, as the set keeps one of each.
        s().queued.insert(index);
        return {};
    }
    // Checks a raised error first, then a scripted "DQBUF" failure, then the ready frames. Calls
    // are not logged, so polling does not fill the log.
    V4L2Result<std::optional<V4L2DequeuedBuffer>> dequeueBuffer() override {
        std::lock_guard guard(s().mutex);
        if (s().pendingError) {
            return std::unexpected(V4L2Error{s().pendingError});
        }
        if (int e = s().failures.count("DQBUF") ? s().failures["DQBUF"] : 0) {
            return std::unexpected(V4L2Error{e});
        }
        // Nothing ready is an empty optional, not an error. The signal is cleared here and not
        // with the last frame: after two pushes, the third dequeue makes the descriptor quiet
        // again.
        if (s().ready.empty()) {
            s().clearSignal();
            return std::optional<V4L2DequeuedBuffer>{};
        }
        auto buffer = s().ready.front();
        s().ready.pop_front();
        return std::optional(buffer);
    }
    V4L2Result<void> streamOn() override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure("STREAMON")) {
            return std::unexpected(V4L2Error{e});
        }
        s().streaming = true;
        // Remembers which handle's destructor has to end the stream.
        s().streamer = this;
        return {};
    }
    // Takes back all buffers, filled or not, so they must be queued again before the next stream
    // can deliver. No failure can be scripted for it.
    V4L2Result<void> streamOff() override {
        std::lock_guard guard(s().mutex);
        s().calls.push_back("STREAMOFF");
        s().streaming = false;
        s().ready.clear();
        s().queued.clear();
        return {};
    }
    // The same descriptor for all handles of this camera. The camera closes it, so a handle's user
    // must not.
    int pollDescriptor() const override { return camera_->state().eventFD; }

    V4L2Result<V4L2ControlInfo> queryControl(std::uint32_t id) override {
        std::lock_guard guard(s().mutex);
        // Ids are logged in hex: V4L2_CID_GAIN gives "QUERYCTRL 0x980913".
        if (int e = s().failure(fmt::format("QUERYCTRL {:#x}", id), "QUERYCTRL")) {
            return std::unexpected(V4L2Error{e});
        }
        auto it = camera_->controls.find(id);
        if (it == camera_->controls.end()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        return it->second.info;
    }
    V4L2Result<void> queryMenu(std::uint32_t id, std::uint32_t index) override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure(fmt::format("QUERYMENU {:#x} {}", id, index), "QUERYMENU")) {
            return std::unexpected(V4L2Error{e});
        }
        auto it = camera_->controls.find(id);
        // A menu may have holes within its range. With the entries 1 and 3, asking for 2 gives
        // EINVAL although it lies between minimum and maximum.
        if (it == camera_->controls.end() || !it->second.menuEntries.contains(index)) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        return {};
    }
    V4L2Result<std::int32_t> getControl(std::uint32_t id) override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure(fmt::format("G_CTRL {:#x}", id), "G_CTRL")) {
            return std::unexpected(V4L2Error{e});
        }
        auto it = camera_->controls.find(id);
        if (it == camera_->controls.end()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        return it->second.value;
    }
    // Stores the value as given, without holding it to the control's range. A failed call leaves
    // the old value for controlValue to show.
    V4L2Result<void> setControl(std::uint32_t id, std::int32_t value) override {
        std::lock_guard guard(s().mutex);
        if (int e = s().failure(fmt::format("S_CTRL {:#x} {}", id, value), "S_CTRL")) {
            return std::unexpected(V4L2Error{e});
        }
        auto it = camera_->controls.find(id);
        if (it == camera_->controls.end()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        it->second.value = value;
        return {};
    }

private:
    FakeV4L2Camera::Private& s() { return camera_->state(); }
    std::shared_ptr<FakeV4L2Camera> camera_;
};

}  // namespace

// An unknown path gives ENOENT, like a missing device file. A scripted "open" failure is checked
// next, and an open refused by either is not counted.
V4L2Result<std::unique_ptr<V4L2Device>> FakeV4L2Opener::open(const std::string& devicePath) {
    auto it = cameras.find(devicePath);
    if (it == cameras.end()) {
        return std::unexpected(V4L2Error{ENOENT});
    }
    auto& state = it->second->state();
    {
        std::lock_guard guard(state.mutex);
        if (int e = state.failures.count("open") ? state.failures["open"] : 0) {
            return std::unexpected(V4L2Error{e});
        }
        ++state.openCount;
    }
    return std::unique_ptr<V4L2Device>(new FakeV4L2Device(it->second));
}

// With metadata set, gives a node that cannot capture video and lists no formats, for code that
// must pass over such nodes.
std::shared_ptr<FakeV4L2Camera> makeFakeWebcam(bool metadata) {
    auto camera = std::make_shared<FakeV4L2Camera>();
    if (metadata) {
        camera->capability.videoCapture = false;
        return camera;
    }
    auto size = [](std::uint32_t w, std::uint32_t h) { return V4L2FrameSize{false, w, h}; };
    auto fps = [](std::uint32_t rate) {
        return std::vector<V4L2FrameInterval>{{false, {1, rate}, {1, rate}}};
    };
    // MJPEG lists no intervals, so its three sizes all get the fallback of 30 frames per second.
    FakeV4L2Camera::Format mjpeg{
        v4l2PixelFormatMJPEG, {size(1920, 1080), size(1280, 720), size(640, 480)}, {}};
    // Uncompressed video is slower at large sizes: 5 frames per second at 1920x1080, 10 at
    // 1280x720, and the fallback of 30 at 640x480.
    FakeV4L2Camera::Format yuyv{v4l2PixelFormatYUYV,
                                {size(1920, 1080), size(1280, 720), size(640, 480)},
                                {{{1920, 1080}, fps(5)}, {{1280, 720}, fps(10)}}};
    camera->formats = {mjpeg, yuyv};
    return camera;
}

void addWebcamControls(FakeV4L2Camera& camera) {
    auto control = [&](std::uint32_t id, std::uint32_t type, std::int32_t min, std::int32_t max,
                       std::int32_t def, std::set<std::uint32_t> menu = {}) {
        // The step is 1 and the control's current value starts at its default.
        camera.controls[id] = {{id, type, min, max, 1, def, false}, def, std::move(menu)};
    };
    // The range is 0 to 3, but just 1 and 3 exist as menu entries, so a client has to ask
    // queryMenu before choosing a mode.
    control(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 3, {1, 3});
    control(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 250);
    control(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, 0, 255, 32);
    control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, -64, 64, 0);
    control(V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, 0, 2, 1);
}

// Gives tightly packed rows of four bytes per pixel, with alpha always 255.
std::vector<std::uint8_t> testCardRGBA(int width, int height) {
    // Eight vertical bars over a horizontal grey ramp: smooth enough for JPEG, distinct enough
    // to be recognised.
    static const std::uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                            {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                            {16, 16, 235},   {16, 16, 16}};
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p =
                rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // The bars fill the top two thirds: rows 0 to 319 of 480.
            if (y < height * 2 / 3) {
                // Multiplying before dividing keeps the index within 0 to 7: at width 640, x 79 is
                // bar 0, x 80 bar 1 and x 639 bar 7.
                const auto& bar = bars[x * 8 / width];
                p[0] = bar[0];
                p[1] = bar[1];
                p[2] = bar[2];
            } else {
                // Eight grey steps from 16 to 235; step 3 is 16 + 657 / 7 = 109 in whole numbers.
                auto grey = std::uint8_t(16 + (x * 8 / width) * 219 / 7);
                p[0] = p[1] = p[2] = grey;
            }
            p[3] = 255;
        }
    }
    return rgba;
}

// Turns one RGBA picture into one JPEG image. The result is empty if the encoder does not open or
// gives no packet, so callers should check for that.
std::vector<std::uint8_t> encodeMJPEG(const std::vector<std::uint8_t>& rgba, int width,
                                      int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->time_base = {1, 30};
    // Asks for a fixed quality instead of a bit rate. The quality is given in lambda units, hence
    // the factor FF_QP2LAMBDA, both here and on the frame.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    std::vector<std::uint8_t> result;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        AVFrame* frame = av_frame_alloc();
        frame->width = width;
        frame->height = height;
        frame->format = AV_PIX_FMT_YUVJ422P;
        frame->quality = FF_QP2LAMBDA * 2;
        // Width, height and format must be set before this call, which sizes the planes from them.
        av_frame_get_buffer(frame, 0);
        // Same size in and out: the scaler is used just to change RGBA to the planar YUV the
        // encoder takes.
        SwsContext* sws =
            sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUVJ422P,
                           SWS_BICUBIC, nullptr, nullptr, nullptr);
        const std::uint8_t* source[1] = {rgba.data()};
        int stride[1] = {width * 4};
        sws_scale(sws, source, stride, 0, height, frame->data, frame->linesize);
        sws_freeContext(sws);
        AVPacket* packet = av_packet_alloc();
        // MJPEG codes each picture by itself, so the packet can be fetched right after its frame,
        // without flushing.
        if (avcodec_send_frame(context, frame) == 0 &&
            avcodec_receive_packet(context, packet) == 0) {
            // Copies the bytes out, because the packet is freed below.
            result.assign(packet->data, packet->data + packet->size);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    avcodec_free_context(&context);
    return result;
}

namespace {
// Luma and chroma of the generated frames: a ramp in luma, chroma varying by region.
int lumaAt(int x, int y) {
    // Stays within 16 to 235, the video range of luma; pixel (1, 0) gives 23.
    return 16 + (x * 7 + y * 3) % 220;
}
int uAt(int x, int y) {
    // Halving x first gives both pixels of a pair the same value, as 4:2:2 and 4:2:0 store one
    // sample for the two. The range is 64 to 191.
    return 64 + ((x / 2) * 5 + y) % 128;
}
int vAt(int x, int y) {
    // Falls where U rises, from 192 down to 65, so swapped chroma planes show up in a comparison.
    return 192 - ((x / 2) * 3 + y * 2) % 128;
}
}  // namespace

// Packs two pixels into four bytes as Y, U, Y, V; the first four are 16, 64, 23, 192. The width
// must be even, since each step writes a whole pair.
std::vector<std::uint8_t> yuyvFrame(int width, int height) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* p =
                bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 2;
            p[0] = std::uint8_t(lumaAt(x, y));
            p[1] = std::uint8_t(uAt(x, y));
            p[2] = std::uint8_t(lumaAt(x + 1, y));
            p[3] = std::uint8_t(vAt(x, y));
        }
    }
    return bytes;
}

// A full plane of luma, then a half-height plane with U and V in turn. Width and height must be
// even.
std::vector<std::uint8_t> nv12Frame(int width, int height) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 3 / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(lumaAt(x, y));
        }
    }
    std::uint8_t* chroma = bytes.data() + std::size_t(width) * std::size_t(height);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width; x += 2) {
            // Takes the chroma of the even picture row, without averaging. Picture rows 0 and 1
            // share U 64 at the left edge, whereas yuyvFrame has 65 in row 1.
            chroma[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(uAt(x, y * 2));
            chroma[std::size_t(y) * std::size_t(width) + std::size_t(x) + 1] =
                std::uint8_t(vAt(x, y * 2));
        }
    }
    return bytes;
}

// The expected colour in floating point, from BT.601 video range to full range: luma 16 gives 0
// and 235 gives 255 when U and V are 128. Compare with a small tolerance where the code under test
// uses whole numbers.
void referenceYUVToRGB(int y, int u, int v, std::uint8_t rgb[3]) {
    double c = (y - 16) * 255.0 / 219.0;
    double d = (u - 128) * 255.0 / 224.0;
    double e = (v - 128) * 255.0 / 224.0;
    double r = c + 1.402 * e;
    double g = c - 0.344136 * d - 0.714136 * e;
    double b = c + 1.772 * d;
    auto clamp = [](double value) {
        // Rounds first, then limits: Y 235 with V 240 puts red near 434, which becomes 255 instead
        // of wrapping round in eight bits.
        return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
    };
    rgb[0] = clamp(r);
    rgb[1] = clamp(g);
    rgb[2] = clamp(b);
}

}  // namespace lumetra::testing
