/*
 * Turns the dotted text of a control address into a ControlAddress and back. parse() trims the
 * text, cuts it at the dots into checked segments, then picks a factory by the first segment and
 * the count. wire() joins the pieces again from the kind and the two stored strings, so a new form
 * has to be added to both. The functions work on their arguments alone and share no state. The
 * hash at the end covers the same three fields that equality compares.
 */
#include "Control/ControlAddress.h"

#include <algorithm>
#include <array>
#include <functional>

namespace lumetra {

namespace {

// The width of the white space or line break that starts at `at` (ASCII and Unicode
// separators), else 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t at) {
    // `at` must lie inside the text. The cast matters where char is signed: a byte such as 0xE2
    // would be negative there and never equal the constant below.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        return 1;
    }
    static constexpr std::array<std::string_view, 8> kWide{
        "\xC2\x85",      // next line
        "\xC2\xA0",      // no-break space
        "\xE1\x9A\x80",  // ogham space mark
        "\xE2\x80\xA8",  // line separator
        "\xE2\x80\xA9",  // paragraph separator
        "\xE2\x80\xAF",  // narrow no-break space
        "\xE2\x81\x9F",  // medium mathematical space
        "\xE3\x80\x80",  // ideographic space
    };
    const std::string_view rest = text.substr(at);
    for (const std::string_view wide : kWide) {
        if (rest.starts_with(wide)) {
            return wide.size();
        }
    }
    // U+2000 to U+200A.
    if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
        static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

// The same, ending at `end` (exclusive); 0 when none ends there.
std::size_t whiteSpaceBefore(std::string_view text, std::size_t end) {
    // Shortest first, and the width must equal the distance to `end`, so a separator that runs
    // past `end` does not count. For "a\xC2\xA0" with end 3, length 1 sees 0xA0 and gets 0, length
    // 2 sees the whole no-break space and gets 2.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        if (whiteSpaceAt(text, end - length) == length) {
            return length;
        }
    }
    return 0;
}

}  // namespace

std::string_view ControlAddress::trimmed(std::string_view text) {
    // Every address starts and ends with a plain ASCII byte: the common case needs no search.
    auto plain = [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        // A byte from 0x80 up may belong to a wide separator, so it takes the slow path below.
        return c < 0x80 && c != ' ' && !(c >= 0x09 && c <= 0x0D);
    };
    if (!text.empty() && plain(text.front()) && plain(text.back())) {
        return text;
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t width = whiteSpaceAt(text, begin);
        if (width == 0) {
            break;
        }
        begin += width;
    }
    std::size_t end = text.size();
    // Stopping at `begin` makes a text of nothing but white space come out empty.
    while (end > begin) {
        const std::size_t width = whiteSpaceBefore(text, end);
        if (width == 0) {
            break;
        }
        end -= width;
    }
    // A view into the caller's bytes, valid only as long as they are.
    return text.substr(begin, end - begin);
}

bool ControlAddress::isValidSegment(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-' || c == '_';
    });
}

std::optional<ControlAddress> ControlAddress::parse(std::string_view text) {
    const std::string_view address = trimmed(text);
    // The limit applies after trimming, so surrounding white space does not count towards it.
    if (address.empty() || address.size() > maxBytes) {
        return std::nullopt;
    }
    // At most three segments are ever meaningful; a fourth ends the parse.
    std::array<std::string_view, 4> segments;
    std::size_t count = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = address.find('.', begin);
        // At the last segment `dot` is npos and the length is huge; substr cuts it to the end of
        // the text. "camera.active" gives "camera" (begin 0, dot 6), then "active" (begin 7, no
        // dot).
        const std::string_view segment = address.substr(begin, dot - begin);
        // The count is tested before the write below, so a fifth segment cannot land outside the
        // array; a fourth is stored but fits no form. A doubled or trailing dot yields an empty
        // segment, which is invalid.
        if (count == segments.size() || !isValidSegment(segment)) {
            return std::nullopt;
        }
        segments[count++] = segment;
        if (dot == std::string_view::npos) {
            break;
        }
        begin = dot + 1;
    }
    if (count < 2) {
        return std::nullopt;
    }
    const std::string_view head = segments[0];
    const std::string second(segments[1]);
    if (head == "pipeline" && count == 2) {
        // The tempo has its own kind, and equality compares kinds, so parsing never yields a
        // pipelineKey named "bpm".
        return second == "bpm" ? pipelineBpm() : pipelineKey(second);
    }
    if ((head == "style" || head == "effect" || head == "visual") && count == 3) {
        // "enabled" is reserved as a third segment: a parameter with that id cannot be reached by
        // parsing.
        const bool enabled = segments[2] == "enabled";
        const std::string third(segments[2]);
        if (head == "style") {
            return enabled ? styleEnabled(second) : styleParam(second, third);
        }
        if (head == "effect") {
            return enabled ? effectEnabled(second) : effectParam(second, third);
        }
        return enabled ? visualEnabled(second) : visualParam(second, third);
    }
    if (head == "camera" && count == 2) {
        if (second == "active") {
            return cameraActive();
        }
        if (second == "program") {
            return cameraProgram();
        }
        return std::nullopt;
    }
    if (head == "camera" && count == 3 && segments[2] == "paused") {
        return cameraPaused(second);
    }
    if (head == "template" && count == 2) {
        return template_(second);
    }
    // Reached by an unknown head or a wrong count, such as "style.neon" or "pipeline.a.b".
    return std::nullopt;
}

std::string ControlAddress::wire() const {
    // No default case, so compilers that warn about unhandled enumerators point here when a Kind
    // is added.
    switch (kind_) {
        case Kind::pipelineKey:
            return "pipeline." + first_;
        case Kind::styleEnabled:
            return "style." + first_ + ".enabled";
        case Kind::styleParam:
            return "style." + first_ + "." + second_;
        case Kind::effectEnabled:
            return "effect." + first_ + ".enabled";
        case Kind::effectParam:
            return "effect." + first_ + "." + second_;
        case Kind::visualEnabled:
            return "visual." + first_ + ".enabled";
        case Kind::visualParam:
            return "visual." + first_ + "." + second_;
        case Kind::cameraPaused:
            return "camera." + first_ + ".paused";
        case Kind::template_:
            return "template." + first_;
        case Kind::pipelineBpm:
            return "pipeline.bpm";
        case Kind::cameraActive:
            return "camera.active";
        case Kind::cameraProgram:
            return "camera.program";
    }
    return {};
}

}  // namespace lumetra

std::size_t std::hash<lumetra::ControlAddress>::operator()(
    const lumetra::ControlAddress& address) const noexcept {
    std::size_t seed = static_cast<std::size_t>(address.kind());
    for (const auto* text : {&address.first(), &address.paramId()}) {
        // Mixing the running seed in makes the order count, so that "style.a.b" and "style.b.a"
        // feed the hash differently.
        seed ^= std::hash<std::string>{}(*text) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
