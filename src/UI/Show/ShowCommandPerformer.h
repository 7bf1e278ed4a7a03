#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlOutcome.h"
#include "Receiver/ShowReceiver.h"
#include "Recording/ShowRecordings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

class StylePipeline;

// Carries out one show command against the live objects. Made anew for every action; keeps
// nothing. An object that is absent (its subsystem is not wired yet) makes its commands do
// nothing. Main thread.
class ShowCommandPerformer {
public:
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
    ShowReceiver* receiver = nullptr;
    ShowRecordings* recordings = nullptr;
    Output* output = nullptr;
    Hub* hub = nullptr;
    std::function<void()> openOutputWindow;
    // With both, "show.output" toggles: it closes the output window while it is open.
    std::function<bool()> isOutputWindowOpen;
    std::function<void()> closeOutputWindow;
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
    // A toggle command's state (the menu's check mark); none for the other commands.
    std::optional<bool> isOn(std::string_view id) const;

private:
    void makeProgramCamera(const std::string& identity) const;
};

}  // namespace lumetra
