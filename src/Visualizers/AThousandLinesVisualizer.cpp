/*
 * Draws the camera picture as bent, glowing scan lines in a single compute pass. setup() builds
 * the kernel from the text metalSource() joins, tick() packs the settings, beat and audio bands
 * into one uniform record and dispatches the kernel over the target, and render() tints the
 * finished layer. The record's layout is written out in the GLSL block, the Uniforms struct, the
 * field table in setup() and the initialiser in tick(); the four must agree in order and type.
 */
#include "Visualizers/AThousandLinesVisualizer.h"

#include "Styles/TunableParameterList.h"
#include "Styles/UnitScale.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/ConcertPalettes.h"

#include <cmath>

namespace lumetra {

namespace {

constexpr std::string_view tag = "AThousandLines";

// Under std140 the vec2 takes 8 bytes and the floats after it pack at 4 bytes each, so the 20
// floats bring the members to 88 bytes without gaps. A vec3 or vec4 put among them would bring
// alignment gaps that a plain C++ struct doesn't have.
constexpr const char* head = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float time; float beatPulse; float lineSpacing; float baseThickness; float beatThickness;
    float scanDisplacement; float oscilloscopeAmount; float edgeGain; float luminanceGain;
    float contourGain; float contourDensity; float noiseAmount; float brightness; float opacity;
    float invert; float low; float mid; float high; float unit; float _pad0;
} u;
layout(binding = 0) uniform sampler2D camera;
layout(rgba16f, binding = 1) writeonly uniform image2D outputTexture;
)";

// Each pixel finds its nearest row and measures its distance to that row's line alone. With a
// spacing of 8, y = 13 gives row floor(13 / 8 + 0.5) = 2, centred at 16, and row 2 owns y = 12 to
// 19. Brightness bends the line: at a scope amount of 0.95, white moves it 0.5 * 8 * 0.95 * 2 =
// 7.6 pixels down and black as far up, before the fine wave. Lines wanted thinner than 0.8 pixel
// are drawn 0.8 wide and dimmed, so 0.4 gives half strength.
constexpr const char* body = R"(
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The camera's luminance at p in pixel coordinates, with no half-pixel offset.
float sampleLuma(vec2 p) {
    float l = luma(texture(camera, p / u.frameSize).rgb);
    return u.invert >= 0.5 ? 1.0 - l : l;
}

float sobelEdge(vec2 s) {
    float tl = sampleLuma(s + vec2(-1.0, -1.0));
    float tc = sampleLuma(s + vec2(0.0, -1.0));
    float tr = sampleLuma(s + vec2(1.0, -1.0));
    float ml = sampleLuma(s + vec2(-1.0, 0.0));
    float mr = sampleLuma(s + vec2(1.0, 0.0));
    float bl = sampleLuma(s + vec2(-1.0, 1.0));
    float bc = sampleLuma(s + vec2(0.0, 1.0));
    float br = sampleLuma(s + vec2(1.0, 1.0));
    float gx = -tl - 2.0 * ml - bl + tr + 2.0 * mr + br;
    float gy = -tl - 2.0 * tc - tr + bl + 2.0 * bc + br;
    return clamp(length(vec2(gx, gy)) * 0.8, 0.0, 1.0);
}

