// Publishes the same live stream twice to a private nginx with its RTMP module: once through
// Lumetra, once through ffmpeg (libx264, its AAC encoder and its RTMP output) at the same x264
// settings. Each is a child process fed the same raw 1920x1080 BGRA frames on standard input and
// the same 48 kHz stereo tone (32-bit float) on descriptor 3, paced at 30 frames per second by
// this program; each child's CPU time comes from its rusage. Prints each one's CPU seconds, the
// ratio, and the frames dropped, checked against the frames nginx recorded.
//
//   stream_publish_tool [--seconds N] [--picture grain|show] [--through output|publisher]
//
// output (the default): the application's road, the stream front end offered program frames at
// 60 display ticks a second, its session's fit, both encoders and the publisher, the tone as
// program audio; it also prints every kind of drop and the front end's main-thread feed time.
// publisher: the encoders and the publisher alone.
//
// grain: a camera pan over a detailed, noisy texture. show: what a show sends, a moving
// gradient with a few hard-edged shapes under the film grain style's grain at its default
// strength. 60 s of grain by default.

#include "Audio/ProgramAudioBuffer.h"
#include "Output/Stream/AACStreamEncoder.h"
#include "Output/Stream/H264StreamEncoder.h"
#include "Output/Stream/RTMPPublisher.h"
#include "Output/Stream/StreamOutput.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Styles/FilmGrainStyle.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Measures the CPU cost of two live stream publishers fed the same pictures and sound, and plays
// every part but nginx, ffmpeg and ffprobe itself. The parent starts nginx, then this same program
// again as one child and ffmpeg as the other, and waits for a byte on the first child's descriptor
// 4 before it starts the clock. It then renders one shared moment per picture and hands it to four
// writer threads, one for each child's video and sound pipe. End of input is the stop signal: the
// children flush what they hold, print a report to a file and exit. Only then are CPU times taken,
// recorded frames counted and the folder removed.
extern char** environ;

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr std::int64_t videoBitrate = 4'500'000;
constexpr std::int64_t audioBitrate = 128'000;
// 48000 / 30 divides evenly to 1600 samples per channel. The division is in integers, so a frame
// rate that does not divide 48000 would make the sound of each picture slightly too short, and
// sound and picture would drift apart.
constexpr int audioFramesPerPicture = 48000 / fps;
// One picture is 1920 * 1080 * 4 = 8,294,400 bytes without row padding, and its sound is 1600 * 2
// * 4 = 12,800 bytes. The pipes carry no headers, so both ends must agree on these sizes to the
// byte.
constexpr std::size_t pictureBytes = std::size_t(width) * height * 4;
constexpr std::size_t audioBytes = std::size_t(audioFramesPerPicture) * 2 * sizeof(float);

// A pipe hands over whatever it holds at the moment, so one picture takes many reads. Returns
// false at the end of input even if part of the block has arrived: a cut-off last picture is
// treated as the end and never used. An interrupted read is tried again.
bool readAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, data + done, size - done);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

// The counterpart of readAll: a blocking pipe can take part of a block, so the rest is written
// from where it stopped. False means the reader has gone or the write failed; how much arrived is
// then unknown.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

