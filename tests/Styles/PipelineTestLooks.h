/*
 * Supplies looks that record their calls in a common log and a fixture that wires them into a
 * StylePipeline. A look writes down what it was given and then runs a function set by the test, or
 * leaves its input alone. TestCatalogue wraps such looks in catalogue rows that hand out the same
 * object, so a test can change a look after the pipeline was built and see the effect in the next
 * frame. The fixture owns the services the pipeline points to; the time sources it replaces move
 * when a test sets them.
 */
#pragma once

// Test-only looks and a fixture that builds a pipeline over a catalogue of them, with its own
// defaults, health registry, main queue, buses and clocks.

#include "Audio/ClockBus.h"
#include "Effects/KeyedForeground.h"
#include "Effects/LiveStackDirector.h"
#include "LiveStack/LookCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Media/MediaVisualizerFactory.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Styles/ShaderPrewarmable.h"
#include "Styles/TriggerBus.h"
#include "TestSupport/TempDir.h"
#include "Visualizers/DecodedFrameHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::testing {

// What the looks saw, in call order: "style:<id>", "effect:<id>", "viz:<id>", and contexts.
struct LookLog {
    // Geometric styles add "mask:<id>" when they move a mask. Looks made by one fixture share the
    // log, so the order across styles, effects and visualizers can be checked in a single list.
    std::vector<std::string> calls;
    // Filled by styles and effects alike, so the last entry may come from either. Once an effect
    // has run, an index here no longer matches the same index in styleInputs.
    std::vector<StyleContext> contexts;
    // The picture each style was given.
    std::vector<Image> styleInputs;
    // What the visualizers received; they add nothing to contexts.
    std::vector<VisualizerFrame> frames;
};

// A look with one parameter "gain" (0 to 2, built with `gain`), whose behaviour is a function.
template <typename Base>
class TestLook : public Base {
public:
    // The starting gain is stored twice: gain changes through the parameter, while builtGain_
    // stays and is reported as the original default.
    TestLook(std::string id, std::shared_ptr<LookLog> log, double gain = 1)
        : gain(gain), id_(std::move(id)), log_(std::move(log)), builtGain_(gain) {}

    // The view points into id_, so it is valid as long as the look lives.
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return id_; }
    bool usesPersonMask() const override { return usesMask; }
    // The two functions capture this, so a returned parameter must not outlive the look. The
    // setter stores any value as it is: setting 5 leaves gain at 5 despite the range of 0 to 2.
    std::vector<TunableParameter> parameters() override {
        return {{.id = "gain",
                 .title = "Gain",
                 .range = {0, 2},
                 .format = "%.2f",
                 .originalDefault = builtGain_,
                 .get = [this] { return gain; },
                 .set = [this](double v) { gain = v; }}};
    }

    bool usesMask = false;
    double gain;

protected:
    // For styles alone, because it also keeps the picture. Effects and visualizers write their own
    // entries.
    void noteStyle(const Image& image, const StyleContext& ctx) {
        log_->calls.push_back("style:" + id_);
        log_->contexts.push_back(ctx);
        log_->styleInputs.push_back(image);
    }

    std::string id_;
    std::shared_ptr<LookLog> log_;
    double builtGain_;
};

class TestStyle : public TestLook<Style> {
public:
    using TestLook::TestLook;
    Image apply(const Image& image, const StyleContext& ctx) override {
        this->noteStyle(image, ctx);
        // The picture was logged before the filter, so styleInputs shows the input. Without a
        // filter the same image goes back, which keeps comparisons by node meaningful.
        return filter ? filter(image) : image;
    }
    std::function<Image(const Image&)> filter;
};

// Leaves the picture as it is and can swap the mask, so that a test can follow the movement of the
// mask on its own.
class TestGeometricStyle : public TestLook<GeometricStyle> {
public:
    using TestLook::TestLook;
    Image apply(const Image& image, const StyleContext& ctx) override {
        this->noteStyle(image, ctx);
        return image;
    }
    // Logs the call but no context, so the last context is still the one from apply. Without
    // movedMask the mask comes back unchanged.
    Image transformMask(const Image& mask, const StyleContext&) override {
        log_->calls.push_back("mask:" + id_);
        return movedMask ? *movedMask : mask;
    }
    std::optional<Image> movedMask;
};

