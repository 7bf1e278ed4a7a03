#pragma once

// Doubles of the hub's collaborators that are not built yet (camera receiver, frame sharing,
// stream, template store), a persistence scheduler on the manual queue, and a fixture that
// builds a hub over a real pipeline of test looks with real buses and a real defaults file.

#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/FrameSharingControlling.h"
#include "Control/PersistenceScheduler.h"
#include "Control/StreamControlling.h"
#include "Control/TemplateStoreControlling.h"
#include "Media/MediaItem.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/ManualPersistenceScheduler.h"
#include "TestSupport/VirtualWallClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Behaves as the camera receiver does for the hub: a list of known cameras in display order,
// the paused set, the program set and its primary.
class ReceiverDouble final : public ReceiverControlling {
public:
    struct Camera {
        std::string identity;
        // A subscribed track, a playback or an online local camera.
        bool receiving = true;
        // Read once, by addCamera(). Changing it afterwards does not update the `connected` set.
        bool connected = true;
        std::optional<std::string> playbackName;
        std::optional<CameraHealth> health;
    };

    std::vector<Camera> cameras;
    // Tests may fill this directly; that counts no toggle, emits no signal and leaves the program
    // as it is.
    IdentitySet paused;
    IdentitySet connected;
    bool cameraAccessGranted = true;
    std::optional<CameraTransition> lastTransition;
    int scans = 0;

    // The identity goes into the set before the camera is moved from. Duplicates are not checked:
    // a second camera with the same identity would be listed, but lookups would find the first.
    void addCamera(Camera camera) {
        if (camera.connected) {
            connected.insert(camera.identity);
        }
        cameras.push_back(std::move(camera));
    }

    // The receiver's own failover: another camera takes the program.
    void failOver(const std::string& identity) { setProgram({identity}, identity); }

    // The getters return references to live members, so what a caller holds changes with the next
    // program change; copy it to keep an old state.
    const std::optional<std::string>& activeCameraIdentity() const override { return active_; }
    const std::vector<std::string>& activeCameraIdentities() const override { return program_; }
    Signal<>& activeCameraChanges() override { return changes_; }
    const IdentitySet& pausedIdentities() const override { return paused; }
    const IdentitySet& connectedIdentities() const override { return connected; }

    // Paused cameras drop out through canReceiveFrames(). With "cam-1" paused, the two standard
    // cameras give just "cam-2".
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const override {
        std::vector<std::string> ids;
        for (const auto& camera : cameras) {
            if (canReceiveFrames(camera.identity) && (includePlayback || !camera.playbackName)) {
                ids.push_back(camera.identity);
            }
        }
        return ids;
    }
    // A paused camera is listed even if it is not receiving. An identity that is in the paused set
    // but was never added as a camera does not appear.
    std::vector<std::string> orderedCameraIDsIncludingPaused() const override {
        std::vector<std::string> ids;
        for (const auto& camera : cameras) {
            if (paused.contains(camera.identity) || canReceiveFrames(camera.identity)) {
                ids.push_back(camera.identity);
            }
        }
        return ids;
    }
    // An unknown identity gives false, so callers need no separate check that the camera exists.
    bool canReceiveFrames(std::string_view identity) const override {
        const Camera* camera = find(identity);
        return camera && camera->receiving && !paused.contains(identity);
    }
    // nullopt stands for two cases, an unknown camera and a known one that is not a playback.
    std::optional<std::string> playbackDisplayName(std::string_view identity) const override {
        const Camera* camera = find(identity);
        return camera ? camera->playbackName : std::nullopt;
    }
    std::optional<CameraHealth> health(std::string_view identity) const override {
        const Camera* camera = find(identity);
        return camera ? camera->health : std::nullopt;
    }

