/*
 * Keeps the known cameras, the identities handed out to browsers and companion apps, and the
 * blocked ones, and persists them as one JSON payload. A browser's identity passes through three
 * stages: provisional and minted on admission, then issued once it joins, when its secret's hash
 * moves into the saved map. Changes edit the members in memory and then call save, which writes
 * the whole payload at once or on a later main-queue turn. Loading runs the other way: decode,
 * apply, migrate, prune. Token generations are also copied into a shared object, so that token
 * checks do not need the store.
 */
#include "Pairing/PairedDevicesStore.h"

#include "Pairing/WebJoinSecret.h"
#include "Persistence/PersistedPayloads.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Text/JSONNesting.h"
#include "Platform/Text/TextLocale.h"
#include "Platform/Text/UUID.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

namespace lumetra {

namespace {

constexpr std::string_view cameraPrefix = "camera-";
constexpr std::string_view defaultNamePrefix = "Camera ";

// A whole decimal number, an optional sign in front; nothing else.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // std::from_chars accepts a minus but no plus, so the plus is removed by hand. A second sign
    // after it is refused, or "+-5" would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Rejects numbers out of range as well as trailing text: "12a" stops before the end and gives
    // none.
    if (error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

template <typename T>
void decodeOrDefault(const nlohmann::json& object, const std::string& key, T& value) {
    // Read into an optional first, so that a member without a value leaves the caller's value
    // standing as the default.
    std::optional<T> read;
    decodeOptionalMember(object, key, read);
    if (read) {
        value = std::move(*read);
    }
}

std::int64_t strictIntegerOr(const nlohmann::json& object, const std::string& key,
                             std::int64_t fallback) {
    return optionalStrictMember<StrictInteger>(object, key).value_or(fallback);
}

}  // namespace

// MARK: Coding

void to_json(nlohmann::json& json, const PairedDevicesStore::Slot& slot) {
    json = nlohmann::json::object();
    json["identity"] = slot.identity;
    // Optional fields without a value are left out of the object instead of being written as null.
    if (slot.index) {
        json["index"] = *slot.index;
    }
    json["displayName"] = slot.displayName;
    json["sourceKind"] = std::string(rawValue(slot.sourceKind));
    json["tags"] = slot.tags;
    if (slot.hardwareID) {
        json["hardwareID"] = *slot.hardwareID;
    }
    if (slot.modelName) {
        json["modelName"] = *slot.modelName;
    }
    json["firstPairedAt"] = slot.firstPairedAt;
    if (slot.lastSeenAt) {
        json["lastSeenAt"] = *slot.lastSeenAt;
    }
}

void from_json(const nlohmann::json& json, PairedDevicesStore::Slot& slot) {
    slot = {};
    // The index is read before the identity, because an entry without an identity takes it from
    // the index: 7 gives "camera-7". With neither, a random UUID makes the entry addressable.
    slot.index = optionalStrictMember<StrictInteger>(json, "index");
    std::optional<std::string> identity;
    decodeOptionalMember(json, "identity", identity);
    if (identity) {
        slot.identity = std::move(*identity);
    } else if (slot.index) {
        slot.identity = std::string(cameraPrefix) + std::to_string(*slot.index);
    } else {
        slot.identity = UUID::random().string();
    }
    decodeMember(json, "displayName", slot.displayName);
    std::optional<std::string> kind;
    decodeOptionalMember(json, "sourceKind", kind);
    if (kind) {
        // A missing kind keeps the slot's default, but an unknown one fails the decoding instead
        // of being replaced silently.
        const auto parsed = cameraSourceKind(*kind);
        if (!parsed) {
            throw JSONDecodingError::dataCorrupted(
                "Cannot initialize CameraSourceKind from " + *kind, {"sourceKind"});
        }
        slot.sourceKind = *parsed;
    }
    std::vector<std::string> tags;
    decodeOrDefault(json, "tags", tags);
    // Normalized on reading too, so slots in memory follow the tag rules whatever the file
    // contains.
    slot.tags = PairedDevicesStore::Slot::normalizedTags(tags);
    decodeOptionalMember(json, "hardwareID", slot.hardwareID);
    decodeOptionalMember(json, "modelName", slot.modelName);
    decodeMember(json, "firstPairedAt", slot.firstPairedAt);
    decodeOptionalMember(json, "lastSeenAt", slot.lastSeenAt);
}

void to_json(nlohmann::json& json, const PairedDevicesStore::Persisted& payload) {
    json = nlohmann::json{
        {"schemaVersion", payload.schemaVersion},
        {"slots", payload.slots},
        {"nextSlot", payload.nextSlot},
        {"nextDisplayNumber", payload.nextDisplayNumber},
        {"nextWebSlot", payload.nextWebSlot},
        {"issuedWebIdentities", payload.issuedWebIdentities},
        {"mintedWebIdentities", payload.mintedWebIdentities},
        {"issuedNativeIdentities", payload.issuedNativeIdentities},
        {"webClientHashToIdentity", payload.webClientHashToIdentity},
        {"blockedIdentities", payload.blockedIdentities},
        {"blockedClientHashes", payload.blockedClientHashes},
        {"blockedClientHashIdentity", payload.blockedClientHashIdentity},
        {"webMintTimes", payload.webMintTimes},
    };
    // Left out when empty; reading a payload without the member yields an empty map again.
    if (!payload.tokenGenerations.empty()) {
        json["tokenGenerations"] = payload.tokenGenerations;
    }
}

void from_json(const nlohmann::json& json, PairedDevicesStore::Persisted& payload) {
    payload = {};
    payload.schemaVersion = strictIntegerOr(json, "schemaVersion", 1);
    decodeMember(json, "slots", payload.slots);
    payload.nextSlot = strictIntegerOr(json, "nextSlot", 1);
    // The slots must already be decoded here, because the fallback is computed from their names:
    // "Camera 2" and "Camera 5" give 6.
    payload.nextDisplayNumber = strictIntegerOr(
        json, "nextDisplayNumber", PairedDevicesStore::nextDisplayNumber(payload.slots));
    payload.nextWebSlot = strictIntegerOr(json, "nextWebSlot", PairedDevicesStore::firstWebSlot);
    decodeOrDefault(json, "issuedWebIdentities", payload.issuedWebIdentities);
    decodeOrDefault(json, "mintedWebIdentities", payload.mintedWebIdentities);
    decodeOrDefault(json, "issuedNativeIdentities", payload.issuedNativeIdentities);
    decodeOrDefault(json, "webClientHashToIdentity", payload.webClientHashToIdentity);
    decodeOrDefault(json, "blockedIdentities", payload.blockedIdentities);
    decodeOrDefault(json, "blockedClientHashes", payload.blockedClientHashes);
    decodeOrDefault(json, "blockedClientHashIdentity", payload.blockedClientHashIdentity);
    decodeOrDefault(json, "webMintTimes", payload.webMintTimes);
    decodeOrDefault(json, "tokenGenerations", payload.tokenGenerations);
}

// MARK: Slots and identities

std::vector<std::string> PairedDevicesStore::Slot::normalizedTags(
    const std::vector<std::string>& tags) {
    // Trims each tag, drops empty ones and compares the rest by their lowercase form. Order is
    // kept and the first spelling wins: " Stage ", "stage" and "" become just "Stage".
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& tag : tags) {
        auto trimmed = UnicodeText::trimmedWhitespace(tag);
        if (trimmed.empty() || !seen.insert(UnicodeText::lowercasedUTF8(trimmed)).second) {
            continue;
        }
        kept.push_back(std::move(trimmed));
    }
    return kept;
}

// "camera-12" gives 12; "camera-" and identities of another form, such as a UUID, give none.
std::optional<std::int64_t> PairedDevicesStore::slotIndex(std::string_view identity) {
    if (!identity.starts_with(cameraPrefix)) {
        return std::nullopt;
    }
    return decimalInteger(identity.substr(cameraPrefix.size()));
}

// One more than the largest number still in a default name, so gaps are not filled: "Camera 3",
// "Camera 7" and "Stage" give 8. Without a default name the result is 1.
std::int64_t PairedDevicesStore::nextDisplayNumber(const std::vector<Slot>& slots) {
    std::optional<std::int64_t> largest;
    for (const auto& slot : slots) {
        const std::string_view name = slot.displayName;
        if (!name.starts_with(defaultNamePrefix)) {
            continue;
        }
        if (const auto number = decimalInteger(name.substr(defaultNamePrefix.size()))) {
            largest = std::max(largest.value_or(*number), *number);
        }
    }
    return largest ? *largest + 1 : 1;
}

// The hex SHA-256 of a browser's secret serves as the key in the client maps and the block list,
// so the secret itself is not stored there.
std::string PairedDevicesStore::hash(std::string_view clientSecret) {
    const auto digest = sha256(clientSecret);
    return hexString(digest);
}

// The pointer refers into slots_ and is valid only until the vector grows, shrinks or is sorted;
// copy the slot before doing any of these.
const PairedDevicesStore::Slot* PairedDevicesStore::slot(const std::string& identity) const {
    const auto found = std::find_if(slots_.begin(), slots_.end(),
                                    [&](const Slot& slot) { return slot.identity == identity; });
    return found == slots_.end() ? nullptr : &*found;
}

PairedDevicesStore::Slot* PairedDevicesStore::mutableSlot(const std::string& identity) {
    return const_cast<Slot*>(std::as_const(*this).slot(identity));
}

std::vector<std::string> PairedDevicesStore::allTags() const {
    return allTags(slots_);
}

std::vector<std::string> PairedDevicesStore::allTags(const std::vector<Slot>& slots) {
    std::vector<std::string> tags;
    for (const auto& slot : slots) {
        tags.insert(tags.end(), slot.tags.begin(), slot.tags.end());
    }
    // Duplicates go before sorting, so the spelling kept is the one that comes first in slot
    // order, not in alphabetical order.
    tags = Slot::normalizedTags(tags);
    const auto& locale = TextLocale::user();
    std::stable_sort(tags.begin(), tags.end(), [&](const std::string& a, const std::string& b) {
        return locale.compareCaseInsensitive(a, b) < 0;
    });
    return tags;
}

// Covers more than the present slots: an issued identity whose slot was removed and a blocked
// identity both count as taken, so their numbers are not given to another device.
bool PairedDevicesStore::isIdentityTaken(const std::string& identity) const {
    return slot(identity) != nullptr || issuedWebIdentities_.contains(identity) ||
           provisionalWebIdentities_.contains(identity) ||
           mintedWebIdentities_.contains(identity) || issuedNativeIdentities_.contains(identity) ||
           blockedIdentities_.contains(identity);
}

// The first free number from nextSlot_ upwards. Nothing is claimed by asking, so repeated calls
// give the same identity until it is reserved or joins.
std::string PairedDevicesStore::pendingIdentity() const {
    for (std::int64_t n = nextSlot_;; ++n) {
        auto identity = std::string(cameraPrefix) + std::to_string(n);
        if (!isIdentityTaken(identity)) {
            return identity;
        }
    }
}

// Any of the three browser stages counts, whether or not the browser has joined.
bool PairedDevicesStore::isWebIdentity(const std::string& identity) const {
    return issuedWebIdentities_.contains(identity) ||
           provisionalWebIdentities_.contains(identity) || mintedWebIdentities_.contains(identity);
}

bool PairedDevicesStore::isNativeIdentity(const std::string& identity) const {
    // An identity present in both groups is treated as a browser's.
    return issuedNativeIdentities_.contains(identity) && !isWebIdentity(identity);
}

// Uses up a display number, so the caller must save afterwards. Removing a camera does not give
// its number back.
std::string PairedDevicesStore::allocateDefaultCameraName() {
    willChange();
    return std::string(defaultNamePrefix) + std::to_string(nextDisplayNumber_++);
}

void PairedDevicesStore::sortSlots() {
    // Numbered slots come first in ascending order, then those without a number by the time they
    // were first paired. The number check has to come first, as the later comparison of indexes
    // relies on both having one.
    std::stable_sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
        if (a.index.has_value() != b.index.has_value()) {
            return a.index.has_value();
        }
        if (a.index) {
            return *a.index < *b.index;
        }
        return a.firstPairedAt < b.firstPairedAt;
    });
}

