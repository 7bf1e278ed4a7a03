// Commands through the control hub as a transport drives it: the bytes of each message through
// ControlCodec::decodeCommand, ControlHub::applyCommand on a hub over the real pipeline, and the
// reply encoded; one subscriber takes the bytes of every broadcast event.
//
// The pipeline is the built-in catalogue with its starting stack, plus four visualizers of eight
// parameters each (few real looks exist yet, and parameter addresses need some). The registry,
// broadcaster, ramps and the last known good state (written on its own thread into a defaults
// file of its own) are the real ones. Time is the main queue's virtual clock, moved on 10 µs per
// command (100,000 commands a second) and run every 64 commands, so that the per-path limit,
// the 1/30 s broadcast, the ramp ticker and the saves see the rates they would see live.
//
// Mix: every 100 commands, 55 "param.set" (1008 keys: 36 paths over 28 connections, each key
// coming round every 18 ms, so most are accepted; one in ten with a 200 ms ramp), 10
// "param.batch" of 8 entries, 10 "state.patch", 10 "trigger.fire", 15 "ping"; and one
// "discover.request" in 1000. Each kind is also measured alone.
//
// Read items_per_second (commands a second, one core), allocs_per_command, and accepted (the
// share of commands answered with an ack or a reply).

#include "Audio/ClockBus.h"
#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/TaskPersistenceScheduler.h"
#include "Control/TemplateStoreControlling.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/FrameClock.h"
#include "Styles/TriggerBus.h"

#include "BenchHub.h"
#include "CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using bench::BenchVisualizer;
using bench::NoCameras;
using bench::NoTemplates;

constexpr double secondsPerCommand = 10e-6;
constexpr int commandsPerQueueRun = 64;

// One message and the connection it comes from.
struct Message {
    std::string bytes;
    std::optional<UUID> connection;
};

struct Rig {
    std::shared_ptr<ManualMainQueue> queue = adopted();
    bench::BenchHub stack{"control-hub-bench", queue, queue->clock(), visualizers()};
    std::shared_ptr<ControlHub>& hub = stack.hub;
    std::vector<UUID> connections;
    std::uint64_t broadcastBytes = 0;

    Rig() {
        hub->broadcaster().subscribe(
            UUID::random(), {SubscriptionTopic::stateChanged, SubscriptionTopic::triggerFired},
            [this](const std::shared_ptr<const EncodedEvent>& event, bool) {
                if (const auto& data = event->data()) {
                    broadcastBytes += data->size();
                }
            });
        for (int i = 0; i < 28; ++i) {
            connections.push_back(UUID::random());
        }
    }

    static std::shared_ptr<ManualMainQueue> adopted() {
        auto queue = std::make_shared<ManualMainQueue>();
        queue->adoptCurrentThread();
        return queue;
    }
    static std::vector<std::shared_ptr<BenchVisualizer>> visualizers() {
        std::vector<std::shared_ptr<BenchVisualizer>> looks;
        for (int i = 0; i < 4; ++i) {
            looks.push_back(std::make_shared<BenchVisualizer>("viz-bench-" + std::to_string(i)));
        }
        return looks;
    }

