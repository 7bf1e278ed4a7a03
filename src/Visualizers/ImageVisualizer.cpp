/*
 * Loads one picture off the drawing thread and places it in the frame. The first render moves the
 * stage from notLoaded to loading and queues the decode; the queued task stores the bitmap or
 * marks the load absent. A later render takes the bitmap, uploads it and places the resulting
 * image from then on. The stage and the decoded bitmap are touched by both threads, so both sides
 * go through lock_.
 */
#include "Visualizers/ImageVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Media/StillImageDecoder.h"
#include "Platform/Runtime/SerialQueue.h"

#include <utility>

namespace lumetra {

std::shared_ptr<SerialQueue> ImageVisualizer::sharedDecodeQueue() {
    // A function-local static is initialised once even when several threads arrive first; layers
    // built with the default queue share it.
    static const auto queue = std::make_shared<SerialQueue>("com.korrin.lumetra.image-decode");
    return queue;
}

std::expected<Bitmap, MediaDecodeError> ImageVisualizer::decodeStill(
    const std::filesystem::path& path) {
    return StillImageDecoder::decode(path, maxLongSide);
}

ImageVisualizer::ImageVisualizer(std::string id, std::string name, std::filesystem::path imagePath,
                                 VisualizerBlend blend, std::shared_ptr<SerialQueue> decodeQueue,
                                 Loader loader)
    : id_(std::move(id)),
      name_(std::move(name)),
      blend_(blend),
      imagePath_(std::move(imagePath)),
      decodeQueue_(std::move(decodeQueue)),
      loader_(std::move(loader)) {}

std::vector<TunableParameter> ImageVisualizer::parameters() {
    return mediaLayerParameters(placement_, nullptr, nullptr);
}

std::optional<Image> ImageVisualizer::render(const VisualizerFrame& frame) {
    if (!sourceImage_) {
        Bitmap picture;
        bool start = false;
        {
            // The lock covers the choice of stage and the hand-over of the bitmap; the upload
            // below runs after it is released.
            std::lock_guard guard(lock_);
            if (stage_ == Stage::notLoaded) {
                stage_ = Stage::loading;
                start = true;
            } else if (stage_ == Stage::decoded) {
                picture = std::exchange(decoded_, Bitmap{});
                // The stage becomes shown before the upload, so a failed upload is not tried
                // again: later frames take the else branch and draw nothing.
                stage_ = Stage::shown;
            } else {
                return std::nullopt;
            }
        }
        if (start) {
            startLoad();
            return std::nullopt;
        }
        sourceImage_ = texture_.upload(picture);
        if (!sourceImage_) {
            Log::render.error("[ImageVisualizer:{}] failed to upload {} ({} × {})", id_,
                              imagePath_.filename().string(), picture.width, picture.height);
            return std::nullopt;
        }
    }
    if (sourceImage_->extent().isEmpty()) {
        return std::nullopt;
    }
    return placement_.place(*sourceImage_, frame.extent, MediaFit::whole);
}

void ImageVisualizer::startLoad() {
    // Entered before the task is queued, so a caller that waits right after render already finds
    // the load in flight.
    loadGroup_->enter();
    // The task holds its own copies of path, loader, id and group, so it can finish and leave the
    // group when the visualizer is gone.
    decodeQueue_->async([weak = weak_from_this(), path = imagePath_, loader = loader_,
                         group = loadGroup_, id = id_] {
        auto picture = loader(path);
        if (!picture) {
            const MediaDecodeError& error = picture.error();
            switch (error.kind) {
                case MediaDecodeError::Kind::unreadable:
                    Log::render.error("[ImageVisualizer:{}] failed to load {}", id, path.string());
                    break;
                case MediaDecodeError::Kind::beyondDecodeLimit:
                case MediaDecodeError::Kind::fileTooLarge:
                    Log::render.error("[ImageVisualizer:{}] {} {}", id, path.string(),
                                      error.description);
                    break;
                default:
                    Log::render.error("[ImageVisualizer:{}] failed to convert {} to a bitmap: {}",
                                      id, path.filename().string(), error.description);
                    break;
            }
        }
        if (auto self = weak.lock()) {
            // Declared after self, so the mutex is unlocked before what may be the last reference
            // goes.
            std::lock_guard guard(self->lock_);
            if (picture) {
                self->decoded_ = std::move(*picture);
                self->stage_ = Stage::decoded;
            } else {
                self->stage_ = Stage::absent;
            }
        }
        // Left after the stage is set, so whoever waited finds decoded or absent.
        group->leave();
    });
}

}  // namespace lumetra
