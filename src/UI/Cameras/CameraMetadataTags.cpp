/*
 * Edits a camera's tag list in place: a typed draft is trimmed, then goes through the same
 * normalising and duplicate check as a directly added tag.
 */
#include "UI/Cameras/CameraMetadataTags.h"

#include "Pairing/PairedDevicesStore.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace lumetra {

namespace {

bool containsIgnoringCase(const std::vector<std::string>& tags, const std::string& tag) {
    const std::string lower = UnicodeText::lowercasedUTF8(tag);
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& entry) {
        return UnicodeText::lowercasedUTF8(entry) == lower;
    });
}

}  // namespace

void CameraMetadataTags::addTag(const std::string& tag) {
    // The normaliser takes a list, so the single tag is wrapped; an empty result means nothing
    // usable was left and the list stays unchanged.
    auto normalized = PairedDevicesStore::Slot::normalizedTags({tag});
    if (normalized.empty() || containsIgnoringCase(tags, normalized.front())) {
        return;
    }
    tags.push_back(normalized.front());
}

void CameraMetadataTags::removeTag(const std::string& tag) {
    // Unlike adding, removal matches exact bytes: removing "Stage" leaves "stage" in place.
    std::erase(tags, tag);
}

void CameraMetadataTags::commitDraftTag() {
    const std::string trimmed = UnicodeText::trimmedWhitespace(newTagDraft);
    if (trimmed.empty()) {
        return;
    }
    addTag(trimmed);
    // Runs even when addTag skipped a duplicate, so the field empties either way.
    newTagDraft.clear();
}

std::vector<std::string> CameraMetadataTags::suggestedTags() const {
    std::vector<std::string> suggestions;
    for (const auto& known : knownTags) {
        if (!containsIgnoringCase(tags, known)) {
            suggestions.push_back(known);
        }
    }
    return suggestions;
}

}  // namespace lumetra
