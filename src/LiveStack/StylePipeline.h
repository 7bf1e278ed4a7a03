#pragma once

#include "Audio/AudioFrame.h"
#include "Effects/KeyedForeground.h"
#include "LiveStack/LookCatalogue.h"
#include "Media/MediaItem.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Render/FlashGuardController.h"
#include "Render/FrameClock.h"
#include "Render/HardwareProfile.h"
#include "Render/RenderScaleController.h"
#include "Render/ShaderPrewarmer.h"
#include "Styles/Effect.h"
#include "Styles/GeometricStyle.h"
#include "Styles/Style.h"
#include "Styles/TunableParameter.h"
#include "Visualizers/Visualizer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class ClockBus;
class MainQueue;
class MediaVisualizerFactory;
class PersistenceHealth;
class TriggerBus;
class UserDefaults;

// The process-wide objects a pipeline works with; each left empty is the shared one.
struct StylePipelineServices {
    const LookCatalogue* catalogue = nullptr;
    UserDefaults* defaults = nullptr;
    PersistenceHealth* health = nullptr;
    MainQueue* mainQueue = nullptr;
    TriggerBus* triggers = nullptr;
    ClockBus* tempoClock = nullptr;
    // System uptime, the tempo clock's time base.
    MonotonicClock uptime;
    // ShaderPrewarmer::prewarmInBackground.
    std::function<void(std::vector<ShaderPrewarmer::Step>)> prewarm;
};

// The one live stack of the application: which styles, effects and visualizers are on, the
// effects' order and amounts, the pipeline's own tempo, blackout and freeze; and the
// composition that turns a source image into the program picture once per display tick.
//
// Observable: every real change of the stack publishes objectWillChange once, posted on the
// main queue (changes made in one turn of the queue publish together, after they are made);
// assigning a value that is already there publishes nothing.
//
// Main thread only (composition included: the core's GL context is current there); no locks
// of its own.
class StylePipeline : public ObservableObject {
public:
    using IDSet = std::set<std::string, std::less<>>;
    using AudioFrameProvider = std::function<std::optional<AudioFrame>()>;

    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    using Services = StylePipelineServices;

    // The styles whose output does not change with time.
    static constexpr std::array<std::string_view, 12> frameStableStyleIDs = {
        "passthrough",  "edges",      "thermal",     "bloom",    "posterize", "halftone",
        "kaleidoscope", "desaturate", "palette-map", "mirror-h", "mirror-v",  "quad-mirror"};

    static constexpr std::string_view passthroughID = "passthrough";
    static constexpr std::string_view keyEffectID = "key";
    static constexpr std::string_view personMaskEffectID = "silhouette";
    static constexpr std::string_view faceZoomEffectID = "face-zoom";
    static constexpr std::string_view autoSmartModeID = "auto-smart-mode";

    // Builds every look of the catalogue that exists, in catalogue order, and lays the saved
    // defaults over their starting values. Returns at once: shaders warm in the background.
    StylePipeline(HardwareProfile::Tier hardwareTier, std::shared_ptr<const FrameClock> clock,
                  WallClock wallClock = systemWallClock(), bool flashGuardEnabled = false,
                  Services services = {});
    ~StylePipeline() override;
    StylePipeline(const StylePipeline&) = delete;
    StylePipeline& operator=(const StylePipeline&) = delete;

    // --- The stack ---
    const IDSet& enabledStyleIDs() const { return enabledStyleIDs_; }
    // May leave the set empty: the composition then runs no style.
    void setEnabledStyleIDs(IDSet ids);
    double bpm() const { return bpm_; }
    // A tempo that is not finite is ignored: it would reach every look and the saved state.
    void setBPM(double bpm);
    std::int64_t beatAnchorRevision() const { return beatAnchorRevision_; }
    const IDSet& enabledEffectIDs() const { return enabledEffectIDs_; }
    void setEnabledEffectIDs(IDSet ids);
    const IDSet& enabledVisualizerIDs() const { return enabledVisualizerIDs_; }
    // Releases the resources of the visualizers it disables.
    void setEnabledVisualizerIDs(IDSet ids);
    // Identifiers a restore asked to enable before their media visualizers existed.
    const IDSet& pendingMediaVisualizerIDs() const { return pendingMediaVisualizerIDs_; }
    void setPendingMediaVisualizerIDs(IDSet ids) { pendingMediaVisualizerIDs_ = std::move(ids); }
    bool isBlackout() const { return isBlackout_; }
    void setBlackout(bool on);
    bool isFrozen() const { return isFrozen_; }
    // False drops the held frame; true holds the next composed one.
    void setFrozen(bool on);
    const std::optional<Image>& frozenImage() const { return frozenImage_; }
    // Pipeline time of the last tap-tempo anchor, seconds.
    double beatAnchorTime() const { return beatAnchorTime_; }