// MARK: Making and loading

std::shared_ptr<PairedDevicesStore> PairedDevicesStore::make(Configuration configuration) {
    // The store must be owned by a shared_ptr before it is used, because a coalesced save calls
    // weak_from_this.
    std::shared_ptr<PairedDevicesStore> store(new PairedDevicesStore(std::move(configuration)));
    store->load();
    return store;
}

PairedDevicesStore::PairedDevicesStore(Configuration configuration)
    : health_(configuration.health ? configuration.health : PersistenceHealth::sharedPointer()),
      now_(std::move(configuration.now)),
      slotClock_(std::move(configuration.slotClock)),
      coalesceSaves_(configuration.coalesceSaves),
      mainQueue_(configuration.mainQueue ? configuration.mainQueue : MainQueue::sharedPointer()) {
    const auto& settings = PersistedPayloads::pairedDevices();
    auto storage = configuration.storage ? configuration.storage
                                         : settings.fileStorage(configuration.directory);
    // Takes now_ and health_ from the members: the configuration's clock has already been moved
    // from, and its health pointer may be null.
    file_ = std::make_shared<File>(settings, std::move(storage), now_, health_);
}

std::optional<std::pair<std::string, PairedDevicesStore::Persisted>>
PairedDevicesStore::newestDecodableQuarantineCopy() const {
    const auto names = file_->storage().quarantineNames();
    // Walks the names from the back, newest first, and returns the first copy that decodes
    // completely.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const auto bytes = file_->storage().readQuarantine(*name);
        if (!bytes || exceedsJSONNesting(*bytes)) {
            continue;
        }
        try {
            // The scope must outlive the conversion below, which reads dates in the style that the
            // file's decoder uses.
            PersistedDateStyleScope dates(file_->decoder().dates);
            const auto document = nlohmann::json::parse(bytes->begin(), bytes->end());
            return std::pair(*name, document.get<Persisted>());
        } catch (const std::exception&) {
            // Try the next older copy.
        }
    }
    return std::nullopt;
}

