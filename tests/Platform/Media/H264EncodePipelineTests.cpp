// The two-stage encoder: conversion on the caller's thread, encoding on the pipeline's own.
#include "Platform/Media/H264EncodePipeline.h"
#include "Platform/Media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

constexpr int width = 96;
constexpr int height = 64;

H264EncoderSettings testSettings(int conversionThreads) {
    H264EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.bitRate = 600'000;
    settings.maxBitRate = 660'000;
    settings.keyFrameInterval = 60;
    settings.keyFrameSeconds = 2.0;
    settings.tune = "zerolatency";  // a packet for every picture at once, as the stream's
    settings.threads = 1;
    settings.conversionThreads = conversionThreads;
    return settings;
}

PixelBuffer testPicture(int index) {
    auto buffer = PixelBuffer::make(width, height, PixelFormat::bgra);
    EXPECT_TRUE(buffer);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = std::uint8_t(x * 3 + index * 5);
            row[4 * x + 1] = std::uint8_t((x ^ y) * 7 + index);
            row[4 * x + 2] = std::uint8_t(y * 4 - index * 2);
            row[4 * x + 3] = 255;
        }
    }
    return std::move(*buffer);
}

struct Packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
    bool key = false;
    std::thread::id thread;
};

// A sink that can be held shut: the encoding thread stops in it until opened.
class GatedSink {
public:
    H264Encoder::PacketSink sink() {
        return [this](const H264Packet& packet) {
            std::unique_lock lock(lock_);
            packets_.push_back({{packet.data.begin(), packet.data.end()},
                                packet.pts,
                                packet.isKeyFrame,
                                std::this_thread::get_id()});
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void shut() {
        std::lock_guard guard(lock_);
        open_ = false;
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void waitForPackets(std::size_t count) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return packets_.size() >= count; });
    }
    std::vector<Packet> packets() {
        std::lock_guard guard(lock_);
        return packets_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Packet> packets_;
    bool open_ = true;
};

// Waits (yielding) until the pipeline's caller has started to wait for a free picture.
bool waitUntilCallerWaits(const H264EncodePipeline& pipeline) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pipeline.waitsForEncoder() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The nice value of each thread of this process, by thread id.
std::map<int, int> threadNiceness() {
    std::map<int, int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis: state is the 3rd, nice the 19th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        found[std::stoi(entry.path().filename().string())] = std::stoi(field);
    }
    return found;
}

TEST(H264EncodePipelineTests, ANicenessGoesToTheEncodingThreadAndLibx264sThreadsNotTheCaller) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    auto settings = testSettings(1);
    // Tall enough for libx264 to share each picture among its threads.
    settings.width = 320;
    settings.height = 256;
    settings.threads = 3;
    settings.niceness = std::min(own + 4, 19);
    // The thread sanitizer's runtime starts a thread of its own with the first thread made.
    std::thread([] {}).join();
    const auto before = threadNiceness();
    GatedSink sink;
    auto pipeline = H264EncodePipeline::make(settings, sink.sink());
    ASSERT_TRUE(pipeline) << pipeline.error().text;
    auto picture = PixelBuffer::make(settings.width, settings.height, PixelFormat::bgra);
    ASSERT_TRUE(picture);
    ASSERT_TRUE((*pipeline)->encode(picture->pixels(), 0, false));
    sink.waitForPackets(1);
    int started = 0;
    for (const auto& [thread, niceness] : threadNiceness()) {
        if (!before.contains(thread)) {
            ++started;
            EXPECT_EQ(niceness, *settings.niceness) << "thread " << thread;
        }
    }
    EXPECT_GE(started, 2) << "the encoding thread and libx264's";
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own) << "the caller keeps its own";
}

