#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

class ShowReceiver;
class StylePipeline;

// A state of the show the operator chose and may forget (black, frozen, paused, flashes held
// back), shown as a chip; clicking the chip undoes it. Main thread.
struct ShowStateChip {
    enum class Kind { blackout, frozen, paused, flashGuard };
    enum class Tone { danger, brandBlue, warn };

    static constexpr std::array<Kind, 4> allKinds{Kind::blackout, Kind::frozen, Kind::paused,
                                                  Kind::flashGuard};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);

    Kind kind;
    std::string_view label;
    Tone tone;
    std::string_view help;

    // The chip's identifier, its kind's raw value.
    std::string_view id() const { return rawValue(kind); }
    static ShowStateChip make(Kind kind);

    // The chips present now, in the order of allKinds. receiver: none while no receiver exists.
    static std::vector<ShowStateChip> chips(const StylePipeline& styles,
                                            const ShowReceiver* receiver);
    static void release(Kind kind, StylePipeline& styles, ShowReceiver* receiver);

    friend bool operator==(const ShowStateChip&, const ShowStateChip&) = default;
};

}  // namespace lumetra
