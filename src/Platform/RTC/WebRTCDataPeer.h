#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace lumetra {

// An offering WebRTC peer that carries data only, over GStreamer's webrtcbin: two data channels
// made before the offer, "_reliable" (ordered) and "_lossy" (unordered, no retransmission);
// only host candidates, no ICE servers, UPnP off. Candidates, states and messages come on
// GStreamer's threads; none comes once close has returned.
class WebRTCDataPeer {
public:
    enum class State { connecting, connected, failed, closed };

    static constexpr const char* reliableLabel = "_reliable";
    static constexpr const char* lossyLabel = "_lossy";

    struct Callbacks {
        // A local candidate for the media section; the empty text ends the candidates.
        std::function<void(unsigned mline, const std::string& candidate)> onCandidate;
        std::function<void(State state, const std::string& reason)> onState;
        // A channel is open: sends on it go from now on.
        std::function<void(bool reliable)> onOpen;
        // A binary message the other side sent on one of the channels.
        std::function<void(bool reliable, const std::string& bytes)> onMessage;
    };
    using SDPCompletion = std::function<void(std::expected<std::string, std::string> sdp)>;

    // Fails when GStreamer or one of the elements is missing.
    static std::expected<std::unique_ptr<WebRTCDataPeer>, std::string> make(Callbacks callbacks);
    ~WebRTCDataPeer();
    WebRTCDataPeer(const WebRTCDataPeer&) = delete;
    WebRTCDataPeer& operator=(const WebRTCDataPeer&) = delete;

    // Makes the offer and sets it; the completion gets its SDP or the error.
    void offer(SDPCompletion completion);
    // The other side's answer; false when it is no SDP.
    bool setAnswer(const std::string& answer);
    void addRemoteCandidate(unsigned mline, const std::string& candidate);
    // Sends bytes as one binary message on the channel; false (nothing sent) while it is not open.
    bool send(bool reliable, const std::string& bytes);
    // Stops the pipeline; blocks until GStreamer's threads have let go.
    void close();

    struct Impl;

private:
    explicit WebRTCDataPeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra
