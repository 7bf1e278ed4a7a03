/*
 * Copies the environ array into a map, splitting each entry at its first equals sign, so "A=b=c"
 * gives A the value "b=c".
 */
#include "Platform/Process/ProcessEnvironment.h"

#include <string_view>

extern char** environ;

namespace lumetra {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            // When a name occurs twice, emplace keeps the first value.
            result.emplace(std::string(text.substr(0, equals)),
                           std::string(text.substr(equals + 1)));
        }
    }
    return result;
}

}  // namespace lumetra
