/*
 * Moves bytes over one TCP socket, plain or under TLS, steered by flags that are only touched on
 * the strand and so need no lock. Sends wait in a queue until becomeReady starts writing; from
 * then on each finished write completes its send and starts the next. fail and cancel raise the
 * same flag first, so the state handler hears of only one of them. linger is the slower end: the
 * queue empties, the write side shuts and reads go on until the peer ends or the timer fires.
 */
#include "Platform/Net/TCPStream.h"

#include <malloc.h>

namespace lumetra {

namespace {
// Dropping this much of a queue at once hands the freed pages back to the system.
constexpr std::size_t trimAfterBytes = 1024 * 1024;
}  // namespace

void TCPStream::report(State state, const std::string& error) {
    if (stateHandler) {
        stateHandler(state, error);
    }
}

void TCPStream::fail(const std::string& error) {
    if (cancelled) {
        return;
    }
    // Raised before any handler runs, so that one calling cancel or send from here finds the
    // stream already ended.
    cancelled = true;
    asio::error_code ignored;
    socket.close(ignored);
    failQueuedSends(error);
    report(State::failed, error);
}

// Completes the sends that were never handed to the socket; the one being written (if any)
// completes through its own handler. Completions may hold this connection: none is kept.
void TCPStream::failQueuedSends(const std::string& error) {
    // Set first: the write in flight stays at the front and later completes with this error even
    // if the socket took all its bytes.
    writeError = error;
    std::deque<std::pair<std::vector<std::uint8_t>, ClientConnection::SendHandler>> unsent;
    std::size_t dropped = 0;
    // Taking from the back and pushing to the front keeps the order. With A being written and B
    // and C behind it, C and then B move over, while A stays because the write still reads its
    // bytes.
    while (sends.size() > (writing ? 1u : 0u)) {
        dropped += sends.back().first.size();
        unsent.push_front(std::move(sends.back()));
        sends.pop_back();
    }
    queuedBytes -= dropped;
    for (auto& [bytes, completion] : unsent) {
        completion(error);  // in the order they were sent
    }
    // The buffers have to be freed before the trim, or their pages could not be given back.
    unsent.clear();
    if (dropped >= trimAfterBytes) {
        malloc_trim(0);
    }
}

void TCPStream::becomeReady() {
    ready = true;
    // Sends queued before this moment go out now. One made inside the handler joins the queue
    // behind them and may start the writing itself; writeNext then does nothing.
    report(State::ready);
    writeNext();
}

void TCPStream::receive(std::size_t maximum, ClientConnection::ReceiveHandler handler) {
    if (cancelled || !ready) {
        handler({}, false, std::string(cancelled ? "cancelled" : "not connected"));
        return;
    }
    // At least one byte, as a read into an empty buffer would complete at once with nothing.
    readBuffer.resize(std::max<std::size_t>(maximum, 1));
    reading = true;
    auto done = [self = shared_from_this(), handler = std::move(handler)](
                    const asio::error_code& error, std::size_t count) {
        // Cleared, and the bytes copied out, before the handler runs: it may call receive again,
        // which resizes the buffer and sets the flag anew.
        self->reading = false;
        std::vector<std::uint8_t> data(self->readBuffer.begin(),
                                       self->readBuffer.begin() + std::ptrdiff_t(count));
        // A TLS peer that drops the connection without close_notify counts as an end of stream,
        // not as an error.
        const bool ended = error == asio::error::eof || error == asio::ssl::error::stream_truncated;
        if (!error || ended) {
            handler(std::move(data), ended, std::nullopt);
        } else {
            handler(std::move(data), false, error.message());
        }
        // linger shut the write side while this read was out. Draining starts here unless the
        // handler asked for another read, which then gets to this point itself.
        if (self->draining) {
            if (error) {
                self->cancel();
            } else if (!self->reading) {
                self->drain();
            }
        }
    };
    if (tls) {
        tls->async_read_some(asio::buffer(readBuffer), std::move(done));
    } else {
        socket.async_read_some(asio::buffer(readBuffer), std::move(done));
    }
}

void TCPStream::send(std::vector<std::uint8_t> bytes, ClientConnection::SendHandler completion) {
    if (cancelled) {
        completion(std::string("cancelled"));
        return;
    }
    if (overSendLimit(bytes.size())) {
        // Earlier queued sends fail first, then this one, which never entered the queue and so
        // needs its completion called here.
        fail("send queue full");
        completion(std::string("send queue full"));
        return;
    }
    queuedBytes += bytes.size();
    sends.emplace_back(std::move(bytes), std::move(completion));
    writeNext();
}

bool TCPStream::overSendLimit(std::size_t adding) const {
    // The send being written still counts. With a limit of 1000 bytes and 900 queued, 100 more fit
    // and 101 do not.
    return (sendLimitFrames != 0 && sends.size() >= sendLimitFrames) ||
           (sendLimitBytes != 0 && queuedBytes + adding > sendLimitBytes);
}

void TCPStream::writeNext() {
    if (!ready || writing || sends.empty()) {
        return;
    }
    if (writeError) {
        // The stream is broken: every queued send fails with the same error.
        while (!sends.empty()) {
            // Moved out and popped before the call, since the completion may send again and change
            // the queue.
            auto completion = std::move(sends.front().second);
            queuedBytes -= sends.front().first.size();
            sends.pop_front();
            completion(writeError);
        }
        return;
    }
    writing = true;
    auto written = [self = shared_from_this()](const asio::error_code& error, std::size_t) {
        self->writing = false;
        auto completion = std::move(self->sends.front().second);
        self->queuedBytes -= self->sends.front().first.size();
        self->sends.pop_front();
        if (error) {
            self->writeError = error.message();
        }
        completion(self->writeError);
        self->writeNext();
        self->drainUnlessSending();
    };
    // The buffer only points at the front entry's bytes. Appending to a deque leaves that entry in
    // place, and it is popped only once the write has completed.
    const auto buffer = asio::buffer(sends.front().first);
    if (tls) {
        asio::async_write(*tls, buffer, std::move(written));
    } else {
        asio::async_write(socket, buffer, std::move(written));
    }
}

void TCPStream::cancel() {
    if (cancelled) {
        return;
    }
    cancelled = true;
    asio::error_code ignored;
    if (lingerTimer) {
        // The timer's handler then gets an error and does not cancel again.
        lingerTimer->cancel();
    }
    socket.shutdown(Socket::shutdown_both, ignored);
    socket.close(ignored);
    failQueuedSends("cancelled");
    report(State::cancelled);
}

void TCPStream::linger(double seconds) {
    if (cancelled || lingering) {
        return;
    }
    // Before ready nothing can be written, so queued sends fail as cancelled. Under TLS the
    // closing handshake reads from the stream too and cannot run beside an outstanding read.
    if (!ready || (tls && reading)) {
        cancel();
        return;
    }
    lingering = true;
    lingerTimer.emplace(strand);
    lingerTimer->expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
        std::chrono::duration<double>(seconds)));
    lingerTimer->async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->cancel();
        }
    });
    // With sends still queued this returns at once, and the last write's handler calls it again.
    drainUnlessSending();
}

