/*
 * Carries out the type-independent half of loading and saving a versioned JSON payload. On a load,
 * a version probe runs first, then the outcome goes to exactly one of reportNewer, handleCorrupt
 * or reportLoaded. On a save, mayWrite decides whether to go on and finishSave does the writing.
 * The two paths meet in writesBlocked_, which a load can set and which later saves obey. Outcomes
 * are also filed in the health record under the storage's name, so a later success can clear an
 * earlier issue.
 */
#include "Persistence/PersistedJSONFile.h"

#include "Persistence/PersistedQuarantine.h"
#include "Platform/Runtime/Log.h"

namespace lumetra {

// The storage must not be null, as the body calls it at once. An empty clock or a null health
// falls back to the shared system one. The body reads the members because the parameters have been
// moved from by then.
PersistedJSONFileCore::PersistedJSONFileCore(std::shared_ptr<PersistedBlobStorage> storage,
                                             std::int64_t schemaVersion,
                                             PersistedVersionLocation versionLocation,
                                             PersistedJSONEncoder encoder,
                                             PersistedJSONDecoder decoder,
                                             std::int64_t keepQuarantined, WallClock now,
                                             std::shared_ptr<PersistenceHealth> health)
    : storage_(std::move(storage)),
      schemaVersion_(schemaVersion),
      versionLocation_(std::move(versionLocation)),
      keepQuarantined_(keepQuarantined),
      encoder_(encoder),
      decoder_(decoder),
      now_(now ? std::move(now) : systemWallClock()),
      health_(health ? std::move(health) : PersistenceHealth::sharedPointer()) {
    // Held by value: the storage may report after this object is gone.
    storage_->reportLaterWrites([health = health_, name = storage_->name(),
                                 now = now_](const std::optional<std::string>& error) {
        if (error) {
            reportWriteFailure(*health, name, now(), *error);
        } else {
            // No error means a later write went through, so the failure filed under this name no
            // longer holds.
            health->clearWriteFailure(name);
        }
    });
}

// Static, with everything passed in, so that the storage's callback can use it without this
// object.
void PersistedJSONFileCore::reportWriteFailure(PersistenceHealth& health, const std::string& name,
                                               WallClockTime at, const std::string& failure) {
    Log::storage.error("[Persistence] {}: write failed: {}", name, failure);
    health.record(PersistenceHealth::Issue{name, PersistenceHealth::Issue::Kind::writeFailed,
                                           failure, std::nullopt, at});
}

namespace {

template <typename Json>
std::int64_t inlineVersion(const Json& document, const std::string& key) {
    // A discarded parse is not an object either, so bytes that are not JSON count as version 1.
    if (!document.is_object()) {
        return 1;
    }
    auto it = document.find(key);
    // With key "version", 3 and 3.0 both give 3, while 2.5, "3" or no such key gives 1.
    return it == document.end() ? 1 : wholeInt64(*it).value_or(1);
}

}  // namespace

// load uses this text in place of a decoding error, so such a document takes the same path as one
// that fails to decode.
std::string PersistedJSONFileCore::tooDeepReason() {
    return fmt::format("nested deeper than {} levels", maxJSONNestingDepth);
}

std::int64_t PersistedJSONFileCore::probeSidecarVersion() const {
    // A payload without a readable sidecar number counts as version 1.
    return storage_->readSchemaSidecar().value_or(1);
}

std::int64_t PersistedJSONFileCore::probeInlineVersion(const nlohmann::json& document) const {
    return inlineVersion(document, versionLocation_.key.value_or(""));
}

std::int64_t PersistedJSONFileCore::probeInlineVersion(
    const nlohmann::ordered_json& document) const {
    return inlineVersion(document, versionLocation_.key.value_or(""));
}

void PersistedJSONFileCore::recordIssue(PersistenceHealth::Issue::Kind kind, std::string detail,
                                        std::optional<std::string> quarantinedAs) {
    health_->record(PersistenceHealth::Issue{storage_->name(), kind, std::move(detail),
                                             std::move(quarantinedAs), now_()});
}

void PersistedJSONFileCore::reportNewer(std::int64_t version) {
    // With a supported version of 3, a stored 4 makes each later save return false, even if the
    // payload still decoded. Otherwise a save would replace newer data with this build's idea of
    // it.
    writesBlocked_.store(true);
    const auto name = storage_->name();
    Log::storage.error(
        "[Persistence] {}: schemaVersion {} is newer than supported {}; read-only this session",
        name, version, schemaVersion_);
    recordIssue(
        PersistenceHealth::Issue::Kind::newerSchema,
        fmt::format("schemaVersion {} is newer than this build supports ({}); not overwritten",
                    version, schemaVersion_));
}

PersistedJSONFailure PersistedJSONFileCore::handleCorrupt(const std::optional<PersistedBytes>& data,
                                                          const std::string& reason) {
    std::optional<std::string> quarantinedAs;
    // There are no bytes when the read itself failed or the parse ran out of memory. Nothing is
    // then quarantined, and writes are blocked below.
    if (data) {
        quarantinedAs = PersistedQuarantine::preserve(*data, *storage_, keepQuarantined_, now_());
    }
    if (!quarantinedAs) {
        // Without a copy of the original, the next save would destroy the only one.
        writesBlocked_.store(true);
    }
    Log::storage.error(
        "[Persistence] {}: cannot decode ({}); original kept as {}; using defaults in memory",
        storage_->name(), reason, quarantinedAs.value_or("(not preserved)"));
    recordIssue(PersistenceHealth::Issue::Kind::corrupt, reason, quarantinedAs);
    return PersistedJSONFailure{reason, quarantinedAs};
}

void PersistedJSONFileCore::reportLoaded() {
    // Clears the health issue only. A write block set by an earlier load stays in force.
    health_->clearCorrupt(storage_->name());
}

bool PersistedJSONFileCore::mayWrite() {
    if (!writesBlocked_.load()) {
        return true;
    }
    Log::storage.notice("[Persistence] {}: write skipped (read-only this session)",
                        storage_->name());
    recordIssue(PersistenceHealth::Issue::Kind::readOnlySkipped,
                "changes are not being saved (file is read-only this session)");
    return false;
}

bool PersistedJSONFileCore::finishSave(std::expected<PersistedBytes, std::string> encoded) {
    std::string failure;
    // Checked first, so a value that fails to encode touches neither the sidecar nor the payload.
    // With an inline version the default-constructed result counts as success, and control goes
    // straight to the write.
    if (!encoded) {
        failure = std::move(encoded.error());
    } else if (auto sidecar = versionLocation_.isSidecar()
                                  ? storage_->writeSchemaSidecar(schemaVersion_)
                                  : std::expected<void, PersistedStorageError>();
               !sidecar) {
        // The sidecar goes first: a payload of this version is never left beside the number of
        // an older one (see the architecture page, Persistence).
        failure = "schema sidecar: " + sidecar.error().description;
    } else {
        // Cleared before the write: a storage that reaches the disk later reports that write's
        // failure from its own thread, which can happen before the write below returns.
        health_->clearWriteFailure(storage_->name());
        // True means the storage accepted the bytes. If it reaches the disk later, a failure
        // arrives through the constructor's callback, after save has returned.
        auto written = storage_->write(*encoded);
        if (written) {
            return true;
        }
        failure = std::move(written.error().description);
    }
    // Failures of encoding, sidecar and payload all end here, so each failed save is logged and
    // recorded once.
    reportWriteFailure(*health_, storage_->name(), now_(), failure);
    return false;
}

}  // namespace lumetra
