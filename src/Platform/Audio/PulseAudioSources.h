#pragma once

#include "Platform/Audio/AudioInputDevices.h"

#include <functional>
#include <optional>

struct pa_context;

namespace lumetra {

// Reads the server's default source and every source with its channels and rate. Call on the
// loop's thread (under its lock); completion runs there, once: none when a query failed or the
// server went away during it. When the owner disconnects the context first, it never runs.
void queryPulseAudioSources(
    pa_context* context,
    std::function<void(std::optional<AudioInputDevices::SourceList>)> completion);

}  // namespace lumetra
