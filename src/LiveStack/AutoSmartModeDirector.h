#pragma once

#include "Effects/LiveStackDirector.h"
#include "LiveStack/AutoSmartChoreography.h"
#include "LiveStack/AutoSmartSources.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Styles/Effect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace lumetra {

class MainQueue;
class StylePipeline;
class UserDefaults;

// The automatic show director, the hidden "auto-smart-mode" effect of the live stack. While it
// is enabled its own 30 Hz tick counts beats (from the analysis, or from the pipeline's tempo)
// into bars of four; on bar boundaries it switches the program camera and, on every second
// action, replaces the live style and visualizer from the operator's look pool; on every tick
// it rides the "camera-movement" effect. Switched off, it restores the looks it took over.
// The picture itself passes untouched. Main thread only.
class AutoSmartModeDirector final : public Effect,
                                    public LiveStackDirector,
                                    public std::enable_shared_from_this<AutoSmartModeDirector> {
public:
    enum class Phase { idle, analyzing, directing };

    struct Dependencies {
        MainQueue* queue = nullptr;        // the shared main queue
        MonotonicClock now;                // the system uptime
        AutoSmartDraw draw;                // a generator seeded from std::random_device
        UserDefaults* defaults = nullptr;  // the shared defaults: the look pools
    };

    static constexpr std::int64_t beatsPerBar = 4;
    static constexpr double tickInterval = 1.0 / 30.0;

    AutoSmartModeDirector();
    explicit AutoSmartModeDirector(Dependencies dependencies);

    // The pipeline's first "auto-smart-mode" effect when it is a director, else null.
    static std::shared_ptr<AutoSmartModeDirector> in(const StylePipeline& pipeline);

    std::string_view id() const override { return "auto-smart-mode"; }
    std::string_view name() const override { return "Auto Smart Mode"; }
    bool isVisibleInLibrary() const override { return false; }
    bool usesPersonMask() const override { return false; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame&, const StyleContext&) override {}

    // The application's references, set right after construction.
    void setReceiver(std::shared_ptr<AutoSmartCameras> receiver) {
        receiver_ = std::move(receiver);
    }
    void setPipeline(std::weak_ptr<StylePipeline> pipeline) { pipeline_ = std::move(pipeline); }
    void setAudio(std::shared_ptr<AutoSmartBeats> audio) { audio_ = std::move(audio); }
    // Where the look pools are read.
    void setDefaults(UserDefaults& defaults) { deps_.defaults = &defaults; }

    // Starts the tick; idempotent. The director must be owned by a shared_ptr.
    void start();
    void relinquish(bool restoringLook) override;
    // One tick; the timer calls it.
    void step();

    double sensitivity = 0.6;
    double avgSwitchSeconds = 14;
    double effectIntensity = 0.4;
    double allowZoom = 1;
    double changeLooks = 1;
    double boldLooks = 0;

    static bool flag(double value) { return value >= 0.5; }

    // State, read by tests and diagnostics.
    Phase phase() const { return phase_; }
    std::int64_t barsSinceSwitch() const { return barsSinceSwitch_; }
    std::int64_t targetBars() const { return targetBars_; }
    std::int64_t actionCount() const { return actionCount_; }
    double lastSwitchAt() const { return lastSwitchAt_; }
    double smoothedZoom() const { return smoothedZoom_; }
    bool enabledCameraMovement() const { return weEnabledCameraMovement_; }
    int stylePoolFallbackLogCount() const { return stylePoolFallbackLogCount_; }
    int visualizerPoolFallbackLogCount() const { return visualizerPoolFallbackLogCount_; }
    const std::map<std::string, int, std::less<>>& cameraCooldowns() const {
        return cameraCooldowns_;
    }

    // The tempo the director counts with: below 40, or not a number, counts as 40.
    static double effectiveTempo(double bpm);
    // Bars between actions at a tempo, at least 1.
    static std::int64_t averageBars(double avgSwitchSeconds, double tempo);
    // The least time between two actions.
    static double minimumGap(double sensitivity);

    // Narrows a pool to its low-cost looks, or, when it has none, to those of low or medium
    // cost (logged once per period of direction).
    std::vector<std::string> costFilterPool(const std::vector<std::string>& ids,
                                            AutoSmartLookKind kind, StylePipeline& pipeline);
    void changeLook(StylePipeline& pipeline, double energy);

private:
    enum class BeatClockSource { audio, internalClock };
    using IDSet = std::set<std::string, std::less<>>;
    using Cooldowns = std::map<std::string, int, std::less<>>;

    struct Beat {
        std::int64_t number = 0;
        double tempo = 40;
        double energy = 0;
        double onset = 0;
        bool audio = false;
    };

    Beat readBeatClock(StylePipeline& pipeline, double now);
    void decide(StylePipeline& pipeline, const Beat& beat, double now);
    bool switchCamera(StylePipeline& pipeline, double onset);
    std::vector<AutoSmartCameraCandidate> cameraCandidates(const std::vector<std::string>& cameras);
    static void decay(Cooldowns& cooldowns);
    void teardown(StylePipeline& pipeline, bool restoringLook);
    void rideCameraMovement(StylePipeline& pipeline, double energy, double onset);
    void choreographCameraMovement(StylePipeline& pipeline);

    Dependencies deps_;
    std::shared_ptr<AutoSmartCameras> receiver_;
    std::weak_ptr<StylePipeline> pipeline_;
    std::shared_ptr<AutoSmartBeats> audio_;
    Phase phase_ = Phase::idle;
    double lastSwitchAt_ = 0;
    TimerHandle timer_;
    std::int64_t lastHandledBeat_ = -1;
    std::int64_t barsSinceSwitch_ = 0;
    std::int64_t targetBars_ = 4;
    std::optional<BeatClockSource> beatClockSource_;
    double internalClockOrigin_ = 0;
    std::int64_t lastBeatAnchorRevision_ = 0;
    std::optional<std::string> lastFromCamera_;
    bool weEnabledCameraMovement_ = false;
    double smoothedZoom_ = 1.06;
    std::int64_t actionCount_ = 0;
    int lastMovePreset_ = 0;
    bool lastWasFlip_ = false;
    std::optional<IDSet> savedStyleIDs_;
    std::optional<IDSet> savedVisualizerIDs_;
    Cooldowns cameraCooldowns_;
    Cooldowns styleCooldowns_;
    Cooldowns visualizerCooldowns_;
    bool loggedStylePoolFallback_ = false;
    bool loggedVisualizerPoolFallback_ = false;
    int stylePoolFallbackLogCount_ = 0;
    int visualizerPoolFallbackLogCount_ = 0;
};

}  // namespace lumetra
