/*
 * Keeps the members of the room and decides who gets which data. Participants live in a map by
 * SID, while order_ holds the same SIDs in join order; join and remove change both together,
 * because lookups through order_ expect to find the entry. Subscriptions are publication SIDs
 * stored with the receiver, so taking away a publication also clears its SID from the other
 * participants. Refusals are returned as values and leave the room unchanged.
 */
#include "RoomFront/FrontRoom.h"

#include "Platform/Crypto/SecureRandom.h"

#include <algorithm>

namespace lumetra {

std::string FrontRoom::makeSID(const char* prefix) {
    static constexpr char alphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 248 is 4 times 62, so bytes 0 to 247 cover the alphabet exactly four times: 247 gives 61,
    // the 'z'. Bytes from 248 up would favour the first characters and are skipped, which is why
    // another round of 16 may be needed.
    std::string sid(prefix);
    // Rejection sampling keeps the 62 characters equally likely.
    while (sid.size() < std::string_view(prefix).size() + 12) {
        for (const auto byte : secureRandomBytes(16)) {
            if (byte < 248 && sid.size() < std::string_view(prefix).size() + 12)
                sid += alphabet[byte % 62];
        }
    }
    return sid;
}

FrontRoom::FrontRoom(std::string name) : name_(std::move(name)), sid_(makeSID("RM_")) {}

// During a replacement both sessions are in the room, so a full room of 64 briefly holds 65 until
// the caller removes the old one.
std::expected<FrontRoom::Joined, FrontRoom::Refusal> FrontRoom::join(const std::string& identity) {
    const auto existing = sidsOfIdentity(identity);
    // A session that replaces one of its own identity does not grow the room.
    if (existing.empty() && bySid_.size() >= sessionLimit)
        return std::unexpected(Refusal::capacity);
    FrontParticipant participant;
    participant.identity = identity;
    participant.sid = makeSID("PA_");
    participant.resumeKey = makeSID("RK_");
    Joined joined{participant.sid, std::nullopt};
    // The SIDs come in join order, so this is the oldest session of the identity.
    if (!existing.empty())
        joined.replacedSid = existing.front();
    // Takes its copy of the SID before the participant is moved into the map.
    order_.push_back(participant.sid);
    bySid_.emplace(participant.sid, std::move(participant));
    return joined;
}

std::vector<std::string> FrontRoom::remove(const std::string& sid) {
    std::vector<std::string> tracks;
    const auto it = bySid_.find(sid);
    if (it == bySid_.end())
        return tracks;
    // Collected before the erase, which destroys the publications.
    for (const auto& publication : it->second.publications)
        tracks.push_back(publication.sid);
    bySid_.erase(it);
    std::erase(order_, sid);
    for (auto& [_, other] : bySid_) {
        for (const auto& track : tracks)
            other.subscriptions.erase(track);
    }
    return tracks;
}

std::size_t FrontRoom::publicationCount() const {
    std::size_t count = 0;
    for (const auto& [_, participant] : bySid_)
        count += participant.publications.size();
    return count;
}

std::expected<std::string, FrontRoom::Refusal> FrontRoom::addPublication(
    const std::string& participantSid, FrontPublication publication) {
    auto* owner = participant(participantSid);
    if (owner == nullptr)
        return std::unexpected(Refusal::notFound);
    // Two limits hold at once: 4 for the session and 32 for the room, so a session with none can
    // still be refused.
    if (owner->publications.size() >= publicationsPerSession ||
        publicationCount() >= publicationLimit)
        return std::unexpected(Refusal::capacity);
    // A SID the caller minted (the feed of a connection published before its tracks) is kept.
    if (publication.sid.empty())
        publication.sid = makeSID("TR_");
    owner->publications.push_back(publication);
    return publication.sid;
}

bool FrontRoom::removePublication(const std::string& participantSid, const std::string& trackSid) {
    auto* owner = participant(participantSid);
    if (owner == nullptr)
        return false;
    // Looks among this participant's publications alone: the SID of somebody else's track erases
    // nothing, and the subscriptions to it stay.
    const auto erased =
        std::erase_if(owner->publications, [&](const auto& p) { return p.sid == trackSid; });
    if (erased == 0)
        return false;
    for (auto& [_, other] : bySid_)
        other.subscriptions.erase(trackSid);
    return true;
}

std::expected<void, FrontRoom::Refusal> FrontRoom::setMetadata(const std::string& participantSid,
                                                               std::string metadata) {
    auto* owner = participant(participantSid);
    if (owner == nullptr)
        return std::unexpected(Refusal::notFound);
    // Counted in bytes; 4096 still pass, and a refusal keeps the old metadata.
    if (metadata.size() > metadataLimit)
        return std::unexpected(Refusal::tooLarge);
    owner->metadata = std::move(metadata);
    return {};
}

std::vector<std::string> FrontRoom::recipients(const FrontDataPacket& packet) const {
    std::vector<std::string> out;
    if (packet.topic == stateTopic && packet.fromIdentity != receiverIdentity)
        return out;
    // Control messages go to the receiver whatever destinations they name.
    const bool controlToReceiver =
        packet.topic == controlTopic && packet.fromIdentity != receiverIdentity;
    for (const auto& sid : order_) {
        // The sender gets nothing back, even when it names itself.
        if (sid == packet.fromSid)
            continue;
        const auto& p = bySid_.at(sid);
        bool wanted = false;
        if (controlToReceiver) {
            wanted = p.identity == receiverIdentity;
        } else if (packet.destinations.empty()) {
            wanted = true;
        } else {
            // The walk is over participants, so one named by both identity and SID still gets the
            // packet once.
            wanted = std::ranges::any_of(packet.destinations, [&](const std::string& d) {
                return d == p.identity || d == p.sid;
            });
        }
        if (wanted)
            out.push_back(sid);
    }
    return out;
}

// The pointer stays good while others join or leave, and ends with the removal of this
// participant.
FrontParticipant* FrontRoom::participant(const std::string& sid) {
    const auto it = bySid_.find(sid);
    return it == bySid_.end() ? nullptr : &it->second;
}

const FrontParticipant* FrontRoom::participant(const std::string& sid) const {
    const auto it = bySid_.find(sid);
    return it == bySid_.end() ? nullptr : &it->second;
}

std::optional<std::pair<std::string, FrontPublication*>> FrontRoom::publication(
    const std::string& trackSid) {
    // Searches through all participants. The returned pointer leads into the publisher's list, so
    // adding or removing a publication there can invalidate it.
    for (auto& [sid, participant] : bySid_) {
        for (auto& publication : participant.publications) {
            if (publication.sid == trackSid)
                return std::pair{sid, &publication};
        }
    }
    return std::nullopt;
}

std::vector<std::string> FrontRoom::sidsOfIdentity(const std::string& identity) const {
    std::vector<std::string> out;
    for (const auto& sid : order_) {
        if (bySid_.at(sid).identity == identity)
            out.push_back(sid);
    }
    return out;
}

std::vector<const FrontParticipant*> FrontRoom::participants() const {
    std::vector<const FrontParticipant*> out;
    for (const auto& sid : order_)
        out.push_back(&bySid_.at(sid));
    return out;
}

}  // namespace lumetra