    void setCameraProgram(std::vector<std::string> identities, std::optional<std::string> primary,
                          CameraTransition transition) override {
        // Recorded even if the program turns out to be unchanged and no signal follows. The
        // identities are taken as given, without a check that they can receive frames.
        lastTransition = transition;
        setProgram(std::move(identities), std::move(primary));
    }
    void clearActiveCameraState() override { setProgram({}, std::nullopt); }
    void setCameraMix(std::vector<std::string> identities, CameraTransition transition) override {
        // Cameras that cannot deliver are dropped first, and the primary is then the first one
        // left. With "cam-1" paused, a mix of "cam-1" and "cam-2" becomes "cam-2" alone, with
        // "cam-2" as primary; if nothing is left, the program is empty and has no primary.
        std::erase_if(identities, [this](const auto& id) { return !canReceiveFrames(id); });
        std::optional<std::string> primary;
        if (!identities.empty()) {
            primary = identities.front();
        }
        setCameraProgram(std::move(identities), std::move(primary), transition);
    }
    void toggleCameraInMix(std::string_view identity) override {
        std::vector<std::string> next = program_;
        if (auto at = std::find(next.begin(), next.end(), identity); at != next.end()) {
            next.erase(at);
        } else {
            next.emplace_back(identity);
        }
        // The primary stays as long as it is still in the mix. Removing "cam-1" from "cam-1",
        // "cam-2" while it is primary hands the role to "cam-2"; removing the last camera leaves
        // none.
        std::optional<std::string> primary = active_;
        if (!primary || std::find(next.begin(), next.end(), *primary) == next.end()) {
            primary = next.empty() ? std::nullopt : std::optional(next.front());
        }
        setProgram(std::move(next), std::move(primary));
    }
    void togglePauseCamera(std::string_view identity) override {
        // Counted for both directions, so a test can tell an unneeded call from a state that
        // merely looks right.
        ++pauseToggles;
        if (auto at = paused.find(identity); at != paused.end()) {
            // Resuming does not put the camera back into the program.
            paused.erase(at);
            return;
        }
        // Has to come before the search for a replacement, or the camera being paused could be
        // chosen as its own successor.
        paused.emplace(identity);
        // Pausing the primary reduces the program to the first other camera that can deliver,
        // playbacks excluded, or empties it. Pausing a camera that is not the primary leaves the
        // program alone.
        if (active_ == identity) {
            const auto others = orderedCameraIDs(false);
            if (others.empty()) {
                setProgram({}, std::nullopt);
            } else {
                setProgram({others.front()}, others.front());
            }
        }
    }
    bool discoverUSBCamerasIfAuthorized() override {
        ++scans;
        return cameraAccessGranted;
    }

    int pauseToggles = 0;

private:
    // The pointer leads into `cameras` and is invalid once a camera is added, so it is used only
    // within a call.
    const Camera* find(std::string_view identity) const {
        auto at = std::find_if(cameras.begin(), cameras.end(),
                               [identity](const Camera& c) { return c.identity == identity; });
        return at == cameras.end() ? nullptr : &*at;
    }
    // Program changes all pass through here. Setting the same list and primary again is silent,
    // while the same cameras in another order count as a change. Both members are stored before
    // the signal, so a listener that reads back sees the new state.
    void setProgram(std::vector<std::string> identities, std::optional<std::string> primary) {
        if (identities == program_ && primary == active_) {
            return;
        }
        program_ = std::move(identities);
        active_ = std::move(primary);
        changes_.emit();
    }

    std::optional<std::string> active_;
    std::vector<std::string> program_;
    Signal<> changes_;
};

class PipeWireFrameSharingDouble final : public FrameSharingControlling {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override {
        // Without this check a repeated set would emit a change that did not happen.
        if (on == enabled) {
            return;
        }
        enabled = on;
        changes.emit(on);
    }
    Signal<bool>& isEnabledChanges() override { return changes; }

    bool enabled = false;
    Signal<bool> changes;
};

// A stream whose start can be refused beforehand, through `configured`, or fail during the
// attempt, through `startError`. goLive() does not look at `configured`; asking canStart() first
// is left to the caller.
class StreamOutputDouble final : public StreamControlling {
public:
    bool isOn() const override { return on; }
    Signal<bool>& isOnChanges() override { return changes; }
    bool canStart() const override { return configured; }
    std::expected<void, std::string> goLive() override {
        // Counted before the error check, so failed attempts are included.
        ++starts;
        if (startError) {
            return std::unexpected(*startError);
        }
        setOn(true);
        return {};
    }
    void stop() override {
        // Counts each call, even when the stream was already off and no signal follows.
        ++stops;
        setOn(false);
    }
    // Public, so that a test can also switch the stream without going through goLive() or stop()
    // and their counters.
    void setOn(bool value) {
        if (value != on) {
            on = value;
            changes.emit(value);
        }
    }

