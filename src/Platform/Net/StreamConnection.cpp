/*
 * Forwards each call to the shared TCPStream by posting it to the stream's strand, so callers on
 * any thread touch its state without a lock. The posted tasks hold the stream themselves, which
 * lets it outlive this object.
 */
#include "Platform/Net/StreamConnection.h"

#include "Platform/Net/TCPStream.h"

namespace lumetra {

StreamConnection::~StreamConnection() {
    // A lingering stream ends by itself.
    asio::post(stream_->strand, [stream = stream_] {
        // The flag is read on the strand, not in the destructor itself, so that a
        // closeAfterSending posted just before has already set it.
        if (!stream->lingering) {
            stream->cancel();
        }
    });
}

void StreamConnection::setStateHandler(StateHandler handler) {
    asio::post(stream_->strand, [stream = stream_, handler = std::move(handler)]() mutable {
        stream->stateHandler = std::move(handler);
    });
}

void StreamConnection::receive(std::size_t, std::size_t maximum, ReceiveHandler handler) {
    asio::post(stream_->strand,
               [stream = stream_, maximum, handler = std::move(handler)]() mutable {
                   stream->receive(maximum, std::move(handler));
               });
}

void StreamConnection::send(std::vector<std::uint8_t> bytes, SendHandler completion) {
    asio::post(stream_->strand, [stream = stream_, bytes = std::move(bytes),
                                 completion = std::move(completion)]() mutable {
        stream->send(std::move(bytes), std::move(completion));
    });
}

void StreamConnection::cancel() {
    asio::post(stream_->strand, [stream = stream_] { stream->cancel(); });
}

void StreamConnection::closeAfterSending(double seconds) {
    asio::post(stream_->strand, [stream = stream_, seconds] { stream->linger(seconds); });
}

void StreamConnection::limitSends(std::size_t messages, std::size_t bytes) {
    // Both bounds change in one task, so no send is checked against a new one and an old one.
    asio::post(stream_->strand, [stream = stream_, messages, bytes] {
        stream->sendLimitFrames = messages;
        stream->sendLimitBytes = bytes;
    });
}

}  // namespace lumetra