void PairedDevicesStore::load() {
    auto result = file_->load();
    using Kind = File::LoadResult::Kind;
    bool mustWrite = false;
    std::optional<Persisted> payload;
    switch (result.kind()) {
        case Kind::missing:
            // Nothing to load: the store keeps its initial state and no file is written.
            return;
        case Kind::newerSchema:
        case Kind::loaded:
            payload = std::move(result.value());
            break;
        case Kind::corrupt: {
            auto copy = newestDecodableQuarantineCopy();
            if (!copy) {
                return;
            }
            const auto& name = copy->first;
            Log::storage.notice("[Persistence] paired-devices.json: adopted quarantine copy {}",
                                name);
            health_->record(PersistenceHealth::Issue{
                file_->storage().name(), PersistenceHealth::Issue::Kind::corrupt,
                "main file unreadable; restored from quarantine copy " + name, name, now_()});
            payload = std::move(copy->second);
            // The adopted copy exists only in quarantine at this point, so it has to be written
            // back as the main file.
            mustWrite = true;
            break;
        }
    }
    if (!payload) {
        return;
    }
    apply(std::move(*payload));
    // An ordinary load leaves the file alone; it is written only when expired mints were dropped
    // or a quarantine copy was adopted.
    if (pruneExpiredNeverJoinedMints() || mustWrite) {
        writeNow();
    }
}

