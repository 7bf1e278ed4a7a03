#pragma once

#include "Platform/Image/Geometry.h"
#include "Platform/Runtime/Signal.h"
#include "Render/OutputFitMode.h"
#include "UI/Output/OutputRestorePolicy.h"
#include "UI/Output/OutputTopology.h"
#include "UI/Show/ShowCommandPerformer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class UserDefaults;

// The operator's output settings, kept in the user defaults: the output's aspect and fit, the
// display picked for the output window, the run-only test pattern, and what the stage display
// coordinator remembers of the open window. objectWillChange comes before each change of
// aspect, fit, preferredDisplayID and testPattern. Main thread.
class OutputConfig : public ObservableObject, public ShowCommandPerformer::Output {
public:
    enum class Aspect { source, widescreen, portrait, ultrawide, cinema };
    using FitMode = OutputFitMode;

    static constexpr std::array<Aspect, 5> allAspects{
        Aspect::source, Aspect::widescreen, Aspect::portrait, Aspect::ultrawide, Aspect::cinema};
    static constexpr std::array<FitMode, 2> allFitModes{FitMode::fit, FitMode::fill};

    static std::string_view rawValue(Aspect aspect);
    static std::optional<Aspect> aspectFromRawValue(std::string_view raw);
    static std::string_view label(Aspect aspect);
    // Width over height; none for source, which keeps the program's own proportions.
    static std::optional<double> ratio(Aspect aspect);
    static std::string_view rawValue(FitMode fit);
    static std::string_view label(FitMode fit);

    // One display the output display picker offers.
    struct DisplayInfo {
        DisplayID id = 0;
        std::string name;
        friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
    };

    static constexpr const char* aspectKey = "lumetra.output.aspect";
    static constexpr const char* fitKey = "lumetra.output.fit";
    static constexpr const char* preferredDisplayKey = "lumetra.output.preferredDisplayID";
    static constexpr const char* testPatternKey = "lumetra.output.testPattern";
    static constexpr const char* wasOpenKey = "lumetra.output.wasOpen";
    static constexpr const char* stageDisplayKey = "lumetra.output.stageIntent.display";
    static constexpr const char* stageFullscreenKey = "lumetra.output.stageIntent.fullscreen";
    static constexpr const char* windowedFrameKey = "lumetra.output.windowedFrame";

    // Reads the settings; writes nothing but the removal of the test pattern key.
    explicit OutputConfig(UserDefaults& defaults);

    UserDefaults& defaults() const { return defaults_; }

    Aspect aspect() const { return aspect_; }
    // Each assignment is stored, also of the same value.
    void setAspect(Aspect aspect);
    FitMode fit() const { return fit_; }
    void setFit(FitMode fit);
    // None: "Follow window position".
    std::optional<DisplayID> preferredDisplayID() const { return preferredDisplayID_; }
    void setPreferredDisplayID(std::optional<DisplayID> id);
    // Lasts for this run only.
    bool testPattern() const override { return testPattern_; }
    void setTestPattern(bool on) override;

    bool outputWasOpen() const { return outputWasOpen_; }
    const std::optional<OutputTopology::StageIntent>& stageIntent() const { return stageIntent_; }
    // Records an open, unparked output window and its stage.
    void recordOutputOpen(const OutputTopology::StageIntent& intent);
    // The window closed other than at quit: it does not reopen at the next launch. The stage
    // intent stays stored.
    void recordOutputClosed();

    // The output window's last frame while windowed, in desktop points; none until it had one
    // (or when the stored one is not a frame).
    const std::optional<Rect>& windowedFrame() const { return windowedFrame_; }
    void setWindowedFrame(const Rect& frame);

    OutputRestorePolicy::Action pendingRestore = {};
    bool didEvaluateLaunchRestore = false;

    // The display the output window should sit on: none without a preference; the preferred
    // display when listed, else the first listed.
    static std::optional<DisplayInfo> resolveTargetDisplay(
        std::optional<DisplayID> preferred, const std::vector<DisplayInfo>& available);

    // A stored display identifier: none when absent, not an integer, or outside 32 bits.
    static std::optional<DisplayID> storedDisplayID(const UserDefaults& defaults,
                                                    const std::string& key);

private:
    UserDefaults& defaults_;
    Aspect aspect_ = Aspect::widescreen;
    FitMode fit_ = FitMode::fit;
    std::optional<DisplayID> preferredDisplayID_;
    bool testPattern_ = false;
    bool outputWasOpen_ = false;
    std::optional<OutputTopology::StageIntent> stageIntent_;
    std::optional<Rect> windowedFrame_;
};

}  // namespace lumetra
