#pragma once

#include <memory>

namespace lumetra {

class ShaderProgram;
class Texture;

// The plainest full-target pass: texel (x, y) of source to texel (x, y) of target, the cost floor
// of any pass. Where the context is current.
class TextureCopyPass {
public:
    TextureCopyPass();
    ~TextureCopyPass();
    TextureCopyPass(const TextureCopyPass&) = delete;
    TextureCopyPass& operator=(const TextureCopyPass&) = delete;

    bool isUsable() const { return program_ != nullptr; }
    void copy(const Texture& source, Texture& target);

private:
    std::unique_ptr<ShaderProgram> program_;
    unsigned int framebuffer_ = 0;
};

}  // namespace lumetra