// The order matters. Native identities are derived only after both browser sets are in place, the
// migration needs the sets, hashes and blocks, and the mint times are filled in last.
void PairedDevicesStore::apply(Persisted payload) {
    willChange();
    slots_ = std::move(payload.slots);
    sortSlots();
    nextSlot_ = payload.nextSlot;
    // The stored counter can lag behind the names: with 3 stored and a slot called "Camera 9", the
    // next number is 10.
    nextDisplayNumber_ = std::max(payload.nextDisplayNumber, nextDisplayNumber(slots_));
    nextWebSlot_ = payload.nextWebSlot;
    issuedWebIdentities_ = std::move(payload.issuedWebIdentities);
    mintedWebIdentities_ = std::move(payload.mintedWebIdentities);
    issuedNativeIdentities_ = std::move(payload.issuedNativeIdentities);
    webMintTimes_ = std::move(payload.webMintTimes);
    // Numbered slots in the native range that no browser set names are companion-app cameras.
    for (const auto& slot : slots_) {
        if (slot.index && *slot.index <= lastNativeSlot &&
            !issuedWebIdentities_.contains(slot.identity) &&
            !mintedWebIdentities_.contains(slot.identity)) {
            issuedNativeIdentities_.insert(slot.identity);
        }
    }
    webClientHashToIdentity_ = std::move(payload.webClientHashToIdentity);
    blockedIdentities_ = std::move(payload.blockedIdentities);
    blockedClientHashes_ = std::move(payload.blockedClientHashes);
    blockedClientHashIdentity_ = std::move(payload.blockedClientHashIdentity);
    tokenGenerations_ = std::move(payload.tokenGenerations);
    // Publishes the loaded generations to the token checks, which read this shared copy and not
    // the member.
    sharedTokenGenerations_->set(tokenGenerations_);
    migrateLegacyWebSlots();
    const auto loadedAt = now_();
    for (const auto& identity : mintedWebIdentities_) {
        // A minted identity without a time would be kept by pruning for good; counting from the
        // load gives it one full lifetime. Existing times are not touched.
        webMintTimes_.try_emplace(identity, loadedAt);
    }
}