// The child that publishes through our encoders and publisher. Video is read and encoded on
// this thread (the session's encode queue), audio on another; the publisher runs on its own.
int runOurs(const std::string& url, const std::string& key) {
    Log::setStandardErrorEnabled(false);
    const auto colon = url.rfind(':');
    const auto port = std::uint16_t(std::stoi(url.substr(colon + 1)));
    // The parameter sets follow from the settings alone: a first picture gives them.
    std::vector<std::uint8_t> avcC;
    {
        // Made with the same size, rate and bitrate as the real encoder below, so its parameter
        // sets fit the real stream. They are needed this early because the publisher takes them
        // when it is made, before any picture has been read.
        auto probe =
            H264StreamEncoder::make(width, height, fps, videoBitrate, [&](EncodedVideoFrame frame) {
                if (frame.avcC) {
                    avcC = *frame.avcC;
                }
            });
        auto black = PixelBuffer::make(width, height, PixelFormat::bgra);
        if (!probe || !black) {
            return 2;
        }
        // Clears stride times height bytes, not width times 4 times height, since rows may be
        // padded.
        std::memset(black->data(), 0, std::size_t(black->stride()) * height);
        (void)(*probe)->encode(*black, 0);
        (void)(*probe)->finish();
    }
    // The publisher's state arrives through a callback that may run on another thread, so the lock
    // guards the copy kept here. The optional stays empty until the first change is reported, and
    // the wait below treats empty as not live yet.
    std::mutex stateLock;
    std::condition_variable stateChanged;
    std::optional<StreamPublisherState> state;
    RTMPPublisher::Environment environment;
    environment.logSink = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    auto publisher = RTMPPublisher::make({false, "127.0.0.1", port, "live"}, key,
                                         {width, height, double(fps), videoBitrate, audioBitrate},
                                         avcC, {0x11, 0x90}, std::move(environment));
    publisher->setOnStateChange([&](const StreamPublisherState& next) {
        std::lock_guard guard(stateLock);
        state = next;
        stateChanged.notify_all();
    });
    // Empty until the publisher is live and the real encoder exists. The keyframe callback may
    // fire before that or from another thread, so it loads the pointer atomically, matching the
    // atomic store below, and does nothing while there is no encoder.
    std::shared_ptr<H264StreamEncoder> video;
    publisher->setOnNeedsKeyframe([&video] {
        if (auto encoder = std::atomic_load(&video)) {
            encoder->forceNextKeyFrame();
        }
    });
    publisher->start();
    {
        // Gives up after 10 seconds with exit code 3. The parent polls for 15 seconds, so this
        // child has time to fail by itself first.
        std::unique_lock lock(stateLock);
        if (!stateChanged.wait_for(lock, std::chrono::seconds(10), [&] {
                return state && state->kind() == StreamPublisherState::Kind::live;
            })) {
            return 3;
        }
    }
    // The real encoder comes after the wait for live, so its output has a connected publisher to
    // go to from the first picture. The callback refers to local variables, so the encoder must be
    // finished before this function leaves.
    auto made =
        H264StreamEncoder::make(width, height, fps, videoBitrate, [&](EncodedVideoFrame frame) {
            publisher->enqueueVideo(std::move(frame.nalus), frame.isKeyframe, frame.timestampMs);
        });
    if (!made) {
        return 2;
    }
    std::atomic_store(&video, std::shared_ptr<H264StreamEncoder>(std::move(*made)));
    // One byte on descriptor 4 lets the parent start its clock. Connecting is thus over before the
    // first picture is due, and no picture is lost to it.
    const char ready = 1;
    (void)!::write(4, &ready, 1);
    ::close(4);

    // Sound needs a thread of its own because its pipe fills independently of the picture pipe.
    // Chunk n is stamped n * 1000 / 30 ms, the same rule as for picture n, so chunk 30 and picture
    // 30 both fall on 1000 ms. The thread ends when descriptor 3 does.
    std::thread audio([&publisher] {
        auto encoder = AACStreamEncoder::make(48000, 2, audioBitrate);
        std::vector<float> block(std::size_t(audioFramesPerPicture) * 2);
        for (std::int64_t chunk = 0;; ++chunk) {
            if (!readAll(3, reinterpret_cast<std::uint8_t*>(block.data()), audioBytes)) {
                return;
            }
            const AudioBufferView view{
                48000,        2, std::size_t(audioFramesPerPicture), AudioSampleFormat::float32,
                block.data(), {}};
            for (auto& frame : (*encoder)->encode(view, double(chunk) * 1000.0 / fps)) {
                publisher->enqueueAudio(std::move(frame.data), frame.timestampMs);
            }
        }
    });
    // Pictures arrive as they would from the render loop: read on a thread of their own and
    // handed to this encoding thread through a backlog of at most 3 (the stream session's).
    constexpr std::size_t backlog = 3;
    // Five pictures: up to 3 waiting, one in the encoder and one being filled. With at most 4 of
    // them taken when the reader asks for the next, one is always free, so the reader keeps
    // emptying the pipe however slow the encoder is, and lateness shows up as a counted drop here.
    std::vector<PixelBuffer> pictures;
    for (std::size_t i = 0; i < backlog + 2; ++i) {
        pictures.push_back(std::move(*PixelBuffer::make(width, height, PixelFormat::bgra)));
    }
    // Guards both queues, pictureIndex, backlogDrops and ended. A slot number is in one queue at
    // most; a slot in neither belongs to the thread that took it out, which may then touch its
    // pixels without the lock.
    std::mutex handOff;
    std::condition_variable handed;
    std::deque<std::size_t> waiting;  // pictures read, waiting for the encoder
    std::deque<std::size_t> free;     // pictures the reader may fill
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        free.push_back(i);
    }
    bool ended = false;
    // Counts every picture read, dropped ones included, so a drop leaves a gap in time and does
    // not shift the later pictures. If picture 31 is dropped, picture 32 still goes out at 1067
    // ms.
    std::vector<std::int64_t> pictureIndex(pictures.size(), 0);
    int backlogDrops = 0;
    std::thread reader([&] {
        for (std::int64_t index = 0;; ++index) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(handOff);
                handed.wait(lock, [&] { return !free.empty(); });
                slot = free.front();
                free.pop_front();
            }
            PixelBuffer& picture = pictures[slot];
            bool complete = true;
            // The pipe carries tightly packed rows. Without padding in the buffer a single read
            // fills it; otherwise each row is read to its own start, or the picture would come out
            // skewed.
            if (picture.stride() == width * 4) {
                complete = readAll(0, picture.data(), pictureBytes);
            } else {
                for (int y = 0; y < height && complete; ++y) {
                    complete = readAll(0, picture.data() + std::size_t(y) * picture.stride(),
                                       std::size_t(width) * 4);
                }
            }
            std::lock_guard lock(handOff);
            // At the end of input the slot is not put back, since nobody will ask for one again.
            // What is already waiting stays queued for the encoder.
            if (!complete) {
                ended = true;
            } else if (waiting.size() >= backlog) {
                free.push_back(slot);  // the encoder is behind: the picture is dropped
                ++backlogDrops;
            } else {
                pictureIndex[slot] = index;
                waiting.push_back(slot);
            }
            // Reader and encoder wait on the same condition variable for different things, so both
            // are woken and each checks its own condition.
            handed.notify_all();
            if (!complete) {
                return;
            }
        }
    });
    int encodeFailures = 0;
    // Leaves only when the input has ended and nothing is waiting, so the last pictures read are
    // still encoded. The lock is let go during encode, and the slot goes back to the reader once
    // encode has returned.
    while (true) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(handOff);
            handed.wait(lock, [&] { return ended || !waiting.empty(); });
            if (waiting.empty()) {
                break;
            }
            slot = waiting.front();
            waiting.pop_front();
        }
        const auto time = std::llround(double(pictureIndex[slot]) * 1000.0 / fps);
        if (!video->encode(pictures[slot], time)) {
            ++encodeFailures;
        }
        std::lock_guard lock(handOff);
        free.push_back(slot);
        handed.notify_all();
    }
    // The order matters: both producers must be done, the encoder finished and the sound thread
    // joined, before an empty publisher queue can mean that everything was sent. The wait for it
    // is limited to 30 seconds, so a stuck connection cannot hang the bench.
    reader.join();
    if (!video->finish()) {
        ++encodeFailures;
    }
    audio.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (publisher->stats().queuedBytes > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read before stop, so that the figures describe the stream as it ran.
    const auto stats = publisher->stats();
    publisher->stop();
    publisher->drain();
    std::printf("encoder behind %d, encode failures %d, publisher dropped %lld, reconnects %lld\n",
                backlogDrops, encodeFailures, static_cast<long long>(stats.droppedVideoFrames),
                static_cast<long long>(stats.reconnects));
    return 0;
}

