/*
 * Turns a block of Markdown into styled runs of text by collecting md4c's callbacks in a Walk. The
 * span callbacks keep track of the marks now open, and the text callback stamps them on each piece
 * it appends. The block callbacks only record what kinds of block were seen; parse judges that
 * after md4c has finished.
 */
#include "Platform/Markdown/InlineMarkdown.h"

#include <md4c.h>

namespace lumetra::InlineMarkdown {

namespace {

// The state of one parse, passed to each callback as md4c's user pointer. The marks are depths and
// not flags because spans nest: strong inside strong goes 1, 2, 1, and the text after the inner
// span is still strong.
struct Walk {
    std::vector<Run> runs;
    int strong = 0;
    int emphasis = 0;
    int paragraphs = 0;
    bool otherBlock = false;
    // The innermost link or image is last. An image pushes an empty entry, which hides the link
    // around it until the image ends.
    std::vector<std::optional<std::string>> links;

    void append(std::string_view text, bool code) {
        Run run;
        run.code = code;
        run.strong = strong > 0;
        run.emphasis = emphasis > 0;
        if (!links.empty()) {
            run.link = links.back();
        }
        // md4c may deliver one stretch of text in several pieces. "a", a line break and "b" with
        // equal marks become the single run "a b".
        if (!runs.empty()) {
            Run& last = runs.back();
            if (last.code == run.code && last.strong == run.strong &&
                last.emphasis == run.emphasis && last.link == run.link) {
                last.text.append(text);
                return;
            }
        }
        run.text = std::string(text);
        runs.push_back(std::move(run));
    }
};

std::string attributeText(const MD_ATTRIBUTE& attribute) {
    // md4c gives a pointer and a length, so the size decides where the text ends.
    return std::string(attribute.text, attribute.size);
}

int enterBlock(MD_BLOCKTYPE type, void*, void* context) {
    auto& walk = *static_cast<Walk*>(context);
    // The document block surrounds everything and says nothing about the content, so it is not
    // counted. Returning 0 lets md4c go on; another value would stop the parse.
    if (type == MD_BLOCK_P) {
        ++walk.paragraphs;
    } else if (type != MD_BLOCK_DOC) {
        walk.otherBlock = true;
    }
    return 0;
}

int leaveBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* context) {
    auto& walk = *static_cast<Walk*>(context);
    switch (type) {
        case MD_SPAN_STRONG:
            ++walk.strong;
            break;
        case MD_SPAN_EM:
            ++walk.emphasis;
            break;
        case MD_SPAN_A:
            walk.links.emplace_back(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        case MD_SPAN_IMG:
            // The picture is not loaded; its alternative text shows, outside any link.
            walk.links.emplace_back(std::nullopt);
            break;
        default:
            break;
    }
    return 0;
}

// Must undo exactly what enterSpan did for the same type, or the marks would leak into the text
// that follows.
int leaveSpan(MD_SPANTYPE type, void*, void* context) {
    auto& walk = *static_cast<Walk*>(context);
    switch (type) {
        case MD_SPAN_STRONG:
            --walk.strong;
            break;
        case MD_SPAN_EM:
            --walk.emphasis;
            break;
        case MD_SPAN_A:
            walk.links.pop_back();
            break;
        case MD_SPAN_IMG:
            walk.links.pop_back();
            break;
        default:
            break;
    }
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* characters, MD_SIZE size, void* context) {
    auto& walk = *static_cast<Walk*>(context);
    const std::string_view value(characters, size);
    switch (type) {
        case MD_TEXT_NULLCHAR:
            walk.append("\xEF\xBF\xBD", false);
            break;
        case MD_TEXT_BR:
        // Hard and soft breaks both become one space, so the words on either side stay apart.
        case MD_TEXT_SOFTBR:
            walk.append(" ", false);
            break;
        case MD_TEXT_CODE:
            walk.append(value, true);
            break;
        default:
            walk.append(value, false);
            break;
    }
    return 0;
}

}  // namespace

std::optional<std::vector<Run>> parse(std::string_view source) {
    Walk walk;
    MD_PARSER parser{};
    parser.abi_version = 0;
    // Plain CommonMark inline syntax: no raw HTML, no extensions, no indented code.
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS;
    parser.enter_block = &enterBlock;
    parser.leave_block = &leaveBlock;
    parser.enter_span = &enterSpan;
    parser.leave_span = &leaveSpan;
    parser.text = &text;
    // Empty source has no paragraph and gives an empty list of runs, not nullopt. Two paragraphs,
    // as in "a", a blank line and "b", give nullopt.
    if (md_parse(source.data(), static_cast<MD_SIZE>(source.size()), &parser, &walk) != 0 ||
        walk.otherBlock || walk.paragraphs > 1) {
        return std::nullopt;
    }
    // A member is not moved implicitly on return, so without std::move the runs would be copied.
    return std::move(walk.runs);
}

}  // namespace lumetra::InlineMarkdown
