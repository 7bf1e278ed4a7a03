#pragma once

#include "Platform/Text/ISO8601.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

class SerialQueue;

// For developers (LUMETRA_DEV_PAIRING_DUMP=1): the web join link, the companion app's pairing
// link, the LAN address and the web-camera listener state in "dev-pairing.json" of the data
// folder, rewritten whenever they change. The receiver masks the join secret and the pairing
// code before a snapshot gets here.
class DevPairingDump : public std::enable_shared_from_this<DevPairingDump> {
public:
    struct Snapshot {
        std::string webURL;
        std::optional<std::string> nativeURL;
        std::string webJoinSecret;
        std::string lanIP;
        bool listenerReady = false;
        WallClockTime updatedAt{};

        bool operator==(const Snapshot&) const = default;
    };

    static constexpr const char* environmentVariable = "LUMETRA_DEV_PAIRING_DUMP";
    // Reads one variable; none when unset.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    // None unless the variable is exactly "1". Writes go to the queue one after another.
    static std::shared_ptr<DevPairingDump> make(const Environment& environment,
                                                std::filesystem::path directory,
                                                SerialQueue& writes);
    // The process environment, the data folder and a queue of its own.
    static std::shared_ptr<DevPairingDump> fromProcessEnvironment();

    std::filesystem::path file() const { return directory_ / "dev-pairing.json"; }

    // Hands the snapshot to the queue (which holds the dump until it is written); never blocks
    // on the disk. Any thread.
    void write(Snapshot snapshot);
    // Writes now, under the lock that keeps whole writes apart: the folder made 0700 where it
    // is missing, the file 0600 by temporary file and rename. A failure is logged only.
    void writeNow(const Snapshot& snapshot);

    // Exactly the six keys, sorted, pretty-printed; no link is written as null.
    static std::string json(const Snapshot& snapshot);

private:
    DevPairingDump(std::filesystem::path directory, SerialQueue& writes)
        : directory_(std::move(directory)), writes_(writes) {}

    std::filesystem::path directory_;
    SerialQueue& writes_;
    std::mutex lock_;
};

}  // namespace lumetra
