#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

class CameraReceiver;
class DemoVideoProvider;
class MainQueue;
class PixelBuffer;
class SerialQueue;

// A camera named "Demo" that needs no hardware: it feeds the camera receiver 30 frames a second,
// like any local camera, of the demo video looped when the resources hold one that decodes, and
// otherwise of a moving two-colour gradient with a soft light spot. The gradient is painted on
// the CPU on the queue "lumetra.demo.frames", a frame ahead, into pooled buffers, at its size and
// at half its size: a frame is shown from the half-size painting (its upload, where it is first
// drawn, a quarter of a clip frame's bytes) and carries the whole one for recording; a tick late by
// up to half a second takes the frame painted for the time it expected, and a tick whose frame is
// not painted in time gets the same picture as GPU generators instead. Observable (isRunning). Main
// thread.
class DemoSource : public ObservableObject {
public:
    static constexpr std::string_view identity = "demo-source";
    static constexpr std::string_view displayName = "Demo";
    static constexpr int frameWidth = 1280;
    static constexpr int frameHeight = 720;
    static constexpr double frameInterval = 1.0 / 30;

    // Timers on mainQueue (the shared one when null); elapsed time from the wall clock; the demo
    // video looked for in the resource bundles, in order.
    explicit DemoSource(MainQueue* mainQueue = nullptr, WallClock wallClock = systemWallClock(),
                        std::vector<std::filesystem::path> resourceBundles = {});
    ~DemoSource() override;
    DemoSource(const DemoSource&) = delete;
    DemoSource& operator=(const DemoSource&) = delete;

    // Looks for the demo video in the application's resource bundles.
    static DemoSource& shared();

    // Registers the demo camera as the active one, delivers a frame at once and then every
    // 1/30 s. Keeps the receiver weakly. Nothing while running.
    void start(const std::shared_ptr<CameraReceiver>& receiver);
    // Stops the frames and unregisters the camera (the receiver then lists it as retired).
    // Nothing while stopped.
    void stop();
    bool isRunning() const { return isRunning_; }

    // One frame for t seconds since the start: the video's frame at t modulo its duration once it
    // has one decoded, else the synthetic frame; nothing once the operator removed the demo camera
    // (its identity retired) until the next start; registers it again when the receiver lost it.
    void tick(double seconds);

    // The synthetic frame at t seconds: a smooth gradient whose two hues, 0.45 of the circle
    // apart, go round the circle every 20 s, its ends drifting up and down, under a white spot
    // drifting on other periods. Cropped to (0, 0, width, height).
    static Image frame(double seconds, double width, double height);
    // The same picture painted into rgba (rows top-down, stride bytes apart, RGBA order),
    // within two levels of 255 of frame() rendered. Any thread.
    static void paintFrame(double seconds, int width, int height, std::uint8_t* rgba, int stride);

    // Frames delivered from the painting queue since the source was made (the others came
    // from the generators). Main thread.
    std::uint64_t paintedFrames() const { return paintedFrames_; }
    // Waits until the painting queue has run what was queued. For tests and benchmarks.
    void waitForPainting();

    // "demo/rockband-demo.mp4" in the first of the folders that has it.
    static std::optional<std::filesystem::path> bundledVideoURL(
        const std::vector<std::filesystem::path>& bundles);

    // The provider's video frame at t modulo its duration once it has one decoded, else the
    // synthetic frame at t (1280 x 720). Never waits for a decode.
    static Image videoOrSyntheticFrame(DemoVideoProvider* provider, double seconds);

    // The image of a painted frame: shown from `shown` (the same picture at a smaller size)
    // scaled to the frame's size, with the frame's pixels for recording. Any thread.
    static Image paintedImage(std::shared_ptr<const PixelBuffer> frame,
                              std::shared_ptr<const PixelBuffer> shown);

    // Hands image to the receiver as the local camera's newest frame, registering the camera
    // again (promoted) when the receiver lost it; nothing when the operator removed it (its
    // identity retired).
    static void deliverPlaybackFrame(CameraReceiver& receiver, std::string_view identity,
                                     std::string_view displayName, const Image& image);

    // Hue, saturation and brightness (0 to 1 each) as a colour; the hue wraps.
    static Color colorFromHSB(double hue, double saturation, double brightness);

    // Made on the first tick that needs it and kept for the process; none without a video.
    DemoVideoProvider* videoProvider() const { return videoProvider_.get(); }

private:
    struct Painter;

    MainQueue& mainQueue() const;
    // The painted frame for seconds when it is ready (painted for a time within a frame of it,
    // up to half a second behind), else the generators' frame; none when the ready painting is
    // for a time whose picture was shown already. Then asks for the next one.
    std::optional<Image> syntheticFrame(double seconds);

    MainQueue* mainQueue_;
    WallClock wallClock_;
    bool isRunning_ = false;
    std::weak_ptr<CameraReceiver> receiver_;
    TimerHandle timer_;
    std::chrono::system_clock::time_point startedAt_;
    std::vector<std::filesystem::path> resourceBundles_;
    bool videoLookedFor_ = false;
    std::unique_ptr<DemoVideoProvider> videoProvider_;
    std::uint64_t paintedFrames_ = 0;
    // The time of the picture the last tick showed: a painting for that time or before, done
    // after the generators stood in for it, would show the same picture again.
    std::optional<double> lastShownFor_;
    std::shared_ptr<Painter> painter_;
    // Last: destroyed first, it runs what is queued and joins its thread.
    std::unique_ptr<SerialQueue> paintQueue_;
};

}  // namespace lumetra
