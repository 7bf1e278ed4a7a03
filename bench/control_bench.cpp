// Control protocol figures: decoding typical commands and the worst messages, encoding the
// answers and broadcasts.
#include "Control/ControlCodec.h"
#include "Control/ControlOutcome.h"
#include "Control/ControlWidestMessage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace lumetra {
namespace {

// Shared by decodeAndAck, the library baseline and decodeParamSet, so their times can be compared
// on identical bytes. The two raw literals join into one string.
const std::string kParamSet =
    R"({"sv":1,"id":"deck-000123","type":"param.set","path":"visual.bands.gain","value":0.75,)"
    R"("mode":"absolute"})";

// Builds a batch whose entries have distinct paths and values that repeat every ten: entry 12 gets
// the path visual.bands.p12 and 0.3, while entry 9 gets 0.10. The comma goes before each entry but
// the first, as JSON allows no trailing one.
std::string batchOf(int entries) {
    std::string message = R"({"sv":1,"id":"deck-000124","type":"param.batch","entries":[)";
    for (int i = 0; i < entries; ++i) {
        message += (i ? "," : "");
        message += R"({"path":"visual.bands.p)" + std::to_string(i) + R"(","value":0.)" +
                   std::to_string(i % 10 + 1) + "}";
    }
    return message + "]}";
}

// Half a million numbers in one array: refused at the 1025th element.
std::string oneLongArray() {
    std::string message = R"({"sv":1,"id":"x","type":"ping","pad":[)";
    // Stops at maxMessageBytes - 3 at the most, as each step adds two bytes. With the closing
    // brace the message stays within the limit, so its length alone is no ground for refusing it.
    while (message.size() < ControlCodec::maxMessageBytes - 4) {
        message += "0,";
    }
    // Turns the last comma into the closing bracket, which relies on the loop having run at least
    // once.
    message.back() = ']';
    return message + "}";
}

// A reply that grows with looks: kinds rotate by i % 3, every fourth look is enabled and each has
// six parameters. With 120 looks that makes 40 of each kind, 30 enabled and 720 parameters.
ControlEvent discoverReply(int looks) {
    ControlEvent::DiscoverReply reply;
    reply.id = "http-6F9619FF-8B86-D011-B42D-00C04FC964FF";
    reply.state.bpm = 128;
    reply.state.styles = {"mono", "grain"};
    reply.state.visuals = {"bands"};
    reply.state.blackout = false;
    reply.state.freeze = false;
    reply.state.syphon = false;
    reply.state.stream = false;
    reply.state.renderScale = "auto";
    reply.state.flashGuard = "active";
    for (int i = 0; i < looks; ++i) {
        ControlEvent::DiscoverReply::TunableSnapshot look;
        look.kind = i % 3 == 0 ? "style" : i % 3 == 1 ? "effect" : "visual";
        look.id = "look-" + std::to_string(i);
        look.name = "Look number " + std::to_string(i);
        look.enabled = i % 4 == 0;
        look.cost = "medium";
        for (int p = 0; p < 6; ++p) {
            look.parameters.push_back({"param" + std::to_string(p),
                                       "Parameter " + std::to_string(p), 0, 1, 0.1 * p, 0.5, p != 5,
                                       p == 4});
        }
        reply.tunables.push_back(std::move(look));
    }
    reply.templates = {{"6F9619FF-8B86-D011-B42D-00C04FC964FF", "Warm"}};
    reply.cameras = {{"camera-1", "Phone", true, false, "ok"}};
    reply.serverVersion = "1.0.0";
    reply.protocolVersion = 1;
    return reply;
}

// The full round trip: decode, take the command's id, build the accepted outcome, turn it into a
// wire event and encode that. The decoded command is dereferenced unchecked, so kParamSet has to
// remain a message the codec accepts.
void decodeAndAck(benchmark::State& state) {
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(kParamSet);
        const auto event =
            ControlOutcome::accepted(ControlAck{command->id(), std::nullopt, std::nullopt})
                .wireEvent();
        auto bytes = ControlCodec::encode(event);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(decodeAndAck);

// The JSON library alone on the same message and the same ack, for scale on the machine at hand:
// what decodeAndAck costs beyond these is the codec's own work.
void libraryParseAndDumpBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(kParamSet);
        // Each inner list is a pair starting with a string, which makes the library build an
        // object here and not an array. The id comes from the parsed tree, as the codec's ack
        // takes its id from the command.
        const nlohmann::json ack{{"id", tree["id"]}, {"sv", 1}, {"type", "ack"}};
        auto bytes = ack.dump();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(libraryParseAndDumpBaseline);

// Decoding alone; what decodeAndAck takes beyond this is roughly the cost of building and encoding
// the answer. DoNotOptimize keeps the compiler from dropping a result nobody reads.
void decodeParamSet(benchmark::State& state) {
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(kParamSet);
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(decodeParamSet);

void decodeBatch256(benchmark::State& state) {
    // Built ahead of the loop, so putting the text together isn't timed.
    const std::string message = batchOf(256);
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(message);
        benchmark::DoNotOptimize(command);
    }
    // Reported as a rate over all iterations. The cast keeps the product signed, as the call
    // expects; size() alone is unsigned.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(decodeBatch256);

void encodeAck(benchmark::State& state) {
    const ControlEvent ack = ControlEvent::Ack{1, "deck-000123", std::nullopt};
    for (auto _ : state) {
        auto bytes = ControlCodec::encode(ack);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(encodeAck);

void encodeStateChanged(benchmark::State& state) {
    ControlEvent::StateChanged event;
    // Mixes the kinds of JSON value the encoder has to write: number, string, boolean, null,
    // filled arrays and an empty one.
    event.state = {{"bpm", 128.0},
                   {"styles", ControlJSON::Array{"mono", "grain"}},
                   {"effects", ControlJSON::Array{"trails"}},
                   {"visuals", ControlJSON::Array{"bands"}},
                   {"activeCamera", nullptr},
                   {"cameraProgram", ControlJSON::Array{}},
                   {"blackout", false},
                   {"freeze", false},
                   {"syphon", false},
                   {"stream", false},
                   {"renderScale", "auto"},
                   {"flashGuard", "active"}};
    event.changed = {"pipeline.bpm", "visual.bands.gain"};
    // Wrapped once before the loop, so the conversion to ControlEvent isn't part of the encoding
    // time.
    const ControlEvent wrapped = event;
    for (auto _ : state) {
        auto bytes = ControlCodec::encode(wrapped);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(encodeStateChanged);

void encodeDiscoverReply120(benchmark::State& state) {
    const ControlEvent reply = discoverReply(120);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = ControlCodec::encode(reply);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    // A plain counter, divided neither by iterations nor by time: it shows the size of one encoded
    // reply, taken from the last pass.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(encodeDiscoverReply120)->Unit(benchmark::kMicrosecond);

void refuseOneLongArray(benchmark::State& state) {
    const std::string message = oneLongArray();
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(message);
        benchmark::DoNotOptimize(command);
    }
    // The full length of the message, to be read beside the time: a refusal that stops early takes
    // far less than reading this many bytes would.
    state.counters["bytes"] = static_cast<double>(message.size());
}
BENCHMARK(refuseOneLongArray)->Unit(benchmark::kMicrosecond);

void decodeWidestLegalMessage(benchmark::State& state) {
    const std::string message = testing::widestLegalMessage();
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(message);
        benchmark::DoNotOptimize(command);
    }
    state.counters["bytes"] = static_cast<double>(message.size());
}
BENCHMARK(decodeWidestLegalMessage)->Unit(benchmark::kMillisecond);

void refuseOversizeMessage(benchmark::State& state) {
    // One byte past the limit, the shortest message that is too long. It is all spaces, so it
    // holds no JSON value either.
    const std::string message(ControlCodec::maxMessageBytes + 1, ' ');
    for (auto _ : state) {
        auto command = ControlCodec::decodeCommand(message);
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(refuseOversizeMessage);

}  // namespace
}  // namespace lumetra
