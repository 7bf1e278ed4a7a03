#pragma once

#include "Concurrency/DispatchGroup.h"
#include "Media/MediaLayerTexture.h"
#include "Platform/Image/Bitmap.h"
#include "Platform/Media/MediaDecodeError.h"
#include "Visualizers/MediaPlacement.h"
#include "Visualizers/Visualizer.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

class SerialQueue;

// A still photo of the media library placed over the program: the whole picture fits at scale
// 1, with opacity, rotation and offset. The file is decoded once, on a background queue, when
// the layer is first drawn (a 12-megapixel photo takes a good part of a second, which the
// program output must not wait for); the layer draws nothing until the picture is uploaded, and
// a failed load stays absent for the instance's life, after one log line. Only the texture is
// kept. Made with make_shared (the load holds it weakly). Main thread.
class ImageVisualizer final : public Visualizer,
                              public std::enable_shared_from_this<ImageVisualizer> {
public:
    // Stills larger than this on their long side are scaled down before upload: the GPU refuses
    // textures beyond its limit.
    static constexpr int maxLongSide = 8192;

    using Loader =
        std::function<std::expected<Bitmap, MediaDecodeError>(const std::filesystem::path&)>;

    // The shared queue on which stills decode, made on first use.
    static std::shared_ptr<SerialQueue> sharedDecodeQueue();
    // Decodes upright, scaled to maxLongSide (StillImageDecoder).
    static std::expected<Bitmap, MediaDecodeError> decodeStill(const std::filesystem::path& path);

    ImageVisualizer(std::string id, std::string name, std::filesystem::path imagePath,
                    VisualizerBlend blend = VisualizerBlend::sourceOver,
                    std::shared_ptr<SerialQueue> decodeQueue = sharedDecodeQueue(),
                    Loader loader = decodeStill);

    std::string_view id() const override { return id_; }
    std::string_view name() const override { return name_; }
    VisualizerBlend blend() const override { return blend_; }
    std::vector<TunableParameter> parameters() override;
    std::optional<Image> render(const VisualizerFrame& frame) override;

    // The load in flight; waiting on it blocks until it has finished. Any thread.
    DispatchGroup& loadGroup() { return *loadGroup_; }
    const std::filesystem::path& imagePath() const { return imagePath_; }

private:
    enum class Stage { notLoaded, loading, decoded, shown, absent };
    void startLoad();

    std::string id_;
    std::string name_;
    VisualizerBlend blend_;
    std::filesystem::path imagePath_;
    std::shared_ptr<SerialQueue> decodeQueue_;
    Loader loader_;
    MediaPlacement placement_;
    std::mutex lock_;
    Stage stage_ = Stage::notLoaded;
    Bitmap decoded_;
    std::shared_ptr<DispatchGroup> loadGroup_ = std::make_shared<DispatchGroup>();
    MediaLayerTexture texture_;
    std::optional<Image> sourceImage_;
};

}  // namespace lumetra
