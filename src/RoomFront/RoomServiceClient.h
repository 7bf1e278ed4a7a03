#pragma once

#include "MediaServer/ServerCredentials.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

class MainQueue;
class SerialQueue;

struct RoomServiceError {
    enum class Kind {
        // The server answered with a status the call does not accept.
        http,
        // A success answer of ListParticipants that is not a JSON object.
        invalidResponse,
        // No HTTP answer at all (refused, timed out); the transport's description.
        transport,
    };
    Kind kind = Kind::transport;
    long status = 0;
    std::string message;

    std::string description() const;
    bool operator==(const RoomServiceError&) const = default;
};

// Room administration as the receiver holds it. Completions run on the main thread.
class RoomParticipantRemoving {
public:
    using RemoveCompletion = std::function<void(std::expected<void, RoomServiceError>)>;
    using ListCompletion =
        std::function<void(std::expected<std::vector<std::string>, RoomServiceError>)>;
    virtual ~RoomParticipantRemoving() = default;
    virtual void removeParticipant(const std::string& room, const std::string& identity,
                                   RemoveCompletion completion) = 0;
    virtual void listParticipants(const std::string& room, ListCompletion completion) = 0;
};

// The Twirp room service of the front on this computer's loopback, with a fresh 60 s admin
// token per request. Called on the main thread; the default transport posts on a worker queue and
// answers on the main queue.
class RoomServiceClient final : public RoomParticipantRemoving {
public:
    struct Request {
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        double timeout = 5;
    };
    struct Response {
        long status = 0;
        std::string body;
    };
    using Transport = std::function<void(
        Request, std::function<void(std::expected<Response, RoomServiceError>)>)>;
    using Credentials = std::function<ServerCredentials()>;

    static constexpr const char* listPath = "/twirp/livekit.RoomService/ListParticipants";
    static constexpr const char* removePath = "/twirp/livekit.RoomService/RemoveParticipant";

    // The service's address ("http://host:port"), read at each request.
    using BaseURL = std::function<std::string()>;
    // The port of the front on this computer's loopback, read at each request.
    using Port = std::function<std::uint16_t()>;

    RoomServiceClient(BaseURL baseURL, Credentials credentials, Transport transport,
                      std::function<std::chrono::system_clock::time_point()> now =
                          &std::chrono::system_clock::now);
    RoomServiceClient(std::string baseURL, Credentials credentials, Transport transport,
                      std::function<std::chrono::system_clock::time_point()> now =
                          &std::chrono::system_clock::now);

    // http://127.0.0.1 at the port (none: the front's default port) with
    // ServerConfig.credentials and the loopback client.
    static std::shared_ptr<RoomServiceClient> makeDefault(std::shared_ptr<MainQueue> mainQueue,
                                                          Port port = {});
    // The loopback client's POST on the worker, its result posted to the main queue.
    static Transport loopbackTransport(std::shared_ptr<SerialQueue> worker,
                                       std::shared_ptr<MainQueue> mainQueue);

    void removeParticipant(const std::string& room, const std::string& identity,
                           RemoveCompletion completion) override;
    void listParticipants(const std::string& room, ListCompletion completion) override;

    Request makeAdminRequest(const std::string& path, const std::string& room,
                             const std::vector<std::pair<std::string, std::string>>& body) const;

    // ListParticipants' answer body read as the client reads it.
    static std::expected<std::vector<std::string>, RoomServiceError> parseList(
        const Response& response);

private:
    BaseURL baseURL_;
    Credentials credentials_;
    Transport transport_;
    std::function<std::chrono::system_clock::time_point()> now_;
};

}  // namespace lumetra
