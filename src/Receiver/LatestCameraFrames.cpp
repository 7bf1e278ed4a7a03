/*
 * Keeps two maps under the same identities, one of images and one of frame versions, which store()
 * fills together and forget() and clear() empty together. The lookups never add an entry, so
 * asking about an unknown camera changes nothing.
 */
#include "Receiver/LatestCameraFrames.h"

namespace lumetra {

std::uint64_t LatestCameraFrames::store(std::string_view identity, const Image& image) {
    auto stored = images_.find(identity);
    if (stored == images_.end()) {
        stored = images_.emplace(std::string(identity), image).first;
    } else {
        stored->second = image;
    }
    ++framesReceived_;
    // A new camera's entry starts at 0, so its first image answers 1 and its second 2.
    return ++versions_[stored->first];
}

// The pointer holds across later frames, which leave the map's key in place, until the camera is
// forgotten or the set cleared.
const std::string* LatestCameraFrames::storedIdentity(std::string_view identity) const {
    const auto found = images_.find(identity);
    return found == images_.end() ? nullptr : &found->first;
}

void LatestCameraFrames::forget(std::string_view identity) {
    if (const auto found = images_.find(identity); found != images_.end()) {
        images_.erase(found);
    }
    if (const auto found = versions_.find(identity); found != versions_.end()) {
        versions_.erase(found);
    }
}

void LatestCameraFrames::clear() {
    images_.clear();
    versions_.clear();
}

// A later store() for the same camera overwrites the image behind this pointer; imageCopy() hands
// out a separate one.
const Image* LatestCameraFrames::image(std::string_view identity) const {
    const auto found = images_.find(identity);
    return found == images_.end() ? nullptr : &found->second;
}

std::optional<Image> LatestCameraFrames::imageCopy(std::string_view identity) const {
    const Image* found = image(identity);
    return found ? std::optional(*found) : std::nullopt;
}

std::uint64_t LatestCameraFrames::version(std::string_view identity) const {
    const auto found = versions_.find(identity);
    return found == versions_.end() ? 0 : found->second;
}

std::optional<Size> LatestCameraFrames::size(std::string_view identity) const {
    const Image* found = image(identity);
    if (!found) {
        return std::nullopt;
    }
    const auto extent = found->extent();
    return Size{extent.width, extent.height};
}

}  // namespace lumetra
