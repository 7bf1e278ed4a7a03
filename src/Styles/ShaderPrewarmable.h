#pragma once

namespace lumetra {

// A look that can build its GPU programs before it is first shown. Programs are built once;
// later calls and the first render reuse them. May be called on the shader warm-up queue:
// looks guard what prewarm and rendering share.
class ShaderPrewarmable {
public:
    virtual ~ShaderPrewarmable() = default;
    virtual void prewarm() = 0;
};

}  // namespace lumetra
