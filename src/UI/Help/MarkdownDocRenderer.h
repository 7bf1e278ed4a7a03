#pragma once

#include "UI/Help/StyledText.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// Turns one help guide's Markdown into styled text for its window: a small line-based block
// parser for these guides (headings, bullet and numbered items nested by indentation, pipe
// tables, fenced code, quotes, paragraphs), with inline syntax from InlineMarkdown. Links to
// other guides that exist become "lumetra-doc:/<path>" links, http, https and mailto links stay,
// every other link is dropped to plain text. Raw HTML is text; nothing is fetched. Stateless.
namespace MarkdownDocRenderer {

// Whether a guide path names an existing guide; HelpDocs::locate by default.
using GuideExists = std::function<bool(const std::string& path)>;

struct ListItem {
    int depth = 0;
    // "•", or the number followed by ".".
    std::string marker;
    std::string text;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

StyledText render(std::string_view markdown, std::string_view docPath,
                  const GuideExists& exists = {});
StyledText inlineText(std::string_view text, std::string_view docPath, const StyledText::Font& font,
                      StyledText::Colour colour, const GuideExists& exists = {});
std::optional<std::string> resolve(std::string_view url, std::string_view docPath,
                                   const GuideExists& exists = {});
// Of a trimmed line: 1 to 6 "#" followed by a space.
std::optional<int> headingLevel(std::string_view trimmedLine);
std::optional<ListItem> listItem(std::string_view line);
std::vector<std::string> tableCells(std::string_view line);
void appendTable(const std::vector<std::vector<std::string>>& rows, StyledText& output);
// The block with the style over its whole length, then a bare "\n".
void appendBlock(StyledText block, const StyledText::Paragraph& style, StyledText& output);

}  // namespace MarkdownDocRenderer

}  // namespace lumetra