void PairedDevicesStore::migrateLegacyWebSlots() {
    std::set<std::string> hashedIdentities;
    for (const auto& [hash, identity] : webClientHashToIdentity_) {
        hashedIdentities.insert(identity);
        // A saved client hash shows that a browser owned the identity, so it is marked as issued
        // unless it is known as native.
        if (!issuedNativeIdentities_.contains(identity)) {
            issuedWebIdentities_.insert(identity);
        }
    }
    // Older versions made a browser's slot when its identity was handed out.
    std::erase_if(slots_, [&](const Slot& slot) {
        // Dropped only if nothing shows use: no client hash, never seen, no tags and not blocked.
        // The identity stays in issuedWebIdentities_, so its number is not handed out again.
        return slot.index && *slot.index > lastNativeSlot &&
               issuedWebIdentities_.contains(slot.identity) &&
               !hashedIdentities.contains(slot.identity) && !slot.lastSeenAt && slot.tags.empty() &&
               !blockedIdentities_.contains(slot.identity);
    });
}

// Forgets minted browser identities that did not join within mintLifetime, which frees their
// numbers. The result tells whether one was dropped, so that load knows to write.
bool PairedDevicesStore::pruneExpiredNeverJoinedMints() {
    const auto cutoff = now_() - std::chrono::duration_cast<WallClockTime::duration>(
                                     std::chrono::duration<double>(mintLifetime));
    bool removed = false;
    for (auto identity = mintedWebIdentities_.begin(); identity != mintedWebIdentities_.end();) {
        const auto minted = webMintTimes_.find(*identity);
        // Provisional identities are kept whatever their age, since their browser may still join
        // in this run. Testing for a missing time before reading it also guarantees that the
        // iterator is valid for the erase below. A mint exactly as old as the lifetime is dropped.
        const bool keep = issuedWebIdentities_.contains(*identity) ||
                          provisionalWebIdentities_.contains(*identity) ||
                          blockedIdentities_.contains(*identity) || slot(*identity) != nullptr ||
                          minted == webMintTimes_.end() || minted->second > cutoff;
        if (keep) {
            ++identity;
            continue;
        }
        webMintTimes_.erase(minted);
        identity = mintedWebIdentities_.erase(identity);
        removed = true;
    }
    // Times whose identity is no longer minted are of no use and would otherwise pile up in the
    // file.
    std::erase_if(webMintTimes_,
                  [&](const auto& entry) { return !mintedWebIdentities_.contains(entry.first); });
    return removed;
}

// MARK: Saving

void PairedDevicesStore::save() {
    if (!coalesceSaves_) {
        writeNow();
        return;
    }
    // Changes made before the queued task runs share its single write, which stores the state as
    // it is then.
    if (savePending_) {
        return;
    }
    savePending_ = true;
    mainQueue_->post(weak_from_this(), [](PairedDevicesStore& store) {
        // A direct writeNow in between has already stored everything and cleared the flag.
        if (store.savePending_) {
            store.writeNow();
        }
    });
}

// Provisional identities and their hashes are not part of the payload. After a restart, a browser
// that was admitted but did not join is unknown, while its minted identity still blocks the number
// until it is pruned.
void PairedDevicesStore::writeNow() {
    savePending_ = false;
    pruneExpiredNeverJoinedMints();
    Persisted payload;
    payload.slots = slots_;
    payload.nextSlot = nextSlot_;
    payload.nextDisplayNumber = nextDisplayNumber_;
    payload.nextWebSlot = nextWebSlot_;
    payload.issuedWebIdentities = issuedWebIdentities_;
    payload.mintedWebIdentities = mintedWebIdentities_;
    payload.issuedNativeIdentities = issuedNativeIdentities_;
    payload.webClientHashToIdentity = webClientHashToIdentity_;
    payload.blockedIdentities = blockedIdentities_;
    payload.blockedClientHashes = blockedClientHashes_;
    payload.blockedClientHashIdentity = blockedClientHashIdentity_;
    payload.webMintTimes = webMintTimes_;
    payload.tokenGenerations = tokenGenerations_;
    payload.schemaVersion = 1;
    file_->save(payload);
}

