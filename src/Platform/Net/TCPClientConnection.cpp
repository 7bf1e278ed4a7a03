#include "Platform/Net/TCPClientConnection.h"

#include "Platform/Net/IOQueueCore.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <asio/ssl.hpp>

#include <deque>

namespace lumetra {

struct TCPClientConnection::Impl : std::enable_shared_from_this<Impl> {
    using Socket = asio::ip::tcp::socket;
    using TLSStream = asio::ssl::stream<Socket&>;

    // The loop first, so that it outlives the sockets on it.
    std::shared_ptr<IOQueueCore> core;
    NetworkEndpoint endpoint;
    ConnectionParameters parameters;
    asio::ip::tcp::resolver resolver;
    Socket socket;
    std::optional<asio::ssl::context> tlsContext;
    std::optional<TLSStream> tls;
    StateHandler stateHandler;
    bool started = false;
    bool cancelled = false;
    bool ready = false;
    std::deque<std::pair<std::vector<std::uint8_t>, SendHandler>> sends;
    bool writing = false;
    std::optional<std::string> writeError;
    std::vector<std::uint8_t> readBuffer;

    Impl(std::shared_ptr<IOQueueCore> loop, NetworkEndpoint where, ConnectionParameters how)
        : core(std::move(loop)),
          endpoint(std::move(where)),
          parameters(std::move(how)),
          resolver(core->strand),
          socket(core->strand) {}

    void report(State state, const std::string& error = {}) {
        if (stateHandler) {
            stateHandler(state, error);
        }
    }

    void fail(const std::string& error) {
        if (cancelled) {
            return;
        }
        cancelled = true;
        asio::error_code ignored;
        socket.close(ignored);
        failQueuedSends(error);
        report(State::failed, error);
    }

    // Completes the sends that were never handed to the socket; the one being written (if any)
    // completes through its own handler. Completions may hold this connection: none is kept.
    void failQueuedSends(const std::string& error) {
        writeError = error;
        std::deque<std::pair<std::vector<std::uint8_t>, SendHandler>> unsent;
        while (sends.size() > (writing ? 1u : 0u)) {
            unsent.push_front(std::move(sends.back()));
            sends.pop_back();
        }
        for (auto& [bytes, completion] : unsent) {
            completion(error);  // in the order they were sent
        }
    }

    void begin() {
        if (started || cancelled) {
            return;
        }
        started = true;
        report(State::preparing);
        resolver.async_resolve(
            endpoint.host, std::to_string(endpoint.port),
            [self = shared_from_this()](const asio::error_code& error,
                                        asio::ip::tcp::resolver::results_type results) {
                if (self->cancelled) {
                    return;
                }
                if (error) {
                    self->fail(error.message());
                    return;
                }
                asio::async_connect(self->socket, results,
                                    [self](const asio::error_code& connectError, const auto&) {
                                        self->connected(connectError);
                                    });
            });
    }

    void connected(const asio::error_code& error) {
        if (cancelled) {
            return;
        }
        if (error) {
            fail(error.message());
            return;
        }
        if (parameters.sendBufferBytes > 0) {
            // The system's autotuned buffer would hold seconds of stream before a write
            // completes, hiding the backlog from the sender.
            asio::error_code ignored;
            socket.set_option(asio::socket_base::send_buffer_size(int(parameters.sendBufferBytes)),
                              ignored);
        }
        if (!parameters.useTLS) {
            becomeReady();
            return;
        }
        if (auto problem = setUpTLS()) {
            fail(*problem);
            return;
        }
        tls->async_handshake(asio::ssl::stream_base::client,
                             [self = shared_from_this()](const asio::error_code& handshakeError) {
                                 if (self->cancelled) {
                                     return;
                                 }
                                 if (handshakeError) {
                                     self->fail(self->tlsErrorText(handshakeError));
                                     return;
                                 }
                                 self->becomeReady();
                             });
    }

