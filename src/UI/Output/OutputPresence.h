#pragma once

#include "Platform/Runtime/Signal.h"
#include "UI/Header/ShowStateChip.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The published state of the stage output window, and the top bar's advisory chip for it.
// Changes only through the stage display coordinator. Main thread.
class OutputPresence : public ObservableObject {
public:
    struct State {
        enum class Kind { windowed, fullscreen, closed, parked };
        Kind kind = Kind::closed;
        // The window's screen (windowed and fullscreen); none when it has no screen.
        std::optional<std::string> screenName;

        static State windowed(std::optional<std::string> name) {
            return {Kind::windowed, std::move(name)};
        }
        static State fullscreen(std::optional<std::string> name) {
            return {Kind::fullscreen, std::move(name)};
        }
        static State closed() { return {Kind::closed, std::nullopt}; }
        static State parked() { return {Kind::parked, std::nullopt}; }
        friend bool operator==(const State&, const State&) = default;
    };

    struct Chip {
        enum class Kind { parked, outputOff };
        Kind kind;
        std::string_view label;
        ShowStateChip::Tone tone;
        std::string_view help;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    const State& state() const { return state_; }
    bool wasOpenedThisSession() const { return wasOpenedThisSession_; }

    // Publishes only a state that differs from the current one.
    void update(State state);

    static std::optional<Chip> chip(const State& state, int camerasLive, bool wasOpenedThisSession);

private:
    State state_;
    bool wasOpenedThisSession_ = false;
};

}  // namespace lumetra