    bool on = false;
    bool configured = true;
    std::optional<std::string> startError;
    int starts = 0;
    int stops = 0;
    Signal<bool> changes;
};

// Applies a template as the store does: the enabled sets it names, then its parameter values
// through the looks' parameters.
class TemplateStoreDouble final : public TemplateStoreControlling {
public:
    struct Stack {
        StylePipeline::IDSet styles;
        StylePipeline::IDSet effects;
        StylePipeline::IDSet visualizers;
    };

    std::vector<PipelineTemplate> saved;
    // Enabled sets by template id. A template without an entry here leaves the pipeline's enabled
    // sets as they are.
    std::map<UUID, Stack> stacks;
    int applications = 0;

    const std::vector<PipelineTemplate>& templates() const override { return saved; }
    void apply(const PipelineTemplate& chosen, StylePipeline& pipeline) override {
        ++applications;
        pipeline.relinquishAutoSmartMode();
        if (auto stack = stacks.find(chosen.id); stack != stacks.end()) {
            pipeline.setEnabledStyleIDs(stack->second.styles);
            pipeline.setEnabledEffectIDs(stack->second.effects);
            pipeline.setEnabledVisualizerIDs(stack->second.visualizers);
        }
        // Legacy "media:" keys name media visualizers by their path.
        PipelineTemplate::ParameterTable values;
        for (const auto& [id, table] : chosen.parameters) {
            // Cuts the six characters of "media:" and turns the rest into the id the look goes by:
            // "media:/a/b.png" is looked up as the stable id of "/a/b.png". Other keys pass
            // unchanged. If two keys end up as the same id, the later table replaces the earlier
            // one whole.
            values[id.starts_with("media:") ? MediaItem::stableID(id.substr(6)) : id] = table;
        }
        auto setAll = [&values](const auto& looks) {
            for (const auto& look : looks) {
                auto table = values.find(look->id());
                if (table == values.end()) {
                    continue;
                }
                for (auto& parameter : look->parameters()) {
                    // Applies just the values that both the template names and the look can write.
                    // The setter is tested because a look may list a parameter without one;
                    // unknown ids are passed over silently.
                    if (auto value = table->second.find(parameter.id);
                        value != table->second.end() && parameter.set) {
                        parameter.set(value->second);
                    }
                }
            }
        };
        setAll(pipeline.styles());
        setAll(pipeline.effects());
        setAll(pipeline.visualizers());
    }
};

// One event as the subscriber received it. It shares ownership of the encoded event, so the
// pointers handed out below stay valid while this or another owner lives.
struct Delivered {
    std::shared_ptr<const EncodedEvent> event;
    bool priority = false;

    // Null if the event is of another kind, which is how takeStateEvents() picks out the ones it
    // wants.
    const ControlEvent::StateChanged* stateChanged() const {
        return event->event().get<ControlEvent::StateChanged>();
    }
    const ControlEvent::TriggerFired* triggerFired() const {
        return event->event().get<ControlEvent::TriggerFired>();
    }
};

// A hub over a pipeline of three styles ("passthrough", "edges", "strobe"), three effects
// ("grade", "stutter", the director "auto-smart-mode") and two visualizers ("viz-a", "viz-b"),
// each look with the parameter "gain" (0 to 2, starting at 1), the receiver with the cameras
// "cam-1" and "cam-2", a real defaults file and a persistence on the manual queue.
class HubFixture : public PipelineFixture {
protected:
    std::shared_ptr<TestDirector> director = std::make_shared<TestDirector>("auto-smart-mode", log);
    std::shared_ptr<TestStyle> edges = makeStyle("edges");
    std::shared_ptr<TestEffect> grade = makeEffect("grade");
    std::shared_ptr<TestVisualizer> vizA = makeVisualizer("viz-a");
    std::shared_ptr<TestVisualizer> vizB = makeVisualizer("viz-b");
    TestCatalogue looks;
    // Empty until SetUp() has filled the catalogue and built it. A test may replace it, but must
    // release the hub first.
    std::unique_ptr<StylePipeline> pipeline;
    ReceiverDouble receiver;
    TemplateStoreDouble templateStore;
    VirtualWallClock wallClock;
    std::shared_ptr<ManualPersistenceScheduler> scheduler =
        std::make_shared<ManualPersistenceScheduler>(*queue);
    std::shared_ptr<ControlPersistence> persistence;
    // Declared after the pipeline, the receiver and the template store it refers to, so that it is
    // destroyed before them.
    std::shared_ptr<ControlHub> hub;
    std::vector<Delivered> events;
    // Looked up at the time of each call, so a test can add names after the hub has been built.
    std::map<std::string, std::string> pairedNames;

