#pragma once

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Each camera's newest image and its frame version: 1 with the first image, one more with each
// image after it, 0 again once the camera is forgotten. Renders compare versions to know whether
// a cached picture still shows the newest frames. Main thread only.
class LatestCameraFrames {
public:
    // Keeps the image as the camera's newest and answers its new version. The identity is stored
    // once; later frames of the camera allocate nothing.
    std::uint64_t store(std::string_view identity, const Image& image);
    // The stored identity string, so a caller can keep referring to it past its own argument.
    const std::string* storedIdentity(std::string_view identity) const;
    void forget(std::string_view identity);
    void clear();

    const Image* image(std::string_view identity) const;
    std::optional<Image> imageCopy(std::string_view identity) const;
    std::uint64_t version(std::string_view identity) const;
    std::optional<Size> size(std::string_view identity) const;
    // Frames taken in since the set was made; forgetting leaves the count.
    std::uint64_t framesReceived() const { return framesReceived_; }

private:
    std::map<std::string, Image, std::less<>> images_;
    std::map<std::string, std::uint64_t, std::less<>> versions_;
    std::uint64_t framesReceived_ = 0;
};

}  // namespace lumetra