// MARK: Changes

std::int64_t PairedDevicesStore::tokenGeneration(const std::string& identity) const {
    // An identity without an entry has generation 0, the same value as a token without a "gen"
    // claim.
    const auto found = tokenGenerations_.find(identity);
    return found == tokenGenerations_.end() ? 0 : found->second;
}

PairedDevicesStore::TokenGenerationCheck PairedDevicesStore::currentTokenCheck() const {
    // The function shares ownership of the generations and reads them under their lock, so it can
    // be called away from the store and after the store is gone. With generation 3 recorded, a
    // token of 2 fails while 3 and 4 pass; an identity without an entry passes with any.
    return [generations = sharedTokenGenerations_](const std::string& identity,
                                                   std::int64_t generation) {
        return generations->withLock([&](const std::map<std::string, std::int64_t>& current) {
            const auto found = current.find(identity);
            return found == current.end() || generation >= found->second;
        });
    };
}

std::int64_t PairedDevicesStore::advanceTokenGeneration(const std::string& identity,
                                                        std::int64_t past) {
    // Goes past both the recorded generation and the caller's: with 2 recorded and past at 5 the
    // result is 6, so tokens up to 5 fail from now on.
    const std::int64_t next = std::max(tokenGeneration(identity), past) + 1;
    tokenGenerations_[identity] = next;
    sharedTokenGenerations_->set(tokenGenerations_);
    save();
    return next;
}

WebClientAdmission PairedDevicesStore::admitWebClient(
    const std::optional<std::string>& clientSecret, bool hasValidJoinSecret) {
    // A browser with a known secret gets back its identity without a join secret. A secret that is
    // empty, too long or unknown counts as none, and the browser must then bring a valid join
    // secret.
    if (clientSecret && !clientSecret->empty() && clientSecret->size() <= maxClientSecretBytes) {
        const auto secretHash = hash(*clientSecret);
        // Checked before the maps, because a blocked hash may have no entry in them: provisional
        // ones are lost on a restart.
        if (blockedClientHashes_.contains(secretHash)) {
            return WebClientAdmission::revoked();
        }
        std::optional<std::string> known;
        for (const auto* map : {&webClientHashToIdentity_, &provisionalWebClientHashToIdentity_}) {
            if (const auto found = map->find(secretHash); !known && found != map->end()) {
                known = found->second;
            }
        }
        if (known) {
            // The identity can be blocked without this hash being listed, so both are checked.
            if (blockedIdentities_.contains(*known)) {
                return WebClientAdmission::revoked();
            }
            return WebClientAdmission::admitted(*known, *clientSecret);
        }
    }
    if (!hasValidJoinSecret) {
        return WebClientAdmission::joinSecretRequired();
    }
    // No weaker secret than the secure source's: without it nobody new is admitted.
    auto secret = WebJoinSecret::randomToken(WebJoinSecret::secretByteCount);
    if (!secret) {
        Log::webcam.error("[WebCamera] no client secret: secure random source failed: {}",
                          secret.error().description());
        return WebClientAdmission::joinSecretRequired();
    }
    // The number that the next companion app would get is skipped too, so a browser cannot take an
    // identity that may already be on offer.
    const auto pending = pendingIdentity();
    std::string identity;
    for (std::int64_t n = nextWebSlot_;; ++n) {
        identity = std::string(cameraPrefix) + std::to_string(n);
        // nextWebSlot_ moves only when a browser joins, so the sets must rule out pending ones:
        // with the counter at 120 and camera-120 minted, this browser gets camera-121.
        if (!isIdentityTaken(identity) && identity != pending) {
            break;
        }
    }
    provisionalWebIdentities_.insert(identity);
    // Saved as minted right away, so the number is not given to someone else after a restart while
    // this browser may still hold a token for it.
    mintedWebIdentities_.insert(identity);
    webMintTimes_[identity] = now_();
    save();
    provisionalWebClientHashToIdentity_[hash(*secret)] = identity;
    return WebClientAdmission::admitted(identity, *secret);
}

