// Any text through the parameter address parser: parse, wire, parse is the identity, and the
// wire form is the input with only white space trimmed from its ends.
#include "Control/ControlAddress.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = ControlAddress::parse(text);
    if (!address) {
        return 0;
    }
    const std::string wire = address->wire();
    require(ControlAddress::parse(wire) == address);
    require(address->wire() == wire);
    // The wire text stands in the input; what is around it is only what trimming removes, so
    // the same surroundings around another address still parse to that address.
    const std::size_t at = text.find(wire);
    require(at != std::string_view::npos);
    const std::string around = std::string(text.substr(0, at)) + "pipeline.bpm" +
                               std::string(text.substr(at + wire.size()));
    require(ControlAddress::parse(around) == ControlAddress::pipelineBpm());
    return 0;
}
