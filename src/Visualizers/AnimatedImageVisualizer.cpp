/*
 * Plays a decoded animated image as a looping layer. The first render() starts a decode on a
 * background queue and draws nothing; later calls show the first frame once it is published, then
 * the whole animation. render() and the decode task share loadState_ under stateLock_, and a
 * generation number lets releaseDecodedFrames() disown a decode still under way.
 */
#include "Visualizers/AnimatedImageVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <algorithm>

namespace lumetra {

std::shared_ptr<SerialQueue> AnimatedImageVisualizer::sharedDecodeQueue() {
    // One queue for every caller, created on first use, so decodes sent to it run one after
    // another.
    static const auto queue =
        std::make_shared<SerialQueue>("com.korrin.lumetra.animated-image-decode");
    return queue;
}

AnimatedImageVisualizer::AnimatedImageVisualizer(std::string id, std::string name,
                                                 std::filesystem::path imagePath,
                                                 VisualizerBlend blend,
                                                 std::int64_t decodedByteBudget,
                                                 std::shared_ptr<SerialQueue> decodeQueue,
                                                 Loader loader, AnimatedImageBudget& budget)
    : id_(std::move(id)),
      name_(std::move(name)),
      blend_(blend),
      imagePath_(std::move(imagePath)),
      decodedByteBudget_(decodedByteBudget),
      loader_(std::move(loader)),
      decodeQueue_(std::move(decodeQueue)),
      budget_(budget) {}

AnimatedImageVisualizer::~AnimatedImageVisualizer() {
    // Gives back the share of the decode budget that startLoad() reserved under this owner.
    budget_.release(budgetOwner_);
}

std::vector<TunableParameter> AnimatedImageVisualizer::parameters() {
    return mediaLayerParameters(placement_, &speed_, &offset_);
}

std::optional<Image> AnimatedImageVisualizer::render(const VisualizerFrame& frame) {
    const std::shared_ptr<const Animation> animation = currentAnimation();
    // Written as a negation so that a NaN duration is refused too, along with zero and negative
    // ones.
    if (!animation || !(animation->duration > 0) || animation->frames.empty()) {
        return std::nullopt;
    }
    const double t = mediaLoopPosition(frame.time, offset_, speed_, animation->duration);
    const auto& frames = animation->frames;
    // Finds the first frame that ends after t. With frames ending at 0.1, 0.3 and 0.4, t = 0.1
    // shows the second and t = 0.35 the third.
    auto shown = std::upper_bound(
        frames.begin(), frames.end(), t,
        [](double time, const AnimatedImageDecoder::Frame& f) { return time < f.cumulativeEnd; });
    // A time at or past the last frame's end, as rounding can produce, keeps the last frame.
    if (shown == frames.end()) {
        shown = std::prev(frames.end());
    }
    const std::optional<Image> image = texture_.show(shown->image);
    if (!image) {
        return std::nullopt;
    }
    return placement_.place(*image, frame.extent, MediaFit::cover);
}

std::shared_ptr<const AnimatedImageVisualizer::Animation>
AnimatedImageVisualizer::currentAnimation() {
    {
        std::lock_guard guard(stateLock_);
        switch (loadState_.kind) {
            case LoadKind::partial:
            case LoadKind::ready:
                return loadState_.animation;
            case LoadKind::idle:
                // Set under the lock, so a second call that comes before the decode answers
                // doesn't start another.
                loadState_.kind = LoadKind::loading;
                break;
            case LoadKind::loading:
            case LoadKind::failed:
                // A failed load isn't retried on each frame; releaseDecodedFrames() sets the state
                // back to idle and so allows a new try.
                return nullptr;
        }
    }
    // Called once the lock is dropped, because startLoad() takes it again.
    startLoad();
    return nullptr;
}

void AnimatedImageVisualizer::startLoad() {
    loadGroup_->enter();
    int generation = 0;
    {
        std::lock_guard guard(stateLock_);
        generation = generation_;
    }
    const std::int64_t granted = budget_.reserve(budgetOwner_, decodedByteBudget_);
    // The task holds the visualizer weakly and copies what it needs, so a long decode doesn't keep
    // a removed layer alive.
    decodeQueue_->async([weak = weak_from_this(), path = imagePath_, granted, generation,
                         loader = loader_, group = loadGroup_, id = id_] {
        const AnimatedImageDecoder::FirstFrameCallback firstFrame =
            [weak, generation](const Animation& first) {
                if (auto self = weak.lock()) {
                    self->publish({LoadKind::partial, std::make_shared<const Animation>(first)},
                                  generation);
                }
            };
        std::optional<Animation> animation = loader(path, granted, firstFrame);
        if (!animation) {
            Log::render.error("[AnimatedImageVisualizer:{}] decode produced no frames", id);
        }
        if (auto self = weak.lock()) {
            self->publish(animation ? LoadState{LoadKind::ready, std::make_shared<const Animation>(
                                                                     std::move(*animation))}
                                    : LoadState{LoadKind::failed, nullptr},
                          generation);
        }
        // Left after the result is published, so whoever waits on the group finds the final state.
        group->leave();
    });
}

void AnimatedImageVisualizer::publish(LoadState state, int generation) {
    std::lock_guard guard(stateLock_);
    if (generation != generation_) {
        return;  // overtaken by a release
    }
    // A first frame must not replace the finished animation.
    if (state.kind == LoadKind::partial && loadState_.kind == LoadKind::ready) {
        return;
    }
    loadState_ = std::move(state);
}

void AnimatedImageVisualizer::releaseDecodedFrames() {
    std::shared_ptr<const Animation> dropped;
    {
        std::lock_guard guard(stateLock_);
        ++generation_;
        // Moved out so that the frames, if this was their last owner, are freed at the end of the
        // function and not under the lock.
        dropped = std::move(loadState_.animation);
        loadState_ = LoadState{};
    }
    budget_.release(budgetOwner_);
    texture_.release();
}

}  // namespace lumetra
