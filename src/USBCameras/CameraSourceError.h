#pragma once

#include <string_view>

namespace lumetra {

// Building a camera's capture fails after the node opened: it has no capture, or it refused
// its buffers. The description becomes the camera's offline reason.
enum class CameraSourceError { cannotAddInput, cannotAddOutput };

inline std::string_view description(CameraSourceError error) {
    return error == CameraSourceError::cannotAddInput ? "Camera input is unavailable"
                                                      : "Camera output is unavailable";
}

}  // namespace lumetra
