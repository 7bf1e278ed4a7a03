#include "Platform/Image/ImageRenderer.h"

#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Platform/Image/ImageKernelState.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/ImageShaders.h"
#include "Platform/Image/PassProgram.h"
#include "Platform/Runtime/Log.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

namespace lumetra {

namespace {

using ImageShaders::maxClips;
using ImageShaders::maxFetches;

// The largest intermediate, in pixels per side.
constexpr double maxIntermediateSize = 8192;
// Intermediate sizes are whole multiples of this, in pixels per side.
constexpr double intermediateBlock = 32;

float toFloat(double v) {
    if (v > double(FLT_MAX)) {
        return INFINITY;
    }
    if (v < -double(FLT_MAX)) {
        return -INFINITY;
    }
    return float(v);
}

// How one pass reads one input: a texture through a transform from working space to texels,
// or a constant; clipped by rectangles (each in a space of its own), optionally clamped, with
// an optional colour matrix on top and a factor on the premultiplied result (alpha scales, which
// then cost a multiply instead of a matrix).
struct Fetch {
    enum Kind { none = 0, texture = 1, constant = 2 };
    Kind kind = none;
    std::shared_ptr<const Texture> source;
    AffineTransform toTexel;
    bool clamp = false;
    Rect clampRect;
    std::array<float, 4> color{};
    bool hasMatrix = false;
    ColorMatrix matrix;
    float scale = 1;
    int clipCount = 0;
    std::array<AffineTransform, maxClips> clipTransforms{};
    std::array<Rect, maxClips> clipRects{};
    Rect extent;
};

bool axisAligned(const AffineTransform& t) {
    return t.b == 0 && t.c == 0;
}

// Alpha stays positive wherever it was and at most 1 (or is one such constant), so straight
// colours survive between two matrices.
bool keepsStraightColour(const ColorMatrix& m) {
    if (m.a[0] != 0 || m.a[1] != 0 || m.a[2] != 0) {
        return false;
    }
    return (m.a[3] > 0 && m.a[3] <= 1 && m.bias[3] == 0) ||
           (m.a[3] == 0 && m.bias[3] > 0 && m.bias[3] <= 1);
}

// The matrix only scales alpha by a factor in 0…1: on premultiplied colour, that factor times
// all four channels.
std::optional<float> alphaScaleOf(const ColorMatrix& m) {
    const float k = m.a[3];
    if (!(k >= 0 && k <= 1) || !(m == ColorMatrix::alphaScale(k))) {
        return std::nullopt;
    }
    return k;
}

std::array<float, 4> applyMatrix(const ColorMatrix& m, std::array<float, 4> premultiplied) {
    float a = premultiplied[3];
    std::array<float, 4> s = a > 0
                                 ? std::array<float, 4>{premultiplied[0] / a, premultiplied[1] / a,
                                                        premultiplied[2] / a, a}
                                 : std::array<float, 4>{0, 0, 0, 0};
    auto row = [&](const std::array<float, 4>& r, float bias) {
        return r[0] * s[0] + r[1] * s[1] + r[2] * s[2] + r[3] * s[3] + bias;
    };
    float outA = std::clamp(row(m.a, m.bias[3]), 0.0f, 1.0f);
    return {row(m.r, m.bias[0]) * outA, row(m.g, m.bias[1]) * outA, row(m.b, m.bias[2]) * outA,
            outA};
}

// The part of extent that clamped samples of region land in, at least one pixel wide.
Rect clampedRegion(const Rect& region, const Rect& extent) {
    auto span = [](double lo, double hi, double e0, double e1) {
        double a = std::clamp(lo, e0, e1), b = std::clamp(hi, e0, e1);
        if (b - a < 1) {
            if (a + 1 <= e1) {
                b = a + 1;
            } else {
                a = std::max(e0, b - 1);
            }
        }
        return std::pair{a, b};
    };
    auto [x0, x1] = span(region.minX(), region.maxX(), extent.minX(), extent.maxX());
    auto [y0, y1] = span(region.minY(), region.maxY(), extent.minY(), extent.maxY());
    return Rect::fromEdges(x0, y0, x1, y1);
}

struct Target {
    Texture* texture = nullptr;
    bool flip = false;
};

// A rectangle of a composite's region and the parts drawn there (bit 0 the background, bit
// i + 1 layer i).
struct Piece {
    Rect rect;
    std::uint16_t parts = 0;
};

// The most rectangles a composite's region is cut into; a region that needs more is drawn whole.
constexpr std::size_t maxPieces = 16;

// Cuts region (whole pixels) into rectangles along the edges of the parts' covers (whole pixels
// within region), each with the parts that cover it; neighbours with the same parts are joined,
// row by row and then down the rows. Returns the count, or 0 when more than maxPieces are needed.
std::size_t cutByCovers(const Rect& region, std::span<const Rect> covers,
                        std::array<Piece, maxPieces>& pieces) {
    std::array<double, 2 * maxFetches + 2> xs{}, ys{};
    std::size_t nx = 0, ny = 0;
    xs[nx++] = region.minX();
    xs[nx++] = region.maxX();
    ys[ny++] = region.minY();
    ys[ny++] = region.maxY();
    for (const Rect& c : covers) {
        if (!c.isEmpty()) {
            xs[nx++] = c.minX();
            xs[nx++] = c.maxX();
            ys[ny++] = c.minY();
            ys[ny++] = c.maxY();
        }
    }
    std::sort(xs.begin(), xs.begin() + long(nx));
    std::sort(ys.begin(), ys.begin() + long(ny));
    nx = std::size_t(std::unique(xs.begin(), xs.begin() + long(nx)) - xs.begin());
    ny = std::size_t(std::unique(ys.begin(), ys.begin() + long(ny)) - ys.begin());
    std::size_t count = 0;
    for (std::size_t j = 0; j + 1 < ny; ++j) {
        std::size_t i = 0;
        while (i + 1 < nx) {
            const auto partsAt = [&](std::size_t column) {
                const Point centre{(xs[column] + xs[column + 1]) / 2, (ys[j] + ys[j + 1]) / 2};
                std::uint16_t parts = 0;
                for (std::size_t k = 0; k < covers.size(); ++k) {
                    if (covers[k].contains(centre)) {
                        parts = std::uint16_t(parts | (1u << k));
                    }
                }
                return parts;
            };
            const std::uint16_t parts = partsAt(i);
            std::size_t end = i + 1;
            while (end + 1 < nx && partsAt(end) == parts) {
                ++end;
            }
            const Rect run = Rect::fromEdges(xs[i], ys[j], xs[end], ys[j + 1]);
            Piece* above = nullptr;
            for (std::size_t k = 0; k < count; ++k) {
                Piece& p = pieces[k];
                if (p.parts == parts && p.rect.minX() == run.minX() &&
                    p.rect.maxX() == run.maxX() && p.rect.maxY() == run.minY()) {
                    above = &p;
                }
            }
            if (above) {
                above->rect.height += run.height;
            } else if (count == maxPieces) {
                return 0;
            } else {
                pieces[count++] = Piece{run, parts};
            }
            i = end;
        }
    }
    return count;
}

}  // namespace

struct ImageRenderer::Impl {
    std::shared_ptr<TexturePool> pool;
    // Which of each kernel's program sets this renderer sets uniforms on.
    std::uint8_t kernelSet = 0;
    bool usable = false;
    // Copy and composite programs, one per pass shape; steady frames find all of theirs here.
    PassProgramCache passes;
    GLuint framebuffer = 0;
    UniformBuffer fetchBlock;
    Std140Writer writer;
    Statistics statistics;
    // Per pass, reused: the inputs being read and the textures they keep alive.
    std::vector<std::vector<Fetch>> fetchStack;
    std::size_t depth = 0;
    bool loggedOversize = false;
    // What this render has drawn into intermediates: a picture that several later steps read
    // (a style that uses its input twice, a chain of such styles) is drawn once, not once per
    // reader, which would grow exponentially along the chain. Emptied when the render ends.
    struct Materialised {
        const ImageNode* node = nullptr;
        Rect region;
        std::shared_ptr<Texture> texture;
    };
    std::vector<Materialised> materialised;

