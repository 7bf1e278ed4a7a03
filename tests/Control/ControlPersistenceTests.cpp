/*
 * Tests how the hub saves the live stack (styles, effects, visualizers and tempo) under one
 * defaults key and restores it when a new hub is made. Changes come through applyCommand or the
 * pipeline's own setters; the hub schedules a delayed save, and the tests move time by advancing
 * the fixture's queue, then read the payload back through stored(). The restore tests work the
 * other way: they write a payload, reopen the defaults file and build a hub over it. The last test
 * runs TaskPersistenceScheduler on its real thread.
 */
#include "Control/ControlHubTestSupport.h"

#include "Control/TaskPersistenceScheduler.h"
#include "Media/MediaItem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pthread.h>

#include <atomic>
#include <future>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using IDSet = StylePipeline::IDSet;
using C = ControlCommand;

constexpr const char* kKey = "lumetra.control.lastKnownGood";

class ControlPersistenceTest : public testing::HubFixture {
protected:
    // The stored stack, as the defaults file holds it now.
    std::optional<ControlPersistedState> stored(UserDefaults& store) {
        auto bytes = store.data(kKey);
        if (!bytes) {
            return std::nullopt;
        }
        return nlohmann::json::parse(bytes->begin(), bytes->end()).get<ControlPersistedState>();
    }
    std::optional<ControlPersistedState> stored() { return stored(defaults); }

    static C::StatePatch tempo(double bpm) {
        // Only the tempo is set; the four empty optionals leave the rest of the stack as it is.
        return C::StatePatch{1, "p", std::nullopt, std::nullopt, std::nullopt, std::nullopt, bpm};
    }

    // Advances in steps of `step` for `seconds`, calling each(time since start) before each
    // step, and returns the times (since start) at which the stored stack changed.
    std::vector<double> watchWrites(double seconds, double step,
                                    const std::function<void(double)>& each = {}) {
        std::vector<double> writes;
        auto last = stored();
        // The margin keeps rounding in the summed t from adding a step past the end.
        for (double t = 0; t < seconds - 1e-9; t += step) {
            if (each) {
                each(t);
            }
            queue->advance(step);
            auto now = stored();
            // A write is noticed at the end of the step it fell in, so its time may be up to one
            // step late, which the tolerances below allow for. Saving the same values again goes
            // unnoticed.
            if (now != last) {
                writes.push_back(t + step);
                last = now;
            }
        }
        return writes;
    }

    // A payload written into the defaults file, which is then opened anew.
    std::unique_ptr<UserDefaults> reopenedWith(const nlohmann::json& payload) {
        const std::string text = payload.dump();
        defaults.setData(kKey, UserDefaults::Data(text.begin(), text.end()));
        EXPECT_TRUE(defaults.flush());
        return std::make_unique<UserDefaults>(defaults.file());
    }
};

TEST_F(ControlPersistenceTest, ABurstOfChangesIsWrittenOnceAfterTheLast) {
    makeHub();
    const auto writes = watchWrites(1.0, 0.01, [&](double t) {
        // Five tempos 50 ms apart, at 0 to 0.2 s.
        const int index = static_cast<int>(std::lround(t / 0.05));
        // t is a sum of 0.01 steps and rarely an exact multiple of 0.05, hence the nearest index
        // and a small margin. Index 4, at 0.2 s, sends the last tempo, 125.
        if (std::abs(t - index * 0.05) < 1e-6 && index < 5) {
            ASSERT_TRUE(hub->applyCommand(tempo(121 + index)).isAccepted());
        }
    });
    ASSERT_EQ(writes.size(), 1u);
    // Written 0.2 s after the last change, not the first: at 0.4 s, give or take one 0.01 s step.
    EXPECT_NEAR(writes[0], 0.2 + 0.2, 0.011);
    EXPECT_EQ(stored()->bpm, 125);
    EXPECT_EQ(stored()->styleIDs, std::vector<std::string>{"passthrough"});
    EXPECT_EQ(stored()->version, 1);
}

TEST_F(ControlPersistenceTest, AChangeAmongSetsThatChangeNothingSavedIsWrittenOnTime) {
    makeHub();
    hub->applyCommand(tempo(120));
    // Puts the starting stack in the store before watching begins, so the one write counted below
    // is the style's.
    hub->persistence().flush();
    // A fader held on a look's value from 0 s, and a style turned on at 0.3 s.
    const auto writes = watchWrites(1.5, 0.02, [&](double t) {
        hub->applyCommand(set("visual.viz-a.gain", std::fmod(t, 2.0)), UUID::random());
        if (std::abs(t - 0.3) < 1e-6) {
            hub->applyCommand(set("style.edges.enabled", 1));
        }
    });
    ASSERT_EQ(writes.size(), 1u);
    // The gain goes on changing every 0.02 s after the style does; had each set restarted the 0.2
    // s wait, nothing would be written before 1.5 s.
    EXPECT_NEAR(writes[0], 0.3 + 0.2, 0.021);
    EXPECT_EQ(stored()->styleIDs, (std::vector<std::string>{"passthrough", "edges"}));
}

