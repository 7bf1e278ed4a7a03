/*
 * Holds the logic behind the Auto Smart card, free of widgets: engine control, tap tempo, tempo
 * readout, symbol colour and the model that joins them to the pipeline. The model itself stores
 * just the audio switch and the recent taps; the enabled state, the manual tempo and the
 * director's parameters are read from the pipeline on each call. Taps set the pipeline's tempo,
 * and the readout shows it until the analysis has a stable grid.
 */
#include "UI/AutoSmart/AutoSmartCardModel.h"

#include "Audio/AudioBeatEngine.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "LiveStack/StylePipeline.h"
#include "UI/Kit/Theme.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumetra {

void AudioBeatEngineControl::start() {
    if (auto engine = engine_.lock()) {
        engine->start();
    }
}

void AudioBeatEngineControl::stop() {
    if (auto engine = engine_.lock()) {
        engine->stop();
    }
}

bool AudioBeatEngineControl::isRunning() const {
    auto engine = engine_.lock();
    return engine && engine->isRunning();
}

bool AudioBeatEngineControl::isStarting() const {
    auto engine = engine_.lock();
    return engine && engine->isStarting();
}

std::optional<std::string> AudioBeatEngineControl::startFailure() const {
    const auto engine = engine_.lock();
    return engine ? engine->startFailure() : std::nullopt;
}

bool AudioBeatEngineControl::permissionDenied() const {
    auto engine = engine_.lock();
    return engine && engine->permissionDenied();
}

bool AudioBeatEngineControl::hasStableGrid() const {
    auto engine = engine_.lock();
    return engine && engine->hasStableGrid();
}

double AudioBeatEngineControl::bpm() const {
    auto engine = engine_.lock();
    return engine ? engine->bpm() : 0;
}

// Averages the gaps between recent presses. Presses at 0, 0.5 and 1.0 s give two gaps of 0.5 s, so
// the third press returns 60 / 0.5 = 120.
std::optional<double> TapTempo::press(double now, double currentBPM) {
    std::vector<double> kept;
    kept.reserve(capacity + 1);
    for (double t : times_) {
        // Age is measured from the new press, not between neighbours. After a pause of more than
        // 2.2 s nothing is kept and a new series starts.
        if (now - t <= window) {
            kept.push_back(t);
        }
    }
    // A bounce returns before times_ is assigned, so the stored presses stay as they were and the
    // next press is measured against the last accepted one.
    if (!kept.empty() && now - kept.back() < debounce) {
        return std::nullopt;
    }
    kept.push_back(now);
    while (kept.size() > capacity) {
        kept.erase(kept.begin());
    }
    times_ = std::move(kept);
    // A lone press has no gap to measure, yet it still counts as a press, so the current tempo
    // goes back instead of none.
    if (times_.size() < 2) {
        return currentBPM;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times_.size(); ++i) {
        const double interval = times_[i] - times_[i - 1];
        // Drops gaps outside 40 to 220 BPM, while their presses stay stored. Two presses 0.2 s
        // apart pass the debounce but fall below 3/11 s, so that pair gives no tempo.
        if (interval >= shortestInterval && interval <= longestInterval) {
            intervals.push_back(interval);
        }
    }
    if (intervals.empty()) {
        return std::nullopt;
    }
    // Six presses give up to five gaps, and the last four are averaged so that the result follows
    // a change of pace. Each gap lies within the accepted range, so the mean cannot be zero.
    const auto first = intervals.size() > 4 ? intervals.end() - 4 : intervals.begin();
    const double mean =
        std::accumulate(first, intervals.end(), 0.0) / double(intervals.end() - first);
    return 60 / mean;
}

std::string AutoSmartCardText::countLine(std::size_t filters, std::size_t effects) {
    return fmt::format("{} filters / {} effects", filters, effects);
}

std::string AutoSmartCardText::audioProblem(const std::string& reason) {
    return "Audio input could not start: " + reason + ". Trying again\u2026";
}

