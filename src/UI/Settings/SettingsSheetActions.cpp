/*
 * Carries a choice made in the settings sheet to two places: the stored defaults, then the live
 * object that uses it. Storing comes first and does not depend on the live object, so a null
 * engine or receiver still leaves the choice saved. The functions keep no state of their own.
 */
#include "UI/Settings/SettingsSheetActions.h"

#include "Audio/ProgramAudioEngine.h"
#include "Pairing/NetworkInfo.h"
#include "Platform/Files/UserDefaults.h"
#include "Receiver/ReceiverSettings.h"
#include "UI/Settings/SettingsSheetTexts.h"

namespace lumetra::SettingsSheetActions {

void selectDevice(const std::optional<std::string>& uid, UserDefaults& defaults,
                  AudioCaptureEngine* beat, AudioCaptureEngine* program) {
    // An empty but present uid is stored as it stands; only a missing one removes the key.
    if (uid) {
        defaults.setString(SettingsSheetTexts::audioDeviceKey, *uid);
    } else {
        defaults.remove(SettingsSheetTexts::audioDeviceKey);
    }
    for (AudioCaptureEngine* engine : {beat, program}) {
        if (engine == nullptr) {
            continue;
        }
        // Set before the restart, so that the restarted capture finds the new device.
        engine->currentDeviceUID = uid;
        if (engine->isRunning()) {
            engine->restartCapture();
        }
    }
}

void setProgramVolume(double volume, UserDefaults& defaults, ProgramAudioEngine* program) {
    defaults.setDouble(ProgramAudioPreference::volumeKey, volume);
    if (program != nullptr) {
        program->applyVolume(volume);
    }
}

void selectNetworkInterface(const std::optional<std::string>& name, UserDefaults& defaults,
                            ReceiverSettings* receiver) {
    const std::string key(NetworkInfo::preferredInterfaceKey);
    // An empty name counts as no preference and removes the key, so an empty string is not stored
    // here.
    if (name && !name->empty()) {
        defaults.setString(key, *name);
    } else {
        defaults.remove(key);
    }
    if (receiver != nullptr) {
        receiver->handleNetworkChange();
    }
}

}  // namespace lumetra::SettingsSheetActions
