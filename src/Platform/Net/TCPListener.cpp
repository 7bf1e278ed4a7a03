/*
 * Binds a listening socket, takes connections from it one at a time and hands each to the
 * connection handler as a TCPServerConnection, with TLS attached if an identity was given. The
 * loop goes from acceptNext to acceptOne to accepted and back, on the queue's strand. Running out
 * of descriptors or memory pauses it, while other errors end it for good. The public calls only
 * post to that strand, so handlers set before start are in place when the first state is reported.
 */
#include "Platform/Net/TCPListener.h"

#include "Platform/Net/CloseOnExecSocket.h"
#include "Platform/Net/TCPStream.h"

#include <openssl/ssl.h>

#include <cerrno>

namespace lumetra {

namespace {

using Acceptor = asio::ip::tcp::acceptor;

// Each step runs only if those before it succeeded, and the first error is returned. A failure
// closes the acceptor, so that a call with another address can open it again.
asio::error_code openAndBind(Acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
    asio::error_code error = CloseOnExecSocket::open(acceptor, endpoint.protocol());
    if (error) {
        return error;
    }
    // Accepts go through accept4 once the listener is readable.
    acceptor.non_blocking(true, error);
    if (!error) {
        // Lets a restarted listener bind its port while old connections on it are still in
        // TIME_WAIT.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error && endpoint.protocol() == asio::ip::tcp::v6()) {
        // Has to be set before bind. IPv4 peers then arrive on the IPv6 socket with mapped
        // addresses.
        acceptor.set_option(asio::ip::v6_only(false), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        asio::error_code ignored;
        acceptor.close(ignored);
    }
    return error;
}

// Errors after which a later accept may succeed: the process or the system ran out of
// descriptors, buffers or memory.
bool isExhaustion(const asio::error_code& error) {
    const int code = error.value();
    // The category is compared too, as the same number means something else in another category.
    return error.category() == asio::system_category() &&
           (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM);
}

}  // namespace

struct TCPListener::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<IOQueueCore> core;
    Acceptor acceptor;
    // The family of the bound address, filled in by make; acceptOne needs it to wrap an accepted
    // descriptor.
    asio::ip::tcp protocol = asio::ip::tcp::v4();
    asio::steady_timer retryTimer;
    double retryDelay;
    std::shared_ptr<asio::ssl::context> tlsContext;
    StateHandler stateHandler;
    ConnectionHandler connectionHandler;
    bool started = false;
    // Set by a cancel or by a fatal error, and not cleared again: the listener cannot be
    // restarted.
    bool cancelled = false;
    // True from a report of waiting until the next connection is taken, so that ready is reported
    // once after a pause and not for each connection.
    bool waiting = false;

    Impl(std::shared_ptr<IOQueueCore> loop, double delay)
        : core(std::move(loop)),
          acceptor(core->strand),
          retryTimer(core->strand),
          retryDelay(delay) {}

    void report(State state, const NetError& error = {}) {
        if (stateHandler) {
            stateHandler(state, error);
        }
    }

    void begin() {
        if (started || cancelled) {
            return;
        }
        started = true;
        // The socket has been listening since make, so peers that connected before start are
        // waiting in the backlog and are taken now.
        report(State::ready);
        acceptNext();
    }

    // Asio's accept would leave the connection without close-on-exec: the listener is waited
    // on, and each connection taken with accept4.
    void acceptNext() {
        if (cancelled) {
            return;
        }
        acceptor.async_wait(Acceptor::wait_read,
                            [self = shared_from_this()](const asio::error_code& error) {
                                if (error == asio::error::operation_aborted || self->cancelled) {
                                    return;
                                }
                                if (error) {
                                    // The socket passed here is an empty placeholder, which
                                    // accepted does not reach when there is an error.
                                    self->accepted(error, self->core->strand,
                                                   asio::ip::tcp::socket(self->core->strand));
                                    return;
                                }
                                self->acceptOne();
                            });
    }

    void acceptOne() {
        const int fd = CloseOnExecSocket::accept(acceptor.native_handle());
        if (fd < 0) {
            const int code = errno;
            // The peer can vanish between the wait and the accept. The non-blocking listener then
            // answers EAGAIN instead of holding up the loop's thread, and the wait starts again.
            if (code == EAGAIN || code == EWOULDBLOCK) {
                acceptNext();
                return;
            }
            // A connection that failed before it was taken, as asio's own accept skips it.
            const asio::error_code error = code == EPROTO
                                               ? asio::error::connection_aborted
                                               : asio::error_code(code, asio::system_category());
            accepted(error, core->strand, asio::ip::tcp::socket(core->strand));
            return;
        }
        // A connection gets a strand of its own, so its handlers are ordered among themselves and
        // not with the listener's.
        auto connectionStrand = asio::make_strand(core->context);
        asio::ip::tcp::socket socket(connectionStrand);
        asio::error_code error;
        socket.assign(protocol, fd, error);
        // The socket owns the descriptor only once assign has succeeded; until then it must be
        // closed by hand.
        if (error) {
            ::close(fd);
        }
        accepted(error, connectionStrand, std::move(socket));
    }

