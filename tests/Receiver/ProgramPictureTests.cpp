/*
 * Tests the picture shown as program: its signal, the transitions between pictures and the taps
 * told about new ones. While a transition runs, a ticker calls back at about 60 beats per second,
 * and the callback shows the composed picture again so the blend moves on. The ticker stops with
 * the transition. Time comes from the manual queue.
 */
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/ProgramPicture.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumetra {
namespace {

Image sized(double width, double height) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, height});
}

class ProgramPictureTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    int signalChanges = 0;
    // Declared after the queue and the counter because it uses both, and so destroyed before them.
    ProgramPicture picture{queue, queue->clock(), [this] { ++signalChanges; }};
    int ticks = 0;
    // What the receiver does on a beat: shows the newest composed picture again.
    std::function<void()> tick() {
        // The callback calls back into the picture that runs the ticker, so showing a picture must
        // work from inside a beat.
        return [this] {
            ++ticks;
            picture.show(sized(4, 4));
        };
    }
};

TEST_F(ProgramPictureTest, TheSignalIsAnnouncedOnlyWhenItAppearsOrGoes) {
    EXPECT_FALSE(picture.hasSignal());
    picture.setPicture(sized(4, 4));
    // Replacing one picture with another is no change of the signal, so the count stays at 1.
    picture.setPicture(sized(8, 8));
    EXPECT_TRUE(picture.hasSignal());
    EXPECT_EQ(signalChanges, 1);
    picture.show(std::nullopt);
    EXPECT_FALSE(picture.hasSignal());
    EXPECT_EQ(signalChanges, 2);
}

TEST_F(ProgramPictureTest, ATransitionRunsItsDurationWithTheTickerAndKeepsItsLastBlend) {
    struct Case {
        CameraTransition mode;
        double duration;
    };
    for (const Case c : {Case{CameraTransition::dissolve, ProgramPicture::dissolveDuration},
                         Case{CameraTransition::flash, ProgramPicture::flashDuration}}) {
        picture.setPicture(sized(4, 4));
        ticks = 0;
        picture.beginTransition(c.mode, picture.picture(), tick());
        EXPECT_TRUE(picture.hasTransition());
        EXPECT_TRUE(picture.tickerRunning());
        // Stops 0.02 s before the end; the 0.04 s further down then carry the transition 0.02 s
        // past it.
        queue->advance(c.duration - 0.02);
        EXPECT_TRUE(picture.hasTransition());
        // The tolerance of 2 beats allows for rounding at either end of the run.
        EXPECT_NEAR(ticks, (c.duration - 0.02) * 60, 2);
        const auto blended = picture.picture();
        picture.show(std::nullopt);
        // The same node means the blend itself was kept. Outside a transition, the same call
        // clears the picture and its signal, as the test above shows.
        EXPECT_EQ(picture.picture()->node(), blended->node())
            << "no composed picture: the last blend stays";
        queue->advance(0.04);
        EXPECT_FALSE(picture.hasTransition());
        EXPECT_FALSE(picture.tickerRunning());
        const int settled = ticks;
        queue->advance(1);
        EXPECT_EQ(ticks, settled) << "no ticker once the transition ended";
    }
    // Without a picture at the switch, or for a cut, there is no transition.
    picture.beginTransition(CameraTransition::dissolve, std::nullopt, tick());
    EXPECT_FALSE(picture.hasTransition());
    picture.beginTransition(CameraTransition::flash, sized(4, 4), tick());
    // The cut also ends the flash begun just before, and its ticker with it.
    picture.beginTransition(CameraTransition::cut, sized(4, 4), tick());
    EXPECT_FALSE(picture.hasTransition());
    EXPECT_FALSE(picture.tickerRunning());
}

TEST_F(ProgramPictureTest, TapsAreToldAfterEachPictureAndMayRemoveThemselves) {
    int first = 0;
    int second = 0;
    // The address of a counter serves as the key of its tap. This one removes the other while taps
    // are being told, so the loop over them must survive a removal.
    picture.setFrameTap(&first, [&] {
        ++first;
        picture.removeFrameTap(&second);
    });
    picture.setFrameTap(&second, [&] { ++second; });
    picture.show(sized(4, 4));
    picture.show(sized(4, 4));
    EXPECT_EQ(first, 2);
    // Either tap may be told first: the second runs once before its removal or not at all.
    EXPECT_LE(second, 1) << "removed by the first tap";
    picture.removeFrameTap(&first);
    picture.show(sized(4, 4));
    EXPECT_EQ(first, 2);
}

}  // namespace
}  // namespace lumetra
