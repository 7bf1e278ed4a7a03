#pragma once

#include "Platform/Image/Image.h"

#include <memory>
#include <optional>

namespace lumetra {

class CameraReceiver;
class CompositionProvider;
class StylePipeline;

// Decides which picture enters the pipeline on a tick and runs the pipeline on it: the active
// composition of several cameras, else the receiver's newest program image, else (while frozen)
// the pipeline's frozen image. Runs on a miss of the per-tick image cache only. Main thread.
namespace ProgramFrameSource {

// The styled program picture of this tick after the phone's centre zoom, or none. Installs the
// pipeline's slot image provider (holding the receiver weakly) when it has none, and clears the
// receiver's composition-on-air record when the single-camera road is taken.
std::optional<Image> composeProgramImage(const std::shared_ptr<CameraReceiver>& receiver,
                                         StylePipeline* styles, CompositionProvider* compositions);

// Gives the pipeline, when it has none, a slot image provider that answers a slot number with the
// receiver's newest image of that camera, holding the receiver weakly.
void installSlotImageProvider(const std::shared_ptr<CameraReceiver>& receiver,
                              StylePipeline& styles);

// The image scaled by max(scale, 1) about its extent's centre and cropped to that extent;
// unchanged up to 1.001 (a scale that is not finite counts as 1).
Image centerZoom(const Image& image, double scale);

}  // namespace ProgramFrameSource

}  // namespace lumetra
