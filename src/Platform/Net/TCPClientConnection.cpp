/*
 * Opens a client connection in stages, each started by the handler of the one before: resolve the
 * name, try the addresses, then do the TLS handshake if asked for. The stages run on the queue's
 * strand, and a failure in one ends the chain through fail. Once becomeReady is reached, the
 * inherited TCPStream carries the traffic.
 */
#include "Platform/Net/TCPClientConnection.h"

#include "Platform/Net/CloseOnExecSocket.h"
#include "Platform/Net/TCPStream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lumetra {

struct TCPClientConnection::Impl final : TCPStream {
    NetworkEndpoint endpoint;
    ConnectionParameters parameters;
    asio::ip::tcp::resolver resolver;

    Impl(std::shared_ptr<IOQueueCore> loop, NetworkEndpoint where, ConnectionParameters how)
        : TCPStream(loop, loop->strand),
          endpoint(std::move(where)),
          parameters(std::move(how)),
          resolver(strand) {}

    // Handlers capture this pointer so that the object lives until they have run.
    std::shared_ptr<Impl> self() { return std::static_pointer_cast<Impl>(shared_from_this()); }

    void begin() {
        // A second start, or a start after a cancel, does nothing.
        if (started || cancelled) {
            return;
        }
        started = true;
        report(State::preparing);
        resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                               [self = self()](const asio::error_code& error,
                                               asio::ip::tcp::resolver::results_type results) {
                                   // The flag is needed besides the error: a lookup that finished
                                   // just before the cancel still delivers its handler with a
                                   // success.
                                   if (self->cancelled) {
                                       return;
                                   }
                                   if (error) {
                                       self->fail(error.message());
                                       return;
                                   }
                                   self->connectTo(std::move(results), 0, {});
                               });
    }

    // Each resolved address in turn until one connects; the last error when none does. Asio's
    // own range connect opens each socket without close-on-exec.
    void connectTo(asio::ip::tcp::resolver::results_type results, std::size_t index,
                   asio::error_code lastError) {
        if (cancelled) {
            return;
        }
        // With two addresses that both refuse, index 2 ends the search and reports the second
        // refusal. An empty result has no last error and becomes host_not_found.
        if (index >= results.size()) {
            connected(lastError ? lastError : asio::error::host_not_found);
            return;
        }
        const auto target = std::next(results.begin(), std::ptrdiff_t(index))->endpoint();
        asio::error_code ignored;
        // The attempt before may have left the socket open, and the next address may be of the
        // other family, so a new socket is opened for each try.
        socket.close(ignored);
        if (auto error = CloseOnExecSocket::open(socket, target.protocol())) {
            connectTo(std::move(results), index + 1, error);
            return;
        }
        socket.async_connect(
            target, [self = self(), results, index](const asio::error_code& connectError) mutable {
                // An aborted connect is not a bad address. It goes on to connected, which returns
                // at once after a cancel, instead of opening a socket for the next address.
                if (connectError && connectError != asio::error::operation_aborted) {
                    self->connectTo(std::move(results), index + 1, connectError);
                    return;
                }
                self->connected(connectError);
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
        // Zero keeps the system's own buffer size.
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
                             [self = self()](const asio::error_code& handshakeError) {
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

    // Returns the text of a problem, or nothing when the stream is ready for the handshake. The
    // context's settings come before tls.emplace because OpenSSL copies them into the session when
    // it is created. The name or address check is then set on that one session.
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
        // A host that does not parse as an address is a name: it is sent as SNI and matched
        // against the certificate's names. An IP literal is matched against the certificate's
        // addresses and not sent, since SNI carries names only.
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
        // The handshake error says little more than that verification failed; the verify result
        // names the check, such as an expired certificate.
        const long verified = SSL_get_verify_result(tls->native_handle());
        if (verified != X509_V_OK) {
            text += std::string(" (") + X509_verify_cert_error_string(verified) + ")";
        }
        return text;
    }

    void cancel() override {
        // The resolver belongs to this type, so a lookup under way has to be stopped here before
        // the base class does its part.
        if (!cancelled) {
            resolver.cancel();
        }
        TCPStream::cancel();
    }
};

std::shared_ptr<TCPClientConnection> TCPClientConnection::make(IOQueue& queue,
                                                               NetworkEndpoint endpoint,
                                                               ConnectionParameters parameters) {
    // Plain new, because make_shared cannot reach the private constructor.
    return std::shared_ptr<TCPClientConnection>(new TCPClientConnection(
        std::make_shared<Impl>(queue.core(), std::move(endpoint), std::move(parameters))));
}

void TCPClientConnection::start() {
    // The downcast holds because make, which alone calls the constructor here, passes an Impl.
    asio::post(stream_->strand, [stream = stream_] { static_cast<Impl&>(*stream).begin(); });
}

}  // namespace lumetra
