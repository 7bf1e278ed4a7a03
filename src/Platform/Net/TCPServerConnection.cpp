/*
 * Starts an accepted connection on its stream's strand: a plain one reports ready at once, one
 * under TLS after the server side of the handshake, whose error fails the stream.
 */
#include "Platform/Net/TCPServerConnection.h"

#include "Platform/Net/TCPStream.h"

namespace lumetra {

void TCPServerConnection::start() {
    asio::post(stream_->strand, [stream = stream_] {
        if (stream->started || stream->cancelled) {
            return;
        }
        stream->started = true;
        if (!stream->tls) {
            stream->becomeReady();
            return;
        }
        stream->tls->async_handshake(asio::ssl::stream_base::server,
                                     [stream](const asio::error_code& error) {
                                         // A cancel during the handshake has already reported its
                                         // state, and becomeReady does not check for it: going on
                                         // would report ready after cancelled.
                                         if (stream->cancelled) {
                                             return;
                                         }
                                         if (error) {
                                             stream->fail("TLS handshake: " + error.message());
                                             return;
                                         }
                                         stream->becomeReady();
                                     });
    });
}

}  // namespace lumetra
