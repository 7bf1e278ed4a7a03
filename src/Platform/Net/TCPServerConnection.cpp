#include "Platform/Net/TCPServerConnection.h"

#include "Platform/Net/TCPStream.h"

namespace lumetra {

void TCPServerConnection::start() {
    asio::post(stream_->strand, [stream = stream_] {
        if (stream->started || stream->cancelled) {
            return;
        }
        stream->started = true;
        stream->becomeReady();
    });
}

}  // namespace lumetra
