/*
 * Parses a guide line by line into blocks and turns each into styled runs. render recognises a
 * block by its first line and passes its text to inlineText, which styles the inline runs and
 * sends link targets through resolve; tables go to appendTable and fenced code stays plain. Blocks
 * end in appendBlock, which stamps the paragraph style on their runs and adds the break that
 * fillDocument later turns into a new text block. No state outlives a call.
 */
#include "UI/Help/MarkdownDocRenderer.h"

#include "UI/Help/HelpDocs.h"
#include "Platform/Image/BlankTrim.h"
#include "Platform/Markdown/InlineMarkdown.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace lumetra::MarkdownDocRenderer {

namespace {

using Font = StyledText::Font;
using Colour = StyledText::Colour;
using Paragraph = StyledText::Paragraph;

constexpr double listStep = 18;

Font systemFont(double size, bool bold = false) {
    return Font{Font::Family::system, size, bold, false};
}
Font monospacedFont(double size, bool bold = false) {
    return Font{Font::Family::monospaced, size, bold, false};
}

Paragraph paragraphStyle(double indent) {
    return Paragraph{indent, indent, 0, 8, 2, std::nullopt};
}
Paragraph headingStyle(int level) {
    return Paragraph{0, 0, level == 1 ? 0.0 : 10.0, 4, 2, std::nullopt};
}
// A hanging indent: the marker starts 14 before the text, and the tab stop sits at the text's own
// indent, so the tab that render puts after the marker lands where wrapped lines begin. Depth 0
// puts the marker at 4 and the text at 18; depth 1 gives 22 and 36.
Paragraph listStyle(int depth) {
    const double head = depth * listStep + listStep;
    return Paragraph{head - 14, head, 0, 3, 2, head};
}
const Paragraph quoteStyle{16, 16, 0, 8, 2, std::nullopt};
const Paragraph codeStyle{12, 12, 0, 8, 2, std::nullopt};
const Paragraph tableRowStyle{12, 12, 0, 1, 2, std::nullopt};

double headingSize(int level) {
    switch (level) {
        case 1:
            return 22;
        case 2:
            return 17;
        case 3:
            return 14.5;
        default:
            return 13;
    }
}

StyledText plain(std::string text, const Font& font, Colour colour) {
    StyledText styled;
    styled.append({std::move(text), font, colour, std::nullopt, std::nullopt});
    return styled;
}

bool isFence(std::string_view trimmedLine) {
    return trimmedLine.starts_with("```");
}

GuideExists orDefault(const GuideExists& exists) {
    if (exists) {
        return exists;
    }
    return [](const std::string& path) { return HelpDocs::locate(path).has_value(); };
}

}  // namespace

std::optional<std::string> resolve(std::string_view url, std::string_view docPath,
                                   const GuideExists& exists) {
    if (const auto scheme = HelpDocs::scheme(url)) {
        if (*scheme == "http" || *scheme == "https" || *scheme == "mailto") {
            return std::string(url);
        }
        return std::nullopt;
    }
    const auto target = HelpDocs::resolveLink(url, docPath);
    if (!target || !orDefault(exists)(*target)) {
        return std::nullopt;
    }
    return std::string(HelpDocs::linkScheme) + ":/" + *target;
}

StyledText inlineText(std::string_view text, std::string_view docPath, const Font& font,
                      Colour colour, const GuideExists& exists) {
    const auto runs = InlineMarkdown::parse(text);
    if (!runs) {
        return plain(std::string(text), font, colour);
    }
    StyledText styled;
    for (const auto& run : *runs) {
        Font runFont = font;
        // Code drops the bold and italic around it and is one size smaller, but not below 11: 13
        // gives 12, a level 1 heading's 22 gives 21. Other runs add their marks to the given font,
        // so the plain text of a heading stays bold.
        if (run.code) {
            runFont = monospacedFont(std::max(font.size - 1, 11.0));
        } else {
            runFont.bold = font.bold || run.strong;
            runFont.italic = font.italic || run.emphasis;
        }
        std::optional<std::string> link;
        if (run.link) {
            link = resolve(*run.link, docPath, exists);
        }
        styled.append({run.text, runFont, colour, std::nullopt, std::move(link)});
    }
    return styled;
}

std::optional<int> headingLevel(std::string_view line) {
    // find_first_not_of gives npos for a line of hashes alone; min turns that into the line's
    // length, which the next test refuses. "### Setup" gives 3, while "#Setup" and seven hashes
    // give nothing.
    const auto hashes = std::min(line.find_first_not_of('#'), line.size());
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') {
        return std::nullopt;
    }
    return static_cast<int>(hashes);
}

