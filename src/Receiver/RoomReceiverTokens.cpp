/*
 * Signs room access tokens with the receiver's credentials and renews those of paired phones. A
 * renewal verifies the old token, advances the phone's generation in the store and signs a token
 * that carries the new generation. The evicting variant wraps that renewal and, for a phone that
 * rejoins, has its recorded participant evicted before the result is handed on.
 */
#include "Pairing/JWTSigner.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/RoomServiceClient.h"

#include <algorithm>
#include <cctype>

namespace lumetra {

// Uses the stored generation as it stands and does not advance it. Identities without the
// "camera-" prefix get a token with no generation; for the others the store must be set.
std::string RoomReceiver::mintToken(const std::string& identity, bool canPublish,
                                    bool canSubscribe) const {
    RoomAccessToken::Grants grants{
        .room = roomName, .canPublish = canPublish, .canSubscribe = canSubscribe};
    // A phone's token carries its generation, so that the next renewal can retire it.
    std::optional<std::int64_t> generation;
    if (identity.starts_with("camera-"))
        generation = store->tokenGeneration(identity);
    return RoomAccessToken::sign(credentials(),
                                 {identity, RoomAccessToken::issuedAtOf(wallClock()),
                                  RoomAccessToken::pairedLifetime, std::move(grants), generation});
}

PairingRenewal::Result RoomReceiver::renewPairingToken(const std::string& bearer) const {
    const auto keys = credentials();
    // One reading of the clock serves both the verification and the new token's issue time.
    const auto now = wallClock();
    const auto verified = JWTSigner::verify(bearer, keys.apiKey, keys.apiSecret, now, 10);
    if (!verified)
        return std::unexpected(std::string(JWTSigner::description(verified.error())));
    if (verified->room != roomName)
        return std::unexpected("token is for another room");
    // The identity comes out of the verified token, so the checks from here on need the signature
    // check to have passed.
    const auto& identity = verified->identity;
    if (!identity.starts_with("camera-") || !store->isNativeIdentity(identity))
        return std::unexpected("not a paired phone");
    if (store->blockedIdentities().contains(identity))
        return std::unexpected("camera is blocked");
    // A generation above the stored one is a token of ours whose renewal's save was lost.
    const auto current = store->tokenGeneration(identity);
    // With 3 stored, a token of generation 2 is refused, while 3 or 5 goes on to be renewed.
    if (verified->generation < current)
        return std::unexpected("token was renewed");
    // Has to come before signing, because the new token carries the generation returned here.
    const auto generation = store->advanceTokenGeneration(identity, verified->generation);
    const auto iat = RoomAccessToken::issuedAtOf(now);
    PairingRenewal::Renewed renewed;
    renewed.identity = identity;
    renewed.token =
        RoomAccessToken::sign(keys, {identity, iat, RoomAccessToken::pairedLifetime,
                                     RoomAccessToken::phoneGrants(roomName), generation});
    renewed.expiresAt = iat + RoomAccessToken::pairedLifetime;
    if (webCameraTLS_.fingerprint) {
        std::string fp;
        // "ab:0c" becomes "AB0C". The cast to unsigned char is needed because toupper is undefined
        // for negative values.
        for (const char c : *webCameraTLS_.fingerprint) {
            if (c != ':')
                fp += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        renewed.fp = fp;
    }
    if (webCameraTLS_.spki) {
        std::string spki = *webCameraTLS_.spki;
        std::ranges::transform(spki, spki.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        renewed.spki = spki;
    }
    return renewed;
}

void RoomReceiver::renewPairingTokenEvictingStale(
    const std::string& bearer, bool rejoin,
    std::function<void(PairingRenewal::Result)> completion) {
    auto renewed = renewPairingToken(bearer);
    if (!renewed) {
        completion(std::move(renewed));
        return;
    }
    const auto recorded = participantSIDsByIdentity.find(renewed->identity);
    // With no rejoin, no recorded session or no room admin there is nothing to evict, and the
    // caller gets its token at once.
    if (!rejoin || recorded == participantSIDsByIdentity.end() || recorded->second.empty() ||
        !roomAdmin) {
        completion(std::move(renewed));
        return;
    }
    auto queue = mainQueue_;
    // The main queue supplies the timer and the clock unless replacements were set; its pointer is
    // copied so that the callbacks do not need the receiver.
    RejoinEviction::Sleep timers =
        evictionSleep ? evictionSleep : [queue](double seconds, std::function<void()> work) {
            queue->postAfter(seconds, std::move(work));
        };
    RejoinEviction::Now clock = evictionNow ? evictionNow : [queue] { return queue->now(); };
    RejoinEviction::Parameters parameters{
        renewed->identity, recorded->second, true, roomName, 2.0, 0.2};
    // The eviction's outcome is ignored: the token has been renewed already, so the caller
    // receives it either way.
    RejoinEviction::perform(std::move(parameters), roomAdmin, timers, timers, clock, *eventLog_,
                            [renewed = std::move(*renewed),
                             completion = std::move(completion)](bool) { completion(renewed); });
}

}  // namespace lumetra
