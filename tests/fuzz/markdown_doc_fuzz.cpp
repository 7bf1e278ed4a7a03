// Any text as a help guide: rendering must not crash, overflow the stack or run past the input,
// and every link it keeps is one the renderer allows.
#include "UI/Help/HelpDocs.h"
#include "UI/Help/MarkdownDocRenderer.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto exists = [](const std::string& path) { return path == "Help/Looks.md"; };
    const auto styled = MarkdownDocRenderer::render(text, "Help/FAQ.md", exists);
    for (const auto& run : styled.runs) {
        if (!run.link) {
            continue;
        }
        const auto scheme = HelpDocs::scheme(*run.link);
        fuzz::require(run.link->starts_with("lumetra-doc:/Help/Looks.md") ||
                      (scheme && (*scheme == "http" || *scheme == "https" || *scheme == "mailto")));
    }
    return 0;
}