void thousandLinesRender() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    float x = float(id.x);
    float y = float(id.y);
    float spacing = max(u.lineSpacing, 1.0);
    float row = floor(y / spacing + 0.5);
    float rowY = row * spacing;
    float rowNoise = hash21(vec2(row * 17.0, floor(u.time * 12.0)));
    float harmonic = sin(row * 0.47 + u.time * 5.1) + 0.55 * sin(row * 1.31 - u.time * 2.7);
    float scanPush = (harmonic * 0.5 + (rowNoise - 0.5) * u.noiseAmount) * u.scanDisplacement *
                     (0.35 + u.beatPulse * 0.65 + u.mid * 0.5);
    vec2 s = vec2(x + scanPush, rowY);
    float lum = sampleLuma(s);
    float edge = sobelEdge(s);
    float fineWave = sin(x * 0.018 + row * 0.77 + u.time * 3.0);
    float waveY = rowY + (lum - 0.5) * spacing * u.oscilloscopeAmount * 2.0 +
                  fineWave * u.noiseAmount * spacing * 0.12;
    float wanted = max(0.15, u.baseThickness + u.unit * (u.beatThickness * u.beatPulse +
                                                         u.beatThickness * 0.8 * u.low +
                                                         edge * u.edgeGain * 1.5));
    float width = max(wanted, 0.8);
    float d = abs(y - waveY);
    float trace = exp(-d * d / max(width * width, 0.001)) * min(1.0, wanted / width);
    float contourPhase = abs(fract(lum * max(u.contourDensity, 1.0)) - 0.5);
    float contour = (1.0 - smoothstep(0.015, 0.14, contourPhase)) *
                    smoothstep(0.04, 0.4, edge + abs(lum - 0.5));
    float hairline = 1.0 - smoothstep(0.0, max(1.0, width * 2.0), d);
    float signal = trace * (lum * u.luminanceGain + edge * u.edgeGain + contour * u.contourGain) +
                   hairline * 0.08;
    float scanGate = 0.72 + 0.28 * sin(y * 3.14159265 / spacing);
    float grain = (hash21(vec2(x, y) + u.time * 91.7) - 0.5) * (u.noiseAmount + u.high * 0.6) * 0.12;
    float intensity = clamp((signal * scanGate + grain) * u.brightness, 0.0, 1.0);
    float alpha = clamp(intensity * u.opacity, 0.0, 1.0);
    imageStore(outputTexture, id, vec4(intensity, intensity, intensity, alpha));
}
)";

// An audio band that is not a number counts as 0, as an absent frame does.
float band(double value) {
    // The bands feed line width, sideways push and grain, so one NaN would spread through the sums
    // of every pixel.
    return std::isfinite(value) ? float(value) : 0.0f;
}

}  // namespace

AThousandLinesVisualizer::AThousandLinesVisualizer()
    : ComputeVisualizer("viz-a-thousand-lines", "A Thousand Lines", VisualizerBlend::screen) {
    ConcertPalettes::installWarmUpStep();
}

// The defaults given here, such as 2.4 for beatThickness, repeat the members' initial values in
// the class; change both together. The units() entries take no default, since their members are
// passed whole. The shader reads invert as a switch that is on from 0.5.
std::vector<TunableParameter> AThousandLinesVisualizer::parameters() {
    std::vector<TunableParameter> list =
        TunableParameterList()
            .units(lineSpacingValue, "lineSpacing", "Line Spacing", {3, 28}, "%.0f")
            .units(baseThicknessValue, "baseThickness", "Base Thick", {0.2, 5}, "%.2f")
            .value("beatThickness", "Beat Thick", {0, 8}, 2.4, "%.2f", beatThickness)
            .units(scanDisplacementValue, "scanDisplacement", "Scan Push", {0, 160}, "%.2f")
            .value("oscilloscopeAmount", "Scope Bend", {0, 3}, 0.95, "%.2f", oscilloscopeAmount)
            .value("edgeGain", "Edge Gain", {0, 8}, 3.2, "%.2f", edgeGain)
            .value("luminanceGain", "Luma Gain", {0, 4}, 1.0, "%.2f", luminanceGain)
            .value("contourGain", "Contour Gain", {0, 6}, 1.8, "%.2f", contourGain)
            .value("contourDensity", "Contours", {1, 18}, 7, "%.0f", contourDensity)
            .value("noiseAmount", "Noise", {0, 2}, 0.45, "%.2f", noiseAmount)
            .value("brightness", "Brightness", {0, 4}, 1.35, "%.2f", brightness)
            .value("opacity", "Opacity", {0, 1}, 0.9, "%.2f", opacity)
            .value("invert", "Invert", {0, 1}, 0, "%.0f", invert)
            .take();
    // The palette's controls follow the visualizer's own. The list is a temporary, so its entries
    // can be moved out.
    for (TunableParameter& parameter : palette.parameters(paletteDefaults)) {
        list.push_back(std::move(parameter));
    }
    return list;
}

// The text is GLSL, whatever the name says. The hash prelude has to stand before the body, which
// calls hash21() without defining it.
std::string AThousandLinesVisualizer::metalSource() const {
    std::string joined = head;
    joined += ComputeHashPrelude::metalSource();
    joined += body;
    return joined;
}