// Irregular times, a forced key frame, and banded conversion: the packets come in picture
// order with the pictures' times, on the encoding thread, and are byte for byte those of the
// one-stage encoder converting on one thread.
TEST(H264EncodePipelineTests, KeepsOrderTimesAndTheBytesOfTheOneStageEncoder) {
    const std::vector<std::int64_t> times{0, 33, 66, 140, 141, 500, 2600, 2633, 2700, 5000};
    constexpr std::size_t forced = 3;
    std::vector<PixelBuffer> pictures;
    for (std::size_t i = 0; i < times.size(); ++i) {
        pictures.push_back(testPicture(int(i)));
    }

    auto oneStage = H264Encoder::make(testSettings(1));
    ASSERT_TRUE(oneStage);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_TRUE((*oneStage)->encode(
            pictures[i].pixels(), times[i], i == forced, [&](const H264Packet& packet) {
                expected.insert(expected.end(), packet.data.begin(), packet.data.end());
            }));
    }

    GatedSink sink;
    auto pipeline = H264EncodePipeline::make(testSettings(3), sink.sink());
    ASSERT_TRUE(pipeline) << pipeline.error().description();
    EXPECT_EQ((*pipeline)->depth(), H264EncodePipeline::defaultDepth);
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_TRUE((*pipeline)->encode(pictures[i].pixels(), times[i], i == forced));
    }
    ASSERT_TRUE((*pipeline)->finish());
    const auto packets = sink.packets();
    ASSERT_EQ(packets.size(), times.size());
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].pts, times[i]) << "packet " << i;
        EXPECT_NE(packets[i].thread, std::this_thread::get_id()) << "packet " << i;
        bytes.insert(bytes.end(), packets[i].bytes.begin(), packets[i].bytes.end());
    }
    EXPECT_TRUE(packets[0].key);
    EXPECT_TRUE(packets[forced].key);
    EXPECT_TRUE(packets[6].key) << "more than 2 s after the last key frame";
    EXPECT_FALSE(packets[4].key);
    EXPECT_EQ(bytes, expected);

    // Refusals come back at once, on the caller's thread, and leave the pipeline working.
    const auto later = testPicture(0);
    EXPECT_FALSE((*pipeline)->encode(later.pixels(), 5000, false)) << "not later";
    const auto small = PixelBuffer::make(32, 32, PixelFormat::bgra);
    ASSERT_TRUE(small);
    EXPECT_FALSE((*pipeline)->encode(small->pixels(), 6000, false)) << "another size";
    EXPECT_TRUE((*pipeline)->encode(later.pixels(), 6000, false));
    ASSERT_TRUE((*pipeline)->flush());
    EXPECT_EQ(sink.packets().size(), times.size() + 1);
    EXPECT_FALSE((*pipeline)->encode(later.pixels(), 7000, false)) << "after flush";
}

// A pipeline whose encoder is held in the sink by its first picture while a caller thread
// hands over pictures every 33 ms of media time; opened and joined at the end whatever fails.
class HeldUpPipeline {
public:
    explicit HeldUpPipeline(int pictures) : picture_(testPicture(1)) {
        sink_.shut();
        auto made = H264EncodePipeline::make(testSettings(1), sink_.sink());
        EXPECT_TRUE(made);
        pipeline_ = std::move(*made);
        caller_ = std::thread([this, pictures] {
            for (int i = 0; i < pictures; ++i) {
                EXPECT_TRUE(pipeline_->encode(picture_.pixels(), i * 33, false));
                ++returned_;
            }
        });
    }
    ~HeldUpPipeline() {
        sink_.open();
        caller_.join();
    }
    // Until the encoder holds picture 0 and the caller waits for room.
    bool waitUntilBlocked() {
        sink_.waitForPackets(1);
        return waitUntilCallerWaits(*pipeline_);
    }
    void joinCaller() {
        caller_.join();
        caller_ = std::thread([] {});
    }

    GatedSink sink_;
    std::unique_ptr<H264EncodePipeline> pipeline_;
    PixelBuffer picture_;
    std::atomic<int> returned_{0};
    std::thread caller_;
};

// While the encoder is held up, the caller gets at most depth pictures ahead and then waits;
// once the encoder moves on, every picture comes out in order.
TEST(H264EncodePipelineTests, TheHandOffIsBoundedAndTheCallerWaitsOnlyWhenItIsFull) {
    HeldUpPipeline held(6);
    ASSERT_TRUE(held.waitUntilBlocked());
    EXPECT_EQ(held.returned_.load(), 2) << "picture 0 in the encoder and picture 1 converted";
    held.sink_.open();
    held.joinCaller();
    ASSERT_TRUE(held.pipeline_->finish());
    const auto packets = held.sink_.packets();
    ASSERT_EQ(packets.size(), 6u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].pts, std::int64_t(i) * 33);
    }
}

// Teardown from another thread does not wait for the encoder: a caller waiting for room
// returns, the pictures waiting are dropped, the one being encoded completes.
TEST(H264EncodePipelineTests, CancelReleasesAWaitingCallerAndDropsThePicturesWaiting) {
    HeldUpPipeline held(3);
    ASSERT_TRUE(held.waitUntilBlocked());
    held.pipeline_->cancel();
    held.joinCaller();
    EXPECT_EQ(held.returned_.load(), 3);
    EXPECT_TRUE(held.pipeline_->encode(held.picture_.pixels(), 1000, false)) << "does nothing";
    held.sink_.open();
    ASSERT_TRUE(held.pipeline_->finish());
    const auto packets = held.sink_.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].pts, 0);
}

}  // namespace
}  // namespace lumetra
