#pragma once

#include "Receiver/RoomClient.h"

#include <functional>
#include <memory>
#include <string_view>

namespace lumetra {

// The application's room client over the signalling front: the front's JSON protocol on a
// WebSocket to "ws://host:port/rtc" (a real dial with the token, as any client makes it; the
// server's bare address "ws://host:port" dials the same), one webrtcbin subscriber per subscribed
// publication, adaptive-stream layer requests from the renderers' asked sizes, and its own repair
// of a dropped socket, resumed with the front's resume key. Events and completions come on the
// client's network queue, one at a time and in order; frames come on the decoders' threads. Any
// thread.
class FrontRoomClient final : public RoomClient {
public:
    struct Configuration {
        RoomClientOptions options;
        // Seconds between looks at the sizes the renderers ask for.
        double adaptiveStreamInterval = 0.5;
        // Seconds between statistics reports of a track whose reporting is on.
        double statisticsInterval = 1;
        // Runs done (on any thread) once the peers' elements are ready to be made: GStreamer
        // started, its plugins loaded, the DTLS certificate made. A subscription is asked of
        // the front only then, so that its deadline counts from when the other side could
        // answer. Empty: the process-wide preparation, begun when the first client is made.
        std::function<void(std::function<void()> done)> whenPeersPrepared;
    };

    static constexpr std::string_view subprotocol = "lumetra-room.1";
    static constexpr VideoSize initialStreamSize{1920, 1080};

    FrontRoomClient();
    explicit FrontRoomClient(Configuration configuration);
    // Ends the session and every subscription; pending completions fail.
    ~FrontRoomClient() override;
    FrontRoomClient(const FrontRoomClient&) = delete;
    FrontRoomClient& operator=(const FrontRoomClient&) = delete;

    static RoomClientFactory factory();

    void setDelegate(std::shared_ptr<RoomClientDelegate> delegate) override;
    void connect(const std::string& url, const std::string& token,
                 const RoomConnectOptions& options, Completion completion) override;
    void disconnect(std::function<void()> completion) override;
    RoomConnectionState connectionState() const override;
    std::vector<RemoteParticipantSnapshot> remoteParticipants() const override;
    void setSubscribed(const std::string& publicationSID, bool subscribed,
                       Completion completion) override;
    void publishData(std::vector<std::uint8_t> bytes, const RoomDataPublishOptions& options,
                     Completion completion) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra
