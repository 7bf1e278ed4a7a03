// One updateSlot with its save, on the calling thread, while a slot is dragged at 60 Hz for
// 10 s over a file of 10 compositions of 6 slots in the data folder's file system: the file
// written inside each call, then on the store's write queue. Prints median and 99th percentile.
#include "Compositions/CompositionStore.h"
#include "Persistence/AppStorage.h"
#include "Persistence/PersistenceHealth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumetra;
using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures drag(const std::filesystem::path& folder, bool writeOnQueue, int steps) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CompositionStore::Configuration configuration;
    configuration.directory = folder;
    configuration.health = PersistenceHealth::create();
    configuration.writeOnQueue = writeOnQueue;
    CompositionStore store(configuration);
    while (store.compositions().size() < 10) {
        store.addComposition();
        while (store.activeComposition()->slots.size() < 6) {
            store.addSlot();
        }
    }
    store.saveEditing();
    store.flushPersistence();
    const UUID slot = store.activeComposition()->slots.back().id;

    std::vector<double> millis;
    millis.reserve(steps);
    auto tick = Clock::now();
    for (int step = 0; step < steps; ++step) {
        tick += std::chrono::microseconds(16'667);
        std::this_thread::sleep_until(tick);
        const auto start = Clock::now();
        store.updateSlot(slot, [step](CompositionSlot& s) {
            s.frame.x = 0.1 + 0.0005 * step;
            s.frame.y = 0.2 + 0.0003 * step;
        });
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    store.flushPersistence();
    std::sort(millis.begin(), millis.end());
    return {millis[millis.size() / 2],
            millis[std::min(millis.size() - 1, millis.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
    // A scratch folder beside the real compositions file, never the file itself.
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : AppStorage::lumetraDirectory() / ".composition-drag-bench";
    const int steps = 600;
    const Figures direct = drag(folder, false, steps);
    const Figures queued = drag(folder, true, steps);
    std::filesystem::remove_all(folder);
    std::printf("updateSlot with its save, %d moves at 60 Hz, 10 compositions of 6 slots\n", steps);
    std::printf("written in the call:   median %.3f ms  p99 %.3f ms\n", direct.median, direct.p99);
    std::printf("written on the queue:  median %.3f ms  p99 %.3f ms\n", queued.median, queued.p99);
    return 0;
}
