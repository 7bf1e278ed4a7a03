#pragma once

#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Signal.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The per-user settings store: one JSON object in a file, keys as the design names them.
// Values keep their type: data, integer, double, string, Boolean, dictionary, array. Reads come
// from memory; every change schedules an atomic rewrite of the file on the queue
// "lumetra.defaults", so no caller waits on the disk. Thread safe.
class UserDefaults {
public:
    using Data = std::vector<std::uint8_t>;

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/Lumetra/defaults.json, unless the application installed another.
    static UserDefaults& shared();
    static void setShared(std::shared_ptr<UserDefaults> defaults);
    static std::filesystem::path defaultLocation();

    const std::filesystem::path& file() const { return file_; }

    bool contains(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    // Integers read as doubles too.
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    // Dictionaries and arrays; also any other value as stored.
    std::optional<nlohmann::json> json(const std::string& key) const;

    // Returns the revision of the change (see revision()).
    std::uint64_t setData(const std::string& key, const Data& value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setBoolean(const std::string& key, bool value);
    // A dictionary or array (or any JSON value). Data inside it is not typed.
    void setJSON(const std::string& key, const nlohmann::json& value);
    void remove(const std::string& key);

    // Keys in ascending order, limited to those that begin with prefix.
    std::vector<std::string> keys(const std::string& prefix = "") const;

    // Waits until every change made before the call is on disk. Returns false if the last
    // write failed.
    bool flush();

    // True when the file exists but could not be read or kept aside: changes stay in memory and
    // nothing is ever written over it.
    bool writesBlocked() const;
    // Goes up with every change; a write of revision r holds every change of revision r or less.
    std::uint64_t revision() const;
    // One disk write: the changes up to revision are on disk, or error says why they are not.
    struct WriteOutcome {
        std::uint64_t revision = 0;
        std::optional<std::string> error;
    };
    // Fires on the queue "lumetra.defaults" after every disk write.
    Signal<const WriteOutcome&>& writeOutcomes() { return writeOutcomes_; }

private:
    std::uint64_t store(const std::string& key, nlohmann::json value);
    void scheduleWrite();
    void writeNow();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::uint64_t revision_ = 0;
    std::uint64_t writtenRevision_ = 0;
    bool writeScheduled_ = false;
    bool lastWriteSucceeded_ = true;
    // Set when the file exists but could not be read or preserved.
    bool writesBlocked_ = false;
    Signal<const WriteOutcome&> writeOutcomes_;
    SerialQueue queue_{"lumetra.defaults"};
};

}  // namespace lumetra
