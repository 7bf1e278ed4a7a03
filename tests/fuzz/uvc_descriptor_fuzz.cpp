// libFuzzer target: the UVC descriptor walk over a configuration descriptor set, as read from a
// camera's sysfs "descriptors". Nothing may crash or read past the input; every layout found
// must come from an interface descriptor that is really there.
#include "UVC/UVCDescriptorParser.h"
#include "fuzz/support/FuzzRequire.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumetra::UVCDescriptorParser;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto layouts = UVCDescriptorParser::parse(bytes);
    // Every layout starts with a nine-byte interface descriptor.
    lumetra::fuzz::require(layouts.size() * 9 <= size);
    const auto first = UVCDescriptorParser::firstLayout(bytes);
    if (first) {
        lumetra::fuzz::require(first->cameraTerminalID || first->processingUnitID);
        bool found = false;
        for (const auto& layout : layouts) {
            found = found || layout == *first;
        }
        lumetra::fuzz::require(found);
    }
    return 0;
}
