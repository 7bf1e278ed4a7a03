#pragma once

#include "Concurrency/LockedState.h"
#include "Effects/KeyedForeground.h"
#include "Platform/Image/ColorCubeTable.h"
#include "Styles/Effect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra {

// Makes the camera's background transparent by colour (a chroma key about a hue) or by
// brightness (a luma key), with one 40³ colour-cube lookup per pixel, and either leaves the
// keyed subject for the pipeline to put in front of the visualizers (placement 0) or places it
// over another camera's newest picture (placement 1). The table is rebuilt and uploaded only
// when a setting changes. Main thread; the nine values may be set from any thread.
class KeyEffect final : public Effect, public KeyedForeground {
public:
    struct Settings {
        bool luma = false;
        double hue = 120;
        double saturation = 0.7;
        double keyLuma = 0;
        double tolerance = 0.2;
        double softness = 0.1;
        double spill = 0.5;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    static constexpr int cubeDimension = 40;

    KeyEffect() = default;

    std::string_view id() const override { return "key"; }
    std::string_view name() const override { return "Key"; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame& frame, const StyleContext& ctx) override;

    // KeyedForeground.
    double placement() const override { return placement_.get(); }
    void setBackgroundProvider(SlotImageProvider provider) override {
        backgroundProvider_ = std::move(provider);
    }

    // The current settings, each value read under its own lock.
    Settings settings() const;

    // The table for settings: 40³ cells of straight RGBA as floats, red fastest, then green,
    // then blue; cell (r, g, b) stands for the colour (r, g, b) / 39.
    static std::vector<float> cubeData(const Settings& settings);
    // The image keyed through the table ("CIColorCubeWithColorSpace"), cropped to its extent.
    static Image key(const Image& image, const ColorCubeTable& table);
    // The keyed image over the background scaled to fill it and centred, cropped to the keyed
    // image's extent; the keyed image itself when either has no usable size.
    static Image place(const Image& keyed, const Image& background);

    // Tables computed since the effect was made.
    std::uint64_t cubeBuilds() const { return cubeBuilds_; }

private:
    SlotImageProvider backgroundProvider_;
    LockedState<double> mode_{0};
    LockedState<double> keyHue_{120};
    LockedState<double> keySaturation_{0.7};
    LockedState<double> keyLuma_{0};
    LockedState<double> tolerance_{0.2};
    LockedState<double> softness_{0.1};
    LockedState<double> spill_{0.5};
    LockedState<double> placement_{0};
    LockedState<double> backgroundSlot_{1};
    std::optional<Settings> cachedSettings_;
    ColorCubeTable cachedCube_;
    std::uint64_t cubeBuilds_ = 0;
};

}  // namespace lumetra