// CPU time of the calling thread alone, in milliseconds. Its start point means nothing by itself,
// so use it as a difference between two calls on the same thread, as the display loop does around
// feed.
double threadCPUMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The child that publishes through the application's stream front end: a main loop ticking 60
// times a second offers the newest picture to StreamOutput, whose session fits, encodes and
// publishes it; the tone is program audio routed to the active session from a thread of its
// own, as the program audio tap does. Prints every kind of drop and feed's main-thread time.
int runOutput(const std::string& url, const std::string& key) {
    Log::setStandardErrorEnabled(false);
    // The process id keeps the settings and keys of runs side by side apart, and keeps the bench
    // away from the user's own settings.
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("lumetra-stream-output-{}", ::getpid());
    fs::create_directories(folder);
    // Declared before the queue, the settings and the output, so it is destroyed after them: the
    // folder goes last, on every way out of this function. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};
    // Work the output posts is collected here and runs on this thread whenever the loop calls
    // runUntilIdle. Without those calls the posted work would pile up and never run.
    ManualMainQueue queue;
    queue.adoptCurrentThread();
    UserDefaults defaults(folder / "defaults.json");
    StreamKeyStore keys(folder / "data");
    if (!keys.save(key)) {
        return 2;
    }
    // Atomic because the hook that counts fitted pictures may run on another thread than the one
    // that reads the count.
    std::atomic<std::int64_t> fitted{0};
    StreamOutput::Environment env;
    env.defaults = &defaults;
    env.keyStore = keys;
    env.clock = systemMonotonicClock();
    // No timer is set up; the returned cancel function does nothing either. The statistics are
    // refreshed once by hand at the end, so a periodic refresh does not disturb the timings.
    env.scheduleStats = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    env.post = [&queue](std::function<void()> work) { queue.post(std::move(work)); };
    auto output = StreamOutput::make(std::move(env));
    output->isProgramAudioRunning = [] { return true; };
    output->renderedFrameHook = [&fitted](const PixelBuffer&) { ++fitted; };
    output->setSettings({StreamService::custom, url + "/live", StreamPreset::p1080_30});
    if (!output->start()) {
        return 2;
    }

    // Pictures as the compositor hands them out: shared, never written once offered. The
    // reader fills a buffer nobody else holds any more.
    constexpr std::size_t poolSize = 8;
    std::vector<std::shared_ptr<PixelBuffer>> pool;
    for (std::size_t i = 0; i < poolSize; ++i) {
        pool.push_back(std::make_shared<PixelBuffer>(
            std::move(*PixelBuffer::make(width, height, PixelFormat::rgba))));
    }
    std::mutex newestLock;
    // The second reference keeps the reader from picking this buffer while it is the newest
    // picture, since the reader takes buffers that the pool alone holds.
    std::shared_ptr<const PixelBuffer> newest = pool[0];
    std::memset(pool[0]->data(), 0, std::size_t(pool[0]->stride()) * height);
    std::atomic<bool> ended{false};
    std::atomic<bool> started{false};

    // Goes live on black pictures first, as the bench's publisher does.
    std::int64_t tick = 0;
    // 1,000,000,000 / 60 in integers is 16,666,666 ns. Adding it to the previous due time, not to
    // the current time, keeps the average rate at 60 ticks a second even when single sleeps
    // overrun.
    const auto step = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto due = std::chrono::steady_clock::now();
    const auto goLiveBy = due + std::chrono::seconds(10);
    // The state can only move on while frames are offered and posted work is run, so this waits by
    // ticking and not by blocking. After 10 seconds it gives up with exit code 3.
    while (output->state().kind() != StreamPublisherState::Kind::live) {
        if (std::chrono::steady_clock::now() > goLiveBy) {
            return 3;
        }
        due += step;
        std::this_thread::sleep_until(due);
        output->feed(++tick, ProgramFrame{newest, tick, {0, 0, double(width), double(height)}});
        queue.runUntilIdle();
    }
    output->session()->drain();
    output->session()->drain();  // the encoded frames' tasks go behind the last fit
    // Starting values, taken after the drains so that the black pictures are already counted in
    // them. The differences at the end then cover the measured pictures alone.
    const auto framesBefore = output->session()->counters();
    const std::int64_t tickBefore = tick;
    const std::int64_t fittedBefore = fitted;
    const std::int64_t acceptedBefore = output->acceptedFrameCount();
    const char ready = 1;
    (void)!::write(4, &ready, 1);
    ::close(4);

    // Keeps newest pointing at the last complete picture. A picture replaced before a tick comes
    // round is simply not offered. It does not notify anybody: the display loop polls ended and
    // started on every tick.
    std::thread reader([&] {
        while (true) {
            std::shared_ptr<PixelBuffer> picture;
            while (!picture) {
                {
                    std::lock_guard guard(newestLock);
                    for (auto& candidate : pool) {
                        // A count of 1 means that the pool alone holds the buffer. Checked under
                        // newestLock, it cannot rise again behind this thread's back, because the
                        // display loop takes new references only from newest and under the same
                        // lock.
                        if (candidate.use_count() == 1) {
                            picture = candidate;
                            break;
                        }
                    }
                }
                // All eight buffers are held by the stream at the moment. The wait is outside the
                // lock, so the display loop can go on.
                if (!picture) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            bool complete = true;
            for (int y = 0; y < height && complete; ++y) {
                complete = readAll(0, picture->data() + std::size_t(y) * picture->stride(),
                                   std::size_t(width) * 4);
            }
            if (!complete) {
                ended = true;
                return;
            }
            std::lock_guard guard(newestLock);
            newest = std::move(picture);
            // Set after newest, so the display loop never offers the black starting picture as a
            // measured one.
            started = true;
        }
    });
    std::thread audio([&output] {
        // When all 64 buffers are in use, the block just read is skipped and reading goes on.
        // Waiting for a buffer would stall the pipe and with it the parent's sound writer.
        auto buffers = ProgramAudioBufferPool::make(64, std::size_t(audioFramesPerPicture), 2);
        std::vector<float> block(std::size_t(audioFramesPerPicture) * 2);
        while (readAll(3, reinterpret_cast<std::uint8_t*>(block.data()), audioBytes)) {
            auto buffer = buffers->acquire(std::size_t(audioFramesPerPicture));
            if (!buffer) {
                continue;
            }
            std::memcpy(buffer.samples().data(), block.data(), audioBytes);
            // The box is asked anew for every block, since the session can end while the sound
            // goes on. Without a session the block is dropped. Blocks are stamped with their
            // arrival time, as live sound would be, and not with a running count.
            if (auto session = output->activeSessionBox().get()) {
                session->routeAudio(buffer, 48000, systemUptime());
            }
        }
    });

    // The display loop: 60 ticks a second until the pictures end.
    std::vector<double> feedTimes;
    // Room for 20 minutes: 60 ticks * 60 s * 20 = 72,000 times, and half as many accepted frames.
    // Reserving up front keeps a reallocation out of the loop being timed.
    feedTimes.reserve(60 * 60 * 20);
    std::vector<double> acceptedTimes;
    acceptedTimes.reserve(30 * 60 * 20);
    std::vector<double> acceptedCPUTimes;  // the main thread's own CPU time, without preemption
    acceptedCPUTimes.reserve(30 * 60 * 20);
    std::int64_t slotDrops = 0;
    std::int64_t lateTicks = 0;
    // Restarted here, as the setup since the last tick would otherwise count as lateness.
    due = std::chrono::steady_clock::now();
    while (!ended) {
        due += step;
        // Late means the loop comes round more than two steps, about 33 ms, after the previous
        // tick's due time. The missed ticks are not skipped: sleep_until returns at once for a
        // past time until the loop has caught up.
        if (std::chrono::steady_clock::now() > due + step) {
            ++lateTicks;
        }
        std::this_thread::sleep_until(due);
        ++tick;
        std::optional<ProgramFrame> frame;
        if (started) {
            // Copying the shared pointer under the lock raises its count, so the reader cannot
            // refill this picture while the frame holds it.
            std::lock_guard guard(newestLock);
            frame = ProgramFrame{newest, tick, {0, 0, double(width), double(height)}};
        }
        if (!frame) {
            continue;
        }
        // Due by the tick rule: refused then only for a full backlog.
        const auto last = output->lastAcceptedTick();
        // Pictures go out at half the tick rate. After tick 10 was accepted, a refusal at 11 is
        // normal, but one at 12 means a full backlog and counts as a drop. This flag hides the
        // time point of the same name until the end of the iteration.
        const bool due = !last || tick - *last >= 2;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = threadCPUMs();
        const bool accepted = output->feed(tick, frame);
        const double cpu = threadCPUMs() - cpuBegin;
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        feedTimes.push_back(took);
        if (accepted) {
            acceptedTimes.push_back(took);
            acceptedCPUTimes.push_back(cpu);
        } else if (due) {
            ++slotDrops;
        }
        // Lets go of the picture before the posted work runs, so that the reader can have the
        // buffer back sooner.
        frame.reset();
        queue.runUntilIdle();
    }
    // Both threads end by themselves once their pipes do. The session is looked up again
    // afterwards, because it may have ended during the run; then there is nothing to count, and
    // exit code 4 with the reason is all the parent gets.
    reader.join();
    audio.join();
    auto session = output->session();
    if (!session) {
        std::printf("the stream ended early: %s\n", output->state().reason().c_str());
        return 4;
    }
    session->drain();
    session->drain();  // the encoded frames' tasks go behind the last fit
    const auto publisher = session->publisher();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (publisher && publisher->stats().queuedBytes > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    queue.runUntilIdle();
    output->refreshStats();
    const auto counters = session->counters();
    const auto published = publisher ? publisher->stats() : StreamPublishing::Stats{};
    const std::int64_t accepted = output->acceptedFrameCount() - acceptedBefore;
    // The session reports one total of drops, which is split here by elimination. Accepted
    // pictures that never reached the hook were lost in the fit, and what is left after slot and
    // fit drops are failed encodes: with 7 in total, 3 for the slot and 2 in the fit, 2 are left.
    // This relies on the drains above, or pictures still on their way would count as lost.
    const std::int64_t fits = fitted - fittedBefore;
    const std::int64_t droppedInSession = counters.dropped - framesBefore.dropped;
    const std::int64_t fitDrops = accepted - fits;
    const std::int64_t encodeDrops = droppedInSession - slotDrops - fitDrops;  // failed encodes
    // A refused offer is tried again on the next tick: frames missing from the 30 a second.
    const std::int64_t missing = (tick - tickBefore) / 2 - (counters.frames - framesBefore.frames);
    // Takes its values by copy, so sorting leaves the caller's order alone. For 200 values, p =
    // 0.5 picks index 100; p = 1.0 gives 200, which is cut to 199, the largest. No values give 0.
    const auto percentile = [](std::vector<double> values, double p) {
        if (values.empty()) {
            return 0.0;
        }
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
    };
    // After the last figures are read. The queue runs once more so that work posted by stop is
    // done while the objects it refers to still exist.
    output->stop();
    queue.runUntilIdle();
    // One line for the parent: sent, slot, fit, encode, publisher, reconnects, then feed times.
    std::printf(
        "sent %lld (those before the publisher was live are not recorded), %lld short of 30 a "
        "second; dropped: slot %lld (offers refused for a full "
        "backlog), fit %lld, encode %lld, publisher "
        "backlog %lld; reconnects %lld; late ticks %lld; feed p50 %.3f ms, p99 %.3f ms, max %.3f "
        "ms (accepted frames: p50 %.3f ms, p99 %.3f ms; their CPU time p50 %.3f ms, p99 %.3f "
        "ms)\n",
        static_cast<long long>(counters.frames), static_cast<long long>(missing),
        static_cast<long long>(slotDrops), static_cast<long long>(fitDrops),
        static_cast<long long>(encodeDrops), static_cast<long long>(published.droppedVideoFrames),
        static_cast<long long>(published.reconnects), static_cast<long long>(lateTicks),
        percentile(feedTimes, 0.5), percentile(feedTimes, 0.99), percentile(feedTimes, 1.0),
        percentile(acceptedTimes, 0.5), percentile(acceptedTimes, 0.99),
        percentile(acceptedCPUTimes, 0.5), percentile(acceptedCPUTimes, 0.99));
    // The second line is for the parent, which looks for name= in the report. The sentence above
    // writes sent without an equals sign, so the two cannot be mixed up. Keep both names in step
    // with runBench.
    std::printf("sent=%lld publisherDropped=%lld\n", static_cast<long long>(counters.frames),
                static_cast<long long>(published.droppedVideoFrames));
    return 0;
}

// The address leaves the port at 0, so the system picks a free one at bind, and getsockname tells
// which. The socket is closed again so that nginx can listen there.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A file that cannot be opened gives an empty string and no error, so callers must read empty as
// nothing to report.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the parent's ends of the pipes, which finish closes for video and audio. A pid of -1 means
// that the child did not start.
struct Child {
    pid_t pid = -1;
    int video = -1;  // our end of its standard input
    int audio = -1;  // our end of its descriptor 3
    int ready = -1;  // its descriptor 4, for the publisher that says when it is live
    rusage usage{};
    int status = 0;
};

// Starts program with pipes on its descriptors 0, 3 (and 4), output to files in folder.
Child spawn(std::string program, std::vector<std::string> arguments, const fs::path& out,
            bool readyPipe) {
    int video[2], audio[2], ready[2] = {-1, -1};
    // Close-on-exec matters here: without it the second child would inherit the writing ends of
    // the first child's pipes, and the first would never see its input end. The copies made by
    // dup2 below lose the flag and so stay open in the child.
    if (::pipe2(video, O_CLOEXEC) != 0 || ::pipe2(audio, O_CLOEXEC) != 0 ||
        (readyPipe && ::pipe2(ready, O_CLOEXEC) != 0)) {
        return {};
    }
    // 1 MiB per pipe cuts the number of switches between writer and reader; a picture still fills
    // it almost 8 times. If the system refuses the size, the pipe keeps its usual one and works as
    // before.
    for (int fd : {video[1], audio[1]}) {
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts. The picture pipe can itself have been given descriptor 3, and must be
    // copied to 0 before the sound pipe is put on 3.
    posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    posix_spawn_file_actions_adddup2(&actions, audio[0], 3);
    if (readyPipe) {
        posix_spawn_file_actions_adddup2(&actions, ready[1], 4);
    }
    posix_spawn_file_actions_addopen(&actions, 1, (out.string() + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into program and arguments, which are taken by value and so can be written
    // to and outlive the call. The program name is added here; callers pass the arguments after
    // it.
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(video[0]);
    ::close(audio[0]);
    // The parent has given up the ends that the child reads from. If the child dies, writing then
    // fails instead of blocking on a pipe that nobody empties.
    child.video = video[1];
    child.audio = audio[1];
    if (readyPipe) {
        ::close(ready[1]);
        // The parent's copy of the writing end is closed too, so a child that exits without its
        // byte ends this pipe and wakes the poll in runBench.
        child.ready = ready[0];
    }
    return child;
}

// Closing the pipes is what tells the child to stop, so it must come before the wait, or both
// would wait for each other. The writers using these descriptors must be gone by then. wait4 gives
// the usage of this one child, unlike a sum over all children.
void finish(Child& child) {
    ::close(child.video);
    ::close(child.audio);
    while (::wait4(child.pid, &child.status, 0, &child.usage) < 0 && errno == EINTR) {
    }
}

// User and system time together, over all threads of the child, so encoding, pipe reads and
// network writes all count.
double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
           double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// One picture and its sound, shared by both children's writers.
struct Moment {
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> sound;
};

// Writes one part of each moment (its picture or its sound) to one descriptor of one child, on
// a thread of its own: a slow child never holds the other back, and a child that reads its
// inputs one after the other never waits on the other part. More than a second of moments
// waiting means that child does not keep up: they are dropped.
class Writer {
public:
    using Part = std::vector<std::uint8_t> Moment::*;
    // The thread starts in the constructor and uses the other members at once, so thread_ must
    // stay the last member declared: members are set up in that order.
    Writer(int fd, Part part) : fd_(fd), part_(part), thread_([this] { run(); }) {}
    // Does not discard what is waiting. The thread sees done_ but leaves only with an empty queue,
    // so this blocks until the child has taken everything.
    ~Writer() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Never waits for the child. With 30 moments, one second, already queued, the new one is
    // dropped and counted. Picture and sound are dropped independently, each by its own writer,
    // and the pipe shows no gap.
    void push(std::shared_ptr<const Moment> moment) {
        {
            std::lock_guard guard(lock_);
            if (queue_.size() >= std::size_t(fps)) {
                ++dropped_;
                return;
            }
            queue_.push_back(std::move(moment));
        }
        wake_.notify_all();
    }
    int dropped() const { return dropped_; }

private:
    // The lock is released before the write, which can block for as long as the child is busy;
    // holding it would stop the pacing thread in push. A failed write is passed over, so the queue
    // of a dead child still empties and the destructor returns.
    void run() {
        while (true) {
            std::shared_ptr<const Moment> moment;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                moment = queue_.front();
                queue_.pop_front();
            }
            const auto& bytes = (*moment).*part_;
            writeAll(fd_, bytes.data(), bytes.size());
        }
    }

    int fd_;
    Part part_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<const Moment>> queue_;
    bool done_ = false;
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

// A camera pan over a detailed scene with a moving bright square: work for the encoder, the
// same for both.
class Scene {
public:
    // The texture is twice as wide as a picture, so that a window moved right by up to 1919 pixels
    // still finds a full row without wrapping. The generator starts from a fixed value, so every
    // run sees the same picture; it must not be 0, from which these shifts never get away.
    Scene() : texture_(std::size_t(width * 2) * height * 4) {
        std::uint32_t state = 12345;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width * 2; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                std::uint8_t* pixel = &texture_[(std::size_t(y) * width * 2 + std::size_t(x)) * 4];
                const double wave = std::sin(x * 0.013) * std::cos(y * 0.021);
                pixel[0] = std::uint8_t(std::clamp(110 + 90 * wave + (state & 31), 0.0, 255.0));
                pixel[1] = std::uint8_t(
                    std::clamp(90 + 60 * std::sin(y * 0.007) + (state >> 8 & 31), 0.0, 255.0));
                pixel[2] =
                    std::uint8_t(std::clamp(130 - 80 * wave + (state >> 16 & 31), 0.0, 255.0));
                pixel[3] = 255;
            }
        }
    }
    // Depends on the index alone, so any picture can be made again. The pan moves 3 pixels a
    // picture and jumps back to the start at picture 640, since 640 * 3 = 1920.
    void render(std::int64_t index, std::vector<std::uint8_t>& out) const {
        out.resize(pictureBytes);
        const std::size_t shift = std::size_t(index * 3 % width);
        for (int y = 0; y < height; ++y) {
            std::memcpy(&out[std::size_t(y) * width * 4],
                        &texture_[(std::size_t(y) * width * 2 + shift) * 4],
                        std::size_t(width) * 4);
        }
        // left stays below 1720 and top between 50 and 350, so the square of 200 by 200 cannot
        // leave the picture. The fill below has no clipping and depends on it.
        const int left = int(index * 7 % (width - 200));
        const int top = int(200 + 150 * std::sin(double(index) * 0.05));
        for (int y = top; y < top + 200; ++y) {
            std::memset(&out[(std::size_t(y) * width + std::size_t(left)) * 4], 0xF0, 200 * 4);
        }
    }

private:
    std::vector<std::uint8_t> texture_;
};

// A gradient drifting in hue, a bright bar, a disc and a dark block moving over it, and moving
// grain soft-lit over all at the film grain style's default alpha, drifting as the style's does.
class ShowScene {
public:
    ShowScene() : grain_(std::size_t(grainWidth) * grainHeight) {
        std::uint32_t state = 987654;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return double(state & 0xFFFF) / 65535.0;
        };
        // The style's grain: three noise channels summed to grey, then its contrast and
        // brightness.
        for (auto& value : grain_) {
            // The sum is cut at 1 before contrast and brightness. A sum of 0 gives 0.03 and so 7,
            // a sum of 1 or more gives 0.93 and so 237.
            const double sum = std::min(1.0, next() + next() + next());
            value = std::uint8_t(std::clamp((sum - 0.5) * 0.9 + 0.5 - 0.02, 0.0, 1.0) * 255);
        }
        // Soft light of grain g over base b, mixed in at the grain's alpha.
        const double alpha = FilmGrainStyle{}.grainAlpha;
        // All 65,536 pairs are worked out once, so that rendering needs one lookup per channel.
        // The grain picks the row and the base the place in it; render keeps to that order. Grain
        // of one half leaves the base unchanged, less darkens it and more lightens it.
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const double top = g / 255.0;
                const double base = b / 255.0;
                // The two curves meet at base 0.25, where both give 0.5, so there is no visible
                // step between them.
                const double lifted =
                    base <= 0.25 ? ((16 * base - 12) * base + 4) * base : std::sqrt(base);
                const double lit = top <= 0.5 ? base - (1 - 2 * top) * base * (1 - base)
                                              : base + (2 * top - 1) * (lifted - base);
                softLight_[std::size_t(g) * 256 + std::size_t(b)] = std::uint8_t(
                    std::lround(std::clamp(base + alpha * (lit - base), 0.0, 1.0) * 255));
            }
        }
    }

    // Integer work per pixel only, so that a picture takes a few milliseconds of the pacing
    // thread.
    void render(std::int64_t index, std::vector<std::uint8_t>& out) const {
        out.resize(pictureBytes);
        const double t = double(index) / fps;
        // The gradient's colours depend on the column alone along the top and bottom edges, so the
        // sines are taken once per column and not per pixel. Their ranges, such as 128 ± 110, stay
        // within 0 to 255; they index the table below without a clamp.
        std::vector<std::array<int, 3>> top(width);
        std::vector<std::array<int, 3>> bottom(width);
        for (int x = 0; x < width; ++x) {
            const double phase = x * 0.0021 + t * 0.7;
            top[std::size_t(x)] = {int(128 + 110 * std::sin(phase)),
                                   int(128 + 110 * std::sin(phase + 2.1)),
                                   int(128 + 110 * std::sin(phase + 4.2))};
            bottom[std::size_t(x)] = {int(60 + 50 * std::sin(phase * 0.5 + 1)),
                                      int(30 + 25 * std::sin(t)),
                                      int(90 + 80 * std::sin(phase * 0.7 + 3))};
        }
        // Runs from -160 to 1919 in 5.2 seconds, so the bar slides in from beyond the left edge
        // and fully out at the right. The fill cuts off what lies outside.
        const int barLeft = int(std::fmod(t * 400, width + 160)) - 160;
        const int discX = int(width / 2 + 600 * std::sin(t * 0.9));
        const int discY = int(height / 2 + 300 * std::cos(t * 1.3));
        const int blockTop = int(height / 2 + 350 * std::sin(t * 0.6)) - 120;
        const int blockLeft = int(width * 0.7 + 200 * std::cos(t * 0.6));
        const double drift = 48 * t;  // the style's grain: 48 pixels a second
        const int grainX = int(std::fmod(drift, double(grainWidth)));
        const int grainY = int(std::fmod(0.63 * drift, double(grainHeight)));
        // Draws rows from up to, but not including, to. Bands share the colour arrays and tables
        // for reading and write separate rows of out, so they need no lock; base is each call's
        // own.
        auto rows = [&](int from, int to) {
            std::vector<std::array<int, 3>> base(width);
            for (int y = from; y < to; ++y) {
                // The weight of the bottom colour, from 0 to 255; with the top's 256 - down the
                // two add up to 256, which the shift by 8 divides out. Row 540 gives 128, an even
                // mix.
                const int down = y * 256 / height;
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        base[std::size_t(x)][c] = (top[std::size_t(x)][c] * (256 - down) +
                                                   bottom[std::size_t(x)][c] * down) >>
                                                  8;
                    }
                }
                auto fill = [&](int left, int right, std::array<int, 3> color) {
                    for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
                        base[std::size_t(x)] = color;
                    }
                };
                // Block, disc and bar are filled in this order, so a later shape covers an earlier
                // one where they meet.
                if (y >= blockTop && y < blockTop + 240) {
                    fill(blockLeft, blockLeft + 240, {20, 10, 15});
                }
                const int dy = y - discY;
                if (std::abs(dy) < 170) {
                    // Half the width of the disc in this row: 170 at its centre and 80 when dy is
                    // 150. The check above keeps the root's argument positive.
                    const int half = int(std::sqrt(170.0 * 170.0 - double(dy) * dy));
                    fill(discX - half, discX + half, {30, 200, 250});  // BGR: a saturated orange
                }
                fill(barLeft, barLeft + 160, {245, 245, 245});
                std::uint8_t* row = &out[std::size_t(y) * width * 4];
                const std::uint8_t* grainRow =
                    &grain_[std::size_t((y + grainY) % grainHeight) * grainWidth];
                // Wrapped by a comparison, as a division for every pixel would be slower. It
                // starts below grainWidth, so it stays inside the row.
                int grainAt = grainX;
                for (int x = 0; x < width; ++x) {
                    // All three channels use the same grain value and so the same row of the
                    // table, which keeps the grain grey.
                    const std::uint8_t* lit = &softLight_[std::size_t(grainRow[grainAt]) * 256];
                    grainAt = grainAt + 1 == grainWidth ? 0 : grainAt + 1;
                    row[4 * x + 0] = lit[base[std::size_t(x)][0]];
                    row[4 * x + 1] = lit[base[std::size_t(x)][1]];
                    row[4 * x + 2] = lit[base[std::size_t(x)][2]];
                    row[4 * x + 3] = 255;
                }
            }
        };
        // In bands on threads of their own, so that the pacing thread stays on time on a busy
        // machine.
        constexpr int bands = 4;
        std::vector<std::thread> workers;
        // Three threads and the caller take 270 rows each. Neighbouring bands use the same
        // expression for their shared edge, so there is no gap or overlap for another height or
        // count. They are joined before returning, as they refer to local arrays.
        for (int band = 1; band < bands; ++band) {
            workers.emplace_back(rows, band * height / bands, (band + 1) * height / bands);
        }
        rows(0, height / bands);
        for (auto& worker : workers) {
            worker.join();
        }
    }

