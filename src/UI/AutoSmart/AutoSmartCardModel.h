#pragma once

#include "Platform/Image/Color.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class AudioBeatEngine;
class StylePipeline;

// What the Auto Smart card reads and calls of the beat analysis. Main thread.
class AutoSmartAudioControl {
public:
    virtual ~AutoSmartAudioControl() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual bool isStarting() const = 0;
    virtual bool permissionDenied() const = 0;
    virtual bool hasStableGrid() const = 0;
    virtual double bpm() const = 0;
    // Why the input could not start, while it keeps trying.
    virtual std::optional<std::string> startFailure() const { return std::nullopt; }
};

// The card's view of the beat engine, held weakly: gone, it reads as stopped.
class AudioBeatEngineControl final : public AutoSmartAudioControl {
public:
    explicit AudioBeatEngineControl(std::weak_ptr<AudioBeatEngine> engine)
        : engine_(std::move(engine)) {}
    void start() override;
    void stop() override;
    bool isRunning() const override;
    bool isStarting() const override;
    bool permissionDenied() const override;
    bool hasStableGrid() const override;
    double bpm() const override;
    std::optional<std::string> startFailure() const override;

private:
    std::weak_ptr<AudioBeatEngine> engine_;
};

// Tap tempo over the recent presses, times in monotonic seconds.
class TapTempo {
public:
    static constexpr double window = 2.2;
    static constexpr double debounce = 0.12;
    static constexpr std::size_t capacity = 6;
    static constexpr double shortestInterval = 3.0 / 11.0;  // 220 BPM
    static constexpr double longestInterval = 1.5;          // 40 BPM

    // The tempo to hand to the pipeline's setTappedTempo (the current one re-anchors the
    // beat), or none when the press changes neither tempo nor beat.
    std::optional<double> press(double now, double currentBPM);
    const std::vector<double>& times() const { return times_; }

private:
    std::vector<double> times_;
};

namespace AutoSmartCardText {

inline constexpr const char* title = "Auto Smart";
inline constexpr const char* lookPoolTooltip = "Choose Auto Smart filters and effects";
inline constexpr const char* tuningTooltip = "Tune Auto Smart";
inline constexpr const char* switchTooltip =
    "Starts local beat analysis and lets LUMETRA switch cameras and looks automatically.";
inline constexpr const char* audioLabel = "Audio input";
inline constexpr const char* permissionTooltip =
    "Microphone access is blocked in the system settings.";
inline constexpr const char* tapTooltip =
    "Tap 2-4 times to set manual BPM. Used when Audio input is off or not locked.";
inline constexpr const char* detectedTempoTooltip = "Detected tempo from Audio input";
inline constexpr const char* manualTempoTooltip =
    "Manual tempo used by Auto Smart and beat effects";
inline constexpr const char* sheetTitle = "AUTO SMART";
inline constexpr const char* closeTuningLabel = "Close tuning settings";

// "3 filters / 5 effects".
std::string countLine(std::size_t filters, std::size_t effects);
// Under the audio row while the input cannot start: "Audio input could not start: <why>.
// Trying again…".
std::string audioProblem(const std::string& reason);

}  // namespace AutoSmartCardText

struct TempoReadout {
    std::string text;
    Color colour;
    std::string tooltip;
};

// The analysed tempo while the grid is stable, else the manual one; halves away from zero.
TempoReadout tempoReadout(bool hasStableGrid, double analysedBPM, double manualBPM);

// The audio symbol's colour.
Color audioTint(bool permissionDenied, bool micEnabled, bool hasStableGrid, bool isRunning,
                bool isStarting);

// One slider row of the tuning sheet.
struct AutoSmartSliderRow {
    const char* title;
    const char* field;  // the director's parameter
    double lower, upper;
    const char* format;
    double scale;
};
inline constexpr AutoSmartSliderRow autoSmartSliderRows[] = {
    {"Sensitivity", "sensitivity", 0, 1, "%.0f%%", 100},
    {"Avg switch", "avgSwitchSeconds", 4, 40, "%.0fs", 1},
    {"Effect intensity", "effectIntensity", 0, 1, "%.0f%%", 100},
};
std::string sliderValueText(const AutoSmartSliderRow& row, double value);

struct AutoSmartOptionRow {
    const char* title;
    const char* icon;
    const char* field;
    const char* tooltip;  // empty for none
};
inline constexpr AutoSmartOptionRow autoSmartOptionRows[] = {
    {"Gentle zoom & drift", "camera.viewfinder", "allowZoom", ""},
    {"Change filters/effects", "square.stack.3d.up", "changeLooks", ""},
    {"Bold looks", "square.grid.2x2", "boldLooks",
     "Also mixes in the mirror looks for bigger, more noticeable changes."},
};

// The card's state and actions over the pipeline and the analysis. Main thread.
class AutoSmartCardModel {
public:
    static constexpr const char* directorID = "auto-smart-mode";

    AutoSmartCardModel(StylePipeline& pipeline, AutoSmartAudioControl& audio)
        : pipeline_(pipeline), audio_(audio) {}

    bool isAutoSmartEnabled() const;
    // Off also turns the audio switch off and stops the analysis when it was on.
    void setAutoSmartEnabled(bool on);
    bool micEnabled() const { return micEnabled_; }
    void setMicEnabled(bool on);
    // Each time the card is put on screen.
    void shown() { micEnabled_ = audio_.isRunning(); }
    // monotonicNow: seconds.
    void tapTempo(double monotonicNow);

    Color audioTint() const;
    TempoReadout readout() const;
    // Whether the director exists: the tuning sheet shows its rows only then.
    bool hasDirector() const;
    // A director parameter by identifier; none without a director.
    std::optional<double> parameter(const std::string& field) const;
    // Stores the value and announces the change.
    void setParameter(const std::string& field, double value);
    bool option(const std::string& field) const;
    // Writes 1.0 or 0.0.
    void setOption(const std::string& field, bool on);

private:
    StylePipeline& pipeline_;
    AutoSmartAudioControl& audio_;
    bool micEnabled_ = false;
    TapTempo taps_;
};

}  // namespace lumetra
