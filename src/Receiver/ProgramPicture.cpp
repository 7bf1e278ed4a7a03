/*
 * Turns composed frames into the picture on display, blends them with the outgoing picture while a
 * transition runs, then calls the frame taps. Progress is worked out from the clock whenever show
 * runs, so the ticker only posts the caller's tick, and a missed beat does not slow the blend. A
 * transition and its ticker are set and cleared together, and show ends both once the time is up.
 */
#include "Receiver/ProgramPicture.h"

#include "Render/ImageExtensions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra {

ProgramPicture::ProgramPicture(std::shared_ptr<MainQueue> mainQueue, MonotonicClock now,
                               std::function<void()> signalChanges)
    : mainQueue_(std::move(mainQueue)),
      now_(std::move(now)),
      signalChanges_(std::move(signalChanges)) {}

void ProgramPicture::setPicture(std::optional<Image> picture) {
    // Only a change between a picture and none is signalled. The callback runs first, so it still
    // sees the old picture and the old hasSignal.
    if (picture.has_value() != hasSignal_) {
        signalChanges_();
        hasSignal_ = picture.has_value();
    }
    picture_ = std::move(picture);
}

// MARK: Transitions

void ProgramPicture::beginTransition(CameraTransition mode, std::optional<Image> from,
                                     std::function<void()> tick) {
    // With no picture to blend from, any mode acts as a cut, which also stops a transition already
    // under way.
    if (mode == CameraTransition::cut || !from) {
        endTransition();
        return;
    }
    transition_ =
        Transition{mode, now_(), mode == CameraTransition::flash ? flashDuration : dissolveDuration,
                   std::move(*from)};
    ticker_ = mainQueue_->scheduleRepeating(
        transitionTickInterval, [tick = std::move(tick), queue = std::weak_ptr(mainQueue_)] {
            // The queue only weakly: a repeating entry that owned its queue would keep it alive.
            if (auto main = queue.lock()) {
                // The tick goes through the queue rather than running inside the timer callback,
                // as it can lead to endTransition, which resets this very timer's handle.
                main->post(tick);
            }
        });
}

void ProgramPicture::endTransition() {
    transition_.reset();
    ticker_.reset();
}

void ProgramPicture::show(std::optional<Image> composed) {
    if (composed && !transition_) {
        setPicture(std::move(composed));
    } else if (composed) {
        const auto& transition = *transition_;
        // A 0.42 s dissolve is at 0.5 after 0.21 s. The floor of 0.001 keeps the divisor above
        // zero.
        const double progress =
            (now_() - transition.startedAt) / std::max(transition.duration, 0.001);
        // NaN fails every comparison, so it is tested apart; otherwise it would reach the alpha
        // and the transition would never end.
        if (progress >= 1 || std::isnan(progress)) {
            endTransition();
            setPicture(std::move(composed));
        } else {
            setPicture(applyTransition(transition.fromImage, *composed, progress, transition.mode));
        }
    } else if (!transition_) {
        // During a transition the last blended picture stays.
        setPicture(std::nullopt);
    }
    tellFrameTaps();
}

Image ProgramPicture::applyTransition(const Image& from, const Image& to, double progress,
                                      CameraTransition mode) {
    if (mode == CameraTransition::cut) {
        return to;
    }
    const Rect canvas = to.extent();
    const Image source = lumetraAspectFill(from, canvas);
    // The outgoing picture stays at full strength beneath, so with opaque pictures a progress of
    // 0.25 gives a quarter new and three quarters old.
    Image dissolved = lumetraApplyingAlpha(to, progress)
                          .composited(CompositeMode::sourceOver, source)
                          .cropped(canvas);
    if (mode == CameraTransition::dissolve) {
        return dissolved;
    }
    const Image white = Image::constantColor(Color::white()).cropped(canvas);
    // The sine is 0 at both ends and 1 halfway, so the white rises to about 0.51 at a quarter of
    // the time, peaks at 0.72 at half, and is gone when the new picture stands alone.
    return lumetraApplyingAlpha(white, flashPeakAlpha * std::sin(progress * std::numbers::pi))
        .composited(CompositeMode::sourceOver, dissolved)
        .cropped(canvas);
}

// MARK: Frame taps

void ProgramPicture::setFrameTap(const void* owner, std::function<void()> tap) {
    // The owner is just a key and is not dereferenced; a second tap under the same owner replaces
    // the first.
    taps_[owner] = std::move(tap);
}

void ProgramPicture::removeFrameTap(const void* owner) {
    taps_.erase(owner);
}

void ProgramPicture::tellFrameTaps() {
    // A tap may add or remove taps: walk the owners as they were, each looked up again. The
    // list keeps its capacity, so steady frames allocate nothing.
    tapOwners_.clear();
    for (const auto& entry : taps_) {
        tapOwners_.push_back(entry.first);
    }
    for (const void* owner : tapOwners_) {
        if (auto found = taps_.find(owner); found != taps_.end()) {
            found->second();
        }
    }
}

}  // namespace lumetra
