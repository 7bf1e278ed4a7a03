#pragma once

#include "Platform/Vision/VisionPixels.h"

#include <expected>
#include <string>
#include <vector>

namespace lumetra {

// A face's bounding box in fractions of the picture, origin at the bottom left.
struct FaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// Finds faces in a grey picture. Called on one effect's vision queue; may take longer than a
// frame.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    // The faces in the order the detector reports them; an error counts as no detection.
    virtual std::expected<std::vector<FaceBox>, std::string> detect(const VisionPixels& grey) = 0;
};

}  // namespace lumetra
