/*
 * Keeps a payload in one file, with the sidecar and quarantine copies in the same folder under
 * names built from url_. Loading first clears leftovers and tightens file modes, then reads;
 * saving makes the folder and replaces the file in one step. Failures of the payload and of writes
 * come back as PersistedStorageError, while a sidecar or quarantine copy that cannot be read
 * counts as absent. Nothing is cached, so each call looks at the disk anew.
 */
#include "Persistence/FilePersistedBlobStorage.h"

#include "Platform/Files/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace lumetra {

namespace {

PersistedStorageError storageError(const FileError& error) {
    return PersistedStorageError{error.description()};
}

bool entryExists(const std::filesystem::path& path) {
    // A status that cannot be read counts as free: the write that follows reports the error,
    // where counting it as taken would never end.
    std::error_code error;
    // symlink_status looks at the link itself and not at its target, so a dangling link still
    // counts as a taken name.
    const auto type = std::filesystem::symlink_status(path, error).type();
    return !error && type != std::filesystem::file_type::not_found;
}

}  // namespace

FilePersistedBlobStorage::FilePersistedBlobStorage(std::filesystem::path url, bool ownerOnly)
    : url_(std::move(url)), ownerOnly_(ownerOnly) {}

std::filesystem::path FilePersistedBlobStorage::directory() const {
    // A bare file name such as "state.json" has an empty parent path, which cannot be opened as a
    // folder; "." names the same place.
    return url_.has_parent_path() ? url_.parent_path() : std::filesystem::path(".");
}

std::filesystem::path FilePersistedBlobStorage::sidecarURL() const {
    auto sidecar = url_;
    // += appends to the file name, where / would add a path component: "state.json" becomes
    // "state.json.schema".
    sidecar += ".schema";
    return sidecar;
}

std::string FilePersistedBlobStorage::name() const {
    return url_.filename().string();
}

std::expected<std::optional<PersistedBytes>, PersistedStorageError> FilePersistedBlobStorage::read()
    const {
    // A save cut short by a crash leaves its temporary file (maybe of a secret) behind; the
    // load at start-up is the moment to clear it.
    removeStaleTemporaryFiles(url_);
    // The modes are tightened before the file is read. The results are dropped on purpose: a file
    // that does not exist yet is normal, and a payload that cannot be read is reported by readFile
    // below.
    if (ownerOnly_) {
        // What an older version wrote with the default mode.
        (void)restrictToOwner(url_);
        (void)restrictToOwner(sidecarURL());
        for (const auto& copy : quarantineNames()) {
            (void)restrictToOwner(directory() / copy);
        }
    }
    auto bytes = readFile(url_, maxPersistedFileBytes);
    if (!bytes) {
        // Only a missing file means that nothing is stored. Other errors, such as denied access,
        // must reach the caller, who could otherwise take the store for empty and write over the
        // payload.
        if (bytes.error().code == ENOENT) {
            return std::optional<PersistedBytes>();
        }
        return std::unexpected(storageError(bytes.error()));
    }
    return std::optional<PersistedBytes>(std::move(*bytes));
}

std::expected<void, PersistedStorageError> FilePersistedBlobStorage::write(
    std::span<const std::uint8_t> bytes) {
    // Done on every write, so that a folder deleted while the program runs is made again.
    if (auto made = makeDirectories(directory()); !made) {
        return std::unexpected(storageError(made.error()));
    }
    if (auto written = writeFileAtomically(url_, bytes, {.ownerOnly = ownerOnly_}); !written) {
        return std::unexpected(storageError(written.error()));
    }
    return {};
}

std::vector<std::string> FilePersistedBlobStorage::quarantineNames() const {
    const std::string prefix = name() + ".corrupt-";
    std::vector<std::string> names;
    std::error_code error;
    // The overloads with an error code do not throw: a missing folder gives an empty list, and an
    // error midway ends the loop with the names found so far.
    for (std::filesystem::directory_iterator it(directory(), error), end; !error && it != end;
         it.increment(error)) {
        auto entry = it->path().filename().string();
        if (entry.starts_with(prefix)) {
            names.push_back(std::move(entry));
        }
    }
    // A folder is listed in no particular order. All names share the prefix, so sorting compares
    // their stamps.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<PersistedBytes> FilePersistedBlobStorage::readQuarantine(
    const std::string& named) const {
    auto bytes = readFile(directory() / named, maxPersistedFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

void FilePersistedBlobStorage::removeQuarantine(const std::string& named) {
    // Passing an error code keeps a failed removal from throwing; a copy that is already gone is
    // no error at all.
    std::error_code error;
    std::filesystem::remove(directory() / named, error);
}

std::expected<std::string, PersistedStorageError> FilePersistedBlobStorage::storeQuarantine(
    std::span<const std::uint8_t> bytes, const std::string& stamp) {
    const auto folder = directory();
    const auto candidate = firstFreeQuarantineName(
        name(), stamp, [&](const std::string& named) { return entryExists(folder / named); });
    const AtomicWriteOptions options{.ownerOnly = ownerOnly_};
    // The copy is made by reading and writing atomically, so that a crash leaves no partial copy
    // and a secret's copy gets the secret's mode.
    if (auto original = readFile(url_, maxPersistedFileBytes)) {
        if (writeFileAtomically(folder / candidate, *original, options)) {
            return candidate;
        }
    }
    // Reached when the file cannot be read or its copy could not be written. The caller's bytes
    // then go under the same name, and only this second failure is reported.
    if (auto written = writeFileAtomically(folder / candidate, bytes, options); !written) {
        return std::unexpected(storageError(written.error()));
    }
    return candidate;
}

// std::from_chars skips no white space and takes no plus sign, so both are removed first: " +7\n"
// is trimmed to "+7", cut to "7" and gives 7. A minus sign is left for from_chars, so "-3" gives
// -3.
std::optional<std::int64_t> FilePersistedBlobStorage::parseSchemaSidecar(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // A character other than space was found above, so the search from the end succeeds too: in "
    // 12\n" first is 2 and the last is 3, which makes a length of 2.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this, "+-3" would lose its plus and be read as -3.
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "3x" stops before its end, a lone "+" leaves no digits, and
    // a number beyond 64 bits sets an error. All three give nothing.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> FilePersistedBlobStorage::readSchemaSidecar() const {
    auto bytes = readFile(sidecarURL(), maxPersistedFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return parseSchemaSidecar(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<void, PersistedStorageError> FilePersistedBlobStorage::writeSchemaSidecar(
    std::int64_t version) {
    if (auto made = makeDirectories(directory()); !made) {
        return std::unexpected(storageError(made.error()));
    }
    // The line end is trimmed again by parseSchemaSidecar.
    if (auto written = writeFileAtomically(sidecarURL(), std::to_string(version) + "\n",
                                           {.ownerOnly = ownerOnly_});
        !written) {
        return std::unexpected(storageError(written.error()));
    }
    return {};
}

}  // namespace lumetra
