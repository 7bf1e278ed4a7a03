#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// Why one file did not arrive in the library.
struct MediaImportError {
    // errno when a system call failed, else 0.
    int code = 0;
    std::string description;
};

// Copies files into the media library, one at a time across every batch, on its own serial
// queue "lumetra.media.import", never on the main thread. A file lies under the hidden name
// "." + name + ".importing" in its target folder until it is whole, then takes its final name
// without replacing anything.
class MediaImporter {
public:
    using Copier = std::function<std::expected<void, MediaImportError>(
        const std::filesystem::path& source, const std::filesystem::path& destination)>;
    // Free bytes of the file system that holds the folder; none when it cannot be asked.
    using FreeSpaceProbe =
        std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;
    using Result = std::expected<std::filesystem::path, MediaImportError>;

    // What a file must leave free on the disk that also holds the show's recordings.
    static constexpr std::uint64_t freeSpaceReserve = std::uint64_t(1) << 30;

    // A copier or probe left empty is the default one.
    explicit MediaImporter(Copier copier = {}, FreeSpaceProbe freeSpace = {});
    // Imports queued and not begun fail ("cancelled"); the one under way ends first.
    ~MediaImporter();
    MediaImporter(const MediaImporter&) = delete;
    MediaImporter& operator=(const MediaImporter&) = delete;

    // Streams a regular file's bytes (copy_file_range, else 1 MiB reads) into a destination
    // that must not exist yet (O_EXCL, links not followed), up to the size the source had when
    // opened; a source whose size or modification time changed meanwhile fails. Flushed to
    // disk before it returns. Any thread.
    static std::expected<void, MediaImportError> defaultCopier(
        const std::filesystem::path& source, const std::filesystem::path& destination);
    // statvfs of the folder: the blocks available to unprivileged users.
    static std::optional<std::uint64_t> statvfsFreeSpace(const std::filesystem::path& folder);

    // Queues the import of one file; done runs on the importer's queue with the file's final
    // place or the reason it failed. Thread safe.
    void importFile(std::filesystem::path source, std::filesystem::path targetFolder,
                    std::function<void(Result)> done);
    // The import itself, on the calling thread (the importer's queue runs it).
    Result importFileNow(const std::filesystem::path& source,
                         const std::filesystem::path& targetFolder) const;

    // The temporary name of a destination: "." + its name + ".importing".
    static std::filesystem::path temporaryPath(const std::filesystem::path& destination);

    // Waits until every import queued so far has run (tests and teardown).
    void drain() { queue_.drain(); }

private:
    Copier copier_;
    FreeSpaceProbe freeSpace_;
    std::atomic<bool> stopping_{false};
    // Last: destroyed first, so queued imports finish while the rest still exists.
    SerialQueue queue_{"lumetra.media.import"};
};

}  // namespace lumetra