TempoReadout tempoReadout(bool hasStableGrid, double analysedBPM, double manualBPM) {
    const double tempo = hasStableGrid ? analysedBPM : manualBPM;
    // std::round takes halves away from zero.
    const double whole = std::isfinite(tempo) ? std::clamp(std::round(tempo), -1e15, 1e15) : 0;
    // The value is finite and within 1e15 either way by now, which keeps the cast to long long
    // defined; a tempo that is not finite shows as 0. A tempo of 127.5 shows as "128 BPM".
    return {fmt::format("{} BPM", static_cast<long long>(whole)),
            hasStableGrid ? Theme::live : Theme::textDim,
            hasStableGrid ? AutoSmartCardText::detectedTempoTooltip
                          : AutoSmartCardText::manualTempoTooltip};
}

Color audioTint(bool permissionDenied, bool micEnabled, bool hasStableGrid, bool isRunning,
                bool isStarting) {
    // The order of these tests is the priority: a denied permission shows even while the switch is
    // off, and a stable grid outranks merely running.
    if (permissionDenied) {
        return Theme::warn;
    }
    if (!micEnabled) {
        return Theme::textFaint;
    }
    if (hasStableGrid) {
        return Theme::live;
    }
    if (isRunning || isStarting) {
        return Theme::brandBlue;
    }
    // The switch is on, but the engine is neither running nor starting.
    return Theme::warn;
}

std::string sliderValueText(const AutoSmartSliderRow& row, double value) {
    // Scaling comes before formatting: 0.35 with scale 100 and "%.0f%%" gives "35%".
    return fmt::sprintf(row.format, value * row.scale);
}

bool AutoSmartCardModel::isAutoSmartEnabled() const {
    return pipeline_.enabledEffectIDs().contains(std::string_view(directorID));
}

void AutoSmartCardModel::setAutoSmartEnabled(bool on) {
    // Edits a copy and hands the whole set back, so the other enabled effects are kept.
    auto effects = pipeline_.enabledEffectIDs();
    if (on) {
        effects.emplace(directorID);
    } else {
        effects.erase(std::string(directorID));
    }
    pipeline_.setEnabledEffectIDs(std::move(effects));
    pipeline_.refreshStackCaches();
    // An engine that runs while the card's switch is off is left alone.
    if (!on && micEnabled_) {
        micEnabled_ = false;
        audio_.stop();
    }
}

void AutoSmartCardModel::setMicEnabled(bool on) {
    // Records what the user asked for, not whether the engine started. A failed start leaves the
    // switch on, which lets audioTint() turn to the warning colour.
    micEnabled_ = on;
    if (on) {
        audio_.start();
    } else {
        audio_.stop();
    }
}

void AutoSmartCardModel::tapTempo(double monotonicNow) {
    if (const auto tempo = taps_.press(monotonicNow, pipeline_.bpm())) {
        pipeline_.setTappedTempo(*tempo);
    }
}

Color AutoSmartCardModel::audioTint() const {
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return lumetra::audioTint(audio_.permissionDenied(), micEnabled_, audio_.hasStableGrid(),
                              audio_.isRunning(), audio_.isStarting());
}

TempoReadout AutoSmartCardModel::readout() const {
    return tempoReadout(audio_.hasStableGrid(), audio_.bpm(), pipeline_.bpm());
}

bool AutoSmartCardModel::hasDirector() const {
    return AutoSmartModeDirector::in(pipeline_) != nullptr;
}

std::optional<double> AutoSmartCardModel::parameter(const std::string& field) const {
    if (auto director = AutoSmartModeDirector::in(pipeline_)) {
        for (const auto& p : director->parameters()) {
            if (p.id == field) {
                return p.get();
            }
        }
    }
    return std::nullopt;
}

void AutoSmartCardModel::setParameter(const std::string& field, double value) {
    if (auto director = AutoSmartModeDirector::in(pipeline_)) {
        for (const auto& p : director->parameters()) {
            // An unknown field falls through the loop: nothing is stored and no change is
            // announced.
            if (p.id == field) {
                p.set(value);
                pipeline_.notifyChange();
                return;
            }
        }
    }
}

bool AutoSmartCardModel::option(const std::string& field) const {
    // Without a director, or with an unknown field, the option is read from 0.
    return AutoSmartModeDirector::flag(parameter(field).value_or(0));
}

void AutoSmartCardModel::setOption(const std::string& field, bool on) {
    setParameter(field, on ? 1.0 : 0.0);
}

}  // namespace lumetra
