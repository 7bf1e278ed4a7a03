/*
 * Recolours a picture by its brightness with one shared GPU kernel. apply() turns away unusable
 * numbers, picks two neighbouring palettes, blends their colours on the CPU and passes the results
 * on, so the shader knows nothing of the palette list. The compiled kernel lives in the slot that
 * currentSlot points to; apply(), the warm-up step and prewarmFlag() reach it through slot(). The
 * first caller of paletteKernel() compiles it, and later ones reuse the outcome, success or
 * failure.
 */
#include "Visualizers/ConcertPalettes.h"

#include "Platform/Image/BuiltinKernels.h"
#include "Render/ShaderPrewarmer.h"
#include "Styles/PlainParameter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace lumetra {

namespace {

// Order matters for morphing too: each entry morphs into the one after it, so appending a palette
// changes what Deep Ocean, now the last, blends toward.
constexpr std::array<ConcertPalette, 12> palettes = {{
    {"Mono Reactor", {0, 0, 0}, {0.45, 0.47, 0.46}, {1, 1, 0.96}, {0.75, 0.88, 0.92}},
    {"A Thousand Suns", {0.01, 0.02, 0.02}, {0.34, 0.48, 0.5}, {0.96, 1, 0.95}, {0.78, 0.08, 0.1}},
    {"Infrared", {0.02, 0.03, 0.18}, {0.7, 0.04, 0.07}, {1, 0.92, 0.72}, {0.08, 0.48, 1}},
    {"Industrial Amber",
     {0.02, 0.015, 0.01},
     {0.8, 0.46, 0.08},
     {1, 0.86, 0.46},
     {0.95, 0.18, 0.04}},
    {"Toxic Green", {0, 0.03, 0.02}, {0.18, 0.84, 0.2}, {0.86, 1, 0.72}, {0.02, 0.36, 0.2}},
    {"Magenta Cyan Split", {0.02, 0.02, 0.08}, {0, 0.78, 0.92}, {1, 0.22, 0.78}, {1, 1, 1}},
    {"Bleached Ghost", {0.48, 0.45, 0.58}, {0.76, 0.78, 0.9}, {1, 0.98, 0.86}, {0.92, 0.6, 0.68}},
    {"Emergency Red", {0, 0, 0}, {0.78, 0.02, 0.02}, {1, 0.92, 0.84}, {0.18, 0, 0}},
    {"Chrome Cold", {0.01, 0.02, 0.025}, {0.42, 0.55, 0.58}, {0.92, 0.98, 1}, {0.58, 0.7, 0.92}},
    {"Ultraviolet", {0.04, 0, 0.1}, {0.36, 0.1, 0.92}, {0.98, 0.38, 1}, {0.08, 0.88, 1}},
    {"Sodium Vapor", {0.03, 0.02, 0}, {1, 0.56, 0.02}, {1, 0.96, 0.7}, {0.34, 0.12, 0}},
    {"Deep Ocean", {0, 0.03, 0.08}, {0, 0.36, 0.62}, {0.55, 0.96, 1}, {0.02, 0.1, 0.28}},
}};

// Reads the premultiplied sample under the pixel; luma, ramp and mix as the palette grade
// defines them. The graded colour is limited to the pixel's alpha: a mix toward an opaque ramp
// would otherwise put light (shadow × brightness × 0.72 × amount) where the picture is
// transparent, and compositing would spread it over everything beneath as a veil.
constexpr const char* gradeSource = R"(
vec4 concertPaletteGrade(Sampler image, vec3 shadow, vec3 mid, vec3 highlight, vec3 accent,
                         float amount, float contrast, float brightness) {
    vec4 c = sampleImage(image, destCoord());
    float l = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    l = clamp((l - 0.5) * contrast + 0.5, 0.0, 1.0);
    vec3 ramp = mix(shadow, mid, smoothstep(0.02, 0.56, l));
    ramp = mix(ramp, highlight, smoothstep(0.48, 1.0, l));
    ramp += accent * smoothstep(0.68, 1.0, l) * (1.0 - smoothstep(0.72, 1.0, l)) * 0.28;
    float sourceEnergy = max(c.r, max(c.g, c.b));
    ramp *= brightness * (0.72 + 0.62 * l + 0.18 * sourceEnergy);
    vec3 graded = clamp(mix(c.rgb, ramp, amount), 0.0, 1.0);
    return vec4(min(graded, vec3(c.a)), c.a);
}
)";

// One kernel source with its own compile state. A once_flag cannot be reset, so compiling another
// source takes a new slot rather than a change to this one.
struct KernelSlot {
    std::string source;
    std::once_flag once;
    std::shared_ptr<ImageKernel> kernel;
    PrewarmFlag ready;
};

// Replaced only by the test seam; a replaced slot is kept, since a thread may still read it.
std::atomic<KernelSlot*> currentSlot{nullptr};

