#pragma once

#include "Platform/Vision/PersonSegmenter.h"

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// The person segmenter on OpenCV's DNN module (CPU) running the selfie segmentation models the
// build converted to ONNX: the landscape model (256 × 144) for pictures of 16:9 and wider, the
// general one (256 × 256) for other shapes. Each instance loads its own networks, on the first
// use of each, on the calling thread: one network per thread that uses it. The models have one
// quality, whatever the level asked for. A model that is missing or does not load makes every
// call of that shape fail (logged once per process).
class SelfieSegmenter final : public PersonSegmenter {
public:
    enum class Model { landscape, general };

    // The folder the build writes the models to.
    static std::string defaultModelDirectory();
    static std::string modelFileName(Model model);
    // The model for a picture of this size.
    static Model modelFor(int width, int height);

    explicit SelfieSegmenter(std::string modelDirectory = defaultModelDirectory());
    ~SelfieSegmenter() override;

    std::expected<void, std::string> segment(const VisionPixels& rgba, int qualityLevel,
                                             SegmentationMask& mask) override;

    // The network's own output (person probability, rows top-down) for an input tensor of
    // its size: RGB in 0…1, height × width × 3, rows top-down. For checking the conversion.
    std::expected<std::vector<float>, std::string> runNetwork(Model model,
                                                              std::span<const float> rgb);

private:
    struct State;
    std::string modelDirectory_;
    std::unique_ptr<State> state_;
};

}  // namespace lumetra
