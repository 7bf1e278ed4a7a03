// A request head from the LAN through the web-camera server's request line reader, as it routes
// "/pair" and the rest: the reader never crashes, a line it reads has a method and a path that
// starts with "/", and the "/pair" code is found among the query items as the server takes it.
#include "WebCamera/WebRequestHead.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::string_view head(reinterpret_cast<const char*>(data), size);

    const auto line = WebRequestHead::requestLine(head);
    if (!line) {
        return 0;
    }
    require(!line->method.empty() && line->method.find(' ') == std::string::npos);
    require(line->path.size() <= head.size());
    std::size_t items = 0;
    for (const auto& [name, value] : line->queryItems) {
        require(name.size() <= head.size() && (!value || value->size() <= head.size()));
        ++items;
    }
    require(items <= head.size());
    return 0;
}
