#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

using PersistedBytes = std::vector<std::uint8_t>;

// A failed read or write of a stored payload, with a text meant for people.
struct PersistedStorageError {
    std::string description;
};

// One opaque payload of bytes with a schema sidecar and named quarantine copies beside it.
// Storages keep no state of their own; the store that owns a payload serialises its use.
class PersistedBlobStorage {
public:
    virtual ~PersistedBlobStorage() = default;

    // Names the payload in log lines and health issues; every quarantine name begins with it.
    virtual std::string name() const = 0;

    // Nothing when nothing is stored.
    virtual std::expected<std::optional<PersistedBytes>, PersistedStorageError> read() const = 0;
    virtual std::expected<void, PersistedStorageError> write(
        std::span<const std::uint8_t> bytes) = 0;

    // In ascending order, which is also their order in time.
    virtual std::vector<std::string> quarantineNames() const = 0;
    virtual std::optional<PersistedBytes> readQuarantine(const std::string& named) const = 0;
    // Failures are ignored.
    virtual void removeQuarantine(const std::string& named) = 0;
    // Stores a new copy under name + ".corrupt-" + stamp (with "-2", "-3"... when taken) and
    // returns that name.
    virtual std::expected<std::string, PersistedStorageError> storeQuarantine(
        std::span<const std::uint8_t> bytes, const std::string& stamp) = 0;

    // A storage whose writes reach the disk later (user defaults) calls report, on any thread,
    // with the error of a later disk write that did not keep a payload written here, and with
    // none once one did. A storage that writes at once never calls it.
    using LaterWriteReport = std::function<void(const std::optional<std::string>& error)>;
    virtual void reportLaterWrites(LaterWriteReport report) { (void)report; }

    virtual std::optional<std::int64_t> readSchemaSidecar() const = 0;
    virtual std::expected<void, PersistedStorageError> writeSchemaSidecar(std::int64_t version) = 0;
};

// The first of prefix + ".corrupt-" + stamp, then with "-2", "-3"... for which taken is false.
std::string firstFreeQuarantineName(const std::string& prefix, const std::string& stamp,
                                    const std::function<bool(const std::string&)>& taken);

}  // namespace lumetra
