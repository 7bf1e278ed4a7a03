#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// One simulcast layer as the publisher announced it; quality 0 (low) to 2 (high).
struct FrontVideoLayer {
    int quality = 0;
    int width = 0;
    int height = 0;
    int bitrate = 0;

    bool operator==(const FrontVideoLayer&) const = default;
};

struct FrontPublication {
    std::string sid;
    std::string kind = "video";
    std::string source = "camera";
    bool muted = false;
    int width = 0;
    int height = 0;
    bool simulcast = false;
    std::vector<FrontVideoLayer> layers;
    std::string codec;
    // Announced to the room once its media is up.
    bool announced = false;

    bool operator==(const FrontPublication&) const = default;
};

struct FrontParticipant {
    std::string identity;
    std::string sid;
    std::string metadata;
    std::string resumeKey;
    std::vector<FrontPublication> publications;
    // Publication SIDs this participant receives.
    std::set<std::string> subscriptions;
};

struct FrontDataPacket {
    std::string topic;
    std::string payload;
    std::vector<std::string> destinations;
    bool reliable = true;
    // The sender's verified identity and SID, never what the client wrote.
    std::string fromIdentity;
    std::string fromSid;
};

// The one room of the front: participants, publications, subscriptions and the routing of data.
// Holds no JSON and no sockets. Not thread safe: the front calls it from its queue.
class FrontRoom {
public:
    static constexpr std::size_t sessionLimit = 64;
    static constexpr std::size_t publicationLimit = 32;
    static constexpr std::size_t publicationsPerSession = 4;
    static constexpr std::size_t metadataLimit = 4096;
    static constexpr const char* controlTopic = "lumetra-control";
    // The stage's state, which only the receiver publishes.
    static constexpr const char* stateTopic = "lumetra-state";
    static constexpr const char* receiverIdentity = "mac-receiver";

    enum class Refusal { capacity, tooLarge, notFound };

    explicit FrontRoom(std::string name);

    const std::string& name() const { return name_; }
    const std::string& sid() const { return sid_; }

    struct Joined {
        std::string sid;
        // The older session of the same identity, which the caller ends after announcing the new.
        std::optional<std::string> replacedSid;
    };
    std::expected<Joined, Refusal> join(const std::string& identity);
    // Forgets the participant and its publications; every subscription to them goes too. Answers
    // the publication SIDs removed.
    std::vector<std::string> remove(const std::string& sid);

    // Mints the publication's SID unless it has one; answers the SID.
    std::expected<std::string, Refusal> addPublication(const std::string& participantSid,
                                                       FrontPublication publication);
    bool removePublication(const std::string& participantSid, const std::string& trackSid);
    std::expected<void, Refusal> setMetadata(const std::string& participantSid,
                                             std::string metadata);

    // Who receives a packet: its destinations (identities or SIDs) or, when empty, everyone but
    // the sender; the control topic from anyone but the receiver goes to the receiver only, and
    // the state topic from anyone but the receiver to no one.
    std::vector<std::string> recipients(const FrontDataPacket& packet) const;

    FrontParticipant* participant(const std::string& sid);
    const FrontParticipant* participant(const std::string& sid) const;
    // The publication and its publisher's SID.
    std::optional<std::pair<std::string, FrontPublication*>> publication(
        const std::string& trackSid);
    std::vector<std::string> sidsOfIdentity(const std::string& identity) const;
    // In join order.
    std::vector<const FrontParticipant*> participants() const;
    std::size_t publicationCount() const;

    // A prefix and 12 random base62 characters ("RM_", "PA_", "TR_").
    static std::string makeSID(const char* prefix);

private:
    std::string name_;
    std::string sid_;
    std::map<std::string, FrontParticipant> bySid_;
    std::vector<std::string> order_;
};

}  // namespace lumetra