// Records that a device has entered the room. It turns a pending browser identity into an issued
// one or marks a native one, then updates or creates the slot. Identities without a number and
// blocked ones are ignored.
void PairedDevicesStore::registerJoined(const std::string& identity) {
    const auto number = slotIndex(identity);
    if (!number || blockedIdentities_.contains(identity)) {
        return;
    }
    const bool wasProvisional = provisionalWebIdentities_.erase(identity) > 0;
    // A number above the native range counts as a browser's even when no set knows it, unless it
    // was issued to a companion app.
    const bool isBrowser =
        wasProvisional || mintedWebIdentities_.contains(identity) ||
        issuedWebIdentities_.contains(identity) ||
        (*number > lastNativeSlot && !issuedNativeIdentities_.contains(identity));
    if (isBrowser) {
        issuedWebIdentities_.insert(identity);
        for (auto entry = provisionalWebClientHashToIdentity_.begin();
             entry != provisionalWebClientHashToIdentity_.end();) {
            if (entry->second == identity) {
                // From here on the hash is saved, so the browser is recognized by its secret after
                // a restart.
                webClientHashToIdentity_[entry->first] = identity;
                entry = provisionalWebClientHashToIdentity_.erase(entry);
            } else {
                ++entry;
            }
        }
        if (nextWebSlot_ <= *number) {
            nextWebSlot_ = *number + 1;
        }
    } else {
        issuedNativeIdentities_.insert(identity);
    }
    willChange();
    // A returning device keeps its name, tags and first pairing time.
    if (auto* existing = mutableSlot(identity)) {
        existing->lastSeenAt = slotClock_();
        existing->sourceKind = CameraSourceKind::wifi;
    } else {
        const auto at = slotClock_();
        slots_.push_back(Slot{identity,
                              number,
                              allocateDefaultCameraName(),
                              CameraSourceKind::wifi,
                              {},
                              std::nullopt,
                              std::nullopt,
                              at,
                              at});
        sortSlots();
    }
    // Only native joins move this counter: camera-4 joining with the counter at 2 makes it 5.
    // Browser numbers would push it out of the native range.
    if (!isBrowser && *number >= nextSlot_) {
        nextSlot_ = *number + 1;
    }
    save();
}

PairedDevicesStore::Slot PairedDevicesStore::registerCamera(
    const std::string& identity, CameraSourceKind sourceKind,
    const std::optional<std::string>& hardwareID, const std::optional<std::string>& modelName) {
    // An existing slot is updated in place and keeps its name and tags; hardware ID and model
    // change only when given. Otherwise a slot with the next default name is created. A copy is
    // returned, since pointers into slots_ do not survive later changes.
    willChange();
    if (auto* existing = mutableSlot(identity)) {
        existing->sourceKind = sourceKind;
        if (hardwareID) {
            existing->hardwareID = hardwareID;
        }
        if (modelName) {
            existing->modelName = modelName;
        }
        existing->lastSeenAt = slotClock_();
        Slot updated = *existing;
        save();
        return updated;
    }
    const auto number = slotIndex(identity);
    // Only a number below the browser range that no browser holds is claimed as native. An
    // identity without a number is known by its slot alone.
    if (number && *number < firstWebSlot && !isWebIdentity(identity)) {
        issuedNativeIdentities_.insert(identity);
    }
    const auto at = slotClock_();
    Slot created{identity,   number, allocateDefaultCameraName(),
                 sourceKind, {},     hardwareID,
                 modelName,  at,     at};
    slots_.push_back(created);
    sortSlots();
    save();
    return created;
}

// Claims an identity for a companion app before it joins, so pendingIdentity moves on to the next
// free one. Browser identities are left alone, and repeating the call writes nothing.
void PairedDevicesStore::reserve(const std::string& identity) {
    if (mintedWebIdentities_.contains(identity) || issuedWebIdentities_.contains(identity)) {
        return;
    }
    if (issuedNativeIdentities_.insert(identity).second) {
        save();
    }
}

