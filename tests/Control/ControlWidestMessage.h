#pragma once

#include "Control/ControlCodec.h"

#include <string>
#include <string_view>

namespace lumetra::testing {

// A "ping" within every limit of the codec and as close to 1 MiB (or the size given) as it
// goes: 1024-element arrays of numbers under one object, all of which must be read (tens of
// milliseconds for 1 MiB).
inline std::string widestLegalMessage(std::string_view id = "x",
                                      std::size_t size = ControlCodec::maxMessageBytes) {
    std::string message = R"({"sv":1,"id":")" + std::string(id) + R"(","type":"ping")";
    for (int key = 0; key < 1000; ++key) {
        std::string array = ",\"k" + std::to_string(key) + "\":[0";
        for (int i = 1; i < 1024; ++i) {
            array += ",0";
        }
        array += "]";
        if (message.size() + array.size() + 1 > size) {
            break;
        }
        message += array;
    }
    return message + "}";
}

}  // namespace lumetra::testing
