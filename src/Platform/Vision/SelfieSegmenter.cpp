/*
 * Finds people in an RGBA picture with one of two ONNX networks, chosen by the picture's shape,
 * and writes an 8-bit mask of the picture's own size. Both segment and runNetwork get their
 * network from State, which loads it on first use and remembers the outcome. State also holds the
 * working matrices that segment reuses from call to call; nothing locks them, so calls on one
 * instance must not overlap.
 */
#include "Platform/Vision/SelfieSegmenter.h"

#include "Platform/Runtime/Log.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <mutex>
#include <optional>

namespace lumetra {

namespace {

// The fixed input size of a network, in pixels; its output has the same size.
struct ModelShape {
    int width;
    int height;
};

ModelShape shapeOf(SelfieSegmenter::Model model) {
    return model == SelfieSegmenter::Model::landscape ? ModelShape{256, 144} : ModelShape{256, 256};
}

// Each missing model is reported once for the process, not once per camera.
void logMissingOnce(SelfieSegmenter::Model model, const std::string& why) {
    // One flag per model, so a failure of one does not silence the report of the other.
    static std::once_flag flags[2];
    std::call_once(flags[model == SelfieSegmenter::Model::landscape ? 0 : 1], [&] {
        Log::render.error("[Silhouette] person segmentation unavailable: {}", why);
    });
}

}  // namespace

struct SelfieSegmenter::State {
    struct Network {
        // Loaded on first use; a failed load is final.
        std::optional<bool> loaded;
        // Kept so that later calls can return the reason without trying the file again.
        std::string error;
        cv::dnn::Net net;
    };
    std::array<Network, 2> networks;
    cv::Mat rgb;
    cv::Mat blob;
    cv::Mat resized;

