// "recording-store-session <folder> <ready-marker>": a recording store on the folder records a
// session of the output and two cameras, 64x36 pictures at 30 frames a second of media time,
// as fast as the writers take them, until killed. The marker appears once every file holds
// more than two fragments.
#include "TestChild.h"

#include "ChildRecordingStore.h"

#include "Render/ProgramFrame.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace lumetra;

std::shared_ptr<PixelBuffer> picture(int width, int height, std::uint8_t shade) {
    auto buffer =
        std::make_shared<PixelBuffer>(*PixelBuffer::make(width, height, PixelFormat::rgba));
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
        for (int x = 0; x < 4 * width; ++x) {
            row[x] = std::uint8_t(x % 4 == 3 ? 255 : shade + x + y);
        }
    }
    return buffer;
}

int recordingStoreSession(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    auto queue = std::make_shared<ManualMainQueue>();
    EventLog eventLog;
    auto store = makeChildRecordingStore(argv[2], queue, eventLog);
    store->availableCapacity = [](const std::filesystem::path&) {
        return std::optional<std::int64_t>(std::int64_t(100) << 30);
    };
    std::vector<std::shared_ptr<RecordingSession>> writers;
    store->makeWriter = [&writers](RecordingSession::Configuration writer) {
        writers.push_back(RecordingSession::make(std::move(writer)));
        return writers.back();
    };
    if (!store->startRecordingSession({{"cam-a", "Cam A"}, {"cam-b", "Cam B"}}, true, {}) ||
        writers.size() != 3) {
        return 1;
    }
    const auto output = picture(64, 36, 200);
    const auto cameraA = picture(64, 36, 20);
    const auto cameraB = picture(64, 36, 90);
    bool ready = false;
    for (std::int64_t i = 0;; ++i) {
        store->appendCameraFrame("cam-a", Image().withCPUPixels(cameraA->pixels(), cameraA));
        store->appendCameraFrame("cam-b", Image().withCPUPixels(cameraB->pixels(), cameraB));
        store->appendOutputFrame(ProgramFrame{output, i, {}}, std::nullopt, queue->now());
        queue->advance(1.0 / 30);
        bool allPastTwoFragments = true;
        for (const auto& writer : writers) {
            allPastTwoFragments &= writer->framesWrittenBox().get() > 150;
            // The queues keep up: nothing is dropped, nothing waits long.
            while (writer->pendingFrameCount() >= 3) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        if (!ready && allPastTwoFragments) {
            std::ofstream(argv[3]) << "ready";
            ready = true;
        }
    }
}

const int registered = registerTestChildMode("recording-store-session", recordingStoreSession);

}  // namespace
