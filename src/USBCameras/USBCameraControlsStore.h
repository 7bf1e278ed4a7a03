#pragma once

#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Signal.h"
#include "USBCameras/USBCameraControlSettings.h"
#include "UVC/UVCCamera.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumetra {

class EventLog;
class UVCDeviceEnumerator;

// The operator's image-control settings per USB camera and their file
// "usb-camera-controls.json", the capabilities a probe read, and why a camera offers no
// controls. Every change is saved; the camera is written after a debounce per camera, on the
// one queue "dev.korrin.lumetra.usb-controls" where each job opens, uses and closes the camera.
// Main thread only; published fields notify through objectWillChange.
class USBCameraControlsStore : public ObservableObject,
                               public std::enable_shared_from_this<USBCameraControlsStore> {
public:
    // Identity to an open camera, or none. Called on the controls queue only.
    using OpenCamera = std::function<std::unique_ptr<UVCCamera>(const std::string& identity)>;

    struct Persisted {
        std::int64_t schemaVersion = 1;
        std::map<std::string, USBCameraControlSettings> cameras;
        bool operator==(const Persisted&) const = default;
        friend void to_json(nlohmann::json& json, const Persisted& payload);
        friend void from_json(const nlohmann::json& json, Persisted& payload);
    };
    using File = PersistedJSONFile<Persisted>;

    struct Configuration {
        std::filesystem::path directory;
        double debounce = 0.1;
        std::shared_ptr<PersistenceHealth> health;  // the shared one when empty
        OpenCamera openCamera;
        std::shared_ptr<MainQueue> mainQueue;  // MainQueue::shared() when empty
        EventLog* eventLog = nullptr;          // EventLog::shared() when empty
        WallClock now = systemWallClock();
        // Writes the file on a queue of the store's (the newest waiting record replaces an
        // older one); false saves on the calling thread.
        bool backgroundSaves = true;
        // The file in directory when empty (tests count writes at their own storage).
        std::shared_ptr<PersistedBlobStorage> storage;
    };

    static constexpr const char* fileName = "usb-camera-controls.json";
    static constexpr const char* queueLabel = "dev.korrin.lumetra.usb-controls";

    // Loads the file at once; no probe and no camera write.
    static std::shared_ptr<USBCameraControlsStore> make(Configuration configuration);
    ~USBCameraControlsStore() override;
    USBCameraControlsStore(const USBCameraControlsStore&) = delete;
    USBCameraControlsStore& operator=(const USBCameraControlsStore&) = delete;

    // The first camera whose stable identity matches, opened for control; errors dropped.
    static OpenCamera defaultOpenCamera();
    static OpenCamera openCameraWith(std::shared_ptr<const UVCDeviceEnumerator> enumerator);

    // Published.
    const std::map<std::string, USBCameraControlSettings>& settings() const { return settings_; }
    const std::map<std::string, USBCameraControlCapabilities>& capabilities() const {
        return capabilities_;
    }
    const std::map<std::string, std::string>& controlsUnavailable() const {
        return controlsUnavailable_;
    }
    const std::set<std::string>& probing() const { return probing_; }

    void probe(const std::string& identity);
    void update(const std::string& identity,
                const std::function<void(USBCameraControlSettings&)>& change);
    void resetToDefaults(const std::string& identity);
    void applyNow(const std::string& identity, const USBCameraControlSettings& settings);

    static UVCResult<USBCameraControlCapabilities> readCapabilities(UVCCamera& camera);
    void markUnavailable(const std::string& identity, const std::string& detail);

    // Waits for the file write still waiting (termination hooks; any thread but the writer's).
    void flush();
    // Waits for the controls queue (tests; not from the main thread in the application).
    void drainIO();
    const File& file() const { return *file_; }

private:
    explicit USBCameraControlsStore(Configuration configuration);
    void load();
    void save();
    void finishApply(const std::string& identity, const std::optional<std::string>& error,
                     const std::string& eventLine);
    template <typename Field, typename Value>
    void publish(Field& field, Value value);

    Configuration configuration_;
    std::shared_ptr<MainQueue> mainQueue_;
    EventLog* eventLog_;
    std::shared_ptr<OpenCamera> openCamera_;
    std::shared_ptr<File> file_;
    std::map<std::string, USBCameraControlSettings> settings_;
    std::map<std::string, USBCameraControlCapabilities> capabilities_;
    std::map<std::string, std::string> controlsUnavailable_;
    std::set<std::string> probing_;
    std::map<std::string, TimerHandle> pending_;

    // The file writer: one waiting record at most.
    struct Writer {
        std::mutex lock;
        std::optional<Persisted> waiting;
    };
    std::shared_ptr<Writer> writer_;
    std::unique_ptr<SerialQueue> saveQueue_;
    // Last: destroyed first, so that queued jobs run while the rest still exists.
    std::unique_ptr<SerialQueue> ioQueue_;
};

}  // namespace lumetra