    // Returns the model's entry with loaded always set, so callers may dereference it at once.
    // They must still check its value before using net.
    Network& network(Model model, const std::string& directory) {
        Network& n = networks[model == Model::landscape ? 0 : 1];
        if (!n.loaded) {
            const std::string path = directory + "/" + modelFileName(model);
            try {
                n.net = cv::dnn::readNetFromONNX(path);
                // The backend and target are set before the first forward pass, which then runs on
                // OpenCV's own CPU code.
                n.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
                n.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
                n.loaded = !n.net.empty();
                if (!*n.loaded) {
                    n.error = "no network in " + path;
                }
            } catch (const cv::Exception& e) {
                // An unreadable file ends here as a stored error instead of an exception, and
                // counts as final like an empty network.
                n.loaded = false;
                n.error = "cannot read the model " + path + ": " + e.what();
            }
            if (!*n.loaded) {
                logMissingOnce(model, n.error);
            }
        }
        return n;
    }
};

std::string SelfieSegmenter::defaultModelDirectory() {
    return LUMETRA_SEGMENTATION_MODEL_DIR;
}

std::string SelfieSegmenter::modelFileName(Model model) {
    return model == Model::landscape ? "selfie_segmentation_landscape.onnx"
                                     : "selfie_segmentation.onnx";
}

// The limit is about 1.768: 852 × 480 (1.775) still counts as landscape, 640 × 480 (1.333) is
// general. A height of 0 gives the general model without dividing.
SelfieSegmenter::Model SelfieSegmenter::modelFor(int width, int height) {
    // 16:9 and wider, with a little slack for sizes rounded to whole pixels.
    return height > 0 && double(width) / height >= 16.0 / 9.0 - 0.01 ? Model::landscape
                                                                     : Model::general;
}

SelfieSegmenter::SelfieSegmenter(std::string modelDirectory)
    : modelDirectory_(std::move(modelDirectory)), state_(std::make_unique<State>()) {}

SelfieSegmenter::~SelfieSegmenter() = default;

std::expected<void, std::string> SelfieSegmenter::segment(const VisionPixels& rgba, int,
                                                          SegmentationMask& mask) {
    // Checked before the bytes are wrapped, because a Mat over foreign memory does not know how
    // long that memory is.
    if (rgba.channels != 4 || rgba.width <= 0 || rgba.height <= 0 ||
        rgba.bytes.size() < rgba.rowBytes * std::size_t(rgba.height)) {
        return std::unexpected(std::string("not an RGBA picture"));
    }
    const Model model = modelFor(rgba.width, rgba.height);
    State::Network& network = state_->network(model, modelDirectory_);
    if (!*network.loaded) {
        return std::unexpected(network.error);
    }
    const ModelShape shape = shapeOf(model);
    try {
        const cv::Mat picture(rgba.height, rgba.width, CV_8UC4,
                              const_cast<std::uint8_t*>(rgba.bytes.data()), rgba.rowBytes);
        // Drops alpha and makes the rows contiguous. The channels are now in RGB order, so
        // blobFromImage is told not to swap them.
        cv::cvtColor(picture, state_->rgb, cv::COLOR_RGBA2RGB);
        // RGB in 0…1 at the model's size, bilinear.
        cv::dnn::blobFromImage(state_->rgb, state_->blob, 1.0 / 255.0,
                               cv::Size(shape.width, shape.height), cv::Scalar(), false, false,
                               CV_32F);
        network.net.setInput(state_->blob);
        cv::Mat output = network.net.forward();
        // A view of the first height × width floats of output, not a copy, so output has to stay
        // in scope until the resize is done.
        const cv::Mat probability(shape.height, shape.width, CV_32F, output.ptr<float>());
        // Up to the picture's size, then to 8 bits.
        cv::resize(probability, state_->resized, cv::Size(rgba.width, rgba.height), 0, 0,
                   cv::INTER_LINEAR);
        mask.width = rgba.width;
        mask.height = rgba.height;
        // Keeps the vector's storage when the size is unchanged, so a steady stream of pictures
        // does not allocate here.
        mask.pixels.resize(std::size_t(rgba.width) * std::size_t(rgba.height));
        // The view already has the size and type that convertTo needs, so the result is written
        // straight into mask.pixels and not into a new matrix.
        cv::Mat out(rgba.height, rgba.width, CV_8UC1, mask.pixels.data());
        // Scales and saturates to bytes: a probability of 0.2 becomes 51 and 1 becomes 255.
        state_->resized.convertTo(out, CV_8U, 255.0);
    } catch (const cv::Exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

// Feeds a ready tensor to the same cached network as segment, with no scaling before it and no
// resizing or conversion to bytes after it.
std::expected<std::vector<float>, std::string> SelfieSegmenter::runNetwork(
    Model model, std::span<const float> rgb) {
    const ModelShape shape = shapeOf(model);
    const std::size_t pixels = std::size_t(shape.width) * std::size_t(shape.height);
    // The landscape model needs 256 × 144 × 3 = 110592 values; another count would make the loop
    // below read past the span or leave input unused.
    if (rgb.size() != pixels * 3) {
        return std::unexpected(std::string("input of the wrong size"));
    }
    State::Network& network = state_->network(model, modelDirectory_);
    if (!*network.loaded) {
        return std::unexpected(network.error);
    }
    try {
        const int dims[4] = {1, 3, shape.height, shape.width};
        cv::Mat blob(4, dims, CV_32F);
        float* planes = blob.ptr<float>();
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                // Turns interleaved pixels into one plane per channel, the layout of the network's
                // input. With 36864 pixels, the green of pixel 0 moves from rgb[1] to
                // planes[36864].
                planes[c * pixels + i] = rgb[i * 3 + c];
            }
        }
        network.net.setInput(blob);
        cv::Mat output = network.net.forward();
        const float* values = output.ptr<float>();
        // Copied out because output is local to this call.
        return std::vector<float>(values, values + pixels);
    } catch (const cv::Exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace lumetra
