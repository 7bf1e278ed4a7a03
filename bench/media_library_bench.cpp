// The media library on this machine's disk:
//   MediaLibrary/ScanAndCount: one rescan of 2,000 files in 40 folders (the walk, the NFC folder
//     keys, the locale collation's name keys and the stable sort) and the counts the folder
//     chips show (folderPaths, then itemCount of each). The scan runs on the main thread at
//     every activation; goal: under 20 ms.
//   MediaLibrary/ImportProbe: one 300 MiB import while the main queue runs a 1 ms probe;
//     maxProbeWaitMs is the longest a probe waited past its due time. Goal: under 5 ms.

#include "Library/MediaStore.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/NotificationCenter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace lumetra;

fs::path makeFolder(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    return fs::path(::mkdtemp(pattern.data()));
}

void ScanAndCount(benchmark::State& state) {
    const fs::path library = makeFolder("media-library-bench");
    const char* extensions[] = {"png", "mov", "gif", "jpg"};
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path path = library / ("Show " + std::to_string(folder)) / "Cues";
        fs::create_directories(path);
        for (int file = 0; file < 50; ++file) {
            std::ofstream(path / ("clip " + std::to_string(file) + "." + extensions[file % 4]));
        }
    }
    ManualMainQueue queue;
    queue.adoptCurrentThread();
    NotificationCenter notifications;
    MediaStore store(library, {}, MediaStore::Services{&queue, &notifications, {}});
    std::size_t counted = 0;
    for (auto _ : state) {
        store.refresh();
        for (const auto& folder : store.folderPaths()) {
            counted += store.itemCount(folder);
        }
        benchmark::DoNotOptimize(counted);
    }
    state.counters["files"] = double(counted) / double(state.iterations());
    fs::remove_all(library);
}
BENCHMARK(ScanAndCount)->Name("MediaLibrary/ScanAndCount")->Unit(benchmark::kMillisecond);

void ImportProbe(benchmark::State& state) {
    const fs::path folder = makeFolder("media-import-bench");
    {
        std::ofstream out(folder / "big.mov", std::ios::binary);
        const std::string chunk(1 << 20, 'm');
        for (int i = 0; i < 300; ++i) {
            out << chunk;
        }
    }
    double worstMs = 0;
    for (auto _ : state) {
        ManualMainQueue queue;
        queue.adoptCurrentThread();
        NotificationCenter notifications;
        fs::remove_all(folder / "Media");
        fs::create_directories(folder / "Media");
        MediaStore store(folder / "Media", {}, MediaStore::Services{&queue, &notifications, {}});
        bool done = false;
        store.importFiles({folder / "big.mov"}, std::nullopt, [&](auto) { done = true; });
        auto due = std::chrono::steady_clock::now();
        while (!done) {
            due += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(due);
            const auto late = std::chrono::steady_clock::now() - due;
            queue.runUntilIdle();
            worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(late).count());
        }
    }
    state.counters["maxProbeWaitMs"] = worstMs;
    fs::remove_all(folder);
}
BENCHMARK(ImportProbe)
    ->Name("MediaLibrary/ImportProbe")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
