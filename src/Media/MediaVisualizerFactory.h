#pragma once

#include "Media/MediaItem.h"

#include <memory>

namespace lumetra {

class Visualizer;

// Makes the layer that shows one media file (the media library implements it). Main thread.
class MediaVisualizerFactory {
public:
    virtual ~MediaVisualizerFactory() = default;
    // A visualizer whose id is the item's stable identifier and whose name is its display name,
    // or none when the item's file is gone. Looks are shared: background loads hold them weakly.
    virtual std::shared_ptr<Visualizer> makeVisualizer(const MediaItem& item) = 0;
};

}  // namespace lumetra
