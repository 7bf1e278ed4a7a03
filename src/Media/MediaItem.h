#pragma once

#include <string>
#include <string_view>

namespace lumetra {

enum class MediaItemKind { image, animatedImage, video };

// One file of the media library, by its path inside the media folder.
struct MediaItem {
    std::string relativePath;
    MediaItemKind kind = MediaItemKind::image;

    // "media-" + a slug of the file's base name (ASCII letters, digits and underscores kept, each
    // run of anything else one "-", trimmed of "-", at most 24 characters, "item" when empty) +
    // "-" + the first four bytes of the SHA-256 of the relative path in lower-case hex. The same
    // path always gives the same identifier. Pure; any thread.
    static std::string stableID(std::string_view relativePath);
    std::string stableID() const { return stableID(relativePath); }

    // The file name without its extension, or the whole last path component when that is empty.
    std::string displayName() const;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

}  // namespace lumetra
