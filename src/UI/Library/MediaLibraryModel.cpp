/*
 * Works out what the media section shows: the items that pass the search, the labels, the dropped
 * files to take and a row's menu. The current folder steers the header, the drop caption and the
 * empty-list label; none and "" read differently in the header but both mean the root as a drop
 * target. Visualizers are matched to items by stable identifier. Nothing is stored, so a result
 * holds only for the arguments it was computed from.
 */
#include "UI/Library/MediaLibraryModel.h"

#include "Library/MediaStore.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Text/UnicodeText.h"
#include "UI/Controls/PipelineControlRules.h"
#include "Visualizers/Visualizer.h"

namespace lumetra::MediaLibraryModel {

namespace Rules = PipelineControlRules;

std::vector<MediaItem> filteredItems(const std::vector<MediaItem>& visibleItems,
                                     std::string_view query) {
    const std::string needle = Rules::searchNeedle(query);
    if (needle.empty()) {
        return visibleItems;
    }
    std::vector<MediaItem> kept;
    for (const auto& item : visibleItems) {
        // An item without a folder can match by name alone, since the needle is not empty here and
        // the "" used for its folder cannot contain it.
        if (Rules::containsNeedle(item.displayName(), needle) ||
            Rules::containsNeedle(item.folderPath().value_or(""), needle)) {
            kept.push_back(item);
        }
    }
    return kept;
}

std::string folderHeaderLabel(const std::optional<std::string>& currentFolder) {
    if (!currentFolder) {
        return "ALL";
    }
    if (currentFolder->empty()) {
        return "ROOT";
    }
    return UnicodeText::uppercasedUTF8(*currentFolder);
}

std::optional<std::string> dropTargetFolder(const std::optional<std::string>& currentFolder) {
    if (currentFolder && !currentFolder->empty()) {
        return currentFolder;
    }
    return std::nullopt;
}

std::string dropZoneCaption(const MediaImportState& importState,
                            const std::optional<std::string>& currentFolder) {
    if (importState.state == MediaImportState::Case::importing) {
        // One is added so that the caption counts from 1: completed 2 of total 5 reads "IMPORTING
        // 3/5".
        return "IMPORTING " + std::to_string(importState.progress.completed + 1) + "/" +
               std::to_string(importState.progress.total);
    }
    const auto target = dropTargetFolder(currentFolder);
    return "DROPS TO " + (target ? UnicodeText::uppercasedUTF8(*target) : std::string("ROOT"));
}

std::string emptyListLabel(bool libraryHasFiles, const std::optional<std::string>& currentFolder) {
    // Tested before the folder, so an empty library shows the hint whichever folder is current.
    if (!libraryHasFiles) {
        return std::string(emptyLibraryLabel);
    }
    return "NO MATCHES IN " + folderHeaderLabel(currentFolder);
}

std::string countsText(std::size_t files, std::size_t folders) {
    return std::to_string(files) + " FILES \u00B7 " + std::to_string(folders) + " FOLDERS";
}

std::vector<std::filesystem::path> droppedMediaFiles(
    const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> kept;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        // Lower-casing comes before the lookup, so CLIP.MP4 and clip.mp4 are treated alike.
        const std::string extension = UnicodeText::lowercasedUTF8(pathExtension(name));
        if (MediaStore::supportedExtensions().contains(extension)) {
            kept.push_back(file);
        }
    }
    return kept;
}

std::string_view kindSymbol(MediaItemKind kind, bool active) {
    if (active) {
        return "checkmark.circle.fill";
    }
    switch (kind) {
        case MediaItemKind::image:
            return "photo.fill";
        case MediaItemKind::animatedImage:
            return "sparkles";
        case MediaItemKind::video:
            return "play.rectangle.fill";
    }
    // A value outside the enumeration falls back to the image symbol, as kindLabel falls back to
    // the image label.
    return "photo.fill";
}

std::string_view kindLabel(MediaItemKind kind) {
    switch (kind) {
        case MediaItemKind::image:
            return "IMAGE";
        case MediaItemKind::animatedImage:
            return "ANIMATED";
        case MediaItemKind::video:
            return "VIDEO";
    }
    return "IMAGE";
}

std::string folderText(const MediaItem& item) {
    const auto folder = item.folderPath();
    return folder ? "\u00B7 " + *folder : std::string();
}

std::shared_ptr<Visualizer> configurableVisualizer(const StylePipeline& pipeline,
                                                   const MediaItem& item) {
    const std::string id = item.stableID();
    for (const auto& visualizer : pipeline.visualizers()) {
        if (visualizer->id() == id) {
            // The first visualizer with the identifier settles the answer: without parameters it
            // gives null, even if a later one shares the identifier.
            return visualizer->parameters().empty() ? nullptr : visualizer;
        }
    }
    return nullptr;
}

std::unordered_map<std::string, std::shared_ptr<Visualizer>> configurableVisualizers(
    const StylePipeline& pipeline) {
    std::unordered_map<std::string, std::shared_ptr<Visualizer>> found;
    std::unordered_map<std::string, bool> seen;
    for (const auto& visualizer : pipeline.visualizers()) {
        const std::string id(visualizer->id());
        // The identifier is recorded first, even for a visualizer without parameters. With the two
        // tests swapped, a later duplicate that has parameters would get in, and the map would
        // disagree with configurableVisualizer.
        if (seen.emplace(id, true).second && !visualizer->parameters().empty()) {
            found.emplace(id, visualizer);
        }
    }
    return found;
}

RowMenu rowMenu(const MediaItem& item, bool active, const std::vector<std::string>& folderPaths) {
    RowMenu menu;
    menu.toggleTitle = active ? "Disable" : "Enable";
    // An item inside a folder gets "Root" even when folderPaths is empty, so it can still be moved
    // out; only an item at the root with no folders to go to has no targets.
    if (!folderPaths.empty() || item.folderPath()) {
        menu.moveTargets.push_back({"Root", std::nullopt});
        for (const auto& folder : folderPaths) {
            menu.moveTargets.push_back({folder, folder});
        }
    }
    return menu;
}

}  // namespace lumetra::MediaLibraryModel
