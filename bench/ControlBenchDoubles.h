/*
 * Lets a control hub run with parameter changes that end in plain memory and with collaborators
 * that have nothing to offer. A change passes through a parameter's set closure into the
 * visualizer's array and then to the observer; reads come from the same array. The template store
 * and the camera receiver answer queries with empty or false results and ignore commands, so their
 * state stays as constructed. Nothing here locks, so callers must not use one visualizer from
 * several threads at once.
 */
#pragma once

// Doubles of the control benchmarks: a visualizer of eight plain parameters, and the hub's
// template store and camera receiver with nothing in them.

#include "Control/ReceiverControlling.h"
#include "Control/TemplateStoreControlling.h"
#include "Visualizers/Visualizer.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::bench {

// A visualizer with eight plain parameters, as most looks have; each set is reported to onSet,
// when given.
class BenchVisualizer final : public Visualizer {
public:
    using SetObserver = std::function<void(std::size_t index, double value)>;

    explicit BenchVisualizer(std::string id, SetObserver onSet = {})
        : id_(std::move(id)), onSet_(std::move(onSet)) {}
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return id_; }
    VisualizerBlend blend() const override { return VisualizerBlend::additive; }
    std::optional<Image> render(const VisualizerFrame&) override { return std::nullopt; }
    // Builds a fresh list on each call, but the closures of every list share this object's values.
    // They hold a bare this pointer, so no list may be used after the visualizer is gone.
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list;
        list.reserve(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            list.push_back({.id = "param" + std::to_string(i),
                            .title = "Parameter",
                            .range = {0, 1},
                            .format = "%.2f",
                            .originalDefault = 0.5,
                            .get = [this, i] { return values_[i]; },
                            .set =
                                [this, i](double v) {
                                    // The value is stored before it is reported, so an observer
                                    // that reads the parameter back sees the new one: set(0.8) on
                                    // "param3" writes values_[3], then calls onSet_(3, 0.8). The
                                    // range is not applied here.
                                    values_[i] = v;
                                    // Calling an empty std::function would throw, and the observer
                                    // is optional.
                                    if (onSet_) {
                                        onSet_(i, v);
                                    }
                                }});
        }
        return list;
    }

private:
    std::string id_;
    SetObserver onSet_;
    // The starting values match the originalDefault given in parameters(); change both together.
    std::array<double, 8> values_{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
};

class NoTemplates final : public TemplateStoreControlling {
public:
    // Returns a reference, so the empty list has to be a member rather than a temporary.
    const std::vector<PipelineTemplate>& templates() const override { return none_; }
    void apply(const PipelineTemplate&, StylePipeline&) override {}

private:
    std::vector<PipelineTemplate> none_;
};

// Commands leave no trace: after setCameraProgram the active identity is still empty, and
// activeCameraChanges() hands out a signal that this class never fires.
class NoCameras final : public ReceiverControlling {
public:
    const std::optional<std::string>& activeCameraIdentity() const override { return active_; }
    const std::vector<std::string>& activeCameraIdentities() const override { return program_; }
    Signal<>& activeCameraChanges() override { return changes_; }
    const IdentitySet& pausedIdentities() const override { return none_; }
    const IdentitySet& connectedIdentities() const override { return none_; }
    std::vector<std::string> orderedCameraIDs(bool) const override { return {}; }
    std::vector<std::string> orderedCameraIDsIncludingPaused() const override { return {}; }
    bool canReceiveFrames(std::string_view) const override { return false; }
    std::optional<std::string> playbackDisplayName(std::string_view) const override {
        return std::nullopt;
    }
    std::optional<CameraHealth> health(std::string_view) const override { return std::nullopt; }
    void setCameraProgram(std::vector<std::string>, std::optional<std::string>,
                          CameraTransition) override {}
    void clearActiveCameraState() override {}
    void setCameraMix(std::vector<std::string>, CameraTransition) override {}
    void toggleCameraInMix(std::string_view) override {}
    void togglePauseCamera(std::string_view) override {}
    bool discoverUSBCamerasIfAuthorized() override { return false; }

private:
    std::optional<std::string> active_;
    std::vector<std::string> program_;
    IdentitySet none_;
    Signal<> changes_;
};

}  // namespace lumetra::bench
