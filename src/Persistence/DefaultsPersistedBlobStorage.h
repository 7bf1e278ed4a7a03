#pragma once

#include "Persistence/PersistedBlobStorage.h"
#include "Platform/Runtime/Cancellable.h"

#include <memory>
#include <mutex>

namespace lumetra {

class UserDefaults;

// A payload as a data value under a user-defaults key. Beside it: the sidecar integer under
// key + ".schemaVersion" and quarantine copies under key + ".corrupt-<stamp>". The defaults
// must outlive the storage. Writes fail while the defaults are blocked (their file could not be
// read); one that the defaults' later disk write loses is reported through reportLaterWrites.
class DefaultsPersistedBlobStorage final : public PersistedBlobStorage {
public:
    DefaultsPersistedBlobStorage(UserDefaults& defaults, std::string key);

    UserDefaults& defaults() const { return *defaults_; }
    const std::string& key() const { return key_; }
    std::string sidecarKey() const { return key_ + ".schemaVersion"; }

    std::string name() const override { return key_; }
    std::expected<std::optional<PersistedBytes>, PersistedStorageError> read() const override;
    std::expected<void, PersistedStorageError> write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::string> quarantineNames() const override;
    std::optional<PersistedBytes> readQuarantine(const std::string& named) const override;
    void removeQuarantine(const std::string& named) override;
    std::expected<std::string, PersistedStorageError> storeQuarantine(
        std::span<const std::uint8_t> bytes, const std::string& stamp) override;
    void reportLaterWrites(LaterWriteReport report) override;
    std::optional<std::int64_t> readSchemaSidecar() const override;
    std::expected<void, PersistedStorageError> writeSchemaSidecar(std::int64_t version) override;

private:
    // Shared with the defaults' write listener, which may run after the storage is gone.
    struct LaterWrites {
        std::mutex lock;
        std::uint64_t pendingRevision = 0;  // of the newest payload not known on disk; 0: none
        bool failing = false;               // a lost write was reported
        LaterWriteReport report;
    };

    std::expected<void, PersistedStorageError> refuseWhenBlocked() const;

    UserDefaults* defaults_;
    std::string key_;
    std::shared_ptr<LaterWrites> laterWrites_ = std::make_shared<LaterWrites>();
    Subscription writeOutcomes_;
};

}  // namespace lumetra
