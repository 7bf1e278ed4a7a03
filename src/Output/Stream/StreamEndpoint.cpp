#include "Output/Stream/StreamEndpoint.h"

namespace lumetra {

std::string StreamEndpoint::tcUrl() const {
    return std::string(useTLS ? "rtmps" : "rtmp") + "://" + host + ":" + std::to_string(port) +
           "/" + app;
}

std::string StreamEndpoint::redacted() const {
    return std::string(useTLS ? "rtmps" : "rtmp") + "://" + host + ":" + std::to_string(port) +
           "/" + app.substr(0, app.find('?'));
}

}  // namespace lumetra
