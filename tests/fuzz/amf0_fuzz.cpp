// libFuzzer target: AMF0 decoding. Whatever decodes must encode and decode again to the same
// values (NaNs compared bit for bit); nothing may crash or run past the input.
#include "Output/Stream/AMF0.h"
#include "fuzz/support/FuzzRequire.h"

#include <bit>
#include <cstdint>
#include <span>

namespace {

using lumetra::AMF0Value;

// Compares two values by recursion: same hands property lists to sameProperties, which calls same
// again for each value, so one of the two has to be declared ahead.
bool same(const AMF0Value& a, const AMF0Value& b);

// Order counts: equal keys in another order compare as different. The sizes are settled first so
// that b[i] stays in range.
bool sameProperties(const AMF0Value::Properties& a, const AMF0Value::Properties& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || !same(a[i].value, b[i].value)) {
            return false;
        }
    }
    return true;
}

bool same(const AMF0Value& a, const AMF0Value& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    // Plain == would fail a NaN that came back intact, since NaN never equals itself, and would
    // let 0.0 pass for -0.0. The kinds already match here, so b is read without its own null
    // check.
    if (const double* number = a.asNumber()) {
        return std::bit_cast<std::uint64_t>(*number) == std::bit_cast<std::uint64_t>(*b.asNumber());
    }
    if (a.properties() != nullptr) {
        return sameProperties(*a.properties(), *b.properties());
    }
    if (const auto* elements = a.elements()) {
        if (elements->size() != b.elements()->size()) {
            return false;
        }
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (!same((*elements)[i], (*b.elements())[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = lumetra::AMF0::decode(std::span(data, size));
    if (!decoded) {
        return 0;
    }
    const auto again = lumetra::AMF0::decode(lumetra::AMF0::encode(*decoded));
    // The counts must agree before the loop, which indexes again by the size of decoded.
    lumetra::fuzz::require(again && again->size() == decoded->size());
    for (std::size_t i = 0; i < decoded->size(); ++i) {
        lumetra::fuzz::require(same((*decoded)[i], (*again)[i]));
    }
    return 0;
}
