#pragma once

#include "Media/MediaImportState.h"
#include "Media/MediaItem.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumetra {

class StylePipeline;
class Visualizer;

// What the library card's media section and its rows show apart from any widget. The current
// folder is MediaStore's: none for "ALL", "" for the root, else a folder path. Stateless; main
// thread where it reads the pipeline.
namespace MediaLibraryModel {

// The items whose name (the file name without its extension) or folder holds the trimmed,
// lower-cased query, name first, each once, in order; a blank query keeps them all.
std::vector<MediaItem> filteredItems(const std::vector<MediaItem>& visibleItems,
                                     std::string_view query);
// "ALL", "ROOT" or the folder path upper-cased.
std::string folderHeaderLabel(const std::optional<std::string>& currentFolder);
// Where a drop or ADD FILES imports: the current folder when it is a path, else the root (none).
std::optional<std::string> dropTargetFolder(const std::optional<std::string>& currentFolder);
// "IMPORTING n/total" while importing, else "DROPS TO " and the target ("ROOT" for none).
std::string dropZoneCaption(const MediaImportState& importState,
                            const std::optional<std::string>& currentFolder);
inline constexpr std::string_view dropTitle = "DROP MEDIA HERE";
inline constexpr std::string_view dropTargetedTitle = "RELEASE TO IMPORT";
// The list's pill with no row: "NO MATCHES IN " and the header, or, with an empty library,
// the hint to drop files.
std::string emptyListLabel(bool libraryHasFiles, const std::optional<std::string>& currentFolder);
inline constexpr std::string_view emptyLibraryLabel =
    "DROP FILES OR USE THE FILE MANAGER TO BUILD LIBRARY";
// "n FILES · m FOLDERS".
std::string countsText(std::size_t files, std::size_t folders);
inline constexpr std::string_view addFilesTitle = "ADD FILES";
inline constexpr std::string_view rescanHelp = "Re-scan the Media directory";
inline constexpr std::string_view searchPlaceholder = "Search media";
// What the ADD FILES dialog offers, in order.
inline constexpr std::string_view addFilesMimeTypes[] = {
    "image/jpeg", "image/png", "image/gif", "image/heic", "video/mp4", "video/quicktime"};
// The dropped files whose lower-cased extension the store supports, in drop order.
std::vector<std::filesystem::path> droppedMediaFiles(
    const std::vector<std::filesystem::path>& files);

// --- Rows ---

// "photo.fill", "sparkles", "play.rectangle.fill"; "checkmark.circle.fill" while active.
std::string_view kindSymbol(MediaItemKind kind, bool active);
// "IMAGE", "ANIMATED", "VIDEO".
std::string_view kindLabel(MediaItemKind kind);
// "· " and the folder, empty for a file at the root.
std::string folderText(const MediaItem& item);
// The pipeline's visualizer of the item when it has parameters: the configure button's look.
std::shared_ptr<Visualizer> configurableVisualizer(const StylePipeline& pipeline,
                                                   const MediaItem& item);
// The same for every visualizer at once, by identifier (the first of an identifier wins).
std::unordered_map<std::string, std::shared_ptr<Visualizer>> configurableVisualizers(
    const StylePipeline& pipeline);

struct MoveTarget {
    std::string title;
    std::optional<std::string> folder;
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};
struct RowMenu {
    // "Disable" or "Enable".
    std::string toggleTitle;
    // "Root" and every folder verbatim; empty: no "Move to" submenu.
    std::vector<MoveTarget> moveTargets;
};
inline constexpr std::string_view renameTitle = "Rename\u2026";
inline constexpr std::string_view revealTitle = "Show in File Manager";
inline constexpr std::string_view moveToTitle = "Move to";
inline constexpr std::string_view removeTitle = "Remove from Library";
RowMenu rowMenu(const MediaItem& item, bool active, const std::vector<std::string>& folderPaths);

}  // namespace MediaLibraryModel

}  // namespace lumetra
