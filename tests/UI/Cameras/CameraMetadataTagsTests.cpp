/*
 * Follows one tag edit through adding, committing a typed draft and removing. Each step works on
 * the tags the earlier steps left, so their order matters, and the suggestions are the known tags
 * that the camera does not carry yet.
 */
#include "UI/Cameras/CameraMetadataTags.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Tags = std::vector<std::string>;

TEST(CameraMetadataTags, AddCommitRemoveAndSuggest) {
    CameraMetadataTags edit{{"Wide"}, "", {"crowd", "wide", "Stage, left"}};
    edit.addTag("  crowd \n");
    // Duplicates are found without regard to case, so the first spelling, Wide, stays.
    edit.addTag("WIDE");
    edit.addTag("   ");
    EXPECT_EQ(edit.tags, (Tags{"Wide", "crowd"}));
    EXPECT_EQ(edit.suggestedTags(), (Tags{"Stage, left"}));

    edit.newTagDraft = "  ";
    edit.commitDraftTag();
    EXPECT_EQ(edit.newTagDraft, "  ");  // a blank draft stays
    edit.newTagDraft = " crowd ";
    edit.commitDraftTag();
    EXPECT_EQ(edit.newTagDraft, "");  // emptied even for a duplicate
    edit.newTagDraft = "Stage, left";
    edit.commitDraftTag();
    EXPECT_EQ(edit.tags, (Tags{"Wide", "crowd", "Stage, left"}));
    EXPECT_TRUE(edit.suggestedTags().empty());

    edit.removeTag("wide");  // exact text only
    EXPECT_EQ(edit.tags.size(), 3u);
    edit.removeTag("Wide");
    EXPECT_EQ(edit.tags, (Tags{"crowd", "Stage, left"}));
    // With Wide removed, the known spelling wide is offered again.
    EXPECT_EQ(edit.suggestedTags(), (Tags{"wide"}));
}

}  // namespace
}  // namespace lumetra
