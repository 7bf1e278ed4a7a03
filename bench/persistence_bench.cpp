// Saving and loading a 1 MB payload through PersistedJSONFile: encoding, the atomic replace
// (with its flushes to disk), reading, the version probe and decoding.
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedJSONFile.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumetra;

struct Placement {
    std::string identifier;
    std::string camera;
    double x = 0, y = 0, width = 0, height = 0;
    WallClockTime createdAt{};
};

// nlohmann::json finds this overload by argument-dependent lookup, so it must stay in the
// namespace of Placement. Its keys must match those read by from_json below, or a saved field will
// not come back on load.
void to_json(nlohmann::json& json, const Placement& placement) {
    json = {{"identifier", placement.identifier},
            {"camera", placement.camera},
            {"x", placement.x},
            {"y", placement.y},
            {"width", placement.width},
            {"height", placement.height},
            {"createdAt", placement.createdAt}};
}
void from_json(const nlohmann::json& json, Placement& placement) {
    decodeMember(json, "identifier", placement.identifier);
    decodeMember(json, "camera", placement.camera);
    decodeMember(json, "x", placement.x);
    decodeMember(json, "y", placement.y);
    decodeMember(json, "width", placement.width);
    decodeMember(json, "height", placement.height);
    decodeMember(json, "createdAt", placement.createdAt);
}

struct Payload {
    std::int64_t schemaVersion = 1;
    std::vector<Placement> placements;
};
// The vector is encoded element by element through the to_json of Placement, which therefore has
// to be declared above.
void to_json(nlohmann::json& json, const Payload& payload) {
    json = {{"schemaVersion", payload.schemaVersion}, {"placements", payload.placements}};
}
void from_json(const nlohmann::json& json, Payload& payload) {
    decodeMember(json, "schemaVersion", payload.schemaVersion);
    decodeMember(json, "placements", payload.placements);
}

// About 1 MB once pretty printed.
Payload megabytePayload() {
    Payload payload;
    // The loop ends on the element count, so i runs from 0 to 4539 and the identifier suffix from
    // 1000 to 5539. It keeps four digits, which makes every identifier 36 characters long. For i =
    // 25 the entry has suffix 1025, "camera-1", x 0.125 and y 0.25.
    for (int i = 0; payload.placements.size() < 4540; ++i) {
        payload.placements.push_back(
            Placement{"3F2504E0-4F89-11D3-9A0C-0305E82C" + std::to_string(1000 + i),
                      "camera-" + std::to_string(i % 24), 0.125 * (i % 8), 0.25 * (i % 4), 0.5,
                      0.375, WallClockTime{} + std::chrono::seconds(1'740'000'000 + i)});
    }
    return payload;
}

// Members are initialised in declaration order: storage needs folder, and file needs storage, so
// keep this order. The payload is built here too, outside the timed loops.
struct Fixture {
    std::filesystem::path folder;
    std::shared_ptr<FilePersistedBlobStorage> storage;
    PersistedJSONFile<Payload> file;
    Payload payload = megabytePayload();

    // The parameter is moved from at once, so the later initialisers read the member folder
    // instead.
    explicit Fixture(std::filesystem::path where)
        : folder(std::move(where)),
          storage(std::make_shared<FilePersistedBlobStorage>(folder / "compositions.json")),
          file(PersistedPayloads::compositions(), storage, systemWallClock(),
               PersistenceHealth::create(std::make_shared<ManualMainQueue>())) {}
    ~Fixture() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

std::filesystem::path benchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumetra-bench-XXXXXX").string();
    // mkdtemp creates the folder and writes its unique name over the six X characters in place, so
    // the buffer must be writable and pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void SaveAndLoad1MB(benchmark::State& state) {
    Fixture fixture(benchFolder());
    for (auto _ : state) {
        if (!fixture.file.save(fixture.payload)) {
            state.SkipWithError("save failed");
            return;
        }
        auto result = fixture.file.load();
        benchmark::DoNotOptimize(result);
    }
    const auto bytes = std::filesystem::file_size(fixture.storage->url());
    state.counters["payloadBytes"] = static_cast<double>(bytes);
    // Each iteration writes the file once and reads it once, hence the factor 2: 10 iterations
    // over 1,000,000 bytes count as 20,000,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * 2));
}
BENCHMARK(SaveAndLoad1MB)->Unit(benchmark::kMillisecond);

void Save1MB(benchmark::State& state) {
    Fixture fixture(benchFolder());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.file.save(fixture.payload));
    }
}
BENCHMARK(Save1MB)->Unit(benchmark::kMillisecond);

void Load1MB(benchmark::State& state) {
    Fixture fixture(benchFolder());
    // Saved before the loop, so that there is a file to read and the timing covers loading alone.
    fixture.file.save(fixture.payload);
    for (auto _ : state) {
        auto result = fixture.file.load();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(Load1MB)->Unit(benchmark::kMillisecond);

}  // namespace
