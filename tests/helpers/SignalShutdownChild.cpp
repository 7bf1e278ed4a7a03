// "signal-shutdown <crash folder> <server: stops|hangs|joins-forever> <deadline seconds>":
// installs the termination signal path over hooks whose server stop returns at once or never,
// marks the session active, prints "ready" and runs its main queue until the shut-down exits;
// "joins-forever" then waits for ever, as a destructor joining a stuck worker would. An atexit
// handler prints "atexit ran" (the deadline's exit must not run it).
#include "TestChild.h"

#include "Platform/Process/ProcessSpawner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/SignalShutdown.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

int signalShutdown(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    lumetra::SignalShutdown::blockTerminationSignals();
    auto queue = std::make_shared<lumetra::ManualMainQueue>();
    queue->adoptCurrentThread();
    lumetra::MainQueue::setShared(queue);
    std::atexit([] {
        static const char text[] = "atexit ran\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    });
    const std::filesystem::path folder = argv[2];
    std::ofstream(folder / "session.active") << "active";
    lumetra::AppTerminationHooks hooks(folder);
    const bool hangs = std::string(argv[3]) == "hangs";
    hooks.stopServerAsync = [hangs](std::function<void()> done) {
        if (!hangs)
            done();
    };
    const double deadline = std::atof(argv[4]);
    std::optional<int> status;
    lumetra::SignalShutdown shutdown;
    shutdown.install(
        [&] {
            lumetra::SignalShutdown::orderlyTerminate(hooks, deadline,
                                                      [&](int code) { status = code; });
        },
        *queue);
    std::printf("ready\n");
    std::fflush(stdout);
    while (!status) {
        queue->advance(0.01);
        ::usleep(10000);
    }
    std::printf("exit %d\n", *status);
    std::fflush(stdout);
    if (std::string(argv[3]) == "joins-forever") {
        for (;;) {
            ::pause();
        }
    }
    return *status;
}

const int registered = registerTestChildMode("signal-shutdown", signalShutdown);

}  // namespace
