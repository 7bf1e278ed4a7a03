/*
 * Lists and removes a room's participants over HTTP and turns each answer into a value or a
 * RoomServiceError. Both calls build their request with makeAdminRequest, hand it to the transport
 * given at construction and judge status and body in its callback. With loopbackTransport the
 * blocking POST runs on a worker queue and the completion on the main queue. Address, credentials
 * and clock are functions called again for each request, so a changed port or renewed credentials
 * count from the next call.
 */
#include "RoomFront/RoomServiceClient.h"

#include "Pairing/RoomAccessToken.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "RoomFront/SignalingFront.h"

#include <nlohmann/json.hpp>

namespace lumetra {

// The http kind speaks through status and the transport kind through message. The switch has no
// default, so a compiler that warns about unhandled enumerators points here when a kind is added.
std::string RoomServiceError::description() const {
    switch (kind) {
        case Kind::http:
            return "room service answered HTTP " + std::to_string(status);
        case Kind::invalidResponse:
            return "room service answer was not readable";
        case Kind::transport:
            return "room service unreachable: " + message;
    }
    return message;
}

RoomServiceClient::RoomServiceClient(BaseURL baseURL, Credentials credentials, Transport transport,
                                     std::function<std::chrono::system_clock::time_point()> now)
    : baseURL_(std::move(baseURL)),
      credentials_(std::move(credentials)),
      transport_(std::move(transport)),
      now_(std::move(now)) {}

// Wraps the fixed address in a function, so that requests have one way of asking for it.
RoomServiceClient::RoomServiceClient(std::string baseURL, Credentials credentials,
                                     Transport transport,
                                     std::function<std::chrono::system_clock::time_point()> now)
    : RoomServiceClient(BaseURL([url = std::move(baseURL)] { return url; }), std::move(credentials),
                        std::move(transport), std::move(now)) {}

std::shared_ptr<RoomServiceClient> RoomServiceClient::makeDefault(
    std::shared_ptr<MainQueue> mainQueue, Port port) {
    // One worker for the process: clients made here share it, so their requests run one after
    // another and a slow one holds back those behind it.
    static auto worker = std::make_shared<SerialQueue>("lumetra.room.service");
    return std::make_shared<RoomServiceClient>(
        BaseURL([port = std::move(port)] {
            return "http://127.0.0.1:" +
                   std::to_string(port ? port() : SignalingFront::defaultPort);
        }),
        [] { return ServerConfig::credentials(); },
        loopbackTransport(worker, std::move(mainQueue)));
}

RoomServiceClient::Transport RoomServiceClient::loopbackTransport(
    std::shared_ptr<SerialQueue> worker, std::shared_ptr<MainQueue> mainQueue) {
    // The completion is carried through both queues and called once, with a response or with a
    // transport error.
    return [worker, mainQueue](Request request, auto completion) {
        worker->async([request = std::move(request), completion = std::move(completion),
                       mainQueue]() mutable {
            LoopbackHTTPClient client;
            client.timeoutSeconds = request.timeout;
            client.maxBytes = 1024 * 1024;
            std::vector<std::string> headers;
            for (const auto& [name, value] : request.headers) {
                // The client sets the JSON content type itself.
                if (name != "Content-Type")
                    headers.push_back(name + ": " + value);
            }
            // Blocks the worker, which is why this does not run on the main thread. A response is
            // passed on whatever its status; the callers judge that.
            const auto response = client.post(request.url, request.body, headers);
            mainQueue->post([response, completion = std::move(completion)] {
                if (!response) {
                    completion(std::unexpected(RoomServiceError{RoomServiceError::Kind::transport,
                                                                0, "no answer in time"}));
                    return;
                }
                completion(Response{response->status, response->body});
            });
        });
    };
}

RoomServiceClient::Request RoomServiceClient::makeAdminRequest(
    const std::string& path, const std::string& room,
    const std::vector<std::pair<std::string, std::string>>& body) const {
    // The token is made for this one room, which the front compares with the room named in the
    // body.
    const auto token = RoomAccessToken::adminToken(credentials_(), room, now_());
    nlohmann::json object = nlohmann::json::object();
    // Values go in as JSON strings and dump escapes them, so an identity with a quote in it still
    // gives a valid body.
    for (const auto& [key, value] : body)
        object[key] = value;
    return Request{baseURL_() + path,
                   {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                   object.dump(),
                   5};
}

// A 404 means the front does not have the room, which counts as nobody in it. A success status
// with an unreadable body is an error, but an object without a participants array is an empty
// list.
std::expected<std::vector<std::string>, RoomServiceError> RoomServiceClient::parseList(
    const Response& response) {
    if (response.status == 404)
        return std::vector<std::string>{};
    if (response.status < 200 || response.status > 299)
        return std::unexpected(RoomServiceError{RoomServiceError::Kind::http, response.status, ""});
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::unexpected(RoomServiceError{RoomServiceError::Kind::invalidResponse, 0, ""});
    std::vector<std::string> identities;
    const auto participants = json.find("participants");
    if (participants == json.end() || !participants->is_array())
        return identities;
    // One entry that is not an object makes the whole list empty, even if the others are good;
    // hence a pass of its own before anything is collected.
    for (const auto& entry : *participants) {
        if (!entry.is_object())
            return std::vector<std::string>{};
    }
    // An entry without a string identity is left out and the rest stay.
    for (const auto& entry : *participants) {
        const auto identity = entry.find("identity");
        if (identity != entry.end() && identity->is_string())
            identities.push_back(identity->get<std::string>());
    }
    return identities;
}

void RoomServiceClient::listParticipants(const std::string& room, ListCompletion completion) {
    transport_(makeAdminRequest(listPath, room, {{"room", room}}),
               [completion = std::move(completion)](auto response) {
                   if (!response) {
                       completion(std::unexpected(response.error()));
                       return;
                   }
                   completion(parseList(*response));
               });
}

void RoomServiceClient::removeParticipant(const std::string& room, const std::string& identity,
                                          RemoveCompletion completion) {
    transport_(
        makeAdminRequest(removePath, room, {{"room", room}, {"identity", identity}}),
        [completion = std::move(completion)](auto response) {
            if (!response) {
                completion(std::unexpected(response.error()));
                return;
            }
            // A 404 counts as done: the participant or the room is gone, which is what the caller
            // wanted. So a repeated removal succeeds.
            const long status = response->status;
            if ((status >= 200 && status <= 299) || status == 404) {
                completion({});
                return;
            }
            completion(std::unexpected(RoomServiceError{RoomServiceError::Kind::http, status, ""}));
        });
}

}  // namespace lumetra
