/*
 * Writes float samples as a minimal WAV file: a 44-byte header, then the data, with sizes computed
 * up front so nothing is patched later.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace lumetra::testing {

// Writes mono 16-bit PCM.
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& samples,
                     std::uint32_t sampleRate) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // The size excludes the first 8 bytes of the file: 44 - 8 = 36, plus the data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(sampleRate);
    u32(sampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (float sample : samples) {
        // Clamping keeps the conversion in 16-bit range: 1.5 becomes 32767, -1.5 becomes -32767.
        const float clamped = sample > 1 ? 1 : (sample < -1 ? -1 : sample);
        u16(std::uint16_t(std::int16_t(clamped * 32767)));
    }
}

}  // namespace lumetra::testing