    // Sorts the outcome of an accept: an aborted connection is skipped, exhaustion waits for the
    // timer, another error ends the listener, and a success is wrapped and handed over.
    void accepted(const asio::error_code& error, IOQueueCore::Strand connectionStrand,
                  asio::ip::tcp::socket socket) {
        if (cancelled) {
            return;
        }
        if (error == asio::error::connection_aborted) {
            acceptNext();
            return;
        }
        if (isExhaustion(error)) {
            waiting = true;
            report(State::waiting, netErrorOf(error));
            // The connection not taken keeps the listener readable, so trying again at once would
            // spin. With a delay of 0.5 the next try comes half a second later.
            retryTimer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
                std::chrono::duration<double>(retryDelay)));
            retryTimer.async_wait([self = shared_from_this()](const asio::error_code& timerError) {
                if (!timerError) {
                    self->acceptNext();
                }
            });
            return;
        }
        if (error) {
            // Set before the report, so that the cancel posted by the destructor finds the
            // listener ended and does not report cancelled after failed.
            cancelled = true;
            asio::error_code ignored;
            acceptor.close(ignored);
            report(State::failed, netErrorOf(error));
            return;
        }
        if (waiting) {
            waiting = false;
            report(State::ready);
        }
        asio::error_code endpointError;
        // Fails when the peer has already gone. The connection is still handed over, with
        // "unknown" as its host, and its first read or write will show the loss.
        const auto remote = socket.remote_endpoint(endpointError);
        RemoteEndpoint peer = endpointError ? RemoteEndpoint{"unknown", 0, {}}
                                            : remoteEndpointOf(remote.address(), remote.port());
        // Replies are small and go at once: with Nagle's algorithm a reply waits for the
        // acknowledgement of the last, which a peer that delays it sends with its next message.
        asio::error_code optionError;
        socket.set_option(asio::ip::tcp::no_delay(true), optionError);
        auto stream = std::make_shared<TCPStream>(core, connectionStrand, std::move(socket));
        if (tlsContext) {
            // The stream shares the context, which therefore lives as long as the connection even
            // if the listener goes first. The TLS layer refers to the stream's own socket, so it
            // is added after the socket has moved in.
            stream->sharedTLSContext = tlsContext;
            stream->tls.emplace(stream->socket, *tlsContext);
        }
        auto connection = std::shared_ptr<TCPServerConnection>(
            new TCPServerConnection(std::move(stream), std::move(peer)));
        if (connectionHandler) {
            connectionHandler(std::move(connection));
        }
        // One connection is taken per wait. If more are pending, the next wait completes at once.
        acceptNext();
    }

    void cancel() {
        if (cancelled) {
            return;
        }
        cancelled = true;
        // The retry handler and the accept wait each hold this object. Cancelling the timer and
        // closing the acceptor makes them finish with an error and let go of it.
        retryTimer.cancel();
        asio::error_code ignored;
        acceptor.close(ignored);
        report(State::cancelled);
    }
};

namespace {

// The context is built once and shared by the listener's connections. Unusable PEM text or a key
// of another certificate is found here, so make fails instead of every later handshake.
std::expected<std::shared_ptr<asio::ssl::context>, NetError> serverContext(
    const TLSServerIdentity& identity) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    asio::error_code error;
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3,
                         error);
    if (!error) {
        context->use_certificate_chain(asio::buffer(identity.certificatePEM), error);
    }
    if (!error) {
        context->use_private_key(asio::buffer(identity.keyPEM), asio::ssl::context::pem, error);
    }
    if (!error && SSL_CTX_check_private_key(context->native_handle()) != 1) {
        return std::unexpected(NetError{0, "the private key is not the certificate's"});
    }
    if (error) {
        return std::unexpected(NetError{0, error.message()});
    }
    return context;
}

}  // namespace

std::expected<std::shared_ptr<TCPListener>, NetError> TCPListener::make(
    IOQueue& queue, ListenScope scope, std::uint16_t port, double retryDelay,
    const std::optional<TLSServerIdentity>& tls) {
    // The object is used directly, without the strand, because nothing has been posted for it yet.
    auto impl = std::make_shared<Impl>(queue.core(), retryDelay);
    if (tls) {
        auto context = serverContext(*tls);
        if (!context) {
            return std::unexpected(context.error());
        }
        impl->tlsContext = std::move(*context);
    }
    asio::error_code error = bindInScope(scope, [&](const asio::ip::address& address) {
        return openAndBind(impl->acceptor, {address, port});
    });
    if (error) {
        return std::unexpected(netErrorOf(error));
    }
    // Read back from the socket because the request may leave things open: port 0 lets the system
    // choose one, and the scope for every interface may have ended on IPv6 or IPv4.
    const auto local = impl->acceptor.local_endpoint(error);
    impl->protocol = local.protocol();
    const auto bound = local.port();
    return std::shared_ptr<TCPListener>(new TCPListener(std::move(impl), bound));
}

TCPListener::~TCPListener() {
    // The task holds the Impl, so it outlives this object until the cancel has run. After an
    // earlier cancel it does nothing.
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

void TCPListener::setStateHandler(StateHandler handler) {
    asio::post(impl_->core->strand, [impl = impl_, handler = std::move(handler)]() mutable {
        impl->stateHandler = std::move(handler);
    });
}

void TCPListener::setConnectionHandler(ConnectionHandler handler) {
    asio::post(impl_->core->strand, [impl = impl_, handler = std::move(handler)]() mutable {
        impl->connectionHandler = std::move(handler);
    });
}

void TCPListener::start() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->begin(); });
}

void TCPListener::cancel() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

}  // namespace lumetra
