/*
 * Builds the styled program picture in a fixed order: choose a source, run the style pipeline on
 * it, then apply the remote zoom. A composition is rendered by the receiver; otherwise the
 * receiver's latest image is taken, and a frozen image fills in when neither gives one. The slot
 * image provider is installed before any of this, so the pipeline has one by the time it runs.
 */
#include "Program/ProgramFrameSource.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "Compositions/CompositionProvider.h"
#include "LiveStack/StylePipeline.h"

#include <cmath>

namespace lumetra::ProgramFrameSource {

namespace {

const StylePipeline::IDSet& faceZoomSkipSet() {
    static const StylePipeline::IDSet set{std::string(StylePipeline::faceZoomEffectID)};
    return set;
}

// The static lives until the program ends, so composeProgramImage can keep a plain pointer to it.
const StylePipeline::IDSet& emptySkipSet() {
    static const StylePipeline::IDSet set;
    return set;
}

}  // namespace

void installSlotImageProvider(const std::shared_ptr<CameraReceiver>& receiver,
                              StylePipeline& styles) {
    // An installed provider stays, so calling this on each compose costs one check.
    if (!receiver || styles.slotImageProvider()) {
        return;
    }
    std::weak_ptr<CameraReceiver> weak = receiver;
    styles.setSlotImageProvider([weak](int slot) -> std::optional<Image> {
        auto strong = weak.lock();
        return strong ? strong->latestImage(slot) : std::nullopt;
    });
}

std::optional<Image> composeProgramImage(const std::shared_ptr<CameraReceiver>& receiver,
                                         StylePipeline* styles, CompositionProvider* compositions) {
    if (!receiver || !styles) {
        return std::nullopt;
    }
    installSlotImageProvider(receiver, *styles);
    const auto active = receiver->activeCameraIdentity();
    // While a playback is the active camera, its picture goes out alone and the composition is
    // passed over.
    const bool playbackIsProgram = active && receiver->playbackIdentities().contains(*active);

    std::optional<Image> source;
    const StylePipeline::IDSet* skipping = &emptySkipSet();
    const CameraComposition* composition =
        compositions && compositions->isEnabled() ? compositions->activeComposition() : nullptr;
    if (composition && !playbackIsProgram) {
        // The composition has applied face zoom per slot already; its image alone is the source,
        // even when it yields nothing.
        std::shared_ptr<Effect> faceZoom = styles->activeFaceZoomEffect();
        source = receiver->renderComposition(*composition, compositions->slotSelections(),
                                             faceZoom.get());
        if (faceZoom) {
            // Without this skip the pipeline would zoom a second time on faces the composition has
            // already zoomed.
            skipping = &faceZoomSkipSet();
        }
    } else {
        // The flag guards the block, so the roles are synced once on leaving a composition, not on
        // each tick.
        if (receiver->isCompositionProgramActive()) {
            receiver->setCompositionProgramActive(false);
            receiver->setCompositionProgramIdentities({});
            receiver->syncFrameSinkRoles();
        }
        source = receiver->latestImage();
    }
    if (!source) {
        // Freezing does not replace a live source here; the frozen image is used just when there
        // is none.
        if (!styles->isFrozen() || !styles->frozenImage()) {
            return std::nullopt;
        }
        source = styles->frozenImage();
    }
    return centerZoom(styles->applyPipeline(*source, *skipping), receiver->remoteZoomScale());
}

Image centerZoom(const Image& image, double scale) {
    // A phone's value that is not finite would spread NaN through the picture: it counts as 1.
    const double s = std::isfinite(scale) ? std::max(scale, 1.0) : 1;
    if (s <= 1.001) {
        return image;
    }
    const Rect extent = image.extent();
    const double midX = extent.x + extent.width / 2, midY = extent.y + extent.height / 2;
    // Scaling works about the origin, so the translation puts the centre back. With x 0, width
    // 1920 and s 2, midX is 960 and the shift is -960: 960 maps to 1920 - 960 = 960, and the
    // columns 480 to 1440 fill the extent.
    return image
        .transformed(AffineTransform::scale(s, s).then(
            AffineTransform::translation(midX - s * midX, midY - s * midY)))
        .cropped(extent);
}

}  // namespace lumetra::ProgramFrameSource
