#pragma once

#include "Diagnostics/CrashCapture.h"
#include "Platform/Desktop/PowerAssertionProvider.h"
#include "Platform/Files/UserDefaults.h"
#include "Recording/RecordingStore.h"
#include "TestSupport/Qt/EventLoopProgram.h"
#include "TestSupport/Qt/TestApplication.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/Qt/AppScenes.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/Onboarding/OnboardingState.h"

#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Never grants anything: the application's power requests stay off the real bus.
class SilentPowerProvider final : public PowerAssertionProvider {
public:
    void create(Kind, const std::string&, Granted) override {}
    void release(AssertionID) override {}
};

// The whole application as main builds it, in this process, with hooks that note what the
// shut-down runs; the server stop answers a little later, as a real one does.
struct RunningApplication {
    std::vector<std::string> log;
    AppTerminationHooks hooks;
    std::unique_ptr<LumetraApp> app;
    std::unique_ptr<QuitController> quit;
    std::unique_ptr<AppScenes> scenes;

    // tweak changes the launch's collaborators; by default this computer's cameras stay off,
    // so that a webcam on the test machine cannot take the program. The first-run onboarding
    // shows only when asked for.
    explicit RunningApplication(std::optional<LumetraApplicationDelegate::Platform> platform = {},
                                std::function<void(LumetraApp::Collaborators&)> tweak = {},
                                bool showOnboarding = false) {
        auto& qt = testApplication();
        MainQueue::setShared(std::make_shared<QtMainQueue>());
        AppTermination::isTerminating = false;
        hooks.stopServerAsync = [this](std::function<void()> done) {
            log.push_back("stop server");
            QTimer::singleShot(20, [this, done] {
                log.push_back("server stopped");
                done();
            });
        };
        auto collaborators = LumetraApp::Collaborators::production();
        collaborators.hooks = &hooks;
        collaborators.makePowerAssertionProvider = [] {
            return std::make_shared<SilentPowerProvider>();
        };
        collaborators.makeLocalCameras = nullptr;
        // The last session ended cleanly unless a test says otherwise: an earlier test's
        // application that stalled on a loaded machine would otherwise have this launch open
        // the crash report's modal alert, which takes the keys and clicks the test sends.
        collaborators.previousSessionOutcome = [] {
            return CrashCapture::PreviousSessionOutcome::clean();
        };
        if (tweak) {
            tweak(collaborators);
        }
        if (showOnboarding) {
            UserDefaults::shared().remove(OnboardingState::completionKey());
        } else {
            UserDefaults::shared().setBoolean(OnboardingState::completionKey(), true);
        }
        app = std::make_unique<LumetraApp>(collaborators);
        // Recordings go to the real folder, but a nearly full test disk must not refuse them.
        app->recordings()->availableCapacity = [](const std::filesystem::path&) {
            return std::optional<std::int64_t>(std::int64_t(100) << 30);
        };
        // The launch installs the flush (the transports' stop, the hub's save); noted here.
        hooks.flushPersistence = [this, flush = hooks.flushPersistence] {
            log.push_back("flush persistence");
            flush();
        };
        quit = std::make_unique<QuitController>(qt, hooks, std::move(platform));
        scenes = std::make_unique<AppScenes>(*app, *quit);
        scenes->show();
    }
    std::filesystem::path marker() const {
        return CrashCapture::defaultDirectory() / "session.active";
    }
};

// Pointer and key events through the X server's test extension, as a user's reach the
// application; false when xdotool failed.
inline bool xdotool(const QStringList& arguments) {
    return runBesideEventLoop("xdotool", arguments).status == 0;
}

inline QStringList pointerAt(const QWidget* widget, QPointF point) {
    const QPoint global = widget->mapToGlobal(point.toPoint());
    return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

inline bool clickOn(const QWidget* widget) {
    return xdotool(pointerAt(widget, QPointF(widget->width() / 2.0, widget->height() / 2.0)) +
                   QStringList{"click", "1"});
}

}  // namespace lumetra::testing
