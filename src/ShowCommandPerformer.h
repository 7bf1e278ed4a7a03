#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlOutcome.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

class StylePipeline;

// Carries out one show command against the live objects. Made anew for every action; keeps
// nothing. An object that is absent (its subsystem is not wired yet) makes its commands do
// nothing. Main thread.
class ShowCommandPerformer {
public:
    // What the commands use of the camera receiver.
    class Receiver {
    public:
        enum class Mode { running, paused };
        enum class CameraTransition { cut, dissolve, flash };

        virtual ~Receiver() = default;
        virtual Mode mode() const = 0;
        virtual void pause() = 0;
        virtual void resume() = 0;
        virtual std::vector<std::string> orderedCameraIDs(bool includePlayback) const = 0;
        virtual std::optional<std::string> activeCameraIdentity() const = 0;
        virtual bool canReceiveFrames(std::string_view identity) const = 0;
        virtual void setCameraProgram(std::vector<std::string> identities, std::string primary,
                                      CameraTransition transition) = 0;
        virtual void clearActiveCameraState() = 0;
    };

    // What the commands use of the recording store.
    class Recordings {
    public:
        struct Camera {
            std::string identity;
            std::string displayLabel;
        };
        using CanvasHints = std::map<std::string, std::pair<int, int>>;

        virtual ~Recordings() = default;
        virtual bool hasActiveTargets() const = 0;
        virtual void stopAll() = 0;
        // The session identifier, or none when no target started.
        virtual std::optional<std::string> startSession(const std::vector<Camera>& cameras,
                                                        bool includeOutput,
                                                        const CanvasHints& canvasHints) = 0;
    };

    // What the commands use of the output settings.
    class Output {
    public:
        virtual ~Output() = default;
        virtual bool testPattern() const = 0;
        virtual void setTestPattern(bool on) = 0;
    };

    // What the panic reset uses of the control hub.
    class Hub {
    public:
        virtual ~Hub() = default;
        // Without a connection.
        virtual ControlOutcome handlePanic(const ControlCommand::Panic& command) = 0;
        // The recent-command log: the outcome ("ack" or an error code's wire value), a detail.
        virtual void log(const ControlCommand& command, const std::string& outcome,
                         const std::optional<std::string>& detail) = 0;
        // captureForPersistence handed to the persistence's scheduleSave.
        virtual void saveControlState() = 0;
    };

    StylePipeline* styles = nullptr;
    Receiver* receiver = nullptr;
    Recordings* recordings = nullptr;
    Output* output = nullptr;
    Hub* hub = nullptr;
    std::function<void()> openOutputWindow;
    // By default posts "LumetraOpenSettings" on the notification center.
    std::function<void()> openSettings = &ShowCommandPerformer::postOpenSettings;

    static constexpr std::string_view openSettingsNotification = "LumetraOpenSettings";
    static void postOpenSettings();

    void perform(std::string_view id) const;
    void toggleRecording() const;
    void stepCamera(int step) const;
    void cut(long long toCameraNumber) const;
    void panic() const;

    // Whether the command can run with the objects given (the menu disables the others).
    bool isAvailable(std::string_view id) const;

private:
    void makeProgramCamera(const std::string& identity) const;
};

}  // namespace lumetra
