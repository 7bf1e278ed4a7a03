#include "Persistence/DefaultsPersistedBlobStorage.h"

#include "Persistence/PersistedJSONCoding.h"
#include "Platform/UserDefaults.h"

namespace lumetra {

DefaultsPersistedBlobStorage::DefaultsPersistedBlobStorage(UserDefaults& defaults, std::string key)
    : defaults_(&defaults), key_(std::move(key)) {}

std::expected<std::optional<PersistedBytes>, PersistedStorageError>
DefaultsPersistedBlobStorage::read() const {
    if (!defaults_->contains(key_)) {
        return std::optional<PersistedBytes>();
    }
    if (auto data = defaults_->data(key_)) {
        return std::optional<PersistedBytes>(std::move(*data));
    }
    return std::unexpected(PersistedStorageError{"defaults value for " + key_ + " is not Data"});
}

std::expected<void, PersistedStorageError> DefaultsPersistedBlobStorage::write(
    std::span<const std::uint8_t> bytes) {
    defaults_->setData(key_, PersistedBytes(bytes.begin(), bytes.end()));
    return {};
}

std::vector<std::string> DefaultsPersistedBlobStorage::quarantineNames() const {
    return defaults_->keys(key_ + ".corrupt-");
}

std::optional<PersistedBytes> DefaultsPersistedBlobStorage::readQuarantine(
    const std::string& named) const {
    return defaults_->data(named);
}

void DefaultsPersistedBlobStorage::removeQuarantine(const std::string& named) {
    defaults_->remove(named);
}

std::expected<std::string, PersistedStorageError> DefaultsPersistedBlobStorage::storeQuarantine(
    std::span<const std::uint8_t> bytes, const std::string& stamp) {
    const auto candidate = firstFreeQuarantineName(
        key_, stamp, [this](const std::string& named) { return defaults_->contains(named); });
    defaults_->setData(candidate, PersistedBytes(bytes.begin(), bytes.end()));
    return candidate;
}

std::optional<std::int64_t> DefaultsPersistedBlobStorage::readSchemaSidecar() const {
    auto value = defaults_->json(sidecarKey());
    if (!value) {
        return std::nullopt;
    }
    return wholeInt64(*value);
}

std::expected<void, PersistedStorageError> DefaultsPersistedBlobStorage::writeSchemaSidecar(
    std::int64_t version) {
    defaults_->setInteger(sidecarKey(), version);
    return {};
}

}  // namespace lumetra
