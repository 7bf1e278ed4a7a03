#pragma once

#include "Platform/Files/FileSystem.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The stream key, apart from every other setting: one owner-only (0600) file "stream-key" in
// directory, the key trimmed, without a line break. A new key reaches its name by one atomic
// rename, so a reader sees the whole old key or the whole new one. Main thread.
class StreamKeyStore {
public:
    static constexpr const char* fileName = "stream-key";

    explicit StreamKeyStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path file() const { return directory_ / fileName; }

    // A key blank after trimming forgets the stored one. Fails with the folder's creation
    // error, or with writeFailed() for anything after it; the old key then stays.
    std::expected<void, FileError> save(std::string_view key) const;
    // Never fails; a missing file is fine.
    void forget() const;
    // The stored key; none for a missing or unreadable file, bytes that are not strict UTF-8,
    // or a blank one.
    std::optional<std::string> load() const;

    // The one error of a write that got past the folder.
    static FileError writeFailed(const std::filesystem::path& path);

private:
    std::filesystem::path directory_;
};

// Every occurrence of key replaced by "***" (text unchanged for an empty key).
std::string maskedStreamKey(std::string text, std::string_view key);

}  // namespace lumetra
