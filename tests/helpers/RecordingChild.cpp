// "recording-loop <folder> <ready-marker>": records the output, 64x36 pictures at 30 frames a
// second of media time and 48 kHz stereo sound, through a RecordingSession with fragments of
// 0.1 s, as fast as the write queue takes them, until killed. The marker file appears once the
// first picture is in the encoder.
#include "TestChild.h"

#include "Audio/ProgramAudioBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingSession.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

int recordingLoop(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    using namespace lumetra;
    constexpr int width = 64;
    constexpr int height = 36;
    constexpr double rate = 48000;
    auto session = RecordingSession::make({.id = UUID::random(),
                                           .target = RecordingTarget::output(),
                                           .displayLabel = "Output",
                                           .directory = argv[2],
                                           .audioFormat = AudioCaptureFormat{2, rate},
                                           .fragmentInterval = 0.1,
                                           .mainQueue = std::make_shared<ManualMainQueue>()});
    bool ready = false;
    auto pool = ProgramAudioBufferPool::make(64, 1024, 2);
    double soundAt = 100;
    for (std::int64_t i = 0;; ++i) {
        const double at = 100 + double(i) / 30;
        while (soundAt < at) {
            auto buffer = pool->acquire(1024);
            if (buffer) {
                auto samples = buffer.samples();
                for (std::size_t k = 0; k < samples.size(); ++k) {
                    samples[k] = float(0.2 * std::sin((soundAt * rate + double(k / 2)) * 0.06));
                }
                session->append(buffer, soundAt);
            }
            soundAt += 1024 / rate;
        }
        auto frame = PixelBuffer::make(width, height, PixelFormat::bgra);
        if (!frame) {
            return 1;
        }
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame->data() + std::ptrdiff_t(y) * frame->stride();
            for (int x = 0; x < 4 * width; ++x) {
                row[x] = std::uint8_t(x + y * 3 + i * 5);
            }
        }
        session->append(std::make_shared<const PixelBuffer>(std::move(*frame)), std::nullopt, at);
        if (!ready && session->framesWrittenBox().get() > 0) {
            std::ofstream(argv[3]) << "ready";
            ready = true;
        }
        // The queue keeps up: nothing is dropped, nothing waits long.
        while (session->pendingFrameCount() >= 3 || session->pendingAudioBufferCount() >= 24) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

const int registered = registerTestChildMode("recording-loop", recordingLoop);

}  // namespace
