/*
 * Signs room tokens and exchanges a phone's token for its successor. Minting only reads the stored
 * generation, while a renewal advances it, which retires the token that was presented. The
 * evicting variant runs the plain renewal first and delays only the answer, until the old
 * session's eviction has finished.
 */
#include "Receiver/RoomTokens.h"

#include "Pairing/JWTSigner.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/RoomAccessToken.h"
#include "RoomFront/RoomServiceClient.h"

#include <algorithm>
#include <cctype>

namespace lumetra {

// Copying Sources copies its references, not what they refer to, so the referenced members must
// outlive this object.
RoomTokens::RoomTokens(Sources sources, std::shared_ptr<MainQueue> mainQueue, EventLog& eventLog)
    : sources_(sources), mainQueue_(std::move(mainQueue)), eventLog_(eventLog) {}

std::string RoomTokens::mint(const std::string& identity, bool canPublish,
                             bool canSubscribe) const {
    RoomAccessToken::Grants grants{
        .room = sources_.roomName, .canPublish = canPublish, .canSubscribe = canSubscribe};
    // A phone's token carries its generation, so that the next renewal can retire it.
    std::optional<std::int64_t> generation;
    if (identity.starts_with("camera-"))
        generation = sources_.store->tokenGeneration(identity);
    return RoomAccessToken::sign(sources_.credentials(),
                                 {identity, RoomAccessToken::issuedAtOf(sources_.wallClock()),
                                  RoomAccessToken::pairedLifetime, std::move(grants), generation});
}

// The checks all come before the generation is advanced, so a refused token leaves the stored
// generation as it was.
PairingRenewal::Result RoomTokens::renew(const std::string& bearer) const {
    const auto& store = sources_.store;
    const auto& roomName = sources_.roomName;
    const auto keys = sources_.credentials();
    const auto now = sources_.wallClock();
    const auto verified = JWTSigner::verify(bearer, keys.apiKey, keys.apiSecret, now, 10);
    if (!verified)
        return std::unexpected(std::string(JWTSigner::description(verified.error())));
    if (verified->room != roomName)
        return std::unexpected("token is for another room");
    const auto& identity = verified->identity;
    if (!identity.starts_with("camera-") || !store->isNativeIdentity(identity))
        return std::unexpected("not a paired phone");
    if (store->blockedIdentities().contains(identity))
        return std::unexpected("camera is blocked");
    // A generation above the stored one is a token of ours whose renewal's save was lost.
    const auto current = store->tokenGeneration(identity);
    // With 4 stored, a token of generation 3 is refused, while 4 and 6 pass. The token's own
    // generation is handed to the store below, so that the advance can take a higher one into
    // account.
    if (verified->generation < current)
        return std::unexpected("token was renewed");
    const auto generation = store->advanceTokenGeneration(identity, verified->generation);
    const auto iat = RoomAccessToken::issuedAtOf(now);
    PairingRenewal::Renewed renewed;
    renewed.identity = identity;
    renewed.token =
        RoomAccessToken::sign(keys, {identity, iat, RoomAccessToken::pairedLifetime,
                                     RoomAccessToken::phoneGrants(roomName), generation});
    // The same iat went into the token, so the reported expiry matches the signed one.
    renewed.expiresAt = iat + RoomAccessToken::pairedLifetime;
    if (sources_.fingerprint) {
        std::string fp;
        for (const char c : *sources_.fingerprint) {
            // Colons are dropped and letters raised, so "ab:0c" becomes "AB0C". The cast is needed
            // because toupper is undefined for negative char values.
            if (c != ':')
                fp += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        renewed.fp = fp;
    }
    if (sources_.spki) {
        std::string spki = *sources_.spki;
        std::ranges::transform(spki, spki.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        renewed.spki = spki;
    }
    return renewed;
}

void RoomTokens::renewEvictingStale(const std::string& bearer, bool rejoin,
                                    std::function<void(PairingRenewal::Result)> completion) {
    auto renewed = renew(bearer);
    // A refused token ends here, before any session is touched.
    if (!renewed) {
        completion(std::move(renewed));
        return;
    }
    // Without a rejoin, a non-empty recorded session or a room admin there is nothing to evict,
    // and completion runs before this call returns.
    const auto recorded = sources_.sessions.find(renewed->identity);
    if (!rejoin || recorded == sources_.sessions.end() || recorded->second.empty() ||
        !sources_.roomAdmin) {
        completion(std::move(renewed));
        return;
    }
    // The default timers hold the queue itself rather than this object.
    auto queue = mainQueue_;
    RejoinEviction::Sleep timers =
        evictionSleep ? evictionSleep : [queue](double seconds, std::function<void()> work) {
            queue->postAfter(seconds, std::move(work));
        };
    RejoinEviction::Now clock = evictionNow ? evictionNow : [queue] { return queue->now(); };
    // The identity is copied here, before the callback's capture below moves the renewal away.
    RejoinEviction::Parameters parameters{
        renewed->identity, recorded->second, true, sources_.roomName, 2.0, 0.2};
    RejoinEviction::perform(std::move(parameters), sources_.roomAdmin, timers, timers, clock,
                            eventLog_,
                            [renewed = std::move(*renewed),
                             completion = std::move(completion)](bool) { completion(renewed); });
}

}  // namespace lumetra