// A new uniform has to be added to this table as well as to the struct, the GLSL block and
// tick()'s initialiser.
bool AThousandLinesVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
    const RecordField fields[] = {LUMETRA_RECORD_FIELD(R, frameSize),
                                  LUMETRA_RECORD_FIELD(R, time),
                                  LUMETRA_RECORD_FIELD(R, beatPulse),
                                  LUMETRA_RECORD_FIELD(R, lineSpacing),
                                  LUMETRA_RECORD_FIELD(R, baseThickness),
                                  LUMETRA_RECORD_FIELD(R, beatThickness),
                                  LUMETRA_RECORD_FIELD(R, scanDisplacement),
                                  LUMETRA_RECORD_FIELD(R, oscilloscopeAmount),
                                  LUMETRA_RECORD_FIELD(R, edgeGain),
                                  LUMETRA_RECORD_FIELD(R, luminanceGain),
                                  LUMETRA_RECORD_FIELD(R, contourGain),
                                  LUMETRA_RECORD_FIELD(R, contourDensity),
                                  LUMETRA_RECORD_FIELD(R, noiseAmount),
                                  LUMETRA_RECORD_FIELD(R, brightness),
                                  LUMETRA_RECORD_FIELD(R, opacity),
                                  LUMETRA_RECORD_FIELD(R, invert),
                                  LUMETRA_RECORD_FIELD(R, low),
                                  LUMETRA_RECORD_FIELD(R, mid),
                                  LUMETRA_RECORD_FIELD(R, high),
                                  LUMETRA_RECORD_FIELD(R, unit),
                                  LUMETRA_RECORD_FIELD(R, _pad0)};
    // Fills uniforms along with the returned pipeline. tick() tests only the pipeline before it
    // uses both, so the two must be ready together.
    renderPipeline = makeUniformKernel(library, tag, {.kernel = "thousandLinesRender"},
                                       {fields, sizeof(Uniforms)}, &uniforms);
    return renderPipeline != nullptr;
}

void AThousandLinesVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                    const VisualizerFrame& frame, GPUDevice& device) {
    // renderCamera() supplies sourceTexture. Without a kernel or a camera picture nothing is
    // dispatched this frame.
    if (!renderPipeline || !renderCamera(frame, device, commandBuffer, sourceTexture)) {
        return;
    }
    double width = frame.extent.width;
    // The scale comes from the frame's width, while frameSize below is the target's own size in
    // pixels. Spacing, base thickness and push are converted to pixels here; beatThickness goes in
    // unconverted and the shader multiplies it by unit.
    double scale = unitScale(width);
    const AudioFrame audio = frame.audio.value_or(AudioFrame{});
    // Filled by position, so two floats swapped here would compile and silently trade their
    // meaning in the shader.
    Uniforms u{{float(target.width()), float(target.height())},
               float(frame.time),
               float(frame.beatPulse()),
               float(lineSpacingValue.pixels(scale)),
               float(baseThicknessValue.pixels(scale)),
               float(beatThickness),
               float(scanDisplacementValue.pixels(scale)),
               float(oscilloscopeAmount),
               float(edgeGain),
               float(luminanceGain),
               float(contourGain),
               float(contourDensity),
               float(noiseAmount),
               float(brightness),
               float(opacity),
               float(invert),
               band(audio.low),
               band(audio.mid),
               band(audio.high),
               float(scale),
               0};
    // The three slots match the layout lines of the GLSL head. Uniform block and sampler can both
    // use 0 because OpenGL numbers the kinds of binding separately.
    bindRecord(*uniforms, u, 0);
    bindSampledTexture(0, *sourceTexture);
    bindImage(1, target, ImageAccess::writeOnly);
    // The counts are pixels, not work groups. The kernel returns early for ids at or past
    // frameSize, so groups reaching over the right or bottom edge write nothing.
    dispatchCompute(*renderPipeline, target.width(), target.height());
}

std::optional<Image> AThousandLinesVisualizer::render(const VisualizerFrame& frame) {
    // The base class is named outright because a plain render() would call this override again
    // without end. The tint is applied to the whole layer afterwards, not inside the kernel.
    return palette.apply(ComputeVisualizer::render(frame), frame.extent);
}

}  // namespace lumetra
