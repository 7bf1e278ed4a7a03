#pragma once

#include "Diagnostics/ThermalState.h"
#include "Platform/Runtime/Signal.h"
#include "Render/HardwareProfile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The limits every render-scale controller uses.
struct RenderScaleThresholds {
    double overloadP95Ms = 24;
    double headroomP95Ms = 11;
    double overloadSustainSeconds = 2;
    double headroomSustainSeconds = 8;
    double minDwellSeconds = 5;
    double overloadMainQueueHopMs = 20;
    double overloadMainQueueHopMsStepPerCamera = 3;
    double minOverloadMainQueueHopMs = 10;
    double headroomMainQueueHopMs = 6;
    double overloadGPUMs = 20;
    double headroomGPUMs = 9;
    std::int64_t headroomMedianWindow = 5;
    std::int64_t gpuOverloadWindow = 3;
    double upStepBackoffWindowSeconds = 60;
    double maxBackoffMultiplier = 8;
};

// The resolution the render pipeline works at: fixed, or in auto stepped between four notches
// from frame time, main-thread latency, GPU time, thermal state and memory pressure; the last
// notch also halves the program view's frame rate. Publishes changes of mode. Main thread.
class RenderScaleController : public ObservableObject {
public:
    enum class Mode { automatic, full, threeQuarters, half };
    static constexpr std::array<Mode, 4> allModes = {Mode::automatic, Mode::full,
                                                     Mode::threeQuarters, Mode::half};
    // "auto", "full", "threeQuarters", "half" (`auto` is a C++ keyword, so the case is
    // `automatic`; its raw value stays "auto").
    static std::string_view modeName(Mode mode);
    static std::optional<Mode> modeNamed(std::string_view name);

    struct Notch {
        Mode effectiveMode;
        double scale;
        int frameRate;
    };
    static constexpr std::array<Notch, 4> autoNotches = {
        Notch{Mode::full, 1.0, 60}, Notch{Mode::threeQuarters, 0.75, 60},
        Notch{Mode::half, 0.5, 60}, Notch{Mode::half, 0.5, 30}};

    using Thresholds = RenderScaleThresholds;

    RenderScaleController(Mode mode, HardwareProfile::Tier initialTier, Thresholds thresholds = {},
                          std::function<double()> now = {});

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

    double effectiveScale() const;
    std::string effectiveScaleLabel() const;
    int autoNotchIndex() const { return autoNotchIndex_; }
    std::int64_t notchChangeCount() const { return notchChangeCount_; }
    int thermalFloorIndex() const { return thermalFloorIndex_; }
    double headroomBackoff() const { return headroomBackoff_; }
    // True on the 30 Hz notch in auto.
    bool isOverloadedAtFloor() const;

    void recordP95Sample(double p95Ms, double mainQueueHopMs, std::int64_t activeCameraCount,
                         double gpuTimeMs);
    void recordThermalState(ThermalState state);
    void recordMemoryPressure();

private:
    void changeNotch(int notch, double t);
    void resetAutoState();

    Mode mode_;
    int autoNotchIndex_ = 0;
    std::int64_t notchChangeCount_ = 0;
    std::optional<double> overloadSince_;
    std::optional<double> headroomSince_;
    double lastChangeAt_;
    std::function<double()> now_;
    Thresholds thresholds_;
    std::vector<double> hopWindow_;
    std::vector<double> gpuWindow_;
    std::vector<double> gpuOverloadWindow_;
    int thermalFloorIndex_ = 0;
    double lastUpStepAt_;
    double headroomBackoff_ = 1;
    HardwareProfile::Tier hardwareTier_;
};

// The median as the controller takes it: 0 when empty, the mean of the middle two for an even
// count.
double windowMedian(const std::vector<double>& values);

}  // namespace lumetra
