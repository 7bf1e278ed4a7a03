#pragma once

#include "Media/MediaLayerTexture.h"
#include "Visualizers/MediaPlacement.h"
#include "Visualizers/Visualizer.h"

#include <filesystem>
#include <memory>
#include <string>

namespace lumetra {

class AsyncVideoFrameCache;

// A video of the media library looping endlessly on the pipeline's clock, covering the program
// and added to it. Nothing is opened until the first render, which makes the frame cache (queue
// "lumetra.videoloop." + id) and opens the file and reads its duration there; the layer draws
// nothing until both the duration and a first frame are in. Each render asks the cache for the
// frame at the loop position and shows the newest it has, uploaded when it changes. An
// unopenable file or an unknown duration draws nothing, after one log line. Main thread.
class VideoLoopVisualizer final : public Visualizer {
public:
    VideoLoopVisualizer(std::string id, std::string name, std::filesystem::path videoPath,
                        VisualizerBlend blend = VisualizerBlend::additive);
    ~VideoLoopVisualizer() override;

    std::string_view id() const override { return id_; }
    std::string_view name() const override { return name_; }
    VisualizerBlend blend() const override { return blend_; }
    std::vector<TunableParameter> parameters() override;
    std::optional<Image> render(const VisualizerFrame& frame) override;

    const std::filesystem::path& videoPath() const { return videoPath_; }
    // Waits until the open and every decode asked for so far have finished. For tests and
    // benchmarks.
    void waitForBackgroundWork();

private:
    struct Asset;

    std::string id_;
    std::string name_;
    VisualizerBlend blend_;
    std::filesystem::path videoPath_;
    MediaPlacement placement_;
    double speed_ = 1;
    double offset_ = 0;
    std::shared_ptr<Asset> asset_;
    std::unique_ptr<AsyncVideoFrameCache> frameCache_;
    MediaLayerTexture texture_;
};

}  // namespace lumetra
