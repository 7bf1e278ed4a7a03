#include "Receiver/RoomReceiver.h"
#include "Render/ImageExtensions.h"

namespace lumetra {

std::optional<Image> RoomReceiver::composedProgramImage(std::optional<double> at) {
    const double t = at ? *at : now();
    // The mix list: the fresh cameras, or all of them when fewer than two, held or none fresh.
    mixScratch_.clear();
    if (program_.size() >= 2 && !(isProgramHeld && isProgramHeld())) {
        for (const auto& identity : program_) {
            if (isCameraFresh(identity, t)) {
                mixScratch_.push_back(identity);
            }
        }
    }
    const auto& mix = mixScratch_.empty() ? program_ : mixScratch_;
    // The key is built in place, so that a refresh without a new frame allocates nothing.
    auto& key = mixKeyScratch_;
    key.identities.resize(mix.size());
    key.frameVersions.resize(mix.size());
    for (std::size_t index = 0; index < mix.size(); ++index) {
        key.identities[index] = mix[index];
        key.frameVersions[index] = frameVersion(mix[index]);
    }
    if (programImageCache && programImageCache->first == key) {
        return programImageCache->second;
    }
    std::optional<Image> result;
    std::size_t drawn = 0;
    Rect canvas;
    for (const auto& identity : mix) {
        const auto found = latestImagesByIdentity.find(identity);
        if (found == latestImagesByIdentity.end()) {
            continue;
        }
        if (drawn == 0) {
            result = found->second;
            canvas = result->extent();
            if (canvas.width <= 0 || canvas.height <= 0) {
                break;
            }
        } else {
            // Weights 1/2, 1/3, 1/4 … give every camera the same share.
            const Image layer = lumetraApplyingAlpha(lumetraAspectFill(found->second, canvas),
                                                     1.0 / static_cast<double>(drawn + 1));
            result = layer.composited(CompositeMode::sourceOver, *result).cropped(canvas);
        }
        ++drawn;
    }
    programImageCache.emplace(key, result);
    return result;
}

std::optional<Image> RoomReceiver::latestImage(int slot) const {
    if (slot < 1) {
        return std::nullopt;
    }
    const auto cameras = orderedCameraIDs(true);
    if (static_cast<std::size_t>(slot) > cameras.size()) {
        return std::nullopt;
    }
    const auto found = latestImagesByIdentity.find(cameras[static_cast<std::size_t>(slot) - 1]);
    return found == latestImagesByIdentity.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace lumetra
