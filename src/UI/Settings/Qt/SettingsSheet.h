#pragma once

#include "Pairing/NetworkInfo.h"
#include "Platform/Audio/AudioInputDevices.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace lumetra {

class AudioCaptureEngine;
class CoalescedRefresh;
class ControlTransportBox;
class DiagnosticsActions;
class MainQueue;
class OutputConfig;
class PersistenceHealth;
class ProgramAudioEngine;
class ReceiverSettings;
class RenderScaleController;
class ServerProcessManager;
class StreamOutput;
class StreamSettingsSection;
class PipeWireFrameSharing;
class UpdateController;
class UserDefaults;

// The settings sheet over the main window: "SETTINGS" with its close button, and every
// application-wide setting in sections, each through the object that owns it. 380 px wide, as
// tall as the window allows up to 640 (at least 420); Escape closes it. A section whose owner is
// missing shows with its controls disabled. Main thread.
class SettingsSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;
    static constexpr double preferredHeight = 640;
    static constexpr double minimumHeight = 420;

    // What the sheet reads and changes; every object is the application's own.
    struct Owners {
        std::shared_ptr<StreamOutput> stream;
        ReceiverSettings* receiver = nullptr;
        UpdateController* updates = nullptr;
        OutputConfig* output = nullptr;
        RenderScaleController* renderScale = nullptr;
        std::shared_ptr<ControlTransportBox> transports;
        std::shared_ptr<ServerProcessManager> serverProcess;
        std::shared_ptr<AudioCaptureEngine> audio;
        std::shared_ptr<ProgramAudioEngine> programAudio;
        PipeWireFrameSharing* syphon = nullptr;
        DiagnosticsActions* diagnostics = nullptr;
        PersistenceHealth* persistence = nullptr;
        UserDefaults* defaults = nullptr;  // the shared defaults when none
        MainQueue* queue = nullptr;        // the shared main queue when none
        // The sound server's inputs, answered later; the device watcher only goes with the
        // default list.
        std::function<void(std::function<void(std::vector<AudioInputDevices::DeviceInfo>)>)>
            listDevices;
        std::function<std::vector<LANCandidate>()> networkCandidates;
        // The install-place warning of the running copy (InstallLocation's by default).
        std::optional<std::optional<std::string>> installWarning;
        // Where COPY puts the control token (the clipboard by default).
        std::function<void(const std::string&)> copyToken;
    };

    explicit SettingsSheet(Owners owners, QWidget* parent = nullptr);
    SettingsSheet(std::shared_ptr<StreamOutput> stream, bool programAudioOn,
                  QWidget* parent = nullptr, MainQueue* queue = nullptr);
    ~SettingsSheet() override;

    StreamSettingsSection* streamSection() const { return stream_; }

    // The audio input for both engines; none is the system default.
    void selectDevice(const std::optional<std::string>& uid);
    void setProgramVolume(double volume);
    // The rotation once confirmed (the alert's "Rotate").
    void rotateToken();
    // Redraws every section from the owners' current values.
    void refresh();

    const std::optional<std::string>& selectedDeviceUID() const { return selectedDeviceUID_; }
    bool audioOutEnabled() const { return audioOutEnabled_; }
    double programVolume() const { return programVolume_; }

    // The alert that asks before a rotation; Return cancels.
    static bool confirmRotation(QWidget* parent);
    // Tests answer the rotation alert without showing it.
    std::function<bool()> confirmRotationOverride;

protected:
    // Each opening takes its height from the window under it, which may have changed since.
    void showEvent(QShowEvent* event) override;
    // Return and Enter in a field commit that field and press no button of the sheet (a dialog
    // would press its first button: the first segment of a row). A focused button still takes
    // them itself.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Section;
    Section* addSection(QVBoxLayout* column, const QString& title, int spacing,
                        std::function<void(Section&)> build);
    void buildUpdates(Section& section);
    void buildInputAspect(Section& section);
    void buildOutputAspect(Section& section);
    void buildFitMode(Section& section);
    void buildRenderScale(Section& section);
    void buildSyphon(Section& section);
    void buildNetwork(Section& section);
    void buildAudioInput(Section& section);
    void buildAudioOut(Section& section);
    void buildControlAccess(Section& section);
    void buildLocalServer(Section& section);
    void buildDiagnostics(Section& section);
    UserDefaults& defaults() const;
    MainQueue& queue() const;

    Owners owners_;
    StreamSettingsSection* stream_ = nullptr;
    std::vector<std::unique_ptr<Section>> sections_;
    std::optional<std::string> selectedDeviceUID_;
    std::vector<AudioInputDevices::DeviceInfo> inputDevices_;
    std::unique_ptr<AudioInputDevices::ChangeObserver> deviceChanges_;
    std::vector<LANCandidate> networkCandidates_;
    std::optional<std::string> preferredInterface_;
    bool audioOutEnabled_ = false;
    double programVolume_ = 0.8;
    std::unique_ptr<CoalescedRefresh> changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
