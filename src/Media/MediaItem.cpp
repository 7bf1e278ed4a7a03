/*
 * Derives an item's identifier and display name from its relative path alone. The identifier joins
 * a readable slug of the base name to the start of a digest of the whole path, which tells apart
 * equal names in different folders. The path helpers return views into the caller's text, so that
 * text must outlive them.
 */
#include "Media/MediaItem.h"

#include "Platform/Crypto/Digest.h"

#include <span>

namespace lumetra {

namespace {

std::string_view lastComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last component without its extension; a leading dot (".hidden") is no extension.
std::string_view baseName(std::string_view path) {
    const std::string_view component = lastComponent(path);
    // Only the last dot counts: "a.tar.gz" gives "a.tar".
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return component;
    }
    return component.substr(0, dot);
}

bool isSlugCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void trimDashes(std::string& text) {
    while (!text.empty() && text.back() == '-') {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && text[start] == '-') {
        ++start;
    }
    text.erase(0, start);
}

// Each run of other characters, bytes beyond ASCII included, becomes one dash: "My clip (1)" gives
// "My-clip-1".
std::string slug(std::string_view name) {
    std::string result;
    bool inRun = false;
    for (char c : name) {
        if (isSlugCharacter(c)) {
            result.push_back(c);
            inRun = false;
        } else if (!inRun) {
            result.push_back('-');
            inRun = true;
        }
    }
    trimDashes(result);
    if (result.size() > 24) {
        // The cut can fall just after a dash, hence the second trim.
        result.resize(24);
        trimDashes(result);
    }
    // A name with no slug character at all ends up empty here.
    return result.empty() ? "item" : result;
}

}  // namespace

std::string MediaItem::stableID(std::string_view relativePath) {
    const SHA256Digest digest = sha256(relativePath);
    return "media-" + slug(baseName(relativePath)) + "-" + hexString(std::span(digest).first(4));
}

std::string MediaItem::displayName() const {
    const std::string_view name = baseName(relativePath);
    return std::string(name.empty() ? lastComponent(relativePath) : name);
}

}  // namespace lumetra