    Impl(std::shared_ptr<TexturePool> p, std::uint8_t set) : pool(std::move(p)), kernelSet(set) {
        usable = copyPass(ImageShaders::FetchShape{}.code()) != nullptr;
        glCreateFramebuffers(1, &framebuffer);
    }

    ~Impl() {
        if (framebuffer) {
            glDeleteFramebuffers(1, &framebuffer);
        }
    }

    static std::unique_ptr<PassProgram> build(const std::string& source) {
        auto made = PassProgram::make(source);
        if (!made) {
            Log::render.error("[ImageRenderer] pass failed to compile: {}",
                              made.error().description());
            return nullptr;
        }
        return std::make_unique<PassProgram>(std::move(*made));
    }

    const PassProgram* copyPass(std::uint8_t shape) {
        PassKey key;
        key.push(0);
        key.push(shape);
        return passes.get(key, [&] { return build(ImageShaders::copyFragmentSource(shape)); });
    }

    const PassProgram* compositePass(std::span<const CompositeMode> modes,
                                     std::span<const bool> masked,
                                     std::span<const std::uint8_t> shapes) {
        PassKey key;
        key.push(1);
        key.push(std::uint8_t(modes.size()));
        for (std::size_t i = 0; i < modes.size(); ++i) {
            key.push(std::uint8_t(std::uint8_t(modes[i]) | (masked[i] ? 0x80 : 0)));
        }
        for (std::uint8_t shape : shapes) {
            key.push(shape);
        }
        return passes.get(key, [&] {
            return build(ImageShaders::compositeFragmentSource(modes, shapes, masked));
        });
    }

