/*
 * Keeps a list of the media files below one folder and carries out the operator's changes to them.
 * A change works on the disk first and then rescans, so items_ follows what the folder really
 * holds; new values are announced through publishChange before they are assigned. An import is a
 * batch shared by its callbacks: importFiles filters the files, importNext hands one to the
 * importer, and the result is posted back to the main queue, which starts the next until
 * finishBatch closes the batch. Posted tasks check alive_ before they touch the store.
 */
#include "Library/MediaStore.h"

#include "Persistence/AppStorage.h"
#include "Platform/Files/FileMove.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "Platform/Text/LocalizedStandardCollator.h"
#include "Platform/Text/UnicodeText.h"
#include "Visualizers/AnimatedImageVisualizer.h"
#include "Visualizers/ImageVisualizer.h"
#include "Visualizers/VideoLoopVisualizer.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lumetra {

namespace {

std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // The cast matters: std::tolower is undefined for the negative values that bytes of
        // non-ASCII names can have as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The kind of a file name with a supported extension.
std::optional<MediaItemKind> supportedKind(std::string_view name) {
    // The set holds lower-case extensions only, so "Photo.JPG" has to be lowered to "jpg" before
    // the lookup.
    const std::string extension = lowercasedASCII(pathExtension(name));
    if (!MediaStore::supportedExtensions().contains(extension)) {
        return std::nullopt;
    }
    return MediaItemKind::from(extension);
}

// The item's folder, empty for a top-level file; without a copy, as counts run per chip.
std::string_view folderOf(const MediaItem& item) {
    const std::string_view path = item.relativePath;
    const auto slash = path.rfind('/');
    // The view points into the item's own relativePath and is valid only as long as that string.
    // "a/b/c.mp4" gives "a/b".
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool passesFilter(const MediaItem& item, const std::optional<std::string>& folder) {
    if (!folder) {
        return true;
    }
    const std::string_view itemFolder = folderOf(item);
    // An empty filter selects top-level files only. Without this case the prefix test below would
    // accept every folder, as each string starts with "".
    if (folder->empty() || itemFolder.empty()) {
        return folder->empty() && itemFolder.empty();
    }
    // "live" selects "live" and "live/intro" but not "liveset", whose character at index 4 is "s".
    // The size comparison comes first so that the index stays in range.
    return itemFolder.starts_with(*folder) &&
           (itemFolder.size() == folder->size() || itemFolder[folder->size()] == '/');
}

// Looks at a link itself, so a dangling link takes its name too. A path whose status cannot be
// read also counts as taken: only a definite "not found" frees a name.
bool isTaken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

// State of one importFiles call, kept alive by the callbacks that carry it. accepted stays fixed
// once copying starts and next is the index of the file under way; failed counts both files
// refused at the start and copies that failed.
struct MediaStore::ImportBatch {
    std::filesystem::path target;
    std::vector<std::pair<std::filesystem::path, MediaItemKind>> accepted;
    std::vector<MediaItem> arrived;
    int failed = 0;
    std::size_t next = 0;
    std::function<void(std::vector<MediaItem>)> completion;
};

const std::set<std::string, std::less<>>& MediaStore::supportedExtensions() {
    // Built once, on first use. The transparent std::less<> lets a lookup take a string_view
    // without making a string.
    static const std::set<std::string, std::less<>> extensions = {"jpg", "jpeg", "png", "heic",
                                                                  "gif", "mp4",  "mov", "m4v"};
    return extensions;
}

MediaStore::MediaStore(std::optional<std::filesystem::path> mediaDirectory,
                       MediaImporter::Copier copier, Services services)
    : mainQueue_(services.mainQueue != nullptr ? *services.mainQueue : MainQueue::shared()),
      mediaDirectory_(mediaDirectory ? std::move(*mediaDirectory) : AppStorage::directory("Media")),
      importer_(std::move(copier), std::move(services.freeSpace)) {
    // Assigned without publishChange, as nobody can observe the store before its constructor
    // returns.
    items_ = scanFilesystem(mediaDirectory_);
    NotificationCenter& center =
        services.notifications != nullptr ? *services.notifications : NotificationCenter::shared();
    // The handler only posts, so the rescan runs on the main queue whatever thread the
    // notification comes from. The weak pointer is checked there, where the store is also
    // destroyed, so the store cannot vanish between the check and the rescan.
    becameActiveObserver_ =
        center.observe(NotificationCenter::applicationDidBecomeActive,
                       [queue = &mainQueue_, alive = std::weak_ptr<int>(alive_), this] {
                           queue->post([alive, this] {
                               if (alive.lock()) {
                                   rescan();
                               }
                           });
                       });
}

MediaStore::~MediaStore() {
    // Stops new posts before the members go. alive_ is then destroyed ahead of importer_, so
    // results the importer still delivers while shutting down find it expired and do nothing.
    becameActiveObserver_.cancel();
}

void MediaStore::setCurrentFolder(std::optional<std::string> folder) {
    if (folder == currentFolder_) {
        return;
    }
    // Observers are told while the old folder is still readable; the assignment must stay below
    // this call.
    publishChange();
    currentFolder_ = std::move(folder);
}

std::vector<std::string> MediaStore::folderPaths() const {
    std::vector<std::string> paths;
    for (const MediaItem& item : items_) {
        if (auto folder = item.folderPath()) {
            paths.push_back(std::move(*folder));
        }
    }
    // std::unique drops only neighbouring duplicates, hence the sort. A folder that holds nothing
    // but subfolders is absent: "a/b/x.png" yields "a/b", not "a".
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::vector<MediaItem> MediaStore::visibleItems() const {
    std::vector<MediaItem> visible;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(visible),
                 [this](const MediaItem& item) { return passesFilter(item, currentFolder_); });
    return visible;
}

// Uses the same test as visibleItems, so count and list agree. With "a/x.png" and "a/b/y.png", the
// filter "a" counts 2 and "a/b" counts 1.
std::size_t MediaStore::itemCount(const std::optional<std::string>& folder) const {
    return std::size_t(std::count_if(items_.begin(), items_.end(), [&](const MediaItem& item) {
        return passesFilter(item, folder);
    }));
}

std::vector<MediaItem> MediaStore::scanFilesystem(const std::filesystem::path& mediaDirectory) {
    namespace fs = std::filesystem;
    // The sort keys are made once per file, since normalising and collating inside the comparison
    // would repeat that work many times.
    struct Entry {
        MediaItem item;
        std::string folderKey;
        std::string nameKey;
    };
    std::vector<Entry> entries;
    std::error_code error;
    // Symbolic links to folders are not followed; folders that cannot be opened are skipped.
    fs::recursive_directory_iterator it(mediaDirectory,
                                        fs::directory_options::skip_permission_denied, error);
    if (error) {
        return {};
    }
    const std::string prefix = mediaDirectory.string();
    const auto& collator = LocalizedStandardCollator::user();
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A step that fails ends the walk, but the files found up to then are still returned.
        if (error) {
            break;
        }
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) {
            // Skipping the entry alone would still walk into a hidden folder and list its files.
            if (entry.is_directory(error)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        const std::optional<MediaItemKind> kind = supportedKind(name);
        if (!kind) {
            continue;
        }
        // Only regular files: not folders, links or anything else under a media name.
        // The entry's type comes from the folder listing itself: no stat per file.
        if (entry.is_symlink(error) || error || !entry.is_regular_file(error) || error) {
            // An entry whose type cannot be read, such as a file deleted during the walk, is left
            // out by itself and the scan goes on.
            error.clear();
            continue;
        }
        const std::string full = entry.path().string();
        // With the prefix "/m", "/m/a/x.png" has its "/" at index 2 and becomes "a/x.png". A path
        // that does not match falls back to the bare file name.
        std::string relative = full.size() > prefix.size() + 1 && full.starts_with(prefix) &&
                                       full[prefix.size()] == '/'
                                   ? full.substr(prefix.size() + 1)
                                   : name;
        MediaItem item{std::move(relative), *kind};
        // Only the key is normalised, so composed and decomposed spellings sort as one folder
        // while the item keeps the spelling on disk. It is taken before the item is moved from in
        // the next statement.
        std::string folderKey = UnicodeText::composedNFC(item.folderPath().value_or(""));
        entries.push_back({std::move(item), std::move(folderKey), collator.sortKey(name)});
    }
    // Folders go in byte order, top-level files first because their key is empty; inside a folder
    // the user's collation decides. Equal names keep the order in which the walk met them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folderKey != b.folderKey) {
            return a.folderKey < b.folderKey;
        }
        return a.nameKey < b.nameKey;
    });
    std::vector<MediaItem> items;
    items.reserve(entries.size());
    for (Entry& entry : entries) {
        items.push_back(std::move(entry.item));
    }
    return items;
}

