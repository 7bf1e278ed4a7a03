#pragma once

#include "Persistence/PersistedBlobStorage.h"
#include "Persistence/PersistedJSONCoding.h"
#include "Persistence/PersistedPayloads.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/JSONNesting.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace lumetra {

// Why a payload could not be used, and where its original was kept (if it was).
struct PersistedJSONFailure {
    std::string reason;
    std::optional<std::string> quarantinedAs;

    const std::string& description() const { return reason; }
    bool operator==(const PersistedJSONFailure&) const = default;
};

template <typename Value>
class PersistedLoadResult {
public:
    enum class Kind { loaded, newerSchema, corrupt, missing };

    static PersistedLoadResult loaded(Value value) {
        PersistedLoadResult result(Kind::loaded);
        result.value_.emplace(std::move(value));
        return result;
    }
    static PersistedLoadResult newerSchema(Value value, std::int64_t version) {
        PersistedLoadResult result(Kind::newerSchema);
        result.value_.emplace(std::move(value));
        result.version_ = version;
        return result;
    }
    // A newer payload that this build's type cannot decode.
    static PersistedLoadResult newerSchema(std::nullopt_t, std::int64_t version) {
        PersistedLoadResult result(Kind::newerSchema);
        result.version_ = version;
        return result;
    }
    static PersistedLoadResult corrupt(PersistedJSONFailure failure) {
        PersistedLoadResult result(Kind::corrupt);
        result.failure_.emplace(std::move(failure));
        return result;
    }
    static PersistedLoadResult missing() { return PersistedLoadResult(Kind::missing); }

    Kind kind() const { return kind_; }
    // The decoded payload: always after loaded, when it still decodes after newerSchema.
    const std::optional<Value>& value() const { return value_; }
    std::optional<Value>& value() { return value_; }
    // The stored version after newerSchema.
    std::int64_t version() const { return version_; }
    // After corrupt.
    const std::optional<PersistedJSONFailure>& failure() const { return failure_; }

private:
    explicit PersistedLoadResult(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<Value> value_;
    std::int64_t version_ = 0;
    std::optional<PersistedJSONFailure> failure_;
};

// What every versioned payload shares, whatever its type: the version probe, the write block,
// the quarantine of unreadable originals, and the log lines and health issues. load and save run
// on the caller's thread and never throw; the owning store serialises its own saves.
class PersistedJSONFileCore {
public:
    const PersistedBlobStorage& storage() const { return *storage_; }
    PersistedBlobStorage& storage() { return *storage_; }
    std::int64_t schemaVersion() const { return schemaVersion_; }
    const PersistedVersionLocation& versionLocation() const { return versionLocation_; }
    std::int64_t keepQuarantined() const { return keepQuarantined_; }
    const PersistedJSONEncoder& encoder() const { return encoder_; }
    const PersistedJSONDecoder& decoder() const { return decoder_; }
    bool writesBlocked() const { return writesBlocked_.load(); }

    // The texts for a failed read or decode (see describeJSONError).
    static std::string describe(const std::exception& error) { return describeJSONError(error); }
    static std::string describe(const PersistedStorageError& error) { return error.description; }
    // Why a document nested past maxJSONNestingDepth is not read.
    static std::string tooDeepReason();

protected:
    PersistedJSONFileCore(std::shared_ptr<PersistedBlobStorage> storage, std::int64_t schemaVersion,
                          PersistedVersionLocation versionLocation, PersistedJSONEncoder encoder,
                          PersistedJSONDecoder decoder, std::int64_t keepQuarantined, WallClock now,
                          std::shared_ptr<PersistenceHealth> health);

    std::int64_t probeSidecarVersion() const;
    // 1 unless the document is an object holding a whole number under the inline key.
    std::int64_t probeInlineVersion(const nlohmann::json& document) const;
    std::int64_t probeInlineVersion(const nlohmann::ordered_json& document) const;
    // Blocks writes, logs and records the newer schema.
    void reportNewer(std::int64_t version);
    // Keeps the original (when there are bytes), logs and records; blocks writes when nothing
    // could be kept.
    PersistedJSONFailure handleCorrupt(const std::optional<PersistedBytes>& data,
                                       const std::string& reason);
    void reportLoaded();

    // False (after the skip is logged and recorded) when writes are blocked.
    bool mayWrite();
    bool finishSave(std::expected<PersistedBytes, std::string> encoded);

private:
    static void reportWriteFailure(PersistenceHealth& health, const std::string& name,
                                   WallClockTime at, const std::string& failure);
    void recordIssue(PersistenceHealth::Issue::Kind kind, std::string detail,
                     std::optional<std::string> quarantinedAs = std::nullopt);

    std::shared_ptr<PersistedBlobStorage> storage_;
    std::int64_t schemaVersion_;
    PersistedVersionLocation versionLocation_;
    std::int64_t keepQuarantined_;
    PersistedJSONEncoder encoder_;
    PersistedJSONDecoder decoder_;
    WallClock now_;
    std::shared_ptr<PersistenceHealth> health_;
    // Once set, stays set for this object's life: a newer schema, or an original not kept.
    std::atomic<bool> writesBlocked_{false};
};

// One versioned JSON payload of type Value (anything nlohmann::json converts both ways; a type
// that also converts to nlohmann::ordered_json keeps its key order under an unsorted encoder).
template <typename Value>
class PersistedJSONFile : public PersistedJSONFileCore {
public:
    using VersionLocation = PersistedVersionLocation;
    using LoadResult = PersistedLoadResult<Value>;
    using Failure = PersistedJSONFailure;

