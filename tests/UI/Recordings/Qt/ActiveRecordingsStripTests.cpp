// The recordings-in-progress strip on the manual main queue and a virtual wall clock.
#include "UI/Recordings/Qt/ActiveRecordingsStrip.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/Qt/TestApplication.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace std::chrono;
using Texts = std::vector<std::array<QString, 3>>;

// A strip here has two sources of time: the wall clock it reads through a callback and the queue
// that fires its timers. Tests move both together with pass().
class StripTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        queue->adoptCurrentThread();
    }
    std::unique_ptr<ActiveRecordingsStrip> make(bool reduce) {
        // The callback captures the fixture and not the value, so a strip sees each later change
        // of now.
        return std::make_unique<ActiveRecordingsStrip>(
            *queue, [this] { return now; }, [reduce] { return reduce; });
    }
    // A negative ago puts the start in the future.
    ActiveRecordingStatus status(RecordingTarget target, std::string label, duration<double> ago) {
        return {std::move(target), std::move(label),
                now - duration_cast<WallClockTime::duration>(ago)};
    }
    void pass(duration<double> seconds) {
        // The clock moves before the queue, so a timer fired by advance() already reads the new
        // time. The other way round it would draw the old one.
        now += duration_cast<WallClockTime::duration>(seconds);
        queue->advance(seconds.count());
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    WallClockTime now = sys_days{2026y / 1 / 2} + 9h;
};

TEST_F(StripTest, OutputFirstThenCamerasByLabelWithTheirElapsedTimesEverySecond) {
    auto strip = make(false);
    // Times round to the nearest second: 59.4 s reads 59s, while 59.5 s becomes 60 and reads 1:00.
    // 4503 s is 75 minutes and 3 seconds, with no hours split off, and a start 2 s ahead reads 0s.
    std::vector<ActiveRecordingStatus> running{status(RecordingTarget::camera("cam-b"), "b", 59.4s),
                                               status(RecordingTarget::camera("cam-a"), "A", 59.5s),
                                               status(RecordingTarget::camera("cam-c"), "c", 4503s),
                                               status(RecordingTarget::output(), "Output", -2s)};
    ActiveRecordingStatus::sortLikeActiveList(running);
    strip->setRecordings(running);
    EXPECT_EQ(strip->chipTexts(), (Texts{{"OUTPUT", "", "0s"},
                                         {"CAMERA", "A", "1:00"},
                                         {"CAMERA", "b", "59s"},
                                         {"CAMERA", "c", "75:03"}}));
    pass(1s);
    // b is now at 60.4 s, which rounds to 60.
    EXPECT_EQ(strip->chipTexts()[2][2], "1:00") << "the 1 s timer redraws the times";
    EXPECT_EQ(strip->chipTexts()[3][2], "75:04");

    // The timer goes with the strip.
    EXPECT_TRUE(strip->isTicking());
    // Nothing is asserted after this: a timer left on the queue would call into the destroyed
    // strip during the next five seconds.
    strip.reset();
    pass(5s);
}

TEST_F(StripTest, DotsPulseWhileShownAndKeepStillWithReducedMotion) {
    auto moving = make(false);
    moving->setRecordings({status(RecordingTarget::output(), "Output", 1s)});
    moving->show();
    EXPECT_TRUE(moving->isPulsing());
    EXPECT_DOUBLE_EQ(moving->dotOpacity(), 1);
    pass(0.9s);
    EXPECT_NEAR(moving->dotOpacity(), 0.35, 1e-9);
    // 1.35 s after showing, the opacity has left 0.35 and lies between the two ends, so the pulse
    // goes on after its first 0.9 s.
    pass(0.45s);
    EXPECT_GT(moving->dotOpacity(), 0.35);
    EXPECT_LT(moving->dotOpacity(), 1);
    moving->hide();
    EXPECT_FALSE(moving->isPulsing());

    auto still = make(true);
    still->setRecordings({status(RecordingTarget::output(), "Output", 1s)});
    still->show();
    EXPECT_FALSE(still->isPulsing());
    pass(0.9s);
    EXPECT_DOUBLE_EQ(still->dotOpacity(), 1);
}

}  // namespace
}  // namespace lumetra