void MediaStore::rescan() {
    std::vector<MediaItem> scanned = scanFilesystem(mediaDirectory_);
    // Activating the application often changes nothing; observers are then left alone.
    if (scanned == items_) {
        return;
    }
    publishChange();
    items_ = std::move(scanned);
}

void MediaStore::refresh() {
    rescan();
}

// " Live / ../.x//Set 1 " splits into "Live", "..", ".x", "" and "Set 1" and comes out as
// "Live/Set 1". The result never begins with "/", which matters because joining an absolute path
// would replace the media folder.
std::string MediaStore::sanitizeFolderName(std::string_view name) {
    std::string joined;
    std::string_view rest = name;
    for (;;) {
        const auto slash = rest.find('/');
        // Without a further slash the count is npos and substr takes all that is left, so the last
        // segment is handled like the others.
        const std::string segment = UnicodeText::trimmedWhitespace(rest.substr(0, slash));
        // "." and ".." would climb or stay put, a leading "." hides the folder from the scan,
        // NUL would cut the name short.
        if (!segment.empty() && !segment.starts_with('.') &&
            segment.find('\0') == std::string::npos) {
            if (!joined.empty()) {
                joined += '/';
            }
            joined += segment;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return joined;
}

bool MediaStore::isInsideLibrary(const std::filesystem::path& path) const {
    // Resolved as the system will resolve it: a folder link inside the library that points
    // elsewhere is outside.
    std::error_code error;
    // weakly_canonical resolves the part of a path that exists and keeps the rest, so a folder can
    // be checked before it is created. An error in either path counts as outside.
    const auto root = std::filesystem::weakly_canonical(mediaDirectory_, error);
    if (error) {
        return false;
    }
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    // Compared component by component: as plain text "/m/media2" would begin with "/m/media"
    // although it is a different folder. The media folder itself counts as inside.
    auto inner = resolved.begin();
    for (auto outer = root.begin(); outer != root.end(); ++outer, ++inner) {
        if (outer->empty() && std::next(outer) == root.end()) {
            break;  // a trailing separator
        }
        if (inner == resolved.end() || *inner != *outer) {
            return false;
        }
    }
    return true;
}

// Cleaning works on the text alone and knows nothing of links, so a caller that writes to the
// result still has to ask isInsideLibrary.
std::filesystem::path MediaStore::directory(const std::optional<std::string>& folder) const {
    const std::string cleaned = sanitizeFolderName(folder.value_or(""));
    return cleaned.empty() ? mediaDirectory_ : mediaDirectory_ / cleaned;
}

std::string MediaStore::relativePath(const std::filesystem::path& file) const {
    // Purely textual, without touching the disk: "." parts and doubled slashes go from both sides,
    // as they would spoil the prefix comparison, while links keep their spelling.
    const std::string full = file.lexically_normal().string();
    const std::string prefix = mediaDirectory_.lexically_normal().string();
    if (full.size() > prefix.size() + 1 && full.starts_with(prefix) && full[prefix.size()] == '/') {
        return full.substr(prefix.size() + 1);
    }
    return file.filename().string();
}

// Nothing reserves the name returned; it was free only at the moment of the look. That is why
// callers finish with moveFileWithoutReplacing and not with a plain rename.
std::filesystem::path MediaStore::uniquedDestination(std::string_view name,
                                                     const std::filesystem::path& folder) {
    const std::filesystem::path candidate = folder / std::string(name);
    if (!isTaken(candidate)) {
        return candidate;
    }
    const std::string stem(deletingPathExtension(name));
    const std::string_view extension = pathExtension(name);
    // Numbering starts at 2 because the plain name counts as the first: with "clip.mp4" and "clip
    // 2.mp4" taken, the result is "clip 3.mp4".
    for (int n = 2; n <= 999; ++n) {
        std::string numbered = stem + " " + std::to_string(n);
        if (!extension.empty()) {
            numbered += ".";
            numbered += extension;
        }
        std::filesystem::path path = folder / numbered;
        if (!isTaken(path)) {
            return path;
        }
    }
    return candidate;
}

void MediaStore::createFolder(std::string_view name) {
    const std::string cleaned = sanitizeFolderName(name);
    if (cleaned.empty()) {
        return;
    }
    // Must come before create_directories, which would otherwise make the folders on the far side
    // of a link.
    if (!isInsideLibrary(mediaDirectory_ / cleaned)) {
        Log::media.error("[MediaStore] folder {} lies outside the media folder", cleaned);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(mediaDirectory_ / cleaned, error);
    if (error) {
        Log::media.error("[MediaStore] could not create folder {}: {}", cleaned, error.message());
    }
    rescan();
    // A new folder holds no media yet, so folderPaths does not list it; until a file arrives only
    // the filter refers to it.
    setCurrentFolder(cleaned);
}

void MediaStore::remove(const MediaItem& item) {
    if (const auto file = fileURL(item)) {
        std::error_code error;
        // For a file already gone, remove returns false without setting an error, so both are
        // tested and the message supplies its own text.
        if (!std::filesystem::remove(*file, error) || error) {
            Log::media.error("[MediaStore] could not remove {}: {}", item.relativePath,
                             error ? error.message() : "no such file");
        }
    }
    // item may refer to an element of items_, which the rescan can replace; here, in rename and in
    // move nothing may read it afterwards.
    rescan();
}

void MediaStore::rename(const MediaItem& item, std::string_view newName) {
    const std::string trimmed = UnicodeText::trimmedWhitespace(newName);
    // A name with a "/" (or one that names a folder) would move the file elsewhere, even out
    // of the library; NUL would cut it short.
    // A leading "." (".", "..", "....", ".name") hides the file from the scan.
    if (trimmed.empty() || trimmed.starts_with('.') ||
        trimmed.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return;
    }
    const auto file = fileURL(item);
    if (!file) {
        return;
    }
    // An extension typed by the operator is dropped in favour of the file's own: "clip.mp4"
    // renamed to "intro.mov" becomes "intro.mp4", so the name still tells the real format.
    std::string base(deletingPathExtension(trimmed));
    if (base.empty()) {
        base = trimmed;
    }
    const std::string_view extension = pathExtension(item.relativePath);
    const std::string finalName = extension.empty() ? base : base + "." + std::string(extension);
    const std::filesystem::path destination = uniquedDestination(finalName, file->parent_path());
    // The name holds no "/", but the file's own folder may be reached through a link that leads
    // out of the library.
    if (!isInsideLibrary(destination)) {
        Log::media.error("[MediaStore] could not rename {}: outside the media folder",
                         item.relativePath);
        return;
    }
    if (auto moved = moveFileWithoutReplacing(*file, destination); !moved) {
        Log::media.error("[MediaStore] could not rename {}: {}", item.relativePath,
                         moved.error().description());
    }
    rescan();
}

void MediaStore::move(const MediaItem& item, const std::optional<std::string>& folder) {
    const std::filesystem::path target = directory(folder);
    // Checked before the folder is created, so a refused move changes nothing on disk.
    if (!isInsideLibrary(target)) {
        Log::media.error("[MediaStore] could not move {}: the folder lies outside the media folder",
                         item.relativePath);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (const auto file = fileURL(item)) {
        const std::filesystem::path destination =
            uniquedDestination(file->filename().string(), target);
        if (auto moved = moveFileWithoutReplacing(*file, destination); !moved) {
            Log::media.error("[MediaStore] could not move {}: {}", item.relativePath,
                             moved.error().description());
        }
    }
    rescan();
}

void MediaStore::setImportState(MediaImportState state) {
    if (state == importState_) {
        return;
    }
    publishChange();
    importState_ = std::move(state);
}

void MediaStore::importFiles(std::vector<std::filesystem::path> files,
                             const std::optional<std::string>& folder,
                             std::function<void(std::vector<MediaItem>)> completion) {
    auto batch = std::make_shared<ImportBatch>();
    batch->target = directory(folder);
    batch->completion = std::move(completion);
    const bool inside = isInsideLibrary(batch->target);
    if (!inside) {
        Log::media.error("[MediaStore] import refused: the folder lies outside the media folder");
    }
    for (auto& file : files) {
        // With the target refused every file counts as failed, and the batch ends below just like
        // one whose files were all rejected.
        if (!inside) {
            ++batch->failed;
        } else if (const auto kind = supportedKind(file.filename().string())) {
            batch->accepted.emplace_back(std::move(file), *kind);
        } else {
            Log::media.error("[MediaStore] rejected: {}", file.filename().string());
            ++batch->failed;
        }
    }
    // Nothing to copy: completion runs before importFiles returns, whereas otherwise it comes from
    // a later main queue task. An empty list of files leaves importState as it was.
    if (batch->accepted.empty()) {
        if (batch->failed > 0) {
            setImportState(MediaImportState::finished(0, batch->failed));
        }
        if (batch->completion) {
            batch->completion({});
        }
        return;
    }
    // Counts batches, not files; finishBatch takes it back.
    ++importsInFlight_;
    importNext(batch);
}

// Only one file of a batch is with the importer at a time. For three files next runs 0, 1, 2, and
// at 3 the batch is finished.
void MediaStore::importNext(const std::shared_ptr<ImportBatch>& batch) {
    if (batch->next == batch->accepted.size()) {
        finishBatch(batch);
        return;
    }
    const auto& [source, kind] = batch->accepted[batch->next];
    // The first number is the files already dealt with, so the first of three is shown as 0 of 3.
    setImportState(MediaImportState::importing(
        {int(batch->next), int(batch->accepted.size()), source.filename().string()}));
    // This callback runs on the importer's queue and therefore reads no member of the store: the
    // queue pointer and the weak pointer are captured beforehand, and all other work is posted.
    importer_.importFile(source, batch->target,
                         [queue = &mainQueue_, alive = std::weak_ptr<int>(alive_), this,
                          batch](MediaImporter::Result result) {
                             queue->post([alive, this, batch, result = std::move(result)] {
                                 if (!alive.lock()) {
                                     return;
                                 }
                                 const auto& [source, kind] = batch->accepted[batch->next];
                                 if (result) {
                                     // The path comes from the result and not from the source, as
                                     // the file may have received a numbered name.
                                     batch->arrived.push_back({relativePath(*result), kind});
                                 } else {
                                     Log::media.error("[MediaStore] copy failed for {}: {}",
                                                      source.filename().string(),
                                                      result.error().description);
                                     ++batch->failed;
                                 }
                                 // Advanced only after the entry's source and kind have been used.
                                 // Each file is a new posted task, so a long batch does not deepen
                                 // the stack.
                                 ++batch->next;
                                 importNext(batch);
                             });
                         });
}

void MediaStore::finishBatch(const std::shared_ptr<ImportBatch>& batch) {
    --importsInFlight_;
    // Rescanned before the state and the completion, so both are seen with the new files already
    // in items_.
    if (!batch->arrived.empty()) {
        rescan();
    }
    // When batches overlap, one that ends early leaves the progress display to the others; the
    // counts published at last are those of the batch that ended last, not a sum.
    if (importsInFlight_ == 0) {
        setImportState(MediaImportState::finished(int(batch->arrived.size()), batch->failed));
    }
    if (batch->completion) {
        batch->completion(batch->arrived);
    }
}

std::optional<std::filesystem::path> MediaStore::fileURL(const MediaItem& item) const {
    const std::filesystem::path relative(item.relativePath);
    // An absolute right-hand side would replace the media folder in the join below.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) {
        return std::nullopt;
    }
    for (const auto& component : relative) {
        // Whole components are compared, so "a..b.png" passes, while "a/../b.png" is refused even
        // though it would end up inside.
        if (component == "..") {
            return std::nullopt;
        }
    }
    return mediaDirectory_ / relative;
}

std::shared_ptr<Visualizer> MediaStore::makeVisualizer(const MediaItem& item) {
    const auto file = fileURL(item);
    if (!file) {
        Log::media.error("[MediaStore] {} lies outside the media folder", item.relativePath);
        return nullptr;
    }
    std::error_code error;
    // The error_code overload returns false for a missing file instead of throwing.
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
    // Reached only when the kind is none of the three above.
    return nullptr;
}

}  // namespace lumetra
