// Runs start/ready/stop cycles of the real janus through the server process manager, on free
// loopback ports in a temporary data folder, and prints the median and worst start-to-ready and
// stop times. Usage: server_supervision_tool [cycles] (20 by default).
#include "Diagnostics/RotatingLogFile.h"
#include "MediaServer/ServerProcessManager.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;
using Clock = std::chrono::steady_clock;

namespace {
double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
// Takes the values by copy, so sorting leaves the caller's order alone. They must not be empty,
// since the middle and the last element are read unchecked. An even count gives the upper of the
// two middle values: with 20 it is index 10, the 11th smallest.
void report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.0f ms, worst %.0f ms\n", what, values[values.size() / 2],
                values.back());
}
}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative one, runs
    // a single cycle.
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Log::setStandardErrorEnabled(false);
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/lumetra-server-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    auto queue = std::make_shared<ManualMainQueue>();
    const auto ports = ServerProcessManager::freeLoopbackPorts();
    auto store = std::make_shared<ServerCredentialsStore>(
        folder, ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue),
        ServerCredentialsStore::Writer{}, fillSecureRandom, ports);
    auto log = std::make_shared<RotatingLogFile>(folder / "Logs", "livekit-server", "log", 5 << 20);
    ServerProcessManager::Settings settings;
    // The same ports the credentials store was given, so both sides agree on them.
    settings.ports = ports;
    ServerProcessManager::Collaborators collaborators;
    collaborators.mainQueue = queue;
    auto manager = std::make_shared<ServerProcessManager>(store, log, settings, collaborators);

    // The manual queue in step with real time.
    auto pumpUntil = [&](auto condition, double seconds) {
        const auto start = Clock::now();
        auto last = start;
        while (!condition()) {
            const auto now = Clock::now();
            if (now - start > std::chrono::duration<double>(seconds))
                return false;
            // Advances by the time measured, not by the nominal 1 ms, as a sleep may overrun: a
            // pass that took 1.4 ms advances the queue by 0.0014 s.
            queue->advance(std::chrono::duration<double>(now - last).count());
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    std::vector<double> ready;
    std::vector<double> stops;
    int status = 0;
    for (int i = 0; i < cycles; ++i) {
        const auto started = Clock::now();
        manager->start();
        if (!pumpUntil(
                [&] { return manager->state().kind == ServerProcessManager::State::Kind::running; },
                10)) {
            // A cycle not running within 10 s ends the loop; the cycles before it are still
            // reported, but the exit status is 1.
            std::fprintf(stderr, "cycle %d: %s\n", i, manager->diagnosticsSummary().c_str());
            status = 1;
            break;
        }
        // Readiness is polled between 1 ms sleeps, so the figure can be late by about one sleep.
        ready.push_back(milliseconds(Clock::now() - started));
        const auto stopping = Clock::now();
        manager->stopAndWait();
        stops.push_back(milliseconds(Clock::now() - stopping));
    }
    manager.reset();
    std::error_code ignored;
    // With the error code, a failed removal neither throws nor changes the exit status.
    std::filesystem::remove_all(folder, ignored);
    // Guards report against empty lists; stops has as many entries as ready, both being filled in
    // the same pass.
    if (ready.empty())
        return 1;
    std::printf("%zu cycles of janus\n", ready.size());
    report("start to ready", ready);
    report("stop", stops);
    return status;
}
