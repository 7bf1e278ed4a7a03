#pragma once

#include "CameraBookkeeping/CameraSourceKind.h"
#include "Concurrency/LockedState.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/ISO8601.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// What a browser asking for a room token is told.
struct WebClientAdmission {
    enum class Kind { admitted, revoked, joinSecretRequired };

    static WebClientAdmission admitted(std::string identity, std::string clientSecret) {
        return {Kind::admitted, std::move(identity), std::move(clientSecret)};
    }
    static WebClientAdmission revoked() { return {Kind::revoked, {}, {}}; }
    static WebClientAdmission joinSecretRequired() { return {Kind::joinSecretRequired, {}, {}}; }

    Kind kind = Kind::joinSecretRequired;
    // Only when admitted.
    std::string identity;
    std::string clientSecret;

    bool operator==(const WebClientAdmission&) const = default;
};

// The one registry of camera identities and its file "paired-devices.json": every camera's
// slot (phones, browsers, local cameras), which room identity a new camera gets, which
// identities and browser secrets are refused, and which browser identities were handed out but
// never used. Main thread only; published values notify through objectWillChange.
class PairedDevicesStore : public ObservableObject,
                           public std::enable_shared_from_this<PairedDevicesStore> {
public:
    struct Slot {
        std::string identity;
        std::optional<std::int64_t> index;
        std::string displayName;
        CameraSourceKind sourceKind = CameraSourceKind::wifi;
        std::vector<std::string> tags;
        std::optional<std::string> hardwareID;
        std::optional<std::string> modelName;
        WallClockTime firstPairedAt{};
        std::optional<WallClockTime> lastSeenAt;

        const std::string& id() const { return identity; }
        // Trimmed, empty ones dropped, a repeat in Unicode lower case dropped; order kept.
        static std::vector<std::string> normalizedTags(const std::vector<std::string>& tags);

        bool operator==(const Slot&) const = default;
        friend void to_json(nlohmann::json& json, const Slot& slot);
        friend void from_json(const nlohmann::json& json, Slot& slot);
    };

    struct Persisted {
        std::vector<Slot> slots;
        std::int64_t nextSlot = 1;
        std::int64_t nextDisplayNumber = 1;
        std::int64_t nextWebSlot = 21;
        std::set<std::string> issuedWebIdentities;
        std::set<std::string> mintedWebIdentities;
        std::set<std::string> issuedNativeIdentities;
        std::map<std::string, std::string> webClientHashToIdentity;
        std::set<std::string> blockedIdentities;
        std::set<std::string> blockedClientHashes;
        std::map<std::string, std::string> blockedClientHashIdentity;
        std::map<std::string, WallClockTime> webMintTimes;
        // A file without it reads as every identity at generation 0.
        std::map<std::string, std::int64_t> tokenGenerations;
        std::int64_t schemaVersion = 1;

        bool operator==(const Persisted&) const = default;
        friend void to_json(nlohmann::json& json, const Persisted& payload);
        friend void from_json(const nlohmann::json& json, Persisted& payload);
    };

    using File = PersistedJSONFile<Persisted>;

    struct Configuration {
        // The application data folder; the file is directory / "paired-devices.json".
        std::filesystem::path directory;
        std::shared_ptr<PersistenceHealth> health;
        // Mint times, the expiry cutoff and health issue times.
        WallClock now = systemWallClock();
        // firstPairedAt and lastSeenAt.
        WallClock slotClock = systemWallClock();
        bool coalesceSaves = true;
        // MainQueue::shared() when empty.
        std::shared_ptr<MainQueue> mainQueue;
        // The file in directory when empty (tests count writes at their own storage).
        std::shared_ptr<PersistedBlobStorage> storage;
    };

    static constexpr std::int64_t firstWebSlot = 21;
    static constexpr std::int64_t lastNativeSlot = 20;
    static constexpr double mintLifetime = 900;
    static constexpr std::size_t maxClientSecretBytes = 128;

    // Loads at once; never fails (problems go to the health registry).
    static std::shared_ptr<PairedDevicesStore> make(Configuration configuration);
    PairedDevicesStore(const PairedDevicesStore&) = delete;
    PairedDevicesStore& operator=(const PairedDevicesStore&) = delete;

    // Published.
    const std::vector<Slot>& slots() const { return slots_; }
    std::int64_t nextSlot() const { return nextSlot_; }
    std::int64_t nextDisplayNumber() const { return nextDisplayNumber_; }
    const std::set<std::string>& blockedIdentities() const { return blockedIdentities_; }

    // Read-only views of the bookkeeping.
    std::int64_t nextWebSlot() const { return nextWebSlot_; }
    const std::set<std::string>& issuedWebIdentities() const { return issuedWebIdentities_; }
    const std::set<std::string>& mintedWebIdentities() const { return mintedWebIdentities_; }
    const std::set<std::string>& issuedNativeIdentities() const { return issuedNativeIdentities_; }
    const std::set<std::string>& provisionalWebIdentities() const {
        return provisionalWebIdentities_;
    }
    const std::map<std::string, std::string>& webClientHashToIdentity() const {
        return webClientHashToIdentity_;
    }
    const std::map<std::string, std::string>& provisionalWebClientHashToIdentity() const {
        return provisionalWebClientHashToIdentity_;
    }
    const std::set<std::string>& blockedClientHashes() const { return blockedClientHashes_; }
    const std::map<std::string, std::string>& blockedClientHashIdentity() const {
        return blockedClientHashIdentity_;
    }
    const std::map<std::string, WallClockTime>& webMintTimes() const { return webMintTimes_; }
    // The generation a phone's current token carries; 0 when none was renewed yet.
    std::int64_t tokenGeneration(const std::string& identity) const;
    // Whether a token of the identity and generation is not retired; any thread, also after the
    // store is gone (then as it last was).
    using TokenGenerationCheck = std::function<bool(const std::string&, std::int64_t)>;
    TokenGenerationCheck currentTokenCheck() const;
    bool savePending() const { return savePending_; }
    const File& file() const { return *file_; }

    const Slot* slot(const std::string& identity) const;
    std::vector<std::string> allTags() const;
    // The slots' tags normalised together, sorted case-insensitively in the user's locale.
    static std::vector<std::string> allTags(const std::vector<Slot>& slots);
    std::string pendingIdentity() const;
    bool isIdentityTaken(const std::string& identity) const;
    bool isWebIdentity(const std::string& identity) const;
    bool isNativeIdentity(const std::string& identity) const;

    // The number of a "camera-" identity.
    static std::optional<std::int64_t> slotIndex(std::string_view identity);
    // One more than the largest n of the names "Camera n", or 1.
    static std::int64_t nextDisplayNumber(const std::vector<Slot>& slots);
    // 64 lower-case hex digits of SHA-256 over the secret's UTF-8 bytes.
    static std::string hash(std::string_view clientSecret);

    // Changes; each ends with a save request unless it says otherwise.
    WebClientAdmission admitWebClient(const std::optional<std::string>& clientSecret,
                                      bool hasValidJoinSecret);
    void registerJoined(const std::string& identity);
    Slot registerCamera(const std::string& identity, CameraSourceKind sourceKind,
                        const std::optional<std::string>& hardwareID,
                        const std::optional<std::string>& modelName);
    void reserve(const std::string& identity);
    void updateMetadata(const std::string& identity, const std::string& displayName,
                        const std::vector<std::string>& tags);
    void updateLastSeen(const std::string& identity);
    std::optional<Slot> removeCamera(const std::string& identity);
    void blockCamera(const std::string& identity);
    void unblockCamera(const std::string& identity);
    // Retires the identity's tokens up to the given generation and its current one: the new
    // generation, which the renewed token carries.
    std::int64_t advanceTokenGeneration(const std::string& identity, std::int64_t past = 0);

    // With coalescing, one write after the current main-thread turn; otherwise at once.
    void save();
    // Writes on the calling (main) thread; the application's flush at quit calls it while a
    // save is pending.
    void writeNow();

private:
    explicit PairedDevicesStore(Configuration configuration);

    void load();
    std::optional<std::pair<std::string, Persisted>> newestDecodableQuarantineCopy() const;
    void apply(Persisted payload);
    void migrateLegacyWebSlots();
    bool pruneExpiredNeverJoinedMints();
    std::string allocateDefaultCameraName();
    void sortSlots();
    Slot* mutableSlot(const std::string& identity);
    // Announced before every change of a published value.
    void willChange() { publishChange(); }

    std::vector<Slot> slots_;
    std::int64_t nextSlot_ = 1;
    std::int64_t nextDisplayNumber_ = 1;
    std::int64_t nextWebSlot_ = firstWebSlot;
    std::set<std::string> issuedWebIdentities_;
    std::set<std::string> mintedWebIdentities_;
    std::set<std::string> issuedNativeIdentities_;
    std::map<std::string, std::string> webClientHashToIdentity_;
    std::map<std::string, WallClockTime> webMintTimes_;
    std::set<std::string> provisionalWebIdentities_;
    std::map<std::string, std::string> provisionalWebClientHashToIdentity_;
    std::set<std::string> blockedIdentities_;
    std::set<std::string> blockedClientHashes_;
    std::map<std::string, std::string> blockedClientHashIdentity_;
    std::map<std::string, std::int64_t> tokenGenerations_;
    // A copy for the front's queue.
    std::shared_ptr<LockedState<std::map<std::string, std::int64_t>>> sharedTokenGenerations_ =
        std::make_shared<LockedState<std::map<std::string, std::int64_t>>>();
    std::shared_ptr<File> file_;
    std::shared_ptr<PersistenceHealth> health_;
    WallClock now_;
    WallClock slotClock_;
    bool coalesceSaves_;
    bool savePending_ = false;
    std::shared_ptr<MainQueue> mainQueue_;
};

}  // namespace lumetra