    // --- The catalogue as built ---
    const std::vector<std::shared_ptr<Style>>& styles() const { return styles_; }
    const std::vector<std::shared_ptr<Effect>>& effects() const { return effects_; }
    const std::vector<std::shared_ptr<Visualizer>>& builtInVisualizers() const {
        return builtInVisualizers_;
    }
    // The built-in visualizers followed by the media visualizers.
    const std::vector<std::shared_ptr<Visualizer>>& visualizers() const { return visualizers_; }
    const std::map<std::string, std::shared_ptr<Visualizer>, std::less<>>& mediaVisualizerCache()
        const {
        return mediaVisualizerCache_;
    }
    // The catalogue's "key" effect when it offers a keyed foreground, else null.
    KeyedForeground* keyEffect() const { return keyEffect_; }

    // --- Styles ---
    // Makes id the only style; selecting the only style again (other than "passthrough")
    // clears back to "passthrough".
    void selectStyle(std::string_view id);
    // Never leaves the set empty; enabling any style but "passthrough" drops "passthrough".
    void toggleStyle(std::string_view id);

    // --- Effects ---
    void setEffectEnabled(std::string_view id, bool enabled);
    // 1 when none is stored.
    double effectAmount(std::string_view id) const;
    const std::map<std::string, double, std::less<>>& effectAmounts() const {
        return effectAmounts_;
    }
    // Clamped to [0, 1]; ignored when not finite or for an unknown effect.
    void setEffectAmount(std::string_view id, double amount);
    const IDSet& momentaryEffectIDs() const { return momentaryEffectIDs_; }
    // A momentary effect runs whether enabled or not. Ignored for an unknown effect.
    void setEffectMomentary(std::string_view id, bool on);
    const std::vector<std::string>& effectOrder() const { return effectOrder_; }
    const std::vector<std::shared_ptr<Effect>>& orderedEffects() const { return orderedEffects_; }
    // Known identifiers first (first occurrence wins), then every other effect in catalogue
    // order.
    void setEffectOrder(const std::vector<std::string>& order);
    // The index is clamped into the list.
    void moveEffect(std::string_view id, std::int64_t toIndex);
    static std::vector<std::shared_ptr<Effect>> resolveOrder(
        const std::vector<std::string>& order, const std::vector<std::shared_ptr<Effect>>& effects);
    // "amount", "momentary" and "order" of an effect, empty for an unknown one. The closures
    // point at this pipeline without owning it.
    std::vector<TunableParameter> effectStageParameters(std::string_view id);
    // Asks the "auto-smart-mode" effect, when it directs the stack, to let go of the looks.
    void relinquishAutoSmartMode();
    // The "face-zoom" effect while it is enabled (momentary use does not count), else null.
    std::shared_ptr<Effect> activeFaceZoomEffect() const;

    // --- Visualizers ---
    void setVisualizerEnabled(std::string_view id, bool enabled);
    // Merges the media library's visualizers after the built-in ones, keeping one visualizer
    // per stable identifier while its file stays in the library.
    void updateMediaVisualizers(const std::vector<MediaItem>& items,
                                MediaVisualizerFactory& factory);

    // --- Whole stack ---
    void replaceLiveStack(IDSet styles, IDSet effects, IDSet visualizers);
    // Clamped to [20, 300] (not a number gives 20); anchors the beat at the current time.
    void setTappedTempo(double bpm);

    // --- Queries ---
    // The photosensitivity guard, made with flashGuardEnabled; its mode changes are published
    // as the pipeline's.
    FlashGuard::Controller& flashGuard() { return *flashGuard_; }
    const FlashGuard::Controller& flashGuard() const { return *flashGuard_; }
    // Why a composed frame is not measured: blackout wins over freeze.
    FlashGuard::Bypass flashGuardBypass() const;
    // Whether anything on changes the picture by itself over time.
    bool hasTimeAnimatedContent() const;
    // A hash of the three enabled sets, comparable within one run.
    std::uint64_t cachedLiveStackSignature() const { return cachedLiveStackSignature_; }
    const SlotImageProvider& slotImageProvider() const { return slotImageProvider_; }
    // Also installed as the key effect's background provider.
    void setSlotImageProvider(SlotImageProvider provider);
    void setAudioFrameProvider(AudioFrameProvider provider) {
        audioFrameProvider_ = std::move(provider);
    }
    RenderScaleController& renderScaleController() { return renderScaleController_; }
    // Seconds since the pipeline was made, on its frame clock.
    double pipelineTime() const;
    std::optional<double> lastFrameTime() const { return lastFrameTime_; }
    // The size of the last program source before downscaling.
    std::optional<Size> unscaledProgramExtent() const { return unscaledProgramExtent_; }

