/*
 * Turns a library item into a visualizer: makeVisualizer resolves the item's path with fileURL,
 * checks that a file is there and picks the class by the item's kind.
 */
#include "Media/MediaStore.h"

#include "Platform/Runtime/Log.h"
#include "Visualizers/AnimatedImageVisualizer.h"
#include "Visualizers/ImageVisualizer.h"
#include "Visualizers/VideoLoopVisualizer.h"

namespace lumetra {

MediaStore::MediaStore(std::filesystem::path mediaFolder) : mediaFolder_(std::move(mediaFolder)) {}

std::optional<std::filesystem::path> MediaStore::fileURL(const MediaItem& item) const {
    const std::filesystem::path relative(item.relativePath);
    // Joining an absolute path with / would drop mediaFolder_ altogether, so such paths are
    // refused before the join.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) {
        return std::nullopt;
    }
    for (const auto& component : relative) {
        // Whole components are compared: "a..b/c.png" passes, while "a/../b.png" is refused though
        // it would stay inside.
        if (component == "..") {
            return std::nullopt;
        }
    }
    return mediaFolder_ / relative;
}

std::shared_ptr<Visualizer> MediaStore::makeVisualizer(const MediaItem& item) {
    const auto file = fileURL(item);
    if (!file) {
        Log::media.error("[MediaStore] {} lies outside the media folder", item.relativePath);
        return nullptr;
    }
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing; a folder gives
    // null too.
    if (!std::filesystem::is_regular_file(*file, error)) {
        return nullptr;
    }
    switch (item.kind) {
        case MediaItemKind::image:
            return std::make_shared<ImageVisualizer>(item.stableID(), item.displayName(), *file);
        case MediaItemKind::animatedImage:
            return std::make_shared<AnimatedImageVisualizer>(item.stableID(), item.displayName(),
                                                             *file);
        case MediaItemKind::video:
            return std::make_shared<VideoLoopVisualizer>(item.stableID(), item.displayName(),
                                                         *file);
    }
    return nullptr;
}

}  // namespace lumetra
