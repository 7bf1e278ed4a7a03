#pragma once

#include "Platform/Net/NetError.h"

#include <string>

namespace lumetra {

// The operator's text for a listener or bind error, shown in the control exposure rows.
namespace ListenerFailure {

// "permission denied", "address in use", "address not available", else the error's own text.
std::string describe(const NetError& error);

}  // namespace ListenerFailure

}  // namespace lumetra
