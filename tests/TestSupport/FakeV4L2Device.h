#pragma once

#include "Platform/Camera/V4L2Device.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra::testing {

// A scripted camera behind the V4L2 seam: its formats and intervals, the frames a test pushes
// and an errno per call. Calls are logged by name ("S_FMT 1280x720 MJPG", "STREAMON"...).
// Thread safe: the test pushes frames while the camera's queue reads them.
class FakeV4L2Camera {
public:
    struct Format {
        std::uint32_t pixelFormat = 0;
        std::vector<V4L2FrameSize> sizes;
        // Per size (width, height); every size gets 30 fps when absent.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<V4L2FrameInterval>> intervals;
    };

    FakeV4L2Camera();
    ~FakeV4L2Camera();

    V4L2Capability capability{"uvcvideo", "Fake Webcam", "usb-0000:00:14.0-2.1", true, true};
    std::vector<Format> formats;
    // Buffers the driver grants (0 refuses REQBUFS).
    std::uint32_t grantedBuffers = 4;

    // Controls by V4L2_CID_*: what QUERYCTRL reports, the current value, and for a menu the
    // entries QUERYMENU accepts. S_CTRL stores the value as given (no range check). Set them
    // before a device is opened; read back through controlValue.
    struct Control {
        V4L2ControlInfo info;
        std::int32_t value = 0;
        std::set<std::uint32_t> menuEntries;
    };
    std::map<std::uint32_t, Control> controls;
    std::optional<std::int32_t> controlValue(std::uint32_t id) const;

    // The errno the named call ("open", "QUERYCAP", "S_FMT", "REQBUFS", "STREAMON", "DQBUF"...)
    // fails with from now on; 0 clears it.
    void fail(const std::string& call, int errorCode);
    // A frame, when the camera streams and a buffer is queued; false otherwise (dropped).
    bool pushFrame(const std::vector<std::uint8_t>& bytes, double timestamp, bool monotonic = true,
                   bool error = false);
    // While held, pushed frames wait unseen by poll; releasing shows them all at once.
    void holdFrames(bool hold);
    // Skips sequence numbers, as a driver does when it lost frames.
    void skipSequence(std::uint32_t count);
    // Makes the poll descriptor readable so that the next DQBUF gives its error.
    void raiseError(int errorCode);

    std::vector<std::string> calls() const;
    void clearCalls();
    bool isStreaming() const;
    int openCount() const;
    // The format the last S_FMT set: the size a pushed frame must have to convert.
    V4L2PixFormat currentFormat() const;

    // For FakeV4L2Device.
    struct Private;
    Private& state() { return *state_; }

private:
    Private* state_;
};

// Opens the fake cameras by their node path; any other path fails with ENOENT.
class FakeV4L2Opener final : public V4L2DeviceOpener {
public:
    std::map<std::string, std::shared_ptr<FakeV4L2Camera>> cameras;
    V4L2Result<std::unique_ptr<V4L2Device>> open(const std::string& devicePath) override;
};

// A USB 2.0 webcam: MJPEG 1920x1080, 1280x720 and 640x480 at 30 fps, then YUYV 1920x1080 at
// 5, 1280x720 at 10 and 640x480 at 30 fps. A metadata node (no capture) when metadata is set.
std::shared_ptr<FakeV4L2Camera> makeFakeWebcam(bool metadata = false);
// The image controls of a common webcam: exposure auto as a menu of manual (1) and aperture
// priority (3, the default), exposure absolute 3–2047 (default 250), gain 0–255 (default 32),
// brightness −64–64 (default 0), backlight compensation 0–2 (default 1).
void addWebcamControls(FakeV4L2Camera& camera);

// Test cards: a recognisable RGBA picture and its encodings.
std::vector<std::uint8_t> testCardRGBA(int width, int height);
// Through FFmpeg's MJPEG encoder (quality high).
std::vector<std::uint8_t> encodeMJPEG(const std::vector<std::uint8_t>& rgba, int width, int height);
// Generated in C++ (BT.601, limited range) with the reference conversion below.
std::vector<std::uint8_t> yuyvFrame(int width, int height);
std::vector<std::uint8_t> nv12Frame(int width, int height);
// BT.601 limited range to RGB, rounded: the reference the conversions are checked against.
void referenceYUVToRGB(int y, int u, int v, std::uint8_t rgb[3]);

}  // namespace lumetra::testing
