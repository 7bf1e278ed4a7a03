/*
 * Decides whether the placeholder covers the picture and what fits inside it: a QR code of a
 * suitable side, or the first artwork stack that is low enough. The functions take the facts they
 * need as arguments and keep no state.
 */
#include "UI/Preview/PreviewPlaceholderPolicy.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

std::optional<double> PreviewPlaceholderPolicy::fittedQRSide(double width, double height) {
    if (std::isnan(width) || std::isnan(height) || width < 300) {
        return std::nullopt;
    }
    double side = std::floor(std::min(width, height) * 0.5);
    side = std::clamp(side, minQRSide, maxQRSide);
    if (side + 96 > height) {
        return std::nullopt;
    }
    // At 400 by 360 half the shorter side is 180, and 180 + 96 fits; the height less 188 leaves
    // 172, which is the result. At a height of 340 it leaves 152, below the minimum, so there is
    // no code.
    const double fitted = std::min(std::floor(height - 188), side);
    if (fitted >= minQRSide) {
        return fitted;
    }
    return std::nullopt;
}

double PreviewPlaceholderPolicy::availableHeight(double fullHeight, double topInset,
                                                 double bottomInset) {
    const double height = fullHeight - topInset - bottomInset;
    // NaN is tested by itself because it fails the comparison with 0.
    return std::isnan(height) || height < 0 ? 0 : height;
}

PreviewPlaceholderPolicy::Stack PreviewPlaceholderPolicy::chooseStack(
    double availableHeight, std::span<const std::pair<Stack, double>> candidates) {
    for (const auto& [stack, height] : candidates) {
        if (height <= availableHeight) {
            return stack;
        }
    }
    return candidates.empty() ? Stack::hintOnly : candidates.back().first;
}

bool shouldShowPreviewPlaceholder(bool blackout, bool frozen, bool compositionsEnabled,
                                  bool anyCompositionSourceLive, bool hasProgramSignal) {
    if (blackout || frozen) {
        return false;
    }
    if (compositionsEnabled) {
        return !anyCompositionSourceLive;
    }
    return !hasProgramSignal;
}

bool anyCompositionSourceLive(
    const CameraComposition* active, bool hasProgramSignal,
    const std::set<std::string, std::less<>>& connected,
    const std::function<std::vector<std::string>(const CompositionSlot&)>& candidates) {
    if (active == nullptr || active->slots.empty()) {
        return hasProgramSignal;
    }
    for (const auto& slot : active->slots) {
        for (const auto& identity : candidates(slot)) {
            // The first match ends the search, so candidates is not called for the later slots.
            if (connected.contains(identity)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace lumetra
