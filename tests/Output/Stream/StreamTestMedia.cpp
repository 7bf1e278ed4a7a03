/*
 * Makes encoded test media with the real stream encoders, feeds it to a publisher at a pace the
 * connection can take, and records what the publisher reports. Media is built completely before it
 * is fed, so encoding speed doesn't affect the pacing. The recorders hand out callbacks that store
 * states or log lines under a mutex, which lets a test thread read or wait while another thread
 * reports.
 */
#include "StreamTestMedia.h"

#include "Output/Stream/AACStreamEncoder.h"
#include "Output/Stream/H264StreamEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace lumetra::testing {

TestMedia makeTestMedia(double seconds, std::int64_t startMs) {
    TestMedia media;
    auto video = H264StreamEncoder::make(TestMedia::width, TestMedia::height, 30, 300'000,
                                         [&](EncodedVideoFrame frame) {
                                             // The avcC is copied out before the frame is moved
                                             // into the list. If several frames carry one, the
                                             // last is kept.
                                             if (frame.avcC) {
                                                 media.avcC = *frame.avcC;
                                             }
                                             media.video.push_back(std::move(frame));
                                         });
    EXPECT_TRUE(video.has_value());
    auto picture = PixelBuffer::make(TestMedia::width, TestMedia::height, PixelFormat::bgra);
    const int frames = int(std::lround(seconds * 30));
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < TestMedia::height; ++y) {
            std::uint8_t* row = picture->data() + y * picture->stride();
            for (int x = 0; x < TestMedia::width; ++x) {
                // The frame number shifts the colours so that successive pictures differ. The
                // casts wrap modulo 256: x = 159 in frame 0 gives 318, stored as 62.
                row[x * 4 + 0] = std::uint8_t(x * 2 + i * 3);
                row[x * 4 + 1] = std::uint8_t(y * 2);
                row[x * 4 + 2] = std::uint8_t(128 + i);
                row[x * 4 + 3] = 255;
            }
        }
        // Each time is computed from the index, giving 0, 33, 67, 100 ms, so rounding errors don't
        // add up.
        EXPECT_TRUE((*video)->encode(*picture, startMs + std::llround(i * 1000.0 / 30)));
    }
    EXPECT_TRUE((*video)->finish());
    auto audio = AACStreamEncoder::make(48000, 2, 128000);
    EXPECT_TRUE(audio.has_value());
    std::vector<float> block(2048);
    std::size_t sample = 0;
    // Only whole buffers are made: one second gives 46.875, cut to 46, so the audio ends slightly
    // before the video.
    const std::size_t buffers = std::size_t(seconds * 48000 / 1024);
    for (std::size_t b = 0; b < buffers; ++b) {
        // sample keeps counting across blocks, so the sine continues without a jump at block
        // borders.
        for (std::size_t n = 0; n < 1024; ++n, ++sample) {
            const float value =
                float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(sample) / 48000));
            block[2 * n] = value;
            block[2 * n + 1] = value;
        }
        const AudioBufferView view{48000, 2, 1024, AudioSampleFormat::float32, block.data(), {}};
        for (auto& frame : (*audio)->encode(view, double(startMs) + double(b) * 1024 / 48.0)) {
            media.audio.push_back(std::move(frame));
        }
    }
    return media;
}

void feed(RTMPPublisher& publisher, const TestMedia& media) {
    // Every few frames, let the publisher catch up and the connection drain below 48 KiB
    // (the soft limit of the test stream is about 107 KB).
    std::size_t handed = 0;
    const auto pace = [&publisher, &handed] {
        if (++handed % 8 != 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Draining first means queuedBytes is read after the publisher has caught up with the
        // frames handed over. The deadline ends the wait after ten seconds if the connection
        // stalls, and feeding then goes on.
        publisher.drain();
        while (publisher.stats().queuedBytes > 48 * 1024 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::size_t a = 0;
    for (const auto& frame : media.video) {
        // Merges the two lists by time, with audio first on a tie. Before a video frame at 33 ms
        // go the audio frames at 0 and 21.33 ms that are still waiting.
        while (a < media.audio.size() && media.audio[a].timestampMs <= double(frame.timestampMs)) {
            publisher.enqueueAudio(media.audio[a].data, media.audio[a].timestampMs);
            ++a;
            pace();
        }
        publisher.enqueueVideo(frame.nalus, frame.isKeyframe, frame.timestampMs);
        pace();
    }
    for (; a < media.audio.size(); ++a) {
        publisher.enqueueAudio(media.audio[a].data, media.audio[a].timestampMs);
        pace();
    }
}

// The callback keeps a pointer to this recorder, which must outlive whatever calls it.
std::function<void(const StreamPublisherState&)> StateRecorder::handler() {
    return [this](const StreamPublisherState& state) {
        {
            std::lock_guard guard(mutex_);
            states_.push_back(state);
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        changed_.notify_all();
    };
}

std::vector<StreamPublisherState> StateRecorder::states() const {
    std::lock_guard guard(mutex_);
    return states_;
}

bool StateRecorder::waitUntil(
    const std::function<bool(const std::vector<StreamPublisherState>&)>& condition,
    double seconds) {
    std::unique_lock lock(mutex_);
    // The condition is tested before any sleep, so states that arrived earlier count. It runs with
    // the mutex held and must not call states(), which would lock the same mutex again. The result
    // is false if the time runs out first.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return condition(states_); });
}

bool StateRecorder::waitFor(StreamPublisherState::Kind kind, double seconds) {
    // Looks only at the newest state, so one that is replaced before the waiter wakes can be
    // missed.
    return waitUntil(
        [kind](const auto& states) { return !states.empty() && states.back().kind() == kind; },
        seconds);
}

bool StateRecorder::waitFor(const StreamPublisherState& state, double seconds) {
    return waitUntil(
        [&state](const auto& states) { return !states.empty() && states.back() == state; },
        seconds);
}

std::function<void(const std::string&)> LineRecorder::sink() {
    return [this](const std::string& line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> LineRecorder::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

bool LineRecorder::contains(const std::string& text) const {
    // Searches a copy, so the lock isn't held meanwhile. The text must lie within a single line.
    for (const auto& line : lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace lumetra::testing
