// "power-inhibit <system bus address>": asks for an idle-sleep assertion on that bus, prints
// "held" once it is granted (or "refused") and then waits to be killed.
#include "TestChild.h"

#include "Platform/Desktop/InhibitPowerAssertionProvider.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <unistd.h>

#include <cstdio>

namespace {

int powerInhibit(int argc, char** argv) {
    if (argc < 3)
        return 2;
    lumetra::ManualMainQueue queue;
    lumetra::InhibitPowerAssertionProvider provider(queue, std::string(argv[2]));
    bool held = false;
    provider.create(lumetra::PowerAssertionProvider::Kind::preventUserIdleSystemSleep,
                    "LUMETRA live output", [&held](auto id) { held = id.has_value(); });
    provider.drain();
    queue.runUntilIdle();
    std::printf("%s\n", held ? "held" : "refused");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

const int registered = registerTestChildMode("power-inhibit", powerInhibit);

}  // namespace
