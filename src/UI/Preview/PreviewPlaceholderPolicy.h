#pragma once

#include "Compositions/CameraComposition.h"

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// When the preview lays its placeholder over the picture, and how the placeholder fits the QR
// code or falls back to the artwork and the hint. Pure.
struct PreviewPlaceholderPolicy {
    static constexpr double minQRSide = 160;
    static constexpr double maxQRSide = 260;

    // The QR card's side for the available size, or none when it does not fit.
    static std::optional<double> fittedQRSide(double width, double height);
    // The height left between the insets, never negative.
    static double availableHeight(double fullHeight, double topInset, double bottomInset);

    // The stacks without a QR code, in order of preference.
    enum class Stack { markWordmarkHint, wordmarkHint, hintOnly };
    // The first of the candidates (their heights in Stack order; a missing one may be left
    // out) whose height fits, else the last.
    static Stack chooseStack(double availableHeight,
                             std::span<const std::pair<Stack, double>> candidates);
};

// Whether the preview shows its placeholder: never in blackout or freeze; with compositions
// on, while none of the active composition's sources is live; else without a program signal.
bool shouldShowPreviewPlaceholder(bool blackout, bool frozen, bool compositionsEnabled,
                                  bool anyCompositionSourceLive, bool hasProgramSignal);

// Whether a camera that could fill a slot of the composition is connected; the program signal
// without a composition or slots. candidates is asked slot by slot, in list order.
bool anyCompositionSourceLive(
    const CameraComposition* active, bool hasProgramSignal,
    const std::set<std::string, std::less<>>& connected,
    const std::function<std::vector<std::string>(const CompositionSlot&)>& candidates);

}  // namespace lumetra
