/*
 * Loads the stored output settings into members in the constructor, so getters read no defaults
 * afterwards, and writes changes back key by key. Aspect and fit travel as the strings of
 * rawValue, which makes those strings a storage format. The setters that announce a change emit
 * before they assign, so a listener called during the emit still reads the old value. The record
 * of the open window and its stage is written without an announcement, and OutputRestorePolicy
 * needs both parts to reopen the window.
 */
#include "UI/Output/OutputConfig.h"

#include "Platform/Files/UserDefaults.h"
#include "UI/Kit/WindowPlacement.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace lumetra {

// These strings are what setAspect stores. Renaming one makes a value stored earlier unknown to
// aspectFromRawValue, and the constructor then falls back to widescreen.
std::string_view OutputConfig::rawValue(Aspect aspect) {
    switch (aspect) {
        case Aspect::source:
            return "source";
        case Aspect::widescreen:
            return "widescreen";
        case Aspect::portrait:
            return "portrait";
        case Aspect::ultrawide:
            return "ultrawide";
        case Aspect::cinema:
            return "cinema";
    }
    return "widescreen";
}

std::optional<OutputConfig::Aspect> OutputConfig::aspectFromRawValue(std::string_view raw) {
    // Searches allAspects, so an enumerator left out of that array could be stored but not read
    // back.
    for (Aspect aspect : allAspects) {
        if (rawValue(aspect) == raw) {
            return aspect;
        }
    }
    return std::nullopt;
}

std::string_view OutputConfig::label(Aspect aspect) {
    switch (aspect) {
        case Aspect::source:
            return "Source";
        case Aspect::widescreen:
            return "16:9";
        case Aspect::portrait:
            return "9:16";
        case Aspect::ultrawide:
            return "21:9";
        case Aspect::cinema:
            return "2.39";
    }
    return "16:9";
}

std::optional<double> OutputConfig::ratio(Aspect aspect) {
    switch (aspect) {
        case Aspect::source:
            return std::nullopt;
        case Aspect::widescreen:
            return 16.0 / 9.0;
        case Aspect::portrait:
            return 9.0 / 16.0;
        case Aspect::ultrawide:
            return 21.0 / 9.0;
        case Aspect::cinema:
            return 2.39;
    }
    return std::nullopt;
}

std::string_view OutputConfig::rawValue(FitMode fit) {
    return fit == FitMode::fill ? "fill" : "fit";
}

std::string_view OutputConfig::label(FitMode fit) {
    return fit == FitMode::fill ? "Fill" : "Fit";
}

std::optional<DisplayID> OutputConfig::storedDisplayID(const UserDefaults& defaults,
                                                       const std::string& key) {
    const auto value = defaults.integer(key);
    // The range is checked before the cast, which would otherwise wrap: a stored 4294967296 would
    // turn into display 0.
    if (!value || *value < 0 || *value > std::numeric_limits<DisplayID>::max()) {
        return std::nullopt;
    }
    return static_cast<DisplayID>(*value);
}

OutputConfig::OutputConfig(UserDefaults& defaults) : defaults_(defaults) {
    // An absent key keeps the member's default, widescreen; an unknown string gives the same
    // result through value_or.
    if (const auto raw = defaults_.string(aspectKey)) {
        aspect_ = aspectFromRawValue(*raw).value_or(Aspect::widescreen);
    }
    fit_ = defaults_.string(fitKey) == std::optional<std::string>("fill") ? FitMode::fill
                                                                          : FitMode::fit;
    preferredDisplayID_ = storedDisplayID(defaults_, preferredDisplayKey);
    outputWasOpen_ = defaults_.boolean(wasOpenKey).value_or(false);
    // The display decides whether there is an intent at all: a stored full-screen flag without a
    // valid display is ignored, and a display without the flag counts as windowed.
    if (const auto display = storedDisplayID(defaults_, stageDisplayKey)) {
        stageIntent_ = OutputTopology::StageIntent{
            *display, defaults_.boolean(stageFullscreenKey).value_or(false)};
    }
    if (const auto frame = defaults_.json(windowedFrameKey)) {
        windowedFrame_ = WindowPlacement::fromJSON(*frame);
    }
    // The test pattern never survives a relaunch.
    defaults_.remove(testPatternKey);
}

void OutputConfig::setAspect(Aspect aspect) {
    if (aspect != aspect_) {
        objectWillChange().emit();
        aspect_ = aspect;
    }
    defaults_.setString(aspectKey, std::string(rawValue(aspect)));
}

void OutputConfig::setFit(FitMode fit) {
    if (fit != fit_) {
        objectWillChange().emit();
        fit_ = fit;
    }
    defaults_.setString(fitKey, std::string(rawValue(fit)));
}

void OutputConfig::setPreferredDisplayID(std::optional<DisplayID> id) {
    if (id != preferredDisplayID_) {
        objectWillChange().emit();
        preferredDisplayID_ = id;
    }
    // No preference is stored as a missing key, since 0 is itself a valid identifier for
    // storedDisplayID.
    if (id) {
        defaults_.setInteger(preferredDisplayKey, *id);
    } else {
        defaults_.remove(preferredDisplayKey);
    }
}

void OutputConfig::setTestPattern(bool on) {
    if (on != testPattern_) {
        objectWillChange().emit();
        testPattern_ = on;
    }
}

void OutputConfig::recordOutputOpen(const OutputTopology::StageIntent& intent) {
    outputWasOpen_ = true;
    stageIntent_ = intent;
    defaults_.setBoolean(wasOpenKey, true);
    defaults_.setInteger(stageDisplayKey, intent.displayID);
    defaults_.setBoolean(stageFullscreenKey, intent.fullscreen);
}

void OutputConfig::setWindowedFrame(const Rect& frame) {
    // An empty frame would leave nothing usable to restore, and a repeated frame needs no second
    // write.
    if (frame.isEmpty() || windowedFrame_ == frame) {
        return;
    }
    windowedFrame_ = frame;
    defaults_.setJSON(windowedFrameKey, WindowPlacement::toJSON(frame));
}

void OutputConfig::recordOutputClosed() {
    // Clearing this flag is enough to stop a reopening, because OutputRestorePolicy::action
    // returns none without it, whatever intent is stored.
    outputWasOpen_ = false;
    defaults_.setBoolean(wasOpenKey, false);
}

std::optional<OutputConfig::DisplayInfo> OutputConfig::resolveTargetDisplay(
    std::optional<DisplayID> preferred, const std::vector<DisplayInfo>& available) {
    if (!preferred || available.empty()) {
        return std::nullopt;
    }
    for (const DisplayInfo& display : available) {
        if (display.id == *preferred) {
            return display;
        }
    }
    // The preferred display is not listed: with 7 preferred and 3 and 5 listed, the answer is 3.
    return available.front();
}

}  // namespace lumetra