    // The layer is (through crops that do not cut the region) a layer in a mask: its two sides
    // then become two fetches of the pass that composites it.
    static const CompositeStep* maskedLayer(const Image& layer, const Rect& region) {
        const Image* current = &layer;
        while (current->node()) {
            const auto& payload = current->node()->payload;
            if (const auto* c = std::get_if<CompositeStep>(&payload)) {
                return c->mode == CompositeMode::sourceIn ? c : nullptr;
            }
            const auto* crop = std::get_if<CropStep>(&payload);
            if (!crop || !crop->rect.contains(region)) {
                return nullptr;
            }
            current = &crop->input;
        }
        return nullptr;
    }

    // exactAllowed: the pass samples its inputs only at pixel centres (its own, or whole pixels
    // away). A texture placed on whole texels, flipped or not, is then read unfiltered.
    static std::uint8_t shapeOf(const Fetch& f, bool exactAllowed = true) {
        ImageShaders::FetchShape shape;
        shape.kind = ImageShaders::FetchShape::Kind(f.kind);
        shape.clips = std::uint8_t(f.clipCount);
        shape.clamp = f.clamp;
        shape.matrix = f.hasMatrix;
        const AffineTransform& t = f.toTexel;
        shape.exact = exactAllowed && f.kind == Fetch::texture && std::abs(t.a) == 1 &&
                      std::abs(t.d) == 1 && t.b == 0 && t.c == 0 && t.tx == std::floor(t.tx) &&
                      t.ty == std::floor(t.ty);
        return shape.code();
    }

    void drawNothing(const Target& target, const Rect& region) {
        auto& fetches = scratch();
        fetches.push_back(Fetch{});
        writeFetches(fetches);
        draw(target, *copyPass(ImageShaders::FetchShape{}.code()), region);
        fetches.clear();
    }

    // A scratch list of fetches for the pass at the current depth.
    std::vector<Fetch>& scratch() {
        if (fetchStack.size() <= depth) {
            fetchStack.resize(depth + 1);
        }
        auto& list = fetchStack[depth];
        list.clear();
        return list;
    }

    // A texture covering region of the working space; clipped to it unless roi lies inside.
    Fetch textureFetch(std::shared_ptr<const Texture> texture, const Rect& region,
                       const Rect& extent, const Rect& roi) {
        Fetch f;
        f.kind = Fetch::texture;
        f.source = std::move(texture);
        f.toTexel = AffineTransform::translation(-region.x, -region.y);
        if (!region.contains(roi)) {
            f.clipCount = 1;
            f.clipTransforms[0] = AffineTransform::identity();
            f.clipRects[0] = region;
        }
        f.extent = extent;
        return f;
    }

    // Renders the image over roi into a pooled texture and reads that.
    Fetch materialise(const Image& image, const Rect& roi) {
        Rect region = roi.intersection(image.extent()).integral();
        if (region.isEmpty() || region.isInfinite()) {
            return {};
        }
        // Whole blocks: a region that drifts by a fraction of a pixel or scales a little from
        // frame to frame (moving noise, a decaying zoom) keeps its size, and the pool its
        // textures. The image is defined beyond its extent (transparent), so drawing more is
        // harmless.
        region.width = std::ceil(region.width / intermediateBlock) * intermediateBlock;
        region.height = std::ceil(region.height / intermediateBlock) * intermediateBlock;
        for (const Materialised& m : materialised) {
            if (m.node == image.node().get() && m.region.contains(region)) {
                return textureFetch(m.texture, m.region, image.extent(), roi);
            }
        }
        if (region.width > maxIntermediateSize || region.height > maxIntermediateSize) {
            // A transform that shrinks by a huge factor asks for more than a texture holds.
            // Logged once per renderer: the same frame comes again every tick.
            if (!loggedOversize) {
                loggedOversize = true;
                Log::render.error("[ImageRenderer] intermediate of {} × {} pixels skipped",
                                  region.width, region.height);
            }
            return {};
        }
        auto texture = pool->acquire(int(region.width), int(region.height), TextureFormat::rgba16f);
        if (!texture) {
            return {};
        }
        ++statistics.intermediateTextures;
        encode(image, region, Target{texture.get(), false});
        materialised.push_back(Materialised{image.node().get(), region, texture});
        return textureFetch(std::move(texture), region, image.extent(), roi);
    }

