#pragma once

#include <optional>
#include <string>

namespace lumetra {

class AudioCaptureEngine;
class ProgramAudioEngine;
class ReceiverSettings;
class UserDefaults;

// What the settings sheet's audio and network chips do, through the objects that own them.
// Main thread.
namespace SettingsSheetActions {

// Stores the device (none removes the key) and hands it to both engines; a running engine
// restarts its capture, a stopped one uses it when it next starts.
void selectDevice(const std::optional<std::string>& uid, UserDefaults& defaults,
                  AudioCaptureEngine* beat, AudioCaptureEngine* program);
// Stores the volume, then applies it live to the program audio engine.
void setProgramVolume(double volume, UserDefaults& defaults, ProgramAudioEngine* program);
// Stores the preferred interface (none removes the key), then tells the receiver.
void selectNetworkInterface(const std::optional<std::string>& name, UserDefaults& defaults,
                            ReceiverSettings* receiver);

}  // namespace SettingsSheetActions

}  // namespace lumetra
