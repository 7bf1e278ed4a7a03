#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Styled text as plain data: runs of UTF-8 text, each with its font, colour, paragraph style
// and link. The UI turns it into a text document; logic builds and tests it without Qt.
struct StyledText {
    struct Font {
        enum class Family { system, monospaced };
        Family family = Family::system;
        // Logical pixels.
        double size = 13;
        bool bold = false;
        bool italic = false;
        friend bool operator==(const Font&, const Font&) = default;
    };
    // The platform's label colours: body text, and the dimmer text of quotes, markers, code.
    enum class Colour { none, label, secondaryLabel };
    // Lengths in logical pixels.
    struct Paragraph {
        double firstLineIndent = 0;
        double headIndent = 0;
        double spaceBefore = 0;
        double spaceAfter = 0;
        double lineSpacing = 2;
        // One left-aligned tab stop, when set.
        std::optional<double> tabStop;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Run {
        std::string text;
        // None for the line break between blocks, which carries no attributes.
        std::optional<Font> font;
        Colour colour = Colour::none;
        std::optional<Paragraph> paragraph;
        std::optional<std::string> link;
        friend bool operator==(const Run&, const Run&) = default;
    };

    std::vector<Run> runs;

    void append(Run run) { runs.push_back(std::move(run)); }
    void append(const StyledText& other) {
        runs.insert(runs.end(), other.runs.begin(), other.runs.end());
    }
    // Every run's text, in order.
    std::string string() const {
        std::string all;
        for (const auto& run : runs) {
            all += run.text;
        }
        return all;
    }
    bool empty() const { return runs.empty(); }
};

}  // namespace lumetra
