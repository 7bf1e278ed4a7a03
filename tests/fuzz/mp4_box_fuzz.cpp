// libFuzzer target: the MP4 sample-table bounds. Nothing may crash or read past the input, and
// reading the file in short pieces gives the same answer as reading it whole.
#include "Platform/Media/MP4SampleBounds.h"
#include "fuzz/support/FuzzRequire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto whole = lumetra::MP4SampleBounds::check(file);
    const auto pieces = lumetra::MP4SampleBounds::check(
        size, [file](std::uint64_t offset, std::span<std::uint8_t> into) {
            std::size_t done = 0;
            while (done < into.size() && offset + done < file.size()) {
                const std::size_t count = std::min<std::size_t>(
                    {std::size_t{7}, into.size() - done, file.size() - offset - done});
                std::memcpy(into.data() + done, file.data() + offset + done, count);
                done += count;
            }
            return done;
        });
    lumetra::fuzz::require(whole == pieces);
    return 0;
}
