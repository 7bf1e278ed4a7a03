// The main thread's time to redraw the whole preview top bar when one chip changes (target
// under 1 ms): the change in the observed object, the coalesced refresh, the bar's layout and
// the paint of the bar and all its chips into an image. The bar is the real widget over a busy
// show (recording with a failure, a state file issue, show states, the output parked, frame
// sharing, the camera on air, operator warnings) on Qt's offscreen platform.
//
//   preview_top_bar_redraw_tool [--short | --changes N]
//
// Prints p50, p99 and the worst change per case; --short runs 200 changes a case.

#include "UI/Preview/Qt/PreviewTopBarRig.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lumetra;

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double worst = 0;
};

Figures figures(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    return {at(0.50), at(0.99), micros.back()};
}

// Times `changes` redraws, each after change(i); the first 50 warm up. A redraw is the change,
// the main queue's due work (the coalesced refresh and its layout), the posted events, and the
// whole bar painted into the window's backing store (the window system's own update requests
// wait until after the measure).
struct Result {
    Figures total;
    Figures paint;
};

Result measure(lumetra::testing::PreviewTopBarRig& rig, PreviewTopBar& bar, int changes,
               const std::function<void(int)>& change) {
    std::vector<double> total;
    std::vector<double> paint;
    total.reserve(static_cast<std::size_t>(changes));
    paint.reserve(static_cast<std::size_t>(changes));
    QElapsedTimer timer;
    for (int i = -50; i < changes; ++i) {
        timer.start();
        change(i);
        rig.queue->runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qint64 painting = timer.nsecsElapsed();
        bar.repaint();
        const qint64 done = timer.nsecsElapsed();
        if (i >= 0) {
            total.push_back(static_cast<double>(done) / 1000.0);
            paint.push_back(static_cast<double>(done - painting) / 1000.0);
        }
        // What the window system asks for between changes, outside the measure.
        QApplication::processEvents();
    }
    return {figures(std::move(total)), figures(std::move(paint))};
}

}  // namespace

int main(int argc, char** argv) {
    int changes = 5000;
    if (argc == 2 && std::string(argv[1]) == "--short") {
        changes = 200;
    } else if (argc == 3 && std::string(argv[1]) == "--changes") {
        changes = std::max(1, std::atoi(argv[2]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--short | --changes N]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    lumetra::testing::PreviewTopBarRig rig;
    rig.busyShow();
    QWidget window;
    window.resize(1400, 60);
    auto bar = rig.makeBar(1400, &window);
    window.show();
    rig.settle(*bar);

    struct Case {
        const char* name;
        std::function<void(int)> change;
    };
    const std::vector<Case> cases{
        {"BLACK comes and goes (pipeline change, coalesced refresh)",
         [&](int i) { rig.pipeline->setBlackout(i % 2 == 0); }},
        {"TEST comes and goes (output settings change, coalesced refresh)",
         [&](int i) { rig.output.setTestPattern(i % 2 == 0); }},
        {"the camera chip's name changes (bar refresh)",
         [&](int i) {
             rig.receiver.camera = i % 2 == 0 ? "Stage right phone" : "Stage left phone";
             bar->refresh();
         }},
        {"a camera-left chip comes and goes (bar refresh)",
         [&](int i) {
             if (i % 2 == 0) {
                 rig.receiver.departures.push_back({"cam9", "9", "Cam 9", 9});
             } else {
                 rig.receiver.departures.pop_back();
             }
             bar->refresh();
         }},
    };
    std::printf("preview top bar redraw, %d changes a case, bar %d x %d, %zu items shown\n",
                changes, bar->width(), bar->height(), bar->visibleItems().size());
    std::printf("target: under 1000 us a change\n");
    for (const auto& c : cases) {
        const auto r = measure(rig, *bar, changes, c.change);
        std::printf("  %s\n    whole redraw  p50 %7.1f us  p99 %7.1f us  worst %7.1f us\n"
                    "    paint alone   p50 %7.1f us  p99 %7.1f us  worst %7.1f us\n",
                    c.name, r.total.p50, r.total.p99, r.total.worst, r.paint.p50, r.paint.p99,
                    r.paint.worst);
    }
    return 0;
}
