/*
 * Keeps a payload, its schema number and its quarantine copies as separate values in the user
 * defaults, whose disk write comes after write has returned. write notes the revision that setData
 * gave it, and the listener connected in the constructor compares each later disk outcome with
 * that revision to tell whether the payload arrived. Both sides meet in one locked record,
 * laterWrites_.
 */
#include "Persistence/DefaultsPersistedBlobStorage.h"

#include "Persistence/PersistedJSONCoding.h"
#include "Platform/Files/UserDefaults.h"

#include <algorithm>

namespace lumetra {

DefaultsPersistedBlobStorage::DefaultsPersistedBlobStorage(UserDefaults& defaults, std::string key)
    : defaults_(&defaults), key_(std::move(key)) {
    // laterWrites_ already exists here, since its member initialiser runs before this body. The
    // lambda holds its own reference to the record and does not touch this.
    writeOutcomes_ = defaults.writeOutcomes().connect(
        [later = laterWrites_](const UserDefaults::WriteOutcome& outcome) {
            LaterWriteReport report;
            std::optional<std::string> error;
            {
                std::lock_guard guard(later->lock);
                // With no payload awaited or no report set, the outcome changes nothing: a failure
                // at this point does not set failing, so the next one can still be reported.
                if (later->pendingRevision == 0 || !later->report) {
                    return;
                }
                // An error counts whatever its revision is. pendingRevision stays as it was, so
                // that a later good write can still settle the payload.
                if (outcome.error) {
                    if (later->failing) {
                        return;  // said once until a write keeps the payload
                    }
                    later->failing = true;
                    error = outcome.error;
                } else if (outcome.revision >= later->pendingRevision) {
                    // With revision 7 pending, an outcome of 9 settles it, since the newer write
                    // includes it, and report is called without an error; an outcome of 5 returns
                    // below.
                    later->pendingRevision = 0;
                    later->failing = false;
                } else {
                    return;  // an older write; the payload's own is still to come
                }
                report = later->report;
            }
            // Called on a copy and after the lock is released: a report that calls write or
            // reportLaterWrites takes the same mutex, which is not recursive.
            report(error);
        });
}

// write and writeSchemaSidecar ask this first and pass its error on, so that neither changes the
// defaults while they are blocked.
std::expected<void, PersistedStorageError> DefaultsPersistedBlobStorage::refuseWhenBlocked() const {
    if (defaults_->writesBlocked()) {
        return std::unexpected(
            PersistedStorageError{"the user defaults are read-only this session (" +
                                  defaults_->file().string() + " could not be read)"});
    }
    return {};
}

// Tells three cases apart: no key is a success with nothing in it, a data value is the payload,
// and a value of another type is an error, so that it is not taken for an empty store.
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
    if (auto refused = refuseWhenBlocked(); !refused) {
        return refused;
    }
    // Under the lock, so that the outcome of the disk write of this revision cannot be seen
    // before the revision is noted.
    std::lock_guard guard(laterWrites_->lock);
    const auto revision = defaults_->setData(key_, PersistedBytes(bytes.begin(), bytes.end()));
    // A settled payload left 0 here, so the new revision wins. With 4 still pending and 6
    // returned, 6 is awaited, and the outcome of 4 alone settles nothing.
    laterWrites_->pendingRevision = std::max(laterWrites_->pendingRevision, revision);
    return {};
}

// Replaces the report set before; an empty function turns reporting off, as the listener tests for
// it.
void DefaultsPersistedBlobStorage::reportLaterWrites(LaterWriteReport report) {
    std::lock_guard guard(laterWrites_->lock);
    laterWrites_->report = std::move(report);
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
    // contains is true for a value of whatever type, so a new copy does not replace something else
    // that has the name.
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
    // A sidecar of 3 or 3.0 reads as 3; 3.5 or a string gives nothing, just as a missing sidecar
    // does.
    return wholeInt64(*value);
}

std::expected<void, PersistedStorageError> DefaultsPersistedBlobStorage::writeSchemaSidecar(
    std::int64_t version) {
    if (auto refused = refuseWhenBlocked(); !refused) {
        return refused;
    }
    defaults_->setInteger(sidecarKey(), version);
    return {};
}

}  // namespace lumetra
