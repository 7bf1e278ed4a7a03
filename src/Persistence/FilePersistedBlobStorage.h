#pragma once

#include "Persistence/PersistedBlobStorage.h"

#include <filesystem>

namespace lumetra {

// A payload in a file, replaced atomically. Beside it: the sidecar "<file>.schema" and the
// quarantine copies "<file>.corrupt-<stamp>". With ownerOnly (files holding secrets) the
// payload, its temporary files, the sidecar and the quarantine copies get mode 0600.
class FilePersistedBlobStorage final : public PersistedBlobStorage {
public:
    explicit FilePersistedBlobStorage(std::filesystem::path url, bool ownerOnly = false);

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path sidecarURL() const;

    std::string name() const override;
    std::expected<std::optional<PersistedBytes>, PersistedStorageError> read() const override;
    std::expected<void, PersistedStorageError> write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::string> quarantineNames() const override;
    std::optional<PersistedBytes> readQuarantine(const std::string& named) const override;
    void removeQuarantine(const std::string& named) override;
    std::expected<std::string, PersistedStorageError> storeQuarantine(
        std::span<const std::uint8_t> bytes, const std::string& stamp) override;
    std::optional<std::int64_t> readSchemaSidecar() const override;
    std::expected<void, PersistedStorageError> writeSchemaSidecar(std::int64_t version) override;

    // The sidecar's text: optional spaces and line ends around an optional sign and digits.
    static std::optional<std::int64_t> parseSchemaSidecar(std::string_view text);

private:
    std::filesystem::path directory() const;

    std::filesystem::path url_;
    bool ownerOnly_ = false;
};

}  // namespace lumetra