    PersistedJSONFile(
        std::shared_ptr<PersistedBlobStorage> storage, std::int64_t schemaVersion,
        VersionLocation versionLocation, PersistedJSONEncoder encoder, PersistedJSONDecoder decoder,
        std::int64_t keepQuarantined = 5, WallClock now = systemWallClock(),
        std::shared_ptr<PersistenceHealth> health = PersistenceHealth::sharedPointer())
        : PersistedJSONFileCore(std::move(storage), schemaVersion, std::move(versionLocation),
                                encoder, decoder, keepQuarantined, std::move(now),
                                std::move(health)) {}

    // With one payload's settings (PersistedPayloads) over a storage made for it.
    PersistedJSONFile(
        const PersistedPayloadConfiguration& configuration,
        std::shared_ptr<PersistedBlobStorage> storage, WallClock now = systemWallClock(),
        std::shared_ptr<PersistenceHealth> health = PersistenceHealth::sharedPointer())
        : PersistedJSONFile(std::move(storage), configuration.schemaVersion,
                            configuration.versionLocation, configuration.encoder,
                            configuration.decoder, configuration.keepQuarantined, std::move(now),
                            std::move(health)) {}

    LoadResult load() {
        auto read = storage().read();
        if (!read) {
            return LoadResult::corrupt(handleCorrupt(std::nullopt, describe(read.error())));
        }
        if (!read->has_value()) {
            return LoadResult::missing();
        }
        const PersistedBytes& bytes = **read;
        // One parse serves the version probe and the decoding. Too deep a document is not
        // parsed at all: every later copy, comparison or encoding of it would recurse as deep.
        const bool tooDeep = exceedsJSONNesting(bytes);
        Document document(nlohmann::json::value_t::discarded);
        if (!tooDeep) {
            try {
                document = Document::parse(bytes.begin(), bytes.end(), nullptr, false);
            } catch (const std::exception& error) {
                // No memory for the parse: the payload may be fine, so it is neither kept nor
                // written over.
                return LoadResult::corrupt(handleCorrupt(std::nullopt, describe(error)));
            }
        }
        const std::int64_t version =
            versionLocation().isSidecar() ? probeSidecarVersion() : probeInlineVersion(document);
        std::expected<Value, std::string> decoded =
            tooDeep ? std::unexpected(tooDeepReason()) : decode(document, bytes);
        if (!decoded) {
            if (version > schemaVersion()) {
                reportNewer(version);
                return LoadResult::newerSchema(std::nullopt, version);
            }
            return LoadResult::corrupt(handleCorrupt(std::move(**read), decoded.error()));
        }
        if (version > schemaVersion()) {
            reportNewer(version);
            return LoadResult::newerSchema(std::move(*decoded), version);
        }
        reportLoaded();
        return LoadResult::loaded(std::move(*decoded));
    }

    // True when the bytes were written.
    bool save(const Value& value) {
        if (!mayWrite()) {
            return false;
        }
        return finishSave(encode(value));
    }

    std::expected<PersistedBytes, std::string> encode(const Value& value) const {
        try {
            PersistedDateStyleScope dates(encoder().dates);
            const int indent = encoder().prettyPrinted ? 2 : -1;
            std::string text;
            if constexpr (std::is_constructible_v<nlohmann::ordered_json, const Value&>) {
                if (!encoder().sortedKeys ||
                    !std::is_constructible_v<nlohmann::json, const Value&>) {
                    text = nlohmann::ordered_json(value).dump(indent);
                    return PersistedBytes(text.begin(), text.end());
                }
            }
            if constexpr (std::is_constructible_v<nlohmann::json, const Value&>) {
                // nlohmann::json keeps its keys sorted, at every level.
                text = nlohmann::json(value).dump(indent);
            }
            return PersistedBytes(text.begin(), text.end());
        } catch (const std::exception& error) {
            return std::unexpected(describe(error));
        }
    }

private:
    // The JSON flavour the payload type decodes from.
    using Document = std::conditional_t < requires(const nlohmann::json& json) {
        json.template get<Value>();
    }
    , nlohmann::json, nlohmann::ordered_json > ;

    // document is the parse of bytes, discarded when they are not JSON.
    std::expected<Value, std::string> decode(const Document& document,
                                             const PersistedBytes& bytes) const {
        try {
            if (document.is_discarded()) {
                // Parse again only to learn why it failed.
                [[maybe_unused]] const auto again = Document::parse(bytes.begin(), bytes.end());
                return std::unexpected(std::string("not JSON"));
            }
            PersistedDateStyleScope dates(decoder().dates);
            return document.template get<Value>();
        } catch (const std::exception& error) {
            return std::unexpected(describe(error));
        }
    }
};

}  // namespace lumetra
