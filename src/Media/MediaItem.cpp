#include "Media/MediaItem.h"

#include "Platform/Crypto/Digest.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <span>

namespace lumetra {

namespace {

bool isSlugCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::size_t maxSlugLength = 24;

// Every byte of a multi-byte UTF-8 sequence is outside the kept set and adds nothing to a run
// that has begun, so walking bytes walks the scalars as far as the slug is concerned.
std::string slug(std::string_view stem) {
    std::string result;
    bool lastWasSeparator = false;
    for (char c : stem) {
        if (isSlugCharacter(c)) {
            result.push_back(c);
            lastWasSeparator = false;
        } else if (!lastWasSeparator) {
            result.push_back('-');
            lastWasSeparator = true;
        }
        if (result.size() >= maxSlugLength) {
            break;
        }
    }
    const auto first = result.find_first_not_of('-');
    if (first == std::string::npos) {
        return "item";
    }
    const auto last = result.find_last_not_of('-');
    return result.substr(first, last - first + 1);
}

}  // namespace

std::string_view MediaItemKind::rawValue() const {
    switch (value_) {
        case MediaItemKind::image:
            return "image";
        case MediaItemKind::animatedImage:
            return "animatedImage";
        case MediaItemKind::video:
            return "video";
    }
    return "image";
}

std::optional<MediaItemKind> MediaItemKind::from(std::string_view fileExtension) {
    std::string lower(fileExtension);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "jpg" || lower == "jpeg" || lower == "png" || lower == "heic") {
        return MediaItemKind::image;
    }
    if (lower == "gif") {
        return MediaItemKind::animatedImage;
    }
    if (lower == "mp4" || lower == "mov" || lower == "m4v") {
        return MediaItemKind::video;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, MediaItemKind kind) {
    json = std::string(kind.rawValue());
}

void from_json(const nlohmann::json& json, MediaItemKind& kind) {
    const std::string& text = json.get_ref<const std::string&>();
    for (MediaItemKind candidate :
         {MediaItemKind::image, MediaItemKind::animatedImage, MediaItemKind::video}) {
        if (candidate.rawValue() == text) {
            kind = candidate;
            return;
        }
    }
    throw nlohmann::json::type_error::create(302, "unknown media kind \"" + text + "\"", &json);
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view name) {
    const std::string_view component = lastPathComponent(name);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return component.substr(dot + 1);
}

std::string_view deletingPathExtension(std::string_view name) {
    const std::string_view component = lastPathComponent(name);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return component;
    }
    return component.substr(0, dot);
}

std::string MediaItem::stableID(std::string_view relativePath) {
    const SHA256Digest digest = sha256(relativePath);
    return "media-" + slug(deletingPathExtension(relativePath)) + "-" +
           hexString(std::span(digest).first(4));
}

std::string MediaItem::displayName() const {
    const std::string_view name = deletingPathExtension(relativePath);
    return std::string(name.empty() ? lastPathComponent(relativePath) : name);
}

std::optional<std::string> MediaItem::folderPath() const {
    const auto slash = relativePath.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return std::nullopt;
    }
    return relativePath.substr(0, slash);
}

}  // namespace lumetra

std::size_t std::hash<lumetra::MediaItem>::operator()(
    const lumetra::MediaItem& item) const noexcept {
    const std::size_t path = std::hash<std::string>{}(item.relativePath);
    const std::size_t kind = std::hash<std::string_view>{}(item.kind.rawValue());
    return path ^ (kind + 0x9e3779b97f4a7c15ULL + (path << 6) + (path >> 2));
}