void PairedDevicesStore::updateMetadata(const std::string& identity, const std::string& displayName,
                                        const std::vector<std::string>& tags) {
    auto* existing = mutableSlot(identity);
    if (!existing) {
        return;
    }
    willChange();
    auto trimmed = UnicodeText::trimmedWhitespace(displayName);
    // A blank name keeps the old one, but the tags are replaced as a whole, so an empty list
    // clears them.
    if (!trimmed.empty()) {
        existing->displayName = std::move(trimmed);
    }
    existing->tags = Slot::normalizedTags(tags);
    save();
}

void PairedDevicesStore::updateLastSeen(const std::string& identity) {
    auto* existing = mutableSlot(identity);
    // An unknown identity is ignored without a write.
    if (!existing) {
        return;
    }
    willChange();
    existing->lastSeenAt = slotClock_();
    save();
}

// Removes only the slot. Identity sets, client hashes and blocks stay, so a browser with a saved
// secret is admitted under the same identity and gets a new slot, with a new default name, when it
// joins.
std::optional<PairedDevicesStore::Slot> PairedDevicesStore::removeCamera(
    const std::string& identity) {
    const auto found = std::find_if(slots_.begin(), slots_.end(),
                                    [&](const Slot& slot) { return slot.identity == identity; });
    if (found == slots_.end()) {
        return std::nullopt;
    }
    willChange();
    Slot removed = std::move(*found);
    slots_.erase(found);
    save();
    return removed;
}

void PairedDevicesStore::blockCamera(const std::string& identity) {
    willChange();
    blockedIdentities_.insert(identity);
    // The owner is recorded with each hash, so that unblocking can find it even when the client
    // maps no longer hold the hash.
    const auto blockHash = [this](const std::string& hash, const std::string& owner) {
        blockedClientHashes_.insert(hash);
        blockedClientHashIdentity_[hash] = owner;
    };
    if (isWebIdentity(identity)) {
        // One browser blocked blocks every browser still pending: a shared join link lets in
        // the blocked one's companions too.
        const auto cutoff = now_() - std::chrono::duration_cast<WallClockTime::duration>(
                                         std::chrono::duration<double>(mintLifetime));
        std::set<std::string> pending;
        // Two sources make up the pending browsers: those admitted in this run, and minted ones
        // within their lifetime, which also covers admissions before a restart.
        for (const auto& other : provisionalWebIdentities_) {
            if (!issuedWebIdentities_.contains(other)) {
                pending.insert(other);
            }
        }
        for (const auto& other : mintedWebIdentities_) {
            const auto minted = webMintTimes_.find(other);
            if (!issuedWebIdentities_.contains(other) && minted != webMintTimes_.end() &&
                minted->second > cutoff) {
                pending.insert(other);
            }
        }
        // The blocked browser itself is handled below, where its saved hashes are searched as
        // well.
        pending.erase(identity);
        for (const auto& other : pending) {
            blockedIdentities_.insert(other);
            for (const auto& [hash, owner] : provisionalWebClientHashToIdentity_) {
                if (owner == other) {
                    // Recorded under the companion's own identity, so unblocking the first browser
                    // leaves this one blocked until it is unblocked itself.
                    blockHash(hash, other);
                }
            }
        }
    }
    // Applies to native identities too, though they normally own no hash; a browser may own one in
    // either map.
    for (const auto* map : {&webClientHashToIdentity_, &provisionalWebClientHashToIdentity_}) {
        for (const auto& [hash, owner] : *map) {
            if (owner == identity) {
                blockHash(hash, identity);
            }
        }
    }
    save();
}

void PairedDevicesStore::unblockCamera(const std::string& blockedIdentity) {
    // A copy: the caller's string may be the set's own element, erased below.
    const std::string identity = blockedIdentity;
    willChange();
    blockedIdentities_.erase(identity);
    for (const auto* map : {&webClientHashToIdentity_, &provisionalWebClientHashToIdentity_}) {
        for (const auto& [hash, owner] : *map) {
            if (owner == identity) {
                blockedClientHashes_.erase(hash);
            }
        }
    }
    // Covers hashes that the maps above do not know: a provisional hash is gone after a restart,
    // and only the owner recorded at blocking still links it to the identity. Without this step
    // its browser would stay revoked.
    std::erase_if(blockedClientHashIdentity_, [&](const auto& entry) {
        if (entry.second != identity) {
            return false;
        }
        blockedClientHashes_.erase(entry.first);
        return true;
    });
    save();
}

}  // namespace lumetra
