#pragma once

#include "Platform/Audio/AudioInputDevices.h"

#include <memory>

namespace lumetra {

// The list of audio inputs as the PulseAudio (or PipeWire's pulse) server reports it.
std::shared_ptr<AudioInputDevices::HardwareAccess> makePulseAudioHardwareAccess();

}  // namespace lumetra