// Two threads may both find no slot. The compare-exchange lets only one pointer in, and the second
// load picks up whatever is current, which may be a slot stored meanwhile by the test seam.
KernelSlot& slot() {
    KernelSlot* s = currentSlot.load(std::memory_order_acquire);
    if (!s) {
        static KernelSlot* const original = new KernelSlot{gradeSource, {}, nullptr, {}};
        KernelSlot* expected = nullptr;
        currentSlot.compare_exchange_strong(expected, original, std::memory_order_acq_rel);
        s = currentSlot.load(std::memory_order_acquire);
    }
    return *s;
}

// Linear per channel: halfway from Mono Reactor's mid red of 0.45 to A Thousand Suns' 0.34 gives
// 0.395.
Vec3 morphed(const ConcertPalette::RGB& a, const ConcertPalette::RGB& b, double m) {
    auto channel = [&](std::size_t i) { return float(a[i] + m * (b[i] - a[i])); };
    return {channel(0), channel(1), channel(2)};
}

}  // namespace

std::span<const ConcertPalette> ConcertPalettes::all() {
    return palettes;
}

const ImageKernel* ConcertPalettes::paletteKernel() {
    KernelSlot& s = slot();
    std::call_once(s.once, [&s] {
        auto kernel = ImageKernel::make("concertPaletteGrade", s.source, "ConcertPalette",
                                        ImageKernel::Sampling::pixelCentres);
        // On failure the lambda still returns normally, so the once flag is spent, kernel stays
        // null and no later call tries again. On success the flag is marked only after the pointer
        // is set.
        if (kernel->prepare()) {
            s.kernel = std::move(kernel);
            s.ready.markDone();
        }
    });
    return s.kernel.get();
}

const PrewarmFlag& ConcertPalettes::prewarmFlag() {
    return slot().ready;
}

Image ConcertPalettes::apply(const Image& image, const Rect& extent, double paletteIndex,
                             double morph, double amount, double contrast, double brightness) {
    // Not greater than 0.001 (a NaN included) grades nothing.
    if (!(amount > 0.001)) {
        return image;
    }
    // A NaN would pass through both round and clamp, and converting it to an index is undefined
    // behaviour.
    for (double v : {paletteIndex, morph, amount, contrast, brightness}) {
        if (!std::isfinite(v)) {
            return image;
        }
    }
    const ImageKernel* kernel = paletteKernel();
    auto list = all();
    if (!kernel || list.empty()) {
        return image;
    }
    double last = double(list.size() - 1);
    // The clamp comes before the cast, so a negative never reaches the unsigned type: 3.6 gives 4,
    // -2 gives 0 and 40 gives 11.
    auto i = std::size_t(std::clamp(std::round(paletteIndex), 0.0, last));
    const ConcertPalette& from = list[i];
    const ConcertPalette& to = list[(i + 1) % list.size()];
    double m = std::clamp(morph, 0.0, 1.0);
    // The arguments follow the shader's parameter order. The region callback returns its rectangle
    // unchanged, because the shader samples the picture only at the pixel being written.
    Image graded =
        kernel->apply(extent,
                      {image, morphed(from.shadow, to.shadow, m), morphed(from.mid, to.mid, m),
                       morphed(from.highlight, to.highlight, m), morphed(from.accent, to.accent, m),
                       float(amount), float(contrast), float(brightness)},
                      [](int, const Rect& r) { return r; });
    graded = graded.cropped(extent);
    // An empty result is replaced by the ungraded picture, as on the early exits.
    return graded.isEmpty() ? image : graded;
}

void ConcertPalettes::installWarmUpStep() {
    ShaderPrewarmer::setPaletteKernelStep([] {
        paletteKernel();
        BuiltinKernels::prepareAll();
    });
}

void ConcertPalettes::replaceKernelSourceForTesting(std::optional<std::string> source) {
    // Every slot stays for the process, like the first: a thread may still read a replaced one,
    // and its GL programs must not be deleted at exit, when no context is current.
    static auto* const slots = new std::vector<std::unique_ptr<KernelSlot>>();
    slots->push_back(
        std::unique_ptr<KernelSlot>(new KernelSlot{source.value_or(gradeSource), {}, nullptr, {}}));
    // Published last and with release order, so a thread that loads the pointer with acquire in
    // slot() sees the slot fully built.
    currentSlot.store(slots->back().get(), std::memory_order_release);
}

// The argument supplies the defaults and this object's fields the current values, so looks can
// share the struct yet start from different grades. The ids morph, amount and contrast lack the
// palette prefix that ConcertKernelVisualizer gives its own.
std::vector<TunableParameter> PaletteGrade::parameters(const PaletteGrade& d) {
    double lastIndex =
        ConcertPalettes::all().empty() ? 0 : double(ConcertPalettes::all().size() - 1);
    return {
        plainParameter("paletteIndex", "Palette 0-11", {0, lastIndex}, d.paletteIndex, paletteIndex,
                       "%.0f"),
        plainParameter("morph", "Morph To Next", {0, 1}, d.morph, morph),
        plainParameter("amount", "Color Amount", {0, 1.5}, d.amount, amount),
        plainParameter("contrast", "Palette Contrast", {0.4, 2.5}, d.contrast, contrast),
        plainParameter("brightness", "Palette Bright", {0.2, 2.0}, d.brightness, brightness),
    };
}

}  // namespace lumetra