    // One public render: its intermediates are shared by every step of it, and only by it.
    void encodeAll(const Image& image, const Rect& region, const Target& target) {
        encode(image, region, target);
        materialised.clear();
    }

    Fetch lower(const Image& image, const Rect& roi) {
        if (image.isEmpty() || roi.isEmpty()) {
            return {};
        }
        const ImageNode& node = *image.node();
        return std::visit([&](const auto& step) { return lowerStep(image, node, step, roi); },
                          node.payload);
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const TextureSource& s, const Rect& roi) {
        return textureFetch(s.texture, node.extent, node.extent, roi);
    }

    Fetch lowerStep(const Image&, const ImageNode&, const PixelsSource& s, const Rect& roi) {
        if (kernelSet != 0) {
            // A renderer of another thread (the snapshots') uploads a copy of its own and never
            // touches the node, which the device's renderer fills on the main thread.
            return lower(Image(upload(s)), roi);
        }
        if (!s.uploaded) {
            s.uploaded = upload(s);
            if (!s.uploaded) {
                return {};
            }
        }
        return lower(Image(s.uploaded), roi);
    }

    // The pixels in a pooled texture, rows as given (the image undoes the flip for free).
    std::shared_ptr<const ImageNode> upload(const PixelsSource& s) {
        const PackedPixels& p = s.pixels;
        auto texture = pool->acquire(p.width, p.height, TextureFormat::rgba8);
        if (!texture) {
            return nullptr;
        }
        const std::span<const std::uint8_t> bytes(
            p.data, std::size_t(p.stride) * std::size_t(p.height - 1) + std::size_t(p.width) * 4);
        if (p.format == PixelFormat::bgra) {
            texture->uploadBGRA8(bytes, p.stride);
        } else {
            texture->uploadRGBA8(bytes, p.stride);
        }
        ++statistics.uploads;
        return Image::fromTopDownTexture(std::move(texture)).node();
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const ConstantSource& s, const Rect&) {
        Fetch f;
        f.kind = Fetch::constant;
        f.color = s.premultiplied;
        f.extent = node.extent;
        return f;
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const CropStep& s, const Rect& roi) {
        if (s.rect.contains(roi)) {
            return lower(s.input, roi);
        }
        Rect needed = roi.intersection(s.rect);
        Fetch f = lower(s.input, needed);
        if (f.kind == Fetch::none) {
            return f;
        }
        if (f.clipCount == maxClips) {
            // The input's clips go into an intermediate; this crop's clip reads that.
            f = materialise(s.input, needed);
            if (f.kind == Fetch::none) {
                return f;
            }
        }
        f.clipTransforms[std::size_t(f.clipCount)] = AffineTransform::identity();
        f.clipRects[std::size_t(f.clipCount)] = s.rect;
        ++f.clipCount;
        f.extent = node.extent;
        return f;
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const TransformStep& s, const Rect& roi) {
        AffineTransform inverse = s.transform.inverted();
        Fetch f = lower(s.input, inverse.apply(roi));
        f.toTexel = inverse.then(f.toTexel);
        for (int i = 0; i < f.clipCount; ++i) {
            f.clipTransforms[std::size_t(i)] = inverse.then(f.clipTransforms[std::size_t(i)]);
        }
        f.extent = node.extent;
        return f;
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const ClampStep& s, const Rect& roi) {
        Rect inner = s.input.extent();
        Rect needed = clampedRegion(roi.isInfinite() ? inner : roi, inner);
        Fetch f = lower(s.input, needed);
        if (f.kind == Fetch::constant) {
            f.clipCount = 0;
            f.extent = node.extent;
            return f;
        }
        bool plain = f.kind == Fetch::texture && axisAligned(f.toTexel) && !f.clamp;
        for (int i = 0; plain && i < f.clipCount; ++i) {
            plain = f.clipTransforms[std::size_t(i)].isIdentity();
        }
        if (!plain) {
            f = materialise(s.input, needed);
            if (f.kind == Fetch::none) {
                return f;
            }
        }
        Rect bounds = inner;
        for (int i = 0; i < f.clipCount; ++i) {
            bounds = bounds.intersection(f.clipRects[std::size_t(i)]);
        }
        Rect texel = f.toTexel.apply(bounds.intersection(needed.integral()));
        f.clamp = true;
        // Texel centres at the edges; per axis, so that an image one pixel wide (or tall) still
        // clamps along its other axis.
        auto centres = [](double lo, double hi) {
            return hi - lo >= 1 ? std::pair{lo + 0.5, hi - 0.5}
                                : std::pair{(lo + hi) / 2, (lo + hi) / 2};
        };
        auto [x0, x1] = centres(texel.minX(), texel.maxX());
        auto [y0, y1] = centres(texel.minY(), texel.maxY());
        f.clampRect = Rect::fromEdges(x0, y0, x1, y1);
        f.clipCount = 0;
        f.extent = node.extent;
        return f;
    }

    Fetch lowerStep(const Image&, const ImageNode& node, const ColorMatrixStep& s,
                    const Rect& roi) {
        Fetch f = lower(s.input, roi);
        if (f.kind == Fetch::constant) {
            f.color = applyMatrix(s.matrix, f.color);
        } else if (f.kind == Fetch::texture) {
            if (const auto k = alphaScaleOf(s.matrix)) {
                f.scale *= *k;
                f.extent = node.extent;
                return f;
            }
            if (f.scale != 1) {
                // A scale below a matrix becomes a matrix of its own first.
                const ColorMatrix scaled = ColorMatrix::alphaScale(f.scale);
                if (!f.hasMatrix || keepsStraightColour(f.matrix)) {
                    f.matrix = f.hasMatrix ? f.matrix.then(scaled) : scaled;
                    f.hasMatrix = true;
                    f.scale = 1;
                } else {
                    f = materialise(s.input, roi);
                }
            }
            if (!f.hasMatrix) {
                f.matrix = s.matrix;
            } else if (keepsStraightColour(f.matrix)) {
                f.matrix = f.matrix.then(s.matrix);
            } else {
                f = materialise(s.input, roi);
                f.matrix = s.matrix;
            }
            f.hasMatrix = f.kind == Fetch::texture;
        }
        f.extent = node.extent;
        return f;
    }

    Fetch lowerStep(const Image& image, const ImageNode&, const CompositeStep&, const Rect& roi) {
        return materialise(image, roi);
    }

    Fetch lowerStep(const Image& image, const ImageNode&, const KernelStep&, const Rect& roi) {
        return materialise(image, roi);
    }

    void writeFetches(const std::vector<Fetch>& fetches) {
        writer.clear();
        for (std::size_t i = 0; i < fetches.size(); ++i) {
            const Fetch& f = fetches[i];
            writer.beginStruct();
            writer.ivec4(int(f.kind), f.clipCount, f.clamp ? 1 : 0, f.hasMatrix ? 1 : 0);
            const AffineTransform& t = f.toTexel;
            writer.vec4(float(t.a), float(t.c), float(t.tx), f.scale);
            writer.vec4(float(t.b), float(t.d), float(t.ty), 0);
            writer.vec4(toFloat(f.clampRect.minX()), toFloat(f.clampRect.minY()),
                        toFloat(f.clampRect.maxX()), toFloat(f.clampRect.maxY()));
            float w = f.source ? float(f.source->width()) : 1.0f;
            float h = f.source ? float(f.source->height()) : 1.0f;
            writer.vec4(1.0f / w, 1.0f / h, w, h);
            writer.vec4(f.color[0], f.color[1], f.color[2], f.color[3]);
            writer.vec4(toFloat(f.extent.minX()), toFloat(f.extent.minY()),
                        toFloat(f.extent.maxX()), toFloat(f.extent.maxY()));
            const ColorMatrix& m = f.matrix;
            writer.mat4({m.r[0], m.g[0], m.b[0], m.a[0], m.r[1], m.g[1], m.b[1], m.a[1], m.r[2],
                         m.g[2], m.b[2], m.a[2], m.r[3], m.g[3], m.b[3], m.a[3]});
            writer.vec4(m.bias[0], m.bias[1], m.bias[2], m.bias[3]);
            for (std::size_t k = 0; k < std::size_t(maxClips); ++k) {
                const AffineTransform& c = f.clipTransforms[k];
                writer.vec4(float(c.a), float(c.c), float(c.tx), 0);
            }
            for (std::size_t k = 0; k < std::size_t(maxClips); ++k) {
                const AffineTransform& c = f.clipTransforms[k];
                writer.vec4(float(c.b), float(c.d), float(c.ty), 0);
            }
            for (std::size_t k = 0; k < std::size_t(maxClips); ++k) {
                const Rect& r = f.clipRects[k];
                writer.vec4(toFloat(r.minX()), toFloat(r.minY()), toFloat(r.maxX()),
                            toFloat(r.maxY()));
            }
            writer.endStruct();
        }
        fetchBlock.update(writer.bytes());
        fetchBlock.bind(ImageShaders::fetchBlockBinding);
        for (std::size_t i = 0; i < fetches.size(); ++i) {
            if (fetches[i].source) {
                glBindTextureUnit(GLuint(i), fetches[i].source->name());
            }
        }
    }

    void beginDraw(const Target& target) {
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target.texture->name(), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, target.texture->width(), target.texture->height());
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
    }

    void draw(const Target& target, const PassProgram& pass, const Rect& region) {
        beginDraw(target);
        pass.program->use();
        glUniform2f(pass.origin, float(region.x), float(region.y));
        glUniform1f(pass.flip, target.flip ? float(target.texture->height()) : 0.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++statistics.passes;
        ++statistics.draws;
        PassCounts::note(PassCounts::Kind::renderPass);
    }

    // One rectangle of region (whole pixels within it) of a pass drawn in several; the first
    // counts the pass.
    void drawPiece(const Target& target, const PassProgram& pass, const Rect& region,
                   const Rect& piece, bool first) {
        beginDraw(target);
        const int height = target.texture->height();
        const int y0 = int(piece.minY() - region.minY());
        const int y1 = int(piece.maxY() - region.minY());
        glEnable(GL_SCISSOR_TEST);
        glScissor(int(piece.minX() - region.minX()), target.flip ? height - y1 : y0,
                  int(piece.width), y1 - y0);
        pass.program->use();
        glUniform2f(pass.origin, float(region.x), float(region.y));
        glUniform1f(pass.flip, target.flip ? float(height) : 0.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_SCISSOR_TEST);
        ++statistics.draws;
        if (first) {
            ++statistics.passes;
            PassCounts::note(PassCounts::Kind::renderPass);
        }
    }

    // Renders region of the image (whole pixels) into the whole target.
    void encode(const Image& image, const Rect& region, const Target& target) {
        ++depth;
        // Crops that do not cut the region cost nothing.
        const Image* top = &image;
        while (top->node()) {
            const auto* crop = std::get_if<CropStep>(&top->node()->payload);
            if (!crop || !crop->rect.contains(region)) {
                break;
            }
            top = &crop->input;
        }
        const ImageNode* node = top->node().get();
        if (node && std::holds_alternative<CompositeStep>(node->payload)) {
            encodeComposite(*top, region, target);
        } else if (node && std::holds_alternative<KernelStep>(node->payload)) {
            encodeKernel(std::get<KernelStep>(node->payload), top->extent(), region, target);
        } else {
            // Lower before taking the scratch list: lowering may run passes of its own.
            Fetch f = lower(*top, region);
            const PassProgram* pass = copyPass(shapeOf(f));
            if (!pass) {
                drawNothing(target, region);
            } else {
                auto& fetches = scratch();
                fetches.push_back(std::move(f));
                writeFetches(fetches);
                draw(target, *pass, region);
                fetches.clear();
            }
        }
        --depth;
    }

    void encodeComposite(const Image& image, const Rect& region, const Target& target) {
        // A chain of composites (through crops that do not cut the region) becomes one pass.
        std::array<const CompositeStep*, maxFetches> chain{};
        std::size_t layers = 0;
        const Image* current = &image;
        while (layers + 1 < std::size_t(maxFetches) && current->node()) {
            const auto& payload = current->node()->payload;
            if (const auto* c = std::get_if<CompositeStep>(&payload)) {
                chain[layers++] = c;
                current = &c->background;
            } else if (const auto* k = std::get_if<CropStep>(&payload);
                       k && k->rect.contains(region)) {
                current = &k->input;
            } else {
                break;
            }
        }
        std::array<Fetch, maxFetches> lowered{};
        lowered[0] = lower(*current, region);
        std::array<CompositeMode, maxFetches - 1> modes{};
        std::array<bool, maxFetches - 1> masked{};
        std::size_t slots = 1;
        for (std::size_t i = 0; i < layers; ++i) {
            const CompositeStep* step = chain[layers - 1 - i];
            modes[i] = step->mode;
            // A masked layer takes a second slot while the layers after it still find theirs.
            const CompositeStep* inner = maskedLayer(step->layer, region);
            if (inner && slots + 2 + (layers - 1 - i) <= std::size_t(maxFetches)) {
                lowered[slots++] = lower(inner->layer, region);
                lowered[slots++] = lower(inner->background, region);
                masked[i] = true;
            } else {
                lowered[slots++] = lower(step->layer, region);
            }
        }
        const std::span modeList(modes.data(), layers);
        const std::span maskedList(masked.data(), layers);
        // Each part's slots (the background's, then each layer's) and where it can be non-clear.
        std::array<std::uint8_t, maxFetches> partOfSlot{};
        std::array<Rect, maxFetches> covers{};
        covers[0] = lowered[0].kind == Fetch::none
                        ? Rect{}
                        : lowered[0].extent.intersection(region).integral();
        for (std::size_t i = 0, slot = 1; i < layers; ++i) {
            const std::size_t width = masked[i] ? 2 : 1;
            Rect cover = region;
            if (keepsBackgroundWhereClear(modes[i])) {
                for (std::size_t k = slot; k < slot + width; ++k) {
                    cover = lowered[k].kind == Fetch::none ? Rect{}
                                                           : cover.intersection(lowered[k].extent);
                    partOfSlot[k] = std::uint8_t(i + 1);
                }
                cover = cover.isEmpty() ? Rect{} : cover.integral();
            } else {
                for (std::size_t k = slot; k < slot + width; ++k) {
                    partOfSlot[k] = std::uint8_t(i + 1);
                }
            }
            covers[i + 1] = cover;
            slot += width;
        }
        // Where layers cover parts of the region only (slots of a composition, a picture over a
        // part of another), each rectangle is drawn with a program of its own layers: a pixel
        // then reads only what can show there. The programs depend on which layers meet, not on
        // where the cuts fall, so that another size of the same picture compiles nothing.
        std::array<Piece, maxPieces> pieces{};
        std::size_t pieceCount = cutByCovers(region, std::span(covers.data(), layers + 1), pieces);
        const std::uint16_t all = std::uint16_t((1u << (layers + 1)) - 1);
        if (pieceCount <= 1 ||
            std::all_of(pieces.begin(), pieces.begin() + long(pieceCount),
                        [&](const Piece& p) { return (p.parts & all) == all; })) {
            pieceCount = 1;
            pieces[0] = Piece{region, all};
        }
        std::array<const PassProgram*, maxPieces> programs{};
        std::array<std::uint8_t, maxFetches> shapes{};
        const auto pieceFetch = [&](std::size_t slot, const Piece& piece) {
            if ((piece.parts & (1u << partOfSlot[slot])) == 0) {
                return Fetch{};
            }
            return lowered[slot];
        };
        for (std::size_t p = 0; p < pieceCount; ++p) {
            for (std::size_t i = 0; i < slots; ++i) {
                shapes[i] = shapeOf(pieceFetch(i, pieces[p]));
            }
            programs[p] = compositePass(modeList, maskedList, std::span(shapes.data(), slots));
            if (!programs[p]) {
                drawNothing(target, region);
                return;
            }
        }
        auto& fetches = scratch();
        for (std::size_t p = 0; p < pieceCount; ++p) {
            fetches.clear();
            for (std::size_t i = 0; i < slots; ++i) {
                fetches.push_back(pieceFetch(i, pieces[p]));
            }
            writeFetches(fetches);
            if (pieceCount == 1) {
                draw(target, *programs[p], region);
            } else {
                drawPiece(target, *programs[p], region, pieces[p].rect, p == 0);
            }
        }
        fetches.clear();
    }

    void encodeKernel(const KernelStep& step, const Rect& extent, const Rect& region,
                      const Target& target) {
        using P = ImageKernel::State::Parameter;
        const ImageKernel::State& kernel = *step.kernel;
        std::array<Fetch, maxFetches> lowered{};
        int images = 0;
        // Built below with the program of these inputs' shapes.
        bool usableKernel = kernel.mayBeUsable();
        if (usableKernel) {
            for (std::size_t i = 0; i < kernel.parameters.size() && i < step.arguments.size();
                 ++i) {
                if (kernel.parameters[i] != P::sampler) {
                    continue;
                }
                const Image* argument = std::get_if<Image>(&step.arguments[i]);
                Rect roi = step.regionOfInterest ? step.regionOfInterest(images, region) : region;
                lowered[std::size_t(images)] = argument ? lower(*argument, roi) : Fetch{};
                ++images;
            }
        }
        std::array<std::uint8_t, maxFetches> shapes{};
        int slots = std::max(images, 1);
        for (int i = 0; i < slots; ++i) {
            // Kernels may sample between texel centres: filtered unless they say they do not.
            shapes[std::size_t(i)] = shapeOf(
                lowered[std::size_t(i)], kernel.sampling == ImageKernel::Sampling::pixelCentres);
        }
        const PassProgram* pass =
            usableKernel ? kernel.program(std::span(shapes.data(), std::size_t(slots)), kernelSet)
                         : nullptr;
        if (!pass) {
            // A kernel that did not build draws nothing.
            drawNothing(target, region);
            return;
        }
        auto& fetches = scratch();
        for (int i = 0; i < slots; ++i) {
            fetches.push_back(std::move(lowered[std::size_t(i)]));
        }
        writeFetches(fetches);
        GLuint program = pass->program->name();
        for (std::size_t i = 0; i < kernel.parameters.size() && i < pass->arguments.size(); ++i) {
            int location = pass->arguments[i];
            if (location < 0 || i >= step.arguments.size()) {
                continue;
            }
            const KernelArgument& a = step.arguments[i];
            if (const float* v = std::get_if<float>(&a)) {
                glProgramUniform1f(program, location, *v);
            } else if (const Vec2* v2 = std::get_if<Vec2>(&a)) {
                glProgramUniform2f(program, location, v2->x, v2->y);
            } else if (const Vec3* v3 = std::get_if<Vec3>(&a)) {
                glProgramUniform3f(program, location, v3->x, v3->y, v3->z);
            } else if (const Vec4* v4 = std::get_if<Vec4>(&a)) {
                glProgramUniform4f(program, location, v4->x, v4->y, v4->z, v4->w);
            } else if (const Color* c = std::get_if<Color>(&a)) {
                auto p = c->premultiplied();
                glProgramUniform4f(program, location, p[0], p[1], p[2], p[3]);
            }
        }
        glProgramUniform4f(program, pass->outputExtent, toFloat(extent.minX()),
                           toFloat(extent.minY()), toFloat(extent.maxX()), toFloat(extent.maxY()));
        draw(target, *pass, region);
        fetches.clear();
    }
};

ImageRenderer::ImageRenderer(GPUDevice& device)
    : impl_(std::make_unique<Impl>(device.sharedTexturePool(), 0)) {}

ImageRenderer::ImageRenderer(std::shared_ptr<TexturePool> pool)
    : impl_(std::make_unique<Impl>(std::move(pool), 1)) {}

ImageRenderer::~ImageRenderer() = default;

bool ImageRenderer::render(const Image& image, Texture& target, const Rect& bounds) {
    if (!impl_->usable) {
        return false;
    }
    Rect region{std::floor(bounds.x), std::floor(bounds.y), double(target.width()),
                double(target.height())};
    impl_->encodeAll(image, region, Target{&target, false});
    return true;
}

std::shared_ptr<Texture> ImageRenderer::renderToTexture(const Image& image, const Rect& bounds,
                                                        TextureFormat format) {
    Rect region = bounds.integral();
    if (!impl_->usable || region.isEmpty() || region.isInfinite()) {
        return nullptr;
    }
    auto texture = impl_->pool->acquire(int(region.width), int(region.height), format);
    if (texture) {
        impl_->encodeAll(image, region, Target{texture.get(), false});
    }
    return texture;
}

bool ImageRenderer::renderToRGBA8(const Image& image, const Rect& bounds,
                                  std::span<std::uint8_t> out) {
    Rect region = bounds.integral();
    if (!impl_->usable || region.isEmpty() || region.isInfinite()) {
        return false;
    }
    int w = int(region.width), h = int(region.height);
    std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (out.size() < bytes) {
        return false;
    }
    auto texture = impl_->pool->acquire(w, h, TextureFormat::rgba8);
    if (!texture) {
        return false;
    }
    // Drawn upside down, so that the read-back rows come top-down as they are.
    impl_->encodeAll(image, region, Target{texture.get(), true});
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture->name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes), out.data());
    return true;
}

ImageRenderer::Statistics ImageRenderer::statistics() const {
    return impl_->statistics;
}

}  // namespace lumetra
