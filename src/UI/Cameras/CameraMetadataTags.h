#pragma once

#include <string>
#include <vector>

namespace lumetra {

// The metadata sheet's tag edits over its tags, draft and the known tags. Pure.
struct CameraMetadataTags {
    std::vector<std::string> tags;
    std::string newTagDraft;
    std::vector<std::string> knownTags;

    // Normalised; a tag already there in any case is not added again.
    void addTag(const std::string& tag);
    void removeTag(const std::string& tag);
    // Adds the trimmed draft and empties it; an empty or blank draft stays as it is.
    void commitDraftTag();
    // The known tags not present in any case, in their order.
    std::vector<std::string> suggestedTags() const;
};

}  // namespace lumetra