    // --- Caches ---
    const std::vector<std::shared_ptr<Style>>& enabledStyles() const { return enabledStyles_; }
    const std::vector<std::shared_ptr<Visualizer>>& enabledVisualizers() const {
        return enabledVisualizers_;
    }
    void refreshStackCaches();
    // Publishes objectWillChange (posted, like every change) for a change the pipeline cannot
    // see itself: a look's parameter set through its TunableParameter.
    void notifyChange() { noteChange(); }

    // --- Resources ---
    // On memory pressure: releases what the visualizers that are not enabled hold.
    void releaseIdleVisualizerResources();
    // Drops the compute visualizers' shared person mask when none of them is enabled.
    void releaseSharedMaskIfUnused();

    // --- Composition ---
    // The program picture of this tick. skippingEffectIDs names effects the caller already
    // applied to the source.
    Image applyPipeline(const Image& source, const IDSet& skippingEffectIDs = {});
    // Whether an enabled style or visualizer needs the person mask.
    bool automaticPersonMaskNeeded() const;
    // Below a scale of 0.999, the source moved to the origin and scaled about it.
    static Image downscaledInput(const Image& source, double scale);

private:
    struct FrameTime {
        double now;
        double dt;
    };

    void buildCatalogue(const LookCatalogue& catalogue);
    void applySavedDefaults();
    void startShaderPrewarm();
    void noteChange();
    // Publishes and refreshes the caches when the set changes; false when it was there.
    bool assignEnabledSet(IDSet& field, IDSet ids);
    void assignEnabledVisualizerIDs(IDSet ids);
    void releaseResources(const IDSet& disabled);
    void releaseResources(const std::function<bool(std::string_view)>& released);
    std::shared_ptr<Effect> effectNamed(std::string_view id) const;
    Image composePipeline(const Image& source, const IDSet& skippingEffectIDs);
    FrameTime nextFrameTime();

    Services services_;

    // The stack.
    IDSet enabledStyleIDs_{std::string(passthroughID)};
    double bpm_ = 120;
    std::int64_t beatAnchorRevision_ = 0;
    IDSet enabledEffectIDs_;
    IDSet enabledVisualizerIDs_;
    IDSet pendingMediaVisualizerIDs_;
    bool isBlackout_ = false;
    bool isFrozen_ = false;
    std::optional<Image> frozenImage_;
    double beatAnchorTime_ = 0;
    std::vector<std::shared_ptr<Style>> styles_;
    std::vector<std::shared_ptr<Effect>> effects_;
    std::map<std::string, double, std::less<>> effectAmounts_;
    IDSet momentaryEffectIDs_;
    std::vector<std::string> effectOrder_;
    std::vector<std::shared_ptr<Effect>> orderedEffects_;
    KeyedForeground* keyEffect_ = nullptr;
    std::vector<std::shared_ptr<Style>> enabledStyles_;
    // Parallel to enabledStyles_: the style as a GeometricStyle, or null.
    std::vector<GeometricStyle*> enabledGeometricStyles_;
    std::vector<std::shared_ptr<Visualizer>> enabledVisualizers_;
    std::uint64_t cachedLiveStackSignature_ = 0;
    SlotImageProvider slotImageProvider_;
    std::vector<std::shared_ptr<Visualizer>> builtInVisualizers_;
    std::vector<std::shared_ptr<Visualizer>> visualizers_;
    std::map<std::string, std::shared_ptr<Visualizer>, std::less<>> mediaVisualizerCache_;
    RenderScaleController renderScaleController_;
    AudioFrameProvider audioFrameProvider_;
    std::unique_ptr<FlashGuard::Controller> flashGuard_;
    Subscription flashGuardRelay_;
    std::shared_ptr<const FrameClock> frameClock_;
    WallClock wallClock_;
    double started_ = 0;
    std::optional<double> lastFrameTime_;
    std::optional<Size> unscaledProgramExtent_;

    // A notification is posted and not yet delivered.
    bool changePending_ = false;
    // Posted notifications hold this weakly, so none reaches a pipeline that is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumetra
