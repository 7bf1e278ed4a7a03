/*
 * Renders a visualizer whose look is a GLSL kernel given as source text. The text is searched for
 * a function marked as a kernel, the marker is blanked, and the result is looked up in a
 * process-wide table so that equal sources share one kernel object. Each visualizer tries this
 * once, on prewarm or on its first render, and remembers the outcome. Rendering then clamps the
 * image arguments, applies the kernel over the frame and passes the cropped layer through a final
 * hook.
 */
#include "Visualizers/ProceduralVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/UnitScale.h"

#include <cctype>
#include <map>

namespace lumetra {

namespace {

bool isIdentifierCharacter(char c) {
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::size_t skipSpace(std::string_view s, std::size_t at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) {
        ++at;
    }
    return at;
}

// The word at `at` when it is a whole identifier, else empty.
std::string_view wordAt(std::string_view s, std::size_t at) {
    // A position inside a longer word does not count, so the marker is not found within
    // "mykernel".
    if (at > 0 && isIdentifierCharacter(s[at - 1])) {
        return {};
    }
    std::size_t end = at;
    while (end < s.size() && isIdentifierCharacter(s[end])) {
        ++end;
    }
    return s.substr(at, end - at);
}

// A kernel function's name together with source text that plain GLSL accepts, as the marker is not
// part of that language.
struct MarkedKernel {
    std::string name;
    // The source with the marker blanked out, so that line and column numbers stay.
    std::string source;
};

// The first `kernel vec4 name(` of the source.
std::optional<MarkedKernel> firstMarkedKernel(const std::string& source) {
    constexpr std::string_view marker = "kernel";
    for (std::size_t at = source.find(marker); at != std::string::npos;
         at = source.find(marker, at + 1)) {
        // A mismatch at any stage moves the search on to the next occurrence, so a variable named
        // kernel ahead of the real function does no harm.
        if (wordAt(source, at) != marker) {
            continue;
        }
        std::size_t type = skipSpace(source, at + marker.size());
        if (type == at + marker.size() || wordAt(source, type) != "vec4") {
            continue;
        }
        std::size_t nameAt = skipSpace(source, type + 4);
        std::string_view name = wordAt(source, nameAt);
        if (nameAt == type + 4 || name.empty()) {
            continue;
        }
        std::size_t open = skipSpace(source, nameAt + name.size());
        if (open < source.size() && source[open] == '(') {
            MarkedKernel found{std::string(name), source};
            // Six spaces replace the six letters, so nothing after them shifts.
            found.source.replace(at, marker.size(), marker.size(), ' ');
            return found;
        }
    }
    return std::nullopt;
}

// One kernel per distinct source for the whole process.
std::shared_ptr<ImageKernel> processKernel(const MarkedKernel& marked) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<ImageKernel>, std::less<>> kernels;
    // Held through make() as well, so two threads with the same source cannot each create a
    // kernel.
    std::lock_guard guard(lock);
    // The name is not in the key because it is itself taken from the source.
    auto& kernel = kernels[marked.source];
    if (!kernel) {
        kernel = ImageKernel::make(marked.name, marked.source);
    }
    return kernel;
}

}  // namespace

ProceduralVisualizer::ProceduralVisualizer(std::string id, std::string name, VisualizerBlend blend)
    : id_(std::move(id)), name_(std::move(name)), blend_(blend) {}

// Returns null on failure. The lock is held through the compile, so a render that meets a running
// prewarm waits for its result instead of starting over.
std::shared_ptr<ImageKernel> ProceduralVisualizer::kernel() {
    std::lock_guard guard(kernelLock_);
    if (kernelCompileAttempted_) {
        return cachedKernel_;
    }
    // Set ahead of the work so that a failure counts too: later calls return the empty
    // cachedKernel_ without compiling or logging again.
    kernelCompileAttempted_ = true;
    auto marked = firstMarkedKernel(kernelSource());
    if (!marked) {
        Log::render.error("[{}] GLSL compile returned no program", id_);
        return nullptr;
    }
    auto compiled = processKernel(*marked);
    // Compiles here unless another look or thread already did (ImageKernel builds once), for
    // the clamped images that render() hands the kernel, so that a first frame after the
    // warm-up compiles nothing.
    if (!compiled->prepare(ImageKernel::Inputs::clampedTextures)) {
        Log::render.error("[{}] GLSL compile failed: {}", id_, compiled->compileError());
        return nullptr;
    }
    cachedKernel_ = std::move(compiled);
    Log::render.info("[{}] GLSL shader compiled OK", id_);
    return cachedKernel_;
}

void ProceduralVisualizer::prewarm() {
    kernel();
}

// Asks for the whole input whatever tile is drawn, which suits a kernel that samples far from its
// own pixel.
Rect ProceduralVisualizer::regionOfInterest(const Rect&, const Rect& inputExtent, double) const {
    return inputExtent;
}

Image ProceduralVisualizer::postProcess(const Image& image, const VisualizerFrame&) {
    return image;
}

std::optional<Image> ProceduralVisualizer::render(const VisualizerFrame& frame) {
    std::shared_ptr<ImageKernel> k = kernel();
    if (!k) {
        return std::nullopt;
    }
    std::vector<KernelArgument> arguments = kernelArguments(frame);
    for (KernelArgument& argument : arguments) {
        // Images are clamped to match the clampedTextures variant prepared in kernel(); numbers
        // and other arguments pass unchanged.
        if (auto* image = std::get_if<Image>(&argument)) {
            *image = image->clampedToExtent();
        }
    }
    const Rect extent = frame.extent;
    const double scale = unitScale(extent.width);
    Image layer = k->apply(extent, std::move(arguments), [this, extent, scale](int, const Rect& r) {
        return regionOfInterest(r, extent, scale);
    });
    if (layer.isEmpty()) {
        return std::nullopt;
    }
    // The crop comes first, so postProcess() receives a layer bounded by the frame.
    return postProcess(layer.cropped(extent), frame);
}

}  // namespace lumetra
