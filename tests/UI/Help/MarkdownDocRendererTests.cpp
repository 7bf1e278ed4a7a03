/*
 * Checks the rendering of Markdown guides into StyledText, a flat list of runs that carry font,
 * colour, paragraph and link. Most tests render a short text, cut the runs into blocks with
 * blocks() or pick one with runWith(), and compare the attributes. Block rules come first, then
 * tables, code and quotes, then inline marks and links. Sizes and spacings are compared exactly,
 * so a change of style in the renderer has to be repeated here.
 */
#include "UI/Help/MarkdownDocRenderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {
namespace {

using Font = StyledText::Font;
using Colour = StyledText::Colour;
using Paragraph = StyledText::Paragraph;

// Guides that exist for link resolution.
const MarkdownDocRenderer::GuideExists guides = [](const std::string& path) {
    // A guide link survives only if its resolved path is in this set; Missing.md and
    // Help/Pairing.md are not, so links to them are dropped.
    static const std::set<std::string> known{"Help/Looks.md", "API.md", "Help/FAQ.md"};
    return known.contains(path);
};

// The default path sits in Help/, so relative links in the tests resolve from there unless a test
// says otherwise.
StyledText render(const std::string& markdown, const std::string& path = "Help/FAQ.md") {
    return MarkdownDocRenderer::render(markdown, path, guides);
}

// The blocks of a rendering: the runs between the bare line breaks.
std::vector<StyledText> blocks(const StyledText& text) {
    std::vector<StyledText> all(1);
    for (const auto& run : text.runs) {
        // A line break that carries a font is content, such as the small gap after a table; only
        // one without a font ends a block.
        if (run.text == "\n" && !run.font) {
            all.emplace_back();
        } else {
            all.back().append(run);
        }
    }
    // Each block ends with a bare break, which opens one more entry. That last entry is empty and
    // goes, so an empty rendering gives no blocks.
    all.pop_back();
    return all;
}

// Returns the first run that contains the piece, so the piece must not occur in an earlier run.
// The pointer leads into the given text and is valid only as long as that text lives.
const StyledText::Run* runWith(const StyledText& text, const std::string& piece) {
    for (const auto& run : text.runs) {
        if (run.text.find(piece) != std::string::npos) {
            return &run;
        }
    }
    return nullptr;
}

TEST(MarkdownDocRenderer, HeadingsByLevelAndWhatIsNotAHeading) {
    EXPECT_TRUE(render("").empty());
    const auto one = blocks(render("# Title"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].string(), "Title");
    EXPECT_EQ(one[0].runs[0].font, (Font{Font::Family::system, 22, true, false}));
    EXPECT_EQ(one[0].runs[0].paragraph->spaceBefore, 0);
    EXPECT_EQ(one[0].runs[0].paragraph->spaceAfter, 4);
    const auto two = blocks(render("## Setup"));
    EXPECT_EQ(two[0].runs[0].font->size, 17);
    // This heading also opens its document and still gets 10, so the space before depends on the
    // level, not on the position.
    EXPECT_EQ(two[0].runs[0].paragraph->spaceBefore, 10);
    EXPECT_EQ(blocks(render("### Three"))[0].runs[0].font->size, 14.5);
    EXPECT_EQ(blocks(render("###### Six"))[0].runs[0].font->size, 13);

    // Seven marks, no blank after the mark, or a mark alone: each stays an ordinary paragraph with
    // its marks shown.
    for (const char* text : {"####### seven", "#hashtag", "#"}) {
        const auto paragraph = blocks(render(text));
        ASSERT_EQ(paragraph.size(), 1u) << text;
        EXPECT_EQ(paragraph[0].string(), text);
        EXPECT_FALSE(paragraph[0].runs[0].font->bold) << text;
        EXPECT_EQ(paragraph[0].runs[0].paragraph->spaceAfter, 8) << text;
    }
}

// Line ends inside a paragraph become one blank, and the carriage return of a Windows line end
// disappears. Two leading blanks are removed from the text and turn into an indent of 18 for the
// whole paragraph.
TEST(MarkdownDocRenderer, ParagraphsJoinLinesAndKeepTheirIndent) {
    const auto joined = blocks(render("first line\nsecond line\n\nnext paragraph\r\n"));
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].string(), "first line second line");
    EXPECT_EQ(joined[1].string(), "next paragraph");
    EXPECT_EQ(joined[0].runs[0].font, (Font{Font::Family::system, 13, false, false}));
    EXPECT_EQ(joined[0].runs[0].colour, Colour::label);

    const auto indented = blocks(render("  indented start\nand more"));
    EXPECT_EQ(indented[0].string(), "indented start and more");
    EXPECT_EQ(indented[0].runs[0].paragraph, (Paragraph{18, 18, 0, 8, 2, std::nullopt}));
}

