#include "MediaServer/RoomServiceClient.h"
#include "Pairing/JWTSigner.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/RoomReceiver.h"

#include <algorithm>
#include <cctype>

namespace lumetra {

std::string RoomReceiver::mintToken(const std::string& identity, bool canPublish,
                                    bool canSubscribe) const {
    RoomAccessToken::Grants grants{
        .room = roomName, .canPublish = canPublish, .canSubscribe = canSubscribe};
    return RoomAccessToken::sign(credentials(),
                                 {identity, RoomAccessToken::issuedAtOf(wallClock()),
                                  RoomAccessToken::pairedLifetime, std::move(grants)});
}

std::optional<PairingRenewal::Renewed> RoomReceiver::renewPairingToken(
    const std::string& bearer) const {
    const auto keys = credentials();
    const auto now = wallClock();
    const auto verified = JWTSigner::verify(bearer, keys.apiKey, keys.apiSecret, now, 10);
    if (!verified || verified->room != roomName || !verified->identity.starts_with("camera-"))
        return std::nullopt;
    const auto& identity = verified->identity;
    if (store->blockedIdentities().contains(identity) || !store->isNativeIdentity(identity))
        return std::nullopt;
    const auto iat = RoomAccessToken::issuedAtOf(now);
    PairingRenewal::Renewed renewed;
    renewed.identity = identity;
    renewed.token = RoomAccessToken::sign(keys, {identity, iat, RoomAccessToken::pairedLifetime,
                                                 RoomAccessToken::phoneGrants(roomName)});
    renewed.expiresAt = iat + RoomAccessToken::pairedLifetime;
    if (webCameraCertificateFingerprint) {
        std::string fp;
        for (const char c : *webCameraCertificateFingerprint) {
            if (c != ':')
                fp += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        renewed.fp = fp;
    }
    if (webCameraSPKI) {
        std::string spki = *webCameraSPKI;
        std::ranges::transform(spki, spki.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        renewed.spki = spki;
    }
    return renewed;
}

void RoomReceiver::renewPairingTokenEvictingStale(
    const std::string& bearer, bool rejoin,
    std::function<void(std::optional<PairingRenewal::Renewed>)> completion) {
    auto renewed = renewPairingToken(bearer);
    if (!renewed) {
        completion(std::nullopt);
        return;
    }
    const auto recorded = participantSIDsByIdentity.find(renewed->identity);
    if (!rejoin || recorded == participantSIDsByIdentity.end() || recorded->second.empty() ||
        !roomAdmin) {
        completion(std::move(renewed));
        return;
    }
    auto queue = mainQueue_;
    RejoinEviction::Sleep timers =
        evictionSleep ? evictionSleep : [queue](double seconds, std::function<void()> work) {
            queue->postAfter(seconds, std::move(work));
        };
    RejoinEviction::Now clock = evictionNow ? evictionNow : [queue] { return queue->now(); };
    RejoinEviction::Parameters parameters{
        renewed->identity, recorded->second, true, roomName, 2.0, 0.2};
    RejoinEviction::perform(std::move(parameters), roomAdmin, timers, timers, clock, *eventLog_,
                            [renewed = std::move(*renewed),
                             completion = std::move(completion)](bool) { completion(renewed); });
}

}  // namespace lumetra
