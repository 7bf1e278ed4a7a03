#pragma once

#include "Output/Stream/StreamOutput.h"

#include <optional>
#include <string>

namespace lumetra {

// The STREAM section of the settings sheet without its widgets: the view state (the key as
// typed, never filled from the store; whether it shows; whether a key is saved; the last start
// or save error), what each control shows and whether it can be used, and the actions. Main
// thread.
class StreamSettingsPresenter {
public:
    StreamSettingsPresenter(StreamOutput& stream, bool programAudioOn)
        : stream_(stream), programAudioOn_(programAudioOn) {}

    StreamOutput& stream() const { return stream_; }
    void setProgramAudioOn(bool on) { programAudioOn_ = on; }

    // The view state.
    const std::string& keyText() const { return keyText_; }
    void setKeyText(std::string text) { keyText_ = std::move(text); }
    bool showKey() const { return showKey_; }
    void toggleShowKey() { showKey_ = !showKey_; }
    bool keySaved() const { return keySaved_; }
    const std::optional<std::string>& startError() const { return startError_; }

    // The stream is connecting, live or reconnecting.
    bool isOn() const { return stream_.isOn(); }
    // A custom address that is typed and does not parse.
    bool urlProblem() const;
    std::string statusText() const;
    // The status line shows the start error (in the danger colour).
    bool statusShowsError() const;

    // Everything but Go live / Stop is disabled while on.
    bool controlsEnabled() const { return !isOn(); }
    // The fixed ingest address of a platform service, shown instead of the address field.
    std::optional<std::string> fixedAddress() const;
    std::string keyPlaceholder() const;
    std::string showKeyLabel() const { return showKey_ ? "Hide" : "Show"; }
    std::string showKeyAccessibility() const {
        return showKey_ ? "Hide stream key" : "Show stream key";
    }
    std::string audioLine() const;
    std::string toggleLabel() const { return isOn() ? "Stop" : "Go live"; }
    std::string toggleHelp() const;
    std::string toggleAccessibility() const { return isOn() ? "Stop streaming" : "Go live"; }

    // Runs the key check (each time the section comes on screen).
    void appear() { keySaved_ = keyCheck(); }
    // Stores the typed key: on Return, on focus loss and before every Go live.
    void commitKey();
    // Go live or Stop, by the state at the press.
    void toggle();
    // Deletes the stored key.
    void forget();

    static constexpr const char* saveErrorText = "Could not save the key on this computer";
    static constexpr const char* addressWarning = "Use an rtmp:// or rtmps:// address";

private:
    bool keyCheck() const;

    StreamOutput& stream_;
    bool programAudioOn_;
    std::string keyText_;
    bool showKey_ = false;
    bool keySaved_ = false;
    std::optional<std::string> startError_;
};

}  // namespace lumetra
