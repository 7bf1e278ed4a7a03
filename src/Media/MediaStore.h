#pragma once

#include "Media/MediaVisualizerFactory.h"

#include <filesystem>
#include <optional>

namespace lumetra {

// The media library's folder and the layers its files become. The folder's scanning and
// import come with the library itself; this is the part the pipeline calls. Main thread.
class MediaStore final : public MediaVisualizerFactory {
public:
    explicit MediaStore(std::filesystem::path mediaFolder);

    const std::filesystem::path& mediaFolder() const { return mediaFolder_; }

    // The item's file in the media folder; none when its relative path is absolute or climbs
    // out of the folder ("..").
    std::optional<std::filesystem::path> fileURL(const MediaItem& item) const;

    // A still image, an animated image or a video loop for the item, named by its stable
    // identifier and display name; none when its file does not exist.
    std::shared_ptr<Visualizer> makeVisualizer(const MediaItem& item) override;

private:
    std::filesystem::path mediaFolder_;
};

}  // namespace lumetra
