/*
 * Checks how ShowLiveness::current turns an output name, the receiving cameras, a recording count
 * and a stream state into a live flag and the texts for quitting or closing the output.
 */
#include "UI/Show/ShowLiveness.h"

#include "Output/Stream/StreamPublisherState.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(ShowLivenessSnapshot, CountsCamerasButTheDemoAndOnlyARunningStream) {
    using Set = std::set<std::string, std::less<>>;
    struct Case {
        Set cameras;
        std::optional<StreamPublisherState> stream;
        std::int64_t camerasReceiving;
        bool streamLive;
    };
    const auto since = StreamPublisherState::Date{};
    // The demo source is left out of the count, so with camera-a beside it the result is 1.
    // Connecting and reconnecting count as live just as live does; off, failed and no stream do
    // not.
    const std::vector<Case> cases{
        {{"demo-source"}, std::nullopt, 0, false},
        {{"demo-source", "camera-a"}, StreamPublisherState::off(), 1, false},
        {{"camera-a", "camera-b"}, StreamPublisherState::failed("refused"), 2, false},
        {{}, StreamPublisherState::connecting(), 0, true},
        {{}, StreamPublisherState::live(since), 0, true},
        {{}, StreamPublisherState::reconnecting(2), 0, true},
    };
    for (const auto& c : cases) {
        const auto snapshot =
            ShowLiveness::current(std::nullopt, c.cameras, 0, c.stream ? &*c.stream : nullptr);
        EXPECT_EQ(snapshot.camerasReceiving, c.camerasReceiving);
        EXPECT_EQ(snapshot.streamLive, c.streamLive);
        // Each case passes no output and no recordings, so isLive() can rest only on cameras and
        // stream here.
        EXPECT_EQ(snapshot.isLive(), c.camerasReceiving > 0 || c.streamLive);
    }
}

TEST(ShowLivenessSnapshot, TheConfirmationTextsEndInTheSummary) {
    // The null stream adds no part to the summary, and counts of 1 take the singular.
    const auto snapshot = ShowLiveness::current("Projector", {"camera-a"}, 1, nullptr);
    EXPECT_EQ(snapshot.quitInformativeText(),
              "Quitting will stop: 1 camera receiving, output on Projector, 1 recording in "
              "progress.");
    EXPECT_EQ(snapshot.closeOutputInformativeText(),
              "The stage display will go dark. Live now: 1 camera receiving, output on "
              "Projector, 1 recording in progress.");
}

}  // namespace
}  // namespace lumetra
