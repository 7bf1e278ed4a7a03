#pragma once

#include "Receiver/VideoRenderer.h"

#include <functional>
#include <mutex>
#include <utility>

namespace lumetra {

// A renderer that only reports that its track delivered a first frame. The handler is called
// once, on whichever client thread renders that frame.
template <typename Frame>
class FirstFrameProbe final : public VideoRenderer<Frame> {
public:
    explicit FirstFrameProbe(std::function<void()> onFirstFrame)
        : onFirstFrame_(std::move(onFirstFrame)) {}

    bool isAdaptiveStreamEnabled() const override { return false; }
    VideoSize adaptiveStreamSize() const override { return {}; }
    void set(VideoSize) override {}

    void render(const Frame&) override {
        bool firedBefore;
        {
            std::lock_guard guard(lock_);
            firedBefore = fired_;
            fired_ = true;
        }
        if (!firedBefore && onFirstFrame_) {
            onFirstFrame_();
        }
    }

private:
    std::mutex lock_;
    bool fired_ = false;
    const std::function<void()> onFirstFrame_;
};

}  // namespace lumetra
