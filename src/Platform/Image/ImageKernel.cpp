/*
 * Turns a GLSL function into a GPU program and into lazy image steps. ImageKernel::make reads the
 * parameter types out of the source text, and programSource later uses them to generate the
 * uniforms and a main that calls the function. Programs are compiled on demand and cached by the
 * shapes of their inputs. The first build decides whether the kernel works at all: its failure is
 * kept in the shared State, and every later request is refused. apply compiles nothing; it records
 * the state, arguments and region function in a node.
 */
#include "Platform/Image/ImageKernel.h"

#include "Platform/Image/ImageKernelState.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/ImageShaders.h"
#include "Platform/Runtime/Log.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>

namespace lumetra {

namespace {

// The casts to unsigned char are needed because isspace is undefined for negative char values,
// which non-ASCII bytes can be. Text of nothing but whitespace gives an empty string.
std::string trimmed(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) {
        --b;
    }
    return std::string(text.substr(a, b - a));
}

// Reads the parameter types of "vec4 name(...)" in the source.
void parseSignature(ImageKernel::State& state) {
    using P = ImageKernel::State::Parameter;
    // Tries each occurrence of the name until one has the form of a definition; the first match
    // settles the parameters. A failure is only noted in signatureError, which State::build turns
    // into a failed kernel, so a half-filled parameter list never reaches programSource.
    const std::string& s = state.source;
    std::size_t at = 0;
    while ((at = s.find(state.name, at)) != std::string::npos) {
        bool wordStart =
            at == 0 || !(std::isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_');
        std::size_t after = at + state.name.size();
        while (after < s.size() && std::isspace(static_cast<unsigned char>(s[after]))) {
            ++after;
        }
        // Only whitespace may stand between the nearest vec4 and the name, which tells a
        // definition from a call such as "c = tint(...)". Together with wordStart and the test for
        // '(' it also keeps "tint" from matching "mytint" or "tint2".
        std::size_t before = s.rfind("vec4", at);
        bool returnsVec4 = before != std::string::npos &&
                           trimmed(std::string_view(s).substr(before + 4, at - before - 4)).empty();
        if (wordStart && returnsVec4 && after < s.size() && s[after] == '(') {
            std::size_t close = s.find(')', after);
            if (close == std::string::npos) {
                break;
            }
            std::string list = s.substr(after + 1, close - after - 1);
            std::size_t start = 0;
            while (start <= list.size()) {
                // Without a further comma the end of the list closes the last parameter, and start
                // then passes the end and stops the loop. "Sampler image, vec4 color, float
                // amount" yields sampler, float4, float1.
                std::size_t comma = std::min(list.find(',', start), list.size());
                std::string parameter =
                    trimmed(std::string_view(list).substr(start, comma - start));
                start = comma + 1;
                if (parameter.empty() || parameter == "void") {
                    if (comma == list.size()) {
                        break;
                    }
                    continue;
                }
                // One leading qualifier is dropped, so "in vec2 p" is read as "vec2 p"; otherwise
                // "in" would be taken for the type.
                if (parameter.rfind("in ", 0) == 0 || parameter.rfind("const ", 0) == 0) {
                    parameter = trimmed(parameter.substr(parameter.find(' ')));
                }
                std::string type = parameter.substr(0, parameter.find_first_of(" \t\n"));
                if (type == "Sampler") {
                    state.parameters.push_back(P::sampler);
                } else if (type == "float") {
                    state.parameters.push_back(P::float1);
                } else if (type == "vec2") {
                    state.parameters.push_back(P::float2);
                } else if (type == "vec3") {
                    state.parameters.push_back(P::float3);
                } else if (type == "vec4") {
                    state.parameters.push_back(P::float4);
                } else {
                    state.signatureError = "unsupported parameter type '" + type + "'";
                    return;
                }
            }
            return;
        }
        at = after;
    }
    state.signatureError = "no function 'vec4 " + state.name + "(...)' in the source";
}

std::string programSource(const ImageKernel::State& state, std::span<const std::uint8_t> shapes) {
    using P = ImageKernel::State::Parameter;
    std::string text = ImageShaders::prelude(shapes);
    // Restarts line numbering after the prelude, so that compiler messages count lines from the
    // top of the kernel's own source.
    text += "#line 1\n";
    text += state.source;
    text += "\nuniform vec4 lumetraOutputExtent;\n";
    std::string call;
    int images = 0;
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        // Uniforms are numbered by parameter position, images by their order among the images. For
        // tint(Sampler, vec4, float) the call becomes tint(0, lumetraArgument1, lumetraArgument2);
        // code that sets the uniforms has to use the same numbering.
        std::string argument = "lumetraArgument" + std::to_string(i);
        switch (state.parameters[i]) {
            case P::sampler:
                argument = std::to_string(images++);
                break;
            case P::float1:
                text += "uniform float " + argument + ";\n";
                break;
            case P::float2:
                text += "uniform vec2 " + argument + ";\n";
                break;
            case P::float3:
                text += "uniform vec3 " + argument + ";\n";
                break;
            case P::float4:
                text += "uniform vec4 " + argument + ";\n";
                break;
        }
        call += (i ? ", " : "") + argument;
    }
    // The generated main writes transparent outside the output extent and calls the kernel only
    // inside it. The extent holds the lower corner in xy and the upper corner in zw, not a width
    // and height; the upper edges are exclusive, so adjoining extents share no pixel.
    text += R"(
void main() {
    vec2 p = destCoord();
    vec4 e = lumetraOutputExtent;
    if (p.x < e.x || p.y < e.y || p.x >= e.z || p.y >= e.w) {
        lumetraOut = vec4(0.0);
        return;
    }
    lumetraOut = )" +
            state.name + "(" + call + ");\n}\n";
    return text;
}

// One byte per shape, in input order, so the same shapes in another order make another key.
PassKey keyOf(std::span<const std::uint8_t> shapes) {
    PassKey key;
    for (std::uint8_t shape : shapes) {
        key.push(shape);
    }
    return key;
}

void logBuildFailure(const ImageKernel::State& state, const std::string& error) {
    if (state.logLabel.empty()) {
        Log::render.error("[ImageKernel] kernel '{}' failed to compile: {}", state.name, error);
    } else {
        Log::render.error("[{}] GLSL compile failed: {}", state.logLabel, error);
    }
}

}  // namespace

