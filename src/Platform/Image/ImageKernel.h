#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumetra {

struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// One argument of a kernel, in the order of the kernel function's parameters: Sampler takes an
// Image, float a float, vec2/vec3/vec4 a vector, and vec4 also a Color (premultiplied).
using KernelArgument = std::variant<Image, float, Vec2, Vec3, Vec4, Color>;

// A GPU image kernel from GLSL 4.50 source. The source defines the function named by `name`,
// returning vec4 (premultiplied RGBA) and taking Sampler, float, vec2, vec3 or vec4 parameters:
//
//   vec4 tint(Sampler image, vec4 color, float amount) {
//       vec4 c = sampleImage(image, destCoord());
//       return mix(c, color * c.a, amount);
//   }
//
// destCoord() is the working-space pixel centre being written (origin bottom-left);
// sampleImage(s, p) reads image s at working-space position p (transparent outside its extent);
// samplerExtent(s) is its extent as (x, y, width, height).
//
// The program is compiled once per shape of its inputs, on first use or by prepare(), from any
// thread whose GL context shares the process context. A kernel that fails to compile is logged once
// in the render category and never tried again; apply then returns the empty image. A look passes
// its own label (its identifier) to have the failure logged as "[label] Metal compile failed:
// error".
class ImageKernel {
public:
    // Where the kernel reads its images. pixelCentres: only at destCoord() plus whole pixels,
    // so that a texture placed on whole pixels is read unfiltered (several times cheaper on a
    // software rasteriser).
    enum class Sampling { anywhere, pixelCentres };

    // Region of input `index` that output region `rect` reads.
    using RegionOfInterest = std::function<Rect(int index, const Rect& rect)>;

    static std::shared_ptr<ImageKernel> make(std::string name, std::string source,
                                             std::string logLabel = {},
                                             Sampling sampling = Sampling::anywhere);

    // How a kernel's images arrive, for compiling ahead of the first frame: as textures read
    // where they lie, or as textures clamped to their extent (what a procedural visualizer
    // hands its kernel). Each form is a program of its own.
    enum class Inputs { plain, clampedTextures };

    const std::string& name() const;
    // Compiles the program for images arriving as `inputs` now, if not yet done; true when it
    // is usable.
    bool prepare(Inputs inputs = Inputs::plain) const;
    bool hasFailed() const;
    // Why it failed (the compiler's log); empty unless prepare() returned false.
    const std::string& compileError() const;

    // The kernel over extent. By default each input is read over the output region grown by
    // margin pixels on every side.
    Image apply(const Rect& extent, std::vector<KernelArgument> arguments, double margin = 0) const;
    Image apply(const Rect& extent, std::vector<KernelArgument> arguments,
                RegionOfInterest regionOfInterest) const;

    struct State;
    explicit ImageKernel(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumetra
