/*
 * Wraps the real file storage and passes each call straight on to it, so a test sees true
 * contents, errors and quarantine behaviour. The one thing added is a count of the main blob's
 * writes; quarantine and sidecar writes go through uncounted.
 */
#pragma once

#include "Persistence/FilePersistedBlobStorage.h"

namespace lumetra::testing {

// The real file, with its writes counted.
class CountingStorage final : public PersistedBlobStorage {
public:
    explicit CountingStorage(std::filesystem::path url) : file_(std::move(url)) {}

    // A plain int without a lock, so reading it while another thread writes would be a data race.
    int writes = 0;  // read after the writer is drained

    std::string name() const override { return file_.name(); }
    std::expected<std::optional<PersistedBytes>, PersistedStorageError> read() const override {
        return file_.read();
    }
    std::expected<void, PersistedStorageError> write(std::span<const std::uint8_t> bytes) override {
        // Counted before the file is tried, so a write that fails counts too.
        ++writes;
        return file_.write(bytes);
    }
    std::vector<std::string> quarantineNames() const override { return file_.quarantineNames(); }
    std::optional<PersistedBytes> readQuarantine(const std::string& named) const override {
        return file_.readQuarantine(named);
    }
    void removeQuarantine(const std::string& named) override { file_.removeQuarantine(named); }
    std::expected<std::string, PersistedStorageError> storeQuarantine(
        std::span<const std::uint8_t> bytes, const std::string& stamp) override {
        return file_.storeQuarantine(bytes, stamp);
    }
    std::optional<std::int64_t> readSchemaSidecar() const override {
        return file_.readSchemaSidecar();
    }
    std::expected<void, PersistedStorageError> writeSchemaSidecar(std::int64_t version) override {
        return file_.writeSchemaSidecar(version);
    }

private:
    FilePersistedBlobStorage file_;
};

}  // namespace lumetra::testing