// The rewrite function works on the frame in place and may change the picture, the mask or both.
// The call and the context are logged before it runs.
class TestEffect : public TestLook<Effect> {
public:
    using TestLook::TestLook;
    void apply(EffectFrame& frame, const StyleContext& ctx) override {
        log_->calls.push_back("effect:" + id_);
        log_->contexts.push_back(ctx);
        if (rewrite) {
            rewrite(frame);
        }
    }
    std::function<void(EffectFrame&)> rewrite;
};

class TestKeyEffect : public TestEffect, public KeyedForeground {
public:
    using TestEffect::TestEffect;
    // Read anew at each call, so a test can move the subject between two frames of the same
    // pipeline.
    double placement() const override { return placementValue; }
    void setBackgroundProvider(SlotImageProvider provider) override {
        // The provider is kept for a test to inspect or call; the effect itself does not use it.
        background = std::move(provider);
    }
    double placementValue = 0;
    SlotImageProvider background;
};

class TestDirector : public TestEffect, public LiveStackDirector {
public:
    using TestEffect::TestEffect;
    // Keeps the flag of each call in order, so a test can check both how often control was given
    // up and in what manner.
    void relinquish(bool restoringLook) override { relinquished.push_back(restoringLook); }
    std::vector<bool> relinquished;
};

class TestVisualizer : public TestLook<Visualizer> {
public:
    // Takes a blend where the other looks take a gain, so the gain of a visualizer starts at 1.
    TestVisualizer(std::string id, std::shared_ptr<LookLog> log,
                   VisualizerBlend blend = VisualizerBlend::sourceOver)
        : TestLook(std::move(id), std::move(log)), blend_(blend) {}
    VisualizerBlend blend() const override { return blend_; }
    std::optional<Image> render(const VisualizerFrame& frame) override {
        log_->calls.push_back("viz:" + id_);
        log_->frames.push_back(frame);
        // No layer function means no picture, yet the call and the frame are already logged. This
        // tells a visualizer that drew nothing from one that was not asked.
        return layer ? layer(frame) : std::nullopt;
    }
    std::function<std::optional<Image>(const VisualizerFrame&)> layer;

private:
    VisualizerBlend blend_;
};

class TestMediaVisualizer : public TestVisualizer, public DecodedFrameHolder {
public:
    using TestVisualizer::TestVisualizer;
    void releaseDecodedFrames() override { ++releases; }
    int releases = 0;
};

class TestPrewarmedVisualizer : public TestVisualizer, public ShaderPrewarmable {
public:
    using TestVisualizer::TestVisualizer;
    void prewarm() override { ++prewarms; }
    int prewarms = 0;
};

// A frame clock that reads a value the test sets.
class ManualFrameClock final : public FrameClock {
public:
    double now() const override { return time; }
    // Starts away from zero, so a test can tell time counted from the start of the pipeline from
    // the raw reading of the clock.
    double time = 500;
};

// Hands out the visualizers the test put there, by stable identifier.
class TestMediaFactory final : public MediaVisualizerFactory {
public:
    // Requests are counted even when nothing is found and null is returned. Asking twice for one
    // identifier gives the same object.
    std::shared_ptr<Visualizer> makeVisualizer(const MediaItem& item) override {
        ++made;
        auto found = available.find(item.stableID());
        return found == available.end() ? nullptr : found->second;
    }
    std::map<std::string, std::shared_ptr<Visualizer>> available;
    int made = 0;
};

// A catalogue whose rows hand out the given looks.
struct TestCatalogue {
    LookCatalogue catalogue;

    // The row's function holds a shared pointer to the look and returns it whenever it is called,
    // so two pipelines built from this catalogue share the look and its state. Returning the
    // catalogue lets calls be chained, and the order of the calls is the order of the rows.
    TestCatalogue& style(std::shared_ptr<Style> look) {
        catalogue.styles.push_back(
            {look->id(), "TestStyle", look->name(), {}, [look] { return look; }});
        return *this;
    }
    TestCatalogue& effect(std::shared_ptr<Effect> look) {
        // The arguments for an effect are ignored: the look handed out is the one the test made.
        catalogue.effects.push_back(
            {look->id(), "TestEffect", {}, [look](const EffectArguments&) { return look; }});
        return *this;
    }
    TestCatalogue& visualizer(std::shared_ptr<Visualizer> look,
                              VisualizerGroup group = VisualizerGroup::firstSingles) {
        catalogue.visualizers.push_back(
            {group, look->id(), "TestVisualizer", [look] { return look; }});
        return *this;
    }
};

