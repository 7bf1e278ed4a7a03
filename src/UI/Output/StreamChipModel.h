#pragma once

#include "Output/Stream/StreamPublisherState.h"
#include "Output/Stream/StreamStats.h"

#include <optional>
#include <string>

namespace lumetra {

// The stream chip of the preview's top bar: "LIVE" in amber while coming up or reconnecting,
// in red while live, grey "STREAM" after a failure, hidden while off. Pure.
struct StreamChipModel {
    enum class Tint { red, amber, grey };

    std::string text;
    Tint tint = Tint::grey;
    std::string tooltip;  // empty while hidden
    bool isHidden = true;

    StreamChipModel() = default;
    StreamChipModel(const StreamPublisherState& state, const StreamStats& stats,
                    const std::optional<std::string>& host);

    static constexpr const char* probeAnchor = "chip.stream";

    friend bool operator==(const StreamChipModel&, const StreamChipModel&) = default;
};

}  // namespace lumetra