    void SetUp() override {
        PipelineFixture::SetUp();
        // All looks must be registered before build(), which makes the pipeline from the
        // catalogue.
        looks.style(makeStyle("passthrough")).style(edges).style(makeStyle("strobe"));
        looks.effect(grade).effect(makeEffect("stutter")).effect(director);
        looks.visualizer(vizA).visualizer(vizB);
        pipeline = build(looks.catalogue);
        receiver.addCamera({.identity = "cam-1"});
        receiver.addCamera({.identity = "cam-2"});
        // Runs whatever the setup has queued, so that a hub built later does not start with that
        // work still pending.
        queue->runUntilIdle();
    }

    void TearDown() override {
        // The hub is released while the objects it refers to still exist. The queue is then
        // drained, so work left on it also runs before the members go.
        hub.reset();
        queue->runUntilIdle();
    }

    // Keeps a pointer to the store, so the caller's store must outlive the persistence. Both of
    // its clocks are driven by the test.
    std::shared_ptr<ControlPersistence> makePersistence(UserDefaults& store) {
        return ControlPersistence::make({.defaults = &store,
                                         .scheduler = scheduler,
                                         .health = health,
                                         .now = queue->clock(),
                                         .wallClock = wallClock.function()});
    }

    // A hub over the fixture's objects (or the given template store); its "state.changed" and
    // "trigger.fired" events land in `events`.
    std::shared_ptr<ControlHub> makeHub(UserDefaults* store = nullptr,
                                        TemplateStoreControlling* templates = nullptr) {
        // Without arguments the hub gets the fixture's own defaults and template store. Passing a
        // store lets a test choose which saved state the hub works on.
        persistence = makePersistence(store ? *store : defaults);
        hub = ControlHub::make(
            {.pipeline = *pipeline,
             .templates = templates ? *templates : templateStore,
             .receiver = receiver,
             .tempoClock = tempoClock,
             .triggers = triggers,
             .persistence = persistence,
             .mainQueue = queue,
             .clock = queue->clock(),
             .wallClock = wallClock.function(),
             .pairedDeviceName = [this](std::string_view identity) -> std::optional<std::string> {
                 // The map is keyed by std::string and has no lookup by view, hence the temporary
                 // string.
                 auto found = pairedNames.find(std::string(identity));
                 if (found == pairedNames.end()) {
                     return std::nullopt;
                 }
                 return found->second;
             }});
        // Subscribed once the hub exists, so anything sent during its construction is not in
        // `events`. A second makeHub() does not clear what the first hub delivered.
        hub->broadcaster().subscribe(
            UUID::random(), {SubscriptionTopic::stateChanged, SubscriptionTopic::triggerFired},
            [this](const std::shared_ptr<const EncodedEvent>& event, bool priority) {
                events.push_back({event, priority});
            });
        return hub;
    }

    static ControlCommand::ParamSet set(std::string path, double value,
                                        RampMode mode = RampMode::absolute,
                                        std::optional<ControlRamp> ramp = std::nullopt) {
        ControlCommand::ParamSet command;
        // The id is built before the path is moved from; swapped, it would be just "set-". Tests
        // rely on this form to check the id that the hub returns.
        command.id = "set-" + path;
        command.path = std::move(path);
        command.value = value;
        command.mode = mode;
        command.ramp = ramp;
        return command;
    }

    // The state.changed events delivered so far, taken.
    std::vector<Delivered> takeStateEvents() {
        std::vector<Delivered> taken;
        for (auto& event : events) {
            if (event.stateChanged()) {
                taken.push_back(std::move(event));
            }
        }
        // Drops everything, including trigger events that were not taken. A test that needs both
        // kinds must look at the triggers in `events` first.
        events.clear();
        return taken;
    }
};

}  // namespace lumetra::testing