    std::optional<std::string> setUpTLS() {
        tlsContext.emplace(asio::ssl::context::tls_client);
        SSL_CTX* context = tlsContext->native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        asio::error_code error;
        tlsContext->set_default_verify_paths(error);
        for (const auto& pem : parameters.trust.extraAuthoritiesPEM) {
            tlsContext->add_certificate_authority(asio::buffer(pem), error);
            if (error) {
                return "trusted certificate: " + error.message();
            }
        }
        tlsContext->set_verify_mode(asio::ssl::verify_peer);
        tls.emplace(socket, *tlsContext);
        SSL* ssl = tls->native_handle();
        asio::error_code notAddress;
        asio::ip::make_address(endpoint.host, notAddress);
        if (notAddress) {
            SSL_set_tlsext_host_name(ssl, endpoint.host.c_str());
            if (SSL_set1_host(ssl, endpoint.host.c_str()) != 1) {
                return "cannot check the host name " + endpoint.host;
            }
        } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint.host.c_str()) != 1) {
            return "cannot check the address " + endpoint.host;
        }
        return std::nullopt;
    }

    std::string tlsErrorText(const asio::error_code& error) {
        std::string text = error.message();
        const long verified = SSL_get_verify_result(tls->native_handle());
        if (verified != X509_V_OK) {
            text += std::string(" (") + X509_verify_cert_error_string(verified) + ")";
        }
        return text;
    }

    void becomeReady() {
        ready = true;
        report(State::ready);
        writeNext();
    }

    template <typename Handler>
    void readSome(std::size_t maximum, Handler&& handler) {
        readBuffer.resize(maximum);
        if (tls) {
            tls->async_read_some(asio::buffer(readBuffer), std::forward<Handler>(handler));
        } else {
            socket.async_read_some(asio::buffer(readBuffer), std::forward<Handler>(handler));
        }
    }

    void receive(std::size_t maximum, ReceiveHandler handler) {
        if (cancelled || !ready) {
            handler({}, false, std::string(cancelled ? "cancelled" : "not connected"));
            return;
        }
        readSome(std::max<std::size_t>(maximum, 1),
                 [self = shared_from_this(), handler = std::move(handler)](
                     const asio::error_code& error, std::size_t count) {
                     std::vector<std::uint8_t> data(
                         self->readBuffer.begin(),
                         self->readBuffer.begin() + std::ptrdiff_t(count));
                     const bool ended =
                         error == asio::error::eof || error == asio::ssl::error::stream_truncated;
                     if (!error || ended) {
                         handler(std::move(data), ended, std::nullopt);
                     } else {
                         handler(std::move(data), false, error.message());
                     }
                 });
    }

    void send(std::vector<std::uint8_t> bytes, SendHandler completion) {
        if (cancelled) {
            completion(std::string("cancelled"));
            return;
        }
        sends.emplace_back(std::move(bytes), std::move(completion));
        writeNext();
    }

    void writeNext() {
        if (!ready || writing || sends.empty()) {
            return;
        }
        if (writeError) {
            // The stream is broken: every queued send fails with the same error.
            while (!sends.empty()) {
                auto completion = std::move(sends.front().second);
                sends.pop_front();
                completion(writeError);
            }
            return;
        }
        writing = true;
        auto written = [self = shared_from_this()](const asio::error_code& error, std::size_t) {
            self->writing = false;
            auto completion = std::move(self->sends.front().second);
            self->sends.pop_front();
            if (error) {
                self->writeError = error.message();
            }
            completion(self->writeError);
            self->writeNext();
        };
        const auto buffer = asio::buffer(sends.front().first);
        if (tls) {
            asio::async_write(*tls, buffer, std::move(written));
        } else {
            asio::async_write(socket, buffer, std::move(written));
        }
    }

    void cancel() {
        if (cancelled) {
            return;
        }
        cancelled = true;
        resolver.cancel();
        asio::error_code ignored;
        socket.shutdown(Socket::shutdown_both, ignored);
        socket.close(ignored);
        failQueuedSends("cancelled");
        report(State::cancelled);
    }
};

std::shared_ptr<TCPClientConnection> TCPClientConnection::make(IOQueue& queue,
                                                               NetworkEndpoint endpoint,
                                                               ConnectionParameters parameters) {
    return std::shared_ptr<TCPClientConnection>(new TCPClientConnection(
        std::make_shared<Impl>(queue.core(), std::move(endpoint), std::move(parameters))));
}

TCPClientConnection::~TCPClientConnection() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

void TCPClientConnection::setStateHandler(StateHandler handler) {
    asio::post(impl_->core->strand, [impl = impl_, handler = std::move(handler)]() mutable {
        impl->stateHandler = std::move(handler);
    });
}

void TCPClientConnection::start() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->begin(); });
}

void TCPClientConnection::receive(std::size_t, std::size_t maximum, ReceiveHandler handler) {
    asio::post(impl_->core->strand,
               [impl = impl_, maximum, handler = std::move(handler)]() mutable {
                   impl->receive(maximum, std::move(handler));
               });
}

void TCPClientConnection::send(std::vector<std::uint8_t> bytes, SendHandler completion) {
    asio::post(impl_->core->strand, [impl = impl_, bytes = std::move(bytes),
                                     completion = std::move(completion)]() mutable {
        impl->send(std::move(bytes), std::move(completion));
    });
}

void TCPClientConnection::cancel() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

}  // namespace lumetra
