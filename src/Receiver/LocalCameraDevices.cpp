/*
 * Maps cameras to device nodes and uploads their frames into textures kept for reuse. The two maps
 * are filled independently, by setNode() and upload(), so a camera can have a node and no texture
 * or the reverse; forget() clears both.
 */
#include "Receiver/LocalCameraDevices.h"

#include "Platform/GPU/Texture.h"
#include "Platform/Media/PixelBuffer.h"

#include <span>

namespace lumetra {

void LocalCameraDevices::setNode(const std::string& identity, std::string node) {
    nodes_[identity] = std::move(node);
}

void LocalCameraDevices::forget(const std::string& identity) {
    nodes_.erase(identity);
    textures_.erase(identity);
}

std::vector<std::string> LocalCameraDevices::identitiesOn(std::string_view node) const {
    std::vector<std::string> identities;
    for (const auto& [identity, path] : nodes_) {
        if (path == node) {
            identities.push_back(identity);
        }
    }
    return identities;
}

std::optional<Image> LocalCameraDevices::upload(const std::string& identity,
                                                const PixelBuffer& frame) {
    // A failed make leaves an empty entry here, so texture() answers null and the camera's next
    // frame tries again.
    auto& texture = textures_[identity];
    if (!texture || texture->width() != frame.width() || texture->height() != frame.height()) {
        texture = Texture::make(frame.width(), frame.height(), TextureFormat::rgba8);
        if (!texture) {
            return std::nullopt;
        }
    }
    // The span covers whole rows by stride, padding included: 480 rows of 2560 bytes give
    // 1,228,800.
    texture->uploadRGBA8(
        std::span<const std::uint8_t>(frame.data(),
                                      std::size_t(frame.stride()) * std::size_t(frame.height())),
        frame.stride());
    return Image::fromTopDownTexture(texture);
}

const Texture* LocalCameraDevices::texture(const std::string& identity) const {
    const auto found = textures_.find(identity);
    return found == textures_.end() ? nullptr : found->second.get();
}

}  // namespace lumetra