// Two leading blanks make level 1, and each level moves both indents by 18: 4 and 18 become 22 and
// 36. The text after the tab starts at the second indent, so wrapped lines align with it. A
// four-digit number such as a year is not a marker.
TEST(MarkdownDocRenderer, ListItemsNestByIndentAndTakeTheirContinuationLines) {
    const auto item = MarkdownDocRenderer::listItem("  - nested");
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, (MarkdownDocRenderer::ListItem{1, "•", "nested"}));
    EXPECT_EQ(MarkdownDocRenderer::listItem("12. twelfth"),
              (MarkdownDocRenderer::ListItem{0, "12.", "twelfth"}));
    EXPECT_EQ(MarkdownDocRenderer::listItem("1234. year"), std::nullopt);
    EXPECT_EQ(MarkdownDocRenderer::listItem("-no space"), std::nullopt);
    EXPECT_EQ(MarkdownDocRenderer::listItem("\t- tab"), std::nullopt);

    const auto list = blocks(render("- top\n  - nested item\n    carried on\n+ last\n| a |"));
    // The closing table line adds blocks of its own, so the test asks for at least three and looks
    // at the first three.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[1].string(), "•\tnested item carried on");
    EXPECT_EQ(list[1].runs[0].colour, Colour::secondaryLabel);
    EXPECT_EQ(list[1].runs[1].colour, Colour::label);
    EXPECT_EQ(list[1].runs[0].paragraph, (Paragraph{22, 36, 0, 3, 2, 36.0}));
    EXPECT_EQ(list[0].runs[0].paragraph, (Paragraph{4, 18, 0, 3, 2, 18.0}));
    EXPECT_EQ(list[2].string(), "•\tlast") << "the table line ends the item";
}

// Column widths are measured after the markup is removed. "Pairing now" and "all of them" are both
// 11 wide, so each column is padded to 11 with two blanks between them. The colons of the
// separator line have no effect: cells stay aligned to the left.
TEST(MarkdownDocRenderer, TablesDropTheSeparatorCleanCellsAndAlignColumns) {
    const auto text = render(
        "| Guide | What |\n|:---|---:|\n| [Pairing](Pairing.md) **now** | `x` |\n| Looks | "
        "all of them |\nafter");
    const auto rows = blocks(text);
    // Three rows, plus one block that holds both the gap and the paragraph after it.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].string(), "Guide        What       ");
    EXPECT_EQ(rows[1].string(), "Pairing now  x          ");
    EXPECT_EQ(rows[2].string(), "Looks        all of them");
    EXPECT_EQ(rows[0].runs[0].font, (Font{Font::Family::monospaced, 11.5, true, false}));
    EXPECT_EQ(rows[1].runs[0].font, (Font{Font::Family::monospaced, 11.5, false, false}));
    EXPECT_EQ(rows[1].runs[0].paragraph, (Paragraph{12, 12, 0, 1, 2, std::nullopt}));
    // The small gap after the table, then the paragraph.
    EXPECT_EQ(rows[3].runs[0].text, "\n");
    EXPECT_EQ(rows[3].runs[0].font->size, 4);
    EXPECT_EQ(rows[3].runs[1].text, "after");

    EXPECT_TRUE(render("|---|:-:|\n| |").empty()) << "nothing but separators";
    EXPECT_EQ(MarkdownDocRenderer::tableCells("  | a | b |c  "),
              (std::vector<std::string>{"a", "b", "c"}));
}

