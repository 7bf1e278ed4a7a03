/*
 * Plays camera arrivals and departures into the tracker: identityToForget handles a camera coming
 * online, noteOffline one leaving, and rows carries the state from call to call. Times are passed
 * in as plain seconds, so no test waits. A merge needs a single offline candidate with the same
 * tail that left at most 60 seconds earlier.
 */
#include "USBCameras/USBIdentityMerge.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(USBIdentityMerge, AMovedCameraIsMergedWithinSixtySecondsInclusive) {
    struct Case {
        double after;
        bool merged;
    };
    // A camera gone at 100 and back at 160 is merged, at 161 it is not. The -5 covers a clock that
    // stepped back, which still counts as recent.
    for (auto c : {Case{59, true}, Case{60, true}, Case{61, false}, Case{-5, true}}) {
        USBIdentityMergeTracker tracker;
        EXPECT_EQ(tracker.identityToForget("usb-old", "046d0825", 100), std::nullopt);
        tracker.noteOffline("usb-old", 100);
        auto forget = tracker.identityToForget("usb-new", "046d0825", 100 + c.after);
        EXPECT_EQ(forget.has_value(), c.merged) << c.after;
        EXPECT_EQ(tracker.rows.contains("usb-old"), !c.merged) << c.after;
        EXPECT_TRUE(tracker.rows.at("usb-new").isOnline);
        if (c.merged) {
            EXPECT_EQ(*forget, "usb-old");
            tracker.noteOffline("usb-new", 200);
            EXPECT_EQ(tracker.identityToForget("usb-third", "046d0825", 201), "usb-new");
            EXPECT_EQ(tracker.identityToForget("usb-fourth", "046d0825", 202), std::nullopt)
                << "a forgotten identity is not returned again";
        }
    }
}

TEST(USBIdentityMerge, SamePortTwinsOnlineCamerasAndUnseenIdentitiesNeverMerge) {
    USBIdentityMergeTracker tracker;
    tracker.identityToForget("usb-a", "046d0825", 0);
    tracker.noteOffline("usb-a", 1);
    EXPECT_EQ(tracker.identityToForget("usb-a", "046d0825", 2), std::nullopt) << "same port";
    EXPECT_TRUE(tracker.rows.at("usb-a").isOnline);

    // Two of one model unplugged in the same minute: two candidates, nothing forgotten.
    tracker.identityToForget("usb-b", "046d0825", 3);
    tracker.noteOffline("usb-a", 10);
    tracker.noteOffline("usb-b", 11);
    // Both rows left within the last 60 seconds, so nothing tells which one moved; usb-c becomes a
    // third row instead.
    EXPECT_EQ(tracker.identityToForget("usb-c", "046d0825", 20), std::nullopt);
    EXPECT_EQ(tracker.rows.size(), 3u);

    // An online twin is no candidate; a tail differing in case is another tail.
    USBIdentityMergeTracker twins;
    twins.identityToForget("usb-x", "046d0825", 0);
    EXPECT_EQ(twins.identityToForget("usb-y", "046d0825", 1), std::nullopt);
    twins.noteOffline("usb-x", 2);
    EXPECT_EQ(twins.identityToForget("usb-z", "046D0825", 3), std::nullopt);

    twins.noteOffline("usb-never", 4);
    EXPECT_FALSE(twins.rows.contains("usb-never"));
    // The tail is the last eight characters; a shorter ID comes back whole.
    EXPECT_EQ(uniqueIDTail("0x1210000046d0825"), "046d0825");
    EXPECT_EQ(uniqueIDTail("short"), "short");
}

}  // namespace
}  // namespace lumetra
