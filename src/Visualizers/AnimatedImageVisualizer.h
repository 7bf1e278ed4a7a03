#pragma once

#include "Concurrency/DispatchGroup.h"
#include "Media/AnimatedImageBudget.h"
#include "Media/AnimatedImageDecoder.h"
#include "Media/MediaLayerTexture.h"
#include "Platform/Text/UUID.h"
#include "Visualizers/DecodedFrameHolder.h"
#include "Visualizers/MediaPlacement.h"
#include "Visualizers/Visualizer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

class SerialQueue;

// Plays an animated image of the media library (GIF, APNG, WebP; a HEIF file as its primary
// picture) as a layer over the program, looping on the pipeline's clock and covering the frame.
// The first frame that wants the layer starts a load on the shared decode queue; the layer shows
// the first frame as soon as it is decoded and the rest once decoding ends. Decoded frames live
// in CPU memory under the shared budget; the frame shown is uploaded into one texture when it
// changes. A failed load is not retried until the frames are dropped. Made with make_shared (the
// load holds it weakly). Main thread, except where a member says otherwise.
class AnimatedImageVisualizer final : public Visualizer,
                                      public DecodedFrameHolder,
                                      public std::enable_shared_from_this<AnimatedImageVisualizer> {
public:
    using Animation = AnimatedImageDecoder::Animation;
    using Loader = std::function<std::optional<Animation>(
        const std::filesystem::path&, std::int64_t byteBudget,
        const AnimatedImageDecoder::FirstFrameCallback&,
        const AnimatedImageDecoder::StopRequested&)>;

    // What each load asks of the shared budget.
    static constexpr std::int64_t defaultDecodedByteBudget = 268'435'456;  // 256 MiB

    // The one queue on which all animated images decode, one after another, made on first use.
    static std::shared_ptr<SerialQueue> sharedDecodeQueue();

    AnimatedImageVisualizer(std::string id, std::string name, std::filesystem::path imagePath,
                            VisualizerBlend blend = VisualizerBlend::sourceOver,
                            std::int64_t decodedByteBudget = defaultDecodedByteBudget,
                            std::shared_ptr<SerialQueue> decodeQueue = sharedDecodeQueue(),
                            Loader loader = AnimatedImageDecoder::load,
                            AnimatedImageBudget& budget = AnimatedImageBudget::shared());
    ~AnimatedImageVisualizer() override;

    std::string_view id() const override { return id_; }
    std::string_view name() const override { return name_; }
    VisualizerBlend blend() const override { return blend_; }
    std::vector<TunableParameter> parameters() override;

    // The frame at the pipeline's time, laid over the extent; none while no frame is decoded.
    std::optional<Image> render(const VisualizerFrame& frame) override;

    // Drops the decoded frames, the texture and the budget reservation; a load still running
    // stops before its next source frame and publishes nothing (as it does when the look goes).
    // The next frame that wants the layer loads again. The pipeline calls it when the look is
    // disabled and on memory pressure.
    void releaseDecodedFrames() override;

    // The loads in flight; waiting on it blocks until they have published. Any thread.
    DispatchGroup& loadGroup() { return *loadGroup_; }
    const UUID& budgetOwner() const { return budgetOwner_; }
    const std::filesystem::path& imagePath() const { return imagePath_; }

private:
    enum class LoadKind { partial, ready, idle, loading, failed };
    struct LoadState {
        LoadKind kind = LoadKind::idle;
        std::shared_ptr<const Animation> animation;
    };

    std::shared_ptr<const Animation> currentAnimation();
    void startLoad();
    // Decode queue.
    void publish(LoadState state, int generation);

    std::string id_;
    std::string name_;
    VisualizerBlend blend_;
    std::filesystem::path imagePath_;
    std::int64_t decodedByteBudget_;
    Loader loader_;
    std::shared_ptr<SerialQueue> decodeQueue_;
    AnimatedImageBudget& budget_;
    std::mutex stateLock_;
    LoadState loadState_;
    int generation_ = 0;
    // Set to stop the load in flight.
    std::shared_ptr<std::atomic<bool>> stopLoad_ = std::make_shared<std::atomic<bool>>(false);
    UUID budgetOwner_ = UUID::random();
    std::shared_ptr<DispatchGroup> loadGroup_ = std::make_shared<DispatchGroup>();
    MediaPlacement placement_;
    double speed_ = 1;
    double offset_ = 0;
    MediaLayerTexture texture_;
};

}  // namespace lumetra
