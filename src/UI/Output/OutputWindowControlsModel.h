#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "UI/Output/OutputConfig.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;

// The output window's row of controls at its top right: the display picker, the test pattern,
// full screen and close, each a 32 point disc.
namespace OutputWindowControlsModel {

inline constexpr int discSide = 32;
inline constexpr int spacing = 8;
inline constexpr int inset = 14;
inline constexpr double fadeSeconds = 0.18;
inline constexpr double hideDelaySeconds = 0.4;

struct Disc {
    std::string_view anchor;
    std::string_view symbol;
    std::string_view accessibleLabel;
    std::string_view help;
    // Drawn in the on-accent colour on the warning fill instead of white on black.
    bool highlighted = false;
    friend bool operator==(const Disc&, const Disc&) = default;
};

// In the row's order: display picker, test pattern, full screen, close.
std::array<Disc, 4> discs(bool testPattern, bool fullscreen);

// One row of the display popover; none: "Follow window position".
struct PickerRow {
    std::optional<DisplayID> id;
    std::string title;
    bool selected = false;
    friend bool operator==(const PickerRow&, const PickerRow&) = default;
};

std::vector<PickerRow> pickerRows(std::optional<DisplayID> preferred,
                                  const std::vector<OutputConfig::DisplayInfo>& displays);

}  // namespace OutputWindowControlsModel

// Whether the controls show: at once when the pointer enters, hidden 0.4 s after it leaves
// unless it comes back first. They start hidden. Main thread.
class OutputControlsVisibility {
public:
    // changed: called with each new value.
    OutputControlsVisibility(MainQueue& queue, std::function<void(bool)> changed);

    bool visible() const { return visible_; }
    MainQueue& queue() const { return queue_; }
    void pointerEntered();
    void pointerLeft();
    void cancel();

private:
    void set(bool visible);

    MainQueue& queue_;
    std::function<void(bool)> changed_;
    bool visible_ = false;
    TimerHandle hide_;
};

}  // namespace lumetra