private:
    static constexpr int grainWidth = 2111;  // not a divisor of the picture: no visible seam
    static constexpr int grainHeight = 1187;
    std::vector<std::uint8_t> grain_;
    std::array<std::uint8_t, 256 * 256> softLight_{};
};

// Counts the video packets in the recording, through a file since system returns no output. Empty
// means that ffprobe failed or wrote no number, which is different from a recording with 0 frames.
std::optional<int> countFrames(const fs::path& recording) {
    const fs::path listing = recording.string() + ".frames";
    const std::string command = fmt::format(
        "/usr/bin/ffprobe -v error -select_streams v -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 '{}' > '{}'",
        recording.string(), listing.string());
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    try {
        return std::stoi(readText(listing));
    } catch (...) {
        return std::nullopt;
    }
}

enum class Picture { grain, show };
enum class Road { output, publisher };

// The number after name= in text.
std::optional<long long> field(const std::string& text, const std::string& name) {
    // Takes the first match and reads digits up to the next other character: sent=1800 followed by
    // a space gives 1800. A report from a child that ended early has no such field, and the caller
    // then uses 0.
    const auto at = text.find(name + "=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::atoll(text.c_str() + at + name.size() + 1);
}

int runBench(int seconds, Picture choice, Road road) {
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("lumetra-stream-bench-{}", ::getpid());
    fs::create_directories(folder / "records");
    const std::uint16_t port = freePort();
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before nginx starts. Running without a daemon or a master process makes nginx the very
    // process whose pid is signalled at the end. Its recordings are named after the stream keys,
    // ours and ffmpeg.
    std::ofstream(folder / "nginx.conf")
        << "daemon off;\nmaster_process off;\n"
        << "error_log " << (folder / "error.log").string() << " notice;\n"
        << "pid " << (folder / "nginx.pid").string() << ";\n"
        << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
        << "events { worker_connections 64; }\n"
        << "rtmp { server { listen 127.0.0.1:" << port << "; chunk_size 4096;\n"
        << "  application live { live on; record all; record_path " << (folder / "records").string()
        << "; } } }\n";
    pid_t nginx = -1;
    {
        std::string program = "/usr/sbin/nginx";
        std::vector<std::string> arguments{program,
                                           "-p",
                                           folder.string(),
                                           "-c",
                                           (folder / "nginx.conf").string(),
                                           "-e",
                                           (folder / "error.log").string()};
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&nginx, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start nginx\n");
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a bench: nginx starts in ms
    const std::string base = fmt::format("rtmp://127.0.0.1:{}", port);

    // The path of the running program, so that the child is this same build, whatever folder or
    // name it was started with.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    Child ours = spawn(self, {road == Road::output ? "--output" : "--ours", base, "ours"},
                       folder / "ours", true);
    const std::string preset(H264StreamEncoder::preset);
    // Takes pictures on descriptor 0 and sound on 3, just as our child does, and a keyframe every
    // 2 seconds or 60 pictures. It has no ready pipe: nothing tells when it is live, so its start
    // is not waited for.
    Child theirs = spawn("/usr/bin/ffmpeg",
                         {"-hide_banner",
                          "-loglevel",
                          "error",
                          "-f",
                          "rawvideo",
                          "-pix_fmt",
                          "bgra",
                          "-s",
                          fmt::format("{}x{}", width, height),
                          "-framerate",
                          std::to_string(fps),
                          "-i",
                          "pipe:0",
                          "-f",
                          "f32le",
                          "-ar",
                          "48000",
                          "-ac",
                          "2",
                          "-i",
                          "pipe:3",
                          "-sws_flags",
                          "bicubic",
                          "-vf",
                          "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                          "-color_range",
                          "tv",
                          "-colorspace",
                          "bt709",
                          "-color_primaries",
                          "bt709",
                          "-color_trc",
                          "bt709",
                          "-c:v",
                          "libx264",
                          "-preset",
                          preset,
                          "-tune",
                          "zerolatency",
                          "-profile:v",
                          "high",
                          "-bf",
                          "0",
                          "-g",
                          std::to_string(2 * fps),
                          "-force_key_frames",
                          "expr:gte(t,n_forced*2)",
                          "-forced-idr",
                          "1",
                          "-b:v",
                          std::to_string(videoBitrate),
                          "-maxrate",
                          std::to_string(std::llround(videoBitrate * 1.1)),
                          "-bufsize",
                          std::to_string(std::llround(videoBitrate * 1.1)),
                          "-enc_time_base:v",
                          "1:1000",
                          "-c:a",
                          "aac",
                          "-b:a",
                          std::to_string(audioBitrate),
                          "-ar",
                          "48000",
                          "-ac",
                          "2",
                          "-f",
                          "flv",
                          base + "/live/ffmpeg"},
                         folder / "ffmpeg", false);
    if (ours.pid < 0 || theirs.pid < 0) {
        std::fprintf(stderr, "cannot start the publishers\n");
        ::kill(nginx, SIGKILL);
        return 1;
    }
    pollfd wait{ours.ready, POLLIN, 0};
    char ready = 0;
    // Two ways to fail: no news in 15 seconds, or the pipe ending because the child exited, which
    // wakes poll but gives read 0 bytes.
    if (::poll(&wait, 1, 15000) != 1 || ::read(ours.ready, &ready, 1) != 1) {
        std::fprintf(stderr, "our publisher did not go live: %s\n",
                     readText(folder / "ours.err").c_str());
        ::kill(ours.pid, SIGKILL);
        ::kill(theirs.pid, SIGKILL);
        ::kill(nginx, SIGKILL);
        return 1;
    }

    // Only the chosen scene is built, and before the clock starts: filling its texture or tables
    // would otherwise make the first pictures late.
    std::optional<Scene> grainScene;
    std::optional<ShowScene> showScene;
    if (choice == Picture::grain) {
        grainScene.emplace();
    } else {
        showScene.emplace();
    }
    const int pictures = seconds * fps;
    int late = 0;
    {
        // The writers live in this block so that their destructors, which wait until everything
        // queued is written, run before finish closes the descriptors they write to.
        Writer toOurs(ours.video, &Moment::picture);
        Writer soundToOurs(ours.audio, &Moment::sound);
        Writer toTheirs(theirs.video, &Moment::picture);
        Writer soundToTheirs(theirs.audio, &Moment::sound);
        const auto start = std::chrono::steady_clock::now();
        std::size_t sample = 0;
        for (int index = 0; index < pictures; ++index) {
            // One allocation serves all four writers and is freed by the last to let go of it. It
            // is filled before the first push and must not change afterwards, as other threads
            // read it from then on.
            auto moment = std::make_shared<Moment>();
            if (grainScene) {
                grainScene->render(index, moment->picture);
            } else {
                showScene->render(index, moment->picture);
            }
            moment->sound.resize(audioBytes);
            auto* tone = reinterpret_cast<float*>(moment->sound.data());
            // sample runs on across pictures. One picture holds 14.67 periods of the tone, so
            // starting it anew each time would put a click at every join.
            for (int n = 0; n < audioFramesPerPicture; ++n, ++sample) {
                const float value =
                    float(0.25 * std::sin(2 * std::numbers::pi * 440.0 * double(sample) / 48000));
                tone[2 * n] = value;
                tone[2 * n + 1] = value;
            }
            // Worked out from the start and the index, so one late picture does not delay those
            // after it: picture 45 is due at 1.5 s. The product is taken in 64 bits, since an int
            // would overflow from index 2148 on.
            const auto due =
                start + std::chrono::microseconds(std::int64_t(index) * 1'000'000 / fps);
            if (std::chrono::steady_clock::now() > due + std::chrono::milliseconds(33)) {
                ++late;
            }
            std::this_thread::sleep_until(due);
            toOurs.push(moment);
            soundToOurs.push(moment);
            toTheirs.push(moment);
            soundToTheirs.push(moment);
        }
        std::printf("pacing: %d of %d pictures handed over more than a frame late\n", late,
                    pictures);
        if (toOurs.dropped() + toTheirs.dropped() + soundToOurs.dropped() +
                soundToTheirs.dropped() >
            0) {
            std::printf(
                "fell behind by more than a second: ours %d pictures and %d sounds, ffmpeg %d "
                "pictures and %d sounds\n",
                toOurs.dropped(), soundToOurs.dropped(), toTheirs.dropped(),
                soundToTheirs.dropped());
        }
    }
    // After the block above, so all moments are written. The children are ended one after the
    // other, which does not skew the result because CPU time is compared and not elapsed time.
    finish(ours);
    finish(theirs);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // nginx closes the files
    ::kill(nginx, SIGQUIT);
    ::waitpid(nginx, nullptr, 0);

    const auto oursFrames = countFrames(folder / "records" / "ours.flv");
    const auto theirFrames = countFrames(folder / "records" / "ffmpeg.flv");
    const double oursCPU = cpuSeconds(ours.usage);
    const double theirCPU = cpuSeconds(theirs.usage);
    // Without its trailing line ends the report fits inside the brackets of the line printed
    // below.
    std::string oursReport = readText(folder / "ours.out");
    while (!oursReport.empty() && oursReport.back() == '\n') {
        oursReport.pop_back();
    }
    std::printf(
        "stream: %d s of %dx%d at %d fps, %lld bit/s, x264 preset %s, %s pictures, 48 kHz stereo "
        "tone\n",
        seconds, width, height, fps, static_cast<long long>(videoBitrate), preset.c_str(),
        choice == Picture::grain ? "grain" : "show");
    if (road == Road::publisher) {
        // A recording that could not be counted shows as -1 frames with all pictures dropped, and
        // a child ended by a signal shows exit -1.
        std::printf("ours:   CPU %.2f s, %d of %d frames recorded, dropped %d (%s, exit %d)\n",
                    oursCPU, oursFrames.value_or(-1), pictures, pictures - oursFrames.value_or(0),
                    oursReport.c_str(), WIFEXITED(ours.status) ? WEXITSTATUS(ours.status) : -1);
    } else {
        // The front end sends what the display ticks offer, going live included: its frames
        // are checked against its own count.
        const auto summary = oursReport.substr(0, oursReport.find('\n'));
        const long long sent = field(oursReport, "sent").value_or(0);
        // What the child sent, less what its publisher dropped, should be in the recording: with
        // 1812 sent, 2 dropped and 1805 recorded, 5 are missing.
        const long long lost = field(oursReport, "publisherDropped").value_or(0);
        std::printf(
            "ours (front end): CPU %.2f s, %d frames recorded for %d pictures, missing from "
            "the recording %lld (exit %d)\n  %s\n",
            oursCPU, oursFrames.value_or(-1), pictures, sent - lost - oursFrames.value_or(0),
            WIFEXITED(ours.status) ? WEXITSTATUS(ours.status) : -1, summary.c_str());
    }
    std::printf("ffmpeg: CPU %.2f s, %d of %d frames recorded, dropped %d (exit %d)\n", theirCPU,
                theirFrames.value_or(-1), pictures, pictures - theirFrames.value_or(0),
                WIFEXITED(theirs.status) ? WEXITSTATUS(theirs.status) : -1);
    std::printf("ratio:  %.3f (ours / ffmpeg; target at most 1.1)\n",
                theirCPU > 0 ? oursCPU / theirCPU : 0.0);
    // When a child fell behind, the two encoded different numbers of frames: compare per frame.
    if (oursFrames.value_or(0) > 0 && theirFrames.value_or(0) > 0 &&
        (*oursFrames != pictures || *theirFrames != pictures)) {
        // A child that drops frames does less work and looks cheaper than it is. With 80 s for
        // 1600 frames against 81 s for 1800, the plain ratio is 0.988, but per frame it is 50 ms
        // against 45 ms, or 1.111.
        const double oursPerFrame = oursCPU / *oursFrames;
        const double theirsPerFrame = theirCPU / *theirFrames;
        std::printf("per recorded frame: ours %.1f ms, ffmpeg %.1f ms, ratio %.3f\n",
                    oursPerFrame * 1000, theirsPerFrame * 1000, oursPerFrame / theirsPerFrame);
    }
    const std::string ffmpegErrors = readText(folder / "ffmpeg.err");
    if (!ffmpegErrors.empty()) {
        std::printf("ffmpeg said: %s\n", ffmpegErrors.c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

}  // namespace

// The forms --ours and --output are how runBench starts its own child, with an address and a
// stream key; they are tested first because the option loop would refuse them. Their return values
// become the exit codes the parent prints.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--ours") {
        return runOurs(argv[2], argv[3]);
    }
    if (argc == 4 && std::string(argv[1]) == "--output") {
        return runOutput(argv[2], argv[3]);
    }
    Road road = Road::output;
    int seconds = 60;
    Picture picture = Picture::grain;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--seconds" && hasValue) {
            // Text that is not a number reads as 0 and so becomes 1 second, as do negative values.
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--picture" && hasValue &&
                   (std::string(argv[i + 1]) == "grain" || std::string(argv[i + 1]) == "show")) {
            picture = std::string(argv[++i]) == "grain" ? Picture::grain : Picture::show;
        } else if (option == "--through" && hasValue &&
                   (std::string(argv[i + 1]) == "output" ||
                    std::string(argv[i + 1]) == "publisher")) {
            road = std::string(argv[++i]) == "output" ? Road::output : Road::publisher;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seconds N] [--picture grain|show] [--through output|publisher]\n",
                argv[0]);
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a child that has died fails with an error that writeAll
    // reports, instead of ending the whole bench before it can print.
    return runBench(seconds, picture, road);
}