bool ImageKernel::State::build(std::span<const std::uint8_t> shapes) const {
    // The body runs once per kernel, with the shapes of whichever caller comes first; others wait
    // for it and then see the finished failed and error. Later calls with different shapes compile
    // nothing here, which is left to State::program.
    std::call_once(once, [&] {
        if (!signatureError.empty()) {
            error = signatureError;
            failed = true;
            logBuildFailure(*this, signatureError);
            return;
        }
        // Stored under the same key that State::program looks up for set 0, so the program made by
        // this trial is the one used for these shapes afterwards.
        programs.get(keyOf(shapes), [&]() -> std::unique_ptr<PassProgram> {
            auto made = PassProgram::make(programSource(*this, shapes), parameters.size());
            if (!made) {
                error = made.error().description();
                return nullptr;
            }
            return std::make_unique<PassProgram>(std::move(*made));
        });
        if (!error.empty()) {
            failed = true;
            logBuildFailure(*this, error);
        }
    });
    return !failed;
}

const PassProgram* ImageKernel::State::program(std::span<const std::uint8_t> shapes,
                                               std::uint8_t set) const {
    // Must come first: it stops a kernel with a bad signature or a failed first compile before any
    // source is generated. A failure further down concerns only this key; it is logged and gives
    // null, but does not mark the kernel as failed.
    if (!build(shapes)) {
        return nullptr;
    }
    PassKey key = keyOf(shapes);
    if (set != 0) {
        // One byte longer than the shapes' key of set 0, so never equal to it.
        key.push(set);
    }
    return programs.get(key, [&]() -> std::unique_ptr<PassProgram> {
        auto made = PassProgram::make(programSource(*this, shapes), parameters.size());
        if (!made) {
            Log::render.error("[ImageKernel] kernel '{}' failed to compile for its inputs: {}",
                              name, made.error().description());
            return nullptr;
        }
        return std::make_unique<PassProgram>(std::move(*made));
    });
}

std::vector<std::uint8_t> ImageKernel::State::uniformShapes(bool clamped) const {
    // What the renderer makes of an untransformed texture: read at texel centres when the
    // kernel samples only there.
    ImageShaders::FetchShape shape{.kind = ImageShaders::FetchShape::texture,
                                   .clamp = clamped,
                                   .exact = sampling == Sampling::pixelCentres};
    // Every image gets the same shape. A kernel without images still gets one entry, so the list
    // is never empty.
    return std::vector<std::uint8_t>(std::size_t(std::max(imageCount(), 1)), shape.code());
}

int ImageKernel::State::imageCount() const {
    return int(std::count(parameters.begin(), parameters.end(), Parameter::sampler));
}

std::shared_ptr<ImageKernel> ImageKernel::make(std::string name, std::string source,
                                               std::string logLabel, Sampling sampling) {
    auto state = std::make_shared<State>();
    state->name = std::move(name);
    state->source = std::move(source);
    state->logLabel = std::move(logLabel);
    state->sampling = sampling;
    parseSignature(*state);
    // The image count is checked only when the signature was read, so the first error is kept.
    // make still returns a kernel in either case; the error shows at the first prepare or render.
    if (state->signatureError.empty() && state->imageCount() > ImageShaders::maxFetches) {
        state->signatureError = "more than 12 image parameters";
    }
    return std::make_shared<ImageKernel>(std::move(state));
}

const std::string& ImageKernel::name() const {
    return state_->name;
}

bool ImageKernel::prepare(Inputs inputs) const {
    // Compiles for images that all arrive in one form; inputs of mixed shapes have another key and
    // need a program of their own.
    return state_->program(state_->uniformShapes(inputs == Inputs::clampedTextures)) != nullptr;
}

const std::string& ImageKernel::compileError() const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::string none;
    return state_->failed ? state_->error : none;
}

bool ImageKernel::hasFailed() const {
    // Only meaningful once tried; the once flag orders the read after the build.
    return state_->failed;
}

Image ImageKernel::apply(const Rect& extent, std::vector<KernelArgument> arguments,
                         double margin) const {
    // The same growth applies to every input, whatever its index: with margin 1, an output region
    // of 10 × 10 reads 12 × 12 of each image.
    return apply(extent, std::move(arguments),
                 [margin](int, const Rect& r) { return r.insetBy(-margin, -margin); });
}

Image ImageKernel::apply(const Rect& extent, std::vector<KernelArgument> arguments,
                         RegionOfInterest regionOfInterest) const {
    // failed is set by the first build, so a kernel not yet tried passes this test and gets a node
    // even if its source turns out not to compile.
    if (extent.isEmpty() || state_->failed) {
        return {};
    }
    // The step shares ownership of the state, so the image stays renderable after the ImageKernel
    // itself is gone.
    return Image(ImageNode::make(
        extent, KernelStep{state_, std::move(arguments), std::move(regionOfInterest)}));
}

}  // namespace lumetra
