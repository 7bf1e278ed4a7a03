#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// Text a peer sent, made fit for a log line: the query (where a token may have been put) is
// dropped, control bytes and bytes above 0x7E are written as \xNN, and the result is cut to
// 200 bytes. Pure.
std::string peerLogText(std::string_view text);

}  // namespace lumetra
