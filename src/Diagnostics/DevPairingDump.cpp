/*
 * Renders snapshots as JSON and replaces one file with each of them. Callers normally go through
 * write, which queues the work; writeNow does the disk part and can also be called directly, with
 * a mutex keeping the two apart. The factories return null when the dump is switched off, so the
 * caller must check the pointer before use.
 */
#include "Diagnostics/DevPairingDump.h"

#include "Concurrency/ProcessWorkers.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace lumetra {

std::shared_ptr<DevPairingDump> DevPairingDump::make(const Environment& environment,
                                                     std::filesystem::path directory,
                                                     SerialQueue& writes) {
    if (environment(environmentVariable) != "1") {
        return nullptr;
    }
    return std::shared_ptr<DevPairingDump>(new DevPairingDump(std::move(directory), writes));
}

std::shared_ptr<DevPairingDump> DevPairingDump::fromProcessEnvironment() {
    const auto environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // Tested here although make tests it again: the queue below is then not created in a process
    // that has the dump off.
    if (environment(environmentVariable) != "1") {
        return nullptr;
    }
    // Bound once, on the first call that gets this far; later calls reuse the same queue.
    static SerialQueue& queue = ProcessWorkers::makeQueue("lumetra.dev-pairing-dump");
    return make(environment, AppStorage::lumetraDirectory(), queue);
}

std::string DevPairingDump::json(const Snapshot& snapshot) {
    // The library's default object sorts its keys, so the order here does not matter: the output
    // starts with lanIP and ends with webURL.
    nlohmann::json object = {
        {"webURL", snapshot.webURL},
        {"nativeURL", snapshot.nativeURL ? nlohmann::json(*snapshot.nativeURL) : nullptr},
        {"webJoinSecret", snapshot.webJoinSecret},
        {"lanIP", snapshot.lanIP},
        {"listenerReady", snapshot.listenerReady},
        {"updatedAt", formatISO8601(snapshot.updatedAt)},
    };
    return object.dump(2) + "\n";
}

void DevPairingDump::write(Snapshot snapshot) {
    // The shared pointer keeps the dump and its mutex alive until the task has run.
    writes_.async([self = shared_from_this(), snapshot = std::move(snapshot)] {
        self->writeNow(snapshot);
    });
}

void DevPairingDump::writeNow(const Snapshot& snapshot) {
    const std::lock_guard guard(lock_);
    if (auto made = makePrivateDirectories(directory_); !made) {
        Log::livekit.error("dev pairing dump failed: {}", made.error().description());
        return;
    }
    if (auto written = writeFileAtomically(file(), json(snapshot), {.ownerOnly = true});
        !written) {
        Log::livekit.error("dev pairing dump failed: {}", written.error().description());
    }
}

}  // namespace lumetra