void TCPStream::drainUnlessSending() {
    if (!lingering || draining || cancelled || writing || !sends.empty()) {
        return;
    }
    if (writeError) {
        cancel();
        return;
    }
    draining = true;
    if (tls) {
        // close_notify, then the peer's; the linger timer bounds the wait.
        tls->async_shutdown(
            [self = shared_from_this()](const asio::error_code&) { self->cancel(); });
        return;
    }
    asio::error_code ignored;
    // Only the sending side ends here. Closing with unread input could reset the connection and
    // cost the peer data it has not read yet.
    socket.shutdown(Socket::shutdown_send, ignored);
    // A read already asked for goes on and drains when it completes.
    if (!reading) {
        drain();
    }
}

void TCPStream::drain() {
    if (cancelled) {
        return;
    }
    // Reuses the read buffer, so no other read may be out. Its bytes are dropped; the peer's end
    // arrives as an error and leads to cancel.
    readBuffer.resize(16384);
    reading = true;
    socket.async_read_some(asio::buffer(readBuffer),
                           [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                               self->reading = false;
                               if (error) {
                                   self->cancel();
                               } else {
                                   self->drain();
                               }
                           });
}

// An IPv4-mapped address comes out with four address bytes and dotted text, any other IPv6 one
// with sixteen.
RemoteEndpoint remoteEndpointOf(const asio::ip::address& address, std::uint16_t port) {
    asio::ip::address shown = address;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        shown = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    RemoteEndpoint endpoint;
    endpoint.host = shown.to_string();
    endpoint.port = port;
    if (shown.is_v4()) {
        const auto bytes = shown.to_v4().to_bytes();
        endpoint.address.assign(bytes.begin(), bytes.end());
    } else {
        const auto bytes = shown.to_v6().to_bytes();
        endpoint.address.assign(bytes.begin(), bytes.end());
    }
    return endpoint;
}

NetError netErrorOf(const asio::error_code& error) {
    // Only these categories carry errno values; a number from another one, such as TLS, would be
    // mistaken for one, so it becomes 0.
    const bool posix =
        error.category() == asio::system_category() || error.category() == std::generic_category();
    return NetError{posix ? error.value() : 0, error.message()};
}

}  // namespace lumetra