TEST_F(ControlPersistenceTest, AGlidingTempoIsWrittenAtLeastEveryTwoSeconds) {
    makeHub();
    double bpm = 100;
    // A new tempo every 0.05 s never leaves the 0.2 s of quiet a save waits for, so these writes
    // come from the upper bound on waiting.
    const auto writes = watchWrites(10.0, 0.05, [&](double) {
        ASSERT_TRUE(hub->applyCommand(tempo(bpm += 0.5)).isAccepted());
    });
    ASSERT_GE(writes.size(), 4u);
    double previous = 0;
    for (const double at : writes) {
        EXPECT_LE(at - previous, 2.0 + 0.051) << at;
        previous = at;
    }
    EXPECT_LE(10.0 - writes.back(), 2.0 + 0.051);
}

TEST_F(ControlPersistenceTest, QuittingWritesTheWaitingChangeAtOnceAndNothingLater) {
    makeHub();
    hub->applyCommand(tempo(140));
    queue->advance(0.1);
    EXPECT_FALSE(stored());
    hub->persistence().flush();
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->bpm, 140);
    EXPECT_FALSE(persistence->pending());
    queue->advance(1);
    EXPECT_EQ(scheduler->ran, 0) << "the cancelled save ran late";
    // A flush with nothing waiting writes nothing.
    defaults.remove(kKey);
    hub->persistence().flush();
    EXPECT_FALSE(stored());
}

TEST_F(ControlPersistenceTest, AChangeFromTheWindowIsSavedUnlessTheFourValuesStayTheSame) {
    makeHub();
    // None of these three alters what is saved: the tempo is set to itself, and blackout and
    // effect amounts aren't part of the payload.
    pipeline->setBPM(pipeline->bpm());
    pipeline->setBlackout(true);
    pipeline->setEffectAmount("grade", 0.5);
    queue->advance(1);
    EXPECT_EQ(scheduler->scheduled, 0);
    pipeline->setEnabledVisualizerIDs({"viz-b"});
    queue->advance(1);
    EXPECT_EQ(scheduler->scheduled, 1);
    EXPECT_EQ(stored()->visualizerIDs, std::vector<std::string>{"viz-b"});
}

TEST_F(ControlPersistenceTest, ANewHubOverTheReopenedFileRestoresTheStack) {
    const std::string media = MediaItem::stableID("clips/intro.mov");
    const std::string notLoaded = MediaItem::stableID("clips/outro.mov");
    testing::TestMediaFactory factory;
    factory.available[media] = makeVisualizer(media);
    pipeline->updateMediaVisualizers({{"clips/intro.mov", MediaItemKind::video}}, factory);

    struct Row {
        std::string name;
        nlohmann::json payload;
        IDSet styles;
        IDSet effects;
        IDSet visualizers;
        IDSet pending;
        double bpm;
    };
    const nlohmann::json none = nlohmann::json::array();
    // In the second row the old id media:clips/intro.mov becomes the stable id and is enabled, the
    // clip not loaded goes to pending, and viz-gone is dropped. In the third no known style is
    // left, so passthrough stands, and tempo 19 is refused, leaving the 120 set at the start of
    // the pass.
    const std::vector<Row> rows = {
        {"known looks and a tempo",
         {{"styleIDs", {"strobe", "edges"}},
          {"effectIDs", {"grade"}},
          {"visualizerIDs", {"viz-b"}},
          {"bpm", 128},
          {"version", 1}},
         {"edges", "strobe"},
         {"grade"},
         {"viz-b"},
         {},
         128},
        {"legacy and pending media, unknown looks dropped",
         {{"styleIDs", {"edges", "gone"}},
          {"effectIDs", {"gone"}},
          {"visualizerIDs", {"media:clips/intro.mov", notLoaded, "viz-gone"}},
          {"bpm", 90.5},
          {"version", 1}},
         {"edges"},
         {},
         {media},
         {notLoaded},
         90.5},
        {"only unknown styles and a tempo out of range",
         {{"styleIDs", {"gone"}},
          {"effectIDs", none},
          {"visualizerIDs", none},
          {"bpm", 19},
          {"version", 1}},
         {"passthrough"},
         {},
         {},
         {},
         120},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No hub may be watching while the pipeline is put back, and the queue is drained
        // afterwards, so the new hub sees none of these changes.
        hub.reset();
        pipeline->replaceLiveStack({"passthrough"}, {}, {});
        pipeline->setPendingMediaVisualizerIDs({});
        pipeline->setBPM(120);
        queue->runUntilIdle();
        events.clear();
        auto reopened = reopenedWith(row.payload);
        const int scheduledBefore = scheduler->scheduled;
        makeHub(reopened.get());
        EXPECT_EQ(pipeline->enabledStyleIDs(), row.styles);
        EXPECT_EQ(pipeline->enabledEffectIDs(), row.effects);
        EXPECT_EQ(pipeline->enabledVisualizerIDs(), row.visualizers);
        EXPECT_EQ(pipeline->pendingMediaVisualizerIDs(), row.pending);
        EXPECT_EQ(pipeline->bpm(), row.bpm);
        // Neither broadcast nor saved, also once the pipeline's notifications arrive.
        queue->advance(1);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(scheduler->scheduled, scheduledBefore);

        // Media not loaded yet is written back after the loaded visualizers.
        const auto captured = hub->captureForPersistence();
        std::vector<std::string> expected(row.visualizers.begin(), row.visualizers.end());
        expected.insert(expected.end(), row.pending.begin(), row.pending.end());
        EXPECT_EQ(captured.visualizerIDs, expected);
        // The hub saves through this pass's reopened store, so it goes before the store does.
        hub.reset();
    }
}

