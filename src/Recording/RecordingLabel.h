#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// How a camera recording is named in the panels.
namespace RecordingLabel {

// The display name alone when it already names the camera's identity (or the short form of
// it), case-insensitively; otherwise the display name, " · " and the short identity.
std::string camera(std::string_view displayName, std::string_view identity);

// "usb-" and the first 6 digits of a USB camera's long hexadecimal identity; any other
// identity unchanged.
std::string shortIdentity(std::string_view identity);

}  // namespace RecordingLabel

}  // namespace lumetra
