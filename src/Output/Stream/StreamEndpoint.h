#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

// Where a stream goes: an RTMP or RTMPS ingest server and the application on it. The stream
// key is never part of it.
struct StreamEndpoint {
    bool useTLS = false;
    std::string host;
    std::uint16_t port = 1935;
    std::string app;

    // The URL announced in the connect command: "rtmp[s]://host:port/app", query included.
    std::string tcUrl() const;
    // The same cut before the first "?" of app: the only form that may be logged or shown.
    std::string redacted() const;
    std::string description() const { return redacted(); }

    friend bool operator==(const StreamEndpoint&, const StreamEndpoint&) = default;
};

}  // namespace lumetra
