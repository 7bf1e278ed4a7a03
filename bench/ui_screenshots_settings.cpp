// The settings sheet's states for the screenshot tool: settings-lan.png (the token row),
// settings-diagnostics-copied.png and settings-diagnostics-export-failed.png,
// settings-server-running.png and settings-server-failed.png (with Retry; the not-found state is
// the tool's settings-server-not-found.png), settings-updates-development.png and
// settings-updates-pending.png (a held-back version with the install-place warning), and the
// applications-menu offer, add-to-applications.png.

#include "BenchHub.h"
#include "ScreenshotSupport.h"

#include "Control/ControlAccessStore.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/DiagnosticsActions.h"
#include "Diagnostics/RotatingLogFile.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "MediaServer/ServerProcessManager.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/RealTimePump.h"
#include "TestSupport/TempDir.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Updates/Qt/MoveToApplicationsAlert.h"
#include "Updates/InstallLocation.h"
#include "Updates/UpdateController.h"

#include <QApplication>

#include <sys/stat.h>

#include <fstream>

namespace lumetra {

namespace {

// The sheet over the given owners, with empty device and network lists.
SettingsSheet::Owners baseOwners(UserDefaults& defaults, MainQueue& queue) {
    // Several members of `owners` are bare pointers, so the defaults and the queue must outlive
    // any sheet built from the result. Members not set here keep their initial values; each shot
    // adds the owner whose section it wants filled.
    SettingsSheet::Owners owners;
    owners.defaults = &defaults;
    owners.queue = &queue;
    // Answers inside the call, so an empty device list is in place without another turn of the
    // queue.
    owners.listDevices = [](auto done) { done({}); };
    owners.networkCandidates = [] { return std::vector<LANCandidate>{}; };
    owners.installWarning = std::optional<std::string>();
    return owners;
}

// Builds a new sheet for each picture, so nothing carries over from an earlier state. `queue` must
// be the one `owners.queue` points to: running it delivers what the sheet posted while it was
// built. `scrolled` runs from 0, the top, to 1, the bottom.
bool sheetShot(const SettingsSheet::Owners& owners, ManualMainQueue& queue, double scrolled,
               const std::filesystem::path& path) {
    SettingsSheet sheet(owners);
    sheet.resize(SettingsSheet::sheetWidth, 640);
    queue.runUntilIdle();
    return save(dialogImage(sheet, scrolled), path);
}

// Runs a real ServerProcessManager per row, waits for the wanted state and draws the sheet while
// the manager is still in it. A state that never comes or a picture that is not saved gives false,
// and the remaining rows still run.
bool serverShots(const std::filesystem::path& folder, testing::TempDir& dir) {
    bool ok = true;
    auto queue = std::make_shared<ManualMainQueue>();
    UserDefaults defaults(dir / "server-defaults.json");
    // A stand-in that exits at once spends the one restart and fails.
    const auto stub = dir / "failing" / "janus";
    // The folder has to exist first, because opening an ofstream does not create directories.
    std::filesystem::create_directories(stub.parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the script is complete and
    // closed before it is run. Linux refuses to execute a file that is still open for writing.
    std::ofstream(stub) << "#!/bin/sh\nexit 1\n";
    ::chmod(stub.c_str(), 0755);
    const struct {
        std::string executable;
        ServerProcessManager::State::Kind until;
        const char* file;
    } shots[] = {
        {"/usr/bin/janus", ServerProcessManager::State::Kind::running,
         "settings-server-running.png"},
        {stub.string(), ServerProcessManager::State::Kind::failed, "settings-server-failed.png"},
    };
    for (const auto& shot : shots) {
        // Only the installed program can be missing, since the script was just written. The row is
        // skipped with `ok` untouched, so a machine without janus still gets a successful run.
        if (shot.executable == "/usr/bin/janus" && ::access(shot.executable.c_str(), X_OK) != 0) {
            std::printf("%s (not written: janus is not installed)\n", (folder / shot.file).c_str());
            continue;
        }
        // Picked once per row and given to both the credentials store and the settings. Two
        // separate picks could differ, and the two would then disagree on the ports.
        const auto ports = ServerProcessManager::freeLoopbackPorts();
        // A folder named after the picture, so each run has its own credentials and logs.
        const auto home = dir / shot.file;
        auto store = std::make_shared<ServerCredentialsStore>(
            home, ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue),
            ServerCredentialsStore::Writer{}, fillSecureRandom, ports);
        ServerProcessManager::Settings settings;
        settings.searchPaths = {shot.executable};
        settings.ports = ports;
        settings.stopGracePeriod = 2;
        // One restart with a short base delay lets the failing script use up its budget well
        // within the limit of 15 given to the pump below.
        settings.budget.maxRestarts = 1;
        settings.budget.baseDelay = 0.1;
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = queue;
        auto manager = std::make_shared<ServerProcessManager>(
            store, std::make_shared<RotatingLogFile>(home / "Logs", "janus", "log", 1 << 20),
            settings, collaborators);
        manager->start();
        // The child is a real process, so real time has to pass; moving the manual queue's clock
        // would not bring its exit or its readiness any nearer.
        if (!testing::pumpInRealTime(
                *queue, [&] { return manager->state().kind == shot.until; }, 15,
                [] { QApplication::processEvents(); })) {
            std::printf("%s (not written: the server never reached its state)\n",
                        (folder / shot.file).c_str());
            ok = false;
        } else {
            auto owners = baseOwners(defaults, *queue);
            owners.serverProcess = manager;
            // `&=` evaluates its right side even when `ok` is already false, unlike `&&`, so a
            // failed picture does not stop the later ones from being drawn.
            ok &= sheetShot(owners, *queue, 1, folder / shot.file);
        }
        // Reached after a failed wait too, so no child outlives its row. The queue then runs while
        // the manager and the store still exist for whatever was posted during the stop.
        manager->stopAndWait();
        queue->runUntilIdle();
    }
    return ok;
}

}  // namespace

bool settingsStateShots(const std::filesystem::path& folder) {
    bool ok = true;
    testing::TempDir dir;
    auto queue = std::make_shared<ManualMainQueue>();
    UserDefaults defaults(dir / "defaults.json");

    {
        // CONTROL ACCESS open to the LAN: the token row, its bullets and its buttons.
        bench::BenchHub stack("settings-shots", queue, systemMonotonicClock(), {});
        // Declared before the transports that hold its address, so it is destroyed after them when
        // the block ends.
        ControlAccessStore access(defaults, dir.path());
        auto transports = std::make_shared<ControlTransportBox>(ControlTransportBox::Environment{
            stack.hub, &stack.templates, queue, &access, &defaults, 0, 0, nullptr, false});
        transports->startAll();
        transports->setScope(ControlAccessScope::lan);
        queue->runUntilIdle();
        auto owners = baseOwners(defaults, *queue);
        owners.transports = transports;
        ok &= sheetShot(owners, *queue, 0.75, folder / "settings-lan.png");
        // Stopped and drained inside the block, because the hub and the access store these
        // transports use go away with it, while the queue lives on for the next shots.
        transports->stopAll();
        queue->runUntilIdle();
    }
    {
        // DIAGNOSTICS after a copy, then after an export that failed.
        auto actions = DiagnosticsActions::make(*queue);
        // A fixed report, so the pictures do not depend on the diagnostics of the machine.
        actions->setProvider([] { return DiagnosticsActions::Report{"report", {}, {}}; });
        // Drops the text, which leaves the clipboard of whoever runs the tool alone.
        actions->copyWriter = [](const std::string&) {};
        // Fails inside the call with a fixed message, so no zip program is run and the wording in
        // the picture stays the same.
        actions->exporter = [](DiagnosticsActions::Report,
                               std::function<void(DiagnosticsActions::ExportResult)> done) {
            done(std::unexpected(std::string("zip exited with status 1")));
        };
        auto owners = baseOwners(defaults, *queue);
        owners.diagnostics = actions.get();
        // Done before the sheet is built. The flash that follows a copy lasts by the queue's
        // clock, which moves only when told to, so it cannot run out before the picture is taken.
        actions->copyDiagnostics(false);
        queue->runUntilIdle();
        ok &= sheetShot(owners, *queue, 1, folder / "settings-diagnostics-copied.png");
        // Goes 0.1 past the length of the flash, so the earlier copy has run its course before the
        // failed export is drawn.
        queue->advance(DiagnosticsActions::flashSeconds + 0.1);
        actions->exportSupportBundle(false);
        queue->runUntilIdle();
        ok &= sheetShot(owners, *queue, 1, folder / "settings-diagnostics-export-failed.png");
    }
    ok &= serverShots(folder, dir);
    {
        // UPDATES in a development build, then a held-back version in a downloaded copy.
        auto owners = baseOwners(defaults, *queue);
        // `owners.updates` is still unset here, which is what makes this the development build's
        // picture.
        ok &= sheetShot(owners, *queue, 0, folder / "settings-updates-development.png");
        UpdateController updates({"https://updates.example.org/feed.json", "k", "1.0.0"},
                                 {queue.get(), &defaults, dir / "updates", {}});
        // Set by hand, so the held-back version does not depend on a feed being read.
        updates.setPendingUpdateVersion("1.4.0");
        owners.updates = &updates;
        owners.installWarning =
            InstallLocation::classify("/home/operator/Downloads/lumetra/lumetra", "/home/operator",
                                      "/home/operator/Downloads")
                .updateWarning();
        ok &= sheetShot(owners, *queue, 0, folder / "settings-updates-pending.png");
    }
    {
        // The applications-menu offer for a copy started from a folder of its own.
        MoveToApplicationsAlert::Inputs inputs;
        inputs.defaults = &defaults;
        inputs.productionConfiguration = true;
        inputs.executable = dir / "Shows" / "lumetra" / "lumetra";
        // Inside the temporary folder, so the offer works with that and not with the user's own
        // data folder.
        inputs.dataHome = dir / "data";
        inputs.queue = queue.get();
        bool shown = false;
        ok &= alertShot([&] { shown = MoveToApplicationsAlert::offerIfNeeded(inputs); },
                        folder / "add-to-applications.png");
        // alertShot reports only on the picture; this adds whether the offer itself says it was
        // made.
        ok &= shown;
    }
    return ok;
}

}  // namespace lumetra
