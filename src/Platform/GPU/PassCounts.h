#pragma once

#include <cstdint>

namespace lumetra {

// GPU passes encoded on the calling thread since it started: compute dispatches, raster passes
// (a RenderPass begun, or one draw of the image renderer) and copies (blits, whole-texture
// copies). A frame's count is the difference of two readings around its encoding; benches and
// tests read it, the frame path never does.
struct PassCounts {
    std::uint64_t dispatches = 0;
    std::uint64_t renderPasses = 0;
    std::uint64_t copies = 0;

    std::uint64_t total() const { return dispatches + renderPasses + copies; }
    PassCounts operator-(const PassCounts& earlier) const {
        return {dispatches - earlier.dispatches, renderPasses - earlier.renderPasses,
                copies - earlier.copies};
    }
    friend bool operator==(const PassCounts&, const PassCounts&) = default;

    // This thread's counts.
    static PassCounts current();

    enum class Kind { dispatch, renderPass, copy };
    // Called by the GPU layer where it encodes a pass.
    static void note(Kind kind);
};

}  // namespace lumetra
