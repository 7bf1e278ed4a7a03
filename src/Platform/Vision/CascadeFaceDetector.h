#pragma once

#include "Platform/Vision/FaceDetector.h"

#include <memory>
#include <string>

namespace lumetra {

// Faces found by OpenCV's Haar cascade classifier (objdetect) with the frontal-face cascade of
// opencv-data. The cascade is loaded on the first detection, on the calling (vision) thread; a
// file that is missing or unreadable is logged once and every detection then finds no face.
class CascadeFaceDetector final : public FaceDetector {
public:
    // The cascade the build found (haarcascade_frontalface_default.xml).
    static std::string defaultCascadePath();

    explicit CascadeFaceDetector(std::string cascadePath = defaultCascadePath());
    ~CascadeFaceDetector() override;

    std::expected<std::vector<FaceBox>, std::string> detect(const VisionPixels& grey) override;

private:
    struct State;
    std::string cascadePath_;
    std::unique_ptr<State> state_;
};

}  // namespace lumetra
