/*
 * Gives curl a callback that opens its sockets.
 */
#include "Platform/Net/CloseOnExecSocket.h"

#include <curl/curl.h>

namespace lumetra::CloseOnExecSocket {

namespace {

curl_socket_t openForCurl(void*, curlsocktype, curl_sockaddr* address) {
    // Setting the flag in the same call leaves no gap in which another thread could start a
    // program.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace

void applyTo(void* curlHandle) {
    curl_easy_setopt(static_cast<CURL*>(curlHandle), CURLOPT_OPENSOCKETFUNCTION, &openForCurl);
}

}  // namespace lumetra::CloseOnExecSocket
