#pragma once

#include "Library/MediaImporter.h"
#include "Media/MediaImportState.h"
#include "Media/MediaVisualizerFactory.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Signal.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;
class NotificationCenter;

// The process-wide objects a media store works with; each left empty is the shared one.
struct MediaStoreServices {
    MainQueue* mainQueue = nullptr;
    NotificationCenter* notifications = nullptr;
    // The importer's free-space probe; empty: statvfs.
    MediaImporter::FreeSpaceProbe freeSpace;
};

// The media library: one folder whose images, animated images and videos, in any depth of
// subfolders, become media visualizers of the live stack. It lists them by folder, keeps the
// operator's folder filter, makes folders, removes, renames and moves files and imports
// copies. It keeps nothing of its own on disk: every rescan reads the folder again, at
// construction, when the application becomes active and after each of its own changes.
//
// Observable: objectWillChange comes before items, currentFolder or importState take a new
// value. Main thread; only the copies of an import run elsewhere (MediaImporter). File
// operations that fail reach no caller: each writes one line to the media log, and the rescan
// that follows shows what is really there.
class MediaStore final : public MediaVisualizerFactory, public ObservableObject {
public:
    using Services = MediaStoreServices;

    // The eight lower-case extensions of MediaItemKind::from.
    static const std::set<std::string, std::less<>>& supportedExtensions();

    // A given folder is used as it is and not created; none is AppStorage's "Media", created.
    // The first scan runs before the constructor returns. A copier left empty is
    // MediaImporter::defaultCopier.
    explicit MediaStore(std::optional<std::filesystem::path> mediaDirectory = std::nullopt,
                        MediaImporter::Copier copier = {}, Services services = {});
    ~MediaStore() override;
    MediaStore(const MediaStore&) = delete;
    MediaStore& operator=(const MediaStore&) = delete;

    const std::vector<MediaItem>& items() const { return items_; }
    // None: all media; "": files directly in the library folder; a path: that folder and all
    // below it.
    const std::optional<std::string>& currentFolder() const { return currentFolder_; }
    void setCurrentFolder(std::optional<std::string> folder);
    const MediaImportState& importState() const { return importState_; }
    const std::filesystem::path& mediaDirectory() const { return mediaDirectory_; }
    const std::filesystem::path& mediaFolder() const { return mediaDirectory_; }

    // The folders that directly hold a media file, each once, in plain string order.
    std::vector<std::string> folderPaths() const;
    // The items the current folder filter selects, in items order.
    std::vector<MediaItem> visibleItems() const;
    // How many items the filter value would show.
    std::size_t itemCount(const std::optional<std::string>& folder) const;

    void refresh();
    // Cleans the typed name, creates the folder with its parents, rescans and selects it; a
    // name that cleans to nothing does nothing.
    void createFolder(std::string_view name);
    void remove(const MediaItem& item);
    // The file takes the trimmed name in its own folder, keeping its own extension (the next
    // free numbered name when it is taken). A blank name, one that holds "/" or NUL, or one
    // that begins with "." (it would hide the file) does nothing.
    void rename(const MediaItem& item, std::string_view newName);
    // Into the folder (none or a name that cleans to nothing: the library folder), under the
    // next free numbered name when its own is taken.
    void move(const MediaItem& item, const std::optional<std::string>& folder);

    // Copies the files into the folder one at a time off the main thread, publishing progress
    // and the batch's counts in importState; completion runs on the main thread with the items
    // that arrived, in input order (not when the store is gone first).
    void importFiles(std::vector<std::filesystem::path> files,
                     const std::optional<std::string>& folder,
                     std::function<void(std::vector<MediaItem>)> completion = {});

    // The item's file in the media folder; none when its relative path is absolute or climbs
    // out of the folder ("..").
    std::optional<std::filesystem::path> fileURL(const MediaItem& item) const;
    // A still image, an animated image or a video loop for the item, named by its stable
    // identifier and display name; none when its file does not exist.
    std::shared_ptr<Visualizer> makeVisualizer(const MediaItem& item) override;

    // The name in the folder if it is free, else the first free of "stem 2.ext" to
    // "stem 999.ext"; the taken name itself when all are taken (a move there then fails).
    static std::filesystem::path uniquedDestination(std::string_view name,
                                                    const std::filesystem::path& folder);
    // Trims blanks around each segment and drops the segments that are empty, begin with "."
    // (".", "..", hidden names) or hold NUL.
    static std::string sanitizeFolderName(std::string_view name);

    // The library's media files, in the library's order; none when the folder cannot be read.
    static std::vector<MediaItem> scanFilesystem(const std::filesystem::path& mediaDirectory);

    // Waits for the copies queued so far (tests).
    void drainImporter() { importer_.drain(); }

private:
    struct ImportBatch;

    void rescan();
    std::filesystem::path directory(const std::optional<std::string>& folder) const;
    // Whether the path, links resolved, is the media folder or lies below it. Create, move,
    // import and rename write nowhere else.
    bool isInsideLibrary(const std::filesystem::path& path) const;
    std::string relativePath(const std::filesystem::path& file) const;
    void setImportState(MediaImportState state);
    void importNext(const std::shared_ptr<ImportBatch>& batch);
    void finishBatch(const std::shared_ptr<ImportBatch>& batch);

    MainQueue& mainQueue_;
    std::vector<MediaItem> items_;
    std::optional<std::string> currentFolder_;
    MediaImportState importState_;
    std::filesystem::path mediaDirectory_;
    Subscription becameActiveObserver_;
    MediaImporter importer_;
    int importsInFlight_ = 0;
    // Posted tasks hold this weakly, so none reaches a store that is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumetra
