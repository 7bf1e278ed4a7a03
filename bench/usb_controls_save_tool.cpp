// Times USBCameraControlsStore.update on the calling (main) thread, the file save included,
// over a file of 50 cameras, one update per 60 Hz tick for 10 s, once with the save on the
// calling thread and once with the save on the store's own queue.
//
//   usb_controls_save_tool [folder] [seconds]
//
// The folder (default: a fresh one under the temporary folder) should lie on the disk the data
// folder uses. Prints one line per mode: "<mode>: n=<updates> median=<ms> p99=<ms> max=<ms>".

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumetra;
using Clock = std::chrono::steady_clock;

void run(const std::filesystem::path& folder, bool background, double seconds) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto queue = std::make_shared<ManualMainQueue>();
    USBCameraControlsStore::Configuration c;
    c.directory = folder;
    c.health = PersistenceHealth::create(queue);
    c.mainQueue = queue;
    c.backgroundSaves = background;
    c.openCamera = [](const std::string&) { return nullptr; };
    auto store = USBCameraControlsStore::make(std::move(c));
    for (int i = 0; i < 50; ++i) {
        store->update("usb-" + std::to_string(1000000000000000 + i), [i](auto& s) {
            s.autoExposure = i % 2 == 0;
            s.exposureTime = 100 + i;
            s.gain = i;
            s.brightness = -i;
            s.backlightCompensation = 1;
        });
    }
    store->flush();
    const int ticks = int(seconds * 60);
    std::vector<double> ms;
    ms.reserve(std::size_t(ticks));
    auto next = Clock::now();
    for (int tick = 0; tick < ticks; ++tick) {
        const auto start = Clock::now();
        store->update("usb-1000000000000007", [tick](auto& s) { s.gain = tick % 256; });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        queue->advance(1.0 / 60);  // debounced writes find no camera
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    store->flush();
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    std::printf("%s: n=%zu median=%.3f p99=%.3f max=%.3f\n",
                background ? "background save" : "save on the main thread", ms.size(), at(0.5),
                at(0.99), ms.back());
    store.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    Log::setStandardErrorEnabled(false);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() / "lumetra-usb-controls-bench";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    run(folder, false, seconds);
    run(folder, true, seconds);
    return 0;
}
