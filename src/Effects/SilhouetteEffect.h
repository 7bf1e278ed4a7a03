#pragma once

#include "Concurrency/LockedState.h"
#include "Concurrency/VisionCadenceGate.h"
#include "Effects/VisionInputDownscaling.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Vision/PersonSegmenter.h"
#include "Styles/Effect.h"
#include "Styles/PixelUnitValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

class ImageRenderer;
class Texture;
class VisionInputPath;

// Makes the person mask: a grey image of the frame's size, white where a person is, with soft
// edges, written into EffectFrame::personMask; the picture is never changed. Segmentation runs
// in the background behind a 1/30 s gate with one run in flight: every frame gets the newest
// finished mask at once (none before the first). The frame goes to the segmenter through the
// vision input path (768 px on the longer side) on the queue "lumetra.silhouette.vision"; the
// segmenter's mask comes back to the main queue, where it is grown, blurred and blended in time
// with the previous mask at its own resolution (in the frame's shape) into a pooled texture,
// which is the next run's previous mask and, scaled onto the frame, the published mask.
//
// apply and applyOnce on the main thread; sourceIdentity, maskRevision and the parameters from
// any thread. Owned by a shared_ptr (queued work holds it weakly).
class SilhouetteEffect final : public Effect,
                               public VisionInputDownscaling<SilhouetteEffect>,
                               public std::enable_shared_from_this<SilhouetteEffect> {
public:
    static constexpr double maxVisionInputDimension = 768;

    // What a cached mask belongs to: the camera identity and the frame size in whole pixels
    // (0 when not finite).
    struct SegmentationKey {
        std::string identity;
        int width = 0;
        int height = 0;
        static SegmentationKey make(std::string identity, const Rect& extent);
        friend bool operator==(const SegmentationKey&, const SegmentationKey&) = default;
    };

    using VisionOverride = std::function<void(const Image&)>;

    // The segmenter is called on the vision queue under visionPerformLock. Without one, the
    // selfie segmentation model of the build.
    SilhouetteEffect(int qualityLevel, std::unique_ptr<VisionCadenceGate> cadence,
                     std::shared_ptr<PersonSegmenter> segmenter = nullptr);
    ~SilhouetteEffect() override;

    std::string_view id() const override { return "silhouette"; }
    std::string_view name() const override { return "Silhouette"; }
    bool isVisibleInLibrary() const override { return false; }
    PerformanceCost performanceCost() const override { return PerformanceCost::high; }
    std::vector<TunableParameter> parameters() override;

    void apply(EffectFrame& frame, const StyleContext& ctx) override;
    // For the composition renderer: each request key (the camera's frame version) is
    // segmented at most once.
    void applyOnce(EffectFrame& frame, const StyleContext& ctx, std::uint64_t requestKey);

    void setSourceIdentity(std::string identity);
    std::string sourceIdentity() const;
    std::uint64_t maskRevision() const;
    bool isProcessing() const;
    std::optional<Image> cachedMask() const;

    // All segmentation runs of the process, every instance's, are serialised on this lock.
    static std::mutex& visionPerformLock();

    // When set (main thread), replaces the segmentation: called at once with the frame image.
    VisionOverride visionOverride;
    // Seconds for the temporal blend; the raw monotonic clock by default. Main thread.
    MonotonicClock emaClock;
    PixelUnitValue spatialBlur{25};
    PixelUnitValue maskExpansion{0};

    // Waits until the vision queue has run what was queued. For tests and benchmarks.
    void waitForVisionQueue();
    // The GL passes the mask's post-processing has taken since the effect was made.
    std::uint64_t postProcessingPasses() const;

private:
    struct Core;

    void adoptKeyLocked(const SegmentationKey& key);
    void submitVision(const Image& image, const SegmentationKey& key);
    void postProcess(const SegmentationKey& key, const Rect& frameExtent);
    void publish(const Image& mask, const SegmentationKey& key);
    void finishRun();

    const int qualityLevel_;
    std::unique_ptr<VisionCadenceGate> cadence_;
    std::shared_ptr<Core> core_;
    std::unique_ptr<VisionInputPath> vision_;
    std::unique_ptr<ImageRenderer> renderContext_;

    mutable std::mutex lock_;
    std::optional<Image> cachedMask_;
    bool processing_ = false;
    std::uint64_t maskRevision_ = 0;
    std::optional<std::uint64_t> lastSubmittedKey_;
    std::optional<SegmentationKey> cacheKey_;
    std::string sourceIdentity_;

    // Touched by one run at a time (the busy flag), on the main thread.
    std::shared_ptr<Texture> prevSmoothed_;
    Rect prevSmoothedRect_;
    std::optional<SegmentationKey> prevSmoothedKey_;
    std::optional<double> lastBlendTime_;

    LockedState<double> emaAlpha_{0.3};
};

}  // namespace lumetra
