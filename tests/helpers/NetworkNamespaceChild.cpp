// "netns-change-source <report>": in a network namespace of its own, adds an interface with an
// address and a default route, then removes it, and writes what the change source and the
// interface chooser saw to the report, one "key value" line each. Exits 77 (with a "skip" line)
// where a namespace or an interface cannot be made.
#include "TestChild.h"

#include "Pairing/NetworkInfo.h"
#include "Pairing/SystemNetworkChangeSource.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

namespace {

using namespace lumetra;

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

int networkNamespaceChangeSource(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::ofstream report(argv[2]);
    // Before any thread exists: threads made later share the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        report << "skip unshare(CLONE_NEWNET) refused: " << std::strerror(errno) << "\n";
        return 77;
    }
    auto queue = std::make_shared<ManualMainQueue>();
    int calls = 0;
    bool onMainThread = true;
    SystemNetworkChangeSource source(queue);
    source.start([&] {
        ++calls;
        onMainThread = onMainThread && queue->isCurrentThread();
    });
    auto pump = [&](int until, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline && calls < until) {
            queue->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return calls;
    };
    // Waits for the expected call, then long enough for a second one to show.
    auto settle = [&](int expected) {
        pump(expected, 5.0);
        return pump(expected + 1, SystemNetworkChangeSource::settleSeconds * 5);
    };
    auto chosen = [] {
        auto entry = NetworkInfo::selectLANInterface(NetworkInfo::currentInterfaces(false),
                                                     NetworkInfo::defaultRouteInterface(),
                                                     std::nullopt, std::nullopt);
        return entry ? entry->name + " " + entry->address : std::string("none");
    };

    report << "initial " << settle(1) << "\n";

    // One ip process makes the whole change, so that it reaches the source as one burst.
    auto batch = [&](const std::string& commands) {
        const std::string file = std::string(argv[2]) + ".ip";
        std::ofstream(file) << commands;
        return run("ip -batch " + file);
    };
    auto configure = [](const std::string& name) {
        return "addr add 192.168.77.5/24 dev " + name + "\nlink set " + name +
               " up\nroute add default via 192.168.77.1 dev " + name + "\n";
    };
    std::string kind = "dummy";
    std::string name = "lm0";
    // A batch stops at its first failing line, so a kernel without the dummy driver is left
    // untouched; there a veth pair stands in, its peer under an excluded name.
    bool added = batch("link add lm0 type dummy\n" + configure(name)) == 0;
    if (!added) {
        kind = "veth";
        name = "eth9";
        added = batch("link add eth9 type veth peer name veth9p\nlink set veth9p up\n" +
                      configure(name)) == 0;
    }
    if (!added) {
        report << "skip cannot create a dummy or veth interface in the namespace\n";
        return 77;
    }
    report << "kind " << kind << "\n";
    report << "afterAdd " << settle(2) << "\n";
    report << "route " << NetworkInfo::defaultRouteInterface().value_or("none") << "\n";
    report << "chosen " << chosen() << "\n";

    run("ip link del " + name);
    report << "afterRemove " << settle(3) << "\n";
    report << "chosenAfterRemove " << chosen() << "\n";
    const auto reason = NetworkInfo::unavailableReason(NetworkInfo::currentInterfaces(true));
    report << "reason " << (reason == NetworkUnavailableReason::noNetwork ? "noNetwork" : "other")
           << "\n";
    report << "onMainThread " << onMainThread << "\n";
    return 0;
}

const int registered = registerTestChildMode("netns-change-source", networkNamespaceChangeSource);

}  // namespace
