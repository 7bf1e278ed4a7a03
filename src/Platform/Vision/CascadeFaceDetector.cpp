/*
 * Runs an OpenCV cascade classifier over a grey picture and returns the hits as fractions of its
 * size. The classifier and its result list live in State and are reused by every detection without
 * a lock, so calls on one instance must not overlap.
 */
#include "Platform/Vision/CascadeFaceDetector.h"

#include "Platform/Runtime/Log.h"

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <optional>

namespace lumetra {

struct CascadeFaceDetector::State {
    // Loaded on the first detection; a failed load is final.
    std::optional<bool> loaded;
    cv::CascadeClassifier classifier;
    std::vector<cv::Rect> faces;
};

std::string CascadeFaceDetector::defaultCascadePath() {
    return LUMETRA_FACE_CASCADE;
}

CascadeFaceDetector::CascadeFaceDetector(std::string cascadePath)
    : cascadePath_(std::move(cascadePath)), state_(std::make_unique<State>()) {}

// Defined here because State is complete only in this file, and the unique_ptr needs that to
// delete it.
CascadeFaceDetector::~CascadeFaceDetector() = default;

std::expected<std::vector<FaceBox>, std::string> CascadeFaceDetector::detect(
    const VisionPixels& grey) {
    if (!state_->loaded) {
        bool ok = false;
        try {
            ok = state_->classifier.load(cascadePath_) && !state_->classifier.empty();
        } catch (const cv::Exception& e) {
            ok = false;
        }
        state_->loaded = ok;
        if (!ok) {
            Log::render.error("[FaceZoom] cannot load the face cascade {}: face zoom stays off",
                              cascadePath_);
        }
    }
    // A failed load gives an empty list rather than an error, whatever the picture is.
    if (!*state_->loaded) {
        return std::vector<FaceBox>{};
    }
    if (grey.channels != 1 || grey.width <= 0 || grey.height <= 0 ||
        grey.bytes.size() < grey.rowBytes * std::size_t(grey.height)) {
        return std::unexpected(std::string("not a grey picture"));
    }
    // Wraps the caller's bytes without copying; the cast is only there because Mat takes a
    // non-const pointer.
    const cv::Mat picture(grey.height, grey.width, CV_8UC1,
                          const_cast<std::uint8_t*>(grey.bytes.data()), grey.rowBytes);
    try {
        // Faces of at least a twentieth of the shorter side (24 px at 512 × 288).
        int smallest = std::max(24, std::min(grey.width, grey.height) / 20);
        state_->classifier.detectMultiScale(picture, state_->faces, 1.1, 5, 0,
                                            cv::Size(smallest, smallest));
    } catch (const cv::Exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    std::vector<FaceBox> boxes;
    boxes.reserve(state_->faces.size());
    // Doubles keep the divisions fractional. In a picture 288 high, a face at row 36 and 72 high
    // gets y = 1 - 108 / 288 = 0.625.
    const double w = grey.width, h = grey.height;
    for (const cv::Rect& r : state_->faces) {
        // OpenCV counts rows from the top; boxes count from the bottom.
        boxes.push_back({r.x / w, 1.0 - (r.y + r.height) / h, r.width / w, r.height / h});
    }
    return boxes;
}

}  // namespace lumetra