    // The 36 paths of "param.set": every parameter of the four visualizers, and the tempo,
    // blackout, freeze and render scale.
    static std::string setPath(int index) {
        switch (index) {
            case 32:
                return "pipeline.bpm";
            case 33:
                return "pipeline.blackout";
            case 34:
                return "pipeline.freeze";
            case 35:
                return "pipeline.renderScale";
            default:
                return fmt::format("visual.viz-bench-{}.param{}", index % 4, (index / 4) % 8);
        }
    }
    static double setValue(int index, int round) {
        switch (index) {
            case 32:
                return 60 + round % 120;
            case 35:
                return round % 2 ? 100 : 75;
            default:
                return (round % 10) / 10.0;
        }
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

enum class Kind { paramSet, paramBatch, statePatch, triggerFire, ping, discover };

Message makeMessage(Kind kind, int n) {
    Rig& r = rig();
    const std::string id = fmt::format("deck-{:06}", n % 1000000);
    switch (kind) {
        case Kind::paramSet: {
            // Paths fastest, then connections: each key comes round every 1008 sets.
            const int path = n % 36;
            const int round = n / 1008;
            std::string ramp =
                n % 10 == 0 ? R"(,"ramp":{"durationMs":200,"curve":"easeInOut"})" : "";
            return {
                fmt::format(R"({{"sv":1,"id":"{}","type":"param.set","path":"{}","value":{}{}}})",
                            id, Rig::setPath(path), Rig::setValue(path, round), ramp),
                r.connections[std::size_t((n / 36) % 28)]};
        }
        case Kind::paramBatch: {
            std::string entries;
            for (int e = 0; e < 8; ++e) {
                entries += fmt::format(R"({}{{"path":"visual.viz-bench-{}.param{}","value":0.{}}})",
                                       e ? "," : "", (n + e) % 4, e, (n + e) % 10);
            }
            return {fmt::format(R"({{"sv":1,"id":"{}","type":"param.batch","entries":[{}]}})", id,
                                entries),
                    r.connections[std::size_t(n % 25)]};
        }
        case Kind::statePatch:
            return {
                fmt::format(
                    R"({{"sv":1,"id":"{}","type":"state.patch","visuals":["viz-bench-{}"],"bpm":{}}})",
                    id, n % 4, 100 + n % 50),
                r.connections[std::size_t(n % 25)]};
        case Kind::triggerFire:
            return {fmt::format(
                        R"({{"sv":1,"id":"{}","type":"trigger.fire","name":"{}","velocity":0.8}})",
                        id, n % 2 ? "kick" : "snare"),
                    r.connections[std::size_t(n % 25)]};
        case Kind::ping:
            return {fmt::format(R"({{"sv":1,"id":"{}","type":"ping"}})", id),
                    r.connections[std::size_t(n % 25)]};
        case Kind::discover:
            return {fmt::format(R"({{"sv":1,"id":"{}","type":"discover.request"}})", id),
                    std::nullopt};
    }
    return {};
}

// The kind of the nth command of the mix.
Kind mixKind(int n) {
    if (n % 1000 == 999) {
        return Kind::discover;
    }
    const int slot = n % 100;
    if (slot < 55) {
        return Kind::paramSet;
    }
    if (slot < 65) {
        return Kind::paramBatch;
    }
    if (slot < 75) {
        return Kind::statePatch;
    }
    if (slot < 85) {
        return Kind::triggerFire;
    }
    return Kind::ping;
}

void run(benchmark::State& state, const std::vector<Message>& messages, bool hubOnly = false) {
    Rig& r = rig();
    // Decoded ahead for the hub alone.
    std::vector<std::optional<ControlCommand>> decoded;
    if (hubOnly) {
        for (const auto& message : messages) {
            auto command = ControlCodec::decodeCommand(message.bytes);
            decoded.push_back(command ? std::optional(*command) : std::nullopt);
        }
    }
    std::size_t next = 0;
    std::int64_t accepted = 0;
    std::int64_t commands = 0;
    std::uint64_t replyBytes = 0;
    // One pass first, so that tables and caches are in their steady state.
    auto once = [&](std::size_t index) {
        const Message& message = messages[index];
        if (hubOnly) {
            const ControlOutcome outcome = r.hub->applyCommand(*decoded[index], message.connection);
            accepted += outcome.isAccepted() ? 1 : 0;
        } else {
            auto command = ControlCodec::decodeCommand(message.bytes);
            if (!command) {
                return;
            }
            const ControlOutcome outcome = r.hub->applyCommand(*command, message.connection);
            accepted += outcome.isAccepted() ? 1 : 0;
            if (auto bytes = ControlCodec::encode(outcome.wireEvent())) {
                replyBytes += bytes->size();
            }
        }
        if (++commands % commandsPerQueueRun == 0) {
            r.queue->advance(commandsPerQueueRun * secondsPerCommand);
        }
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        once(i);
    }
    accepted = 0;
    commands = 0;
    const auto before = bench::allocations.load();
    for (auto _ : state) {
        once(next);
        next = next + 1 == messages.size() ? 0 : next + 1;
    }
    state.counters["allocs_per_command"] =
        benchmark::Counter(double(bench::allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = double(accepted) / double(std::max<std::int64_t>(commands, 1));
    benchmark::DoNotOptimize(replyBytes);
}

std::vector<Message> messagesOf(Kind kind, int count) {
    std::vector<Message> messages;
    for (int n = 0; n < count; ++n) {
        messages.push_back(makeMessage(kind, n));
    }
    return messages;
}

const std::vector<Message>& mixMessages() {
    static const std::vector<Message> messages = [] {
        std::vector<Message> list;
        std::array<int, 6> counts{};
        for (int n = 0; n < 20000; ++n) {
            const Kind kind = mixKind(n);
            list.push_back(makeMessage(kind, counts[std::size_t(kind)]++));
        }
        return list;
    }();
    return messages;
}

void Mix(benchmark::State& state) {
    run(state, mixMessages());
}
BENCHMARK(Mix);

// The same commands decoded beforehand, replies not encoded: the hub's own share.
void MixHubOnly(benchmark::State& state) {
    run(state, mixMessages(), true);
}
BENCHMARK(MixHubOnly);

// Each kind alone, through the codec and then the hub alone.
void OneKind(benchmark::State& state, Kind kind, int count, bool hubOnly) {
    static std::map<Kind, std::vector<Message>> cache;
    auto& messages = cache[kind];
    if (messages.empty()) {
        messages = messagesOf(kind, count);
    }
    run(state, messages, hubOnly);
}
BENCHMARK_CAPTURE(OneKind, ParamSet, Kind::paramSet, 20000, false);
BENCHMARK_CAPTURE(OneKind, ParamSetHubOnly, Kind::paramSet, 20000, true);
BENCHMARK_CAPTURE(OneKind, ParamBatchOf8, Kind::paramBatch, 2000, false);
BENCHMARK_CAPTURE(OneKind, ParamBatchOf8HubOnly, Kind::paramBatch, 2000, true);
BENCHMARK_CAPTURE(OneKind, StatePatch, Kind::statePatch, 2000, false);
BENCHMARK_CAPTURE(OneKind, StatePatchHubOnly, Kind::statePatch, 2000, true);
BENCHMARK_CAPTURE(OneKind, TriggerFire, Kind::triggerFire, 2000, false);
BENCHMARK_CAPTURE(OneKind, TriggerFireHubOnly, Kind::triggerFire, 2000, true);
BENCHMARK_CAPTURE(OneKind, Ping, Kind::ping, 2000, false);
BENCHMARK_CAPTURE(OneKind, PingHubOnly, Kind::ping, 2000, true);
BENCHMARK_CAPTURE(OneKind, DiscoverRequest, Kind::discover, 200, false);
BENCHMARK_CAPTURE(OneKind, DiscoverRequestHubOnly, Kind::discover, 200, true);

}  // namespace
}  // namespace lumetra
