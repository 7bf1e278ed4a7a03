#pragma once

#include "Media/MediaLayerTexture.h"
#include "Platform/Image/Image.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace lumetra {

class AsyncVideoFrameCache;

// The demo video, decoded off the main thread ("lumetra.demo.video"): it opens the file and
// learns its duration in the background, then decodes the frames asked for. The main thread
// never waits: it gets the newest decoded frame. Main thread, except where noted.
class DemoVideoProvider {
public:
    explicit DemoVideoProvider(std::filesystem::path url);
    ~DemoVideoProvider();
    DemoVideoProvider(const DemoVideoProvider&) = delete;
    DemoVideoProvider& operator=(const DemoVideoProvider&) = delete;

    const std::filesystem::path& url() const { return url_; }
    // Seconds; 0 until known, and for good when it cannot be learnt. Thread safe.
    double loadedDurationSeconds() const;
    // The newest decoded frame, asking for the one at seconds; none before the first decode.
    std::optional<Image> frame(double seconds);
    // Waits for the background work. Tests only.
    void waitForBackgroundWork();

private:
    struct Asset;
    std::filesystem::path url_;
    std::shared_ptr<Asset> asset_;
    std::unique_ptr<AsyncVideoFrameCache> frameCache_;
    MediaLayerTexture texture_;
};

}  // namespace lumetra