std::optional<ListItem> listItem(std::string_view line) {
    // Needs the untrimmed line, since two leading spaces make one level: 0 or 1 space is depth 0,
    // 2 or 3 are depth 1.
    const auto spaces = std::min(line.find_first_not_of(' '), line.size());
    const int depth = static_cast<int>(spaces / 2);
    const std::string_view rest = line.substr(spaces);
    if (rest.starts_with("- ") || rest.starts_with("* ") || rest.starts_with("+ ")) {
        return ListItem{depth, "•", std::string(rest.substr(2))};
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    // Four digits, as in a line starting with "2024. ", make no item. "12. Restart" gives the
    // marker "12." and the text "Restart".
    if (digits >= 1 && digits <= 3 && rest.substr(digits).starts_with(". ")) {
        return ListItem{depth, std::string(rest.substr(0, digits)) + ".",
                        std::string(rest.substr(digits + 2))};
    }
    return std::nullopt;
}

std::vector<std::string> tableCells(std::string_view line) {
    std::string_view body = trimmedBlanks(line);
    // Only one bar is taken off each end, so empty cells survive: "| a || b |" gives "a", "" and
    // "b".
    if (body.starts_with('|')) {
        body.remove_prefix(1);
    }
    if (body.ends_with('|')) {
        body.remove_suffix(1);
    }
    std::vector<std::string> cells;
    while (true) {
        const auto bar = body.find('|');
        cells.emplace_back(trimmedBlanks(body.substr(0, bar)));
        if (bar == std::string_view::npos) {
            break;
        }
        body.remove_prefix(bar + 1);
    }
    return cells;
}

void appendBlock(StyledText block, const Paragraph& style, StyledText& output) {
    for (auto& run : block.runs) {
        run.paragraph = style;
        output.append(std::move(run));
    }
    // The break carries no paragraph style, which is how fillDocument tells it from a line feed
    // inside a block, such as one in fenced code.
    output.append({"\n", std::nullopt, Colour::none, std::nullopt, std::nullopt});
}

namespace {

// Every "[text](target)" replaced by its text, leftmost first, in one pass. A "[" whose
// first "]" does not open a "(" cannot start a link, nor can any "[" before that "]".
std::string withLinkText(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    std::size_t at = 0;
    while (at < cell.size()) {
        if (cell[at] != '[') {
            out += cell[at++];
            continue;
        }
        const auto close = cell.find(']', at + 1);
        if (close == std::string_view::npos) {
            break;
        }
        if (close == at + 1) {
            out += cell[at++];
            continue;
        }
        if (close + 1 >= cell.size() || cell[close + 1] != '(') {
            out.append(cell.substr(at, close + 1 - at));
            at = close + 1;
            continue;
        }
        const auto end = cell.find(')', close + 2);
        if (end == std::string_view::npos) {
            break;
        }
        out.append(cell.substr(at + 1, close - at - 1));
        at = end + 1;
    }
    out.append(cell.substr(std::min(at, cell.size())));
    return out;
}

// Without "**" pairs (left to right) and backticks.
std::string withoutMarks(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    for (std::size_t at = 0; at < cell.size(); ++at) {
        if (cell[at] == '*' && at + 1 < cell.size() && cell[at + 1] == '*') {
            ++at;
        } else if (cell[at] != '`') {
            out += cell[at];
        }
    }
    return out;
}

}  // namespace

// Lays the table out as monospaced lines, where columns line up because cells are padded with
// spaces. Links and marks go first, as widths must be those of the text shown. The first row kept
// is the bold header.
void appendTable(const std::vector<std::vector<std::string>>& source, StyledText& output) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : source) {
        const bool separator = std::all_of(row.begin(), row.end(), [](const std::string& cell) {
            // Matches the rule under a header, with cells such as "---" and ":--:". A row whose
            // cells are all blank matches too and is left out.
            return cell.find_first_not_of("-: ") == std::string::npos;
        });
        if (!separator) {
            rows.push_back(row);
        }
    }
    if (rows.empty()) {
        return;
    }
    std::size_t columns = 0;
    for (auto& row : rows) {
        columns = std::max(columns, row.size());
        for (auto& cell : row) {
            cell = withoutMarks(withLinkText(cell));
        }
    }
    std::vector<std::size_t> widths(columns, 0);
    for (const auto& row : rows) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            // Counts code points, not bytes: "é" can take two bytes in UTF-8 but fills one column,
            // and counting bytes would shift what follows it.
            widths[j] = std::max(widths[j], UnicodeText::codePoints(row[j]).size());
        }
    }
    bool header = true;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j > 0) {
                line += "  ";
            }
            line += row[j];
            // The difference cannot drop below zero, as the width is the largest over these same
            // rows. In a column 8 wide, "Key" gets 5 spaces, then the gap of 2 before the next
            // cell.
            line.append(widths[j] - UnicodeText::codePoints(row[j]).size(), ' ');
        }
        appendBlock(plain(std::move(line), monospacedFont(11.5, header), Colour::label),
                    tableRowStyle, output);
        header = false;
    }
    output.append({"\n", systemFont(4), Colour::none, std::nullopt, std::nullopt});
}