// A link needs a text, a "]" directly followed by "(", and a closing ")"; otherwise its characters
// stay. In "[[x] [y](z)" the first "]" is followed by a blank, so only [y](z) shrinks to y. Double
// stars and backticks are removed while single stars stay: "***a**`b`*" loses two pairs of stars
// and becomes "*ab*".
TEST(MarkdownDocRenderer, TableCellsKeepLinkTextInOnePassWhateverTheirLength) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[a](b) and [c](d)", "a and c"},
        {"[a[b](c)", "a[b"},
        {"[](x) [a]b (c)", "[](x) [a]b (c)"},
        {"[a](b", "[a](b"},
        {"[[x] [y](z)", "[[x] y"},
        {"[a]", "[a]"},
        {"x]", "x]"},
        {"***a**`b`*", "*ab*"},
    };
    for (const auto& [cell, expected] : cases) {
        const auto rows = blocks(render("| " + cell + " |"));
        ASSERT_EQ(rows.size(), 1u) << cell;
        EXPECT_EQ(rows[0].string(), expected) << cell;
    }
    // Link texts long enough to exhaust the stack of a backtracking matcher.
    const std::string text(200'000, 'x');
    auto rows = blocks(render("| [" + text + "](Looks.md) | b |"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].string(), text + "  b");
    rows = blocks(
        render("| " + std::string(200'000, '[') + " |\n| " + std::string(100'000, '*') + " |"));
    ASSERT_EQ(rows.size(), 2u);
    // The stars all pair up and vanish, but the empty cell is still padded to the 200,000 brackets
    // of the row above.
    EXPECT_EQ(rows[1].string(), std::string(200'000, ' '));
}

// The word after the opening fence is not shown. Marks, links and leading blanks inside stay as
// typed, and without a closing fence the code runs to the end, past blank lines and heading marks.
TEST(MarkdownDocRenderer, CodeFencesKeepTheirTextLiterallyUpToTheCloseOrTheEnd) {
    const auto code =
        blocks(render("```sh\n  indented **not bold** [x](y.md)\nline two\n```\nafter"));
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0].string(), "  indented **not bold** [x](y.md)\nline two");
    EXPECT_EQ(code[0].runs[0].font, (Font{Font::Family::monospaced, 12, false, false}));
    EXPECT_EQ(code[0].runs[0].colour, Colour::secondaryLabel);
    EXPECT_EQ(code[0].runs[0].link, std::nullopt);
    EXPECT_EQ(code[1].string(), "after");

    const auto open = blocks(render("```\nrunning\n\n# not a heading"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].string(), "running\n\n# not a heading");
}

// The blank after ">" is optional. A following line without ">" starts its own paragraph instead
// of continuing the quote.
TEST(MarkdownDocRenderer, QuotesJoinTheirLinesInTheSecondaryColour) {
    const auto quote = blocks(render("> first\n>second\nplain"));
    ASSERT_EQ(quote.size(), 2u);
    EXPECT_EQ(quote[0].string(), "first second");
    EXPECT_EQ(quote[0].runs[0].colour, Colour::secondaryLabel);
    EXPECT_EQ(quote[0].runs[0].paragraph->firstLineIndent, 16);
}

TEST(MarkdownDocRenderer, InlineMarksSetTheFont) {
    const auto text = render("plain **bold** *it* ***both*** `code`");
    EXPECT_EQ(runWith(text, "bold")->font, (Font{Font::Family::system, 13, true, false}));
    EXPECT_EQ(runWith(text, "it")->font, (Font{Font::Family::system, 13, false, true}));
    EXPECT_EQ(runWith(text, "both")->font, (Font{Font::Family::system, 13, true, true}));
    EXPECT_EQ(runWith(text, "code")->font, (Font{Font::Family::monospaced, 12, false, false}));
    EXPECT_EQ(text.string(), "plain bold it both code\n");
    // Code in a level-4 heading is 12 as well; in the 11.5 of nothing smaller than 11.
    EXPECT_EQ(runWith(render("#### Run `make`"), "make")->font->size, 12);
    // Code in 13-point text is set at 12; here the surrounding size of 4 shows the lower limit of
    // 11.
    EXPECT_EQ(MarkdownDocRenderer::inlineText("`x`", "", Font{Font::Family::system, 4},
                                              Colour::label, guides)
                  .runs[0]
                  .font->size,
              11);
}

// Guide links are rewritten to the internal scheme with the path from the guides' root, and
// "#presets" is lost on the way. Web and mail addresses pass unchanged. A dropped link keeps its
// words, so the reader still sees the full sentence.
TEST(MarkdownDocRenderer, LinksBecomeInternalStayOrAreDropped) {
    const auto text = render(
        "[looks](Looks.md#presets) [api](../API.md) [web](https://example.org/a) "
        "[mail](mailto:crew@example.org) [ftp](ftp://example.org/x) [gone](Missing.md) "
        "[file](file:///etc/passwd) [js](javascript:alert(1))");
    EXPECT_EQ(runWith(text, "looks")->link, "lumetra-doc:/Help/Looks.md");
    EXPECT_EQ(runWith(text, "api")->link, "lumetra-doc:/API.md");
    EXPECT_EQ(runWith(text, "web")->link, "https://example.org/a");
    EXPECT_EQ(runWith(text, "mail")->link, "mailto:crew@example.org");
    for (const char* dropped : {"ftp", "gone", "file", "js"}) {
        ASSERT_NE(runWith(text, dropped), nullptr) << dropped;
        EXPECT_EQ(runWith(text, dropped)->link, std::nullopt) << dropped;
    }
}

// Tags are shown as typed, and an image is replaced by its description, without a link to the
// picture.
TEST(MarkdownDocRenderer, RawHTMLAndImagesStayInertText) {
    const auto text = render("<script>alert(1)</script> ![stage plot](https://example.org/p.png)");
    EXPECT_EQ(text.string(), "<script>alert(1)</script> stage plot\n");
    for (const auto& run : text.runs) {
        EXPECT_EQ(run.link, std::nullopt) << run.text;
    }
    // Text the inline parser would read as another block shows as it stands.
    EXPECT_EQ(render("## 1) First").string(), "1) First\n");
}

}  // namespace
}  // namespace lumetra
