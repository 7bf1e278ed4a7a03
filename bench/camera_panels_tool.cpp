// The cameras card's and the thumbnails' main-thread time per second, with 16 cameras sending
// 30 frames a second and statistics once a second, on the real GL context (llvmpipe here).
// Targets: card under 20 ms, thumbnails under 40 ms per second. Usage: camera_panels_tool
// [seconds] (default 5).
#include "CameraBookkeeping/CameraThumbnailRenderer.h"
#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/FakeCameraPanelSource.h"
#include "TestSupport/TestReceiver.h"
#include "UI/Cameras/Qt/CamerasCard.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace lumetra;

namespace {

// Milliseconds with the fraction kept, since one step can take far less than one. The clock is
// steady, so a change of the system time can't distort a sum.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while it is constructed;
    // offscreen lets the card be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, and max lifts that to 1, so the loop has at least
    // 30 ticks and the divisions by seconds at the end are defined.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto queue = std::make_shared<ManualMainQueue>();
    // The loop below drives this queue by hand with runUntilIdle and advance, so the work it runs
    // can be timed around those two calls.
    queue->adoptCurrentThread();
    MainQueue::setShared(queue);
    if (!GLRenderContext::device()) {
        std::printf("no GPU device: nothing measured\n");
        return 0;
    }

    constexpr int cameras = 16;
    testing::FakeCameraPanelSource source;
    std::vector<Image> frames;
    for (int i = 0; i < cameras; ++i) {
        const std::string id = "camera-" + std::to_string(i + 1);
        source.slotList.push_back(
            testing::FakeCameraPanelSource::makeSlot(id, "Phone " + std::to_string(i + 1)));
        source.connected.insert(id);
        // Pictures are made once, at times 0, 0.3 up to 4.5, and reused for the whole run, which
        // keeps the cost of drawing them out of both figures.
        frames.push_back(DemoSource::frame(i * 0.3, 1280, 720));
    }
    source.active = "camera-1";
    source.mix = {"camera-1"};

    auto renderer = std::make_shared<CameraThumbnailRenderer>();
    double thumbnailMs = 0;
    std::atomic<int> thumbnailsMade = 0;
    CameraThumbnailStore::Options options;
    // Times the render call on the calling thread alone. The completion may come later and from
    // elsewhere, so it owns done by move and counts into an atomic; a null bitmap isn't counted
    // but is still handed on.
    options.renderer = [&](const Image& image, CameraThumbnailRenderer::Done done) {
        auto start = std::chrono::steady_clock::now();
        renderer->render(image, [&thumbnailsMade, done = std::move(done)](auto bitmap) {
            thumbnailsMade += bitmap ? 1 : 0;
            done(std::move(bitmap));
        });
        thumbnailMs += since(start);
    };
    options.queue = queue.get();
    source.thumbnails = CameraThumbnailStore::make(std::move(options));
    std::uint64_t version = 0;
    // Captures version by reference, so each call stamps all 16 pictures with the loop's current
    // number. The pictures are the same ones every time; only the number tells a new frame from an
    // old one.
    source.thumbnails->provider = [&] {
        auto start = std::chrono::steady_clock::now();
        std::vector<CameraThumbnailStore::Frame> latest;
        for (int i = 0; i < cameras; ++i) {
            latest.push_back({"camera-" + std::to_string(i + 1), frames[std::size_t(i)], version});
        }
        thumbnailMs += since(start);
        return latest;
    };
    source.thumbnails->programIdentities = [] { return std::set<std::string>{"camera-1"}; };

    DemoSource demo(queue.get());
    auto receiver = lumetra::testing::makeTestReceiver();
    CamerasCard card(source, demo, receiver, *queue);
    card.resize(520, 900);
    card.show();
    source.thumbnails->start();
    double cardMs = 0;
    int statistics = 0;
    // Time is simulated: each tick advances the queue by 1/30 s without sleeping. With 5 seconds
    // that is 150 ticks, however long they really take, and the final figures are per simulated
    // second.
    for (int tick = 0; tick < seconds * 30; ++tick) {
        ++version;  // every camera has a new frame
        // True at ticks 0, 30, 60 and so on, so 5 seconds give 5 rounds. The bitrate depends on
        // tick and camera, 2032 for i = 2 at tick 30, so each round brings changed values.
        if (tick % 30 == 0) {
            for (int i = 0; i < cameras; ++i) {
                CameraStreamHealth health;
                health.identity = "camera-" + std::to_string(i + 1);
                health.bitrateKbps = 2000 + tick + i;
                health.decodedFPS = 30;
                source.healths[health.identity] = health;
            }
            ++statistics;
            auto start = std::chrono::steady_clock::now();
            source.changed();
            queue->runUntilIdle();
            cardMs += since(start);
        }
        // The renders' main-thread part counts as thumbnail time; the rest of the turn (the
        // read-back hand-over, the card's redraws of new thumbnails) as card time.
        auto start = std::chrono::steady_clock::now();
        // Example: if advance takes 3 ms and thumbnailMs goes from 10 to 12 meanwhile, the card
        // gets 1 ms. Without the subtraction those 2 ms would be counted in both figures.
        const double before = thumbnailMs;
        queue->advance(1.0 / 30);
        cardMs += since(start) - (thumbnailMs - before);
        // This call and Qt's event handling come after the turn was added to cardMs, so their own
        // time isn't in the card's figure.
        renderer->drainQueue();
        QApplication::processEvents();
    }
    std::printf("cameras %d, %d s, statistics %d, thumbnails made %d\n", cameras, seconds,
                statistics, thumbnailsMade.load());
    std::printf("card main-thread ms per second: %.2f (target < 20)\n", cardMs / seconds);
    std::printf("thumbnails main-thread ms per second: %.2f (target < 40)\n",
                thumbnailMs / seconds);
    return 0;
}
