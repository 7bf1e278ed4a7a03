#pragma once

#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordedClipPlayback.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace lumetra::testing {

// Runs clip playbacks on the manual main queue's virtual clock. Their decode loops sleep on
// this driver; it moves the clock only while every running loop sleeps (decoding a file takes
// real time, pacing takes none), to the earliest wake-up, running the main queue's tasks on the
// way. So a test of 10 s of playback runs in the time the frames take to decode.
class PlaybackClockDriver {
public:
    explicit PlaybackClockDriver(std::shared_ptr<ManualMainQueue> main);
    // Wakes every sleeper for good and waits for the loops to end (their clips stopped).
    ~PlaybackClockDriver();
    PlaybackClockDriver(const PlaybackClockDriver&) = delete;
    PlaybackClockDriver& operator=(const PlaybackClockDriver&) = delete;

    PlaybackPacing pacing();
    RecordedClipPlayback::ScheduleHop hop() const;
    double now() const { return main_->now(); }

    // Until host time, every loop woken and every main task run at its moment.
    void runUntil(double hostTime);
    void runFor(double seconds) { runUntil(now() + seconds); }
    // Lets every loop go to sleep or end, and runs what the main queue has due.
    void settle();
    // Decode loops running now.
    int activeLoops() const;

private:
    void sleep(double seconds);
    void waitQuiescent();
    void release();

    std::shared_ptr<ManualMainQueue> main_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int active_ = 0;
    bool shutDown_ = false;
    std::uint64_t nextTicket_ = 0;
    // Sleeping loops by ticket: the moment each wakes.
    std::map<std::uint64_t, double> sleepers_;
};

}  // namespace lumetra::testing