StyledText render(std::string_view markdown, std::string_view docPath, const GuideExists& given) {
    const GuideExists exists = orDefault(given);
    std::string text;
    text.reserve(markdown.size());
    for (std::size_t at = 0; at < markdown.size(); ++at) {
        if (!(markdown[at] == '\r' && at + 1 < markdown.size() && markdown[at + 1] == '\n')) {
            text += markdown[at];
        }
    }
    // These are views into text, which must stay unchanged until the last block is built. A final
    // line feed gives one empty last line.
    std::vector<std::string_view> lines;
    {
        std::string_view rest = text;
        while (true) {
            const auto end = rest.find('\n');
            lines.push_back(rest.substr(0, end));
            if (end == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(end + 1);
        }
    }

    StyledText output;
    std::vector<std::string_view> paragraph;
    double paragraphIndent = 0;
    // Ends the pending paragraph by joining its lines with spaces. Each branch for another kind of
    // block calls this first; without it the paragraph would appear after that block. With nothing
    // pending it only resets the indent.
    const auto flush = [&] {
        if (!paragraph.empty()) {
            std::string joined;
            for (const auto line : paragraph) {
                if (!joined.empty()) {
                    joined += ' ';
                }
                joined += line;
            }
            appendBlock(inlineText(joined, docPath, systemFont(13), Colour::label, exists),
                        paragraphStyle(paragraphIndent), output);
        }
        paragraph.clear();
        paragraphIndent = 0;
    };
    const auto isTableLine = [](std::string_view t) { return t.starts_with('|'); };

    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        const std::string_view t = trimmedBlanks(line);
        if (t.empty()) {
            flush();
            ++i;
            continue;
        }
        if (isFence(t)) {
            flush();
            std::string code;
            std::size_t j = i + 1;
            for (; j < lines.size() && !isFence(trimmedBlanks(lines[j])); ++j) {
                // Tests the line's position, not whether code is empty, so blank lines at the
                // start of the code keep their line feeds.
                if (j > i + 1) {
                    code += '\n';
                }
                code += lines[j];
            }
            appendBlock(plain(std::move(code), monospacedFont(12), Colour::secondaryLabel),
                        codeStyle, output);
            // Steps past the closing fence. When none is found the code runs to the end, and j + 1
            // lies beyond the last line, which ends the outer loop.
            i = j + 1;
            continue;
        }
        if (const auto level = headingLevel(t)) {
            flush();
            const std::string_view heading = trimmedBlanks(t.substr(t.find_first_not_of('#')));
            appendBlock(inlineText(heading, docPath, systemFont(headingSize(*level), true),
                                   Colour::label, exists),
                        headingStyle(*level), output);
            ++i;
            continue;
        }
        if (isTableLine(t)) {
            flush();
            std::vector<std::vector<std::string>> rows;
            for (; i < lines.size() && isTableLine(trimmedBlanks(lines[i])); ++i) {
                rows.push_back(tableCells(lines[i]));
            }
            appendTable(rows, output);
            continue;
        }
        if (t.starts_with('>')) {
            flush();
            std::string quote;
            for (; i < lines.size() && trimmedBlanks(lines[i]).starts_with('>'); ++i) {
                if (!quote.empty()) {
                    quote += ' ';
                }
                quote += trimmedBlanks(trimmedBlanks(lines[i]).substr(1));
            }
            appendBlock(inlineText(quote, docPath, systemFont(13), Colour::secondaryLabel, exists),
                        quoteStyle, output);
            continue;
        }
        if (auto item = listItem(line)) {
            flush();
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const std::string_view next = trimmedBlanks(lines[j]);
                // listItem gets the untrimmed line, so a nested "  - item" ends this one and gets
                // its own depth. Lines that match none of these tests are wrapped text of this
                // item.
                if (next.empty() || listItem(lines[j]) || isTableLine(next) || isFence(next) ||
                    headingLevel(next)) {
                    break;
                }
                item->text += ' ';
                item->text += next;
            }
            StyledText block = plain(item->marker + "\t", systemFont(13), Colour::secondaryLabel);
            block.append(inlineText(item->text, docPath, systemFont(13), Colour::label, exists));
            appendBlock(std::move(block), listStyle(item->depth), output);
            i = j;
            continue;
        }
        if (paragraph.empty()) {
            // The first line's indent decides for the whole paragraph. 18 is where the text of a
            // depth 0 item starts, so an indented paragraph after one lines up with it.
            paragraphIndent = line.starts_with("  ") ? 18 : 0;
        }
        paragraph.push_back(t);
        ++i;
    }
    flush();
    return output;
}

}  // namespace lumetra::MarkdownDocRenderer
