#pragma once

#include "Platform/Image/Image.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class PixelBuffer;
class Texture;

// This computer's cameras' device nodes (identity to node) and the texture each camera's
// frames are uploaded into. Main thread only.
class LocalCameraDevices {
public:
    void setNode(const std::string& identity, std::string node);
    // Drops the camera's node and its texture.
    void forget(const std::string& identity);
    // The cameras on that node, in identity order.
    std::vector<std::string> identitiesOn(std::string_view node) const;

    // The frame in the camera's texture, made anew when the size changes; none when no
    // texture can be made. One texture per camera: GL orders the upload after the draws that
    // read the last frame.
    std::optional<Image> upload(const std::string& identity, const PixelBuffer& frame);
    const Texture* texture(const std::string& identity) const;

private:
    std::map<std::string, std::string, std::less<>> nodes_;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures_;
};

}  // namespace lumetra
