#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The kind of a media file, fixed by its extension. Used like an enumeration
// (MediaItemKind::video); its raw value is what JSON holds.
class MediaItemKind {
public:
    enum Value : unsigned char { image, animatedImage, video };

    constexpr MediaItemKind(Value value = image) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The kind of a file extension (no dot, any case); none for any other, the empty one
    // included.
    static std::optional<MediaItemKind> from(std::string_view fileExtension);
    // "image", "animatedImage" or "video".
    std::string_view rawValue() const;

private:
    Value value_;
};

// The raw value; a text that is not one of the three fails to decode.
void to_json(nlohmann::json& json, MediaItemKind kind);
void from_json(const nlohmann::json& json, MediaItemKind& kind);

// One file of the media library, by its path inside the media folder. Pure value; any thread.
struct MediaItem {
    std::string relativePath;
    MediaItemKind kind = MediaItemKind::image;

    // "media-" + a slug of the file's base name + "-" + the first four bytes of the SHA-256 of
    // the relative path in lower-case hex. The slug walks the name keeping ASCII letters,
    // digits and "_", each run of anything else one "-", and stops once it holds 24
    // characters; then "-" is trimmed from both ends, and an empty slug is "item". The same
    // path always gives the same identifier.
    static std::string stableID(std::string_view relativePath);
    std::string stableID() const { return stableID(relativePath); }
    // The identifier lists of items are keyed by: the stable identifier.
    std::string id() const { return stableID(relativePath); }

    // The file name without its extension, or the whole last path component when that is empty.
    std::string displayName() const;
    // The folder that holds the file, relative to the library; none for a top-level file.
    std::optional<std::string> folderPath() const;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

// The path's last component, after the last "/".
std::string_view lastPathComponent(std::string_view path);
// The text after the last "." of a name; none for a name whose only "." is its first character.
std::string_view pathExtension(std::string_view name);
// The name without its extension (see pathExtension).
std::string_view deletingPathExtension(std::string_view name);

}  // namespace lumetra

template <>
struct std::hash<lumetra::MediaItem> {
    // Feeds the path, then the kind's raw value.
    std::size_t operator()(const lumetra::MediaItem& item) const noexcept;
};