TEST_F(ControlPersistenceTest, AnUnreadablePayloadIsQuarantinedAndANewerOneIsLeftAlone) {
    pipeline->setBPM(111);
    // The missing bpm is enough to make this payload undecodable: the pipeline keeps 111 and
    // passthrough, and one .corrupt- key appears.
    auto reopened = reopenedWith({{"styleIDs", {"edges"}},
                                  {"effectIDs", nlohmann::json::array()},
                                  {"visualizerIDs", nlohmann::json::array()},
                                  {"version", 1}});
    makeHub(reopened.get());
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    EXPECT_EQ(pipeline->bpm(), 111);
    EXPECT_EQ(reopened->keys(std::string(kKey) + ".corrupt-").size(), 1u);
    const auto issues = health->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].store, kKey);
    EXPECT_EQ(issues[0].kind, PersistenceHealth::Issue::Kind::corrupt);
    // The next save writes a fresh payload.
    hub->applyCommand(tempo(112));
    queue->advance(1);
    EXPECT_EQ(stored(*reopened)->bpm, 112);
    hub.reset();

    // A newer schema: nothing restored, nothing written over it.
    const nlohmann::json newer = {{"styleIDs", {"edges"}},
                                  {"effectIDs", nlohmann::json::array()},
                                  {"visualizerIDs", nlohmann::json::array()},
                                  {"bpm", 150},
                                  {"version", 2},
                                  {"extra", true}};
    reopened.reset();  // its own write of the file must not land after the next one
    reopened = reopenedWith(newer);
    // Taken before the hub exists, so a write during restore would show as well as one after the
    // tempo change below.
    const auto bytes = reopened->data(kKey);
    makeHub(reopened.get());
    EXPECT_EQ(pipeline->bpm(), 112);
    hub->applyCommand(tempo(113));
    queue->advance(1);
    EXPECT_EQ(reopened->data(kKey), bytes);

    // Wrong types do not decode.
    for (const auto& [key, value] : {std::pair{"bpm", nlohmann::json(true)},
                                     {"version", nlohmann::json(1.5)},
                                     {"styleIDs", nlohmann::json({1})}}) {
        // Valid but for the one key replaced below, so a throw is due to that key: true must not
        // read as 1, nor 1.5 be cut to 1.
        nlohmann::json payload = {{"styleIDs", nlohmann::json::array()},
                                  {"effectIDs", nlohmann::json::array()},
                                  {"visualizerIDs", nlohmann::json::array()},
                                  {"bpm", 120},
                                  {"version", 1}};
        payload[key] = value;
        EXPECT_THROW(payload.get<ControlPersistedState>(), std::exception) << key;
    }
}

TEST(TaskPersistenceScheduler, RunsTheNewestOperationOnItsQueueAndNeverOneReplacedOrCancelled) {
    // Counter and promise are declared outside the block and so outlive the scheduler's thread,
    // which refers to them; the counter is atomic because operations run on that thread.
    std::atomic<int> replacedRuns = 0;
    std::promise<std::string> ran;
    {
        TaskPersistenceScheduler scheduler;
        scheduler.schedule(3600, [&] { ++replacedRuns; });
        scheduler.schedule(0, [&] {
            // Linux limits thread names to 15 characters plus the ending zero. The full label has
            // 27, so the expected name goes through SerialQueue::threadName.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            ran.set_value(name);
        });
        // get() blocks until the second operation has run, so the third is scheduled only
        // afterwards and can't replace it.
        EXPECT_EQ(ran.get_future().get(), SerialQueue::threadName("lumetra.control.persistence"));
        scheduler.schedule(3600, [&] { ++replacedRuns; });
        scheduler.cancelPending();
    }  // joins at once: the waiting operation wakes up cancelled
    EXPECT_EQ(replacedRuns, 0);
}

}  // namespace
}  // namespace lumetra
