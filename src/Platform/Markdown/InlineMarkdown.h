#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// Inline Markdown of one block of text (emphasis, strong emphasis, code spans, links) as runs,
// on md4c. Raw HTML is text, images are their alternative text (nothing is fetched), and
// entities stay as written. Pure; any thread.
namespace InlineMarkdown {

struct Run {
    std::string text;
    bool code = false;
    bool strong = false;
    bool emphasis = false;
    // The link target exactly as written; none outside a link.
    std::optional<std::string> link;
    friend bool operator==(const Run&, const Run&) = default;
};

// The runs of text, adjacent runs with equal marks merged; none when the text is not one plain
// paragraph to the parser (it would read a heading, list, quote, rule or code block in it), so
// that the caller shows it as it stands.
std::optional<std::vector<Run>> parse(std::string_view text);

}  // namespace InlineMarkdown

}  // namespace lumetra
