#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// A socket error: its POSIX code (0 when it has none) and the system's text for it.
struct NetError {
    int posixCode = 0;
    std::string description;
};

// A listener's TLS identity: certificate and unencrypted private key in PEM form.
struct TLSServerIdentity {
    std::string certificatePEM;
    std::string keyPEM;
};

// Where a listener or a receive socket is bound: the IPv4 loopback address only, or every
// interface (IPv6 any with IPv4-mapped peers, or IPv4 any where IPv6 is off).
enum class ListenScope { loopback, allInterfaces };

// The far end of a connection or a datagram. IPv4 peers reached through an IPv6 socket are
// reported as IPv4: host in dotted form, 4 address bytes.
struct RemoteEndpoint {
    // The address's text form, with an IPv6 zone ("%2") as the system writes it.
    std::string host;
    std::uint16_t port = 0;
    // 4 bytes for IPv4, 16 for IPv6, in network order.
    std::vector<std::uint8_t> address;
};

}  // namespace lumetra