// Of the catalogue only the visualizer rows that keep accepts and the packs of their groups, no
// style or effect: a pipeline of it makes and warms up only those visualizers, where one of the
// whole catalogue compiles every look's programs.
inline LookCatalogue catalogueKeeping(const LookCatalogue& from,
                                      const std::function<bool(const VisualizerRow&)>& keep) {
    // The visualizer rows must be chosen first, because the packs are then checked against the
    // rows kept. A pack whose group lost all its rows is left out. Both lists keep the order of
    // the source.
    LookCatalogue kept;
    for (const VisualizerRow& row : from.visualizers) {
        if (keep(row)) {
            kept.visualizers.push_back(row);
        }
    }
    for (const VisualizerPackRow& pack : from.packs) {
        if (std::any_of(kept.visualizers.begin(), kept.visualizers.end(),
                        [&](const VisualizerRow& row) { return row.group == pack.group; })) {
            kept.packs.push_back(pack);
        }
    }
    return kept;
}

// The order of the members matters: defaults needs dir, health needs queue, and all of them are
// destroyed after the pipeline a test holds as a local. The services given to a pipeline point
// into this object, so a pipeline must not outlive the fixture.
class PipelineFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    TriggerBus triggers;
    double uptime = 100;
    // Reads uptime at each call, so changing the field moves this clock and the uptime service of
    // the pipeline together.
    ClockBus tempoClock{[this] { return uptime; }};
    std::shared_ptr<ManualFrameClock> frameClock = std::make_shared<ManualFrameClock>();
    std::shared_ptr<LookLog> log = std::make_shared<LookLog>();
    std::vector<ShaderPrewarmer::Step> prewarmSteps;
    int notifications = 0;
    Subscription observation;

    // Makes the test's own thread the one the manual queue works for, before any pipeline is
    // built.
    void SetUp() override { queue->adoptCurrentThread(); }

    // Keeps the address of the catalogue, so a temporary must not be passed when the pipeline is
    // used afterwards. Prewarm steps are stored in prewarmSteps and not run.
    std::unique_ptr<StylePipeline> build(const LookCatalogue& catalogue,
                                         bool flashGuardEnabled = false) {
        StylePipelineServices services{
            .catalogue = &catalogue,
            .defaults = &defaults,
            .health = health.get(),
            .mainQueue = queue.get(),
            .triggers = &triggers,
            .tempoClock = &tempoClock,
            .uptime = [this] { return uptime; },
            .prewarm =
                [this](std::vector<ShaderPrewarmer::Step> steps) {
                    prewarmSteps = std::move(steps);
                },
        };
        auto pipeline = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard, frameClock,
                                                        systemWallClock(), flashGuardEnabled,
                                                        services);
        observation = pipeline->objectWillChange().connect([this] { ++notifications; });
        return pipeline;
    }

    // Notifications delivered by the main queue since the last call.
    int delivered() {
        // The queue must be emptied first, since notifications are counted when they arrive. The
        // count is then set back to zero: with one change between two calls, the second call
        // returns 1.
        queue->runUntilIdle();
        return std::exchange(notifications, 0);
    }

    // This and the two makers below hand the fixture's log to the look, which is what puts their
    // entries in one sequence.
    std::shared_ptr<TestStyle> makeStyle(const std::string& id) {
        return std::make_shared<TestStyle>(id, log);
    }
    std::shared_ptr<TestEffect> makeEffect(const std::string& id) {
        return std::make_shared<TestEffect>(id, log);
    }
    std::shared_ptr<TestVisualizer> makeVisualizer(
        const std::string& id, VisualizerBlend blend = VisualizerBlend::sourceOver) {
        return std::make_shared<TestVisualizer>(id, log, blend);
    }
};

}  // namespace lumetra::testing
